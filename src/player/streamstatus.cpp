#include "streamstatus.h"

#include "playerencap.h"
#include "playerpipe.h"
#include "spectrum/sampledir.h"
#include "storage/settings.h"
#include "videocontainer.h"
#include "x11functions.h"

#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <sys/prctl.h>
#include <unistd.h>

namespace {

constexpr int consoleLimit = 20000;
// While a player runs its console text is cut back to consoleLimit when it grows past this.
constexpr int consoleRunningLimit = 2 * consoleLimit;
// Samples per channel in the export file; the spectrum's window. Given always: without it
// the player's filter reads past the end of its option.
constexpr int exportedSamples = 512;
constexpr int killDelayMs = 7000;
constexpr int restartDelayMs = 1000;
constexpr int tickMs = 1000;
constexpr qint64 outputChunkBytes = 256 * 1024;
constexpr int maxTextLength = 999;

void report(const char *message)
{
    std::fputs(message, stderr);
    std::fflush(stderr);
}

// The property whose value says, in plain words, that the player found no audio output.
const QString noAudioProperty = QStringLiteral("StreamNoAudioOutput");

const char *const infoProperties[] = {
    "StreamTime", nullptr, nullptr, "StreamFilename", "StreamAudioCodec", "StreamAudioFormat",
    "StreamVideoFormat", "StreamVideoWidth", "StreamVideoHeight", "StreamBitrate", "StreamRate",
    "StreamChannels", "StreamVideoBitrate", "StreamVideoFps", "StreamVideoCodec", "StreamLength",
    "StreamVolume"};

} // namespace

StreamStatus::StreamStatus(QObject *owner)
    : QObject(nullptr)
    , owner(owner)
    , playerEncap(std::make_unique<PlayerEncap>())
{
    separator.setPattern(playerEncap->getPlayerSys(QStringLiteral("separator")));
    if (!separator.isValid())
        report("error: player system \"separator\" in player.xml is not a valid regular expression\n");
    tickTimer = new QTimer(this);
    tickTimer->setObjectName(QStringLiteral("tick"));
    tickTimer->setInterval(tickMs);
    connect(tickTimer, &QTimer::timeout, this, &StreamStatus::timerEvent);
    setStatus(Idle);
}

StreamStatus::~StreamStatus()
{
    if (process) {
        // Our own notifications must not run while we go; a player that ignores the
        // termination request is killed rather than left behind.
        disconnect(process, nullptr, this, nullptr);
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(2000)) {
                process->kill();
                process->waitForFinished(2000);
            }
        }
    }
}

void StreamStatus::initStream(const QString &url, const QString &name, const QString &descr,
                              const QString &handler, const QString &pserv, const QString &subs)
{
    requestedUrl = url;
    requestedName = name;
    requestedDescr = descr;
    requestedHandler = handler;
    requestedPServ = pserv;
    requestedSubs = subs;
    pending = true;
    if (process)
        stopStream();
    else
        startStream();
}

void StreamStatus::startStream()
{
    if (process)
        return;
    hung = false;
    crashed = false;
    playerEnd = EndNormal;
    setStatus(Starting);
    url = requestedUrl;
    name = requestedName;
    descr = requestedDescr;
    handler = requestedHandler;
    pserv = requestedPServ;
    subs = requestedSubs;

    // The address is the last argument: one that begins with "-" would be read as an option.
    if (url.startsWith(QLatin1Char('-'))) {
        pending = false;
        consoleNote(QStringLiteral("quivaner: refused address beginning with \"-\": ") + url);
        setStatus(Failed);
        return;
    }

    QStringList arguments;
    const QString program = playerEncap->getPlayerSys(QStringLiteral("player"));
    if (videoSet()) {
        arguments << playerEncap->getPlayerSys(QStringLiteral("window")) << getVideoWindowId();
    }
    const QMap<QString, QString> &options = playerEncap->getCustomOptions();
    for (auto it = options.constBegin(); it != options.constEnd(); ++it) {
        arguments << it.key();
        if (!it.value().isEmpty())
            arguments << it.value();
    }
    const QString exportFilter = exportFilterArgument();
    if (!exportFilter.isEmpty())
        arguments << QStringLiteral("-af") << exportFilter;
    if (!subs.isEmpty())
        arguments << playerEncap->getPlayerSys(QStringLiteral("subtitles")) << subs;
    arguments << url;

    process = new QProcess(this);
    process->setProcessChannelMode(QProcess::MergedChannels);
    output = std::make_unique<PlayerPipe>();
    const int outputFd = output->open() ? output->writeEnd() : -1;
    connect(output.get(), &PlayerPipe::readyRead, this, &StreamStatus::readFromStdout);
    process->setChildProcessModifier([outputFd] {
        // A player must not play on for ever when we die without a chance to stop it.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (outputFd >= 0) {
            ::dup2(outputFd, STDOUT_FILENO);
            ::dup2(outputFd, STDERR_FILENO);
        }
    });
    outputLines.clear();
    lastOutput.start();
    pending = false;
    connect(process, &QProcess::readyReadStandardOutput, this, &StreamStatus::readFromStdout);
    connect(process, &QProcess::readyReadStandardError, this, &StreamStatus::readFromStderr);
    connect(process, &QProcess::finished, this, &StreamStatus::streamExited);

    process->start(program, arguments);
    output->closeWriteEnd();
    if (program.isEmpty() || !process->waitForStarted()) {
        report("error starting player\n");
        disconnect(process, nullptr, this, nullptr);
        process->deleteLater();
        process = nullptr;
        sampleDir.reset();
        setStatus(Failed);
    }
}

