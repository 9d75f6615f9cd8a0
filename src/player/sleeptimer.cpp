#include "player/sleeptimer.h"

namespace {
const int kLengths[] = {15, 30, 60, 90};
}

SleepTimer::SleepTimer(int fadeMs, int minuteMs, QObject *parent)
    : QObject(parent), fadeMs(qMax(0, fadeMs)), minuteMs(minuteMs), endTimer(this), fadeTimer(this)
{
    endTimer.setSingleShot(true);
    // A coarse timer may be off by 5 %: minutes, in an hour and a half.
    endTimer.setTimerType(Qt::PreciseTimer);
    fadeTimer.setTimerType(Qt::PreciseTimer);
    connect(&endTimer, &QTimer::timeout, this, &SleepTimer::startFade);
    connect(&fadeTimer, &QTimer::timeout, this, &SleepTimer::fadeTick);
}

int SleepTimer::cycle()
{
    int next = 0;
    for (int length : kLengths) {
        if (length > minutes) {
            next = length;
            break;
        }
    }
    // A fade under way is a sleep that has come: the key then starts over.
    if (fading)
        next = kLengths[0];
    cancel();
    if (next == 0)
        return 0;
    minutes = next;
    totalMs = qint64(minutes) * minuteMs;
    clock.start();
    endTimer.start(int(qMax<qint64>(0, totalMs - fadeMs)));
    return minutes;
}

void SleepTimer::cancel()
{
    const bool wasFading = fading;
    endTimer.stop();
    fadeTimer.stop();
    fading = false;
    minutes = 0;
    totalMs = 0;
    if (wasFading)
        emit fadeLevel(100);
}

qint64 SleepTimer::remainingMs() const
{
    if (!isActive())
        return 0;
    return qMax<qint64>(0, totalMs - clock.elapsed());
}

void SleepTimer::startFade()
{
    fading = true;
    lastLevel = 100;
    emit fadeStarted();
    if (fadeMs == 0) {
        fadeTick();
        return;
    }
    fadeTimer.start(qMax(1, fadeMs / fadeSteps));
}

void SleepTimer::fadeTick()
{
    // The level follows the clock, so the fade ends when the time is up however the
    // steps were served.
    const qint64 left = fadeMs == 0 ? 0 : qMax<qint64>(0, totalMs - clock.elapsed());
    const int level = fadeMs == 0 ? 0 : int(qMin<qint64>(100, (left * 100 + fadeMs - 1) / fadeMs));
    if (level != lastLevel) {
        lastLevel = level;
        emit fadeLevel(level);
        // The player is given a step to reach silence before it is stopped.
        if (level == 0 && fadeMs > 0)
            return;
    }
    if (left > 0)
        return;
    fadeTimer.stop();
    fading = false;
    minutes = 0;
    totalMs = 0;
    emit expired();
}
