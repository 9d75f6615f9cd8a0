/*
 * Takes what the browser reports about the current stream and writes it into the texts, bars and
 * lamps of the theme's panels. slotValuesUpdated() sends each kind of update on: a status change
 * to getStreamStatusValues(), a poll tick to getStreamPlayValues(), the lists to their loaders.
 * These mark the sections they touched, and updateInvalidated() then turns the marks into one
 * repaint. The station name, volume and mute state gathered by the polls last until the status
 * turns to idle or starting, which resets them for the next stream. showTimers() stands apart and
 * asks for its own repaint.
 */
#include "sorvyn.h"

#include "speech/speaker.h"

#include "browser/streambrowser.h"
#include "spectrum/fftbox.h"

#include "layerset.h"
#include "uitexttype.h"
#include "xmlparse.h"

namespace {
const QString kStatusPanel = QStringLiteral("status_panel");
const QString kAudioPanel = QStringLiteral("audio_panel");
const QString kVideoPanel = QStringLiteral("video_panel");
const QString kDynPanel = QStringLiteral("dyn_panel");

// Custom event areas the screen shows in a way of its own rather than as text.
const QString kMuteArea = QStringLiteral("mute");
const QString kStationArea = QStringLiteral("station");
// The caption player.xml gives the "now playing" title.
const QString kNowPlayingTitle = QStringLiteral("Title");

// A slash counts only at the start: "/music/a.mp3" is an address, "AC/DC" is a name.
bool isAddress(const QString& name)
{
    return name.contains(QLatin1String("://")) || name.startsWith(QLatin1Char('/'));
}

// Case and outer spaces do not matter, so " Yes " is a yes. Any word not listed here is a no.
bool saysYes(const QString& answer)
{
    const QString word = answer.trimmed().toLower();
    return word == QLatin1String("yes") || word == QLatin1String("1") || word == QLatin1String("true")
        || word == QLatin1String("on");
}
} // namespace

// The stream's own name wins unless it is empty or merely an address; then the station's name
// stands in. Until a station name has arrived the stream's name is returned as it is, even when
// empty.
QString Sorvyn::playingStreamTitle()
{
    const QString name = browser->getStreamParameter(StreamBrowser::StreamName);
    if (stationName.isEmpty())
        return name;
    if (name.isEmpty() || name == browser->getStreamParameter(StreamBrowser::StreamUrl) || isAddress(name))
        return stationName;
    return name;
}

void Sorvyn::showVolume()
{
    // Nothing to tell before a player has said its volume.
    QString value;
    // Muted outranks the number and shows even while the volume is unknown. Otherwise a lastVolume
    // of 40 gives "40 %", and an unknown volume gives an empty text.
    if (muted)
        value = QStringLiteral("muted");
    else if (volumeKnown)
        value = QStringLiteral("%1 %").arg(lastVolume);
    setOptionalText(kDynPanel, QStringLiteral("volumevalue"), value);
    if (LayerSet* dyn = theme->GetSet(kDynPanel)) {
        if (UIType* mark = dyn->GetType(QStringLiteral("mutemark")))
            mark->SetShown(muted);
    }
}

void Sorvyn::setMuted(bool on)
{
    // Polls repeat the mute state, so an unchanged one must end here or the middle band would be
    // redrawn for nothing.
    if (muted == on)
        return;
    muted = on;
    showVolume();
    invalidateSection(MidSection);
}

void Sorvyn::slotValuesUpdated(int updatedType)
{
    switch (updatedType) {
    case ValuesUpdate::PlayerStatus:
        getStreamStatusValues();
        // All three marks together make updateInvalidated() ask for the whole maxVideoRect, the
        // one case in which the paint event also draws the background container.
        invalidateSection(AllSections);
        break;
    case ValuesUpdate::PollTick:
        // The changed fields ask to be drawn themselves.
        getStreamPlayValues();
        break;
    case ValuesUpdate::FolderList:
        getFolderList();
        getItemList();
        invalidateSection(BotSection);
        break;
    case ValuesUpdate::ItemList:
        getItemList();
        break;
    default:
        break;
    }
    // Runs for unknown types too, and so also picks up marks left by slots that ask for no repaint
    // themselves, such as slotItemTreeSwitchedTo().
    updateInvalidated();
}

