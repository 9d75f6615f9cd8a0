#pragma once

#include <QObject>
#include <QString>

// Decides which parts of the main screen are shown (browser lists, audio panel, video) and
// brings the player view back after a few quiet polls.
class PlayerState : public QObject
{
    Q_OBJECT

public:
    // Same values as the video container's states.
    enum VideoStatus {
        VideoHidden = 0,
        VideoPreview = 1,
        VideoFullScreen = 2,
        VideoFullScreenZoomed = 3
    };

    // Bits of the shown mask.
    enum ShownPart { ShowBrowser = 1, ShowPlayer = 2, ShowVideo = 4 };

    PlayerState();

    void browserActivityDetected();
    void videoStatusChanged(PlayerState::VideoStatus videoStatus);
    void streamStatusChanged(const QString &status);
    bool pollMe();

    QString getStatus() const { return status; }
    int getVideoStatus() const { return videoStatus; }
    int getShownMask() const { return shownMask; }
    int getCountdown() const { return countdown; }

private:
    bool isPlaying() const;

    QString status;
    int videoStatus;
    int shownMask;
    int countdown;
    // The playing stream has shown a video: hidden now means hidden for browsing, not gone.
    bool streamHasVideo = false;
};
