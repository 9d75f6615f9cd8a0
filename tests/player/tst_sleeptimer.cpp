#include <QtTest>

#include "player/sleeptimer.h"

// The sleep timer with minutes of a few milliseconds: the key's cycle, the fade that falls to
// nothing and then the end, once.
class TestSleepTimer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cycleOfLengths()
    {
        SleepTimer timer(1000, 60000);
        QList<int> lengths;
        for (int i = 0; i < 6; ++i)
            lengths << timer.cycle();
        QCOMPARE(lengths, (QList<int>{15, 30, 60, 90, 0, 15}));
        QVERIFY(timer.isActive());
        QVERIFY(timer.remainingMs() > 14 * 60000 && timer.remainingMs() <= 15 * 60000);
        timer.cancel();
        QVERIFY(!timer.isActive());
        QCOMPARE(timer.remainingMs(), 0);
    }

    void fadesThenExpires()
    {
        SleepTimer timer(600, 20); // 15 "minutes" are 300 ms, the fade 600 ms: it fades at once
        QSignalSpy started(&timer, &SleepTimer::fadeStarted);
        QSignalSpy levels(&timer, &SleepTimer::fadeLevel);
        QSignalSpy expired(&timer, &SleepTimer::expired);
        QCOMPARE(timer.cycle(), 15);
        QVERIFY(expired.wait(5000));
        QCOMPARE(started.size(), 1);
        QVERIFY(levels.size() >= SleepTimer::fadeSteps / 2 && levels.size() <= 100);
        int last = 101;
        for (const QList<QVariant> &level : levels) {
            QVERIFY(level.first().toInt() < last);
            last = level.first().toInt();
        }
        QCOMPARE(last, 0);
        QVERIFY(!timer.isActive());
        QTest::qWait(100);
        QCOMPARE(expired.size(), 1);
    }

    void fadeBeginsBeforeTheEnd()
    {
        SleepTimer timer(200, 40); // 600 ms in all, the last 200 ms fade
        QSignalSpy started(&timer, &SleepTimer::fadeStarted);
        QSignalSpy expired(&timer, &SleepTimer::expired);
        QElapsedTimer clock;
        clock.start();
        timer.cycle();
        QVERIFY(started.wait(5000));
        const qint64 fadeAt = clock.elapsed();
        QVERIFY(timer.isFading() && timer.isActive());
        QVERIFY(expired.wait(5000));
        QVERIFY2(fadeAt >= 390, qPrintable(QString::number(fadeAt)));
        QVERIFY(clock.elapsed() >= 590);
    }

    // A key during the fade starts a new sleep and gives the volume back.
    void keyDuringFadeRestores()
    {
        SleepTimer timer(2000, 20);
        QSignalSpy started(&timer, &SleepTimer::fadeStarted);
        QSignalSpy levels(&timer, &SleepTimer::fadeLevel);
        timer.cycle();
        QVERIFY(started.wait(5000));
        QTRY_VERIFY(levels.size() >= 2);
        QCOMPARE(timer.cycle(), 15);
        QCOMPARE(levels.last().first().toInt(), 100);
        QVERIFY(!timer.isFading());
        timer.cancel();
    }
};

QTEST_GUILESS_MAIN(TestSleepTimer)
#include "tst_sleeptimer.moc"
