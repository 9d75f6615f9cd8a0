#include "zelvdialog.h"

#include "zelvmainwindow.h"
#include "zelvscreenstack.h"
#include "zelvscreentype.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QShowEvent>

ZelvDialog::ZelvDialog(ZelvMainWindow* parent, const char* name, bool setSize)
    : QFrame(parent ? parent : GetZelvMainWindow())
    , m_mainWindow(parent ? parent : GetZelvMainWindow())
    , m_paintsBackground(setSize)
{
    if (name)
        setObjectName(QString::fromUtf8(name));
    // Taken now: the caller may give one of our widgets the focus before the dialog shows.
    m_previousFocus = QApplication::focusWidget();
    setFocusPolicy(Qt::StrongFocus);
    setFrameStyle(QFrame::NoFrame);
    hide();
    if (setSize) {
        setGeometry(m_mainWindow->rect());
        wmult = float(width()) / 800.0f;
        hmult = float(height()) / 600.0f;
        // Readable light-on-dark colours for the standard widgets of settings dialogs.
        QPalette pal = palette();
        pal.setColor(QPalette::WindowText, QColor(236, 240, 246));
        pal.setColor(QPalette::Text, QColor(236, 240, 246));
        pal.setColor(QPalette::ButtonText, QColor(236, 240, 246));
        pal.setColor(QPalette::Base, QColor(14, 22, 36));
        pal.setColor(QPalette::AlternateBase, QColor(20, 30, 48));
        pal.setColor(QPalette::Button, QColor(28, 40, 62));
        pal.setColor(QPalette::Highlight, QColor(255, 170, 40));
        pal.setColor(QPalette::HighlightedText, QColor(10, 10, 10));
        setPalette(pal);
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(qMax(10, qRound(20 * hmult)));
        setFont(f);
        updateBackground();
        setAutoFillBackground(true);
    }
}

ZelvDialog::~ZelvDialog()
{
    if (isVisible()) {
        hide();
        returnFocus();
    }
    if (m_loop)
        m_loop->exit(m_result);
}

int ZelvDialog::exec()
{
    if (m_loop)
        return Rejected;
    m_result = Rejected;
    m_answered = false;
    Show();
    QEventLoop loop;
    m_loop = &loop;
    QPointer<ZelvDialog> self(this);
    loop.exec(QEventLoop::DialogExec);
    if (!self)
        return Rejected;
    m_loop = nullptr;
    // The program quits while the dialog waits (Quit, a signal): no answer, so cancelled.
    if (!m_answered)
        reject();
    return m_result;
}

void ZelvDialog::setNoErase()
{
    setAutoFillBackground(false);
    setAttribute(Qt::WA_NoSystemBackground, true);
}

void ZelvDialog::Show()
{
    // A widget of our own is no place to give the keyboard back to once we are gone.
    QWidget* current = QApplication::focusWidget();
    if (current && current != this && !isAncestorOf(current))
        m_previousFocus = current;
    // A child the caller gave the focus keeps it; otherwise the dialog takes the keys.
    QWidget* target = focusWidget();
    if (!target || !isAncestorOf(target))
        target = this;
    show();
    raise();
    activateWindow();
    target->setFocus(Qt::ActiveWindowFocusReason);
}

void ZelvDialog::onMediaEvent(QEvent* /*event*/)
{
}

void ZelvDialog::deleteLater()
{
    if (isVisible()) {
        hide();
        returnFocus();
    }
    QFrame::deleteLater();
}

void ZelvDialog::done(int result)
{
    m_result = result;
    m_answered = true;
    hide();
    returnFocus();
    emit finished(result);
    if (m_loop)
        m_loop->exit(result);
}

void ZelvDialog::AcceptItem(int item)
{
    done(ListStart + item);
}

void ZelvDialog::accept()
{
    done(Accepted);
}

void ZelvDialog::reject()
{
    done(Rejected);
}

void ZelvDialog::keyPressEvent(QKeyEvent* event)
{
    QStringList actions;
    m_mainWindow->TranslateKeyPress(QStringLiteral("Global"), event, actions, false);
    if (actions.contains(QLatin1String("ESCAPE"))) {
        reject();
        return;
    }
    QFrame::keyPressEvent(event);
}

void ZelvDialog::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    if (m_paintsBackground)
        updateBackground();
}

void ZelvDialog::showEvent(QShowEvent* event)
{
    if (m_backgroundPending)
        updateBackground();
    QFrame::showEvent(event);
}

bool ZelvDialog::focusNextPrevChild(bool next)
{
    QList<QWidget*> chain;
    for (QWidget* w : findChildren<QWidget*>()) {
        if (w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            chain << w;
    }
    if (chain.isEmpty())
        return false;
    // findChildren lists in creation order, which is the order the user reads them in.
    int i = chain.indexOf(QApplication::focusWidget());
    i = i < 0 ? (next ? 0 : int(chain.size()) - 1)
              : (i + (next ? 1 : int(chain.size()) - 1)) % int(chain.size());
    // Not a tab focus reason: a line edit would select its text and the next key replace it.
    chain.at(i)->setFocus(Qt::OtherFocusReason);
    return true;
}

void ZelvDialog::closeEvent(QCloseEvent* event)
{
    if (m_loop)
        reject();
    QFrame::closeEvent(event);
}

// Hiding left the keyboard with one of our hidden widgets, or with nobody: nothing would take
// a key any more. It goes back to where it was, or to what now lies on top.
void ZelvDialog::returnFocus()
{
    QWidget* current = QApplication::focusWidget();
    if (current && current != this && !isAncestorOf(current) && current->isVisible())
        return;
    QWidget* target = nullptr;
    if (m_previousFocus && m_previousFocus != this && !isAncestorOf(m_previousFocus)
        && m_previousFocus->isVisible())
        target = m_previousFocus;
    if (!target) {
        // The dialog shown last among the others over the main window, e.g. the screen a
        // popup was opened on.
        const QList<ZelvDialog*> dialogs = m_mainWindow->findChildren<ZelvDialog*>(Qt::FindDirectChildrenOnly);
        for (auto it = dialogs.crbegin(); it != dialogs.crend() && !target; ++it) {
            if (*it != this && (*it)->isVisible())
                target = *it;
        }
    }
    if (!target)
        target = m_mainWindow->GetMainStack()->GetTopScreen();
    if (target)
        target->setFocus(Qt::OtherFocusReason);
}

void ZelvDialog::updateBackground()
{
    // Decoded when first shown: a screen that starts a player while it is built gets there
    // without drawing a full-screen picture first.
    if (!isVisible()) {
        m_backgroundPending = true;
        return;
    }
    m_backgroundPending = false;
    QPalette pal = palette();
    pal.setBrush(QPalette::Window, QBrush(m_mainWindow->background(size())));
    setPalette(pal);
}
