#include <QApplication>
#include <QScopeGuard>
#include <QtTest>

#include "../tools/fakeplayer/fakeplayerhelper.h"
#include "player/childprocess.h"
#include "player/streamstatus.h"
#include "player/videocontainer.h"
#include "storage/installpaths.h"
#include "storage/settings.h"
#include "statuswait.h"
#include "stderrcapture.h"

#include <memory>

#include <csignal>
#include <sys/stat.h>
#include <sys/types.h>

Q_DECLARE_METATYPE(StreamStatus::PlayerEnd)

// The stream status machine with the fake player replaying recorded mplayer output.
class TestStreamStatus : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    QString logPath;
    std::unique_ptr<StreamStatus> player;
    QList<int> statuses;
    QList<qint64> statusTimes; // when each of statuses came
    QElapsedTimer statusClock;

    void makePlayer()
    {
        player.reset(new StreamStatus(this));
        clearStatuses();
        statusClock.start();
        connect(player.get(), &StreamStatus::statusChange, this, [this] {
            statuses << player->getStatus();
            statusTimes << statusClock.elapsed();
        });
    }

    void clearStatuses()
    {
        statuses.clear();
        statusTimes.clear();
    }

    // Milliseconds from the first change to status after from, both in statuses; -1 if not there.
    qint64 between(int from, int status) const
    {
        const qsizetype a = statuses.indexOf(from);
        const qsizetype b = a < 0 ? -1 : statuses.indexOf(status, a);
        return b < 0 ? -1 : statusTimes.at(b) - statusTimes.at(a);
    }

    void play(const QString &transcript, const QString &mode = QString(),
              const QString &url = QStringLiteral("http://127.0.0.1:1/stream.mp3"))
    {
        qputenv("FAKEPLAYER_TRANSCRIPT", FakePlayer::transcript(transcript).toLocal8Bit());
        qputenv("FAKEPLAYER_MODE", mode.toLocal8Bit());
        player->initStream(url, QStringLiteral("Radio"), QStringLiteral("descr"), QString(), QString(), QString());
    }

    bool waitForStatus(int status, int timeout = 10000)
    {
        return StatusWait::reached(player.get(), status, timeout);
    }

    QStringList log() const { return FakePlayer::readLog(logPath); }

    // Stopped, and the player ended of the termination request (it notes its exit), not of the
    // kill that follows seconds later. On failure the player's log and our console tell why.
    bool stoppedOnRequest()
    {
        const bool stopped = waitForStatus(StreamStatus::Stopped);
        const QStringList lines = log();
        const qsizetype term = lines.lastIndexOf(QStringLiteral("signal TERM"));
        if (stopped && term >= 0 && lines.indexOf(QStringLiteral("exit 1"), term) > term)
            return true;
        qWarning("%s\n%s", qPrintable(lines.join(QLatin1Char('\n'))), qPrintable(player->getLastPlayedConsole()));
        return false;
    }

    // The pid of the fake player started last.
    pid_t playerPid() const
    {
        const QStringList started = FakePlayer::logValues(log(), QStringLiteral("start"));
        return started.isEmpty() ? 0 : pid_t(started.last().toLong());
    }

    void playOwnTranscript(const QByteArray &content, const QString &mode = QStringLiteral("hold"))
    {
        writeTranscript(content);
        qputenv("FAKEPLAYER_TRANSCRIPT", dir.filePath(QStringLiteral("own.transcript")).toLocal8Bit());
        qputenv("FAKEPLAYER_MODE", mode.toLocal8Bit());
        player->initStream(QStringLiteral("http://127.0.0.1:1/stream.mp3"), QStringLiteral("Radio"), QString(),
                           QString(), QString(), QString());
    }

    void writeTranscript(const QByteArray &content)
    {
        QFile file(dir.filePath(QStringLiteral("own.transcript")));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        InstallPaths::setSharedDir(dir.path());
        QVERIFY(FakePlayer::writePlayerXml(dir.path(), FakePlayer::program()));
        logPath = dir.filePath(QStringLiteral("fake.log"));
        qputenv("FAKEPLAYER_LOG", logPath.toLocal8Bit());
    }

    // Reconnecting is off but where a test is about it: the other tests look at one player.
    static Settings noReconnect()
    {
        Settings settings;
        settings.setValue(Settings::Reconnect, 0);
        return settings;
    }

    void init()
    {
        QFile::remove(logPath);
        Settings::setCurrent(noReconnect());
        makePlayer();
    }

    void cleanup()
    {
        player.reset();
        Settings::setCurrent(Settings());
    }

    // Killed without a chance to stop its player (SIGKILL, a crash), the program takes the
    // player with it instead of leaving it playing.
    void playerEndsWithTheProgram()
    {
        qputenv("FAKEPLAYER_TRANSCRIPT", FakePlayer::transcript(QStringLiteral("http")).toLocal8Bit());
        qputenv("FAKEPLAYER_MODE", "hold");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QV_PLAY_UNTIL_KILLED"), dir.path());
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(program.waitForStarted());
        QStringList started;
        QTRY_VERIFY_WITH_TIMEOUT(!(started = FakePlayer::logValues(log(), QStringLiteral("start"))).isEmpty(),
                                 20000);
        const pid_t pid = pid_t(started.first().toLong());
        QVERIFY(pid > 0);
        // Whatever the outcome, no fake player is left holding on.
        const auto reaper = qScopeGuard([pid] { ::kill(pid, SIGKILL); });
        QCOMPARE(::kill(pid, 0), 0);
        program.kill();
        QVERIFY(program.waitForFinished(10000));
        QTRY_VERIFY_WITH_TIMEOUT(::kill(pid, 0) != 0, 10000);
    }

    // The arguments in their fixed order: window, custom options by key, export, subtitles,
    // and the address last.
    void commandLine_data()
    {
        QTest::addColumn<bool>("withVideo");
        QTest::addColumn<QString>("subs");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QStringList>("tail"); // after the export filter
        const QString file = QStringLiteral("/media/a b.mp3");
        QTest::newRow("audio") << false << QString() << file << QStringList{file};
        QTest::newRow("video with subtitles") << true << QStringLiteral("/tmp/film.srt") << file
                                              << QStringList{"-sub", "/tmp/film.srt", file};
        // Headers after "|" become options; the URL goes without them.
        QTest::newRow("request headers")
            << false << QString()
            << QStringLiteral("http://r.test/live.mp3?a=1|User-Agent=Kodi%2F20.0%20(X11)&Referer=http%3A%2F%2Fr.test%2F")
            << QStringList{"-user-agent", "Kodi/20.0 (X11)", "-referrer", "http://r.test/", "http://r.test/live.mp3?a=1"};
        QTest::newRow("unknown header dropped")
            << false << QString() << QStringLiteral("http://r.test/x|X-Forwarded-For=1.2.3.4")
            << QStringList{"http://r.test/x"};
        QTest::newRow("bar inside an address stays")
            << false << QString() << QStringLiteral("http://r.test/a|b/live")
            << QStringList{"http://r.test/a|b/live"};
        QTest::newRow("control characters refused")
            << false << QString() << QStringLiteral("http://r.test/y|User-Agent=a%0Ab")
            << QStringList{"http://r.test/y"};
    }

    void commandLine()
    {
        QFETCH(bool, withVideo);
        QFETCH(QString, subs);
        QFETCH(QString, url);
        QFETCH(QStringList, tail);
        VideoContainer container(nullptr, "TARGET Video");
        if (withVideo)
            player->setVideoContainer(&container);
        qputenv("FAKEPLAYER_TRANSCRIPT", FakePlayer::transcript(QStringLiteral("missing")).toLocal8Bit());
        qputenv("FAKEPLAYER_MODE", "");
        player->initStream(url, QStringLiteral("A"), QString(), QString(), QString(), subs);
        QVERIFY(waitForStatus(StreamStatus::NoStream));

        QStringList expected;
        if (withVideo)
            expected << QStringLiteral("-wid") << QString::number(container.getVideoWindowId());
        expected << "-cache" << "512" << "-cache-min" << "10" << "-identify" << "-input"
                 << "nodefault-bindings:conf=/dev/null" << "-nolirc" << "-nomouseinput" << "-prefer-ipv4"
                 << "-slave" << "-vo" << "xv,x11" << "-zoom" << "-af" << "EXPORT";
        expected << tail;
        QStringList arguments = FakePlayer::logValues(log(), QStringLiteral("arg"));
        const qsizetype exportAt = expected.indexOf("EXPORT");
        QVERIFY(arguments.size() > exportAt);
        // A fresh private folder in the run's folder, and always the sample count.
        const QRegularExpression exportFilter(
            QStringLiteral("^export=%1/quivaner-samples-\\w+/samples:512$")
                .arg(QRegularExpression::escape(ChildProcess::runDirectory())));
        QVERIFY2(exportFilter.match(arguments.at(exportAt)).hasMatch(), qPrintable(arguments.at(exportAt)));
        arguments[exportAt] = QStringLiteral("EXPORT");
        QCOMPARE(arguments, expected);
        player->setVideoContainer(nullptr);
    }

    // A whole local file: buffering, playing, a pause and its resume, the end.
    void audioFile()
    {
        play(QStringLiteral("audio"));
        QCOMPARE(player->getStatus(), StreamStatus::Starting);
        QCOMPARE(player->getStatusString(), QStringLiteral("starting"));
        QVERIFY(waitForStatus(StreamStatus::Playing));
        QCOMPARE(player->getLastPlayedName(), QStringLiteral("Radio"));
        QCOMPARE(player->getStreamInfo(StreamStatus::InfoFilename), QStringLiteral("tone3.mp3"));
        QCOMPARE(player->getStreamInfo(StreamStatus::InfoBitrate), QStringLiteral("128"));
        QCOMPARE(player->getStreamInfo(StreamStatus::InfoRate), QStringLiteral("44"));
        QCOMPARE(player->getStreamInfo(StreamStatus::InfoChannels), QStringLiteral("2"));
        QCOMPARE(player->getStreamInfo(StreamStatus::InfoAudioCodec), QStringLiteral("mpg123"));
        QCOMPARE(player->getStreamInfo(StreamStatus::InfoAudioFormat),
                 QStringLiteral("MPEG 1.0/2.0/2.5 layers I, II, III"));
        QCOMPARE(player->getStreamInfo(StreamStatus::InfoLength), QStringLiteral("3"));
        QVERIFY(waitForStatus(StreamStatus::Paused));
        QCOMPARE(player->getStreamInfo(StreamStatus::InfoVolume), QStringLiteral("93"));
        QCOMPARE(player->getStreamInfo(StreamStatus::InfoTime), QStringLiteral("1"));
        QVERIFY(waitForStatus(StreamStatus::Stopped));
        QCOMPARE(statuses, (QList<int>{StreamStatus::Starting, StreamStatus::Buffering, StreamStatus::Playing,
                                       StreamStatus::Paused, StreamStatus::Playing, StreamStatus::Stopped}));
        const QString console = player->getLastPlayedConsole();
        QVERIFY(console.contains(QLatin1String("\n***quivaner: starting Radio, http://127.0.0.1:1/stream.mp3***\n\n")));
        QCOMPARE(console.count(QLatin1String("***quivaner: stream playing***")), 1); // none on resume
        QVERIFY(console.contains(QLatin1String("\n***quivaner: stream stopped***\n\n")));
        // Lines seen while playing stay out of the console.
        QVERIFY(!console.contains(QLatin1String("A:   0.5")));
        QSignalSpy polls(player.get(), &StreamStatus::pollSignal);
        QVERIFY(waitForStatus(StreamStatus::Idle, 2500));
        QCOMPARE(polls.count(), 1);
        QCOMPARE(player->getStreamUrl(), QString());
        QCOMPARE(player->getStreamInfo(StreamStatus::InfoTime), QString());
        QTest::qWait(1200);
        QCOMPARE(polls.count(), 1); // no polls while idle
        QVERIFY(!player->findChild<QTimer *>(QStringLiteral("tick"))->isActive()); // nor wake-ups
    }

    // A stream that plays on: commands reach its standard input, custom events are read
    // once, and stop goes through stopping and stopped to idle.
    void streamCommandsAndStop()
    {
        play(QStringLiteral("http"), QStringLiteral("hold"));
        QVERIFY(waitForStatus(StreamStatus::Playing));
        QCOMPARE(player->getCustomStreamArea(QStringLiteral("StreamCustomEvent0")), QStringLiteral("custom1"));
        QCOMPARE(player->getCustomStreamTitle(QStringLiteral("StreamCustomEvent0")), QStringLiteral("Title"));
        QCOMPARE(player->getCustomStreamInfo(QStringLiteral("StreamCustomEvent0")),
                 QStringLiteral("Test Artist - First Song"));
        QCOMPARE(player->getCustomStreamInfo(QStringLiteral("StreamCustomEvent0")), QString());
        QCOMPARE(player->getCustomStreamInfo(QStringLiteral("StreamCustomEvent1")), QStringLiteral("Test Radio"));
        QCOMPARE(player->getCustomStreamInfo(QStringLiteral("StreamCustomEvent2")), QStringLiteral("Testgenre"));
        QVERIFY(player->checkCustomStreamInfoExists(QStringLiteral("StreamCustomEvent9")));
        QVERIFY(!player->checkCustomStreamInfoExists(QStringLiteral("StreamCustomEvent10")));
        QVERIFY(QTest::qWaitFor([&] { return player->getStreamInfo(StreamStatus::InfoTime) == "2"; }, 5000));
        QVERIFY(player->getStreamInfo(StreamStatus::InfoCache).toInt() > 0);

        for (auto command : {StreamStatus::VolumeUp, StreamStatus::VolumeDown, StreamStatus::Forward,
                             StreamStatus::Rewind, StreamStatus::Mute, StreamStatus::Pause,
                             StreamStatus::AvDelayInc, StreamStatus::AvDelayDec, StreamStatus::FullScreen})
            player->issueCommand(command);
        // The first is the look at the filling cache asked for before the stream played.
        QStringList expected{"pausing_keep_force get_time_pos", "pausing_keep_force volume 1", "pausing_keep_force get_property volume",
                             "pausing_keep_force volume -1", "pausing_keep_force get_property volume",
                             "pausing_keep_force seek 10", "pausing_keep_force seek -10",
                             "pausing_keep_force mute", "pausing_keep_force get_property mute", "pause",
                             "pausing_keep_force audio_delay 0.1", "pausing_keep_force get_property audio_delay",
                             "pausing_keep_force audio_delay -0.1", "pausing_keep_force get_property audio_delay"};
        QVERIFY(QTest::qWaitFor([&] { return FakePlayer::logValues(log(), "stdin").size() >= expected.size(); }, 10000));
        QCOMPARE(FakePlayer::logValues(log(), QStringLiteral("stdin")), expected);

        clearStatuses();
        player->stopStream();
        QCOMPARE(player->getStatusString(), QStringLiteral("stopping"));
        QVERIFY(stoppedOnRequest());
        QVERIFY(waitForStatus(StreamStatus::Idle, 2500));
        QCOMPARE(statuses, (QList<int>{StreamStatus::Stopping, StreamStatus::Stopped, StreamStatus::Idle}));
    }

    // A player filling its cache looks at the fill again on each command: one is sent for each
    // report, so it plays once the cache holds its minimum, and none is left over once it plays.
    void cacheFillIsLookedAt()
    {
        play(QStringLiteral("http"), QStringLiteral("prefill=3,hold"));
        QVERIFY(waitForStatus(StreamStatus::Playing));
        QVERIFY(QTest::qWaitFor([&] { return player->getStreamInfo(StreamStatus::InfoTime) == "1"; }, 5000));
        QCOMPARE(FakePlayer::logValues(log(), QStringLiteral("stdin")),
                 QStringList(3, QStringLiteral("pausing_keep_force get_time_pos")));
    }

    void exitWhileBuffering()
    {
        play(QStringLiteral("buffering"), QStringLiteral("exit-after=1500"));
        QVERIFY(waitForStatus(StreamStatus::Buffering));
        QVERIFY(waitForStatus(StreamStatus::NoStream));
        QVERIFY(player->getLastPlayedConsole().contains(QLatin1String("\n***quivaner: no stream***\n\n")));
        QCOMPARE(player->getStatusString(), QStringLiteral("no stream"));
        QSignalSpy polls(player.get(), &StreamStatus::pollSignal);
        QVERIFY(waitForStatus(StreamStatus::Idle, 7000));
        QCOMPARE(polls.count(), 5);
    }

    // A missing file ends the player before anything plays; its error is a custom event.
    void missingFile()
    {
        play(QStringLiteral("missing"));
        QVERIFY(waitForStatus(StreamStatus::NoStream));
        QCOMPARE(statuses, (QList<int>{StreamStatus::Starting, StreamStatus::NoStream}));
        QCOMPARE(player->getCustomStreamInfo(QStringLiteral("StreamCustomEvent9")),
                 QStringLiteral("/tmp/quivaner-test/missing.mp3"));
        QCOMPARE(player->getCustomStreamArea(QStringLiteral("StreamCustomEvent9")), QStringLiteral("custominfo"));
    }

    void http404()
    {
        play(QStringLiteral("http404"));
        QVERIFY(waitForStatus(StreamStatus::NoStream));
        QCOMPARE(player->getCustomStreamInfo(QStringLiteral("StreamCustomEvent6")),
                 QStringLiteral("http://127.0.0.1:18555/missing.mp3"));
        QCOMPARE(player->getCustomStreamInfo(QStringLiteral("StreamCustomEvent7")),
                 QStringLiteral("404: File Not Found"));
    }

    static Settings quickReconnect(int tries)
    {
        Settings settings;
        settings.setValue(Settings::ReconnectTries, tries);
        settings.setValue(Settings::ReconnectPauseSeconds, 1);
        return settings;
    }

    int starts() const { return int(FakePlayer::logValues(log(), QStringLiteral("start")).size()); }

    // A stream that played and then died is started again after a pause the screen shows;
    // once it plays the count starts anew. A server gone for good is given up on after the
    // tries, in words, and its address is not taken for a page.
    void dropsAreStartedAgain()
    {
        Settings::setCurrent(quickReconnect(3));
        QSignalSpy problems(player.get(), &StreamStatus::playerProblem);
        QStringList texts;
        connect(player.get(), &StreamStatus::statusChange, this, [&] { texts << player->getStatusString(); });
        play(QStringLiteral("http"), QStringLiteral("crash-after=1500"));
        QVERIFY(waitForStatus(StreamStatus::Playing));
        QVERIFY(waitForStatus(StreamStatus::Reconnecting, 5000));
        QCOMPARE(player->getStatusString(), QStringLiteral("reconnecting 1/3 in 1 s"));
        QVERIFY(player->isRetrying());
        QVERIFY(waitForStatus(StreamStatus::Playing, 5000));
        QCOMPARE(starts(), 2);
        QCOMPARE(player->getStreamName(), QStringLiteral("Radio"));

        // From now on the server answers 404.
        qputenv("FAKEPLAYER_TRANSCRIPT", FakePlayer::transcript(QStringLiteral("http404")).toLocal8Bit());
        qputenv("FAKEPLAYER_MODE", "");
        QVERIFY(waitForStatus(StreamStatus::Failed, 20000));
        QCOMPARE(starts(), 5);
        QCOMPARE(texts.filter(QStringLiteral("reconnecting")),
                 (QStringList{"reconnecting 1/3 in 1 s", "reconnecting 1/3 in 1 s", "reconnecting 2/3 in 1 s",
                              "reconnecting 3/3 in 1 s"}));
        // The stop is shown as any stop, then the pause.
        const qsizetype pause = statuses.indexOf(StreamStatus::Reconnecting);
        QVERIFY(pause > 1);
        QCOMPARE(statuses.at(pause - 1), int(StreamStatus::Stopped));
        QCOMPARE(statuses.at(pause - 2), int(StreamStatus::Playing));
        QCOMPARE(statuses.count(StreamStatus::NoStream), 2); // the third is the end: "failed"
        QCOMPARE(problems.last().at(0).value<StreamStatus::PlayerEnd>(), StreamStatus::EndGaveUp);
        QCOMPARE(problems.last().at(1).toString(), QStringLiteral("stream lost: gave up after 3 tries"));
        QCOMPARE(problems.count(), 3); // two crashes and the end
        QVERIFY(!player->isRetrying());
    }

    // A stop during the pause ends the attempts; so does a new stream, which plays at once.
    void stopDuringThePause_data()
    {
        QTest::addColumn<bool>("newStream");
        QTest::newRow("stop key") << false;
        QTest::newRow("another stream") << true;
    }

    void stopDuringThePause()
    {
        QFETCH(bool, newStream);
        Settings::setCurrent(quickReconnect(10));
        play(QStringLiteral("http"), QStringLiteral("crash-after=1000"));
        QVERIFY(waitForStatus(StreamStatus::Reconnecting, 8000));
        if (newStream) {
            play(QStringLiteral("http"), QStringLiteral("hold"), QStringLiteral("http://127.0.0.1:1/other.mp3"));
            QVERIFY(waitForStatus(StreamStatus::Playing));
            QCOMPARE(player->getStreamUrl(), QStringLiteral("http://127.0.0.1:1/other.mp3"));
            player->stopStream();
            QVERIFY(waitForStatus(StreamStatus::Idle, 10000));
        } else {
            player->stopStream();
            QCOMPARE(player->getStatus(), StreamStatus::Stopped);
            // A start again would go through "starting" and never reach "idle".
            QVERIFY(waitForStatus(StreamStatus::Idle, 5000));
        }
        QCOMPARE(starts(), newStream ? 2 : 1);
        QCOMPARE(statuses.count(StreamStatus::Reconnecting), 1);
    }

    // What never played, or has an end, is not started again.
    void noRetry_data()
    {
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("endStatus");
        QTest::newRow("404") << "http404" << "http://127.0.0.1:1/missing.mp3" << int(StreamStatus::NoStream);
        QTest::newRow("local file ends") << "audio" << "/tmp/quivaner-test-tone.wav" << int(StreamStatus::Stopped);
    }

    void noRetry()
    {
        QFETCH(QString, transcript);
        QFETCH(QString, url);
        QFETCH(int, endStatus);
        Settings::setCurrent(quickReconnect(10));
        QSignalSpy problems(player.get(), &StreamStatus::playerProblem);
        play(transcript, QString(), url);
        QVERIFY(waitForStatus(endStatus, 15000));
        QVERIFY(!player->isRetrying());
        QVERIFY(waitForStatus(StreamStatus::Idle, 10000));
        QCOMPARE(starts(), 1);
        QVERIFY(!statuses.contains(StreamStatus::Reconnecting));
        QCOMPARE(problems.count(), 0);
    }

    // A player that talks but makes no progress: a server that accepted the connection and
    // sends nothing, or a stream that stopped coming while playing.
    void stall_data()
    {
        QTest::addColumn<QByteArray>("transcript");
        QTest::addColumn<int>("endStatus");
        QTest::newRow("nothing after connecting")
            << QByteArray("0 Playing http://127.0.0.1:1/stream.mp3.\\nConnecting to server 127.0.0.1[127.0.0.1]: 1...\\n\n")
            << int(StreamStatus::Failed);
        QTest::newRow("nothing more while playing")
            << QByteArray("0 Starting playback...\\n\n10 A:   1.0 (01.0) of 0.0 (unknown)  0.5% 16% \\e[J\\r\n")
            << int(StreamStatus::Stopped);
    }

    void stall()
    {
        QFETCH(QByteArray, transcript);
        QFETCH(int, endStatus);
        Settings settings = noReconnect();
        settings.setValue(Settings::StallSeconds, 2);
        Settings::setCurrent(settings);
        QSignalSpy problems(player.get(), &StreamStatus::playerProblem);
        playOwnTranscript(transcript);
        const pid_t pid = playerPid();
        QVERIFY(waitForStatus(endStatus, 10000));
        QCOMPARE(problems.count(), 1);
        QCOMPARE(problems.at(0).at(0).value<StreamStatus::PlayerEnd>(), StreamStatus::EndStalled);
        QCOMPARE(problems.at(0).at(1).toString(), QStringLiteral("stream stalled: nothing came for 2 s"));
        QTRY_VERIFY(pid <= 0 || ::kill(pid, 0) != 0);
    }

    // A new stream while one plays: the old player stops, the newest request starts one
    // second after the old player has gone.
    void newStreamWhilePlaying_data()
    {
        QTest::addColumn<int>("requests");
        QTest::newRow("once") << 1;
        QTest::newRow("twice") << 2;
    }

    void newStreamWhilePlaying()
    {
        QFETCH(int, requests);
        play(QStringLiteral("http"), QStringLiteral("hold"));
        QVERIFY(waitForStatus(StreamStatus::Playing));
        clearStatuses();
        for (int i = 1; i <= requests; ++i)
            player->initStream(QStringLiteral("http://next/%1").arg(i), QStringLiteral("Next %1").arg(i),
                               QString(), QString(), QString(), QString());
        QCOMPARE(player->getStatus(), StreamStatus::Stopping);
        QVERIFY(player->isPending());
        QVERIFY(stoppedOnRequest());
        QVERIFY(waitForStatus(StreamStatus::Starting));
        QVERIFY2(between(StreamStatus::Stopped, StreamStatus::Starting) >= 900,
                 qPrintable(QString::number(between(StreamStatus::Stopped, StreamStatus::Starting))));
        QVERIFY(!player->isPending());
        QCOMPARE(player->getStreamName(), QStringLiteral("Next %1").arg(requests));
        statuses.removeAll(StreamStatus::Idle); // the tick may fall between stopped and starting
        QCOMPARE(statuses.mid(0, 3), (QList<int>{StreamStatus::Stopping, StreamStatus::Stopped, StreamStatus::Starting}));
        const QString console = player->getLastPlayedConsole();
        QVERIFY(console.contains(QLatin1String("***quivaner: stream stopped***")));
        QVERIFY(console.contains(QStringLiteral("***quivaner: starting Next %1, http://next/%1***").arg(requests)));
        QVERIFY(QTest::qWaitFor([&] { return FakePlayer::logValues(log(), "start").size() == 2; }, 10000));
        QCOMPARE(FakePlayer::logValues(log(), QStringLiteral("arg")).last(), QStringLiteral("http://next/%1").arg(requests));
        player->stopStream();
        QVERIFY(waitForStatus(StreamStatus::Stopped));
    }

    // A player that cannot start fails, and the next request starts a player again.
    void failedLaunchThenStart()
    {
        const QString program = dir.filePath(QStringLiteral("later-player"));
        QVERIFY(FakePlayer::writePlayerXml(dir.path(), program));
        makePlayer();
        {
            StderrCapture capture;
            play(QStringLiteral("missing"));
            QCOMPARE(capture.lines(), QStringList{"error starting player"});
        }
        QCOMPARE(player->getStatus(), StreamStatus::Failed);
        QVERIFY(player->getLastPlayedConsole().contains(QLatin1String("***quivaner: stream failed***")));
        QVERIFY(QFile::link(FakePlayer::program(), program));
        play(QStringLiteral("missing"));
        QCOMPARE(player->getStatus(), StreamStatus::Starting);
        QVERIFY(waitForStatus(StreamStatus::NoStream));
        QCOMPARE(FakePlayer::logValues(log(), QStringLiteral("start")).size(), 1);
        player.reset();
        QVERIFY(FakePlayer::writePlayerXml(dir.path(), FakePlayer::program()));
    }

    // A player that ignores the termination request is killed seven seconds later. Its output
    // meanwhile does not make it playing again.
    void killIgnoringPlayer()
    {
        play(QStringLiteral("http"), QStringLiteral("ignore-term"));
        QVERIFY(waitForStatus(StreamStatus::Playing));
        QSignalSpy problems(player.get(), &StreamStatus::playerProblem);
        QElapsedTimer clock;
        clock.start();
        player->stopStream();
        QTest::qWait(1000);
        QCOMPARE(player->getStatus(), StreamStatus::Stopping);
        QVERIFY(waitForStatus(StreamStatus::Stopped, 9000));
        QVERIFY2(clock.elapsed() >= 6900, qPrintable(QString::number(clock.elapsed()) + log().join("|")));
        QVERIFY(log().contains(QStringLiteral("signal TERM ignored")));
        QVERIFY(FakePlayer::logValues(log(), QStringLiteral("exit")).isEmpty());
        QCOMPARE(problems.count(), 0); // killed as asked
        QCOMPARE(player->getPlayerEnd(), StreamStatus::EndNormal);
    }

    // A player that crashes while playing has stopped; one still running when the status
    // object goes is asked to terminate and is gone with it.
    void crashAndDestruction()
    {
        play(QStringLiteral("http"), QStringLiteral("crash-after=1500"));
        QVERIFY(waitForStatus(StreamStatus::Playing));
        QVERIFY(waitForStatus(StreamStatus::Stopped, 5000));
        QVERIFY(log().contains(QStringLiteral("crash")));

        QFile::remove(logPath);
        makePlayer();
        play(QStringLiteral("http"), QStringLiteral("hold"));
        QVERIFY(waitForStatus(StreamStatus::Playing));
        player.reset();
        const QStringList lines = log();
        QVERIFY(lines.contains(QStringLiteral("signal TERM")));
        QCOMPARE(FakePlayer::logValues(lines, QStringLiteral("exit")), QStringList{"1"});
    }

    // An address that would be read as an option never reaches the player.
    void refusesOptionAddress()
    {
        player->initStream(QStringLiteral("-dumpfile"), QStringLiteral("Evil"), QString(), QString(), QString(), QString());
        QCOMPARE(player->getStatus(), StreamStatus::Failed);
        QVERIFY(player->getLastPlayedConsole().contains(
            QLatin1String("***quivaner: refused address beginning with \"-\": -dumpfile***")));
        QVERIFY(!player->isPending());
        QTest::qWait(300);
        QVERIFY(!QFile::exists(logPath));
    }

    // How output becomes lines: cut at ESC, CR and LF, terminal codes stripped, lines that
    // arrive in pieces joined, titles decoded as UTF-8 or else Latin-1.
    void outputLines()
    {
        writeTranscript("0 Cache fill:  5.00% (16384 bytes)\\r\\e[A\\r\\e[KVolume: 1 %\\n\n"
                        "0 ID_AUDIO_CODEC=\\n\n"
                        "0 ANS_volume=42.0\\e[JID_AUDIO_NCH=2\\r\n"
                        "100 ICY Info: StreamTitle='Caf\\xe9';\\n\n"
                        "300 Name   : Caf\\xc3\\xa9 Radio\\n\n"
                        "300 Genre  : Spl\n"
                        "200 it\\n\n"
                        "300 A:\\r\n");
        qputenv("FAKEPLAYER_TRANSCRIPT", dir.filePath(QStringLiteral("own.transcript")).toLocal8Bit());
        qputenv("FAKEPLAYER_MODE", "hold");
        player->initStream(QStringLiteral("x"), QString(), QString(), QString(), QString(), QString());
        QVERIFY(waitForStatus(StreamStatus::Buffering));
        QCOMPARE(player->getStreamInfo(StreamStatus::InfoCache), QStringLiteral("5"));
        QVERIFY2(QTest::qWaitFor([&] { return player->getStreamInfo(StreamStatus::InfoVolume) == QStringLiteral("42"); }, 10000), qPrintable(player->getLastPlayedConsole()));
        QCOMPARE(player->getStreamInfo(StreamStatus::InfoChannels), QStringLiteral("2"));
        QVERIFY(player->getLastPlayedConsole().contains(QLatin1String("\nVolume: 1 %\n")));
        QVERIFY(QTest::qWaitFor([&] { return player->getCustomStreamInfo("StreamCustomEvent0") == QStringLiteral("Caf\u00e9"); }, 10000));
        QVERIFY(QTest::qWaitFor([&] { return player->getCustomStreamInfo("StreamCustomEvent1") == QStringLiteral("Caf\u00e9 Radio"); }, 10000));
        QVERIFY(QTest::qWaitFor([&] { return !player->getCustomStreamInfo("StreamCustomEvent2").isNull(); }, 10000));
        QVERIFY(player->getLastPlayedConsole().contains(QLatin1String("\nGenre  : Split\n")));
        // "A:" ends at its separator: the empty text is still pushed and reports playing.
        QVERIFY(waitForStatus(StreamStatus::Playing));
        QCOMPARE(player->getStreamInfo(StreamStatus::InfoTime), QString());
        player->stopStream();
        QVERIFY(waitForStatus(StreamStatus::Stopped));
    }

    // Output without line ends is cut into bounded pieces; the console stays bounded while the
    // player runs and keeps its last 20000 characters once the status falls back to idle.
    void floodAndConsoleLimit()
    {
        play(QStringLiteral("missing"), QStringLiteral("flood=3000000"));
        qsizetype largest = 0;
        QVERIFY(QTest::qWaitFor([&] {
            largest = std::max(largest, player->getLastPlayedConsole().size());
            return player->getStatus() == StreamStatus::NoStream;
        }, 20000));
        const QString before = player->getLastPlayedConsole();
        QVERIFY2(largest <= 40000, qPrintable(QString::number(largest)));
        QVERIFY(before.size() > 20000);
        QVERIFY(waitForStatus(StreamStatus::Idle, 7000));
        QCOMPARE(player->getLastPlayedConsole(), before.right(20000));
        QVERIFY(player->getLastPlayedConsole().endsWith(QLatin1String("***quivaner: no stream***\n\n")));
    }

    // A zero byte is dropped, not the rest of its chunk: the status line after it counts. Titles
    // that are not UTF-8 are Windows-1252 (curly quotes, dashes, the euro).
    void zeroBytesAndWindows1252()
    {
        playOwnTranscript("0 ID_AUDIO_NCH=2\\x00\\nA:   7.0 (07.0) of 0.0 (unknown)  0.5% 16% \\e[J\\r\n"
                          "100 ID_AUDIO_\\x00CODEC=mp3\\nICY Info: StreamTitle='\\x93Hi\\x94 \\x96 5 \\x80 "
                          "\\xe9\\x81';\\n\n");
        QVERIFY(waitForStatus(StreamStatus::Playing));
        QCOMPARE(player->getStreamInfo(StreamStatus::InfoTime), QStringLiteral("7"));
        QCOMPARE(player->getStreamInfo(StreamStatus::InfoChannels), QStringLiteral("2"));
        QString title;
        QVERIFY(QTest::qWaitFor([&] { return !(title = player->getCustomStreamInfo("StreamCustomEvent0")).isEmpty(); }, 10000));
        QCOMPARE(title, QStringLiteral("\u201cHi\u201d \u2013 5 \u20ac \u00e9\u0081"));
        QCOMPARE(player->getStreamInfo(StreamStatus::InfoAudioCodec), QStringLiteral("mp3"));
        player->stopStream();
        QVERIFY(waitForStatus(StreamStatus::Stopped));
    }

    // The sample file's folder: fresh for each player, only ours, inside the run's own folder
    // (which a later start removes should this run crash), and gone when the player ends.
    void sampleFolder()
    {
        const QString expectedBase = ChildProcess::runDirectory();
        QVERIFY(!expectedBase.isEmpty());

        play(QStringLiteral("http"), QStringLiteral("hold"));
        const QString first = player->getSamplePath();
        QVERIFY(waitForStatus(StreamStatus::Playing));
        const QFileInfo folder(QFileInfo(first).path());
        QCOMPARE(folder.path(), expectedBase);
        QVERIFY(folder.fileName().startsWith(QLatin1String("quivaner-samples-")));
        struct stat st;
        QCOMPARE(::lstat(QFile::encodeName(folder.filePath()).constData(), &st), 0);
        QVERIFY(S_ISDIR(st.st_mode));
        QCOMPARE(st.st_mode & 0777, mode_t(0700));
        QCOMPARE(st.st_uid, ::geteuid());
        QVERIFY(FakePlayer::logValues(log(), QStringLiteral("arg")).contains(QStringLiteral("export=") + first + QStringLiteral(":512")));

        player->initStream(QStringLiteral("http://next/"), QStringLiteral("Next"), QString(), QString(), QString(), QString());
        QVERIFY(waitForStatus(StreamStatus::Stopped));
        QVERIFY(!QFileInfo::exists(folder.filePath()));
        QVERIFY(waitForStatus(StreamStatus::Playing));
        QVERIFY(player->getSamplePath() != first);
        QVERIFY(QFileInfo::exists(QFileInfo(player->getSamplePath()).path()));
        const QString second = QFileInfo(player->getSamplePath()).path();
        player->stopStream();
        QVERIFY(waitForStatus(StreamStatus::Stopped));
        QVERIFY(!QFileInfo::exists(second));
    }

    // A player that hangs while playing (stopped by SIGSTOP: it prints nothing and cannot act
    // on a termination request) is killed once the watchdog's limit passes and reported. A
    // pause is silent too but is no hang, and the limit counts again from the resume.
    void watchdogStopsHungPlayer()
    {
        Settings settings = noReconnect();
        settings.setValue(Settings::PlayerWatchdogSeconds, 5);
        Settings::setCurrent(settings);
        QSignalSpy problems(player.get(), &StreamStatus::playerProblem);
        playOwnTranscript("0 A:   1.0 (01.0) of 0.0 (unknown)  0.5% 16% \\e[J\\r\n"
                          "100 ID_PAUSED\\n\n"
                          "6500 A:   2.0 (02.0) of 0.0 (unknown)  0.5% 16% \\e[J\\r\n");
        QVERIFY(waitForStatus(StreamStatus::Paused));
        QVERIFY(QTest::qWaitFor([&] { return player->getStreamInfo(StreamStatus::InfoTime) == "2"; }, 10000));
        QElapsedTimer resumed;
        resumed.start();
        const pid_t pid = playerPid();
        QVERIFY(pid > 0);
        const auto reaper = qScopeGuard([pid] { ::kill(pid, SIGKILL); });
        QCOMPARE(::kill(pid, SIGSTOP), 0);

        QVERIFY(waitForStatus(StreamStatus::Stopped, 10000));
        QVERIFY2(resumed.elapsed() >= 4000, qPrintable(QString::number(resumed.elapsed())));
        QCOMPARE(statuses, (QList<int>{StreamStatus::Starting, StreamStatus::Playing, StreamStatus::Paused,
                                       StreamStatus::Playing, StreamStatus::Stopping, StreamStatus::Stopped}));
        QCOMPARE(problems.count(), 1);
        QCOMPARE(problems.at(0).at(0).value<StreamStatus::PlayerEnd>(), StreamStatus::EndHung);
        QCOMPARE(problems.at(0).at(1).toString(), QStringLiteral("player hangs: stopped"));
        QCOMPARE(player->getPlayerEnd(), StreamStatus::EndHung);
        QVERIFY(player->getLastPlayedConsole().contains(QLatin1String("***quivaner: player hangs: stopped***")));
        QTRY_VERIFY_WITH_TIMEOUT(::kill(pid, 0) != 0, 5000);
    }

    // A player that dies by a signal is reported in words; the status is what it would be
    // for any end at that point. One killed after a stop request is no news.
    void endBySignal_data()
    {
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("endStatus");
        QTest::newRow("while playing") << "http" << "crash-after=1500" << int(StreamStatus::Stopped);
        QTest::newRow("while starting") << "buffering" << "crash-after=300" << int(StreamStatus::NoStream);
    }

    void endBySignal()
    {
        QFETCH(QString, transcript);
        QFETCH(QString, mode);
        QFETCH(int, endStatus);
        QSignalSpy problems(player.get(), &StreamStatus::playerProblem);
        play(transcript, mode);
        QVERIFY(waitForStatus(endStatus, 10000));
        QVERIFY(log().contains(QStringLiteral("crash")));
        QCOMPARE(problems.count(), 1);
        QCOMPARE(problems.at(0).at(0).value<StreamStatus::PlayerEnd>(), StreamStatus::EndBySignal);
        QCOMPARE(problems.at(0).at(1).toString(), QStringLiteral("player ended by signal 11 (Segmentation fault)"));
        QCOMPARE(player->getPlayerEnd(), StreamStatus::EndBySignal);
        QVERIFY(player->getLastPlayedConsole().contains(
            QLatin1String("***quivaner: player ended by signal 11 (Segmentation fault)***")));

        // The next player starts with a clean slate.
        play(QStringLiteral("missing"));
        QCOMPARE(player->getPlayerEnd(), StreamStatus::EndNormal);
        QVERIFY(waitForStatus(StreamStatus::NoStream));
        QCOMPARE(problems.count(), 1);
    }

    void stability_data()
    {
        QTest::addColumn<QList<int>>("samples");
        QTest::addColumn<QString>("stability");
        QTest::newRow("none") << QList<int>{} << "0";
        QTest::newRow("all 80") << QList<int>(50, 80) << "100";
        QTest::newRow("all 0") << QList<int>(50, 0) << "0";
        QTest::newRow("ring not yet full") << QList<int>(10, 80) << "0";
        QList<int> alternating;
        for (int i = 0; i < 25; ++i)
            alternating << 60 << 100;
        QTest::newRow("mean 80, deviation 20") << alternating << "75";
        QTest::newRow("ring wraps") << (QList<int>(10, 0) + QList<int>(50, 50)) << "100";
    }

    void stability()
    {
        QFETCH(QList<int>, samples);
        QFETCH(QString, stability);
        for (int sample : samples)
            player->reportStreamCache(QString::number(sample));
        player->reportStreamCache(QStringLiteral("??"));
        player->reportStreamCache(QString());
        QCOMPARE(player->getStreamStability(), stability);
        QCOMPARE(player->getStreamInfo(StreamStatus::InfoStability), stability);
    }

    void aspect_data()
    {
        QTest::addColumn<QString>("width");
        QTest::addColumn<QString>("height");
        QTest::addColumn<double>("aspect");
        QTest::newRow("720x576") << "720" << "576" << 1.25;
        QTest::newRow("no height") << "720" << "" << 1.5;
        QTest::newRow("height 0") << "720" << "0" << 1.5;
        QTest::newRow("no width") << "" << "576" << 0.0;
        QTest::newRow("nothing") << "" << "" << 1.5;
    }

    void aspect()
    {
        QFETCH(QString, width);
        QFETCH(QString, height);
        QFETCH(double, aspect);
        if (!width.isEmpty())
            player->parsePlayerOutput(QStringLiteral("ID_VIDEO_WIDTH=") + width);
        if (!height.isEmpty())
            player->parsePlayerOutput(QStringLiteral("ID_VIDEO_HEIGHT=") + height);
        QCOMPARE(player->getVideoAspect(), aspect);
    }
};

// The program of playerEndsWithTheProgram: plays with the fake player until it is killed.
static int playUntilKilled(int argc, char **argv)
{
    QApplication app(argc, argv);
    InstallPaths::setSharedDir(qEnvironmentVariable("QV_PLAY_UNTIL_KILLED"));
    StreamStatus player(nullptr);
    player.initStream(QStringLiteral("http://127.0.0.1:1/stream.mp3"), QStringLiteral("Radio"),
                      QString(), QString(), QString(), QString());
    QTimer::singleShot(60000, &app, &QCoreApplication::quit);
    return app.exec();
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("QV_PLAY_UNTIL_KILLED"))
        return playUntilKilled(argc, argv);
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestStreamStatus test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_streamstatus.moc"