QString StreamStatus::exportFilterArgument()
{
    sampleDir = std::make_unique<SampleDir>();
    if (!sampleDir->isValid()) {
        sampleDir.reset();
        consoleNote(QStringLiteral("quivaner: no private folder for the sample file, no spectrum"));
        return QString();
    }
    return QStringLiteral("export=") + sampleDir->samplePath() + QLatin1Char(':') + QString::number(exportedSamples);
}

QString StreamStatus::getSamplePath() const
{
    return sampleDir ? sampleDir->samplePath() : QString();
}

void StreamStatus::stopStream()
{
    if (!process || process->state() == QProcess::NotRunning)
        return;
    setStatus(Stopping);
    process->terminate();
    // Only the player asked to stop is killed, never one started since.
    QPointer<QProcess> stopping(process);
    QTimer::singleShot(killDelayMs, Qt::PreciseTimer, this, [stopping] {
        if (stopping && stopping->state() != QProcess::NotRunning)
            stopping->kill();
    });
}

void StreamStatus::issueCommand(StreamCommand command)
{
    const char *name = nullptr;
    switch (command) {
    case VolumeUp: name = "volumeup"; break;
    case VolumeDown: name = "volumedn"; break;
    case Forward: name = "forward"; break;
    case Rewind: name = "rewind"; break;
    case Mute: name = "mute"; break;
    case Pause: name = "pause"; break;
    case AvDelayInc: name = "avinc"; break;
    case AvDelayDec: name = "avdec"; break;
    case FullScreen:
        if (videoContainer)
            videoContainer->goFullscreen(
                videoAspect, videoContainer->getVideoStatus() == VideoContainer::VideoFullScreen);
        return;
    case Preview:
        if (videoContainer)
            videoContainer->goPreview(videoAspect, true);
        return;
    }
    if (name)
        playerCommand(playerEncap->getPlayerCmd(QLatin1String(name)));
}

void StreamStatus::playerCommand(const QString &command)
{
    if (!process)
        return;
    process->write(command.toLocal8Bit() + '\n');
    if (output)
        output->openGate();
}

void StreamStatus::toggleFullScreen(bool fromTimer)
{
    if (!videoContainer)
        return;
    switch (videoContainer->getVideoStatus()) {
    case VideoContainer::VideoFullScreen:
        issueCommand(FullScreen);
        break;
    case VideoContainer::VideoFullScreenZoomed:
        issueCommand(Preview);
        break;
    case VideoContainer::VideoPreview:
        if (fromTimer)
            videoContainer->goFullscreen(videoAspect, videoContainer->previouslyZoomed());
        else
            issueCommand(FullScreen);
        break;
    default:
        break;
    }
}

QString StreamStatus::getStreamInfo(StreamInfo info)
{
    if (info == InfoStability)
        return getStreamStability();
    if (info == InfoCache) {
        return playerEncap->getStreamProperty(
            status == Buffering ? QStringLiteral("StreamBufferCache") : QStringLiteral("StreamPlayCache"), false);
    }
    if (info < InfoTime || info > InfoVolume)
        return QString();
    return playerEncap->getStreamProperty(QLatin1String(infoProperties[info]), false);
}

double StreamStatus::getVideoAspect()
{
    const int width = getStreamInfo(InfoVideoWidth).toInt();
    const QString heightText = getStreamInfo(InfoVideoHeight);
    const int height = heightText.toInt();
    if (heightText.isEmpty() || height == 0)
        return 1.5;
    return double(width) / double(height);
}

