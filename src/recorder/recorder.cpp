/*
 * Runs the outside player as a child process that dumps a stream into a file, with a relay in
 * front of it when the address needs one. startStream() starts the player directly or waits for
 * the relay's ready signal. Output is cut into pieces and passed on as signals; the end of the
 * player leads to streamExited(), which clears the process and relay and emits playerEnded. The
 * state field tells a requested end from one that came by itself.
 */
#include "recorder/recorder.h"

#include "common/diagnostics.h"

#include "player/childprocess.h"

#include <QRegularExpression>

// The owner is only remembered, not made the QObject parent, so it does not delete the recorder.
Recorder::Recorder(QObject *owner, QString name, QString url, QString file, QDateTime start,
                   QDateTime stop)
    : QObject(nullptr), name(std::move(name)), url(std::move(url)), file(std::move(file)),
      start(std::move(start)), stop(std::move(stop)), owner(owner)
{
}

Recorder::~Recorder()
{
    relay.reset(); // asks it to end
    if (!isRunning())
        return;
    // The player is asked to end and released once it has: never destroy a running process.
    disconnect(process, nullptr, this, nullptr);
    // Without a parent the process outlives this object, and deletes itself once it has finished.
    process->setParent(nullptr);
    connect(process, &QProcess::finished, process, &QObject::deleteLater);
    process->terminateGroup();
}

bool Recorder::isRunning() const
{
    // A relay that is still getting ready counts as running, though there is no process yet.
    return (process && process->state() != QProcess::NotRunning) || relay;
}

void Recorder::endRelay()
{
    if (!relay)
        return;
    // Disconnected first, so that stopping the relay cannot call back into this recorder.
    disconnect(relay.get(), nullptr, this, nullptr);
    relay->stop(); // ends its process without waiting
    // It may be telling its news right now.
    relay.release()->deleteLater();
}

void Recorder::startStream()
{
    if (process || relay)
        return;
    // The player would take such an address for an option.
    if (url.startsWith(QLatin1Char('-'))) {
        Diagnostics::warning(QStringLiteral("Recorder: refusing a stream address that begins with \"-\""));
        state = NotEnded;
        return;
    }
    if (relayDescription.appliesTo(url)) {
        relay = std::make_unique<StreamRelay>(relayDescription);
        connect(relay.get(), &StreamRelay::ready, this, &Recorder::startPlayer);
        connect(relay.get(), &StreamRelay::failed, this, [this](StreamRelay::Failure, const QString &message) {
            endRelay();
            relayFailure = message;
            lastLine = message;
            // Read before the state is reset, or a stop the user asked for would be reported as a
            // failure.
            const bool requested = state == StopRequested;
            state = NotEnded;
            emit playerEnded(requested, -1);
        });
        relay->start(url);
        return;
    }
    startPlayer(url);
}

void Recorder::startPlayer(const QString &address)
{
    process = new ChildProcess(this);
    process->setProcessChannelMode(QProcess::MergedChannels);
    connect(process, &QProcess::readyReadStandardOutput, this, &Recorder::readFromStdout);
    connect(process, &QProcess::readyReadStandardError, this, &Recorder::readFromStderr);
    connect(process, &QProcess::finished, this, &Recorder::streamExited);
    process->start(QStringLiteral("mplayer"),
                   {address, QStringLiteral("-dumpstream"), QStringLiteral("-dumpfile"), file});
    // A process that could not start emits no finished signal, so streamExited() is called by hand
    // to clean up and report.
    if (!process->waitForStarted()) {
        Diagnostics::warning(QStringLiteral("error starting player"));
        state = NotEnded;
        streamExited();
    }
}

void Recorder::stopStream()
{
    if (!isRunning())
        return;
    state = StopRequested;
    if (!process) {
        // The relay was still getting ready: nothing was recorded yet.
        endRelay();
        emit playerEnded(true, 0);
        return;
    }
    process->terminateGroup();
}

void Recorder::readFromStdout()
{
    if (!process)
        return;
    QString text;
    for (;;) {
        const QByteArray chunk = process->read(4096);
        if (chunk.isEmpty())
            break;
        // Text from a NUL byte to the end of its chunk is dropped; later chunks are still read.
        const qsizetype nul = chunk.indexOf('\0');
        text += QString::fromLocal8Bit(nul < 0 ? chunk : chunk.left(nul));
    }
    // Carriage returns split too, since a player may rewrite its status line in place without a
    // newline.
    static const QRegularExpression separators(QStringLiteral("[\r\n|]"));
    const QStringList pieces = text.split(separators, Qt::SkipEmptyParts);
    for (const QString &piece : pieces)
        parsePlayerOutput(piece);
}

void Recorder::readFromStderr()
{
    // Standard error is merged into standard output.
}

void Recorder::parsePlayerOutput(QString line)
{
    outputSeen = true;
    // Only the copy kept for reports is cut to 512 characters; the signal carries the full piece.
    lastLine = line.left(512);
    emit outputLine(line);
}

void Recorder::stopAndWait(int timeoutMs)
{
    if (!isRunning())
        return;
    state = StopRequested;
    if (relay)
        relay->endAndWait(timeoutMs);
    if (!process) {
        endRelay();
        emit playerEnded(true, 0);
        return;
    }
    process->endGroup(timeoutMs); // the player's cache process goes with it
    // If the finished signal arrived during the wait, streamExited() has already run and cleared
    // process; otherwise it is run here.
    if (process)
        streamExited();
}

void Recorder::streamExited()
{
    if (!process)
        return;
    // Collects what the player wrote just before it ended, while the process can still be read.
    readFromStdout();
    // A crash or kill has no meaningful exit code, so it is reported as -1.
    const int exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    process->disconnect(this);
    process->deleteLater();
    process = nullptr;
    endRelay();
    const bool requested = state == StopRequested;
    // After a requested stop the state stays StopRequested, and a player that wrote nothing leaves
    // it at NotEnded.
    if (outputSeen && state == NotEnded)
        state = Ended;
    emit playerEnded(requested, exitCode);
}
