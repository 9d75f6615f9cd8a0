/*
 * Turns key presses into action names or jumps, and keeps the main window with its background
 * picture. A widget hands its key event to TranslateKeyPress, which tries the jump points first
 * and otherwise fills the list of actions that the widget then walks through. RegisterJump files
 * the callback under its destination and binds the key to that same name, so a key lookup leads
 * straight to JumpTo.
 */
#include "zelvmainwindow.h"

#include "zelvscreenstack.h"
#include "zelvuihelper.h"

#include <QCoreApplication>
#include <QDir>
#include <QImageReader>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>

#include <cstdio>

namespace {
ZelvMainWindow* s_instance = nullptr;
bool s_ownedInstance = false;

// Runs while the application object is being destroyed, because widgets must be gone before it. A
// window destroyed earlier has already cleared the flag, so it is not deleted twice.
void deleteOwnedMainWindow()
{
    if (s_ownedInstance)
        delete s_instance;
}
} // namespace

ZelvMainWindow::ZelvMainWindow(QWidget* parent)
    : QWidget(parent)
    , m_mainStack(new ZelvScreenStack(this, QStringLiteral("main stack")))
{
    if (!s_instance)
        s_instance = this;
    setObjectName(QStringLiteral("ZelvMainWindow"));
    setWindowTitle(QStringLiteral("Orvane"));
    resize(800, 600);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(8, 12, 20));
    setPalette(pal);
    setAutoFillBackground(true);
}

ZelvMainWindow::~ZelvMainWindow()
{
    if (s_instance == this) {
        s_instance = nullptr;
        s_ownedInstance = false;
    }
}

ZelvMainWindow* ZelvMainWindow::instance()
{
    return s_instance;
}

ZelvMainWindow* GetZelvMainWindow()
{
    if (!s_instance) {
        // The constructor puts the new window into s_instance, so the result of new is not needed
        // here.
        new ZelvMainWindow();
        s_ownedInstance = true;
        qAddPostRoutine(deleteOwnedMainWindow);
    }
    return s_instance;
}

void ZelvMainWindow::RegisterKey(const QString& context, const QString& action,
                                 const QString& description, const QString& keys)
{
    m_keys.registerKey(context, action, description, keys);
}

void ZelvMainWindow::RegisterJump(const QString& destination, const QString& description,
                                  const QString& key, void (*callback)(), bool exitToMain,
                                  const QString& localAction)
{
    // Registering a destination again replaces its jump. With an empty key the jump can still be
    // reached through JumpTo.
    m_jumps.insert(destination, Jump{description, callback, exitToMain, localAction});
    if (!key.isEmpty())
        m_keys.registerKey(QStringLiteral("JumpPoints"), destination, description, key);
}

bool ZelvMainWindow::TranslateKeyPress(const QString& context, QKeyEvent* event,
                                       QStringList& actions, bool allowJumps)
{
    actions.clear();
    if (allowJumps) {
        const QStringList jumps = m_keys.actions(QStringLiteral("JumpPoints"), event);
        for (const QString& destination : jumps) {
            // The key of a jump that is still running falls through to the ordinary actions of the
            // context.
            if (m_jumps.contains(destination) && !m_runningJumps.contains(destination)) {
                JumpTo(destination);
                return true;
            }
        }
    }
    actions = m_keys.actions(context, event);
    return !actions.isEmpty();
}

bool ZelvMainWindow::JumpTo(const QString& destination)
{
    const auto it = m_jumps.constFind(destination);
    if (it == m_jumps.constEnd() || !it->callback || m_runningJumps.contains(destination))
        return false;
    // A jump may run a modal screen that itself offers the same jump key: never nest it.
    m_runningJumps.insert(destination);
    emit jumpStarted(destination);
    // The callback may destroy this window, so the running mark is removed only if the window is
    // still there.
    QPointer<ZelvMainWindow> self(this);
    it->callback();
    if (self)
        m_runningJumps.remove(destination);
    return true;
}

QStringList ZelvMainWindow::jumpDestinations() const
{
    QStringList list = m_jumps.keys();
    // The hash gives its keys in no fixed order; sorting makes the list repeatable.
    list.sort();
    return list;
}

QPixmap ZelvMainWindow::background(const QSize& size) const
{
    // Only the last size is kept, so asking for two sizes in turn reads the picture each time.
    if (m_background.size() == size)
        return m_background;
    QPixmap pix(size);
    pix.fill(QColor(8, 12, 20));
    QImageReader reader(QDir(GetZelvUI()->GetThemeDir()).filePath(QStringLiteral("background.svg")));
    if (!reader.canRead())
        reader.setFileName(QDir(GetZelvUI()->GetThemeDir()).filePath(QStringLiteral("background.png")));
    // Scaling while reading lets an SVG be drawn at its final resolution; the aspect ratio is not
    // kept. If no picture can be read, the dark fill remains.
    reader.setScaledSize(size);
    const QImage img = reader.read();
    if (!img.isNull()) {
        QPainter p(&pix);
        p.drawImage(QRect(QPoint(0, 0), size), img);
    }
    m_background = pix;
    return pix;
}

void ZelvMainWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_mainStack->fitScreens(rect());
}
