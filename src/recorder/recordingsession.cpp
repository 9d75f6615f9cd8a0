/*
 * Runs one recording from the creation of its files to a single closing message. start() prepares
 * the audio file and the cue sheet, then launches the recorder, whose output lines arrive in
 * lineFromPlayer and become cue tracks. A timer meanwhile looks at the file and stops the player
 * when it finds a problem. Ends reported by the recorder pass through playerEnded, which picks the
 * reason, and finish, which lets only the first one through. A session serves for one start, since
 * the recorder stays in place afterwards.
 */
#include "recorder/recordingsession.h"

#include "browser/streamschemes.h"
#include "player/playerencap.h"
#include "recorder/recorder.h"
#include "recorder/recordingname.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

namespace {
constexpr int defaultCheckMs = 2000;
constexpr int maxLineLength = 1024;
// Less than this free is a full disk: the player cannot write its next block.
constexpr qint64 minFreeBytes = 16 * 1024;
} // namespace

RecordingSession::RecordingSession(QString station, QString url, QString extension,
                                   QString folder, QDateTime start, QObject *parent)
    : QObject(parent), station(std::move(station)), url(std::move(url)),
      extension(std::move(extension)), folder(std::move(folder)), startTime(std::move(start)),
      checkTimer(this)
{
    checkTimer.setInterval(defaultCheckMs);
    connect(&checkTimer, &QTimer::timeout, this, &RecordingSession::checkFile);
}

RecordingSession::~RecordingSession()
{
    // Deleted in the body, while encap, cue and checkTimer still exist, in case the recorder
    // signals as it goes.
    delete recorder; // asks a running player to end
}

bool RecordingSession::start(QString &reason)
{
    // A second start is refused without touching reason.
    if (recorder)
        return false;
    // The player would take such an address for an option, or read a local file.
    if (url.startsWith(QLatin1Char('-')) || !StreamSchemes::isNetworkStream(url)) {
        reason = QStringLiteral("not a network stream");
        return false;
    }
    if (!QDir().mkpath(folder)) {
        reason = QStringLiteral("the folder %1 cannot be made").arg(folder);
        return false;
    }
    encap = std::make_unique<PlayerEncap>();
    const StreamRelay::Description relay = StreamRelay::describe(encap->getRelaySettings());
    // What a relay serves is its own container, whatever the codec inside.
    if (relay.appliesTo(url) && !relay.recordExtension.isEmpty())
        extension = relay.recordExtension;
    // Needs the final extension, so the relay's choice has to come before it.
    file = RecordingName::freePath(folder, station, startTime, extension);
    // Only the extension is cut and the dot stays: "a.mp3" becomes "a." and then "a.cue".
    cueFile = file.left(file.size() - extension.size()) + QStringLiteral("cue");
    // Made here so that a folder that takes no files is known at once, and the recording is
    // listed from its start.
    QFile audio(file);
    if (!audio.open(QIODevice::WriteOnly)) {
        reason = QStringLiteral("%1 cannot be written: %2").arg(file, audio.errorString());
        return false;
    }
    audio.close();
    QString why;
    if (!cue.open(cueFile, file, station, startTime, why)) {
        reason = QStringLiteral("the cue sheet cannot be written: ") + why;
        return false;
    }

    separator.setPattern(encap->getPlayerSys(QStringLiteral("separator")));
    titleProperty = encap->getPlayerSys(QStringLiteral("titleproperty"));

    recorder = new Recorder(this, station, url, file, startTime, QDateTime());
    recorder->setRelay(relay);
    connect(recorder, &Recorder::outputLine, this, &RecordingSession::lineFromPlayer);
    connect(recorder, &Recorder::playerEnded, this, &RecordingSession::playerEnded);
    // Started before the player, because lineFromPlayer and playerEnded read it and may be called
    // from within startStream().
    clock.start();
    // While this is set, finish() records the end but does not emit ended(), so a player that
    // fails at once is reported by the return value alone.
    starting = true;
    recorder->startStream();
    starting = false;
    if (finished) { // the player could not start
        reason = QStringLiteral("the player cannot be started");
        return false;
    }
    checkTimer.start();
    return true;
}

void RecordingSession::stop()
{
    if (recorder && recorder->isRunning())
        recorder->stopStream();
}

