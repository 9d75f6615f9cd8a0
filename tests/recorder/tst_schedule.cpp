/*
 * Checks schedules at three levels: the times of a single Schedule, the tab-separated file that
 * ScheduleList reads and writes, and RecorderManager acting on the list. The manager tests replace
 * its clock with a lambda that reads a local QDateTime, shorten the check interval where needed,
 * and move that variable across a start or an end. The lambda captures by reference, so the clock
 * variable has to be declared before the manager and outlive it. Results are read from
 * getRecordings(), the manager's signals and the files left on disk.
 */
#include <QtTest>

#include "icecastserver.h"
#include "recorder/recordermanager.h"
#include "recorder/recordingsession.h"
#include "recorder/schedule.h"
#include "storage/installpaths.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace {
// The result is in local time, since no time zone is given. The days used run from Monday 21 to
// Wednesday 30, so 26 is a Saturday and 28 the next Monday.
QDateTime at(int day, int hour, int minute) // December 2026; the 21st is a Monday
{
    return QDateTime(QDate(2026, 12, day), QTime(hour, minute));
}
// A short write counts as a failure, not only a failed open. QFile creates no folders, so the
// folder of path must exist already.
bool writeAll(const QString &path, const QByteArray &text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}
} // namespace

// Schedules: when their times fall, the file, and the manager's check against a clock the
// test moves, with the real player recording a real icecast2 stream.
class TestSchedule : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        InstallPaths::setSharedDir(QStringLiteral(QUIVANER_SOURCE_DATA));
        QVERIFY(QDir::home().mkpath(".mplayer"));
        // Null outputs let MPlayer run on a machine without a sound device or a display.
        QVERIFY(writeAll(QDir::home().filePath(".mplayer/config"), "ao=null\nvo=null\n"));
    }

    void times_data()
    {
        QTest::addColumn<QString>("repeat");
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<bool>("running");
        QTest::addColumn<QDateTime>("latest");
        // Each starts Monday 21st at 23:30 and lasts 60 minutes.
        QTest::newRow("once, before") << "once" << at(21, 23, 0) << false << QDateTime();
        // The run goes from the 21st 23:30 to the 22nd 00:30, so 00:15 is inside it although the
        // date has changed.
        QTest::newRow("once, during, past midnight") << "once" << at(22, 0, 15) << true << at(21, 23, 30);
        QTest::newRow("once, after") << "once" << at(23, 0, 15) << false << at(21, 23, 30);
        QTest::newRow("daily, a day later") << "daily" << at(24, 23, 45) << true << at(24, 23, 30);
        // The run of the 24th ends at 00:30 on the 25th, and that minute itself no longer counts
        // as running. The latest start is still that of the 24th.
        QTest::newRow("daily, end is exclusive") << "daily" << at(25, 0, 30) << false << at(24, 23, 30);
        // Saturday has no start of its own, so the latest one is Friday's, which ended at 00:30
        // that day.
        QTest::newRow("weekdays, Saturday night") << "weekdays" << at(26, 23, 40) << false << at(25, 23, 30);
        // The day of the start decides, not the day asked about: Friday's run is still on at 00:10
        // on Saturday.
        QTest::newRow("weekdays, Friday into Saturday") << "weekdays" << at(26, 0, 10) << true << at(25, 23, 30);
        // The start date is a Monday, so for a weekly schedule it gives the time of day and the
        // earliest date, while the named days choose when it runs.
        QTest::newRow("weekly on Wednesday") << "weekly:wed" << at(30, 23, 31) << true << at(30, 23, 30);
        // Asked on Monday 28, the last Tuesday start is six days back, on the 22nd.
        QTest::newRow("weekly, a week back") << "weekly:tue" << at(28, 12, 0) << false << at(22, 23, 30);
    }
    void times()
    {
        QFETCH(QString, repeat);
        QFETCH(QDateTime, when);
        QFETCH(bool, running);
        QFETCH(QDateTime, latest);
        Schedule s;
        s.start = at(21, 23, 30);
        s.minutes = 60;
        QVERIFY(Schedule::parseRepeat(repeat, s.repeat, s.weekDays));
        // The text must come back exactly as it was parsed, because the repeat is stored in the
        // file in this form.
        QCOMPARE(s.repeatText(), repeat);
        QCOMPARE(s.runningAt(when), running);
        QCOMPARE(s.latestStartAtOrBefore(when), latest);
    }

    void fileLinesJudgedOneByOne()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("schedules.txt");
        QVERIFY(writeAll(path, "# evening shows\n"
                               "record\t2026-12-21T20:00:00\t60\tdaily\t\tJazz FM\thttp://j.example/live\n"
                               "record\t2026-12-21T20:00:00\t60\tdaily\t\tOption\t-dumpfile\n"
                               "play\t2026-12-21T07:00:00\t30\tweekly:mon,fri\t\tWake\thttp://w.example/\n"
                               "record\t2026-12-21T20:00:00\t60\tfortnightly\t\tX\thttp://x.example/\n"
                               "record\t2026-12-21T20:00:00\t60\tonce\t\tLocal\t/etc/passwd\n"
                               "just words\n"));
        ScheduleList list;
        QStringList problems;
        // Bad lines do not make the load fail: it returns true and tells of each one in problems.
        QVERIFY(list.load(path, &problems));
        QCOMPARE(problems, (QStringList{
            "schedules.txt line 3: not a network stream (kept as it is)",
            "schedules.txt line 5: the repeat must be once, daily, weekdays or weekly:mon,tue,... (kept as it is)",
            "schedules.txt line 6: not a network stream (kept as it is)",
            "schedules.txt line 7: not seven fields separated by tabs (kept as it is)"}));
        QCOMPARE(list.entries().size(), 2);
        QCOMPARE(list.entries().at(1).kind, Schedule::Play);
        // Each weekday is one bit with Monday lowest, so Monday is 1 << 0 = 1 and Friday is 1 << 4
        // = 16.
        QCOMPARE(list.entries().at(1).weekDays, 1 | 16);
        QString reason;
        // save() is given no path: it writes back to the file that load() read.
        QVERIFY(list.save(reason));
        ScheduleList again;
        problems.clear();
        QVERIFY(again.load(path, &problems));
        QCOMPARE(problems.size(), 4); // the bad lines are still there, for the user to mend
        QCOMPARE(again.entries().at(0).url, QStringLiteral("http://j.example/live"));
    }

    // A schedule a few (moved) seconds ahead starts a recorder and stops it at its end; one of
    // another station at the same time runs beside it.
    void startsAndStopsRecorders()
    {
        // Two servers, so that each recording has a station of its own and one can end while the
        // other goes on.
        IcecastServer one, two;
        QVERIFY2(one.start() && one.startSource("/a.mp3", "A", "Sine"), qPrintable(one.lastError()));
        QVERIFY2(two.start() && two.startSource("/b.mp3", "B", "Sine"), qPrintable(two.lastError()));
        QTemporaryDir dir;
        QDateTime clock = at(21, 19, 59);
        RecorderManager manager(nullptr, nullptr);
        manager.setRecordingsFolder(dir.filePath("records"));
        manager.setClock([&] { return clock; });
        manager.setCheckInterval(50);
        // The file does not exist yet in the fresh directory, so the list starts empty.
        manager.loadSchedules(dir.filePath("schedules.txt"));
        QSignalSpy events(&manager, &RecorderManager::scheduleEvent);
        Schedule s;
        s.start = at(21, 20, 0);
        s.minutes = 1;
        s.name = "Show A";
        s.url = one.url("/a.mp3");
        QString reason;
        QVERIFY2(manager.addSchedule(s, reason), qPrintable(reason));
        s.name = "Show B";
        s.url = two.url("/b.mp3");
        s.minutes = 2;
        QVERIFY(manager.addSchedule(s, reason));
        // An address with a leading dash could be taken by the player for an option. addSchedule()
        // refuses it with the same reason that the file check gives.
        s.url = "-dumpfile";
        QVERIFY(!manager.addSchedule(s, reason));
        QCOMPARE(reason, QStringLiteral("not a network stream"));
        // About four checks of 50 ms pass at 19:59, a minute before the start, and none of them
        // may start a recorder.
        QTest::qWait(200);
        QVERIFY(manager.getRecordings().isEmpty());

        clock = at(21, 20, 0);
        QTRY_COMPARE(manager.getRecordings().size(), 2);
        QVERIFY(manager.recordingOf(one.url("/a.mp3")));
        QCOMPARE(events.first().at(1).toString(), QStringLiteral("Scheduled recording of Show A started"));
        // The pointer is used only while Show B records. After that the manager is asked again by
        // address.
        RecordingSession *b = manager.recordingOf(two.url("/b.mp3"));
        // The real player has to start, connect and write first, which takes far longer than one
        // check.
        QTRY_VERIFY_WITH_TIMEOUT(b->fileSize() > 0, 20000);

        // Show A lasts one minute, so 20:01 is its end, while Show B with two minutes must go on.
        clock = at(21, 20, 1);
        QTRY_VERIFY_WITH_TIMEOUT(!manager.recordingOf(one.url("/a.mp3")), 10000);
        QVERIFY(manager.recordingOf(two.url("/b.mp3")));
        clock = at(21, 20, 2);
        QTRY_VERIFY_WITH_TIMEOUT(manager.getRecordings().isEmpty(), 10000);
        QTRY_VERIFY(manager.getSchedules().isEmpty()); // done once, gone
        // Exactly one file shows that Show A was not started a second time within its minute.
        QCOMPARE(QDir(dir.filePath("records")).entryList({"Show A *.mp3"}, QDir::Files).size(), 1);
    }

    // Times that fell while the program did not run are told at the next start, once.
    void missedReportedAtStart()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("schedules.txt");
        // At 08:00 on the 24th, Jazz has missed 20:00 on the 22nd and on the 23rd, and only the
        // later one is told. Wake ran from 07:00 to 07:30 and is over too.
        QVERIFY(writeAll(path, "record\t2026-12-21T20:00:00\t60\tdaily\t2026-12-21T20:00:00\tJazz\thttp://j.example/\n"
                               "play\t2026-12-24T07:00:00\t30\tonce\t\tWake\thttp://w.example/\n"));
        QDateTime clock = at(24, 8, 0);
        // Each round builds a new manager at the same clock time. Only the file links the two, so
        // the second stays silent only if the first wrote down what it had told.
        for (int start = 0; start < 2; ++start) {
            RecorderManager manager(nullptr, nullptr);
            manager.setClock([&] { return clock; });
            // The spy must be in place before loadSchedules(), which reports the missed times
            // while it runs.
            QSignalSpy events(&manager, &RecorderManager::scheduleEvent);
            manager.loadSchedules(path);
            QStringList said;
            for (const QList<QVariant> &e : events)
                said << e.at(1).toString();
            if (start == 0)
                QCOMPARE(said, (QStringList{"Missed while not running: recording of Jazz at 2026-12-23 20:00",
                                            "Missed while not running: wake-up with Wake at 2026-12-24 07:00"}));
            else
                QCOMPARE(said, QStringList());
        }
    }

    // A scheduled recording whose player ends (the server drops the stream) is started again
    // while its time lasts.
    void diedRecorderRetried()
    {
        QTemporaryDir dir;
        const QString tone = dir.filePath("tone.mp3");
        // Needs ffmpeg with its MP3 encoder. The tone lasts two seconds, so the player soon comes
        // to the end of the stream.
        QCOMPARE(QProcess::execute("ffmpeg", {"-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                              "sine=frequency=440:duration=2", "-c:a", "libmp3lame", tone}),
                 0);
        QFile file(tone);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray audio = file.readAll();
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        int connections = 0;
        connect(&server, &QTcpServer::newConnection, this, [&] {
            QTcpSocket *client = server.nextPendingConnection();
            ++connections;
            connect(client, &QTcpSocket::readyRead, client, [client, &audio] {
                // The blank line ends the request's headers. Nothing is answered before it has
                // come.
                if (!client->readAll().contains("\r\n\r\n"))
                    return;
                // A short stream, then the server goes away.
                client->write("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n" + audio);
                // Closes only after the waiting bytes are sent, so the player gets the whole tone
                // before the end.
                client->disconnectFromHost();
            });
            connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        });

        QDateTime clock = at(21, 20, 0);
        RecorderManager manager(nullptr, nullptr);
        manager.setRecordingsFolder(dir.filePath("records"));
        manager.setClock([&] { return clock; });
        manager.setCheckInterval(100);
        manager.loadSchedules(dir.filePath("schedules.txt"));
        // Collects the texts of both signals: the schedule's own events and the recorder's
        // messages about a player that ended.
        QStringList said;
        connect(&manager, &RecorderManager::scheduleEvent, this,
                [&](QString, QString message, bool) { said << message; });
        connect(&manager, &RecorderManager::recorderMessage, this, [&](QString message) { said << message; });
        Schedule s;
        s.start = at(21, 20, 0);
        s.minutes = 5;
        s.name = "Flaky";
        s.url = QStringLiteral("http://127.0.0.1:%1/flaky.mp3").arg(server.serverPort());
        QString reason;
        QVERIFY(manager.addSchedule(s, reason));
        QTRY_VERIFY_WITH_TIMEOUT(said.contains("Scheduled recording of Flaky started again"), 30000);
        QVERIFY(said.filter("Recording Flaky stopped: ").size() >= 1);
        // The restart is told when the new player is started, and its connection comes later, so
        // it gets a wait of its own.
        QTRY_VERIFY_WITH_TIMEOUT(connections >= 2, 20000);
        clock = at(21, 20, 5);
        QTRY_VERIFY_WITH_TIMEOUT(manager.getRecordings().isEmpty(), 10000);
        // Five checks of 100 ms follow with the clock at the end of the schedule. The count must
        // stay as it is.
        const int after = connections;
        QTest::qWait(500);
        QCOMPARE(connections, after); // over: no more tries
    }

    void wakeUpSignalled()
    {
        QTemporaryDir dir;
        QDateTime clock = at(24, 6, 59);
        RecorderManager manager(nullptr, nullptr);
        manager.setClock([&] { return clock; });
        manager.setCheckInterval(50);
        manager.loadSchedules(dir.filePath("schedules.txt"));
        Schedule s;
        s.kind = Schedule::Play;
        s.start = at(24, 7, 0);
        s.minutes = 30;
        // A repeating schedule stays in the list after it has fired, as checked below, whereas one
        // with "once" would be removed. The 24th is a Thursday, so it falls due.
        s.repeat = Schedule::Weekdays;
        s.name = "Morning";
        s.url = "http://w.example/";
        QString reason;
        QVERIFY(manager.addSchedule(s, reason));
        QSignalSpy wake(&manager, &RecorderManager::wakeUp);
        // A minute late is still within the 30 minutes, so the wake-up is signalled though no
        // check saw 07:00 itself.
        clock = at(24, 7, 1);
        QVERIFY(wake.wait(5000));
        QCOMPARE(wake.first(), (QList<QVariant>{"Morning", "http://w.example/"}));
        QTest::qWait(200);
        QCOMPARE(wake.size(), 1); // once a morning
        QCOMPARE(manager.getSchedules().size(), 1);
        QVERIFY(manager.removeSchedule(0, reason));
        QVERIFY(manager.getSchedules().isEmpty());
        // A separate list reads the file again, which shows that removeSchedule() had already
        // saved it.
        ScheduleList saved;
        QVERIFY(saved.load(dir.filePath("schedules.txt")));
        QVERIFY(saved.entries().isEmpty());
    }
};

// No QApplication is made, so the test needs no display. The QCoreApplication still runs the
// timers, sockets and processes used above.
QTEST_GUILESS_MAIN(TestSchedule)
#include "tst_schedule.moc"
