#include "player/playerstate.h"

namespace {
// Polls (about seconds) without browsing before the player view returns.
const int QuietPolls = 4;
} // namespace

PlayerState::PlayerState()
    : status(QStringLiteral("idle"))
    , videoStatus(VideoHidden)
    , shownMask(ShowBrowser)
    , countdown(-1)
{
}

void PlayerState::browserActivityDetected()
{
    shownMask |= ShowBrowser;
    countdown = QuietPolls;
}

void PlayerState::videoStatusChanged(PlayerState::VideoStatus value)
{
    videoStatus = value;
    if (value != VideoHidden)
        streamHasVideo = true;
}

void PlayerState::streamStatusChanged(const QString &text)
{
    status = text;
    if (isPlaying()) {
        if (videoStatus != VideoHidden) {
            shownMask = ShowVideo;
        } else if (streamHasVideo) {
            // A video hidden while the lists show (then paused and resumed, say) comes back
            // after the quiet polls like any other; the audio panel would lose it for good.
            shownMask = ShowBrowser | ShowVideo;
            if (countdown <= 0)
                countdown = QuietPolls;
        } else {
            shownMask = ShowPlayer;
        }
    } else if (status != QLatin1String("paused") && status != QLatin1String("videoinit")) {
        streamHasVideo = false; // a new stream, or none
        if (status == QLatin1String("idle"))
            shownMask = ShowBrowser;
    }
}

bool PlayerState::pollMe()
{
    if (countdown == -1)
        return false;
    if (countdown-- != 1)
        return false;
    if (isPlaying())
        shownMask &= ShowPlayer | ShowVideo;
    else if (status == QLatin1String("idle"))
        shownMask = ShowBrowser;
    return true;
}

bool PlayerState::isPlaying() const
{
    return status == QLatin1String("playing") || status == QLatin1String("buffering");
}
