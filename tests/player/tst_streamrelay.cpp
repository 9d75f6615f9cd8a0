/*
 * Checks how HLS addresses are played and recorded through an ffmpeg relay in front of mplayer.
 * initTestCase generates the streams and serves them from a local web server, whose live playlist
 * is computed for each request from a clock and can be switched to 404. The tests start a
 * StreamStatus or a RecordingSession on such an address, follow its status or signals, and count
 * child processes to see that relays begin and end with their stream. Several tests change global
 * settings or the shared folder, which cleanup() puts back after the player is gone.
 */
#include <QtTest>

#include "mediafixtures.h"
#include "statuswait.h"
#include "testhttpserver.h"
#include "player/playerencap.h"
#include "player/streamrelay.h"
#include "player/streamstatus.h"
#include "recorder/recordingsession.h"
#include "storage/installpaths.h"
#include "storage/settings.h"

#include <QScopeGuard>
#include <QTcpServer>

#include <csignal>
#include <cstring>
#include <memory>

namespace {

// Our child processes of the given name.
QList<pid_t> childrenNamed(const QByteArray &name)
{
    // Linux keeps a list of children per thread, so the lists of all our threads are gathered. A
    // process that ends between the two reads has no stat file any more and is skipped.
    QList<pid_t> found;
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        QFile children(QStringLiteral("/proc/self/task/%1/children").arg(task));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &pid : children.readAll().split(' ')) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pid.trimmed())));
            if (pid.trimmed().isEmpty() || !stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray text = stat.readAll();
            // The stat line reads like "123 (ffmpeg) S ...". The name may itself contain brackets,
            // so its end is the last closing one; the state letter stands two characters after it.
            const qsizetype close = text.lastIndexOf(')');
            // An ended child only waiting to be collected is gone.
            if (text.mid(text.indexOf('(') + 1, close - text.indexOf('(') - 1) == name && text.at(close + 2) != 'Z')
                found << pid_t(pid.trimmed().toLong());
        }
    }
    return found;
}

// One entry of a media playlist. The duration is kept as the text after "#EXTINF:", including its
// comma, so that it can be written into another playlist unchanged.
struct Segment {
    QByteArray duration;
    QByteArray name;
};

// Reads the segments of a playlist in order. Each address line takes the duration of the last
// #EXTINF line before it, and other tags and empty lines are passed over. A file that cannot be
// opened gives an empty list, which initTestCase catches by its size check.
QList<Segment> segmentsOf(const QString &playlist)
{
    QFile file(playlist);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<Segment> segments;
    QByteArray duration;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("#EXTINF:"))
            duration = line.mid(8);
        else if (!line.isEmpty() && !line.startsWith('#'))
            segments.append({duration, line.trimmed()});
    }
    return segments;
}

} // namespace

// HLS streams made by ffmpeg, served by a loopback web server, played and recorded through the
// relay by the real ffmpeg and mplayer; on a real X server, where the video output opens.
class TestStreamRelay : public QObject
{
    Q_OBJECT

private:
    // Holds the generated streams, the changed copies of player.xml and the recordings; it is
    // removed with the test object.
    QTemporaryDir dir;
    TestHttpServer server;
    // Made anew for each test by init() and taken down by cleanup().
    std::unique_ptr<StreamStatus> player;
    // Starts at the first request for the live playlist and is not restarted, so later tests join
    // the stream wherever it has got to.
    QElapsedTimer liveClock;
    // All segments of the long live recording; livePlaylist() shows three of them at a time.
    QList<Segment> liveSegments;
    bool liveDown = false; // the live playlist's server answers 404

    // Waits at most timeout milliseconds; the default is generous because relay and player must
    // both start.
    bool waitForStatus(int status, int timeout = 20000)
    {
        return StatusWait::reached(player.get(), status, timeout);
    }

    // A stopped stream may be idle already when looked at.
    bool stopped()
    {
        // Accepts both states, since waiting for Stopped alone would time out if the player had
        // already moved on to Idle.
        return QTest::qWaitFor([&] {
            return player->getStatus() == StreamStatus::Stopped || player->getStatus() == StreamStatus::Idle;
        }, 15000);
    }

    // The path must begin with a slash, as it is simply appended to the server's base address.
    QString url(const char *path) const { return server.baseUrl() + QLatin1String(path); }

