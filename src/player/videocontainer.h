#pragma once

#include <QRect>
#include <QWidget>

#include "player/playerstate.h"

class VideoArea;
class QShowEvent;

// Black widget over the preview or the full-screen rectangle; holds the native window the
// player draws into, sized to the video's aspect ratio, and grabs the X keyboard for it so
// key presses keep reaching us while the player's window is on top.
class VideoContainer : public QWidget
{
    Q_OBJECT

public:
    // The screen's player state reads statusChange as its own VideoStatus.
    enum VideoStatus {
        VideoHidden = PlayerState::VideoHidden,
        VideoPreview = PlayerState::VideoPreview,
        VideoFullScreen = PlayerState::VideoFullScreen,
        VideoFullScreenZoomed = PlayerState::VideoFullScreenZoomed
    };

    VideoContainer(QWidget *parent, const char *name, Qt::WindowFlags flags = {});

    void setPreviewRect(QRect rect);
    void setScreenRect(QRect rect);

    void goPreview(double aspect, bool zoom);
    void goFullscreen(double aspect, bool zoom);
    void goHide();
    void unHide();

    int getVideoStatus() const { return videoStatus; }
    bool previouslyZoomed() const { return zoomed; }
    WId getVideoWindowId() const;
    QRect getPreviewRect() const { return previewRect; }
    QRect getScreenRect() const { return screenRect; }
    VideoArea *getVideoArea() const { return videoArea; }

    static QRect calcVideoRectFromAspect(double aspect, QRect r, bool zoom);

signals:
    void statusChange(int videoStatus);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void placeArea(double aspect, QRect r, bool zoom);
    void grabVideoKeyboard();

    VideoArea *videoArea = nullptr;
    QRect screenRect;
    QRect previewRect;
    int videoStatus = VideoHidden;
    int savedStatus = VideoHidden;
    bool zoomed = false;
    bool keyboardGrabbed = false;
};
