/*
 * Drives PlayerState with short text scripts and compares the resulting view mask and the answers
 * of its polls. Stream status, video status and browsing keys go in as events, and the object
 * keeps the mask and a countdown between them. The mask is a sum of bits: 1 for the lists, 2 for
 * the player panel, 4 for the video panel. No timer is involved, since a poll happens when the
 * script says so.
 */
#include <QtTest>

#include "player/playerstate.h"

// Which views the main screen shows, and the return to the player view after four quiet polls.
// Each row is a script of events; "poll" records what pollMe() answered.
class TestPlayerState : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initial()
    {
        // A fresh object shows the lists and has no countdown running, which is what -1 stands
        // for, so a poll has nothing to report.
        PlayerState state;
        QCOMPARE(state.getStatus(), QStringLiteral("idle"));
        QCOMPARE(state.getVideoStatus(), 0);
        QCOMPARE(state.getShownMask(), 1);
        QCOMPARE(state.getCountdown(), -1);
        QVERIFY(!state.pollMe());
    }

    void script_data()
    {
        QTest::addColumn<QStringList>("events");
        // One letter per "poll" event in order, T for true and F for false; it stays empty when
        // the script does not poll.
        QTest::addColumn<QString>("polls");
        QTest::addColumn<int>("mask");

        QTest::newRow("audio plays: player panel")
            << QStringList{"status playing"} << "" << 2;
        QTest::newRow("buffering counts as playing")
            << QStringList{"status buffering"} << "" << 2;
        QTest::newRow("video plays: video panel")
            << QStringList{"video 1", "status playing"} << "" << 4;
        QTest::newRow("full-screen video")
            << QStringList{"video 3", "status buffering"} << "" << 4;
        // A key adds the lists to what is shown and hides nothing: 2 + 1 = 3.
        QTest::newRow("browsing key while audio plays")
            << QStringList{"status playing", "key"} << "" << 3;
        // The fourth poll answers true and takes the lists away again, so the mask goes from 3 to
        // 2.
        QTest::newRow("four quiet polls bring the player back")
            << QStringList{"status playing", "key", "poll", "poll", "poll", "poll"} << "FFFT" << 2;
        // True is reported once; the three polls after it answer false and leave the mask at 2.
        QTest::newRow("fifth poll ends the countdown")
            << QStringList{"status playing", "key", "poll", "poll", "poll", "poll", "poll", "poll", "poll"}
            << "FFFTFFF" << 2;
        QTest::newRow("video: key hides, four polls show again")
            << QStringList{"video 1", "status playing", "key", "poll", "poll", "poll", "poll"} << "FFFT" << 4;
        QTest::newRow("key while video shows: both bits")
            << QStringList{"video 2", "status playing", "key"} << "" << 5;
        // Each key starts the count again. With three polls between keys the fourth is never
        // reached, and the lists stay.
        QTest::newRow("keys each second keep the lists")
            << QStringList{"status playing", "key", "poll", "poll", "poll", "key", "poll", "poll", "poll", "key",
                           "poll", "poll", "poll"}
            << "FFFFFFFFF" << 3;
        // The countdown also runs while idle, but there is no player view to return to, so the
        // mask remains 1.
        QTest::newRow("idle after a key: true once, mask stays")
            << QStringList{"key", "poll", "poll", "poll", "poll", "poll", "poll"} << "FFFTFF" << 1;
        QTest::newRow("idle resets the mask")
            << QStringList{"video 1", "status playing", "key", "status idle"} << "" << 1;
        QTest::newRow("paused keeps the mask")
            << QStringList{"status playing", "status paused"} << "" << 2;
        QTest::newRow("stopping keeps the mask")
            << QStringList{"video 1", "status playing", "status stopping"} << "" << 4;
        // The poll reports the end of the countdown even when paused, but the mask stays 3 because
        // nothing is playing.
        QTest::newRow("countdown ends during pause: true, mask unchanged")
            << QStringList{"status playing", "key", "status paused", "poll", "poll", "poll", "poll"} << "FFFT" << 3;
        // Hiding the video alone does not touch the mask: it remains 4 until a stream status
        // arrives.
        QTest::newRow("hidden video changes the mask only at the next status")
            << QStringList{"video 1", "status playing", "video 0"} << "" << 4;
        QTest::newRow("... and the next status keeps the lists, the video to come back")
            << QStringList{"video 1", "status playing", "video 0", "status playing"} << "" << 5;
        // The first countdown runs out during the pause and gives the first T. The resume starts
        // another one, since without it the last four polls would all be F, and its end brings the
        // mask from 5 to 4.
        QTest::newRow("video hidden by browsing, paused and resumed: back after four polls")
            << QStringList{"video 1", "status playing", "key", "video 0", "status paused", "poll", "poll",
                           "poll", "poll", "status playing", "poll", "poll", "poll", "poll"}
            << "FFFTFFFT" << 4;
        // After the stop the next stream counts as audio, so it gets mask 2 and not the 5 of a
        // video that is to come back.
        QTest::newRow("a hidden video is forgotten when the stream stops")
            << QStringList{"video 1", "status playing", "video 0", "status stopping", "status stopped",
                           "status starting", "status playing"} << "" << 2;
        // Going idle sets the mask to 1 but does not cancel the countdown: one poll before and
        // three after still make four.
        QTest::newRow("stream ends while browsing: lists at once")
            << QStringList{"status playing", "key", "poll", "status idle", "poll", "poll", "poll"} << "FFFT" << 1;
    }
    void script()
    {
        QFETCH(QStringList, events);
        QFETCH(QString, polls);
        QFETCH(int, mask);

        PlayerState state;
        QString answers;
        for (const QString &event : events) {
            // The text after the first space; for "key" and "poll" it is empty and not used.
            const QString arg = event.section(QLatin1Char(' '), 1);
            if (event == QLatin1String("key"))
                state.browserActivityDetected();
            else if (event == QLatin1String("poll"))
                answers += state.pollMe() ? QLatin1Char('T') : QLatin1Char('F');
            else if (event.startsWith(QLatin1String("video ")))
                state.videoStatusChanged(static_cast<PlayerState::VideoStatus>(arg.toInt()));
            else if (event.startsWith(QLatin1String("status ")))
                state.streamStatusChanged(arg);
            else
                QFAIL(qPrintable(QStringLiteral("unknown event ") + event));
        }
        QCOMPARE(answers, polls);
        QCOMPARE(state.getShownMask(), mask);
    }
};

// The appless main creates no application object, so PlayerState has to work without an event
// loop.
QTEST_APPLESS_MAIN(TestPlayerState)
#include "tst_playerstate.moc"
