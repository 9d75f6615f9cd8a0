#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <memory>

#include "player/streamrelay.h"

class ChildProcess;

// Dumps one stream into a file through the outside player.
class Recorder : public QObject
{
    Q_OBJECT
public:
    // getState(): NotEnded from the start on, also after a failed start; Ended once a player
    // that wrote something has gone by itself.
    enum State { Ended = 0, StopRequested = 2, NotEnded = 3 };

    Recorder(QObject *owner, QString name, QString url, QString file, QDateTime start,
             QDateTime stop);
    ~Recorder() override;

    // Streams the relay applies to are dumped from the relay, not from their own address.
    void setRelay(const StreamRelay::Description &description) { relayDescription = description; }
    void startStream();
    void stopStream();
    void parsePlayerOutput(QString line);

    QString getName() const { return name; }
    QString getUrl() const { return url; }
    QString getFile() const { return file; }
    QDateTime getStart() const { return start; }
    QDateTime getStop() const { return stop; }
    QObject *getOwner() const { return owner; }
    int getState() const { return state; }
    bool getOutputSeen() const { return outputSeen; }
    bool isRunning() const;
    // Asks the player to end and waits for it up to timeoutMs, then kills it: for the end of
    // the program, when no event loop is left to see it go.
    void stopAndWait(int timeoutMs);
    // The last piece of output, for a report when the player ends by itself.
    QString getLastLine() const { return lastLine; }
    // Why the relay the stream needs failed, in plain words; empty when it did not.
    QString getRelayFailure() const { return relayFailure; }

Q_SIGNALS:
    void outputLine(QString line);
    // The player has gone; requested is true when stopStream asked it to.
    void playerEnded(bool requested, int exitCode);

public Q_SLOTS:
    void readFromStdout();
    void readFromStderr();
    void streamExited();

private:
    void startPlayer(const QString &address);
    void endRelay();

    QString name;
    QString url;
    QString file;
    QDateTime start;
    QDateTime stop;
    QObject *owner;
    ChildProcess *process = nullptr;
    int state = NotEnded;
    bool outputSeen = false;
    QString lastLine;
    StreamRelay::Description relayDescription;
    std::unique_ptr<StreamRelay> relay;
    QString relayFailure;
};
