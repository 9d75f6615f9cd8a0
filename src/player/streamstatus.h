#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QRegularExpression>
#include <QString>

#include <array>
#include <memory>

#include "player/outputlines.h"
#include "player/playerstatuscodes.h"
#include "player/retryplan.h"
#include "player/streamrelay.h"

class ChildProcess;
class PlayerEncap;
class SampleDir;
class PlayerPipe;
class QTimer;
class VideoContainer;

// Runs the outside player for one stream at a time and turns its console output into a
// status and stream facts, through the filters of player.xml.
class StreamStatus : public QObject, public PlayerStatusCodes
{
    Q_OBJECT

public:
    enum StreamCommand {
        VolumeUp = 0,
        VolumeDown = 1,
        Forward = 2,
        Rewind = 3,
        Mute = 4,
        Pause = 5,
        FullScreen = 6,
        AvDelayInc = 7,
        AvDelayDec = 8,
        Preview = 9
    };

    enum StreamInfo {
        InfoTime = 0,
        InfoCache = 1,
        InfoStability = 2,
        InfoFilename = 3,
        InfoAudioCodec = 4,
        InfoAudioFormat = 5,
        InfoVideoFormat = 6,
        InfoVideoWidth = 7,
        InfoVideoHeight = 8,
        InfoBitrate = 9,
        InfoRate = 10,
        InfoChannels = 11,
        InfoVideoBitrate = 12,
        InfoVideoFps = 13,
        InfoVideoCodec = 14,
        InfoLength = 15,
        InfoVolume = 16
    };

    // How the last player ended, where that is worth telling the user.
    enum PlayerEnd {
        EndNormal = 0,   // ended by itself or as asked
        EndHung = 1,     // printed nothing while playing for too long and was killed
        EndBySignal = 2, // died by a signal nobody sent it on our behalf
        EndNoAudio = 3,  // found no audio output and ended before playing
        EndStalled = 4,  // a network stream that made no progress for too long was ended
        EndGaveUp = 5,   // every start again, or every server of the station, failed
        EndRelayFailed = 6 // the relay a stream needs could not start or read the stream
    };
    Q_ENUM(PlayerEnd)

    // The owner is only kept: the object has no QObject parent, its creator deletes it.
    explicit StreamStatus(QObject *owner);
    ~StreamStatus() override;

    // mirrors: further servers of the same station, tried in order when one fails or drops.
    void initStream(const QString &url, const QString &name, const QString &descr,
                    const QString &handler, const QString &pserv, const QString &subs,
                    const QStringList &mirrors = QStringList());
    void stopStream();
    void issueCommand(StreamCommand command);
    void playerCommand(const QString &command);
    // Sets the player's volume, 0 to 100, and asks it back so the screen shows it.
    void setVolume(int percent);
    // Asks the player for its volume; the answer comes as the stream's volume value.
    void queryVolume();
    void toggleFullScreen(bool fromTimer);

    QString getStreamInfo(StreamInfo info);
    double getVideoAspect();
    QString getStreamStability() const;
    void reportStreamCache(const QString &text);

    QString getCustomStreamInfo(const QString &name);
    // The "now playing" title waiting to be shown, left in place for the screen; "" when none
    // has come since the screen took the last one.
    QString peekNowPlayingTitle();
    // The property of player.xml that carries the title; "" when it names none.
    const QString &getTitleProperty() const { return titleProperty; }
    QString getCustomStreamTitle(const QString &name) const;
    QString getCustomStreamArea(const QString &name) const;
    bool checkCustomStreamInfoExists(const QString &name) const;

