// The whole system as a user meets it: the real orvane-frontend loads the real stream plug-in
// on a real X server; keys are pressed with xdotool, the real mplayer plays, and what the user
// would see is read off the screen.
#include "frontendrun.h"
#include "icecastserver.h"
#include "screentext.h"
#include "testhttpserver.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

// A helper's failed check ends the test function as well.
#define CHECKED(call)                                                                              \
    do {                                                                                           \
        call;                                                                                      \
        if (QTest::currentTestFailed())                                                            \
            return;                                                                                \
    } while (false)

namespace {
const QString kTheme = QStringLiteral(QUIVANER_SOURCE_DATA "/theme");

const QStringList kStatusWords = {
    "idle",    "starting", "videoinit", "buffering", "playing",   "paused",
    "stopping", "stopped", "failed",    "no stream", "harvesting",
};

QStringList times(int upTo)
{
    QStringList list;
    for (int s = 1; s <= upTo; ++s)
        list << QString::asprintf("%02d:%02d", s / 60, s % 60);
    return list;
}

int seconds(const QString &time)
{
    return time.isEmpty() ? -1 : time.section(':', 0, 0).toInt() * 60 + time.section(':', 1, 1).toInt();
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing " + path.toUtf8() + ">");
}

// The player's command line as the shipped player description asks for it, up to the address:
// program, window option and id, the custom options in the order of their names, the sample
// export (its folder is made for each start: compared with exportFilterPattern()).
QStringList expectedPlayerLine(const QString &windowId)
{
    QFile file(QStringLiteral(QUIVANER_SOURCE_DATA "/player.xml"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QDomDocument doc;
    if (!doc.setContent(&file))
        return {};
    const QDomElement player = doc.documentElement().firstChildElement("player");
    QMap<QString, QString> system;
    for (QDomElement item = player.firstChildElement("system").firstChildElement("item"); !item.isNull();
         item = item.nextSiblingElement("item"))
        system.insert(item.firstChildElement("name").text(), item.firstChildElement("value").text());
    QMap<QString, QString> custom;
    for (QDomElement item = player.firstChildElement("custom").firstChildElement("item"); !item.isNull();
         item = item.nextSiblingElement("item"))
        custom.insert(item.firstChildElement("name").text(), item.firstChildElement("value").text());

    // The process is started by its path in PATH.
    QStringList line{QStandardPaths::findExecutable(system.value("player")), system.value("window"), windowId};
    for (auto it = custom.constBegin(); it != custom.constEnd(); ++it) {
        line << it.key();
        if (!it.value().isEmpty())
            line << it.value();
    }
    line << "-af" << "EXPORT";
    return line;
}

// A fresh private folder in the run's own folder in this user's runtime folder, and the sample
// count.
QRegularExpression exportFilterPattern()
{
    return QRegularExpression(QStringLiteral("^export=%1/quivaner/\\d+-\\d+/quivaner-samples-\\w+/samples:512$")
                                  .arg(QRegularExpression::escape(qEnvironmentVariable("XDG_RUNTIME_DIR"))));
}

// The values of the last record of a stream list.
QStringList lastRecord(const QString &path)
{
    const QString text = QString::fromUtf8(fileBytes(path));
    QStringList values = text.section("\n[item]\n", -1).split('\n');
    while (!values.isEmpty() && values.last().isEmpty())
        values.removeLast();
    return values;
}

// An ffmpeg call of the test; its errors go to the test's output.
bool ffmpeg(const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start("ffmpeg", QStringList{"-nostdin", "-hide_banner", "-loglevel", "error", "-y"} + arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The share of the area whose pixels match.
template <typename Match>
double shareOf(const QImage &shot, const QRect &area, Match match)
{
    const QRect r = area.intersected(shot.rect());
    if (r.isEmpty())
        return 0;
    int hits = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            hits += match(shot.pixelColor(x, y)) ? 1 : 0;
    return double(hits) / (double(r.width()) * r.height());
}

// The share of the area that is clearly red (the test's video).
double redShare(const QImage &shot, const QRect &area)
{
    return shareOf(shot, area, [](const QColor &c) { return c.red() > 170 && c.green() < 90 && c.blue() < 90; });
}

// The share of the area in the spectrum's green.
double greenShare(const QImage &shot, const QRect &area)
{
    return shareOf(shot, area, [](const QColor &c) { return c.green() > 120 && c.red() < 90 && c.blue() < 90; });
}

// The largest sample of the 16-bit WAV espeak-ng writes, 0 for none; the header is skipped.
int loudestSample(const QString &path)
{
    const QByteArray wav = fileBytes(path);
    if (!wav.startsWith("RIFF"))
        return 0;
    int loudest = 0;
    for (qsizetype i = 44; i + 1 < wav.size(); i += 2)
        loudest = std::max(loudest, std::abs(int(qint16(quint8(wav[i]) | (quint8(wav[i + 1]) << 8)))));
    return loudest;
}

// The records of a stream list, one "folder|name|url|descr|handler" line each.
QStringList listRecords(const QString &path)
{
    QStringList out;
    QStringList values;
    for (const QByteArray &line : fileBytes(path).split('\n')) {
        if (line == "[item]") {
            if (!values.isEmpty())
                out << values.join('|');
            values.clear();
        } else if (!line.isEmpty()) {
            values << (line == "[emptystring]" ? QString() : QString::fromUtf8(line));
        }
    }
    if (!values.isEmpty())
        out << values.join('|');
    return out;
}

bool windowExists(const QString &id)
{
    QProcess xwininfo;
    xwininfo.start("xwininfo", {"-id", id});
    return xwininfo.waitForFinished(10000) && xwininfo.exitCode() == 0;
}
} // namespace

class TestEndToEnd : public QObject
{
    Q_OBJECT

    std::unique_ptr<ThemeWindow> menu;
    std::unique_ptr<ThemeWindow> stream;
    std::unique_ptr<IcecastServer> icecast;
    const QString mount = QStringLiteral("/e2e.mp3");

    // The main menu (or a settings menu) titled `title`, with the entry `entry` chosen.
    bool menuShows(const QString &title, const QString &entry) const
    {
        const QImage shot = grabScreen();
        return menu->shows(shot, "menu", "title", title)
            && ScreenText::shows(shot, menu->area("buttons"), menu->font("menubuttonactive"), entry);
    }
    QString status() const { return stream->read(grabScreen(), "status_panel", "status", kStatusWords); }
    QString time() const { return stream->read(grabScreen(), "status_panel", "time", times(600)); }
    bool streamScreenShows(const QString &element, const QString &text, const QString &container = "audio_panel") const
    {
        return stream->shows(grabScreen(), container, element, text);
    }

    // Lit segments of the spectrum bars: their colours, in the spectrum's area.
    QVector<bool> spectrumPixels() const
    {
        const QRect area = stream->area("dyn_panel", "fft");
        const QImage shot = grabScreen().copy(area);
        QVector<bool> lit;
        lit.reserve(shot.width() * shot.height());
        const QList<QColor> colours{QColor(7, 153, 0), QColor(208, 211, 0)};
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                bool on = false;
                for (const QColor &s : colours)
                    on = on
                        || (qAbs(c.red() - s.red()) < 24 && qAbs(c.green() - s.green()) < 24
                            && qAbs(c.blue() - s.blue()) < 24);
                lit << on;
            }
        return lit;
    }

    IcecastServer *radio()
    {
        if (!icecast) {
            auto server = std::make_unique<IcecastServer>();
            if (!server->start() || !server->startSource(mount, "E2E Radio", "Sine")
                || !server->setTitle(mount, "Tester - First Song")) {
                qWarning().noquote() << "icecast:" << server->lastError();
                return nullptr;
            }
            icecast = std::move(server);
        }
        return icecast.get();
    }

    // Media made for the video tests: a red 4:3 video with sound, and a tone.
    QTemporaryDir media;
    QString redVideo() const { return media.filePath("red.avi"); }
    QString tone() const { return media.filePath("tone.mp3"); }

    // The video fills the screen: nothing of the screen lies over it, not the spectrum box.
    bool videoFillsScreen() const
    {
        const QImage shot = grabScreen();
        return redShare(shot, QRect(QPoint(0, 0), FrontendRun::window)) > 0.97
            && redShare(shot, stream->area("dyn_panel", "fft")) > 0.99;
    }
    // The video shows in its preview box, the status panel beside it.
    bool videoInPreview() const
    {
        const QImage shot = grabScreen();
        return redShare(shot, stream->area("video")) > 0.9 && redShare(shot, stream->area("status_panel")) < 0.01;
    }

    // Enters the stream screen from the main menu and waits for its lists.
    // A settings dialog with these column titles and these entries in its list, in that area.
    bool dialogShows(const QRect &area, const QStringList &titles, const QStringList &entries) const
    {
        const QImage shot = grabScreen();
        QFont font("DejaVu Sans");
        font.setPixelSize(qRound(20 * FrontendRun::window.height() / 600.0));
        QFont bold = font;
        bold.setBold(true);
        const QColor light(236, 240, 246);
        const QColor chosen(10, 10, 10);
        for (const QString &title : titles)
            if (!ScreenText::shows(shot, area, {bold, light}, title))
                return false;
        for (const QString &entry : entries)
            if (!ScreenText::shows(shot, area, {font, light}, entry) && !ScreenText::shows(shot, area, {font, chosen}, entry))
                return false;
        return true;
    }

    void enterStreams(const QString &firstFolder, const QString &firstItem)
    {
        QTRY_VERIFY_WITH_TIMEOUT(menuShows("Orvane", "Streams"), 30000);
        QVERIFY(pressKeys({"Return"}));
        QTRY_VERIFY_WITH_TIMEOUT(streamScreenShows("folder1", firstFolder, "browse_panel")
                                     && streamScreenShows("item1", firstItem, "browse_panel"),
                                 30000);

    }

    // Stops what plays (End: a media file may have ended by itself on a slow machine, and
    // Escape would then leave at once), leaves the stream screen and quits from the main menu.
    void leaveAndQuit(FrontendRun &fe)
    {
        QVERIFY(pressKeys({"End"}));
        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("idle"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(fe.childCommandLine("mplayer").isEmpty(), 30000);
        QVERIFY(pressKeys({"Escape"}));
        QTRY_VERIFY_WITH_TIMEOUT(menuShows("Orvane", "Streams"), 30000);
        QVERIFY(pressKeys({"Escape"}));
        QCOMPARE(fe.finish(), 0);
    }

    // The address the player was started with, once it runs.
    static QString playerAddress(FrontendRun &fe)
    {
        const QStringList line = fe.childCommandLine("mplayer");
        return line.isEmpty() ? QString() : line.last();
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        for (const char *tool : {"mplayer", "xdotool", "xwininfo", "icecast2", "ffmpeg"})
            QVERIFY2(!QStandardPaths::findExecutable(tool).isEmpty(), tool);
        menu = std::make_unique<ThemeWindow>(kTheme, "menu", "menu-", FrontendRun::window);
        stream = std::make_unique<ThemeWindow>(kTheme, "stream", "stream-", FrontendRun::window);
        QVERIFY(menu->isValid());
        QVERIFY(stream->isValid());
        QVERIFY(media.isValid());
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=320x240:r=25:d=120", "-f", "lavfi", "-i",
                        "sine=duration=120", "-c:v", "mpeg4", "-c:a", "mp2", "-shortest", redVideo()}));
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=120", "-ac", "2", "-b:a", "128k", tone()}));
    }

    void firstStartInstallsTheUserFiles()
    {
        FrontendRun fe;
        QVERIFY(fe.isValid());
        QVERIFY(fe.start());
        CHECKED(enterStreams("Demo", "Welcome to Quivaner"));
        keepScreenshot("first-start");

        const QString user = fe.userDir();
        QCOMPARE(fileBytes(user + "/peercast.conf"),
                 "\n[item]\n*\nfile\nstreams in homedir\n" + fe.home().toUtf8() + "/.orvane/quivaner/streams.res\n\n");
        // The shared list, its demo named in the shared folder in use.
        QCOMPARE(fileBytes(user + "/streams.res"),
                 fileBytes(fe.sharedDir() + "/streams.res")
                     .replace("\n[shared]/demo/", "\n" + fe.sharedDir().toUtf8() + "/demo/"));
        QCOMPARE(fileBytes(user + "/yp_parser.sh"), fileBytes(fe.sharedDir() + "/yp_parser.sh"));
        QVERIFY(QFileInfo(user + "/yp_parser.sh").isExecutable());
        QVERIFY(QFileInfo::exists(user + "/parserupdate0.24_done"));
        QVERIFY(QFileInfo(user + "/cache").isDir());
        int parsers = 0;
        QDirIterator it(fe.sharedDir() + "/parsers", QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            const QString installed = user + "/parsers/" + QDir(fe.sharedDir() + "/parsers").relativeFilePath(file);
            QCOMPARE(fileBytes(installed), fileBytes(file));
            QCOMPARE(QFileInfo(installed).isExecutable(), QFileInfo(file).isExecutable());
            ++parsers;
        }
        QVERIFY(parsers > 1);

        QVERIFY(pressKeys({"Escape"}));
        QTRY_VERIFY_WITH_TIMEOUT(menuShows("Orvane", "Streams"), 30000);
        QVERIFY(pressKeys({"Escape"}));
        QCOMPARE(fe.finish(), 0);
        // A visit without trouble leaves nothing to read on the console.
        QCOMPARE(fe.errors(), QString());
    }

    void demoPlays()
    {
        FrontendRun fe;
        QVERIFY(fe.isValid());
        QVERIFY(fe.start());
        CHECKED(enterStreams("Demo", "Welcome to Quivaner"));
        QVERIFY(pressKeys({"Return"}));

        QStringList line;
        QTRY_VERIFY_WITH_TIMEOUT(!(line = fe.childCommandLine("mplayer")).isEmpty(), 30000);
        QVERIFY2(line.size() > 3, qPrintable(line.join(' ')));
        const QString windowId = line.at(2);
        const qsizetype exportAt = line.indexOf(QStringLiteral("-af")) + 1;
        QVERIFY2(exportAt > 0 && exportAt < line.size() && exportFilterPattern().match(line.at(exportAt)).hasMatch(),
                 qPrintable(line.join(' ')));
        line[exportAt] = QStringLiteral("EXPORT");
        QCOMPARE(line, expectedPlayerLine(windowId) << fe.demoFile());
        QVERIFY2(windowExists(windowId), qPrintable(windowId));

        // The demo is short: what is seen while it plays is read first. After a quiet moment
        // the screen shows what plays.
        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("playing"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(streamScreenShows("title", "Welcome to Quivaner"), 15000);
        keepScreenshot("demo-playing");
        int first = -1;
        QTRY_VERIFY_WITH_TIMEOUT((first = seconds(time())) > 0, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(seconds(time()) > first, 30000);

        // The bars move: different segments are lit from one moment to the next.
        QVector<bool> before;
        QTRY_VERIFY_WITH_TIMEOUT((before = spectrumPixels()).count(true) > 50, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(spectrumPixels() != before, 10000);
        keepScreenshot("demo-spectrum");

        CHECKED(leaveAndQuit(fe));
    }

    // Given by its address on the command line, the radio is called by its station name once
    // the player reports it.
    void addressShowsTheStationName()
    {
        IcecastServer *server = radio();
        QVERIFY(server);
        FrontendRun fe({{"Loopback", "Loopback Radio", server->url(mount), "icecast2 on this machine", ""}});
        QVERIFY(fe.isValid());
        QVERIFY(fe.start({server->url(mount)}));
        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("playing"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(streamScreenShows("station", "Station: E2E Radio"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(streamScreenShows("title", "E2E Radio"), 30000);
        CHECKED(leaveAndQuit(fe));
    }

    void endStopsAndEscapeLeaves()
    {
        // A radio stream: it plays until it is stopped.
        IcecastServer *server = radio();
        QVERIFY(server);
        FrontendRun fe({{"Loopback", "Loopback Radio", server->url(mount), "icecast2 on this machine", ""}});
        QVERIFY(fe.isValid());
        QVERIFY(fe.start());
        CHECKED(enterStreams("Loopback", "Loopback Radio"));
        QVERIFY(pressKeys({"Return"}));
        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("playing"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(streamScreenShows("title", "Loopback Radio"), 30000);

        // End stops the player; the screen goes back to idle and to the lists.
        QVERIFY(pressKeys({"End"}));
        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("idle"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(fe.childCommandLine("mplayer").isEmpty(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(streamScreenShows("item1", "Loopback Radio", "browse_panel"), 30000);
        QVERIFY(!streamScreenShows("title", "Loopback Radio"));
        keepScreenshot("stream-ended");

        // Escape stops as well; with nothing playing it leaves for the main menu.
        QVERIFY(pressKeys({"Return"}));
        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("playing"), 30000);
        QVERIFY(pressKeys({"Escape"}));
        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("idle"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(fe.childCommandLine("mplayer").isEmpty(), 30000);
        QVERIFY(streamScreenShows("item1", "Loopback Radio", "browse_panel"));
        QVERIFY(pressKeys({"Escape"}));
        QTRY_VERIFY_WITH_TIMEOUT(menuShows("Orvane", "Streams"), 30000);
        QVERIFY(pressKeys({"Escape"}));
        QCOMPARE(fe.finish(), 0);
    }

    void icecastStreamShowsItsTitle()
    {
        IcecastServer *server = radio();
        QVERIFY(server);
        FrontendRun fe({{"Loopback", "Loopback Radio", server->url(mount), "icecast2 on this machine", ""}});
        QVERIFY(fe.isValid());
        QVERIFY(fe.start());
        CHECKED(enterStreams("Loopback", "Loopback Radio"));
        QVERIFY(pressKeys({"Return"}));
        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("playing"), 30000);
        QCOMPARE(playerAddress(fe), server->url(mount));
        QTRY_VERIFY_WITH_TIMEOUT(streamScreenShows("custom1", "Title: Tester - First Song"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(streamScreenShows("station", "Station: E2E Radio"), 30000);
        QVERIFY(streamScreenShows("title", "Loopback Radio"));
        keepScreenshot("icecast-title");

        // A new song while it plays.
        QVERIFY2(server->setTitle(mount, "Tester - Second Song"), qPrintable(server->lastError()));
        QTRY_VERIFY_WITH_TIMEOUT(streamScreenShows("custom1", "Title: Tester - Second Song"), 30000);
        QVERIFY(server->setTitle(mount, "Tester - First Song"));
        CHECKED(leaveAndQuit(fe));
    }

    void harvestedPlaylistPlaysItsStream()
    {
        IcecastServer *server = radio();
        QVERIFY(server);
        TestHttpServer pages;
        QVERIFY(pages.start());
        pages.route("/radio.m3u", TestHttpServer::Response::page(
                                      "#EXTM3U\n#EXTINF:-1,Loopback live\n" + server->url(mount).toUtf8() + "\n",
                                      "audio/x-mpegurl"));
        FrontendRun fe({{"Loopback", "Loopback Radio", server->url(mount), "icecast2 on this machine", ""},
                        {"Loopback", "Radio playlist", pages.baseUrl() + "/radio.m3u", "a playlist page", "m3u"}});
        QVERIFY(fe.isValid());
        QVERIFY(fe.start());
        CHECKED(enterStreams("Loopback", "Loopback Radio"));
        QVERIFY(pressKeys({"Down"}));
        QVERIFY(pressKeys({"Return"}));

        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("playing"), 30000);
        QCOMPARE(pages.requests().size(), 1);
        QCOMPARE(pages.requests().first().target, QByteArray("/radio.m3u"));
        QCOMPARE(playerAddress(fe), server->url(mount));
        QTRY_VERIFY_WITH_TIMEOUT(streamScreenShows("custom1", "Title: Tester - First Song"), 30000);
        QVERIFY(streamScreenShows("title", "Radio playlist"));
        keepScreenshot("playlist-playing");
        CHECKED(leaveAndQuit(fe));
    }

    void settingsMenuOpensBothDialogs()
    {
        FrontendRun fe;
        QVERIFY(fe.isValid());
        QVERIFY(fe.start());
        QTRY_VERIFY_WITH_TIMEOUT(menuShows("Orvane", "Streams"), 30000);
        QVERIFY(pressKeys({"Down"}));
        QTRY_VERIFY_WITH_TIMEOUT(menuShows("Orvane", "Stream settings"), 30000);
        QVERIFY(pressKeys({"Return"}));
        QTRY_VERIFY_WITH_TIMEOUT(menuShows("Stream settings", "Stations"), 30000);

        // The station list of the active storage: the default list, installed by this visit.
        QVERIFY(pressKeys({"Return"}));
        // The last station is the current one, in view with its folder.
        const QStringList last = lastRecord(fe.sharedDir() + "/streams.res");
        QCOMPARE(last.size(), 5);
        const QRect leftHalf(0, 0, FrontendRun::window.width() / 2 + 40, FrontendRun::window.height());
        QTRY_VERIFY_WITH_TIMEOUT(dialogShows(leftHalf, {"Stations"}, {last.at(0), last.at(1)}), 30000);
        keepScreenshot("settings-stations");
        QVERIFY(pressKeys({"Escape"}));
        QTRY_VERIFY_WITH_TIMEOUT(menuShows("Stream settings", "Stations"), 30000);

        QVERIFY(pressKeys({"Down"}));
        QTRY_VERIFY_WITH_TIMEOUT(menuShows("Stream settings", "Storages"), 30000);
        QVERIFY(pressKeys({"Return"}));
        // One storage, the active one, in the top rows of the list.
        const QRect topRows(0, 0, FrontendRun::window.width(), FrontendRun::window.height() / 4);
        QTRY_VERIFY_WITH_TIMEOUT(dialogShows(topRows, {"Storage name", "type", "active"},
                                             {"streams in homedir", "file", "*"}),
                                 30000);
        keepScreenshot("settings-storages");
        QVERIFY(pressKeys({"Escape"}));
        QTRY_VERIFY_WITH_TIMEOUT(menuShows("Stream settings", "Storages"), 30000);

        QVERIFY(pressKeys({"Escape"}));
        QTRY_VERIFY_WITH_TIMEOUT(menuShows("Orvane", "Stream settings"), 30000);
        QVERIFY(pressKeys({"Escape"}));
        QCOMPARE(fe.finish(), 0);
    }

    // The edit popup of an address template: Escape closes it and the keys work on; the typed
    // text replaces the default, OK plays, and the keys work on again.
    void templatePopupGivesTheKeysBack()
    {
        IcecastServer *server = radio();
        QVERIFY(server);
        QString address = server->url(mount);
        address.chop(mount.size() - 1);
        address += "<:Mount point::nothing.mp3:>";
        FrontendRun fe({{"Loopback", "Radio by mount", address, "asks for the mount point", ""}});
        QVERIFY(fe.isValid());
        QVERIFY(fe.start());
        CHECKED(enterStreams("Loopback", "Radio by mount"));
        QFont font("DejaVu Sans");
        font.setPixelSize(qRound(22 * FrontendRun::window.height() / 600.0));
        const ScreenText::Look label{font, QColor(0xe8, 0xee, 0xf7)};
        const QRect all(QPoint(0, 0), FrontendRun::window);
        auto popupShows = [&] { return ScreenText::shows(grabScreen(), all, label, "Mount point"); };

        QVERIFY(pressKeys({"Return"}));
        QTRY_VERIFY_WITH_TIMEOUT(popupShows(), 30000);
        keepScreenshot("template-popup");
        QVERIFY(pressKeys({"Escape"}));
        QTRY_VERIFY_WITH_TIMEOUT(!popupShows(), 30000);
        QVERIFY(fe.childCommandLine("mplayer").isEmpty());

        QVERIFY(pressKeys({"Return"}));
        QTRY_VERIFY_WITH_TIMEOUT(popupShows(), 30000);
        QVERIFY(pressKeys({"e", "2", "e", "period", "m", "p", "3", "Return", "Return"}));
        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("playing"), 30000);
        QCOMPARE(playerAddress(fe), server->url(mount));
        QVERIFY(!popupShows());
        CHECKED(leaveAndQuit(fe));
    }

    // E opens the form of the selected station: a name typed into the edit box is saved, then
    // the station is deleted after the question; the list file is checked after each.
    void stationEditedAndDeletedFromTheKeys()
    {
        const QVector<QStringList> records{{"Jazz", "Blue", "http://127.0.0.1:9/blue", "", ""},
                                           {"Jazz", "Cool", "http://127.0.0.1:9/cool", "", ""}};
        FrontendRun fe(records);
        QVERIFY(fe.isValid());
        QVERIFY(fe.start());
        CHECKED(enterStreams("Jazz", "Blue"));
        QFont font("DejaVu Sans");
        font.setPixelSize(qRound(22 * FrontendRun::window.height() / 600.0));
        const ScreenText::Look label{font, QColor(0xe8, 0xee, 0xf7)};
        const QRect all(QPoint(0, 0), FrontendRun::window);
        auto popupShows = [&] { return ScreenText::shows(grabScreen(), all, label, "Station name"); };
        auto list = [&] {
            QFile file(fe.userDir() + "/streams.res");
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        // The records of the list file, one "folder|name|url|descr|handler" line each.
        auto stored = [&] {
            QStringList out;
            QStringList values;
            for (const QByteArray &line : list().split('\n')) {
                if (line == "[item]") {
                    if (!values.isEmpty())
                        out << values.join('|');
                    values.clear();
                } else if (!line.isEmpty()) {
                    values << (line == "[emptystring]" ? QString() : QString::fromUtf8(line));
                }
            }
            if (!values.isEmpty())
                out << values.join('|');
            return out;
        };
        // The default list follows the records given: only the edited record may change.
        QStringList expected = stored();
        QCOMPARE(expected.value(0), QStringLiteral("Jazz|Blue|http://127.0.0.1:9/blue||"));

        QVERIFY(pressKeys({"e"}));
        QTRY_VERIFY_WITH_TIMEOUT(streamScreenShows("item2", "name: Blue", "browse_panel"), 30000);
        keepScreenshot("station-form");
        QVERIFY(pressKeys({"Down", "Return"}));
        QTRY_VERIFY_WITH_TIMEOUT(popupShows(), 30000);
        QVERIFY(pressKeys({"N", "o", "t", "e", "s", "Return", "Return"}));
        QTRY_VERIFY_WITH_TIMEOUT(streamScreenShows("item2", "name: Notes", "browse_panel"), 30000);
        QVERIFY(pressKeys({"Down", "Down", "Down", "Down", "Return"}));
        QTRY_VERIFY_WITH_TIMEOUT(streamScreenShows("item1", "Notes", "browse_panel"), 30000);
        expected[0] = "Jazz|Notes|http://127.0.0.1:9/blue||";
        QCOMPARE(stored(), expected);

        // The question starts on "no": Up to "yes", then Enter.
        QVERIFY(pressKeys({"e"}));
        QTRY_VERIFY_WITH_TIMEOUT(streamScreenShows("item2", "name: Notes", "browse_panel"), 30000);
        QVERIFY(pressKeys({"Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Return"}));
        QTRY_VERIFY_WITH_TIMEOUT(streamScreenShows("item2", "no, keep it", "browse_panel"), 30000);

        QVERIFY(pressKeys({"Up", "Return"}));
        QTRY_VERIFY_WITH_TIMEOUT(streamScreenShows("item1", "Cool", "browse_panel"), 30000);
        expected.removeFirst();
        QCOMPARE(stored(), expected);
        CHECKED(leaveAndQuit(fe));
    }

    // Stream settings -> Storages: a list file of the user's is added and made active from the
    // keys; the repository is checked after each, and Streams then shows that list.
    void streamListAddedAndMadeActiveFromTheKeys()
    {
        FrontendRun fe({{"Home", "Near", "http://127.0.0.1:9/near", "", ""}});
        QVERIFY(fe.isValid());
        const QString work = fe.home() + "/work.res";
        QVERIFY(QDir().mkpath(fe.home()));
        {
            QFile file(work);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("\n\n[item]\nWork\nFar\nhttp://127.0.0.1:9/far\n[emptystring]\n[emptystring]\n");
        }
        const QByteArray workBytes = fileBytes(work);
        QVERIFY(fe.start());
        CHECKED(enterStreams("Home", "Near"));
        QVERIFY(pressKeys({"Escape"}));
        QTRY_VERIFY_WITH_TIMEOUT(menuShows("Orvane", "Streams"), 30000);
        QVERIFY(pressKeys({"Down", "Return"}));
        QTRY_VERIFY_WITH_TIMEOUT(menuShows("Stream settings", "Stations"), 30000);
        QVERIFY(pressKeys({"Down"}));
        QTRY_VERIFY_WITH_TIMEOUT(menuShows("Stream settings", "Storages"), 30000);
        QVERIFY(pressKeys({"Return"}));
        const QRect topRows(0, 0, FrontendRun::window.width(), FrontendRun::window.height() / 4);
        QTRY_VERIFY_WITH_TIMEOUT(dialogShows(topRows, {"Storage name"}, {"streams in homedir"}), 30000);

        QFont font("DejaVu Sans");
        font.setPixelSize(qRound(22 * FrontendRun::window.height() / 600.0));
        const ScreenText::Look label{font, QColor(0xe8, 0xee, 0xf7)};
        const QRect all(QPoint(0, 0), FrontendRun::window);
        auto popupShows = [&](const QString &text) { return ScreenText::shows(grabScreen(), all, label, text); };
        const QString repository = fe.userDir() + "/peercast.conf";
        const QByteArray home = "\n[item]\n[emptystring]\nfile\nstreams in homedir\n" + fe.userDir().toUtf8() + "/streams.res\n";

        // The active list offers: rename, add a stream list, cancel.
        QVERIFY(pressKeys({"Return"}));
        QTRY_VERIFY_WITH_TIMEOUT(popupShows("Stream list"), 30000);
        QVERIFY(pressKeys({"Down", "Return"}));
        QTRY_VERIFY_WITH_TIMEOUT(popupShows("File of the stream list"), 30000);
        QVERIFY(pressKeys({"asciitilde", "slash", "w", "o", "r", "k", "period", "r", "e", "s", "Return", "Return"}));
        QTRY_VERIFY_WITH_TIMEOUT(popupShows("Name of the stream list"), 30000);
        QVERIFY(pressKeys({"Return", "Return"}));
        QTRY_COMPARE_WITH_TIMEOUT(fileBytes(repository),
                                  "\n" + home.mid(0).replace("[emptystring]\nfile", "*\nfile")
                                      + "\n[item]\n[emptystring]\nfile\nwork\n" + work.toUtf8() + "\n",
                                  30000);
        QTRY_VERIFY_WITH_TIMEOUT(dialogShows(topRows, {}, {"work"}), 30000);
        keepScreenshot("settings-storages-added");

        // The cursor is on the new list: Enter, then "make this the active list".
        QVERIFY(pressKeys({"Return"}));
        QTRY_VERIFY_WITH_TIMEOUT(popupShows("Stream list"), 30000);
        QVERIFY(pressKeys({"Return"}));
        QTRY_COMPARE_WITH_TIMEOUT(fileBytes(repository),
                                  "\n" + home + "\n[item]\n*\nfile\nwork\n" + work.toUtf8() + "\n", 30000);
        QCOMPARE(fileBytes(work), workBytes);

        QVERIFY(pressKeys({"Escape"}));
        QTRY_VERIFY_WITH_TIMEOUT(menuShows("Stream settings", "Storages"), 30000);
        QVERIFY(pressKeys({"Escape"}));
        QTRY_VERIFY_WITH_TIMEOUT(menuShows("Orvane", "Stream settings"), 30000);
        QVERIFY(pressKeys({"Up"}));
        CHECKED(enterStreams("Work", "Far"));
        CHECKED(leaveAndQuit(fe));
    }

    // An M3U file in the home folder, typed in as "~/mix.m3u" from the station form, becomes a
    // new folder of the list.
    void playlistImportedFromTheKeys()
    {
        FrontendRun fe({{"Jazz", "Blue", "http://127.0.0.1:9/blue", "", ""}});
        QVERIFY(fe.isValid());
        QDir().mkpath(fe.home());
        QFile m3u(fe.home() + "/mix.m3u");
        QVERIFY(m3u.open(QIODevice::WriteOnly));
        m3u.write("#EXTM3U\n#EXTINF:-1,Mix One\nhttp://127.0.0.1:9/one\n");
        m3u.close();
        QVERIFY(fe.start());
        CHECKED(enterStreams("Jazz", "Blue"));
        QVERIFY(pressKeys({"e"}));
        QTRY_VERIFY_WITH_TIMEOUT(streamScreenShows("item2", "name: Blue", "browse_panel"), 30000);
        QStringList keys;
        for (int i = 0; i < 15; ++i)
            keys << "Down";
        keys << "Return";
        QVERIFY(pressKeys(keys));
        QFont font("DejaVu Sans");
        font.setPixelSize(qRound(22 * FrontendRun::window.height() / 600.0));
        const ScreenText::Look label{font, QColor(0xe8, 0xee, 0xf7)};
        const QRect all(QPoint(0, 0), FrontendRun::window);
        QTRY_VERIFY_WITH_TIMEOUT(ScreenText::shows(grabScreen(), all, label, "Playlist file to import (M3U, PLS, XSPF or OPML)"),
                                 30000);
        QVERIFY(pressKeys({"asciitilde", "slash", "m", "i", "x", "period", "m", "3", "u", "Return", "Return"}));
        QTRY_VERIFY_WITH_TIMEOUT(ScreenText::shows(grabScreen(), all, label, "Name of the new folder"), 30000);
        QVERIFY(pressKeys({"Return", "Return"}));
        QTRY_VERIFY_WITH_TIMEOUT(streamScreenShows("item1", "Mix One", "browse_panel"), 30000);
        QFile list(fe.userDir() + "/streams.res");
        QVERIFY(list.open(QIODevice::ReadOnly));
        QVERIFY(list.readAll().endsWith("\n[item]\nmix\nMix One\nhttp://127.0.0.1:9/one\n[emptystring]\n[emptystring]\n"));
        CHECKED(leaveAndQuit(fe));
    }

    // Y on a harvested link: the folder picker, Enter stores it in the folder at the cursor;
    // Y again offers the page's links as a new folder, named in the edit box.
    void harvestedLinkStoredFromTheKeys()
    {
        TestHttpServer pages;
        QVERIFY(pages.start());
        pages.route("/links.html", TestHttpServer::Response::page(
                                       "<html><body><a href=\"http://127.0.0.1:9/one.mp3\">One</a>\n"
                                       "<a href=\"http://127.0.0.1:9/two.mp3\">Two</a></body></html>\n"));
        FrontendRun fe({{"Mine", "Blue", "http://127.0.0.1:9/blue", "", ""},
                        {"Pages", "Link page", pages.baseUrl() + "/links.html", "a page of links", "html"}});
        QVERIFY(fe.isValid());
        QVERIFY(fe.start());
        CHECKED(enterStreams("Mine", "Blue"));
        const QString list = fe.userDir() + "/streams.res";
        QStringList expected = listRecords(list);
        QCOMPARE(expected.value(0), QStringLiteral("Mine|Blue|http://127.0.0.1:9/blue||"));

        QVERIFY(pressKeys({"Right"}));
        QTRY_VERIFY_WITH_TIMEOUT(streamScreenShows("item1", "Link page", "browse_panel"), 30000);
        QVERIFY(pressKeys({"Return"}));
        QTRY_VERIFY_WITH_TIMEOUT(streamScreenShows("item2", "Two", "browse_panel"), 30000);
        QVERIFY(pressKeys({"Down", "y"}));
        // The folders of the list in their order (the default list's after these two).
        QStringList folders;
        for (const QString &record : std::as_const(expected))
            if (!folders.contains(record.section('|', 0, 0)))
                folders << record.section('|', 0, 0);
        QTRY_VERIFY_WITH_TIMEOUT(streamScreenShows("item1", "Mine", "browse_panel")
                                     && streamScreenShows("item2", "Pages", "browse_panel"),
                                 30000);
        keepScreenshot("store-picker");
        QVERIFY(pressKeys({"Return"}));
        QTRY_VERIFY_WITH_TIMEOUT(stream->shows(grabScreen(), "status_panel", "message", "Stored \"Two\" in Mine"), 30000);
        expected.insert(1, "Mine|Two|http://127.0.0.1:9/two.mp3||");
        QCOMPARE(listRecords(list), expected);
        // Back on the links, where the cursor was.
        QVERIFY(streamScreenShows("item2", "Two", "browse_panel"));

        QVERIFY(pressKeys({"y"}));
        QTRY_VERIFY_WITH_TIMEOUT(streamScreenShows("item1", "Mine", "browse_panel"), 30000);
        // Past the folders and "a new folder ...".
        QStringList keys;
        for (int i = 0; i <= folders.size(); ++i)
            keys << "Down";
        QVERIFY(pressKeys(keys));
        // The row after "a new folder ...", of the folders, those two and "cancel".
        QTRY_VERIFY_WITH_TIMEOUT(streamScreenShows("itemposition",
                                                   QStringLiteral("%1 / %2").arg(folders.size() + 2).arg(folders.size() + 3),
                                                   "browse_panel"),
                                 30000);
        QVERIFY(pressKeys({"Return"}));
        QFont font("DejaVu Sans");
        font.setPixelSize(qRound(22 * FrontendRun::window.height() / 600.0));
        const QRect all(QPoint(0, 0), FrontendRun::window);
        QTRY_VERIFY_WITH_TIMEOUT(ScreenText::shows(grabScreen(), all, {font, QColor(0xe8, 0xee, 0xf7)}, "Name of the new folder"),
                                 30000);
        QVERIFY(pressKeys({"Return", "Return"}));
        QTRY_VERIFY_WITH_TIMEOUT(listRecords(list).size() == expected.size() + 2, 30000);
        expected << "Link page|One|http://127.0.0.1:9/one.mp3||" << "Link page|Two|http://127.0.0.1:9/two.mp3||";
        QCOMPARE(listRecords(list), expected);
        QVERIFY(pressKeys({"Escape"}));
        // The stream list, at the new folder.
        QTRY_VERIFY_WITH_TIMEOUT(streamScreenShows("item1", "One", "browse_panel")
                                     && streamScreenShows("item2", "Two", "browse_panel"),
                                 30000);
        // Nothing played: Escape leaves to the menu at once.
        QVERIFY(pressKeys({"Escape"}));
        QTRY_VERIFY_WITH_TIMEOUT(menuShows("Orvane", "Streams"), 30000);
        QVERIFY(pressKeys({"Escape"}));
        QCOMPARE(fe.finish(), 0);
    }

    // S turns speech on and the real espeak-ng speaks the selected row, then the row Down
    // reaches, into the file the settings name: a WAV with sound each time; the choice is kept.
    void speechSpeaksTheRows()
    {
        FrontendRun fe({{"Jazz", "Blue", "http://127.0.0.1:9/blue", "Blue notes", ""},
                        {"Jazz", "Cool", "http://127.0.0.1:9/cool", "", ""}});
        QVERIFY(fe.isValid());
        const QString wav = fe.path("speech.wav");
        QVERIFY(QDir().mkpath(fe.userDir()));
        QFile settings(fe.userDir() + "/settings.conf");
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("speech_file=" + wav.toUtf8() + "\n");
        settings.close();
        QVERIFY(fe.start());
        CHECKED(enterStreams("Jazz", "Blue"));
        QVERIFY(!QFile::exists(wav));

        QVERIFY(pressKeys({"s"}));
        QTRY_VERIFY_WITH_TIMEOUT(loudestSample(wav) > 1000, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(fileBytes(fe.userDir() + "/settings.conf").contains("speech=1"), 30000);
        // Gone with its words: the next one writes a new file.
        QTRY_VERIFY_WITH_TIMEOUT(fe.childCommandLine("espeak-ng").isEmpty(), 30000);
        QVERIFY(QFile::remove(wav));
        QVERIFY(pressKeys({"Down"}));
        QTRY_VERIFY_WITH_TIMEOUT(streamScreenShows("item2", "Cool", "browse_panel"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(loudestSample(wav) > 1000, 30000);
        CHECKED(leaveAndQuit(fe));
    }

    // Whatever played before, F and Enter take a video to full screen and back, with nothing
    // over it. Down is pressed before the video starts, so the lists' timeout falls while it
    // plays.
    void videoGoesFullScreen_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::newRow("first stream") << QStringList{};
        QTest::newRow("after audio") << QStringList{"Down", "Return", "playing", "Escape", "idle", "Up"};
        QTest::newRow("video, audio, video")
            << QStringList{"Return", "playing", "Escape", "idle", "Down", "Return", "playing", "Escape", "idle", "Up"};
        QTest::newRow("video twice") << QStringList{"Return", "playing", "Escape", "idle", "Down", "Up"};
        QTest::newRow("stopped while starting") << QStringList{"Return", "End", "idle", "Down", "Up"};
        QTest::newRow("address on the command line") << QStringList{"start"};
    }

    void videoGoesFullScreen()
    {
        QFETCH(QStringList, before);
        FrontendRun fe({{"Video", "Red video", redVideo(), "red", ""}, {"Video", "Tone", tone(), "a tone", ""}});
        QVERIFY(fe.isValid());
        if (before == QStringList{"start"}) {
            QVERIFY(fe.start({redVideo()}));
        } else {
            QVERIFY(fe.start());
            CHECKED(enterStreams("Video", "Red video"));
            for (const QString &step : before) {
                if (step == "playing" || step == "idle")
                    QTRY_COMPARE_WITH_TIMEOUT(status(), step, 30000);
                else
                    QVERIFY(pressKeys({step}));
            }
            QVERIFY(pressKeys({"Return"}));
        }

        QTRY_VERIFY_WITH_TIMEOUT(videoInPreview(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("playing"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(seconds(time()) >= 6, 30000);
        QVERIFY(pressKeys({"f"}));
        QTRY_VERIFY_WITH_TIMEOUT(videoFillsScreen(), 15000);
        keepScreenshot("video-full-screen");
        // Zoomed, then back to the preview.
        QVERIFY(pressKeys({"f"}));
        QVERIFY(pressKeys({"f"}));
        QTRY_VERIFY_WITH_TIMEOUT(videoInPreview(), 15000);
        int played = -1;
        QTRY_VERIFY_WITH_TIMEOUT((played = seconds(time())) >= 6, 15000);

        // Enter on a video that shows is full screen too, not a new start of the stream.
        QVERIFY(pressKeys({"Return"}));
        QTRY_VERIFY_WITH_TIMEOUT(videoFillsScreen(), 15000);
        QVERIFY(pressKeys({"f", "f"}));
        QTRY_VERIFY_WITH_TIMEOUT(videoInPreview(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(seconds(time()) >= played, 15000);
        CHECKED(leaveAndQuit(fe));
    }

    // A video opened by its address plays in the preview with no spectrum beside it.
    void videoByAddressHasNoSpectrum()
    {
        FrontendRun fe;
        QVERIFY(fe.isValid());
        QVERIFY(fe.start({redVideo()}));
        QTRY_VERIFY_WITH_TIMEOUT(videoInPreview(), 30000);
        int first = -1;
        QTRY_VERIFY_WITH_TIMEOUT((first = seconds(time())) > 0, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(seconds(time()) > first + 1, 30000);
        const double bars = greenShare(grabScreen(), stream->area("dyn_panel", "fft"));
        if (bars > 0.005)
            keepScreenshot("video-by-address-spectrum");
        QVERIFY2(bars <= 0.005, qPrintable(QString::number(bars)));
        CHECKED(leaveAndQuit(fe));
    }

    void addressOnTheCommandLinePlays_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("media file") << "file";
        QTest::newRow("internet radio") << "radio";
        QTest::newRow("playlist file") << "playlist";
    }

    void addressOnTheCommandLinePlays()
    {
        QFETCH(QString, kind);
        FrontendRun fe;
        QVERIFY(fe.isValid());
        QString address = fe.demoFile();
        QString plays = address;
        if (kind != "file") {
            IcecastServer *server = radio();
            QVERIFY(server);
            address = plays = server->url(mount);
        }
        if (kind == "playlist") {
            address = fe.path("radio.m3u");
            QFile list(address);
            QVERIFY(list.open(QIODevice::WriteOnly));
            list.write("#EXTM3U\n#EXTINF:-1,Loopback live\n" + plays.toUtf8() + "\n");
        }

        QVERIFY(fe.start({address}));
        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("playing"), 30000);
        QCOMPARE(playerAddress(fe), plays);
        int first = -1;
        QTRY_VERIFY_WITH_TIMEOUT((first = seconds(time())) > 0, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(seconds(time()) > first, 30000);
        CHECKED(leaveAndQuit(fe));
    }

    // A radio opened from the command line is stored with Y while it plays, into a new folder
    // named in the edit box; it goes on playing.
    void addressOnTheCommandLineStored()
    {
        IcecastServer *server = radio();
        QVERIFY(server);
        FrontendRun fe;
        QVERIFY(fe.isValid());
        const QString address = server->url(mount);
        QVERIFY(fe.start({address}));
        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("playing"), 30000);
        QVERIFY(pressKeys({"y"}));
        // The picker: the folders, then "a new folder ..." (the default list's folders).
        const QString list = fe.userDir() + "/streams.res";
        QStringList folders;
        for (const QString &record : listRecords(list))
            if (!folders.contains(record.section('|', 0, 0)))
                folders << record.section('|', 0, 0);
        QTRY_VERIFY_WITH_TIMEOUT(streamScreenShows("item1", folders.value(0), "browse_panel"), 30000);
        QStringList keys;
        for (int i = 0; i < folders.size(); ++i)
            keys << "Down";
        QVERIFY(pressKeys(keys));
        QTRY_VERIFY_WITH_TIMEOUT(streamScreenShows("itemposition",
                                                   QStringLiteral("%1 / %2").arg(folders.size() + 1).arg(folders.size() + 2),
                                                   "browse_panel"),
                                 30000);
        QVERIFY(pressKeys({"Return"}));
        QFont font("DejaVu Sans");
        font.setPixelSize(qRound(22 * FrontendRun::window.height() / 600.0));
        const QRect all(QPoint(0, 0), FrontendRun::window);
        QTRY_VERIFY_WITH_TIMEOUT(ScreenText::shows(grabScreen(), all, {font, QColor(0xe8, 0xee, 0xf7)}, "Name of the new folder"),
                                 30000);
        QVERIFY(pressKeys({"C", "m", "d", "Return", "Return"}));
        QTRY_COMPARE_WITH_TIMEOUT(listRecords(list).value(listRecords(list).size() - 1),
                                  QStringLiteral("Cmd|%1|%1||").arg(address), 30000);
        QCOMPARE(status(), QStringLiteral("playing"));
        QCOMPARE(playerAddress(fe), address);
        CHECKED(leaveAndQuit(fe));
    }
};

QTEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