    // Registers every file of the folder under the prefix, with its contents read now, so files
    // changed later are not noticed. Playlists are told apart by their ending, and everything else
    // is sent as MPEG-TS. A file that cannot be read gets no route.
    void serveFolder(const QString &folder, const QByteArray &prefix)
    {
        const QStringList files = QDir(folder).entryList(QDir::Files);
        for (const QString &name : files) {
            QFile file(QDir(folder).filePath(name));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray type = name.endsWith(QLatin1String(".m3u8")) ? "application/vnd.apple.mpegurl" : "video/mp2t";
            server.route(prefix + name.toUtf8(), TestHttpServer::Response::page(file.readAll(), type));
        }
    }

    // A live playlist: a window of three segments that moves on with the clock, without end.
    TestHttpServer::Response livePlaylist()
    {
        if (liveDown) {
            TestHttpServer::Response gone = TestHttpServer::Response::page("gone", "text/plain");
            gone.status = 404;
            gone.reason = "Not Found";
            return gone;
        }
        // Starting at the first request lets the stream begin with its first segment, however long
        // the set-up took.
        if (!liveClock.isValid())
            liveClock.start();
        // The window moves one segment every two seconds: after 7000 ms, first is 3 and segments
        // 3, 4 and 5 are listed. The remainder keeps first + 2 inside the list and needs more than
        // three segments, which initTestCase makes sure of. With 30 segments the window starts
        // over after 54 seconds.
        const int first = int(liveClock.elapsed() / 2000) % (liveSegments.size() - 3);
        // The sequence number equals the index of the first segment, so a reader can tell which
        // segments it already has. There is no end tag, which is what makes the playlist live.
        QByteArray text = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:"
                          + QByteArray::number(first) + "\n";
        // The names are relative, so the reader looks for them beside the playlist, under /live/,
        // where serveFolder put them.
        for (int i = first; i < first + 3; ++i)
            text += "#EXTINF:" + liveSegments.at(i).duration + "\n" + liveSegments.at(i).name + "\n";
        return TestHttpServer::Response::page(text, "application/vnd.apple.mpegurl");
    }

    // A copy of the shipped player.xml with one relay entry changed, as the shared folder.
    QString sharedWithRelay(const QByteArray &name, const QByteArray &value)
    {
        // The folder is named after the changed entry, so rows that change the same entry use the
        // same folder and overwrite its player.xml.
        const QString shared = dir.filePath(QStringLiteral("shared-") + QString::fromLatin1(name));
        QDir().mkpath(shared);
        QFile original(QStringLiteral(QUIVANER_SOURCE_DATA "/player.xml"));
        if (!original.open(QIODevice::ReadOnly))
            return QString();
        QByteArray text = original.readAll();
        // Matches the entry whatever its value is, as long as name and value stand directly
        // together. If the entry is not there, the text is copied unchanged and no error is given.
        const QRegularExpression entry(QStringLiteral("<name>%1</name><value>[^<]*</value>").arg(QString::fromLatin1(name)));
        const QString replaced = QString::fromUtf8(text).replace(
            entry, QStringLiteral("<name>%1</name><value>%2</value>").arg(QString::fromLatin1(name), QString::fromUtf8(value)));
        QFile copy(shared + QStringLiteral("/player.xml"));
        // An empty path tells the caller that the copy failed. On success the file is closed, and
        // so written out, when the function returns.
        if (!copy.open(QIODevice::WriteOnly) || copy.write(replaced.toUtf8()) < 0)
            return QString();
        return shared;
    }

