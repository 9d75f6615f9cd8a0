#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QMap>
#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

class ChildProcess;
class QTimer;

// A helper program (ffmpeg) that reads a stream the player cannot read itself (HLS) and serves
// it to the player as one continuous stream on a loopback address. Ready once the helper
// listens; it serves one player and ends with it.
class StreamRelay : public QObject
{
    Q_OBJECT
public:
    // What the relay section of player.xml says.
    struct Description {
        QString program;
        QRegularExpression applies;   // the addresses that go through the relay
        QStringList arguments;        // with the tokens %headers, %url and %listen
        QStringList playerOptions;    // extra player options for the relayed stream
        QString userAgentOption;
        QString referrerOption;
        QRegularExpression finite;    // a line of the relay's output saying the stream has an end
        QString recordExtension;      // recordings of a relayed stream
        int startSeconds = 20;
        quint16 port = 0;             // 0: any free port
        bool isValid() const { return !program.isEmpty() && applies.isValid() && !applies.pattern().isEmpty(); }
        bool appliesTo(const QString &address) const;
    };
    static Description describe(const QMap<QString, QString> &settings);

    enum Failure {
        CannotRun = 0,   // the program is missing or cannot be run
        NoPort = 1,      // no free port on the loopback address
        InputFailed = 2, // the relay ended before it served: the stream cannot be read
        StartTimeout = 3 // it did not listen in time
    };
    Q_ENUM(Failure)

    explicit StreamRelay(Description description, QObject *parent = nullptr);
    // A relay still running is asked to end, and killed if it does not.
    ~StreamRelay() override;

    // The address may carry request headers ("URL|User-Agent=..."); they go to the relay.
    void start(const QString &address);
    // Ends the relay without waiting; no signal comes after.
    void stop();
    // For owners that go away with no event loop left: the relay is gone when this returns.
    void endAndWait(int graceMs);
    bool isRunning() const;
    bool isReady() const { return served; }
    QString listenUrl() const;
    // The relay finished a stream of known length by itself: the stream's end, not a drop.
    // Waits up to waitMs for a relay still flushing its last bytes.
    bool reachedEnd(int waitMs);
    qint64 processId() const;
    const Description &description() const { return desc; }

signals:
    void ready(QString listenUrl);
    void failed(StreamRelay::Failure failure, QString message);

private:
    void readOutput();
    void checkListening();
    void processEnded();
    void fail(Failure failure, const QString &message);
    QStringList buildArguments(const QString &address) const;

    Description desc;
    ChildProcess *process = nullptr;
    QTimer *pollTimer = nullptr;
    QElapsedTimer startClock;
    quint16 port = 0;
    bool served = false;
    bool isFinite = false;
    QByteArray partial;
    QString lastLine;
};
