// A stand-in for the stream plug-in: it does what a plug-in does with the host and writes
// each step into the file named by TSTPLUGIN_LOG. TSTPLUGIN_VERSION is the version it claims.
#include "zelvcontext.h"
#include "zelvdialog.h"
#include "zelvmainwindow.h"
#include "zelvscreenstack.h"
#include "zelvthemedmenu.h"
#include "zelvuihelper.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

namespace {
// Opens and closes the file on every call, so each line is already written out when the next step
// starts, and Append keeps what earlier calls wrote. With the variable unset or empty, or a file
// that cannot be opened, the line is dropped silently.
void logLine(const QString& line)
{
    const QString path = qEnvironmentVariable("TSTPLUGIN_LOG");
    if (path.isEmpty())
        return;
    QFile file(path);
    if (file.open(QIODevice::Append | QIODevice::Text))
        file.write(line.toUtf8() + '\n');
}

// Shared by zelvplugin_run and the jump registered in zelvplugin_init, so both ways in leave the
// same log lines.
void runStream()
{
    GetZelvUI()->AddCurrentLocation(QStringLiteral("quivaner"));
    {
        // The inner block destroys the dialog before the location is removed and "run done" is
        // logged.
        ZelvDialog screen(GetZelvMainWindow(), "stream", true);
        const QStringList args = QCoreApplication::arguments();
        // Without a first argument the line is just "run " with its trailing space.
        logLine(QStringLiteral("run ") + (args.size() > 1 ? args.at(1) : QString()));
        screen.exec();
    }
    GetZelvUI()->RemoveCurrentLocation();
    logLine(QStringLiteral("run done"));
}

void selection(void*, QString& action)
{
    logLine(QStringLiteral("selected ") + action);
}
} // namespace

extern "C" {

int zelvplugin_init(const char* libVersion)
{
    logLine(QStringLiteral("init ") + QString::fromLatin1(libVersion));
    const QString version =
        qEnvironmentVariable("TSTPLUGIN_VERSION", QStringLiteral("0.24.20110505-1"));
    // A refusal returns before anything is registered, so the log then holds "init" and "refused"
    // and no jump or key is left behind.
    if (!gContext->TestPopupVersion(QStringLiteral("quivaner"), QString::fromLatin1(libVersion),
                                    version)) {
        logLine(QStringLiteral("refused"));
        return -1;
    }
    ZelvMainWindow* window = GetZelvMainWindow();
    window->RegisterJump(QStringLiteral("Sorvyn"), QStringLiteral("AV stream plugin"), QString(),
                         runStream, true, QString());
    window->RegisterKey(QStringLiteral("Stream"), QStringLiteral("PAUSE"),
                        QStringLiteral("Pause stream"), QStringLiteral("P"));
    window->RegisterKey(QStringLiteral("Stream"), QStringLiteral("VOLDN"),
                        QStringLiteral("Volume down"), QStringLiteral("[,{,F10"));
    return 0;
}

int zelvplugin_run()
{
    runStream();
    return 0;
}

int zelvplugin_config()
{
    logLine(QStringLiteral("config"));
    auto* menu = new ZelvThemedMenu(GetZelvUI()->GetThemeDir(), QStringLiteral("streamconfigmenu.xml"),
                                    GetZelvMainWindow()->GetMainStack(), QStringLiteral("stream menu"),
                                    false, nullptr);
    menu->setCallback(selection, nullptr);
    menu->setKillable();
    // Only a menu that found its theme goes to the stack; otherwise it is deleted here, and the
    // function still returns 0.
    if (menu->foundTheme()) {
        GetZelvMainWindow()->GetMainStack()->AddScreen(menu, true);
    } else {
        std::fprintf(stderr, "Couldn't find theme %s\n", qPrintable(GetZelvUI()->GetThemeDir()));
        delete menu;
    }
    return 0;
}
}