    // Must be called while a stream is playing, because it asks the player for its current sample
    // file. It checks the header only: the channel count and a size that fits it.
    void checkSpectrumFile()
    {
        const QString exportFile = player->getSamplePath();
        QVERIFY(!exportFile.isEmpty());
        QFile samples(exportFile);
        QVERIFY(QTest::qWaitFor([&] { return samples.exists() && samples.size() >= 16; }, 5000));
        QVERIFY(samples.open(QIODevice::ReadOnly));
        const QByteArray header = samples.read(16);
        qint32 channels = 0;
        qint32 size = 0;
        std::memcpy(&channels, header.constData(), 4);
        std::memcpy(&size, header.constData() + 4, 4);
        QVERIFY(channels >= 1);
        // 512 samples of 2 bytes for each channel, so stereo gives 2048. The channel count is left
        // open here, unlike the size rule, which must hold for any count.
        QCOMPARE(size, channels * 2 * 512);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        InstallPaths::setSharedDir(QStringLiteral(QUIVANER_SOURCE_DATA));
        // Throws the picture away by default, so playing a video needs no window.
        QVERIFY(MediaFixtures::writeMplayerConfig(QStringLiteral("vo=null\n")));
        const QString audio = dir.filePath(QStringLiteral("audio"));
        const QString video = dir.filePath(QStringLiteral("video"));
        const QString live = dir.filePath(QStringLiteral("live"));
        const QString silent = dir.filePath(QStringLiteral("silent"));
        for (const QString &folder : {audio, video, live, silent})
            QVERIFY(QDir().mkpath(folder));
        // Eight seconds of sound in pieces of about two. The "vod" type makes ffmpeg close the
        // playlist with an end tag, so players know it is finished.
        QVERIFY(MediaFixtures::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=8", "-ac", "2", "-c:a", "aac",
                                       "-b:a", "96k", "-f", "hls", "-hls_time", "2", "-hls_playlist_type", "vod",
                                       audio + "/index.m3u8"}));
        // A key frame every 25 pictures, at 25 pictures a second, allows a cut each second.
        // Segments can only begin at key frames, so without this the two-second length could not
        // be kept.
        QVERIFY(MediaFixtures::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=8", "-f", "lavfi",
                                       "-i", "sine=duration=8", "-c:v", "libx264", "-preset", "ultrafast", "-g", "25",
                                       "-c:a", "aac", "-shortest", "-f", "hls", "-hls_time", "2",
                                       "-hls_playlist_type", "vod", video + "/index.m3u8"}));
        // The same kind of picture with no sound track at all, for the test of a stream whose time
        // comes from the video only.
        QVERIFY(MediaFixtures::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=10", "-an",
                                       "-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-f", "hls",
                                       "-hls_time", "2", "-hls_playlist_type", "vod", silent + "/index.m3u8"}));
        // A list size of 0 keeps every segment in the playlist; by default ffmpeg would list only
        // the last few, and segmentsOf() would miss the rest.
        QVERIFY(MediaFixtures::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=330:duration=60", "-ac", "2", "-c:a", "aac",
                                       "-b:a", "64k", "-f", "hls", "-hls_time", "2", "-hls_list_size", "0",
                                       live + "/all.m3u8"}));
        liveSegments = segmentsOf(live + "/all.m3u8");
        // Guards the arithmetic in livePlaylist(), which divides by the count less three, and
        // leaves enough segments for the window to move on.
        QVERIFY(liveSegments.size() > 10);
        QVERIFY(server.start());
        serveFolder(audio, "/audio/");
        serveFolder(video, "/video/");
        serveFolder(live, "/live/");
        serveFolder(silent, "/silent/");
        // Answered by a function at each request, so the window moves and liveDown takes effect at
        // once. ffmpeg's own list is called all.m3u8 and does not compete for this address.
        server.route("/live/index.m3u8", [this](const TestHttpServer::Request &) { return livePlaylist(); });
    }

    void init() { player.reset(new StreamStatus(nullptr)); }
    // The player goes first, while the settings and shared folder it was used with are still in
    // place. The wait at the end keeps a relay that is still shutting down from being counted by
    // the next test.
    void cleanup()
    {
        player.reset();
        InstallPaths::setSharedDir(QStringLiteral(QUIVANER_SOURCE_DATA));
        Settings::setCurrent(Settings());
        QTRY_VERIFY_WITH_TIMEOUT(childrenNamed("ffmpeg").isEmpty(), 5000);
    }

    // What decides is the ending of the path on a network address, in any case. A query or
    // appended request headers are not part of that ending, so "s.mp3?list=x.m3u8" is not relayed
    // while "LIVE.M3U8?token=a.mp3" is.
    void applies_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("relayed");
        QTest::newRow("hls") << "http://tv.example/live/index.m3u8" << true;
        QTest::newRow("upper case, query") << "https://tv.example/LIVE.M3U8?token=a.mp3" << true;
        QTest::newRow("request headers") << "http://tv.example/a.m3u8|User-Agent=Kodi%2F20" << true;
        QTest::newRow("mp3") << "http://radio.example/stream.mp3" << false;
        QTest::newRow("m3u8 in the query only") << "http://radio.example/s.mp3?list=x.m3u8" << false;
        QTest::newRow("m3u8 folder") << "http://radio.example/m3u8/stream" << false;
        QTest::newRow("local file") << "/home/me/saved.m3u8" << false;
    }

    void applies()
    {
        QFETCH(QString, address);
        QFETCH(bool, relayed);
        PlayerEncap encap;
        // The description comes from the shipped player.xml, so this also checks that its relay
        // entries are complete enough to be valid.
        const StreamRelay::Description relay = StreamRelay::describe(encap.getRelaySettings());
        QVERIFY(relay.isValid());
        QCOMPARE(relay.appliesTo(address), relayed);
    }

    // Request headers of the address reach the server through the relay.
    void headersGoToTheRelay()
    {
        // Headers follow the address after a bar, with their values percent-encoded:
        // "Quivaner%2F1" must arrive as "Quivaner/1".
        player->initStream(url("/audio/index.m3u8") + QStringLiteral("|User-Agent=Quivaner%2F1"), QStringLiteral("Audio"),
                           QString(), QString(), QString(), QString());
        QVERIFY(waitForStatus(StreamStatus::Playing));
        bool seen = false;
        // The server's list can hold other requests too, so one with both the right target and the
        // right header is enough.
        for (const TestHttpServer::Request &request : server.requests())
            seen = seen || (request.target == "/audio/index.m3u8" && request.header("User-Agent") == "Quivaner/1");
        QVERIFY(seen);
        player->stopStream();
        QVERIFY2(stopped(), qPrintable(player->getStatusString() + QLatin1Char('\n') + player->getLastPlayedConsole().right(3000)));
    }

    void playsHls_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("video");
        QTest::newRow("audio") << "/audio/index.m3u8" << false;
        QTest::newRow("video") << "/video/index.m3u8" << true;
    }

    // Plays with time and spectrum; a stop ends the relay with the player.
    void playsHls()
    {
        QFETCH(QString, path);
        QFETCH(bool, video);
        player->initStream(server.baseUrl() + path, QStringLiteral("HLS"), QString(), QString(), QString(), QString());
        QVERIFY2(waitForStatus(StreamStatus::Playing), qPrintable(player->getLastPlayedConsole().right(3000)));
        // A finished playlist this short may be served whole already: the relay is done then.
        QVERIFY(player->getRelay());
        // One relay while it still has something to send, none when it has already finished; two
        // would mean that one was started too many.
        QVERIFY(childrenNamed("ffmpeg").size() <= 1);
        // The address shown stays the station's own, not the local one the player reads from.
        QCOMPARE(player->getStreamUrl(), server.baseUrl() + path);
        // Three seconds go past the first two-second segment, so at least one change of segment
        // has worked.
        QVERIFY(QTest::qWaitFor([&] { return player->getStreamInfo(StreamStatus::InfoTime).toInt() >= 3; }, 10000));
        QVERIFY(!player->getStreamInfo(StreamStatus::InfoAudioCodec).isEmpty());
        checkSpectrumFile();
        if (video) {
            QCOMPARE(player->getStreamInfo(StreamStatus::InfoVideoFormat), QStringLiteral("H264"));
            QCOMPARE(player->getStreamInfo(StreamStatus::InfoVideoWidth), QStringLiteral("160"));
            QCOMPARE(player->getStreamInfo(StreamStatus::InfoVideoHeight), QStringLiteral("120"));
        }
        player->stopStream();
        QVERIFY2(stopped(), qPrintable(player->getStatusString() + QLatin1Char('\n') + player->getLastPlayedConsole().right(3000)));
        // The relay object must be gone as soon as the stream has stopped; the process itself may
        // take a moment longer, hence the wait below.
        QVERIFY(!player->getRelay());
        QTRY_VERIFY_WITH_TIMEOUT(childrenNamed("ffmpeg").isEmpty(), 5000);
    }

    // A video without sound has a time of its own ("V:" lines): it is shown, and the stream is not
    // taken for stalled while its picture moves on (the relay has served it whole by then).
    void silentVideoKeepsTime()
    {
        Settings settings;
        // Three seconds is well below the six the test plays, so if the picture's time did not
        // count as progress, the stream would be taken for stalled before the check is reached.
        settings.setValue(Settings::StallSeconds, 3);
        Settings::setCurrent(settings);
        QSignalSpy problems(player.get(), &StreamStatus::playerProblem);
        player->initStream(url("/silent/index.m3u8"), QStringLiteral("Silent"), QString(), QString(), QString(), QString());
        QVERIFY2(waitForStatus(StreamStatus::Playing), qPrintable(player->getLastPlayedConsole().right(3000)));
        QVERIFY2(QTest::qWaitFor([&] { return player->getStreamInfo(StreamStatus::InfoTime).toInt() >= 6; }, 20000),
                 qPrintable(player->getStatusString() + QLatin1Char('\n') + player->getLastPlayedConsole().right(2000)));
        QCOMPARE(problems.count(), 0);
        player->stopStream();
        QVERIFY(stopped());
    }

    // A finished playlist that plays to its end has ended: it is not started again.
    void finishedPlaylistEnds()
    {
        Settings settings;
        // A short pause, so that a wrong reconnect would begin soon and be seen within the test.
        settings.setValue(Settings::ReconnectPauseSeconds, 1);
        Settings::setCurrent(settings);
        QSignalSpy problems(player.get(), &StreamStatus::playerProblem);
        bool reconnected = false;
        // Reconnecting can pass between two looks at the status, so every change is noted as it is
        // signalled.
        connect(player.get(), &StreamStatus::statusChange, this,
                [&] { reconnected = reconnected || player->getStatus() == StreamStatus::Reconnecting; });
        player->initStream(url("/audio/index.m3u8"), QStringLiteral("Audio"), QString(), QString(), QString(), QString());
        QVERIFY(waitForStatus(StreamStatus::Playing));
        // Nobody calls stopStream() here: Idle must be reached from the end of the playlist alone.
        QVERIFY2(waitForStatus(StreamStatus::Idle, 30000), qPrintable(player->getLastPlayedConsole().right(3000)));
        QVERIFY(!reconnected);
        QCOMPARE(problems.count(), 0);
    }

    // A live playlist plays on past its first window; a relay that dies is a drop, and the
    // stream comes back with relay and player started again.
    void liveDropIsReconnected()
    {
        Settings settings;
        settings.setValue(Settings::ReconnectPauseSeconds, 1);
        // Leaves the killed relay time to be noticed without the live stream being called stalled
        // between two playlist updates.
        settings.setValue(Settings::StallSeconds, 10);
        Settings::setCurrent(settings);
        player->initStream(url("/live/index.m3u8"), QStringLiteral("Live"), QString(), QString(), QString(), QString());
        QVERIFY2(waitForStatus(StreamStatus::Playing), qPrintable(player->getLastPlayedConsole().right(3000)));
        // Beyond the six seconds of the window it began with.
        QVERIFY2(QTest::qWaitFor([&] { return player->getStreamInfo(StreamStatus::InfoTime).toInt() >= 10; }, 30000),
                 qPrintable(player->getLastPlayedConsole().right(3000)));
        QCOMPARE(player->getStatus(), StreamStatus::Playing);

        // The list is kept to be compared with the relay found after the reconnect.
        const QList<pid_t> relays = childrenNamed("ffmpeg");
        QCOMPARE(relays.size(), 1);
        // Kills the relay and not the player, so the player sees its input end although a live
        // stream has no end of its own.
        QCOMPARE(::kill(relays.first(), SIGKILL), 0);
        QVERIFY(waitForStatus(StreamStatus::Reconnecting, 20000));
        QVERIFY(waitForStatus(StreamStatus::Playing, 30000));
        const QList<pid_t> again = childrenNamed("ffmpeg");
        QCOMPARE(again.size(), 1);
        // A different process number shows that a new relay was started and the old one was not
        // merely still listed.
        QVERIFY(again.first() != relays.first());
        player->stopStream();
        QVERIFY2(stopped(), qPrintable(player->getStatusString() + QLatin1Char('\n') + player->getLastPlayedConsole().right(3000)));
    }

    // The live playlist's server goes away while it plays and comes back: the screen shows the
    // attempts, then the stream plays again.
    void liveServerComesBack()
    {
        Settings settings;
        settings.setValue(Settings::ReconnectPauseSeconds, 1);
        settings.setValue(Settings::StallSeconds, 8);
        Settings::setCurrent(settings);
        // A failing check returns early; without this guard the live playlist would stay at 404
        // for the tests that follow.
        const auto up = qScopeGuard([this] { liveDown = false; });
        player->initStream(url("/live/index.m3u8"), QStringLiteral("Live"), QString(), QString(), QString(), QString());
        QVERIFY2(waitForStatus(StreamStatus::Playing), qPrintable(player->getLastPlayedConsole().right(3000)));
        // Only the playlist is refused. Segments are still served, so the stream plays on with
        // what was already listed before it runs dry.
        liveDown = true;
        QVERIFY2(waitForStatus(StreamStatus::Reconnecting, 40000), qPrintable(player->getLastPlayedConsole().right(3000)));
        // The text goes on after the blank, so only its beginning is compared.
        QVERIFY(player->getStatusString().startsWith(QLatin1String("reconnecting ")));
        liveDown = false;
        QVERIFY2(waitForStatus(StreamStatus::Playing, 40000), qPrintable(player->getLastPlayedConsole().right(3000)));
        player->stopStream();
        QVERIFY2(stopped(), qPrintable(player->getStatusString() + QLatin1Char('\n') + player->getLastPlayedConsole().right(3000)));
    }

    // Each row changes one relay entry of player.xml, names the stream to open and gives the
    // beginning of the message expected.
    void relayFailures_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");
        QTest::newRow("no ffmpeg") << QByteArray("program") << QByteArray("quivaner-no-such-relay") << "/audio/index.m3u8"
                                   << "HLS relay: quivaner-no-such-relay cannot be run (is it installed?)";
        // The mark is replaced in the test by a port that is in use at that time, which cannot be
        // known when the table is built.
        QTest::newRow("no free port") << QByteArray("port") << QByteArray("@PORT@") << "/audio/index.m3u8"
                                      << "HLS relay: no free port on 127.0.0.1";
        QTest::newRow("missing playlist") << QByteArray("port") << QByteArray("0") << "/missing/index.m3u8"
                                          << "HLS relay: the stream cannot be read";
        // ffmpeg runs without end here, turning silence into no output, but opens no port. The
        // relay process is therefore alive and yet never ready, so only the time limit can end it.
        QTest::newRow("never listens") << QByteArray("arguments") << QByteArray("-nostdin -f lavfi -i anullsrc -f null -")
                                       << "/audio/index.m3u8" << "HLS relay: not ready after 2 s";
    }

    // Said in words, the stream fails at once without retries, and nothing is left running.
    void relayFailures()
    {
        QFETCH(QByteArray, entry);
        QFETCH(QByteArray, value);
        QFETCH(QString, path);
        QFETCH(QString, message);
        // Listens until the test returns, so the port stays taken while the relay looks for one.
        // The other rows do not use it.
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::LocalHost));
        value.replace("@PORT@", QByteArray::number(taken.serverPort()));
        QString shared = sharedWithRelay(entry, value);
        QVERIFY(!shared.isEmpty());
        // Shortens the time limit from 20 seconds to 2, for this row only, so the failure comes
        // quickly and the message names 2 s.
        if (message.contains(QLatin1String("not ready"))) {
            QFile xml(shared + "/player.xml");
            QVERIFY(xml.open(QIODevice::ReadWrite));
            QByteArray text = xml.readAll();
            text.replace("<name>startseconds</name><value>20</value>", "<name>startseconds</name><value>2</value>");
            QVERIFY(xml.resize(0) && xml.write(text) > 0);
        }
        // Must come before the new player below: the one from init() was built while the shipped
        // folder was still set.
        InstallPaths::setSharedDir(shared);
        player.reset(new StreamStatus(nullptr));
        QSignalSpy problems(player.get(), &StreamStatus::playerProblem);
        bool reconnected = false;
        connect(player.get(), &StreamStatus::statusChange, this,
                [&] { reconnected = reconnected || player->getStatus() == StreamStatus::Reconnecting; });
        player->initStream(server.baseUrl() + path, QStringLiteral("HLS"), QString(), QString(), QString(), QString());
        QVERIFY(waitForStatus(StreamStatus::Failed, 15000));
        QCOMPARE(problems.count(), 1);
        // The signal carries the kind of end first and its text second. The kind separates a relay
        // failure from a player that failed by itself.
        QCOMPARE(problems.at(0).at(0).value<StreamStatus::PlayerEnd>(), StreamStatus::EndRelayFailed);
        QVERIFY2(problems.at(0).at(1).toString().startsWith(message), qPrintable(problems.at(0).at(1).toString()));
        QVERIFY(!player->getRelay());
        QTRY_VERIFY_WITH_TIMEOUT(childrenNamed("ffmpeg").isEmpty(), 5000);
        // The player is started only after the relay is ready, so a relay that fails must leave no
        // mplayer behind.
        QVERIFY(childrenNamed("mplayer").isEmpty());
        // Waiting for Idle covers the time after the failure, in which a retry would have shown up
        // in reconnected.
        QVERIFY(waitForStatus(StreamStatus::Idle, 10000));
        QVERIFY(!reconnected);
    }

    // A stop while the relay still gets ready ends it; no player is started after.
    void stopWhileTheRelayStarts()
    {
        player->initStream(url("/audio/index.m3u8"), QStringLiteral("Audio"), QString(), QString(), QString(), QString());
        // initStream() returns while the relay is still getting ready. No events are processed
        // between these calls, so the state in between can be checked directly.
        QVERIFY(player->getRelay());
        QCOMPARE(player->getStatus(), StreamStatus::Starting);
        player->stopStream();
        // No wait here: with no player running, the stop must take effect within the call itself.
        QCOMPARE(player->getStatus(), StreamStatus::Stopped);
        QVERIFY(!player->getRelay());
        QTRY_VERIFY_WITH_TIMEOUT(childrenNamed("ffmpeg").isEmpty(), 5000);
        // Lets events run for a while, so that a start of the player still queued from the relay
        // would show itself.
        QTest::qWait(500);
        QVERIFY(childrenNamed("mplayer").isEmpty());
    }

    // A recording of an HLS station goes through its own relay, into an MPEG-TS file.
    void recordsThroughTheRelay()
    {
        // The format given is aac, but what comes out of the relay is a transport stream, which is
        // why the file name must end in ".ts".
        RecordingSession session(QStringLiteral("Live TV"), url("/live/index.m3u8"), QStringLiteral("aac"),
                                 dir.filePath(QStringLiteral("recordings")), QDateTime::currentDateTime());
        QSignalSpy ended(&session, &RecordingSession::ended);
        QString reason;
        QVERIFY2(session.start(reason), qPrintable(reason));
        QVERIFY(session.getFile().endsWith(QLatin1String(".ts")));
        // Waits for real content, so the later probe has enough data to recognise the stream.
        QVERIFY(QTest::qWaitFor([&] { return session.fileSize() > 20000; }, 30000));
        // The player made by init() has not been started, so the one relay found belongs to the
        // recording.
        QCOMPARE(childrenNamed("ffmpeg").size(), 1);
        session.stop();
        // The signal may already come during stop(), before the wait begins. The wait then sees
        // nothing new, and the count shows that the recording did end.
        QVERIFY(ended.wait(10000) || ended.count() == 1);
        QCOMPARE(ended.at(0).at(0).toString(), QStringLiteral("Recording Live TV saved"));
        QTRY_VERIFY_WITH_TIMEOUT(childrenNamed("ffmpeg").isEmpty(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(childrenNamed("mplayer").isEmpty(), 5000);
        // What was written is a stream the player reads.
        QProcess probe;
        // Prints only the codec name of each stream, one to a line, and keeps quiet about anything
        // but errors, so a plain search for "aac" is enough.
        probe.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                                QStringLiteral("stream=codec_name"), QStringLiteral("-of"),
                                                QStringLiteral("csv=p=0"), session.getFile()});
        QVERIFY(probe.waitForFinished(30000));
        QVERIFY(probe.readAllStandardOutput().contains("aac"));
    }

    // A recording whose relay cannot read the stream ends with the relay's words.
    void recordingRelayFails()
    {
        RecordingSession session(QStringLiteral("Gone TV"), url("/missing/index.m3u8"), QStringLiteral("aac"),
                                 dir.filePath(QStringLiteral("recordings")), QDateTime::currentDateTime());
        QSignalSpy ended(&session, &RecordingSession::ended);
        QString reason;
        // The start succeeds even though the playlist is missing: the relay finds that out later,
        // and the reason comes with the ended signal.
        QVERIFY2(session.start(reason), qPrintable(reason));
        QVERIFY(ended.wait(20000));
        // Only the beginning is compared, since more detail may follow the relay's words.
        QVERIFY2(ended.at(0).at(0).toString().startsWith(QLatin1String("Recording Gone TV stopped: HLS relay: the stream cannot be read")),
                 qPrintable(ended.at(0).at(0).toString()));
        QCOMPARE(ended.at(0).at(1).toBool(), true);
        QTRY_VERIFY_WITH_TIMEOUT(childrenNamed("ffmpeg").isEmpty(), 5000);
    }
};

QTEST_GUILESS_MAIN(TestStreamRelay)
#include "tst_streamrelay.moc"
