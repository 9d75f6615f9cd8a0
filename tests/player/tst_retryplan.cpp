/*
 * Checks RetryPlan as pure logic, without processes or timers. One table test compares the pause
 * lengths for rising attempt numbers; the other replays a string of events against a plan and
 * compares the steps it answers with. The plan keeps its state between calls, so begin() must come
 * first and the order of playing() and failed() decides each result.
 */
#include <QtTest>

#include "player/retryplan.h"

// The order of the tries: servers of a station at once, then growing pauses, a count that
// starts again once a server plays, and an end when nothing is left.
class TestRetryPlan : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pauses_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<QList<int>>("expected");
        // Attempts count from 1 and the pause doubles until the limit cuts it: the fifth attempt
        // waits 16 seconds, and the sixth would wait 32 but gets 30.
        QTest::newRow("default limit") << 30 << QList<int>{1, 2, 4, 8, 16, 30, 30, 30};
        QTest::newRow("short limit") << 1 << QList<int>{1, 1, 1, 1, 1, 1, 1, 1};
        QTest::newRow("limit between") << 5 << QList<int>{1, 2, 4, 5, 5, 5, 5, 5};
    }

    void pauses()
    {
        QFETCH(int, limit);
        QFETCH(QList<int>, expected);
        QList<int> got;
        for (int attempt = 1; attempt <= expected.size(); ++attempt)
            got << RetryPlan::pauseFor(attempt, limit);
        QCOMPARE(got, expected);
        QCOMPARE(RetryPlan::pauseFor(1000, limit), limit); // no overflow far out
    }

    // Events: "p" the current server plays, "f" it fails or drops. The result notes each
    // step: "next:<url>", "pause<N>:<url>" or "give up".
    void sequences_data()
    {
        QTest::addColumn<QStringList>("urls");
        QTest::addColumn<bool>("reconnect");
        QTest::addColumn<QString>("events");
        QTest::addColumn<QStringList>("steps");
        const QStringList one{"http://a/"};
        const QStringList three{"http://a/", "http://b/", "http://c/"};
        QTest::newRow("never played: no retry") << one << true << "f" << QStringList{"give up"};
        // With two tries allowed, the first failure after playing gives a pause of 1, the second a
        // pause of 2, and the third ends it.
        QTest::newRow("dropped: pauses up to the tries")
            << one << true << "pfff" << QStringList{"pause1:http://a/", "pause2:http://a/", "give up"};
        QTest::newRow("plays again: the count starts anew")
            << one << true << "pffpff"
            << QStringList{"pause1:http://a/", "pause2:http://a/", "pause1:http://a/", "pause2:http://a/"};
        QTest::newRow("reconnect off: a drop ends it") << one << false << "pf" << QStringList{"give up"};
        QTest::newRow("mirrors: each once before playing")
            << three << true << "fff" << QStringList{"next:http://b/", "next:http://c/", "give up"};
        QTest::newRow("mirrors with reconnect off still fall back at the start")
            << three << false << "ff" << QStringList{"next:http://b/", "next:http://c/"};
        // The first server fails, b plays and then drops. The following failures move to c and
        // round to a, and only when all three have had their turn does a pause lead back to b, the
        // last one that played.
        QTest::newRow("second mirror plays, drops: the others, then a pause from it")
            << three << true << "fpfff"
            << QStringList{"next:http://b/", "next:http://c/", "next:http://a/", "pause1:http://b/"};
        QTest::newRow("mirror plays, reconnect off: a drop ends it")
            << three << false << "fpf" << QStringList{"next:http://b/", "give up"};
    }

    void sequences()
    {
        QFETCH(QStringList, urls);
        QFETCH(bool, reconnect);
        QFETCH(QString, events);
        QFETCH(QStringList, steps);
        RetryPlan plan;
        plan.begin(urls);
        QCOMPARE(plan.currentUrl(), urls.first());
        QStringList got;
        for (const QChar event : events) {
            if (event == 'p') {
                plan.playing();
                continue;
            }
            // Two tries and a limit of 30 seconds hold for every row, so the expected steps depend
            // only on the events, the servers and the reconnect switch.
            const RetryPlan::Step step = plan.failed(reconnect, 2, 30);
            switch (step.kind) {
            // The address is read after failed(), so it is the one to be tried next, not the one
            // that just failed.
            case RetryPlan::Next: got << "next:" + plan.currentUrl(); break;
            case RetryPlan::Pause: got << QStringLiteral("pause%1:").arg(step.pauseSeconds) + plan.currentUrl(); break;
            case RetryPlan::GiveUp: got << "give up"; break;
            }
        }
        QCOMPARE(got, steps);
    }
};

QTEST_GUILESS_MAIN(TestRetryPlan)
#include "tst_retryplan.moc"