void RecordingSession::stopAndWait(int timeoutMs)
{
    if (recorder)
        recorder->stopAndWait(timeoutMs);
}

bool RecordingSession::isRunning() const
{
    return recorder && recorder->isRunning();
}

qint64 RecordingSession::elapsedMs() const
{
    // Once the player has ended the length stays fixed; -1 means that it has not ended yet.
    if (endedAfterMs >= 0)
        return endedAfterMs;
    return clock.isValid() ? clock.elapsed() : 0;
}

qint64 RecordingSession::fileSize() const
{
    return file.isEmpty() ? 0 : QFileInfo(file).size();
}

void RecordingSession::lineFromPlayer(const QString &line)
{
    if (!separator.isValid() || titleProperty.isEmpty())
        return;
    const QRegularExpressionMatch match = separator.match(line);
    if (!match.hasMatch())
        return;
    const qsizetype at = match.capturedStart();
    // Splits at the first separator: with "=" the line "TITLE=Blue" gives the name "TITLE" and the
    // value "Blue". The value is cut to 1024 characters. The title is then read back through
    // encap, not taken from the line.
    encap->pushParameter(line.left(at), line.mid(at + 1, maxLineLength));
    const QString title = encap->getStreamProperty(titleProperty, true).trimmed();
    // Players may repeat a title, so only a change counts. A title that returns after another one
    // is a new track.
    if (title.isEmpty() || title == lastTitle)
        return;
    lastTitle = title;
    QString why;
    // A failed write is announced once per recording; the audio goes on and titleStarted is still
    // emitted.
    if (!cue.addTitle(title, clock.elapsed(), QDateTime::currentDateTime(), why) && !cueFailed) {
        cueFailed = true;
        emit notice(QStringLiteral("Recording %1: cue sheet not written (%2)").arg(station, why));
    }
    emit titleStarted(title);
}

// Returns an empty string when nothing is wrong. The folder is tested first, because a missing
// folder also means a missing file and is the better explanation.
QString RecordingSession::problemWithFile(bool playerGone) const
{
    if (!QFileInfo::exists(folder))
        return QStringLiteral("the recordings folder is gone");
    // A missing file counts as removed only after the player has given output and 5 seconds have
    // passed; before that it is no problem yet.
    if (!QFileInfo::exists(file))
        return recorder && recorder->getOutputSeen() && clock.elapsed() > 5000
                   ? QStringLiteral("the file was removed")
                   : QString();
    if (!playerGone)
        return QString();
    // The player ends when a write fails; the reason is told by what is left.
    const QStorageInfo disk(folder);
    if (disk.isValid() && disk.bytesAvailable() >= 0 && disk.bytesAvailable() < minFreeBytes)
        return QStringLiteral("the disk is full");
    return QString();
}

void RecordingSession::checkFile()
{
    if (!isRunning() || !pendingProblem.isEmpty())
        return;
    const QString problem = problemWithFile(false);
    if (problem.isEmpty())
        return;
    // Set before the stop, since playerEnded tests it first and would otherwise report a requested
    // stop as a saved recording. It also keeps the next timer tick from stopping the player again.
    pendingProblem = problem;
    recorder->stopStream();
}

void RecordingSession::playerEnded(bool requested, int exitCode)
{
    endedAfterMs = clock.isValid() ? clock.elapsed() : 0;
    checkTimer.stop();
    if (!pendingProblem.isEmpty()) {
        finish(QStringLiteral("Recording %1 stopped: %2").arg(station, pendingProblem), true);
        return;
    }
    if (requested) {
        finish(QStringLiteral("Recording %1 saved").arg(station), false);
        return;
    }
    // Nobody asked for this end, so the causes are tried from the most specific: the file or disk,
    // then the relay, then the exit code.
    QString problem = problemWithFile(true);
    if (problem.isEmpty() && !recorder->getRelayFailure().isEmpty())
        problem = recorder->getRelayFailure();
    else if (problem.isEmpty())
        problem = exitCode == 0 ? QStringLiteral("the stream ended")
                                : QStringLiteral("the player failed (%1)").arg(recorder->getLastLine());
    finish(QStringLiteral("Recording %1 stopped: %2").arg(station, problem), true);
}

void RecordingSession::finish(const QString &message, bool failed)
{
    if (finished)
        return;
    finished = true;
    if (!starting)
        emit ended(message, failed);
}
