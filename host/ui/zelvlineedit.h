#pragma once

#include <QLineEdit>

// A one-line text field of popups and dialogs.
class ZelvLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit ZelvLineEdit(QWidget* parent = nullptr, const char* name = "ZelvLineEdit");
};
