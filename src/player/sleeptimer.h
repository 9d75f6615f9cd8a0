#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// Stops the stream after a while: each cycle() steps through 15, 30, 60 and 90 minutes and
// off. In the last stretch it asks for the volume to fall, step by step, to nothing.
class SleepTimer : public QObject
{
    Q_OBJECT
public:
    // minuteMs is the length of a minute, fadeMs that of the fade-out; short ones for tests.
    explicit SleepTimer(int fadeMs, int minuteMs = 60000, QObject *parent = nullptr);

    // The next length in the cycle, in minutes; 0 is off.
    int cycle();
    void cancel();
    bool isActive() const { return endTimer.isActive() || fading; }
    bool isFading() const { return fading; }
    int getMinutes() const { return minutes; }
    qint64 remainingMs() const;

    // The fade lowers the volume in about this many steps.
    static constexpr int fadeSteps = 30;

Q_SIGNALS:
    // The fade began; the listener keeps the volume it starts from.
    void fadeStarted();
    // Share of the starting volume to play at, from 100 down to 0.
    void fadeLevel(int percent);
    // The time is up: stop the stream.
    void expired();

private:
    void startFade();
    void fadeTick();

    int fadeMs;
    int minuteMs;
    int minutes = 0;
    int lastLevel = 100;
    bool fading = false;
    QTimer endTimer;  // fires when the fade should begin
    QTimer fadeTimer; // the steps of the fade
    QElapsedTimer clock;
    qint64 totalMs = 0;
};
