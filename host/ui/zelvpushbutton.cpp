/*
 * Makes Return and Enter click the button without relying on a dialog's default button handling,
 * and leaves other keys to QPushButton.
 */
#include "zelvpushbutton.h"

#include <QKeyEvent>

ZelvPushButton::ZelvPushButton(QWidget* parent, const char* name, bool toggleable)
    : QPushButton(parent)
{
    setObjectName(QString::fromUtf8(name ? name : "ZelvPushButton"));
    setCheckable(toggleable);
    setFocusPolicy(Qt::StrongFocus);
}

ZelvPushButton::ZelvPushButton(const QString& text, QWidget* parent, bool toggleable)
    : ZelvPushButton(parent, "ZelvPushButton", toggleable)
{
    setText(text);
}

void ZelvPushButton::keyPressEvent(QKeyEvent* event)
{
    // Qt reports the main key as Key_Return and the keypad one as Key_Enter.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
}
