#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <QTimer>

#include <memory>

#include "recorder/cuesheet.h"

class PlayerEncap;
class Recorder;

// One recording of a station: the recorder that dumps the stream, the file it goes to and the
// cue sheet of the titles heard in it. It watches the file while the player writes and ends
// the recording, with a message, when the disk is full or the file or folder has vanished.
class RecordingSession : public QObject
{
    Q_OBJECT
public:
    RecordingSession(QString station, QString url, QString extension, QString folder,
                     QDateTime start, QObject *parent = nullptr);
    ~RecordingSession() override;

    // Creates the folder, the file name and the cue sheet and starts the player; false with a
    // reason in plain words when it cannot.
    bool start(QString &reason);
    void stop();
    // For the end of the program: the player is gone when this returns.
    void stopAndWait(int timeoutMs);
    bool isRunning() const;

    QString getStation() const { return station; }
    QString getUrl() const { return url; }
    QString getFile() const { return file; }
    QString getCueFile() const { return cueFile; }
    QDateTime getStart() const { return startTime; }
    qint64 elapsedMs() const;
    qint64 fileSize() const;
    int titleCount() const { return cue.trackCount(); }

    // How often the file is looked at while it is written.
    void setCheckInterval(int ms) { checkTimer.setInterval(ms); }

Q_SIGNALS:
    void titleStarted(QString title);
    // Something the user should know while the recording goes on.
    void notice(QString message);
    // The recording is over; failed unless it ended because it was asked to.
    void ended(QString message, bool failed);

private:
    void lineFromPlayer(const QString &line);
    void playerEnded(bool requested, int exitCode);
    void checkFile();
    void finish(const QString &message, bool failed);
    QString problemWithFile(bool playerGone) const;

    QString station;
    QString url;
    QString extension;
    QString folder;
    QString file;
    QString cueFile;
    QDateTime startTime;
    Recorder *recorder = nullptr; // owned
    std::unique_ptr<PlayerEncap> encap;
    QRegularExpression separator;
    QString titleProperty;
    CueSheet cue;
    bool cueFailed = false;
    QString lastTitle;
    QElapsedTimer clock;
    qint64 endedAfterMs = -1;
    QTimer checkTimer;
    QString pendingProblem; // why the session stopped the player itself
    bool finished = false;
    bool starting = false;
};