QString StreamStatus::getStreamStability() const
{
    double sum = 0.0;
    double squares = 0.0;
    for (int sample : cacheSamples) {
        sum += sample;
        squares += double(sample) * sample;
    }
    const double count = double(cacheSamples.size());
    const double mean = sum / count;
    if (mean == 0.0)
        return QStringLiteral("0");
    const double deviation = std::sqrt(std::max(squares / count - mean * mean, 0.0));
    const double stability = std::max(mean - deviation, 0.0) / mean * 100.0;
    return QString::number(std::lround(stability));
}

void StreamStatus::reportStreamCache(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok)
        return;
    cacheSamples[cacheWritePosition] = value;
    cacheWritePosition = (cacheWritePosition + 1) % int(cacheSamples.size());
}

QString StreamStatus::getCustomStreamInfo(const QString &name)
{
    return playerEncap->getStreamProperty(name, true);
}

QString StreamStatus::getCustomStreamTitle(const QString &name) const
{
    return playerEncap->getStreamPropertyTitle(name);
}

QString StreamStatus::getCustomStreamArea(const QString &name) const
{
    return playerEncap->getStreamPropertyArea(name);
}

bool StreamStatus::checkCustomStreamInfoExists(const QString &name) const
{
    return playerEncap->checkStreamPropertyConfigured(name);
}

void StreamStatus::appendLastPlayedConsole(const QString &text)
{
    appendConsole(QStringLiteral("\n***") + QStringLiteral("TARGET") + text + QStringLiteral("***\n\n"));
}

void StreamStatus::appendConsole(const QString &text)
{
    console += text;
    // A player that prints without end must not grow the program without end.
    if (console.size() > consoleRunningLimit)
        console.remove(0, console.size() - consoleLimit);
}

void StreamStatus::setVideoContainer(VideoContainer *container)
{
    videoContainer = container;
}

void StreamStatus::setVideoRect(QRect &rect)
{
    if (videoContainer)
        videoContainer->setPreviewRect(rect);
}

void StreamStatus::setVideoMaxRect(QRect &rect)
{
    if (videoContainer)
        videoContainer->setScreenRect(rect);
}

QString StreamStatus::getVideoWindowId() const
{
    if (!videoContainer)
        return QString();
    return QString::number(videoContainer->getVideoWindowId());
}

void StreamStatus::reset()
{
    playerEncap->reset();
    url.clear();
    descr.clear();
    handler.clear();
    name.clear();
    pserv.clear();
    subs.clear();
    cacheSamples.fill(0);
    cacheWritePosition = 0;
}

void StreamStatus::readFromStdout()
{
    splitOutput(false);
}

void StreamStatus::readFromStderr()
{
    // Standard error is merged into standard output.
}

void StreamStatus::splitOutput(bool flushTail)
{
    // At the end the pipe still holds what the player printed last: a pipe's size at the most.
    for (int round = 0; round < (flushTail ? 16 : 1); ++round) {
        QByteArray chunk;
        if (output)
            chunk = output->read(outputChunkBytes);
        if (process)
            chunk += process->readAllStandardOutput();
        if (chunk.isEmpty())
            break;
        lastOutput.start();
        const QStringList lines = outputLines.take(chunk, false);
        for (const QString &line : lines)
            parsePlayerOutput(line);
    }
    if (flushTail) {
        const QStringList lines = outputLines.take(QByteArray(), true);
        for (const QString &line : lines)
            parsePlayerOutput(line);
        output.reset();
    }
}

void StreamStatus::parsePlayerOutput(const QString &line)
{
    if (status != Playing)
        appendConsole(line + QLatin1Char('\n'));
    const QRegularExpressionMatch match = separator.match(line);
    if (!match.hasMatch())
        return;
    const qsizetype at = match.capturedStart();
    const QString label = line.left(at);
    const QString text = line.mid(at + 1, maxTextLength);
    const int reported = playerEncap->pushParameter(label, text);
    // A player asked to stop may still print status lines; it is not starting again.
    if (reported != 0 && reported != status && status != Stopping)
        setStatus(reported);
    if (status == Playing)
        reportStreamCache(playerEncap->getCurrentCacheUsage());
}

void StreamStatus::streamExited()
{
    splitOutput(true);
    if (process) {
        crashed = process->exitStatus() == QProcess::CrashExit;
        exitCode = process->exitCode();
        disconnect(process, nullptr, this, nullptr);
        process->deleteLater();
        process = nullptr;
    }
    sampleDir.reset();

    QString message;
    playerEnd = endOfPlayer(message);
    if (playerEnd != EndNormal) {
        consoleNote(QStringLiteral("quivaner: ") + message);
        emit playerProblem(playerEnd, message);
    }
    if (playerEnd == EndNoAudio)
        setStatus(Failed); // not a page to harvest: the sound device is the trouble
    else if (status == Starting || status == Buffering)
        setStatus(NoStream);
    else
        setStatus(Stopped);
    if (pending)
        QTimer::singleShot(restartDelayMs, this, &StreamStatus::startStream);
}

