#include "player/videocontainer.h"

#include "player/playerstate.h"
#include "player/videoarea.h"
#include "player/x11functions.h"

#include <QPalette>

#include <climits>
#include <cmath>

// The main screen passes the container's states straight through to the player state.
static_assert(int(PlayerState::VideoHidden) == int(VideoContainer::VideoHidden)
              && int(PlayerState::VideoPreview) == int(VideoContainer::VideoPreview)
              && int(PlayerState::VideoFullScreen) == int(VideoContainer::VideoFullScreen)
              && int(PlayerState::VideoFullScreenZoomed) == int(VideoContainer::VideoFullScreenZoomed));

namespace {

const QRect DefaultPreviewRect(QPoint(0, 0), QPoint(199, 149));
const QRect DefaultScreenRect(QPoint(0, 0), QPoint(399, 299));

// Truncates toward zero; absurd aspects must not overflow the conversion.
int truncated(double value)
{
    return static_cast<int>(std::fmax(double(INT_MIN / 2), std::fmin(double(INT_MAX / 2), value)));
}

// Unknown, negative or non-finite aspects all mean "no aspect".
double usableAspect(double aspect)
{
    return std::isfinite(aspect) && aspect > 0 ? aspect : 0;
}

} // namespace

VideoContainer::VideoContainer(QWidget *parent, const char *name, Qt::WindowFlags flags)
    : QWidget(parent, flags)
{
    const QString title = QString::fromLatin1(name ? name : "");
    setObjectName(title);
    goHide();
    setWindowTitle(title);
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);

    videoArea = new VideoArea(this, "videoArea");
    QPalette pal = palette();
    pal.setBrush(QPalette::All, backgroundRole(), QBrush(Qt::black));
    setPalette(pal);
    videoArea->show();
    zoomed = false;
    keyboardGrabbed = false;
    hide();
}

void VideoContainer::setPreviewRect(QRect rect)
{
    previewRect = rect.bottom() < rect.top() ? DefaultPreviewRect : rect;
}

void VideoContainer::setScreenRect(QRect rect)
{
    screenRect = rect.bottom() < rect.top() ? DefaultScreenRect : rect;
}

void VideoContainer::goPreview(double aspect, bool zoom)
{
    videoStatus = VideoPreview;
    setGeometry(previewRect);
    placeArea(aspect, previewRect, zoom);
    // Back beneath the screen's other widgets, where the preview sits in the layout.
    lower();
    // Shown before the grab: X refuses to grab the keyboard for a window that is not viewable.
    // The area too, since goHide() hid it.
    show();
    videoArea->show();
    grabVideoKeyboard();
    emit statusChange(videoStatus);
}

void VideoContainer::goFullscreen(double aspect, bool zoom)
{
    zoomed = zoom;
    videoStatus = zoom ? VideoFullScreenZoomed : VideoFullScreen;
    setGeometry(screenRect);
    placeArea(aspect, screenRect, zoom);
    // Nothing of the screen (the spectrum box, say) may cover a full-screen video.
    raise();
    grabVideoKeyboard();
    emit statusChange(videoStatus);
}

void VideoContainer::goHide()
{
    hide();
    if (videoArea)
        videoArea->hide();
    savedStatus = videoStatus;
    videoStatus = VideoHidden;
    emit statusChange(videoStatus);
}

void VideoContainer::unHide()
{
    // Only a hidden video comes back; one that shows keeps its state, or a stale saved state
    // would pass for the real one.
    if (videoStatus != VideoHidden) {
        emit statusChange(videoStatus);
        return;
    }
    videoStatus = savedStatus;
    // A second goHide() saved "hidden": there is no video to bring back, so stay out of sight.
    if (videoStatus != VideoHidden) {
        show();
        videoArea->show();
        // The grab ended when the window was unmapped; the video is on top again, so retake it.
        grabVideoKeyboard();
    }
    emit statusChange(videoStatus);
}

WId VideoContainer::getVideoWindowId() const
{
    return videoArea->winId();
}

QRect VideoContainer::calcVideoRectFromAspect(double aspect, QRect r, bool zoom)
{
    if (aspect == 0)
        return r;
    const int w = r.right() - r.left() + 1;
    const int h = r.bottom() - r.top() + 1;
    if (zoom == (aspect > double(w) / double(h))) {
        const int width = truncated(h * aspect);
        const int left = (w - width) / 2;
        return QRect(QPoint(left, 0), QPoint(left + width - 1, h - 1));
    }
    const int height = truncated(w / aspect);
    const int top = (h - height) / 2;
    return QRect(QPoint(0, top), QPoint(w - 1, top + height - 1));
}

void VideoContainer::showEvent(QShowEvent *event)
{
    keyboardGrabbed = false;
    QWidget::showEvent(event);
}

void VideoContainer::placeArea(double aspect, QRect r, bool zoom)
{
    aspect = usableAspect(aspect);
    // Without an aspect the area covers the container; r itself is in the parent's coordinates.
    videoArea->setGeometry(aspect == 0 ? QRect(QPoint(0, 0), r.size())
                                       : calcVideoRectFromAspect(aspect, r, zoom));
}

void VideoContainer::grabVideoKeyboard()
{
    if (!keyboardGrabbed)
        keyboardGrabbed = myX11GrabKeyboard(static_cast<unsigned>(getVideoWindowId())) == 0;
}
