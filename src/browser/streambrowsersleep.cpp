// The sleep timer: the stream fades out and stops after the chosen time.
#include "streambrowser.h"

#include "player/sleeptimer.h"
#include "player/streamstatus.h"
#include "storage/settings.h"

// Fades the playing stream out and stops it when the sleep timer ends. The timer's signals drive
// this: the start of the fade notes the volume, each level scales it, and expiry hands it to
// volumeAfterSleep, which the next start of play restores. In both volume fields a negative value
// means that none is known. A timer must exist before cycleSleepTimer is called.
void StreamBrowser::createSleepTimer()
{
    sleepTimer = std::make_unique<SleepTimer>(Settings::current().value(Settings::SleepFadeSeconds) * 1000, 60000);
    connectSleepTimer();
}

void StreamBrowser::setSleepTiming(int minuteMs, int fadeMs)
{
    // Replacing the timer destroys the old one and its connections, so the new one must be
    // connected again.
    sleepTimer = std::make_unique<SleepTimer>(fadeMs, minuteMs);
    connectSleepTimer();
}

void StreamBrowser::connectSleepTimer()
{
    connect(sleepTimer.get(), &SleepTimer::fadeStarted, this, [this] {
        bool known = false;
        const int volume = player->getStreamInfo(StreamStatus::InfoVolume).toInt(&known);
        fadeFromVolume = known ? volume : -1;
        // The answer may be there by the first fadeLevel, which looks for the volume again.
        if (!known)
            player->queryVolume();
    });
    connect(sleepTimer.get(), &SleepTimer::fadeLevel, this, [this](int percent) {
        if (fadeFromVolume < 0) {
            bool known = false;
            const int volume = player->getStreamInfo(StreamStatus::InfoVolume).toInt(&known);
            // Without an answer, the player's own default.
            fadeFromVolume = known ? volume : 100;
        }
        // A volume of 70 at 50 percent gives 35.
        player->setVolume(fadeFromVolume * percent / 100);
    });
    connect(sleepTimer.get(), &SleepTimer::expired, this, [this] {
        // The next stream starts at the volume before the fade, not at nothing.
        volumeAfterSleep = fadeFromVolume;
        fadeFromVolume = -1;
        player->stopStream();
        reportEvent(QStringLiteral("Sleep: the stream was stopped"), QString());
    });
}

void StreamBrowser::cycleSleepTimer()
{
    const int minutes = sleepTimer->cycle();
    if (minutes == 0)
        reportEvent(QStringLiteral("Sleep timer off"), QString());
    else
        reportEvent(QStringLiteral("Sleep in %1 minutes").arg(minutes), QString());
}

QString StreamBrowser::getSleepSummary() const
{
    if (!sleepTimer || !sleepTimer->isActive())
        return QString();
    if (sleepTimer->isFading())
        return QStringLiteral("sleep: fading");
    // Rounded up, so 0:00 is not shown while time is left: 1 ms reads 0:01 and 59,001 ms reads
    // 1:00.
    const qint64 seconds = (sleepTimer->remainingMs() + 999) / 1000;
    return QStringLiteral("sleep %1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void StreamBrowser::restoreVolumeAfterSleep()
{
    if (volumeAfterSleep < 0)
        return;
    player->setVolume(volumeAfterSleep);
    volumeAfterSleep = -1;
}
