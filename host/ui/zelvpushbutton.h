#pragma once

#include <QPushButton>

// A push button that Enter presses, as a remote control's OK key does.
class ZelvPushButton : public QPushButton
{
    Q_OBJECT

public:
    explicit ZelvPushButton(QWidget* parent = nullptr, const char* name = "ZelvPushButton",
                            bool toggleable = false);
    ZelvPushButton(const QString& text, QWidget* parent, bool toggleable = false);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
