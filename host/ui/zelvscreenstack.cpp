/*
 * Keeps screens in a list whose last entry is the top one. Adding a screen hides the old top, and
 * after a removal showTop() fits, raises and focuses whichever screen is now last. A screen leaves
 * through PopScreen or, when destroyed directly, through forget().
 */
#include "zelvscreenstack.h"

#include "zelvmainwindow.h"
#include "zelvscreentype.h"

ZelvScreenStack::ZelvScreenStack(ZelvMainWindow* mainWindow, const QString& name)
    : QObject(mainWindow)
    , m_mainWindow(mainWindow)
{
    setObjectName(name);
}

ZelvScreenStack::~ZelvScreenStack()
{
    // Each screen's destructor calls forget(), so the list is emptied first; otherwise it would
    // change during the deletion.
    const QList<ZelvScreenType*> screens = m_screens;
    m_screens.clear();
    qDeleteAll(screens);
}

void ZelvScreenStack::AddScreen(ZelvScreenType* screen, bool /*allowFade*/)
{
    if (!screen || m_screens.contains(screen))
        return;
    if (ZelvScreenType* top = GetTopScreen())
        top->hide();
    if (screen->parentWidget() != m_mainWindow)
        screen->setParent(m_mainWindow);
    m_screens.append(screen);
    showTop();
    emit screenAdded(screen);
}

void ZelvScreenStack::PopScreen(ZelvScreenType* screen)
{
    if (!screen)
        screen = GetTopScreen();
    if (!screen || !m_screens.removeOne(screen))
        return;
    screen->hide();
    // Deletion waits for the event loop, since a screen may close itself from its own key handler.
    screen->deleteLater();
    showTop();
    emit screenRemoved(screen);
}

ZelvScreenType* ZelvScreenStack::GetTopScreen() const
{
    return m_screens.isEmpty() ? nullptr : m_screens.last();
}

void ZelvScreenStack::fitScreens(const QRect& area)
{
    for (ZelvScreenType* s : m_screens)
        s->setGeometry(area);
}

void ZelvScreenStack::forget(ZelvScreenType* screen)
{
    if (m_screens.removeOne(screen))
        showTop();
}

void ZelvScreenStack::showTop()
{
    ZelvScreenType* top = GetTopScreen();
    if (!top)
        return;
    top->setGeometry(m_mainWindow->rect());
    top->show();
    top->raise();
    top->setFocus(Qt::OtherFocusReason);
}