    Status getStatus() const { return status; }
    const QString &getStatusString() const { return statusString; }
    const QString &getStreamUrl() const { return url; }
    const QString &getStreamName() const { return name; }
    const QString &getStreamDescr() const { return descr; }
    const QString &getStreamHandler() const { return handler; }
    const QString &getStreamPServ() const { return pserv; }
    const QString &getStreamSubs() const { return subs; }
    const QString &getLastPlayedUrl() const { return lastPlayedUrl; }
    const QString &getLastPlayedName() const { return lastPlayedName; }
    const QString &getLastPlayedDescr() const { return lastPlayedDescr; }
    const QString &getLastPlayedHandler() const { return lastPlayedHandler; }
    const QString &getLastPlayedConsole() const { return console; }
    void appendLastPlayedConsole(const QString &text);
    bool isPending() const { return pending; }
    PlayerEnd getPlayerEnd() const { return playerEnd; }
    // The stream that just ended is started again (now or after a pause): its end is no
    // address to harvest.
    bool isRetrying() const { return retryPlanned; }
    // Servers of the station now playing, the first one included.
    int getMirrorCount() const { return retryPlan.count(); }
    // The relay of the stream now playing or starting; nullptr when it needs none.
    const StreamRelay *getRelay() const { return relay.get(); }
    // The sample file of the player now running or last started; empty when there is none.
    QString getSamplePath() const;
    QObject *getOwner() const { return owner; }

    void setVideoContainer(VideoContainer *container);
    bool videoSet() const { return !videoContainer.isNull(); }
    void setVideoRect(QRect &rect);
    void setVideoMaxRect(QRect &rect);
    QString getVideoWindowId() const;

    void reset();
    void parsePlayerOutput(const QString &line);

public slots:
    void startStream();
    void readFromStdout();
    void readFromStderr();
    void streamExited();
    void timerEvent();

signals:
    void statusChange();
    void pollSignal();
    // The player ended badly; message says so in plain words. Comes before the status change.
    void playerProblem(StreamStatus::PlayerEnd end, const QString &message);
    // A new "now playing" title came from the player.
    void titleArrived(QString title);

private:
    void setStatus(int newStatus);
    void consoleNote(const QString &text);
    void appendConsole(const QString &text);
    void splitOutput(bool flushTail);
    void askCacheCheck();
    QString exportFilterArgument();
    void checkWatchdog();
    void playerHangs();
    PlayerEnd endOfPlayer(QString &message) const;
    void checkStall();
    bool planRetry(QString &message);
    void retryTick();
    void retryNow();
    void cancelRetry();
    void setReconnectText();
    void launchPlayer(const QString &address, const QStringList &extraOptions);
    void relayReady(const QString &listenUrl);
    void relayFailed(StreamRelay::Failure failure, const QString &message);
    void endRelay();
    void scheduleAfterEnd();

    QPointer<VideoContainer> videoContainer;
    double videoAspect = 0.0;
    QObject *owner;
    ChildProcess *process = nullptr;
    std::unique_ptr<PlayerPipe> output; // the running player's console

    QString url, name, descr, handler, pserv, subs;
    QString requestedUrl, requestedName, requestedDescr, requestedHandler, requestedPServ, requestedSubs;
    QString lastPlayedUrl, lastPlayedName, lastPlayedDescr, lastPlayedHandler;
    QString console;
    bool pending = false;
    QString statusString;
    Status status = NoStatus;
    int idleCountdown = 0;
    std::array<int, 50> cacheSamples{};
    int cacheWritePosition = 0;
    std::unique_ptr<PlayerEncap> playerEncap;
    QString titleProperty;
    QString lastTitle; // the last title told by titleArrived

    QRegularExpression separator;
    OutputLines outputLines;
    QTimer *tickTimer = nullptr;
    QTimer *cacheCheckTimer = nullptr; // asks a filling cache to be looked at again
    QString cacheCheckCommand;
    bool pendingReportAnswered = false; // the report waiting for its line end had its look

    std::unique_ptr<SampleDir> sampleDir; // the running player's, removed when it ends
    QElapsedTimer lastOutput;              // since the player's last output
    bool hung = false;
    bool crashed = false;
    int exitCode = 0;
    PlayerEnd playerEnd = EndNormal;

    QStringList requestedMirrors;
    RetryPlan retryPlan;
    bool stopAsked = false;    // the player now ending was asked to
    bool retryPlanned = false;
    bool stalled = false;
    int retrySecondsLeft = 0;
    QTimer *retryTimer = nullptr;
    QElapsedTimer lastProgress; // since the time, cache fill or status last moved
    StreamRelay::Description relayDescription;
    std::unique_ptr<StreamRelay> relay; // serves the player a stream it cannot read itself
    bool relayReachedEnd = false;
    QString progressMark;
};
