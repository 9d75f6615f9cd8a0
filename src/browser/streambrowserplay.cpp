// Playing streams, following the player's status, and the stream values for the screen.
#include "streambrowser.h"

#include "browser/addresstemplate.h"
#include "browser/streamschemes.h"
#include "common/heaptrim.h"
#include "harvester/playerservice.h"
#include "harvester/streamharvester.h"
#include "player/streamstatus.h"
#include "player/videocontainer.h"
#include "spectrum/fftconverter.h"
#include "spectrum/sampleobject.h"
#include "tree/streamfolder.h"
#include "tree/streamitem.h"

#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

namespace {

constexpr int fullScreenDelayMs = 5000;

} // namespace

QString urlenc(QString text)
{
    return AddressTemplate::quote(text);
}

void StreamBrowser::initStream()
{
    StreamItem *item = currentItem();
    if (!item)
        return;

    QString u = item->getValue(QStringLiteral("url"));
    bool cancelled = false;
    const bool found = AddressTemplate::edit(
        u, [this](QString &value, const QString &label, bool &cancel) {
            emit eventEditString(value, label, cancel);
        },
        cancelled);
    if (cancelled)
        return;

    if (found) {
        // The values entered become the defaults of the next time.
        item->setValue(QStringLiteral("url"), u);
        u = AddressTemplate::expand(u);
    }

    // A listed link comes from a web page, as a single harvested one does.
    if (currentTree == &harvestTree && !StreamSchemes::isNetworkStream(u)
        && !isParserAddress(u, item->getValue(QStringLiteral("handler")))) {
        reportEvent(QStringLiteral("Link refused: not a network stream"), u);
        return;
    }

    playedItemMarked = item->isMarked();
    // Only a station's own address, not one filled into a template or found on a page.
    stationAddress = (currentTree == &storageTree && !found) ? u : QString();

    const QString logo = item->getValue(QStringLiteral("logo"));
    if (!logo.isEmpty())
        emit eventPlayerServiceParameter(QStringLiteral("logo"), QStringLiteral(""), logo);

    const QString handler = item->getValue(QStringLiteral("handler"));
    if (handler.isEmpty()) {
        noteDirectoryStation(u, item->getValue(QStringLiteral("click")), item->getValue(QStringLiteral("vote")));
        // A title of the history plays under its station's name.
        const QString name = item->getValueMap().value(QStringLiteral("station"), item->getName());
        player->initStream(u, name, item->getValue(QStringLiteral("descr")), handler,
                           item->getValue(QStringLiteral("pserv")),
                           item->getValue(QStringLiteral("subtitles")));
    } else {
        player->stopStream();
        harvestItem(item, u);
    }
}

void StreamBrowser::harvestItem(StreamItem *item, const QString &url)
{
    // Only a link of the listed page is that page's choice; a stored item is not.
    StreamFolder *folder = item->getFolder();
    if (folder && currentTree == &harvestTree)
        harvester->setTagOnCurrent(folder->getIndex());
    emit eventHarvesterBusy(true, QStringLiteral("fetching data"));
    fetchStationData(url, item->getName(), item->getValue(QStringLiteral("descr")),
                     item->getValue(QStringLiteral("handler")));
}

void StreamBrowser::streamStatusChanged()
{
    const int s = player->getStatus();
    if (s == StreamStatus::NoStream)
        streamUndetected();

    emit eventValuesUpdated(ValuesUpdate::PlayerStatus);

    // The switch belongs to the stream that started it: not to one chosen after it.
    switch (s) {
    case StreamStatus::Starting:
    case StreamStatus::Stopping:
    case StreamStatus::Stopped:
    case StreamStatus::Failed:
    case StreamStatus::NoStream:
    case StreamStatus::Idle:
    case StreamStatus::Reconnecting:
        fullScreenTimer->stop();
        break;
    default:
        break;
    }

    if (s == StreamStatus::Playing && lastStatus != StreamStatus::Paused) {
        // A start, not a resume from pause.
        player->issueCommand(StreamStatus::VolumeDown);
        player->issueCommand(StreamStatus::VolumeUp);
        restoreVolumeAfterSleep();
        riseVolumeAfterWakeUp();
        if (playedItemMarked)
            fullScreenTimer->start(fullScreenDelayMs);
        const QString pserv = player->getStreamPServ();
        if (!pserv.isEmpty() && !playerService->connectService(pserv, QStringLiteral("")))
            emit eventPlayerServiceDataError(playerService->getLastError());
        // The screen is built and the stream's start is past: what they freed can go.
        HeapTrim::returnFreedMemory();
    }

    samplerActive(s == StreamStatus::Playing && !videoShows());

    if (s == StreamStatus::Stopped && playerService->isRunning())
        playerService->disconnectService();

    lastStatus = s;
}