void Sorvyn::getStreamStatusValues()
{
    const QString status = browser->getStreamParameter(StreamBrowser::StreamStatusText);
    loadField(kStatusPanel, QStringLiteral("status"), status);

    // The lamp and the resets follow a change of status only; the fields further down are loaded
    // on every call while a player view shows.
    if (status != playerState.getStatus()) {
        playerState.streamStatusChanged(status);
        // A stream waiting to be started again is on its way, as one that buffers.
        if (status == QLatin1String("buffering") || status.startsWith(QLatin1String("reconnecting"))) {
            loadBar(kStatusPanel, QStringLiteral("playled"), 50);
        } else if (status == QLatin1String("playing")) {
            loadBar(kStatusPanel, QStringLiteral("playled"), 100);
        } else if (status == QLatin1String("idle") || status == QLatin1String("starting")) {
            playerServiceFlag = false;
            stationName.clear();
            // Cleared before setMuted(), which calls showVolume() and would otherwise write the
            // old stream's number again.
            volumeKnown = false;
            setMuted(false);
            // Needed as well: setMuted() returns early when the sound was not muted, and the old
            // volume would stay on screen.
            showVolume();
            if (fftBox)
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
        if (fftBox)
            fftBox->setVisible(playerState.getShownMask() == PlayerState::ShowPlayer);
    }

    QString panel;
    // Compared for equality, not by bit: with the lists shown over a playing stream neither test
    // matches, and the fields are left alone.
    if (playerState.getShownMask() == PlayerState::ShowPlayer)
        panel = kAudioPanel;
    else if (playerState.getShownMask() == PlayerState::ShowVideo)
        panel = kVideoPanel;
    else
        return;

    const QString name = browser->getStreamParameter(StreamBrowser::StreamName);
    loadField(panel, QStringLiteral("title"), playingStreamTitle());
    const QString descr = browser->getStreamParameter(StreamBrowser::StreamDescr);
    // Without a description the plain name goes here, so it can still be read when the title shows
    // the station instead.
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

    // Depends on the video's status, not on the panel chosen above. A missing bitrate becomes a
    // dash, as in "- Kbps 25 Fps".
    if (playerState.getVideoStatus() != PlayerState::VideoHidden) {
        loadField(kVideoPanel, QStringLiteral("videocodec"), browser->getStreamParameter(StreamBrowser::VideoCodec));
        const QString videoBitrate = browser->getStreamParameter(StreamBrowser::VideoBitrate);
        QString v = (videoBitrate.isEmpty() ? QStringLiteral("-") : videoBitrate) + QStringLiteral(" Kbps ");
        v += browser->getStreamParameter(StreamBrowser::VideoFps) + QStringLiteral(" Fps");
        loadField(kVideoPanel, QStringLiteral("videoquality"), v);
    }

    // Bitrate 128, rate 44 and 2 channels read "128 Kbps 44 KHz stereo". Without a bitrate the
    // field is emptied rather than showing bare units.
    loadField(panel, QStringLiteral("quality"), bitrate.isEmpty() ? QString() : b + r + c);
}

void Sorvyn::getStreamPlayValues()
{
    // Comes first, as it may change the view and must run even when full screen video ends the
    // poll just below.
    checkShowPlayer();

    const int video = playerState.getVideoStatus();
    if (video == PlayerState::VideoFullScreen || video == PlayerState::VideoFullScreenZoomed)
        return;

    loadField(kStatusPanel, QStringLiteral("time"), browser->getStreamParameter(StreamBrowser::StreamTime));
    loadBar(kStatusPanel, QStringLiteral("cachebar"),
            browser->getStreamParameter(StreamBrowser::StreamCache).toInt());
    loadBar(kStatusPanel, QStringLiteral("stabilitybar"),
            browser->getStreamParameter(StreamBrowser::StreamStability).toInt());

    const QString volumeText = browser->getStreamParameter(StreamBrowser::StreamVolume);
    const int volume = volumeText.toInt();
    // An empty text converts to 0, so volumeKnown tells "not said yet" from a real 0. A new stream
    // at the same volume as the last, say 40, passes the comparison below unnoticed; this branch
    // puts its text back.
    if (!volumeText.isEmpty() && !volumeKnown) {
        volumeKnown = true;
        showVolume();
        invalidateSection(MidSection);
    }
    if (volume != lastVolume) {
        lastVolume = volume;
        loadBar(QStringLiteral("dyn_panel"), QStringLiteral("volumebar"), volume);
        showVolume();
        invalidateSection(MidSection);
    }

    const unsigned int count = browser->getStreamCustomParameterCount();
    for (unsigned int i = 0; i < count; ++i) {
        QString area;
        QString title;
        QString text = browser->getStreamCustomParameter(i, area, title);
        if (text.isEmpty())
            continue;
        // Handled ahead of the playerServiceFlag test, so muting still works while that flag holds
        // back the other parameters.
        if (area == kMuteArea) {
            setMuted(saysYes(text));
            continue;
        }
        if (playerServiceFlag)
            continue;
        // The same title comes with each poll and is spoken once. It is remembered only when
        // spoken, so switching speech on in mid-song announces the current one. The comparison
        // needs the bare text, before the caption is put in front.
        if (title == kNowPlayingTitle && speechOn && text != lastSpokenTitle) {
            lastSpokenTitle = text;
            speaker->say(text);
        }
        if (area == kStationArea && text != stationName) {
            // Must be set before playingStreamTitle(), which reads it.
            stationName = text;
            const QString shown = playingStreamTitle();
            setOptionalText(kAudioPanel, QStringLiteral("title"), shown);
            setOptionalText(kVideoPanel, QStringLiteral("title"), shown);
            invalidateSection(BotSection);
        }
        if (!title.isEmpty())
            text = title + QStringLiteral(": ") + text;
        if (UITextType* field = findTtype(area)) {
            field->SetText(text);
            // The poll redraws only the status panel; a field of the audio panel (a song
            // title arriving while the stream plays) would otherwise wait for the next
            // status change to show.
            LayerSet* status = theme->GetSet(kStatusPanel);
            if (!status || status->GetType(area) != field)
                invalidateSection(BotSection);
        }
    }
}

void Sorvyn::checkShowPlayer()
{
    // The player view does not come back over a form being filled in.
    if (browser->inStationForm())
        playerState.browserActivityDetected();
    // Most of the work hangs on this answer: on false, neither the view nor the marks are touched.
    if (!playerState.pollMe())
        return;
    if (playerState.getShownMask() == PlayerState::ShowVideo) {
        browser->showVideo();
        invalidateSection(AllSections);
    } else {
        // The middle band shows the spectrum or the selected station with the bottom one.
        invalidateSection(BotSection);
        invalidateSection(MidSection);
    }
    updateInvalidated();
}

void Sorvyn::showTimers()
{
    const QString recording = browser->getRecordingSummary();
    const QString sleep = browser->getSleepSummary();
    // Nothing is written or redrawn until one of the two summaries differs from what is on screen.
    if (recording == shownRecording && sleep == shownSleep)
        return;
    shownRecording = recording;
    shownSleep = sleep;
    setOptionalText(kStatusPanel, QStringLiteral("rectext"), recording);
    setOptionalText(kStatusPanel, QStringLiteral("sleeptext"), sleep);
    if (LayerSet* status = theme->GetSet(kStatusPanel)) {
        if (UIType* lamp = status->GetType(QStringLiteral("recled")))
            lamp->SetShown(!recording.isEmpty());
    }
    invalidateSection(TopSection);
    updateInvalidated();
}
