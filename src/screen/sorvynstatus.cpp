#include "sorvyn.h"

#include "browser/streambrowser.h"
#include "spectrum/fftbox.h"

#include "layerset.h"
#include "uitexttype.h"
#include "xmlparse.h"

namespace {
const QString kStatusPanel = QStringLiteral("status_panel");
const QString kAudioPanel = QStringLiteral("audio_panel");
const QString kVideoPanel = QStringLiteral("video_panel");
} // namespace

void Sorvyn::slotValuesUpdated(int updatedType)
{
    switch (updatedType) {
    case 0:
        getStreamStatusValues();
        invalidateSection(AllSections);
        break;
    case 1:
        getStreamPlayValues();
        invalidateSection(TopSection);
        break;
    case 2:
        getFolderList();
        getItemList();
        invalidateSection(BotSection);
        break;
    case 3:
        getItemList();
        invalidateSection(BotSection);
        break;
    default:
        break;
    }
    updateInvalidated();
}

void Sorvyn::getStreamStatusValues()
{
    const QString status = browser->getStreamParameter(StreamBrowser::StreamStatusText);
    loadField(kStatusPanel, QStringLiteral("status"), status);

    if (status != playerState.getStatus()) {
        playerState.streamStatusChanged(status);
        if (status == QLatin1String("buffering")) {
            loadBar(kStatusPanel, QStringLiteral("playled"), 50);
        } else if (status == QLatin1String("playing")) {
            loadBar(kStatusPanel, QStringLiteral("playled"), 100);
        } else if (status == QLatin1String("idle") || status == QLatin1String("starting")) {
            playerServiceFlag = false;
            fftBox->resetDisplay();
            loadField(kStatusPanel, QStringLiteral("message"), QString());
            loadField(kStatusPanel, QStringLiteral("custominfo"), QString());
            for (const char* field : {"title", "description", "audformat", "quality", "custom1",
                                      "custom2", "custom3", "custom4", "custom5"})
                loadField(kAudioPanel, QLatin1String(field), QString());
            if (status == QLatin1String("idle"))
                invalidateSection(AllSections);
        } else {
            loadBar(kStatusPanel, QStringLiteral("playled"), 0);
        }
        fftBox->setVisible(playerState.getShownMask() == PlayerState::ShowPlayer);
    }

    QString panel;
    if (playerState.getShownMask() == PlayerState::ShowPlayer)
        panel = kAudioPanel;
    else if (playerState.getShownMask() == PlayerState::ShowVideo)
        panel = kVideoPanel;
    else
        return;

    const QString name = browser->getStreamParameter(StreamBrowser::StreamName);
    loadField(panel, QStringLiteral("title"), name);
    const QString descr = browser->getStreamParameter(StreamBrowser::StreamDescr);
    loadField(panel, QStringLiteral("description"), descr.isEmpty() ? name : descr);
    loadField(panel, QStringLiteral("audformat"), browser->getStreamParameter(StreamBrowser::AudioFormat));

    const QString bitrate = browser->getStreamParameter(StreamBrowser::AudioBitrate);
    const QString b = bitrate + QStringLiteral(" Kbps ");
    const QString r = browser->getStreamParameter(StreamBrowser::AudioRate) + QStringLiteral(" KHz ");
    const QString channels = browser->getStreamParameter(StreamBrowser::AudioChannels);
    QString c;
    if (channels == QLatin1String("1"))
        c = QStringLiteral("mono");
    else if (channels == QLatin1String("2"))
        c = QStringLiteral("stereo");
    else
        c = channels + QStringLiteral(" ch");

    if (playerState.getVideoStatus() != PlayerState::VideoHidden) {
        loadField(kVideoPanel, QStringLiteral("videocodec"), browser->getStreamParameter(StreamBrowser::VideoCodec));
        const QString videoBitrate = browser->getStreamParameter(StreamBrowser::VideoBitrate);
        QString v = (videoBitrate.isEmpty() ? QStringLiteral("-") : videoBitrate) + QStringLiteral(" Kbps ");
        v += browser->getStreamParameter(StreamBrowser::VideoFps) + QStringLiteral(" Fps");
        loadField(kVideoPanel, QStringLiteral("videoquality"), v);
    }

    loadField(panel, QStringLiteral("quality"), bitrate.isEmpty() ? QString() : b + r + c);
}

void Sorvyn::getStreamPlayValues()
{
    checkShowPlayer();

    const int video = playerState.getVideoStatus();
    if (video == PlayerState::VideoFullScreen || video == PlayerState::VideoFullScreenZoomed)
        return;

    loadField(kStatusPanel, QStringLiteral("time"), browser->getStreamParameter(StreamBrowser::StreamTime));
    loadBar(kStatusPanel, QStringLiteral("cachebar"),
            browser->getStreamParameter(StreamBrowser::StreamCache).toInt());
    loadBar(kStatusPanel, QStringLiteral("stabilitybar"),
            browser->getStreamParameter(StreamBrowser::StreamStability).toInt());

    const int volume = browser->getStreamParameter(StreamBrowser::StreamVolume).toInt();
    if (volume != lastVolume) {
        lastVolume = volume;
        loadBar(QStringLiteral("dyn_panel"), QStringLiteral("volumebar"), volume);
        invalidateSection(MidSection);
    }

    const unsigned int count = browser->getStreamCustomParameterCount();
    for (unsigned int i = 0; i < count; ++i) {
        QString area;
        QString title;
        QString text = browser->getStreamCustomParameter(i, area, title);
        if (text.isEmpty() || playerServiceFlag)
            continue;
        if (!title.isEmpty())
            text = title + QStringLiteral(": ") + text;
        if (UITextType* field = findTtype(area)) {
            field->SetText(text);
            // The audio panel's fields are drawn with the bottom section: a new title of a
            // radio stream must show while it plays, not at the next status change.
            LayerSet* status = theme->GetSet(kStatusPanel);
            if (!status || !qobject_cast<UITextType*>(status->GetType(area)))
                invalidateSection(BotSection);
        }
    }
}

void Sorvyn::checkShowPlayer()
{
    if (!playerState.pollMe())
        return;
    if (playerState.getShownMask() == PlayerState::ShowVideo) {
        browser->showVideo();
        invalidateSection(AllSections);
    } else {
        invalidateSection(BotSection);
    }
    updateInvalidated();
}
