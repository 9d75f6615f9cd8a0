#include "streamstatus.h"

#include "common/diagnostics.h"

#include "childprocess.h"
#include "browser/streamschemes.h"
#include "player/streamaddress.h"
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
#include <cstring>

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
// Filling its cache before it plays, the player looks at the fill only every 200 ms, or as
// soon as a command arrives. Asked this long after each of its reports, it starts playing
// once the cache holds its minimum instead of at its next look: 100 ms sooner on average.
constexpr int cacheCheckMs = 10;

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
    if (playerEncap->hasPlayerSys(QStringLiteral("titleproperty"))) {
        const QString name = playerEncap->getPlayerSys(QStringLiteral("titleproperty"));
        if (playerEncap->checkStreamPropertyConfigured(name))
            titleProperty = name;
    }
    if (!separator.isValid())
        Diagnostics::errorLine(QStringLiteral("error: player system \"separator\" in player.xml is not a valid regular expression"));
    tickTimer = new QTimer(this);
    tickTimer->setObjectName(QStringLiteral("tick"));
    tickTimer->setInterval(tickMs);
    connect(tickTimer, &QTimer::timeout, this, &StreamStatus::timerEvent);
    relayDescription = StreamRelay::describe(playerEncap->getRelaySettings());
    if (!playerEncap->getRelaySettings().isEmpty() && !relayDescription.isValid())
        Diagnostics::errorLine(QStringLiteral("error: the relay in player.xml needs a program and a valid \"applies\" expression: nothing is relayed"));
    retryTimer = new QTimer(this);
    retryTimer->setInterval(tickMs);
    connect(retryTimer, &QTimer::timeout, this, &StreamStatus::retryTick);
    if (playerEncap->hasPlayerCmd(QStringLiteral("cachecheck")))
        cacheCheckCommand = playerEncap->getPlayerCmd(QStringLiteral("cachecheck"));
    cacheCheckTimer = new QTimer(this);
    cacheCheckTimer->setSingleShot(true);
    cacheCheckTimer->setInterval(cacheCheckMs);
    connect(cacheCheckTimer, &QTimer::timeout, this, [this] {
        if (status == Starting || status == Buffering)
            playerCommand(cacheCheckCommand);
    });
    setStatus(Idle);
}

StreamStatus::~StreamStatus()
{
    if (process) {
        // Our own notifications must not run while we go; a player that ignores the
        // termination request is killed rather than left behind.
        disconnect(process, nullptr, this, nullptr);
        process->endGroup(2000);
    }
    if (relay)
        relay->endAndWait(1000);
}

void StreamStatus::initStream(const QString &url, const QString &name, const QString &descr,
                              const QString &handler, const QString &pserv, const QString &subs,
                              const QStringList &mirrors)
{
    requestedMirrors = mirrors;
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
    endRelay(); // one still starting for the stream chosen before
    if (pending) {
        // A stream chosen anew, not one started again.
        cancelRetry();
        retryPlan.begin(QStringList{requestedUrl} + requestedMirrors);
    }
    hung = false;
    crashed = false;
    stalled = false;
    relayReachedEnd = false;
    stopAsked = false;
    retryPlanned = false;
    playerEnd = EndNormal;
    progressMark.clear();
    lastProgress.start();
    setStatus(Starting);
    url = requestedUrl;
    name = requestedName;
    descr = requestedDescr;
    handler = requestedHandler;
    pserv = requestedPServ;
    subs = requestedSubs;

    const StreamAddress address(url);
    // The address is the last argument: one that begins with "-" would be read as an option.
    if (address.url().startsWith(QLatin1Char('-'))) {
        pending = false;
        consoleNote(QStringLiteral("quivaner: refused address beginning with \"-\": ") + url);
        setStatus(Failed);
        return;
    }

    if (relayDescription.appliesTo(url)) {
        pending = false;
        relay = std::make_unique<StreamRelay>(relayDescription);
        connect(relay.get(), &StreamRelay::ready, this, &StreamStatus::relayReady);
        connect(relay.get(), &StreamRelay::failed, this, &StreamStatus::relayFailed);
        consoleNote(QStringLiteral("quivaner: starting the relay for ") + address.url());
        relay->start(url);
        return;
    }
    launchPlayer(url, QStringList());
}

