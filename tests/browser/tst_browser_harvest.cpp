/*
 * Takes a StreamBrowser through harvests, external addresses and player services, by key presses
 * or by invoking its slots by name, and compares its signals and lists with the logs of the
 * processes it starts. A harvest that yields one link plays or follows it, while one that yields
 * several shows them in a tree of their own. The parser is a fake script steered by environment
 * variables and files, and the player is fake as well. Both take their instructions when they
 * start, so a test sets these before the key press. init puts environment, Settings and player log
 * back before each test.
 */
#include <QtTest>

#include "../harvester/harvestertestenv.h"
#include "../player/stderrcapture.h"
#include "browsertestenv.h"
#include "harvester/streamharvester.h"
#include "playerlog.h"
#include "testhttpserver.h"
#include "tree/streamitem.h"

using namespace BrowserTestEnv;

namespace {

// Writes one item per map. QMap iterates in key order, so the elements come out sorted by tag, and
// values go in unescaped: they must hold no & or <.
QByteArray linkDocument(const QList<QMap<QByteArray, QByteArray>> &links)
{
    QByteArray doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<streams>\n";
    for (const auto &link : links) {
        doc += "  <item>\n";
        for (auto it = link.cbegin(); it != link.cend(); ++it)
            doc += "    <" + it.key() + ">" + it.value() + "</" + it.key() + ">\n";
        doc += "  </item>\n";
    }
    return doc + "</streams>\n";
}

// The one link is named "Found". An empty handler or pserv leaves its element out altogether
// instead of writing an empty one.
QByteArray oneLink(const QByteArray &url, const QByteArray &handler = {}, const QByteArray &pserv = {})
{
    QMap<QByteArray, QByteArray> link{{"name", "Found"}, {"url", url}};
    if (!handler.isEmpty())
        link["handler"] = handler;
    if (!pserv.isEmpty())
        link["pserv"] = pserv;
    return linkDocument({link});
}

// Keeps each busy signal in order, with its message. Tests clear the list before a step whose
// signals they want to see alone, because the end of an earlier harvest looks the same as the end
// of the next.
struct BusyLog : QObject
{
    QList<QPair<bool, QString>> received;
    void attach(StreamBrowser *browser)
    {
        connect(browser, &StreamBrowser::eventHarvesterBusy, this,
                [this](bool busy, QString message) { received.append({busy, message}); });
    }
    // False while nothing has been received, so it can be polled from the start of a harvest.
    bool last(bool busy, const QString &message) const
    {
        return !received.isEmpty() && received.last() == qMakePair(busy, message);
    }
};

// The shown tree and the list updates, as the screen sees them: "streams" or "links" (or the
// number of another tree), "folders", "items".
struct TreeLog : QObject
{
    QStringList events;
    void attach(StreamBrowser *browser)
    {
        connect(browser, &StreamBrowser::eventItemTreeSwitchedTo, this,
                [this](int mode) {
                    events << (mode == TreeMode::StreamList       ? QStringLiteral("streams")
                               : mode == TreeMode::HarvestedLinks ? QStringLiteral("links")
                                                                  : QString::number(mode));
                });
        // Updates of other kinds are left out, so that the sequences the tests compare hold only
        // tree switches and list updates.
        connect(browser, &StreamBrowser::eventValuesUpdated, this, [this](int type) {
            if (type == ValuesUpdate::FolderList)
                events << QStringLiteral("folders");
            else if (type == ValuesUpdate::ItemList)
                events << QStringLiteral("items");
        });
    }
};

// A page of three links as a parser prints it: values and meta data in the second, and a third
// that a page must not make us play.
const QByteArray threeLinks = R"(<?xml version="1.0" encoding="UTF-8"?>
<streams>
  <item><name>Stream A</name><url>http://radio.test/a</url></item>
  <item><name>Stream B</name><url>http://radio.test/b</url><descr>descr B</descr><pserv>svc</pserv>
    <subtitles>http://radio.test/b.srt</subtitles>
    <meta><name>News</name><viewer>inline</viewer><content>Headline</content></meta></item>
  <item><name>Stream C</name><url>file:///etc/passwd</url></item>
</streams>
)";

// Writes name, url and handler in this fixed order, without escaping. The result is a fragment
// that still needs the frame page() puts around it.
QByteArray link(const QByteArray &name, const QByteArray &url, const QByteArray &handler = {})
{
    return "  <item><name>" + name + "</name><url>" + url + "</url>"
           + (handler.isEmpty() ? QByteArray() : "<handler>" + handler + "</handler>") + "</item>\n";
}

// The same, by a name that no C library function shares.
QByteArray pageLink(const QByteArray &name, const QByteArray &url, const QByteArray &handler = {})
{
    // Inside this namespace link() hides a global function of that name. In the test class, which
    // is outside it, both would be found, and two string literals fit the C library's link(const
    // char *, const char *) better than this one. With three arguments only this one fits, so such
    // a call may use the short name there.
    return link(name, url, handler);
}

QByteArray page(const QByteArray &links)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<streams>\n" + links + "</streams>\n";
}

// Two pages on a loopback server: the first links to the second, which is a page of its own.
struct TwoPages
{
    // Owns the server the addresses point to, so it has to outlive the harvests of its pages.
    // first is valid only after start() has succeeded, as the port is not known before.
    TestHttpServer server;
    QString first;

    bool start()
    {
        if (!server.start())
            return false;
        const QByteArray base = server.baseUrl().toLatin1();
        first = server.baseUrl() + "/page1";
        // "Page two" is the middle link, row 1, so a cursor put back on it can be told from one
        // that simply stands on the first row. Its handler makes it a page to harvest; the links
        // without one are streams to play.
        server.route("/page1", TestHttpServer::Response::page(
                                   page(link("Stream A", "http://radio.test/a") + link("Page two", base + "/page2", "pls")
                                        + link("Stream C", "http://radio.test/c")),
                                   "text/xml"));
        server.route("/page2", TestHttpServer::Response::page(
                                   page(link("Deep one", "http://radio.test/d1") + link("Deep two", "http://radio.test/d2")),
                                   "text/xml"));
        // Has the fake parser print the page it was given, so that the served page becomes the
        // list of links. It is inherited by the parser process and so must be set before the first
        // key press.
        qputenv("QV_FAKE_ECHO_LIST", "1");
        return true;
    }
};

} // namespace

// What the browser does with harvests, external addresses and the player service: the real
// harvester with the fake parser script (pages from a loopback server where a download is
// needed), the real stream status with the fake player.
class TestBrowserHarvest : public QObject
{
    Q_OBJECT

    QTemporaryDir shared;
    // The path the fake player writes to, passed on through its environment. init removes the
    // file, so the runs counted are those of the current test.
    QString log;

    static QString status(Rig &rig) { return rig.browser->getStreamParameter(StreamBrowser::StreamStatusText); }

    // For tests whose player runs in "hold" mode and is ended by the End key. Both states are
    // accepted, since "stopped" may already have become "idle" when it is read. When the wait
    // fails, the macro returns from this helper only: the test is marked as failed but goes on.
    static void stopAndWait(Rig &rig)
    {
        rig.browser->handlePressedKey(BrowserKey::End);
        QTRY_VERIFY_WITH_TIMEOUT(status(rig) == "stopped" || status(rig) == "idle", 10000);
    }

    // One stored page in the folder "Pages". With the default handler "*page" the address goes
    // straight to the parser, so page.test need not exist; tests that serve a real page pass
    // "pls", which has it downloaded first.
    static QList<QStringList> pageItem(const QString &url = QStringLiteral("http://page.test/list"),
                                       const QString &handler = QStringLiteral("*page"))
    {
        return {{"Pages", "Page", url, "page descr", handler}};
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(shared.isValid());
        QVERIFY(installPlayerXml(shared));
        QVERIFY(HarvesterTestEnv::installFakeParser());
        log = homePath(QStringLiteral("player.log"));
        qputenv("FAKEPLAYER_LOG", log.toLocal8Bit());
    }

