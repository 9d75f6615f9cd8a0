#include "streamstatus.h"

#include "playerencap.h"
#include "videocontainer.h"
#include "x11functions.h"

#include <QProcess>
#include <QStringDecoder>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>

#include <sys/prctl.h>

namespace {

constexpr int consoleLimit = 20000;
constexpr int killDelayMs = 7000;
constexpr int restartDelayMs = 1000;
constexpr int tickMs = 1000;
constexpr int maxTextLength = 999;
// A line longer than this without a line end is handed on as it is (floods, binary junk).
constexpr int maxTailBytes = 4096;

void report(const char *message)
{
    std::fputs(message, stderr);
    std::fflush(stderr);
}

// Stations send titles in whatever encoding they like: UTF-8 when it is valid, else Latin-1.
QString decodeLine(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        text = QString::fromLatin1(bytes);
    return text;
}

bool isLineEnd(char c)
{
    return c == '\x1b' || c == '\r' || c == '\n';
}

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
        report("error: player system \"separator\" in player.xml is not a valid regular expression\n");
    setStatus(Idle);
    tickTimer = new QTimer(this);
    tickTimer->setInterval(tickMs);
    connect(tickTimer, &QTimer::timeout, this, &StreamStatus::timerEvent);
    tickTimer->start();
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
    arguments << QStringLiteral("-af")
              << QStringLiteral("export=/tmp/mplayer-af_export_") + QString::fromLocal8Bit(qgetenv("USER"));
    if (!subs.isEmpty())
        arguments << playerEncap->getPlayerSys(QStringLiteral("subtitles")) << subs;
    arguments << url;

    process = new QProcess(this);
    process->setProcessChannelMode(QProcess::MergedChannels);
    // A player must not play on for ever when we die without a chance to stop it.
    process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    outputTail.clear();
    pending = false;
    connect(process, &QProcess::readyReadStandardOutput, this, &StreamStatus::readFromStdout);
    connect(process, &QProcess::readyReadStandardError, this, &StreamStatus::readFromStderr);
    connect(process, &QProcess::finished, this, &StreamStatus::streamExited);

    process->start(program, arguments);
    if (program.isEmpty() || !process->waitForStarted()) {
        report("error starting player\n");
        disconnect(process, nullptr, this, nullptr);
        process->deleteLater();
        process = nullptr;
        setStatus(Failed);
    }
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
    console += QStringLiteral("\n***") + QStringLiteral("TARGET") + text + QStringLiteral("***\n\n");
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
    if (process) {
        QByteArray chunk = process->readAllStandardOutput();
        const int nul = chunk.indexOf('\0');
        if (nul >= 0)
            chunk.truncate(nul);
        outputTail += chunk;
    }
    // Lines are cut at ESC, CR and LF; what follows the last cut waits for the next read.
    QList<QByteArray> pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i < outputTail.size(); ++i) {
        if (isLineEnd(outputTail.at(i))) {
            if (i > start)
                pieces.append(outputTail.mid(start, i - start));
            start = i + 1;
        }
    }
    outputTail.remove(0, start);
    if (flushTail || outputTail.size() > maxTailBytes) {
        if (!outputTail.isEmpty())
            pieces.append(outputTail);
        outputTail.clear();
    }
    for (QByteArray &piece : pieces) {
        if (piece.startsWith('['))
            piece.remove(0, 2);
        parsePlayerOutput(decodeLine(piece));
    }
}

void StreamStatus::parsePlayerOutput(const QString &line)
{
    if (status != Playing)
        console += line + QLatin1Char('\n');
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
    if (status == Playing)
        reportStreamCache(playerEncap->getCurrentCacheUsage());
}

void StreamStatus::streamExited()
{
    splitOutput(true);
    if (process) {
        disconnect(process, nullptr, this, nullptr);
        process->deleteLater();
        process = nullptr;
    }
    if (status == Starting || status == Buffering)
        setStatus(NoStream);
    else
        setStatus(Stopped);
    if (pending)
        QTimer::singleShot(restartDelayMs, this, &StreamStatus::startStream);
}

void StreamStatus::timerEvent()
{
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
    console += QStringLiteral("\n***") + text + QStringLiteral("***\n\n");
}

void StreamStatus::setStatus(int newStatus)
{
    const Status oldStatus = status;
    idleCountdown = 0;
    status = static_cast<Status>(newStatus);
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
