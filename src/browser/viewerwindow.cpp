/*
 * Shows text in a read-only view that is built when the first content arrives. Key presses reach
 * the closing code by two ways: directly when the window has the focus, or through the event
 * filter when the view has it. Closing then hands the focus to the parent given at construction.
 */
#include "viewerwindow.h"

#include <QFont>
#include <QFrame>
#include <QKeyEvent>
#include <QTextEdit>
#include <QVBoxLayout>

ViewerWindow::ViewerWindow(QWidget *parent, const char *name, Qt::WindowFlags flags)
    : QWidget(parent, flags)
    , returnFocus(parent)
{
    const QString objectName = QString::fromLatin1(name);
    setObjectName(objectName);
    hide();
    setWindowTitle(objectName);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
}

QTextEdit *ViewerWindow::getTextView()
{
    if (textView)
        return textView;
    textView = new QTextEdit(this);
    textView->setObjectName(objectName());
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    // The same size as the screen's font, which may be given in pixels or in points.
    if (font().pixelSize() > 0)
        mono.setPixelSize(font().pixelSize());
    else if (font().pointSizeF() > 0)
        mono.setPointSizeF(font().pointSizeF());
    textView->setFont(mono);
    textView->setReadOnly(true);
    textView->setFrameStyle(QFrame::Box | QFrame::Raised);
    // A read-only text view takes End for scrolling; the closing keys must reach us.
    textView->installEventFilter(this);
    layout()->addWidget(textView);
    return textView;
}

void ViewerWindow::setContent(QString &text)
{
    // This call creates the view if needed, so textView is not null on the next line.
    getTextView()->setText(text);
    textView->setFocus();
    show();
}

bool ViewerWindow::isCloseKey(int key)
{
    return key == Qt::Key_Q || key == Qt::Key_Escape || key == Qt::Key_End;
}

bool ViewerWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == textView && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (isCloseKey(key->key())) {
            keyPressEvent(key);
            // Stops the event here, so that End does not also scroll the view.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ViewerWindow::keyPressEvent(QKeyEvent *event)
{
    if (!isCloseKey(event->key())) {
        // Other keys are left unaccepted so that Qt can pass them on to the parent.
        event->ignore();
        return;
    }
    close();
    // The parent may be null; then closing is the whole job.
    if (returnFocus) {
        returnFocus->setFocus();
        returnFocus->show();
    }
}