void StreamBrowser::streamUndetected()
{
    // A player that crashed says nothing about the address: it is no page to harvest; nor
    // does a server that is down while its stream is started again.
    if (player->getPlayerEnd() == StreamStatus::EndBySignal || player->isRetrying())
        return;
    StreamFolder *folder = currentTree->getStreamFolder();
    if (!folder)
        return;
    if (currentTree == &harvestTree)
        harvester->setTagOnCurrent(folder->getIndex());
    emit eventHarvesterBusy(true, QStringLiteral("fetching data"));
    // Copies: the harvester replaces its current page while it takes these.
    const QString url = player->getStreamUrl();
    const QString name = player->getStreamName();
    const QString descr = player->getStreamDescr();
    const QString handler = player->getStreamHandler();
    fetchStationData(url, name, descr, handler);
}

void StreamBrowser::streamPollEvent()
{
    emit eventValuesUpdated(ValuesUpdate::PollTick);
}

void StreamBrowser::streamPlayerProblem(int, const QString &message)
{
    reportEvent(message, player->getStreamUrl());
}

void StreamBrowser::timerSaysFullScreen()
{
    // Only a preview is lifted: a user who went full screen meanwhile is not zoomed.
    if (videoContainer && videoContainer->getVideoStatus() == VideoContainer::VideoPreview)
        player->toggleFullScreen(true);
}

void StreamBrowser::slotVideoStatusChanged(int videoStatus)
{
    // A picture covers the spectrum: its samples are neither read nor transformed meanwhile.
    samplerActive(player->getStatus() == StreamStatus::Playing && !videoShows());
    emit eventVideoStatusChanged(videoStatus);
}

bool StreamBrowser::videoShows() const
{
    return videoContainer && videoContainer->getVideoStatus() != VideoContainer::VideoHidden;
}

void StreamBrowser::slotFFTReady(SpectrumValues *values)
{
    emit eventFFTReady(values);
}

void StreamBrowser::setVideoRect(QRect &rect)
{
    player->setVideoRect(rect);
}

void StreamBrowser::setVideoMaxRect(QRect &rect)
{
    player->setVideoMaxRect(rect);
}

void StreamBrowser::showVideo()
{
    if (videoContainer)
        videoContainer->unHide();
}

void StreamBrowser::hideVideo()
{
    if (videoContainer)
        videoContainer->goHide();
}

void StreamBrowser::enableFFT(int points)
{
    if (fftConverter) {
        fftConverter->unloadSampler();
        delete fftConverter;
    }
    fftConverter = new FFTConverter(points, 512);
    if (sampler)
        fftConverter->loadSampler(sampler);
    connect(fftConverter, &FFTConverter::fftReady, this, &StreamBrowser::slotFFTReady);
}

void StreamBrowser::samplerActive(bool on)
{
    if (!fftConverter)
        return;
    if (on) {
        if (!sampler) {
            sampler = new SampleObject(player->getSamplePath());
            fftConverter->loadSampler(sampler);
        }
    } else if (sampler) {
        fftConverter->unloadSampler();
        delete sampler;
        sampler = nullptr;
    }
}

QString StreamBrowser::getStreamParameter(Parameter parameter)
{
    QString result;
    switch (parameter) {
    case StreamName: result = player->getStreamName(); break;
    case StreamDescr: result = player->getStreamDescr(); break;
    case StreamUrl: result = player->getStreamUrl(); break;
    case StreamStatusText: result = player->getStatusString(); break;
    case AudioFormat: result = player->getStreamInfo(StreamStatus::InfoAudioFormat); break;
    case AudioChannels: result = player->getStreamInfo(StreamStatus::InfoChannels); break;
    case AudioRate: result = player->getStreamInfo(StreamStatus::InfoRate); break;
    case AudioBitrate: result = player->getStreamInfo(StreamStatus::InfoBitrate); break;
    case VideoFormat: result = player->getStreamInfo(StreamStatus::InfoVideoFormat); break;
    case VideoCodec: result = player->getStreamInfo(StreamStatus::InfoVideoCodec); break;
    case VideoFps: result = player->getStreamInfo(StreamStatus::InfoVideoFps); break;
    case VideoBitrate: result = player->getStreamInfo(StreamStatus::InfoVideoBitrate); break;
    case StreamLength: result = player->getStreamInfo(StreamStatus::InfoLength); break;
    case StreamTime: {
        result = player->getStreamInfo(StreamStatus::InfoTime);
        const int seconds = result.toInt(); // not a number: 0
        if (seconds != 0)
            result = QString::asprintf("%02d:%02d", seconds / 60, seconds % 60);
        break;
    }
    case StreamCache: result = player->getStreamInfo(StreamStatus::InfoCache); break;
    case StreamStability: result = player->getStreamInfo(StreamStatus::InfoStability); break;
    case StreamVolume: result = player->getStreamInfo(StreamStatus::InfoVolume); break;
    }
    if (result.isNull())
        result = QStringLiteral("");
    return result;
}

QString StreamBrowser::getStreamCustomParameter(unsigned int index, QString &area, QString &title)
{
    if (index >= customParameterCount)
        return QStringLiteral("");
    const QString name = QStringLiteral("StreamCustomEvent") + QString::number(index);
    area = player->getCustomStreamArea(name);
    title = player->getCustomStreamTitle(name);
    QString info = player->getCustomStreamInfo(name);
    if (info.isNull())
        info = QStringLiteral("");

    return info;
}
