#pragma once

#include <QLabel>

// The one-line message field above a configuration list: black text on a light strip, red for
// errors, so both stay readable on the dark dialog background.
class StatusLine : public QLabel
{
    Q_OBJECT

public:
    // margin: space between the frame and the text.
    StatusLine(QWidget* parent, int margin);

    void showMessage(const QString& text, bool error);
};
