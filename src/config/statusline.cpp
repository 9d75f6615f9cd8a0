#include "config/statusline.h"

#include <QFontMetrics>

StatusLine::StatusLine(QWidget* parent, int margin)
    : QLabel(QStringLiteral(" "), parent)
{
    setFrameStyle(QFrame::Box | QFrame::Raised);
    setMargin(margin);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(236, 240, 246));
    pal.setColor(QPalette::WindowText, QColor(0, 0, 0));
    setPalette(pal);
    setAutoFillBackground(true);
    // One line of text plus 2 pixels; the frame and margin come on top so the text is not cut.
    setMaximumHeight(QFontMetrics(font()).height() + 2 + 2 * (frameWidth() + margin));
    // Without a message there is nothing to show; an empty light bar looks broken.
    setVisible(false);
}

void StatusLine::showMessage(const QString& text, bool error)
{
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, error ? QColor(255, 0, 0) : QColor(0, 0, 0));
    setPalette(pal);
    setText(text);
    setVisible(!text.trimmed().isEmpty());
}
