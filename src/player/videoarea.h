#pragma once

#include <QWidget>

// The native window the outside player draws into (its id goes to the player with -wid).
// Qt never paints it, so a repaint of the screen around it does not wipe the video.
class VideoArea : public QWidget
{
    Q_OBJECT

public:
    explicit VideoArea(QWidget *parent, const char *name = nullptr);

    QPaintEngine *paintEngine() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
