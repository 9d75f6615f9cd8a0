// The frontend ended as a user's system ends it (logout, shutdown, Ctrl+C, a closed terminal,
// kill -9) while the real mplayer, with its cache process, plays a real icecast2 stream: nothing
// of that run may stay behind. QV_LIFECYCLE_SIGNAL (SIGTERM, SIGINT, SIGHUP or SIGKILL) limits a
// run to one signal, so that the suite runs the signals side by side, each on its own X server.
#include "frontendrun.h"
#include "icecastserver.h"
#include "screentext.h"
#include "testhttpserver.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>
#include <sys/types.h>
#include <unistd.h>

namespace {
const int kRepetitions = 10;

const QStringList kStatusWords = {
    "idle",    "starting", "videoinit", "buffering", "playing",   "paused",
    "stopping", "stopped", "failed",    "no stream", "harvesting",
};

QByteArray procFile(const QString &pid, const char *name)
{
    QFile file(QStringLiteral("/proc/") + pid + QLatin1Char('/') + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Process
{
    QString pid;
    QString name;
};

// The live processes whose environment holds `entry`, with their names. A zombie is an
// ended process whose number only waits to be collected.
QVector<Process> carrying(const QByteArray &entry)
{
    QVector<Process> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : entries) {
        if (pid.toLong() <= 0)
            continue;
        const QByteArray stat = procFile(pid, "stat");
        const qsizetype open = stat.indexOf('(');
        const qsizetype close = stat.lastIndexOf(')');
        if (open < 0 || close < open || stat.size() < close + 3 || stat.at(close + 2) == 'Z')
            continue;
        if (procFile(pid, "environ").split('\0').contains(entry))
            found.push_back({pid, QString::fromLocal8Bit(stat.mid(open + 1, close - open - 1))});
    }
    return found;
}

QString describe(const QVector<Process> &processes)
{
    QStringList list;
    for (const Process &p : processes)
        list << p.name + QLatin1Char('[') + p.pid + QLatin1Char(']');
    return list.join(QLatin1Char(' '));
}

int named(const QVector<Process> &processes, const char *name)
{
    return int(std::count_if(processes.begin(), processes.end(),
                             [name](const Process &p) { return p.name == QLatin1String(name); }));
}

int players(const QVector<Process> &processes)
{
    return named(processes, "mplayer");
}

// The staged player description with a cache that takes minutes to fill: the player stays
// buffering.
bool slowCache(const QString &playerXml)
{
    QFile file(playerXml);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray text = file.readAll();
    const QByteArray cache = "<name>-cache</name><value>512</value>";
    const QByteArray cacheMin = "<name>-cache-min</name><value>10</value>";
    if (!text.contains(cache) || !text.contains(cacheMin))
        return false;
    text.replace(cache, "<name>-cache</name><value>8192</value>");
    text.replace(cacheMin, "<name>-cache-min</name><value>99</value>");
    return file.resize(0) && file.write(text) == text.size();
}
} // namespace

class TestLifecycle : public QObject
{
    Q_OBJECT

    std::unique_ptr<ThemeWindow> stream;
    std::unique_ptr<IcecastServer> icecast;
    const QString mount = QStringLiteral("/life.mp3");
    QTemporaryDir hlsDir;
    TestHttpServer web;
    QElapsedTimer liveClock;

