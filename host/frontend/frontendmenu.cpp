/*
 * Puts the themed main menu on the window's main stack and turns the action text of a chosen entry
 * into a plug-in call, a jump within the window or a request to quit. Removing the menu from the
 * stack also asks to quit. Problems met on the way go through report(), to stderr and, while a
 * menu exists, onto the screen.
 */
#include "frontendmenu.h"

#include "pluginfolder.h"
#include "zelvmainwindow.h"
#include "zelvscreenstack.h"
#include "zelvthemedmenu.h"
#include "zelvuihelper.h"

#include <cstdio>

FrontendMenu::FrontendMenu(ZelvMainWindow* window, PluginFolder* plugins)
    : m_window(window)
    , m_plugins(plugins)
{
}

bool FrontendMenu::show()
{
    ZelvScreenStack* stack = m_window->GetMainStack();
    auto* menu = new ZelvThemedMenu(GetZelvUI()->GetThemeDir(), QStringLiteral("mainmenu.xml"),
                                    stack, QStringLiteral("mainmenu"));
    // The menu has not been added to the stack yet, so it is deleted here rather than left as a
    // hidden child.
    if (!menu->foundTheme()) {
        delete menu;
        return false;
    }
    menu->setKillable();
    m_menu = menu;
    connect(menu, &ZelvThemedMenu::selected, this, &FrontendMenu::onSelected);
    connect(stack, &ZelvScreenStack::screenRemoved, this, [this](ZelvScreenType* screen) {
        if (screen == m_menu.data())
            emit quitRequested();
    });
    stack->AddScreen(menu, true);
    return true;
}

void FrontendMenu::onSelected(const QString& action)
{
    // "plugin quivaner" gives the verb "PLUGIN" and the argument "quivaner". Only the verb is
    // upper-cased, so plug-in names stay case-sensitive, and JumpTo() gets the whole action
    // unchanged.
    const QString verb = action.section(QLatin1Char(' '), 0, 0).toUpper();
    const QString argument = action.section(QLatin1Char(' '), 1).trimmed();
    if (verb == QLatin1String("PLUGIN"))
        runPlugin(argument);
    else if (verb == QLatin1String("CONFIGPLUGIN"))
        configurePlugin(argument);
    else if (verb == QLatin1String("QUIT"))
        emit quitRequested();
    else if (!m_window->JumpTo(action))
        report({QStringLiteral("The menu entry's action \"%1\" is unknown.").arg(action)});
}

void FrontendMenu::runPlugin(const QString& name)
{
    FrontendPlugin* plugin = m_plugins->plugin(name);
    if (!plugin) {
        report({QStringLiteral("The plug-in %1 is not available.").arg(name)});
        return;
    }
    plugin->run();
}

void FrontendMenu::configurePlugin(const QString& name)
{
    FrontendPlugin* plugin = m_plugins->plugin(name);
    if (!plugin) {
        report({QStringLiteral("The plug-in %1 is not available.").arg(name)});
        return;
    }
    plugin->config();
}

void FrontendMenu::report(const QStringList& problems)
{
    for (const QString& p : problems)
        std::fprintf(stderr, "orvane-frontend: %s\n", qPrintable(p));
    std::fflush(stderr);
    // On the screen the plug-in folder goes without saying.
    m_problems.clear();
    // Each p is a copy because replace() edits in place; stderr above got the full paths.
    for (QString p : problems)
        m_problems << p.replace(m_plugins->folder() + QLatin1Char('/'), QString());
    // m_menu is null before show() succeeds and again once the menu is destroyed. A new report
    // replaces the previous text on screen.
    if (m_menu)
        m_menu->setMessage(m_problems.join(QLatin1Char('\n')));
}