void StreamStatus::relayReady(const QString &listenUrl)
{
    consoleNote(QStringLiteral("quivaner: relay ready at ") + listenUrl);
    launchPlayer(listenUrl, relayDescription.playerOptions);
}

void StreamStatus::relayFailed(StreamRelay::Failure failure, const QString &message)
{
    endRelay();
    playerEnd = EndRelayFailed;
    consoleNote(QStringLiteral("quivaner: ") + message);
    emit playerProblem(playerEnd, message);
    // A stream that cannot be read now may come back; a missing program or port will not.
    QString gaveUp;
    retryPlanned = !pending && failure != StreamRelay::CannotRun && failure != StreamRelay::NoPort
                   && planRetry(gaveUp);
    if (!gaveUp.isEmpty()) {
        playerEnd = EndGaveUp;
        consoleNote(QStringLiteral("quivaner: ") + gaveUp);
        emit playerProblem(playerEnd, gaveUp);
    }
    setStatus(Failed);
    scheduleAfterEnd();
}

void StreamStatus::endRelay()
{
    if (!relay)
        return;
    disconnect(relay.get(), nullptr, this, nullptr);
    relay->stop(); // ends its process without waiting
    // It may be telling its news right now.
    relay.release()->deleteLater();
}

void StreamStatus::launchPlayer(const QString &target, const QStringList &extraOptions)
{
    const StreamAddress address(target);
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
    arguments << extraOptions;
    const QString exportFilter = exportFilterArgument();
    if (!exportFilter.isEmpty())
        arguments << QStringLiteral("-af") << exportFilter;
    if (!subs.isEmpty())
        arguments << playerEncap->getPlayerSys(QStringLiteral("subtitles")) << subs;
    // Request headers an address carries ("URL|User-Agent=..."): player options, never part of the URL.
    const std::pair<const char *, QString> headers[] = {{"useragent", address.userAgent()},
                                                        {"referrer", address.referrer()}};
    for (const auto &header : headers) {
        const QString option = playerEncap->getPlayerSys(QLatin1String(header.first));
        if (header.second.isEmpty())
            continue;
        if (option.isEmpty())
            consoleNote(QStringLiteral("quivaner: the player description names no option for ")
                        + QLatin1String(header.first));
        else
            arguments << option << header.second;
    }
    arguments << address.url();

    // Its own process group, ended with us however we end: the cache process too.
    process = new ChildProcess(this);
    process->setProcessChannelMode(QProcess::MergedChannels);
    output = std::make_unique<PlayerPipe>();
    connect(output.get(), &PlayerPipe::readyRead, this, &StreamStatus::readFromStdout);
    // Its console goes to a pipe of ours, read in batches (see PlayerPipe).
    process->setOutputDescriptor(output->open() ? output->writeEnd() : -1);
    outputLines.clear();
    lastOutput.start();
    pending = false;
    connect(process, &QProcess::readyReadStandardOutput, this, &StreamStatus::readFromStdout);
    connect(process, &QProcess::readyReadStandardError, this, &StreamStatus::readFromStderr);
    connect(process, &QProcess::finished, this, &StreamStatus::streamExited);

    process->start(program, arguments);
    output->closeWriteEnd();
    if (program.isEmpty() || !process->waitForStarted()) {
        Diagnostics::errorLine(QStringLiteral("error starting player"));
        disconnect(process, nullptr, this, nullptr);
        process->deleteLater();
        process = nullptr;
        sampleDir.reset();
        endRelay();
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
    return QStringLiteral("export=") + getSamplePath() + QLatin1Char(':') + QString::number(exportedSamples);
}

QString StreamStatus::getSamplePath() const
{
    return sampleDir ? sampleDir->samplePath() : QString();
}

void StreamStatus::stopStream()
{
    if (status == Reconnecting && !process) {
        cancelRetry();
        setStatus(Stopped);
        return;
    }
    if (relay && !process) {
        // The relay was still getting ready: the player never started.
        endRelay();
        setStatus(Stopped);
        return;
    }
    if (!process || process->state() == QProcess::NotRunning)
        return;
    stopAsked = true;
    setStatus(Stopping);
    process->terminateGroup();
    // Only the player asked to stop is killed, never one started since.
    QPointer<ChildProcess> stopping(process);
    QTimer::singleShot(killDelayMs, Qt::PreciseTimer, this, [stopping] {
        if (stopping && stopping->state() != QProcess::NotRunning)
            stopping->killGroup();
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

void StreamStatus::setVolume(int percent)
{
    const QString command = playerEncap->getPlayerCmd(QStringLiteral("volumeset"));
    if (!command.isEmpty())
        playerCommand(command.arg(qBound(0, percent, 100)));
}

void StreamStatus::queryVolume()
{
    const QString command = playerEncap->getPlayerCmd(QStringLiteral("volumeget"));
    if (!command.isEmpty())
        playerCommand(command);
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
    const QString value = playerEncap->getStreamProperty(QLatin1String(infoProperties[info]), false);
    // A video without sound (no audio track, or no sound device) counts its time in "V:" lines.
    if (info == InfoTime && value.isEmpty())
        return playerEncap->getStreamProperty(QStringLiteral("StreamVideoTime"), false);
    return value;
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

QString StreamStatus::peekNowPlayingTitle()
{
    if (titleProperty.isEmpty())
        return QString();
    return playerEncap->getStreamProperty(titleProperty, false);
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
    // Every start hands the player this window: made now, while the screen is built, and not
    // on the key that starts a stream (a native window costs the display's round trips).
    if (videoContainer)
        videoContainer->getVideoWindowId();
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
    lastTitle.clear();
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
    if (flushTail || (status != Starting && status != Buffering))
        return;
    // Before it plays the player prints a few lines, each worth acting on at once; the gate
    // batches the status lines of a playing stream.
    if (output)
        output->openGate();
    // A report of the cache's fill ends only with the next one, which comes with the look
    // asked for: it is answered while it waits for its line end.
    const QString pending = outputLines.pendingLine();
    const QRegularExpressionMatch match = separator.match(pending);
    if (match.hasMatch() && playerEncap->reportedStatus(pending.left(match.capturedStart())) == Buffering) {
        askCacheCheck();
        pendingReportAnswered = true;
    }
}

void StreamStatus::askCacheCheck()
{
    if (!cacheCheckCommand.isEmpty())
        cacheCheckTimer->start();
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
    if (!titleProperty.isEmpty()) {
        const QString title = peekNowPlayingTitle();
        if (!title.isEmpty() && title != lastTitle) {
            lastTitle = title;
            emit titleArrived(title);
        }
    }
    // A player asked to stop may still print status lines; it is not starting again.
    if (reported != 0 && reported != status && status != Stopping)
        setStatus(reported);
    // One look asked for each report: a player that no longer fills prints none, and no
    // command piles up on its input.
    if (reported == Buffering && status == Buffering) {
        if (pendingReportAnswered)
            pendingReportAnswered = false;
        else
            askCacheCheck();
    }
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
    if (relay) {
        // A relay that served a stream of known length to its end: the player read all of it.
        relayReachedEnd = relay->reachedEnd(1000);
        endRelay();
    }

    QString message;
    playerEnd = endOfPlayer(message);
    if (playerEnd != EndNormal) {
        consoleNote(QStringLiteral("quivaner: ") + message);
        emit playerProblem(playerEnd, message);
    }
    const bool beforePlaying = status == Starting || status == Buffering;
    const bool asked = stopAsked || pending;
    stopAsked = false;
    QString gaveUp;
    retryPlanned = !asked && planRetry(gaveUp);
    if (!gaveUp.isEmpty()) {
        playerEnd = EndGaveUp;
        consoleNote(QStringLiteral("quivaner: ") + gaveUp);
        emit playerProblem(playerEnd, gaveUp);
    }
    // Neither is a page to harvest: the sound device, or a server that stays silent, is the
    // trouble, and the servers of a station given up on were tried already.
    if (playerEnd == EndNoAudio || (beforePlaying && (playerEnd == EndStalled || playerEnd == EndGaveUp)))
        setStatus(Failed);
    else if (beforePlaying)
        setStatus(NoStream);
    else
        setStatus(Stopped);
    scheduleAfterEnd();
}

void StreamStatus::scheduleAfterEnd()
{
    if (pending)
        QTimer::singleShot(restartDelayMs, this, &StreamStatus::startStream);
    else if (retryPlanned && retrySecondsLeft == 0)
        QTimer::singleShot(0, this, &StreamStatus::retryNow);
    else if (retryPlanned)
        setStatus(Reconnecting);
}

// After an end nobody asked for: true when the stream is started again, now (another server
// of the station) or after a pause. message is set when there was something to give up.
bool StreamStatus::planRetry(QString &message)
{
    retrySecondsLeft = 0;
    if (!StreamSchemes::isNetworkStream(url) || playerEnd == EndNoAudio || relayReachedEnd)
        return false;
    // A stream of known length that reached its end has ended, not dropped.
    const double length = getStreamInfo(InfoLength).toDouble();
    if (length > 0 && getStreamInfo(InfoTime).toDouble() >= length - 2 && playerEnd == EndNormal)
        return false;
    const Settings &settings = Settings::current();
    const int tries = settings.value(Settings::ReconnectTries);
    const RetryPlan::Step step = retryPlan.failed(settings.value(Settings::Reconnect) != 0, tries,
                                                  settings.value(Settings::ReconnectPauseSeconds));
    switch (step.kind) {
    case RetryPlan::Next:
        return true;
    case RetryPlan::Pause:
        retrySecondsLeft = step.pauseSeconds;
        return true;
    case RetryPlan::GiveUp:
        break;
    }
    if (retryPlan.hasPlayed() && retryPlan.attempt() > 0)
        message = QStringLiteral("stream lost: gave up after %1 tries").arg(retryPlan.attempt());
    else if (!retryPlan.hasPlayed() && retryPlan.count() > 1)
        message = QStringLiteral("none of the %1 servers of this station plays").arg(retryPlan.count());
    return false;
}

void StreamStatus::setReconnectText()
{
    statusString = QStringLiteral("reconnecting %1/%2 in %3 s")
                       .arg(retryPlan.attempt())
                       .arg(Settings::current().value(Settings::ReconnectTries))
                       .arg(retrySecondsLeft);
}

void StreamStatus::retryTick()
{
    if (--retrySecondsLeft <= 0) {
        retryNow();
        return;
    }
    setReconnectText();
    emit statusChange();
}

void StreamStatus::retryNow()
{
    retryTimer->stop();
    retrySecondsLeft = 0;
    // A stop key or a new stream came first.
    if (!retryPlanned || process || pending)
        return;
    requestedUrl = retryPlan.currentUrl();
    startStream();
}

void StreamStatus::cancelRetry()
{
    retryTimer->stop();
    retryPlanned = false;
    retrySecondsLeft = 0;
}

// A network stream whose time, cache fill and status stand still has dropped, though the
// player still talks (a server that accepted and sends nothing).
void StreamStatus::checkStall()
{
    if (!process || stalled || hung || !StreamSchemes::isNetworkStream(url))
        return;
    if (status != Starting && status != Buffering && status != Playing && status != VideoInit) {
        lastProgress.start();
        return;
    }
    const QString mark = QString::number(status) + QLatin1Char(' ') + getStreamInfo(InfoTime)
                         + QLatin1Char(' ') + playerEncap->getCurrentCacheUsage()
                         + QLatin1Char(' ') + getStreamInfo(InfoCache);
    if (mark != progressMark) {
        progressMark = mark;
        lastProgress.start();
        return;
    }
    const int limit = Settings::current().value(Settings::StallSeconds);
    if (lastProgress.elapsed() < qint64(limit) * 1000)
        return;
    stalled = true;
    process->killGroup();
}

StreamStatus::PlayerEnd StreamStatus::endOfPlayer(QString &message) const
{
    if (hung) {
        message = QStringLiteral("player hangs: stopped");
        return EndHung;
    }
    if (stalled) {
        message = QStringLiteral("stream stalled: nothing came for %1 s")
                      .arg(Settings::current().value(Settings::StallSeconds));
        return EndStalled;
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
    process->killGroup();
}

void StreamStatus::timerEvent()
{
    checkWatchdog();
    checkStall();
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
    if (status != Starting && status != Buffering)
        cacheCheckTimer->stop();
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
            retryPlan.playing();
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
    case Reconnecting:
        setReconnectText();
        consoleNote(QStringLiteral("quivaner: ") + statusString);
        retryTimer->start();
        break;
    default:
        break;
    }
    if (oldStatus != status)
        emit statusChange();
}