    QString status() const
    {
        return stream->read(grabScreen(), "status_panel", "status", kStatusWords);
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        for (const char *tool : {"mplayer", "xdotool", "icecast2", "ffmpeg"})
            QVERIFY2(!QStandardPaths::findExecutable(tool).isEmpty(), tool);
        stream = std::make_unique<ThemeWindow>(QStringLiteral(QUIVANER_SOURCE_DATA "/theme"), "stream",
                                               "stream-", FrontendRun::window);
        QVERIFY(stream->isValid());
        icecast = std::make_unique<IcecastServer>();
        QVERIFY2(icecast->start() && icecast->startSource(mount, "Lifecycle Radio", "Sine"),
                 qPrintable(icecast->lastError()));
        // A live HLS playlist: a window of segments that moves on with the clock, so the relay
        // still runs when the frontend is ended (a short finished one may be served whole).
        QProcess ffmpeg;
        ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        ffmpeg.start("ffmpeg", {"-nostdin", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                "sine=duration=60", "-c:a", "aac", "-f", "hls", "-hls_time", "2",
                                "-hls_list_size", "0", "-hls_segment_filename", hlsDir.filePath("s%d.ts"),
                                hlsDir.filePath("all.m3u8")});
        QVERIFY(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
        int segments = 0;
        for (const QString &name : QDir(hlsDir.path()).entryList(QDir::Files)) {
            QFile file(hlsDir.filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            web.route("/hls/" + name.toUtf8(), TestHttpServer::Response::page(file.readAll(), "video/mp2t"));
            segments += name.endsWith(".ts") ? 1 : 0;
        }
        QVERIFY(segments > 10);
        web.route("/hls/index.m3u8", [this, segments](const TestHttpServer::Request &) {
            if (!liveClock.isValid())
                liveClock.start();
            const int first = int(liveClock.elapsed() / 2000) % (segments - 3);
            QByteArray text = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:"
                              + QByteArray::number(first) + "\n";
            for (int i = first; i < first + 3; ++i)
                text += "#EXTINF:2.0,\ns" + QByteArray::number(i) + ".ts\n";
            return TestHttpServer::Response::page(text, "application/vnd.apple.mpegurl");
        });
        QVERIFY(web.start());
    }

    // An HLS stream plays through the relay; however the frontend ends, relay and player go.
    void relayOutlivesNothing_data()
    {
        QTest::addColumn<int>("signal");
        const QString only = qEnvironmentVariable("QV_LIFECYCLE_SIGNAL");
        const QList<QPair<QString, int>> signalList = {
            {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}, {"SIGKILL", SIGKILL}};
        for (const auto &s : signalList)
            if (only.isEmpty() || only == s.first)
                QTest::newRow(qPrintable(s.first)) << s.second;
    }

    void relayOutlivesNothing()
    {
        QFETCH(int, signal);
        FrontendRun fe;
        QVERIFY(fe.isValid());
        const QByteArray run = "HOME=" + fe.home().toLocal8Bit();
        const auto clear = qScopeGuard([run] {
            for (const Process &p : carrying(run))
                ::kill(pid_t(p.pid.toLong()), SIGKILL);
        });
        QVERIFY(fe.start({web.baseUrl() + "/hls/index.m3u8"}));
        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("playing"), 30000);
        QTRY_VERIFY2_WITH_TIMEOUT(named(carrying(run), "ffmpeg") == 1 && players(carrying(run)) >= 1,
                                  qPrintable(describe(carrying(run))), 10000);
        QCOMPARE(::kill(pid_t(fe.pid()), signal), 0);
        fe.finish();
        QTRY_VERIFY2_WITH_TIMEOUT(carrying(run).isEmpty(), qPrintable(describe(carrying(run))), 10000);
    }

    void nothingOutlivesTheFrontend_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("state");
        const QString only = qEnvironmentVariable("QV_LIFECYCLE_SIGNAL");
        const QList<QPair<QString, int>> signalList = {
            {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}, {"SIGKILL", SIGKILL}};
        for (const auto &s : signalList) {
            if (!only.isEmpty() && only != s.first)
                continue;
            for (const char *state : {"playing", "buffering", "paused"})
                for (int i = 1; i <= kRepetitions; ++i)
                    QTest::addRow("%s %s %d", qPrintable(s.first), state, i) << s.second << QString::fromLatin1(state);
        }
    }

    void nothingOutlivesTheFrontend()
    {
        QFETCH(int, signal);
        QFETCH(QString, state);
        FrontendRun fe;
        QVERIFY(fe.isValid());
        if (state == "buffering")
            QVERIFY(slowCache(fe.sharedDir() + "/player.xml"));
        // Everything the run starts inherits its home folder, which is the run's own.
        const QByteArray run = "HOME=" + fe.home().toLocal8Bit();
        // Should a case fail, what it left is cleared, by that mark only.
        const auto clear = qScopeGuard([run] {
            for (const Process &p : carrying(run))
                ::kill(pid_t(p.pid.toLong()), SIGKILL);
        });
        QVERIFY(fe.start({icecast->url(mount)}));

        QTRY_COMPARE_WITH_TIMEOUT(status(), state == "buffering" ? QStringLiteral("buffering") : QStringLiteral("playing"),
                                  30000);
        if (state == "paused") {
            QVERIFY(pressKeys({"p"}));
            QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("paused"), 30000);
        }
        // The player and the cache process it forked.
        QTRY_VERIFY2_WITH_TIMEOUT(players(carrying(run)) >= 2, qPrintable(describe(carrying(run))), 10000);

        QCOMPARE(::kill(pid_t(fe.pid()), signal), 0);
        const int exit = fe.finish();
        if (signal == SIGKILL)
            QVERIFY(exit < 0);
        else
            QCOMPARE(exit, 0);
        QTRY_VERIFY2_WITH_TIMEOUT(carrying(run).isEmpty(), qPrintable(describe(carrying(run))), 10000);
    }
};

QTEST_MAIN(TestLifecycle)
#include "tst_lifecycle.moc"