StreamStatus::PlayerEnd StreamStatus::endOfPlayer(QString &message) const
{
    if (hung) {
        message = QStringLiteral("player hangs: stopped");
        return EndHung;
    }
    // A player asked to stop may die of the request; that is no news.
    if (crashed && status != Stopping) {
        const char *name = ::strsignal(exitCode);
        message = QStringLiteral("player ended by signal %1").arg(exitCode);
        if (name)
            message += QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(name));
        return EndBySignal;
    }
    if ((status == Starting || status == Buffering) && playerEncap->checkStreamPropertyConfigured(noAudioProperty)) {
        message = playerEncap->getStreamProperty(noAudioProperty, false);
        if (!message.isEmpty())
            return EndNoAudio;
    }
    message.clear();
    return EndNormal;
}

void StreamStatus::checkWatchdog()
{
    if (status != Playing || !process || hung)
        return;
    const qint64 limitMs = qint64(Settings::current().value(Settings::PlayerWatchdogSeconds)) * 1000;
    if (lastOutput.isValid() && lastOutput.elapsed() >= limitMs)
        playerHangs();
}

void StreamStatus::playerHangs()
{
    hung = true;
    setStatus(Stopping);
    // A stopped process does not act on a termination request.
    process->kill();
}

void StreamStatus::timerEvent()
{
    checkWatchdog();
    if (idleCountdown > 0) {
        --idleCountdown;
        if (idleCountdown == 0) {
            setStatus(Idle);
            emit pollSignal();
        }
    }
    if (status != Idle)
        emit pollSignal();
}

void StreamStatus::consoleNote(const QString &text)
{
    appendConsole(QStringLiteral("\n***") + text + QStringLiteral("***\n\n"));
}

void StreamStatus::setStatus(int newStatus)
{
    const Status oldStatus = status;
    idleCountdown = 0;
    status = static_cast<Status>(newStatus);
    // The tick serves a stream: its time, its watchdog and the way back to idle. Idle, nothing
    // wakes the process.
    if (status == Idle)
        tickTimer->stop();
    else if (!tickTimer->isActive())
        tickTimer->start();
    switch (status) {
    case Idle:
        reset();
        statusString = QStringLiteral("idle");
        if (console.size() > consoleLimit)
            console = console.right(consoleLimit);
        break;
    case Starting:
        reset();
        statusString = QStringLiteral("starting");
        consoleNote(QStringLiteral("quivaner: starting ") + requestedName + QStringLiteral(", ") + requestedUrl);
        break;
    case VideoInit:
        if (videoContainer) {
            statusString = QStringLiteral("videoinit");
            if (oldStatus != status)
                emit statusChange();
            videoAspect = getVideoAspect();
            videoContainer->goPreview(videoAspect, true);
            return;
        }
        break;
    case Buffering:
        statusString = QStringLiteral("buffering");
        break;
    case Playing:
        if (oldStatus != Paused) {
            lastPlayedUrl = url;
            lastPlayedName = name;
            lastPlayedDescr = descr;
            lastPlayedHandler = handler;
            consoleNote(QStringLiteral("quivaner: stream playing"));
            if (videoContainer && videoContainer->getVideoStatus() != VideoContainer::VideoHidden)
                myX11MapWindow(static_cast<unsigned>(videoContainer->getVideoWindowId()));
        }
        statusString = QStringLiteral("playing");
        lastOutput.start(); // the watchdog counts from here, not from a pause
        break;
    case Paused:
        statusString = QStringLiteral("paused");
        break;
    case Stopping:
        statusString = QStringLiteral("stopping");
        break;
    case Stopped:
        if (videoContainer)
            videoContainer->goHide();
        statusString = QStringLiteral("stopped");
        idleCountdown = 1;
        consoleNote(QStringLiteral("quivaner: stream stopped"));
        break;
    case Failed:
        if (videoContainer)
            videoContainer->goHide();
        statusString = QStringLiteral("failed");
        idleCountdown = 5;
        consoleNote(QStringLiteral("quivaner: stream failed"));
        break;
    case NoStream:
        if (videoContainer)
            videoContainer->goHide();
        statusString = QStringLiteral("no stream");
        idleCountdown = 5;
        consoleNote(QStringLiteral("quivaner: no stream"));
        break;
    default:
        break;
    }
    if (oldStatus != status)
        emit statusChange();
}
