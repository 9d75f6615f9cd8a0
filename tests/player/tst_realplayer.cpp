/*
 * Drives StreamStatus with an actual mplayer process, from a generated tone file and from a local
 * icecast server. Every test gets a fresh player from init(), starts a stream and then polls
 * status and stream information with time limits, since the answers arrive through the event loop.
 * Besides normal playing, the tests check the sample export file, volume and pause commands, the
 * watchdog for a stopped process, and titles that change during a broadcast. The tone and the
 * mplayer configuration come from initTestCase and are shared by the tests.
 */
#include <QtTest>

#include "icecastserver.h"
#include "mediafixtures.h"
#include "statuswait.h"
#include "player/streamstatus.h"
#include "storage/installpaths.h"
#include "storage/settings.h"

#include <QScopeGuard>

#include <csignal>
#include <cstring>
#include <memory>

// The real mplayer with the shipped player.xml: a local tone and an internet radio stream
// from a real icecast2 server.
class TestRealPlayer : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    std::unique_ptr<StreamStatus> player;

    // Waits at most timeout milliseconds; the long default leaves mplayer time to start and fill
    // its buffers.
    bool waitForStatus(int status, int timeout = 15000)
    {
        return StatusWait::reached(player.get(), status, timeout);
    }

    // Text that is empty or not a number gives 0, so a value above 0 shows that a volume was
    // really reported.
    int volume() { return player->getStreamInfo(StreamStatus::InfoVolume).toInt(); }

    // Our child process of the given name, or 0.
    static pid_t childNamed(const QByteArray &name)
    {
        // Linux lists a child under the thread that started it, so the lists of all our threads
        // are searched, not just the main one's.
        const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &task : tasks) {
            QFile children(QStringLiteral("/proc/self/task/%1/children").arg(task));
            if (!children.open(QIODevice::ReadOnly))
                continue;
            // The list is separated by spaces and can end with one, which yields an empty piece;
            // the check below skips it.
            for (const QByteArray &pid : children.readAll().split(' ')) {
                QFile comm(QStringLiteral("/proc/%1/comm").arg(QString::fromLatin1(pid.trimmed())));
                if (!pid.trimmed().isEmpty() && comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
                    return pid_t(pid.trimmed().toLong());
            }
        }
        return 0;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        InstallPaths::setSharedDir(QStringLiteral(QUIVANER_SOURCE_DATA));
        QVERIFY(MediaFixtures::writeMplayerConfig(QStringLiteral("vo=null\n")));
        QVERIFY(MediaFixtures::makeTone(dir.filePath(QStringLiteral("tone.mp3")), 8));
    }

    // Runs before each test, so no status, title or process carries over from the one before.
    void init() { player.reset(new StreamStatus(nullptr)); }
    void cleanup() { player.reset(); }

    void tone()
    {
        const QString file = dir.filePath(QStringLiteral("tone.mp3"));
        player->initStream(file, QStringLiteral("Tone"), QString(), QString(), QString(), QString());
        // Taken while the stream is live and kept, because the end of the test checks that the
        // folder holding this file is gone.
        const QString exportFile = player->getSamplePath();
        QVERIFY(!exportFile.isEmpty());
        QVERIFY(waitForStatus(StreamStatus::Playing));
        // The filter got its sample count and read nothing beyond its option.
        QVERIFY(player->getLastPlayedConsole().contains(QLatin1String("Exporting to file: ") + exportFile));
        QVERIFY(!player->getLastPlayedConsole().contains(QLatin1String("Buffer size must be between")));
        QCOMPARE(player->getStreamInfo(StreamStatus::InfoChannels), QStringLiteral("2"));
        QCOMPARE(player->getStreamInfo(StreamStatus::InfoBitrate), QStringLiteral("128"));
        QCOMPARE(player->getStreamInfo(StreamStatus::InfoLength), QStringLiteral("8"));
        QVERIFY(QTest::qWaitFor([&] { return player->getStreamInfo(StreamStatus::InfoTime).toInt() >= 1; }, 5000));

        // The export file: channels, size in bytes, a counter, then the samples.
        QFile samples(exportFile);
        // The header is 16 bytes: 4 for the channels, 4 for the size and the remaining 8 for the
        // counter. Waiting for all of it avoids reading a file that is still being set up.
        QVERIFY(QTest::qWaitFor([&] { return samples.exists() && samples.size() >= 16; }, 5000));
        QVERIFY(samples.open(QIODevice::ReadOnly));
        const QByteArray header = samples.read(16);
        qint32 channels = 0;
        qint32 size = 0;
        std::memcpy(&channels, header.constData(), 4);
        std::memcpy(&size, header.constData() + 4, 4);
        QCOMPARE(channels, 2);
        // Two channels of 512 samples at 2 bytes each make 2048 bytes; the size does not include
        // the header.
        QCOMPARE(size, 2 * 2 * 512);
        QVERIFY(samples.size() >= 16 + size);

        player->issueCommand(StreamStatus::VolumeUp);
        QVERIFY(QTest::qWaitFor([&] { return volume() > 0; }, 5000));
        // Kept as the reference for both later checks: lowering must go below it, and raising
        // during the pause must reach it again.
        const int raised = volume();
        player->issueCommand(StreamStatus::VolumeDown);
        QVERIFY(QTest::qWaitFor([&] { return volume() < raised; }, 5000));

        player->issueCommand(StreamStatus::Pause);
        QVERIFY(waitForStatus(StreamStatus::Paused, 5000));
        // Commands keep the pause.
        player->issueCommand(StreamStatus::VolumeUp);
        QVERIFY(QTest::qWaitFor([&] { return volume() >= raised; }, 5000));
        const QString pausedAt = player->getStreamInfo(StreamStatus::InfoTime);
        // Longer than one second, so a time shown in whole seconds would have moved on if the
        // player were still running.
        QTest::qWait(1200);
        QCOMPARE(player->getStatus(), StreamStatus::Paused);
        QCOMPARE(player->getStreamInfo(StreamStatus::InfoTime), pausedAt);
        player->issueCommand(StreamStatus::Pause);
        QVERIFY(waitForStatus(StreamStatus::Playing, 5000));

        QSignalSpy changes(player.get(), &StreamStatus::statusChange);
        player->stopStream();
        QCOMPARE(player->getStatusString(), QStringLiteral("stopping"));
        // A player slow to honour the termination request is killed after seven seconds.
        QVERIFY2(waitForStatus(StreamStatus::Stopped, 9000), qPrintable(player->getLastPlayedConsole().right(3000)));
        QVERIFY(waitForStatus(StreamStatus::Idle, 2500));
        QCOMPARE(player->getLastPlayedUrl(), file);
        // The folder made for the samples must be removed once the stream has ended, not only the
        // file in it.
        QVERIFY(!QFileInfo::exists(QFileInfo(exportFile).path()));
    }

    // The real player stopped by SIGSTOP while playing: the watchdog kills it and says so.
    void hungPlayerIsKilled()
    {
        Settings settings;
        settings.setValue(Settings::PlayerWatchdogSeconds, 5);
        Settings::setCurrent(settings);
        // Settings are global to the process, so the defaults come back even when a check below
        // fails and returns early.
        const auto restore = qScopeGuard([] { Settings::setCurrent(Settings()); });
        QSignalSpy problems(player.get(), &StreamStatus::playerProblem);
        player->initStream(dir.filePath(QStringLiteral("tone.mp3")), QStringLiteral("Tone"), QString(), QString(),
                           QString(), QString());
        QVERIFY(waitForStatus(StreamStatus::Playing));
        const pid_t pid = childNamed("mplayer");
        QVERIFY(pid > 0);
        // If the watchdog does not do its work, this ends the process all the same. SIGKILL also
        // works on a stopped process, which would leave SIGTERM pending.
        const auto reaper = qScopeGuard([pid] { ::kill(pid, SIGKILL); });
        // A stopped process stays alive but writes nothing more, which is how a hang looks from
        // outside.
        QCOMPARE(::kill(pid, SIGSTOP), 0);
        // Twelve seconds leave room for the five of the watchdog plus the kill.
        QVERIFY(waitForStatus(StreamStatus::Stopped, 12000));
        QCOMPARE(problems.count(), 1);
        QCOMPARE(problems.at(0).at(1).toString(), QStringLiteral("player hangs: stopped"));
        // The process must also disappear from our children, which can come a little after the
        // status change.
        QTRY_COMPARE_WITH_TIMEOUT(childNamed("mplayer"), pid_t(0), 5000);
    }

    void internetRadio()
    {
        IcecastServer server;
        QVERIFY2(server.start(), qPrintable(server.lastError()));
        const QString mount = QStringLiteral("/radio.mp3");
        QVERIFY2(server.startSource(mount, QStringLiteral("Quivaner Test Radio"), QStringLiteral("Sine")),
                 qPrintable(server.lastError()));
        // The umlauts and the sharp s check that a title outside ASCII survives the way from
        // server to player to StreamStatus.
        const QString first = QStringLiteral("Tester - S\u00fc\u00dfe T\u00f6ne");
        QVERIFY2(server.setTitle(mount, first), qPrintable(server.lastError()));

        player->initStream(server.url(mount), QStringLiteral("Radio"), QString(), QString(), QString(), QString());
        QVERIFY(waitForStatus(StreamStatus::Playing));
        QString title;
        // The title can come after Playing is reached, so it is polled for; the lambda leaves the
        // last value in title for the comparison.
        QVERIFY(QTest::qWaitFor([&] {
            title = player->getCustomStreamInfo(QStringLiteral("StreamCustomEvent0"));
            return !title.isEmpty();
        }, 10000));
        QCOMPARE(title, first);
        QCOMPARE(player->getCustomStreamArea(QStringLiteral("StreamCustomEvent0")), QStringLiteral("custom1"));
        QCOMPARE(player->getCustomStreamInfo(QStringLiteral("StreamCustomEvent1")), QStringLiteral("Quivaner Test Radio"));

        // A new title while the stream plays.
        const QString second = QStringLiteral("Tester - Second Song");
        QVERIFY2(server.setTitle(mount, second), qPrintable(server.lastError()));
        // Waits for the exact new text, since the first title stays in place until the player
        // reports the change.
        QVERIFY(QTest::qWaitFor([&] {
            title = player->getCustomStreamInfo(QStringLiteral("StreamCustomEvent0"));
            return title == second;
        }, 15000));

        player->stopStream();
        QVERIFY(waitForStatus(StreamStatus::Stopped, 5000));
    }
};

QTEST_GUILESS_MAIN(TestRealPlayer)
#include "tst_realplayer.moc"