    // Environment variables and current Settings outlive a test function. Some tests change the
    // player's transcript and mode or make the parser sleep, and without this the next test would
    // start with their values.
    void init()
    {
        Settings::setCurrent(settingsWithoutReconnect());
        QFile::remove(log);
        HarvesterTestEnv::resetFake();
        qputenv("FAKEPLAYER_TRANSCRIPT", transcript("playing").toLocal8Bit());
        qputenv("FAKEPLAYER_MODE", "hold");
    }

    void oneLinkPlayedOnlyWhileIdle()
    {
        // The parser's output has to be in place before Select, which starts the harvest.
        QVERIFY(HarvesterTestEnv::setOutput(oneLink("http://radio.test/s0")));
        Rig rig(pageItem());
        BusyLog busy;
        busy.attach(rig.browser.get());

        QVERIFY(rig.browser->handlePressedKey(BrowserKey::Select));
        // Checked without waiting: the busy message is sent while the key press is still being
        // handled.
        QCOMPARE(busy.received.value(0), qMakePair(true, QStringLiteral("fetching data")));
        QTRY_VERIFY(busy.last(false, ""));
        QTRY_COMPARE(PlayerLog::startedUrls(log), QStringList{"http://radio.test/s0"});
        // The link has no handler, so it goes to the player and the parser is not run a second
        // time.
        QCOMPARE(HarvesterTestEnv::calls().size(), 1);
        QVERIFY(HarvesterTestEnv::calls().first().contains("\"http://page.test/list\""));
        // Played under the harvested page's name and description.
        QCOMPARE(rig.browser->getStreamParameter(StreamBrowser::StreamName), QStringLiteral("Page"));
        QCOMPARE(rig.browser->getStreamParameter(StreamBrowser::StreamDescr), QStringLiteral("page descr"));
        QCOMPARE(rig.browser->getHarvestedLink(), QStringLiteral("Page"));

        // The same report while the stream plays only clears the busy message.
        QTRY_COMPARE(status(rig), QStringLiteral("playing"));
        // Emptied so that the check below can be met only by the signal of this report, not by the
        // end of the real harvest.
        busy.received.clear();
        // A report of one link, just as the first harvest gave it. Acting on it would start the
        // player again over the running stream.
        QVERIFY(QMetaObject::invokeMethod(rig.browser.get(), "harvesterReady", Q_ARG(int, StreamHarvester::Finished), Q_ARG(uint, 1)));
        QVERIFY(busy.last(false, ""));
        // A second start would take a moment to reach the log, so its absence can be judged only
        // after some time has passed.
        QTest::qWait(1500);
        QCOMPARE(PlayerLog::startedUrls(log).size(), 1);
        QCOMPARE(status(rig), QStringLiteral("playing"));
        stopAndWait(rig);
    }

