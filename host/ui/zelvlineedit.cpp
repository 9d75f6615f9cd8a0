/*
 * Gives a line edit its object name and strong keyboard focus.
 */
#include "zelvlineedit.h"

ZelvLineEdit::ZelvLineEdit(QWidget* parent, const char* name)
    : QLineEdit(parent)
{
    setObjectName(QString::fromUtf8(name ? name : "ZelvLineEdit"));
    setFocusPolicy(Qt::StrongFocus);
}