    void severalOrNoLinksPlayNothing_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("message");
        QTest::newRow("three") << 3 << "";
        QTest::newRow("none") << 0 << "no url's found";
    }

    // The message tells the two rows apart: three links end the busy state with an empty text,
    // none with "no url's found". In both the player is left alone and the status stays "idle".
    void severalOrNoLinksPlayNothing()
    {
        QFETCH(int, count);
        QFETCH(QString, message);
        QVERIFY(HarvesterTestEnv::setOutput(HarvesterTestEnv::itemsDocument(count)));
        Rig rig(pageItem());
        BusyLog busy;
        busy.attach(rig.browser.get());
        rig.browser->handlePressedKey(BrowserKey::Select);
        QTRY_VERIFY(busy.last(false, message));
        QTest::qWait(300);
        QVERIFY(PlayerLog::startedUrls(log).isEmpty());
        QCOMPARE(status(rig), QStringLiteral("idle"));
    }

    // Several links are listed under the page's name; a listed link plays as a stored item would.
    // The entries of a playlist that is a station's own address are its servers: the first
    // plays and nothing is listed. The same playlist reached from a page is listed.
    void stationPlaylistOrPageLinks_data()
    {
        QTest::addColumn<bool>("fromPage");
        QTest::newRow("the station's own address") << false;
        QTest::newRow("reached from a page") << true;
    }

    void stationPlaylistOrPageLinks()
    {
        QFETCH(bool, fromPage);
        const QByteArray servers = QByteArray("<streams>\n") + pageLink("One", "http://radio.test/one") + pageLink("Two", "http://radio.test/two")
                                   + "</streams>\n";
        const QString playlist = QStringLiteral("http://page.test/station.pls");
        // The page needs a second link besides the station. With the playlist alone it would be a
        // harvest of one link, which is followed at once, and there would be no list to choose
        // from.
        if (fromPage)
            QVERIFY(HarvesterTestEnv::setOutput(QByteArray("<streams>\n") + pageLink("Station", playlist.toLatin1(), "*page")
                                                + pageLink("Other", "http://radio.test/other") + "</streams>\n"));
        else
            QVERIFY(HarvesterTestEnv::setOutput(servers));
        Rig rig(pageItem(fromPage ? QStringLiteral("http://page.test/list") : playlist));
        QVERIFY(rig.browser->handlePressedKey(BrowserKey::Select));
        if (fromPage) {
            QTRY_COMPARE(rig.browser->getTreeMode(), TreeMode::HarvestedLinks);
            // Replaces what the parser prints before the station is chosen, so the second harvest
            // returns the two servers.
            QVERIFY(HarvesterTestEnv::setOutput(servers));
            QVERIFY(rig.browser->handlePressedKey(BrowserKey::Select)); // the station's playlist
            // The tree is the links tree already, so its mode would not show that the second
            // harvest has ended; only the new rows do.
            QTRY_COMPARE(rig.items(), (QStringList{" One", " Two"}));
            QVERIFY(PlayerLog::startedUrls(log).isEmpty());
            return;
        }
        QTRY_COMPARE(PlayerLog::startedUrls(log), QStringList{"http://radio.test/one"});
        // The player takes the first entry and the stream list stays up, although the harvest
        // found two links.
        QCOMPARE(rig.browser->getTreeMode(), TreeMode::StreamList);
        QTRY_COMPARE(status(rig), QStringLiteral("playing"));
        // Returns true because a stream is playing and the key stops it; when idle in the stream
        // list the browser leaves the key to the screen.
        QVERIFY(rig.browser->handlePressedKey(BrowserKey::Escape));
    }

    void severalLinksListed()
    {
        QVERIFY(HarvesterTestEnv::setOutput(threeLinks));
        Rig rig(pageItem());
        BusyLog busy;
        busy.attach(rig.browser.get());
        TreeLog trees;
        trees.attach(rig.browser.get());

        QVERIFY(rig.browser->handlePressedKey(BrowserKey::Select));
        QTRY_COMPARE(rig.browser->getTreeMode(), TreeMode::HarvestedLinks);
        QVERIFY(busy.last(false, ""));
        // The screen lists the folders and their items once.
        QCOMPARE(trees.events.mid(trees.events.indexOf("links")), (QStringList{"links", "folders"}));
        // The first page harvested has no page before it.
        QCOMPARE(rig.folders(), (QStringList{" Page", " streams"}));
        // The file address is listed like the others; it is refused only when it is chosen.
        QCOMPARE(rig.items(), (QStringList{" Stream A", " Stream B", " Stream C"}));
        QCOMPARE(rig.browser->getCurrentFolderCaption(), QStringLiteral("Links on Page"));
        QVERIFY(PlayerLog::startedUrls(log).isEmpty());

        rig.browser->handlePressedKey(BrowserKey::NextItem);
        QCOMPARE(rig.browser->getCurrentFolderAction(), FolderAction::PlayStream);
        QVERIFY(rig.browser->handlePressedKey(BrowserKey::Select));
        QTRY_COMPARE(PlayerLog::startedUrls(log), QStringList{"http://radio.test/b"});
        // A link chosen from the list plays under its own name and description, not under the
        // page's as a single link does.
        QCOMPARE(rig.browser->getStreamParameter(StreamBrowser::StreamName), QStringLiteral("Stream B"));
        QCOMPARE(rig.browser->getStreamParameter(StreamBrowser::StreamDescr), QStringLiteral("descr B"));
        // The subtitle address reaches the player as an argument of its own. The stream address is
        // still the last one, which is what startedUrls reads.
        QVERIFY(FakePlayer::logValues(FakePlayer::readLog(log), "arg").contains("http://radio.test/b.srt"));
        QTRY_COMPARE(status(rig), QStringLiteral("playing"));
        // Its player service starts with it: the parser's second run, with one argument.
        QTRY_COMPARE(HarvesterTestEnv::calls().size(), 2);
        // Directory, script and one argument. The first run was the harvest of the page.
        QCOMPARE(HarvesterTestEnv::calls().last().size(), 3);

        // A link that is no network stream is refused, and the stream goes on.
        rig.browser->handlePressedKey(BrowserKey::NextItem);
        rig.browser->handlePressedKey(BrowserKey::Select);
        QCOMPARE(rig.messages.received.last(),
                 qMakePair(QStringLiteral("Link refused: not a network stream"), QStringLiteral("file:///etc/passwd")));
        QTest::qWait(300);
        QCOMPARE(PlayerLog::startedUrls(log).size(), 1);
        QCOMPARE(status(rig), QStringLiteral("playing"));

        // ESCAPE stops the stream first and leaves the links shown.
        QVERIFY(rig.browser->handlePressedKey(BrowserKey::Escape));
        QTRY_VERIFY(status(rig) == "stopped" || status(rig) == "idle");
        QCOMPARE(rig.browser->getTreeMode(), TreeMode::HarvestedLinks);
    }

    void leavingTheLinks_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("streams folder") << false;
        QTest::newRow("escape while idle") << true;
    }

    // Both ways out must have the same effect: the stream list is shown again with the stored
    // page. The folder way first checks that the folder after the page is the one that leads back.
    void leavingTheLinks()
    {
        QFETCH(bool, escape);
        QVERIFY(HarvesterTestEnv::setOutput(HarvesterTestEnv::itemsDocument(3)));
        Rig rig(pageItem());
        rig.browser->handlePressedKey(BrowserKey::Select);
        QTRY_COMPARE(rig.browser->getTreeMode(), TreeMode::HarvestedLinks);
        if (!escape) {
            rig.browser->handlePressedKey(BrowserKey::NextFolder);
            QCOMPARE(rig.browser->getCurrentFolderCaption(), QStringLiteral("Back to the stream list"));
            QCOMPARE(rig.browser->getCurrentFolderAction(), FolderAction::BackToStreams);
        }
        // Attached only now, so that the events compared are those of leaving and not those of the
        // harvest before.
        TreeLog trees;
        trees.attach(rig.browser.get());
        QVERIFY(rig.browser->handlePressedKey(escape ? BrowserKey::Escape : BrowserKey::Select));
        QCOMPARE(rig.browser->getTreeMode(), TreeMode::StreamList);
        QCOMPARE(trees.events, (QStringList{"streams", "folders"}));
        QCOMPARE(rig.folders(), QStringList{" Pages"});
        QCOMPARE(rig.items(), QStringList{" Page"});
        // Back in the stream list ESCAPE is the screen's again.
        QVERIFY(!rig.browser->handlePressedKey(BrowserKey::Escape));
    }

    // "back" harvests the page before again and puts the cursor on the link chosen there; it
    // lists it while a stream from the later page plays on.
    void backListsThePreviousPage()
    {
        // Walks from page 1 to page 2, plays a stream there and goes back. The server's request
        // count tells which pages were really fetched.
        TwoPages pages;
        QVERIFY(pages.start());
        Rig rig(pageItem(pages.first, QStringLiteral("pls")));
        rig.browser->handlePressedKey(BrowserKey::Select);
        QTRY_COMPARE(rig.items(), (QStringList{" Stream A", " Page two", " Stream C"}));

        rig.browser->handlePressedKey(BrowserKey::NextItem);
        rig.browser->handlePressedKey(BrowserKey::Select);
        QTRY_COMPARE(rig.items(), (QStringList{" Deep one", " Deep two"}));
        QCOMPARE(rig.folders(), (QStringList{" Page two", " back", " streams"}));
        QCOMPARE(pages.server.requests().size(), 2);

        // The cursor is on the first link of the new page, "Deep one", whose address ends in d1.
        rig.browser->handlePressedKey(BrowserKey::Select);
        QTRY_COMPARE(status(rig), QStringLiteral("playing"));

        BusyLog busy;
        busy.attach(rig.browser.get());
        // One step from the page's own folder leads to "back"; "streams" is the folder after it.
        rig.browser->handlePressedKey(BrowserKey::NextFolder);
        QCOMPARE(rig.browser->getCurrentFolderAction(), FolderAction::HarvestBack);
        rig.browser->handlePressedKey(BrowserKey::Select);
        QCOMPARE(busy.received.value(0), qMakePair(true, QStringLiteral("fetching data")));
        // The folder list is polled because the tree mode is the same before and after. Page 1 has
        // no "back" again, so the step back was taken off the history and not added to it.
        QTRY_COMPARE(rig.folders(), (QStringList{" Page", " streams"}));
        QCOMPARE(rig.browser->getTreeMode(), TreeMode::HarvestedLinks);
        int row = -1;
        QCOMPARE(rig.items(10, &row), (QStringList{" Stream A", " Page two", " Stream C"}));
        QCOMPARE(row, 1);
        QCOMPARE(rig.browser->getCurrentStreamItem()->getName(), QStringLiteral("Page two"));
        // Page 1, page 2 and page 1 again: going back fetches the page anew instead of showing a
        // list kept from before.
        QCOMPARE(pages.server.requests().size(), 3);
        QCOMPARE(pages.server.requests().last().target, QByteArray("/page1"));
        QCOMPARE(status(rig), QStringLiteral("playing"));
        // Still the one run started on page 2, so listing the earlier page did not touch the
        // player.
        QCOMPARE(PlayerLog::startedUrls(log), QStringList{"http://radio.test/d1"});
        stopAndWait(rig);
    }

    // Pages chosen one after the other while the first one's parser still works: the last
    // choice is harvested and played.
    void quickSelectionsLastPlays()
    {
        Rig rig({{"Pages", "P1", "http://page.test/1", "d", "*p"},
                 {"Pages", "P2", "http://page.test/2", "d", "*p"},
                 {"Pages", "P3", "http://page.test/3", "d", "*p"}});
        BusyLog busy;
        busy.attach(rig.browser.get());
        const QString dir = HarvesterTestEnv::parserDir();
        for (const char *name : {"first", "second", "third"})
            QVERIFY(HarvesterTestEnv::writeFile(dir + name + ".xml", oneLink(QByteArray("http://radio.test/") + name)));
        // Far longer than the 10 seconds allowed below. The test can pass only if the first parser
        // is stopped, not if the browser waits for it to end.
        qputenv("QV_FAKE_SLEEP", "60");
        qputenv("QV_FAKE_OUTPUT", (dir + "first.xml").toLocal8Bit());
        QVERIFY(rig.browser->handlePressedKey(BrowserKey::Select));
        // The first parser must have started, and so have its own copy of the environment, before
        // the sleep is unset and the output is changed for the ones after it.
        QTRY_COMPARE(HarvesterTestEnv::calls().size(), 1);
        qunsetenv("QV_FAKE_SLEEP");
        qputenv("QV_FAKE_OUTPUT", (dir + "second.xml").toLocal8Bit());
        rig.browser->handlePressedKey(BrowserKey::NextItem);
        rig.browser->handlePressedKey(BrowserKey::Select);
        qputenv("QV_FAKE_OUTPUT", (dir + "third.xml").toLocal8Bit());
        rig.browser->handlePressedKey(BrowserKey::NextItem);
        rig.browser->handlePressedKey(BrowserKey::Select);
        QTRY_COMPARE_WITH_TIMEOUT(PlayerLog::startedUrls(log), QStringList{"http://radio.test/third"}, 10000);
        QVERIFY(busy.last(false, ""));
        // Ending the first parser early must not be reported as a failure of that parser.
        QVERIFY(!busy.received.contains(qMakePair(false, QStringLiteral("parser problem, test parser on commandline"))));
        // Two runs for three choices: P1 and P3. P2 was replaced by P3 before its own parser was
        // started.
        QCOMPARE(HarvesterTestEnv::calls().size(), 2);
        QVERIFY(HarvesterTestEnv::calls().last().contains("\"http://page.test/3\""));
        QCOMPARE(rig.browser->getStreamParameter(StreamBrowser::StreamName), QStringLiteral("P3"));
        stopAndWait(rig);
    }

    void leavingTheLinksCancelsTheirHarvest_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("streams folder") << false;
        QTest::newRow("escape while idle") << true;
    }

    // A page chosen on the links is still coming when the links are left: it is dropped, and
    // the stream list stays.
    void leavingTheLinksCancelsTheirHarvest()
    {
        // Lists page 1, chooses its slow page and leaves while that download is under way. The
        // harvest given up must neither bring the links back nor reach the parser.
        QFETCH(bool, escape);
        TestHttpServer server;
        QVERIFY(server.start());
        const QByteArray base = server.baseUrl().toLatin1();
        server.route("/page1", TestHttpServer::Response::page(
                                   page(pageLink("Stream A", "http://radio.test/a") + pageLink("Slow page", base + "/slow", "pls")),
                                   "text/xml"));
        // The body is much shorter than the 100000 bytes given as its length, so the download
        // stays incomplete. The connection would last 20 seconds, while the test waits 5 for it to
        // close: only the browser giving up the download can end it in time.
        TestHttpServer::Response slow = TestHttpServer::Response::shortOfLength(
            page(pageLink("Late A", "http://radio.test/la") + pageLink("Late B", "http://radio.test/lb")), 100000);
        slow.lifetimeMs = 20000;
        server.route("/slow", slow);
        qputenv("QV_FAKE_ECHO_LIST", "1");
        Rig rig(pageItem(QString::fromLatin1(base + "/page1"), QStringLiteral("pls")));
        rig.browser->handlePressedKey(BrowserKey::Select);
        QTRY_COMPARE(rig.items(), (QStringList{" Stream A", " Slow page"}));
        rig.browser->handlePressedKey(BrowserKey::NextItem);
        rig.browser->handlePressedKey(BrowserKey::Select);
        // Two requests and one open connection show that the slow page is being received. Leaving
        // earlier would test a harvest that had not begun.
        QTRY_COMPARE(server.requests().size(), 2);
        QTRY_COMPARE(server.openConnections(), 1);

        BusyLog busy;
        busy.attach(rig.browser.get());
        TreeLog trees;
        trees.attach(rig.browser.get());
        if (!escape) {
            rig.browser->handlePressedKey(BrowserKey::NextFolder);
            QCOMPARE(rig.browser->getCurrentFolderAction(), FolderAction::BackToStreams);
        }
        QVERIFY(rig.browser->handlePressedKey(escape ? BrowserKey::Escape : BrowserKey::Select));
        QCOMPARE(rig.browser->getTreeMode(), TreeMode::StreamList);
        // Exactly one signal: the cancel ends the busy state, and no message of the harvest itself
        // follows it.
        QCOMPARE(busy.received, (QList<QPair<bool, QString>>{{false, "harvest cancelled"}}));
        QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 0, 5000);
        QCOMPARE(trees.events.mid(trees.events.indexOf("streams")), (QStringList{"streams", "folders"}));
        // The parser ran for page 1 only; what had arrived of the slow page was not handed to it.
        QCOMPARE(HarvesterTestEnv::calls().size(), 1);
    }

    // Choosing a stored page does not count as a choice on the page shown last: "back" from the
    // new page lands on the link chosen there, or on the first when none was.
    void storedPageKeepsTheChoicesOfThePages()
    {
        // The path taken is Page, Page two, the stream list, Other, and then back twice. What
        // counts is the row the cursor lands on after each step back.
        TwoPages pages;
        QVERIFY(pages.start());
        const QByteArray base = pages.server.baseUrl().toLatin1();
        pages.server.route("/page3", TestHttpServer::Response::page(
                                         page(pageLink("Other one", "http://radio.test/o1") + pageLink("Other two", "http://radio.test/o2")),
                                         "text/xml"));
        Rig rig({{"Pages", "Page", pages.first, "d", "pls"},
                 {"Pages", "Other", QString::fromLatin1(base + "/page3"), "d", "pls"}});
        rig.browser->handlePressedKey(BrowserKey::Select);
        QTRY_COMPARE(rig.items(), (QStringList{" Stream A", " Page two", " Stream C"}));
        rig.browser->handlePressedKey(BrowserKey::NextItem);
        rig.browser->handlePressedKey(BrowserKey::Select);
        QTRY_COMPARE(rig.items(), (QStringList{" Deep one", " Deep two"}));

        // Two steps, because page 2 has "back" between its own folder and "streams".
        rig.browser->handlePressedKey(BrowserKey::NextFolder);
        rig.browser->handlePressedKey(BrowserKey::NextFolder);
        QCOMPARE(rig.browser->getCurrentFolderAction(), FolderAction::BackToStreams);
        rig.browser->handlePressedKey(BrowserKey::Select);
        QCOMPARE(rig.browser->getTreeMode(), TreeMode::StreamList);
        // The stored page "Other" is on row 1 of the stream list. That number must not be taken
        // for a choice on page 2, the page listed last.
        rig.browser->handlePressedKey(BrowserKey::NextItem);
        QCOMPARE(rig.browser->getCurrentStreamItem()->getName(), QStringLiteral("Other"));
        rig.browser->handlePressedKey(BrowserKey::Select);
        QTRY_COMPARE(rig.items(), (QStringList{" Other one", " Other two"}));

        rig.browser->handlePressedKey(BrowserKey::NextFolder);
        QCOMPARE(rig.browser->getCurrentFolderAction(), FolderAction::HarvestBack);
        rig.browser->handlePressedKey(BrowserKey::Select);
        QTRY_COMPARE(rig.folders(), (QStringList{" Page two", " back", " streams"}));
        int row = -1;
        QCOMPARE(rig.items(10, &row), (QStringList{" Deep one", " Deep two"}));
        // Row 0, "Deep one", as no link was chosen on page 2. Had the row of the stored page been
        // noted for it, this would be 1, "Deep two".
        QCOMPARE(row, 0);

        rig.browser->handlePressedKey(BrowserKey::NextFolder);
        rig.browser->handlePressedKey(BrowserKey::Select);
        QTRY_COMPARE(rig.folders(), (QStringList{" Page", " streams"}));
        QCOMPARE(rig.items(10, &row), (QStringList{" Stream A", " Page two", " Stream C"}));
        // On page 1 "Page two" was chosen, so the cursor is back on row 1, even with another page
        // harvested in between.
        QCOMPARE(row, 1);
    }

    // The page before is gone: going back fails and leaves no history, so "back" then returns
    // to the stream list and ends the busy state it began.
    void backWithoutHistoryReturnsToTheStreams()
    {
        TwoPages pages;
        QVERIFY(pages.start());
        Rig rig(pageItem(pages.first, QStringLiteral("pls")));
        rig.browser->handlePressedKey(BrowserKey::Select);
        QTRY_COMPARE(rig.items().size(), 3);
        rig.browser->handlePressedKey(BrowserKey::NextItem);
        rig.browser->handlePressedKey(BrowserKey::Select);
        QTRY_COMPARE(rig.items(), (QStringList{" Deep one", " Deep two"}));

        TestHttpServer::Response gone = TestHttpServer::Response::page("gone");
        gone.status = 404;
        gone.reason = "Not Found";
        // Page 1 has been listed once by now, so it is in the history; from here on the server
        // answers it with 404.
        pages.server.route("/page1", gone);
        BusyLog busy;
        busy.attach(rig.browser.get());
        rig.browser->handlePressedKey(BrowserKey::NextFolder);
        rig.browser->handlePressedKey(BrowserKey::Select);
        QTRY_VERIFY(busy.last(false, "parser problem, test parser on commandline"));
        // A harvest that fails leaves the list shown as it was, with the "back" folder and the
        // cursor on it. The next Select is therefore "back" once more.
        QCOMPARE(rig.folders(), (QStringList{" Page two", " back", " streams"}));

        TreeLog trees;
        trees.attach(rig.browser.get());
        busy.received.clear();
        rig.browser->handlePressedKey(BrowserKey::Select);
        // Both signals come within the key press. The busy state begins before the history turns
        // out to be empty, so it has to be ended again, or the screen would go on showing
        // "fetching data".
        QCOMPARE(busy.received, (QList<QPair<bool, QString>>{{true, "fetching data"}, {false, ""}}));
        QCOMPARE(rig.browser->getTreeMode(), TreeMode::StreamList);
        QCOMPARE(trees.events, (QStringList{"streams", "folders"}));
        QCOMPARE(rig.folders(), QStringList{" Pages"});
        // Page 1, page 2 and the failed page 1: the second "back" asked the server for nothing.
        QCOMPARE(pages.server.requests().size(), 3);
    }

    // The information list of a listed link, and back to the links; a harvest that ends while
    // the information list is up leaves it there and is shown when it is left.
    void informationListAndTheLinks()
    {
        // Opens the information list from two places: on a listed link, where leaving it returns
        // to the links, and on the stored page while its harvest still runs.
        QVERIFY(HarvesterTestEnv::setOutput(threeLinks));
        Rig rig(pageItem());
        rig.browser->handlePressedKey(BrowserKey::Select);
        QTRY_COMPARE(rig.browser->getTreeMode(), TreeMode::HarvestedLinks);
        rig.browser->handlePressedKey(BrowserKey::NextItem);

        QVERIFY(rig.browser->handlePressedKey(BrowserKey::Inspect));
        QCOMPARE(rig.browser->getTreeMode(), TreeMode::InformationList);
        // Each row begins with "I". The empty handler is shown as "default", and the link's meta
        // entry appears under its own name, "News". The folder is the page the link was found on.
        QCOMPARE(rig.items(), (QStringList{"Ifolder: Page", "Iurl: http://radio.test/b", "Idescr: descr B",
                                           "Ihandler: default", "Ipserv: svc", "INews: Headline"}));
        TreeLog trees;
        trees.attach(rig.browser.get());
        QVERIFY(rig.browser->handlePressedKey(BrowserKey::Inspect));
        QCOMPARE(rig.browser->getTreeMode(), TreeMode::HarvestedLinks);
        // Returning from the information list also updates the items, unlike a fresh harvest,
        // after which the folder update is enough.
        QCOMPARE(trees.events, (QStringList{"links", "folders", "items"}));
        QCOMPARE(rig.folders(), (QStringList{" Page", " streams"}));
        QCOMPARE(rig.browser->getCurrentStreamItem()->getName(), QStringLiteral("Stream B"));

        // Harvest again and look at the page's details while the parser still works.
        rig.browser->handlePressedKey(BrowserKey::NextFolder);
        rig.browser->handlePressedKey(BrowserKey::Select);
        QCOMPARE(rig.browser->getTreeMode(), TreeMode::StreamList);
        // One second of parser time leaves room to open the information list before the harvest
        // ends.
        qputenv("QV_FAKE_SLEEP", "1");
        QVERIFY(HarvesterTestEnv::setOutput(HarvesterTestEnv::itemsDocument(2)));
        BusyLog busy;
        busy.attach(rig.browser.get());
        rig.browser->handlePressedKey(BrowserKey::Select);
        QVERIFY(rig.browser->handlePressedKey(BrowserKey::Inspect));
        QTRY_VERIFY_WITH_TIMEOUT(busy.last(false, ""), 10000);
        QCOMPARE(rig.browser->getTreeMode(), TreeMode::InformationList);
        // The list still describes the stored page, so the harvest that ended did not change what
        // is being read.
        QCOMPARE(rig.items().value(0), QStringLiteral("Ifolder: Pages"));
        QVERIFY(rig.browser->handlePressedKey(BrowserKey::Inspect));
        // Leaving leads to the links found in the meantime, not to the stream list from which the
        // information was opened.
        QCOMPARE(rig.browser->getTreeMode(), TreeMode::HarvestedLinks);
        QCOMPARE(rig.items(), (QStringList{" Stream 0", " Stream 1"}));
    }

    // A harvest that ends while the store picker is open leaves it up; leaving it shows the
    // links found.
    void pickerStaysWhileAHarvestEnds()
    {
        // The picker has to open before the harvest ends, so the parser is made to take a second.
        QVERIFY(HarvesterTestEnv::setOutput(HarvesterTestEnv::itemsDocument(2)));
        qputenv("QV_FAKE_SLEEP", "1");
        Rig rig(pageItem());
        BusyLog busy;
        busy.attach(rig.browser.get());
        QVERIFY(rig.browser->handlePressedKey(BrowserKey::Select));
        // No row is marked, so the key is about the current one, the stored page; the caption
        // checked below names it.
        QVERIFY(rig.browser->handlePressedKey(BrowserKey::StoreMarked));
        QVERIFY(rig.browser->inStationForm());
        QTRY_VERIFY_WITH_TIMEOUT(busy.last(false, ""), 10000);
        QVERIFY(rig.browser->inStationForm());
        QCOMPARE(rig.browser->getCurrentFolderCaption(), QStringLiteral("Store \"Page\" in the folder"));
        QVERIFY(rig.browser->handlePressedKey(BrowserKey::Escape));
        QCOMPARE(rig.browser->getTreeMode(), int(TreeMode::HarvestedLinks));
        QCOMPARE(rig.items(), (QStringList{" Stream 0", " Stream 1"}));
    }

    void harvestedLinkSchemes_data()
    {
        QTest::addColumn<QByteArray>("url");
        QTest::addColumn<bool>("played");
        QTest::newRow("https") << QByteArray("https://radio.test/a") << true;
        QTest::newRow("rtsp") << QByteArray("rtsp://radio.test/a") << true;
        QTest::newRow("mmsh upper case") << QByteArray("MMSH://radio.test/a") << true;
        QTest::newRow("local file") << QByteArray("file:///etc/hostname") << false;
        QTest::newRow("disc") << QByteArray("dvd://1") << false;
        QTest::newRow("protocol chain") << QByteArray("ffmpeg://http://radio.test/a") << false;
        QTest::newRow("playlist option") << QByteArray("playlist://http://radio.test/a") << false;
        QTest::newRow("blank before scheme") << QByteArray(" http://radio.test/a") << false;
    }

    // A single link would be played at once, so each address is judged without anyone choosing it.
    // Both outcomes end the busy state with an empty message; only the user message and the
    // player's log tell them apart.
    void harvestedLinkSchemes()
    {
        QFETCH(QByteArray, url);
        QFETCH(bool, played);
        QVERIFY(HarvesterTestEnv::setOutput(oneLink(url)));
        Rig rig(pageItem());
        BusyLog busy;
        busy.attach(rig.browser.get());
        rig.browser->handlePressedKey(BrowserKey::Select);
        QTRY_VERIFY(busy.last(false, ""));
        if (played) {
            // The address is handed on as the page wrote it: the upper-case scheme is accepted and
            // not rewritten.
            QTRY_COMPARE(PlayerLog::startedUrls(log), QStringList{QString::fromLatin1(url)});
            QVERIFY(rig.messages.received.isEmpty());
            stopAndWait(rig);
            return;
        }
        QCOMPARE(rig.messages.received.size(), 1);
        // The message carries the address unchanged, even the leading blank that caused one of the
        // refusals.
        QCOMPARE(rig.messages.received.first(),
                 qMakePair(QStringLiteral("Link refused: not a network stream"), QString::fromLatin1(url)));
        QTest::qWait(300);
        QVERIFY(PlayerLog::startedUrls(log).isEmpty());
    }

    // Listed links that the parser reads itself (no download) are followed; other addresses that
    // are no network streams stay refused, whatever their handler.
    void parserAddressesFollowedFromTheList()
    {
        // The parser's output stays the same throughout, so following a link lists these three
        // again and the next one can be chosen from the new list.
        QVERIFY(HarvesterTestEnv::setOutput(page(link("Live", "icecast:http://radio.test/live", "*icecast")
                                                 + link("Countries", "radiobrowser://countries", "*radiobrowser")
                                                 + link("File", "file:///etc/passwd", "*page"))));
        Rig rig(pageItem());
        BusyLog busy;
        busy.attach(rig.browser.get());
        QVERIFY(rig.browser->handlePressedKey(BrowserKey::Select));
        QTRY_COMPARE(rig.browser->getTreeMode(), TreeMode::HarvestedLinks);
        // Each harvest lists the same links anew, with the cursor on the first.
        auto choose = [&rig](const QString &name) {
            // Three steps are enough for three links. The name is checked once more after the
            // loop, so a name not found gives false instead of selecting the wrong link.
            for (int i = 0; i < 3 && rig.browser->getCurrentStreamItem()->getName() != name; ++i)
                rig.browser->handlePressedKey(BrowserKey::NextItem);
            return rig.browser->getCurrentStreamItem()->getName() == name && rig.browser->handlePressedKey(BrowserKey::Select);
        };
        const QList<QPair<QString, QString>> followed{{"Live", "icecast:http://radio.test/live"},
                                                      {"Countries", "radiobrowser://countries"}};
        for (const auto &[name, address] : followed) {
            const int before = HarvesterTestEnv::calls().size();
            // Cleared before each choice; otherwise the end of the previous harvest would satisfy
            // the wait at once.
            busy.received.clear();
            QVERIFY(choose(name));
            QTRY_VERIFY(busy.last(false, ""));
            QCOMPARE(HarvesterTestEnv::calls().size(), before + 1);
            QVERIFY(HarvesterTestEnv::calls().last().contains("\"" + address + "\""));
        }
        const int before = HarvesterTestEnv::calls().size();
        QVERIFY(choose("File"));
        QVERIFY(!rig.messages.received.isEmpty());
        QCOMPARE(rig.messages.received.last(),
                 qMakePair(QStringLiteral("Link refused: not a network stream"), QStringLiteral("file:///etc/passwd")));
        QTest::qWait(300);
        // The handler "*page" alone does not get the file address to the parser: no run has been
        // added.
        QCOMPARE(HarvesterTestEnv::calls().size(), before);
    }

    // With a handler the single link would be harvested next if its address were allowed. The only
    // parser run is the one for the page itself.
    void refusedLinkNotFollowed()
    {
        QVERIFY(HarvesterTestEnv::setOutput(oneLink("file:///etc/passwd", "*page")));
        Rig rig(pageItem());
        rig.browser->handlePressedKey(BrowserKey::Select);
        QTRY_COMPARE(rig.messages.texts(), QStringList{"Link refused: not a network stream"});
        QTest::qWait(300);
        QCOMPARE(HarvesterTestEnv::calls().size(), 1);
    }

    // Pages of one link each, with a parser, are followed until a plain link plays.
    void chainOfPagesFollowed()
    {
        TestHttpServer server;
        QVERIFY(server.start());
        const QByteArray base = server.baseUrl().toLatin1();
        server.route("/page1", TestHttpServer::Response::page(oneLink(base + "/page2", "pls"), "text/xml"));
        server.route("/page2", TestHttpServer::Response::page(oneLink("http://radio.test/final"), "text/xml"));
        qputenv("QV_FAKE_ECHO_LIST", "1");

        // Page 1 has one link with a handler, so it leads to page 2; the link there has no handler
        // and goes to the player.
        Rig rig(pageItem(QString::fromLatin1(base + "/page1"), QStringLiteral("pls")));
        BusyLog busy;
        busy.attach(rig.browser.get());
        rig.browser->handlePressedKey(BrowserKey::Select);
        QTRY_COMPARE(PlayerLog::startedUrls(log), QStringList{"http://radio.test/final"});
        QCOMPARE(server.requests().size(), 2);
        // One busy message for each page, although Select was pressed once.
        QCOMPARE(busy.received.count(qMakePair(true, QStringLiteral("fetching data"))), 2);
        // The pages are far below 1 KB and the size is given in whole kilobytes, hence 0.
        QVERIFY(busy.received.contains(qMakePair(true, QStringLiteral("received 0 KB"))));
        // The name is still that of the stored item, not "Found" from the pages followed.
        QCOMPARE(rig.browser->getStreamParameter(StreamBrowser::StreamName), QStringLiteral("Page"));
        stopAndWait(rig);
    }

    // The player found no stream at an address: the address is harvested and its one link played.
    void addressWithoutStreamHarvested()
    {
        TestHttpServer server;
        QVERIFY(server.start());
        server.route("/station", TestHttpServer::Response::page(oneLink("http://radio.test/inside"), "text/xml"));
        qputenv("QV_FAKE_ECHO_LIST", "1");
        // The first player run finds no stream and, without "hold", ends by itself; that end is
        // what sends the browser to harvest the address.
        qputenv("FAKEPLAYER_TRANSCRIPT", transcript("nostream").toLocal8Bit());
        qputenv("FAKEPLAYER_MODE", "");

        // The handler is empty, so the address is first tried as a stream, although it is a page.
        Rig rig({record("A", "Station", server.baseUrl() + "/station", "d", "")});
        BusyLog busy;
        busy.attach(rig.browser.get());
        // The link found plays for real.
        QObject::connect(rig.browser.get(), &StreamBrowser::eventHarvesterBusy, [&](bool on, QString) {
            if (!on) {
                qputenv("FAKEPLAYER_TRANSCRIPT", transcript("playing").toLocal8Bit());
                qputenv("FAKEPLAYER_MODE", "hold");
            }
        });
        rig.browser->handlePressedKey(BrowserKey::Select);
        QTRY_COMPARE_WITH_TIMEOUT(PlayerLog::startedUrls(log),
                                  (QStringList{server.baseUrl() + "/station", "http://radio.test/inside"}), 10000);
        QCOMPARE(busy.received.value(0), qMakePair(true, QStringLiteral("fetching data")));
        QTRY_COMPARE(status(rig), QStringLiteral("playing"));
        // The link plays under the stored station's name, as it is the same station found another
        // way.
        QCOMPARE(rig.browser->getStreamParameter(StreamBrowser::StreamName), QStringLiteral("Station"));
        stopAndWait(rig);
    }

    // The second number has a meaning that depends on the first: a count of links, kilobytes
    // received, or the reason of a failure. The rows with an unknown reason or type expect no
    // signal at all.
    void harvesterReports_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<uint>("count");
        QTest::addColumn<bool>("emitted");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("stderrLine");

        QTest::newRow("links found") << int(StreamHarvester::LinksFound) << 7u << true << true << "url's found: 7" << "";
        QTest::newRow("received") << int(StreamHarvester::Receiving) << 12u << true << true << "received 12 KB" << "";
        QTest::newRow("invalid url") << int(StreamHarvester::Failed) << uint(StreamHarvester::InvalidUrl) << true << false << "invalid url" << "";
        QTest::newRow("no data") << int(StreamHarvester::Failed) << uint(StreamHarvester::DownloadFailed) << true << false << "no data received" << "";
        QTest::newRow("no url in data") << int(StreamHarvester::Failed) << uint(StreamHarvester::FetchStopped) << true << false << "no url in data" << "";
        QTest::newRow("parser") << int(StreamHarvester::Failed) << uint(StreamHarvester::ParserProblem) << true << false << "parser problem, test parser on commandline" << "";
        QTest::newRow("redirect loop") << int(StreamHarvester::Failed) << uint(StreamHarvester::TooManyRedirects) << true << false << "too many redirections, given up" << "";
        QTest::newRow("redirect refused") << int(StreamHarvester::Failed) << uint(StreamHarvester::RedirectRefused) << true << false
                                          << "redirected to an address that is no web page" << "";
        QTest::newRow("parser too slow") << int(StreamHarvester::Failed) << uint(StreamHarvester::ParserTooSlow) << true << false << "parser took too long and was stopped" << "";
        QTest::newRow("unknown reason") << int(StreamHarvester::Failed) << 7u << false << false << "" << "";
        QTest::newRow("unknown type") << 5 << 0u << false << false << "" << "";
        // Reports two links while the harvester holds none. The difference is written to stderr,
        // and the browser goes by the links really there.
        QTest::newRow("count mismatch") << int(StreamHarvester::Finished) << 2u << true << false << "no url's found"
                                        << "quivaner: reported and actual urlcounts differ 2, 0";
    }

    void harvesterReports()
    {
        QFETCH(int, type);
        QFETCH(uint, count);
        QFETCH(bool, emitted);
        QFETCH(bool, busy);
        QFETCH(QString, message);
        QFETCH(QString, stderrLine);

        Rig rig({record("A", "a")});
        // Hides the member of the same name, which is the player's log and not used in this test.
        BusyLog log;
        log.attach(rig.browser.get());
        StderrCapture capture;
        // Browser and test share a thread, so the slot has run when invokeMethod returns. Signals
        // and stderr can be checked at once.
        QVERIFY(QMetaObject::invokeMethod(rig.browser.get(), "harvesterReady", Q_ARG(int, type), Q_ARG(uint, count)));
        const QStringList lines = capture.lines();
        QCOMPARE(log.received.size(), emitted ? 1 : 0);
        if (emitted)
            QCOMPARE(log.received.first(), qMakePair(busy, message));
        if (!stderrLine.isEmpty())
            QVERIFY(lines.contains(stderrLine));
        QVERIFY(rig.messages.received.isEmpty());
    }

    // Both texts are passed on unchanged, the first as message and the second as its information.
    void harvesterErrorShown()
    {
        Rig rig({record("A", "a")});
        QVERIFY(QMetaObject::invokeMethod(rig.browser.get(), "harvesterShowError", Q_ARG(QString, "first"),
                                          Q_ARG(QString, "second")));
        QCOMPARE(rig.messages.received, (QList<QPair<QString, QString>>{{"first", "second"}}));
    }

    void externalAddress_data()
    {
        QTest::addColumn<QString>("file");     // written into HOME; "" = none
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("uri");      // %1 = the file's path
        QTest::addColumn<QString>("played");   // %1 = the file's path; "" = nothing
        QTest::addColumn<QString>("message");  // %1 = the uri
        QTest::addColumn<QString>("logged");

        QTest::newRow("stream address") << "" << QByteArray() << "http://radio.test/ext"
                                        << "http://radio.test/ext" << "" << "";
        // Of several addresses in a text file the first is played; the others are only named on
        // stderr.
        QTest::newRow("playlist file") << "list.txt" << QByteArray("http://radio.test/one\nhttp://radio.test/two\n")
                                       << "%1" << "http://radio.test/one" << ""
                                       << "quivaner: external uri list, not played: http://radio.test/two";
        // Blank lines and those beginning with # are passed over, and the address is freed of its
        // indentation, trailing blank and carriage return.
        QTest::newRow("m3u with comments")
            << "radio.m3u" << QByteArray("#EXTM3U\r\n\r\n#EXTINF:-1,Radio\r\n   http://radio.test/m3u \r\n")
            << "%1" << "http://radio.test/m3u" << "" << "";
        QTest::newRow("file url") << "list.pls.txt" << QByteArray("\n\nmms://radio.test/x\n")
                                  << "file://%1" << "mms://radio.test/x" << "" << "";
        // The length is given because the data contains null bytes, at the first of which the text
        // would otherwise end. The player gets the file's own path here, not an address read out
        // of it.
        QTest::newRow("media file") << "clip.ogg" << QByteArray("OggS\0\x02\0\0\0\0\0\0\0\0tone", 19) << "%1"
                                    << "%1" << "" << "";
        QTest::newRow("missing file") << "" << QByteArray() << "/nonexistent/list.m3u" << ""
                                      << "cannot open %1" << "";
        QTest::newRow("comments only") << "empty.m3u" << QByteArray("#EXTM3U\n\n") << "%1" << ""
                                       << "no stream address in %1" << "";
    }

    void externalAddress()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(QString, uri);
        QFETCH(QString, played);
        QFETCH(QString, message);
        QFETCH(QString, logged);

        // Without "hold" the player ends by itself, which the last check waits for.
        qputenv("FAKEPLAYER_MODE", "");
        const QString path = file.isEmpty() ? QString() : homePath(file);
        if (!file.isEmpty())
            QVERIFY(HarvesterTestEnv::writeFile(path, content));
        // The path is known only at run time, so the rows hold %1 in its place. It goes into the
        // uri first, as the expected message quotes the finished uri.
        uri.replace("%1", path);

        Rig rig({record("A", "a")});
        StderrCapture capture;
        QVERIFY(QMetaObject::invokeMethod(rig.browser.get(), "handleExternalURI", Q_ARG(QString, uri)));
        const QStringList lines = capture.lines();
        if (!logged.isEmpty())
            QVERIFY(lines.contains(logged));
        if (played.isEmpty()) {
            QCOMPARE(rig.messages.texts(), QStringList{QString(message).replace("%1", uri)});
            QCOMPARE(status(rig), QStringLiteral("idle"));
            return;
        }
        played.replace("%1", path);
        QVERIFY(rig.messages.received.isEmpty());
        QTRY_COMPARE(PlayerLog::startedUrls(log), QStringList{played});
        // An external address has no stored name, so the address itself serves as one.
        QCOMPARE(rig.browser->getStreamParameter(StreamBrowser::StreamName), played);
        QCOMPARE(rig.browser->getStreamParameter(StreamBrowser::StreamDescr), QStringLiteral("external url"));
        QTRY_VERIFY(status(rig) == "stopped" || status(rig) == "idle");
    }

    // Y while a stream opened from the command line plays stores that stream, not the selected
    // row; once it has stopped, Y is about the row again.
    void externalStreamStored()
    {
        // The cursor stays on "a" in folder A while the external stream plays, so the caption of
        // the picker shows which of the two the key is about.
        Rig rig({record("A", "a")});
        QObject::connect(rig.browser.get(), &StreamBrowser::eventEditString, rig.browser.get(),
                         [](QString &line, QString, bool &) { line = QStringLiteral("Outside"); });
        QVERIFY(QMetaObject::invokeMethod(rig.browser.get(), "handleExternalURI",
                                          Q_ARG(QString, QStringLiteral("http://radio.test/outside"))));
        QTRY_COMPARE(status(rig), QStringLiteral("playing"));
        QVERIFY(rig.browser->handlePressedKey(BrowserKey::StoreMarked));
        QVERIFY(rig.browser->inStationForm());
        QCOMPARE(rig.browser->getCurrentFolderCaption(), QStringLiteral("Store \"http://radio.test/outside\" in the folder"));
        // At most five steps to the row for a new folder; if it were not reached, Select would act
        // on another row and the message below would differ.
        for (int i = 0; i < 5 && rig.browser->getCurrentStreamItem()->getName() != "a new folder ..."; ++i)
            rig.browser->itemNext(1);
        QVERIFY(rig.browser->handlePressedKey(BrowserKey::Select));
        QTRY_COMPARE(rig.messages.texts().last(), QStringLiteral("Stored \"http://radio.test/outside\" in Outside"));
        stopAndWait(rig);

        // The cursor went to the stored stream; back in the first folder, Y is about "a".
        rig.browser->folderPrev();
        QVERIFY(rig.browser->handlePressedKey(BrowserKey::StoreMarked));
        QCOMPARE(rig.browser->getCurrentFolderCaption(), QStringLiteral("Store \"a\" in the folder"));
        QVERIFY(rig.browser->handlePressedKey(BrowserKey::Escape));
        QVERIFY(!rig.browser->inStationForm());

        rig.storage.resetRecordList();
        QVector<QString> values;
        QList<QStringList> records;
        while (rig.storage.getNextRecord(values))
            records << QStringList(values.begin(), values.end());
        // The address is both name and url. The description is stored empty, although "external
        // url" is shown for such a stream while it plays.
        QCOMPARE(records.last(), (QStringList{"Outside", "http://radio.test/outside", "http://radio.test/outside", "", ""}));
    }

    // A button for a stream that has no service is ignored without a word. This differs from a
    // service that has ended, which is reported to the user.
    void serviceButtonWithoutPserv()
    {
        Rig rig({record("A", "a")});
        rig.browser->handlePressedKey(BrowserKey::Select);
        QTRY_COMPARE(status(rig), QStringLiteral("playing"));
        QSignalSpy errors(rig.browser.get(), &StreamBrowser::eventPlayerServiceDataError);
        rig.browser->signalPlayerService(QStringLiteral("button1"));
        QVERIFY(rig.messages.received.isEmpty());
        QVERIFY(errors.isEmpty());
        QVERIFY(HarvesterTestEnv::calls().isEmpty());
        stopAndWait(rig);
    }

    // A harvested link with a player service: the service starts with the stream, its screen
    // reaches the screen, buttons reach the service, and a service gone is reported.
    void playerServiceFollowsTheStream()
    {
        // What the fake service prints as its screen. The one field in it, with name, type and
        // value, becomes one parameter signal with these three texts.
        const QString screen = HarvesterTestEnv::parserDir() + "screen.xml";
        QVERIFY(HarvesterTestEnv::writeFile(
            screen, "<screen><field><name>button1</name><type>button</type><value>Next</value></field></screen>\n"));
        qputenv("QV_FAKE_SERVICE_OUT", screen.toLocal8Bit());
        QVERIFY(HarvesterTestEnv::setOutput(oneLink("http://radio.test/live", {}, "svc")));
        Rig rig(pageItem());
        QSignalSpy parameters(rig.browser.get(), &StreamBrowser::eventPlayerServiceParameter);

        rig.browser->handlePressedKey(BrowserKey::Select);
        QTRY_COMPARE(status(rig), QStringLiteral("playing"));
        QTRY_COMPARE(parameters.count(), 1);
        QCOMPARE(parameters.at(0), (QList<QVariant>{"button1", "button", "Next"}));
        const QList<QStringList> calls = HarvesterTestEnv::calls();
        QCOMPARE(calls.size(), 2);
        // Directory and script come first in the record of a call; what follows is the service's
        // single argument, an empty one in quotes.
        QCOMPARE(calls.last().mid(2), QStringList{"\"\""});

        rig.browser->signalPlayerService(QStringLiteral("button1"));
        // The log holds exactly what the service received: the name of the button and nothing
        // around it.
        QTRY_COMPARE(HarvesterTestEnv::readFile(HarvesterTestEnv::parserDir() + "input.log"), QByteArray("button1"));
        QVERIFY(rig.messages.received.isEmpty());

        rig.browser->signalPlayerService(QStringLiteral("quit"));
        // Until its process has ended the service still takes a button; then it refuses them.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&rig] {
                rig.messages.received.clear();
                rig.browser->signalPlayerService(QStringLiteral("button2"));
                return rig.messages.texts() == QStringList{"Player Service not running"};
            }(),
            10000);
        stopAndWait(rig);
    }

    // Stopping the stream ends its service, so the next stream with one starts a fresh one.
    void serviceStopsWithTheStream()
    {
        QVERIFY(HarvesterTestEnv::setOutput(oneLink("http://radio.test/live", {}, "svc")));
        Rig rig(pageItem());
        rig.browser->handlePressedKey(BrowserKey::Select);
        QTRY_COMPARE(status(rig), QStringLiteral("playing"));
        QTRY_COMPARE(HarvesterTestEnv::calls().size(), 2);
        stopAndWait(rig);
        // Gives the stopped service time to end before the page is chosen again.
        QTest::qWait(500);
        rig.browser->handlePressedKey(BrowserKey::Select);
        // Four runs: harvest and service for the first Select, harvest and service for the second.
        // A service left over from the first stream would leave the count at three.
        QTRY_COMPARE(HarvesterTestEnv::calls().size(), 4);
        QCOMPARE(HarvesterTestEnv::calls().last().size(), 3); // directory, script, one argument
        stopAndWait(rig);
    }

    void logoShown()
    {
        Rig rig({record("A", "a")});
        // A stored record has only its five fields, so the logo is set on the item itself before
        // it is played.
        rig.browser->getCurrentStreamItem()->setValue("logo", "http://radio.test/logo.png");
        QSignalSpy parameters(rig.browser.get(), &StreamBrowser::eventPlayerServiceParameter);
        rig.browser->handlePressedKey(BrowserKey::Select);
        // Sent during the key press, before the player reports anything. It uses the signal of the
        // player service, with an empty type, though this stream has no service.
        QCOMPARE(parameters.count(), 1);
        QCOMPARE(parameters.at(0), (QList<QVariant>{"logo", "", "http://radio.test/logo.png"}));
        QTRY_COMPARE(status(rig), QStringLiteral("playing"));
        stopAndWait(rig);
    }
};

QTEST_MAIN(TestBrowserHarvest)
#include "tst_browser_harvest.moc"
