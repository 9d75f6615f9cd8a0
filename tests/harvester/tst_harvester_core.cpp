/*
 * Runs whole harvests against a local HTTP server and the fake parser, and checks the statuses,
 * links, history and parser calls that result. A test sets the fake's switches and the server's
 * routes, attaches its logs, calls fetchData() and lets the event loop turn until an ending is
 * logged; a few tests call the harvester's slots directly instead. A status is a pair of type and
 * value: type 0 carries the number of links, type 2 the kilobytes received and type 3 the reason
 * of a failure. The fake's switches and the current settings belong to the whole process, so
 * init() puts them back before each test row.
 */
#include "harvester/newurl.h"
#include "harvester/streamharvester.h"
#include "storage/settings.h"

#include "harvestertestenv.h"
#include "stdcapture.h"
#include "testhttpserver.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

using namespace HarvesterTestEnv;
using Status = QPair<int, uint>;

namespace {
// Records every fetchStatus of a harvester.
struct StatusLog
{
    explicit StatusLog(StreamHarvester &h)
    {
        // The lambda keeps the address of this log, so a log must not be copied or moved once
        // built: the connection would go on appending to the first object.
        QObject::connect(&h, &StreamHarvester::fetchStatus,
                         [this](int type, uint cnt) { all.append({type, cnt}); });
    }
    // Looks at the newest entry alone, so the log has to be cleared before a second harvest;
    // otherwise the ending of the first one satisfies the wait at once.
    bool ended() const
    {
        return !all.isEmpty() && (all.last().first == StreamHarvester::Finished || all.last().first == StreamHarvester::Failed);
    }
    QList<Status> all;
};

// Every showError as "line1 | line2".
struct ErrorLog
{
    explicit ErrorLog(StreamHarvester &h)
    {
        QObject::connect(&h, &StreamHarvester::showError,
                         [this](QString a, QString b) { all.append(a + " | " + b); });
    }
    QStringList all;
};

// A harvest without download, ended once its parser has run.
bool harvestStar(StreamHarvester &h, StatusLog &log, const QString &url, const QString &name = QString())
{
    log.all.clear();
    // An empty name falls back to the address, and the description is built from the address, so a
    // history entry can be matched to its harvest. The wait gives false after 10 s without an
    // ending.
    h.fetchData(url, name.isEmpty() ? url : name, QStringLiteral("descr of ") + url,
                QStringLiteral("*"));
    return QTest::qWaitFor([&] { return log.ended(); }, 10000);
}
}

// QTest calls the private slots itself: initTestCase() once, init() before each row, and a slot
// ending in _data to fill the table for the test of the same name. A new test therefore needs its
// slot declared here, and its _data partner spelled exactly alike.
class TestHarvesterCore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void parserCommandLine();
    void historyGrowth_data();
    void historyGrowth();
    void historyLimit();
    void goBackWithOneEntry();
    void goBackWithTwoEntries();
    void setTagWithoutHistory();
    void notifications_data();
    void notifications();
    void downloadThenParse();
    void progressCounts_data();
    void progressCounts();
    void downloadEndings_data();
    void downloadEndings();
    void failures_data();
    void failures();
    void parserThatCannotStart();
    void replacedParserThatCannotStart();
    void stopEndsParser();
    void stopEndsDownload();
    void replacedDownload();
    void destroyedWhileParsing();
    void destroyedWhileDownloading();
    void cutShortDownloads_data();
    void cutShortDownloads();
    void redirectFailures_data();
    void redirectFailures();
    void parserTimeLimit_data();
    void parserTimeLimit();
    void quickSuccessionLastWins_data();
    void quickSuccessionLastWins();
    void cancelIsSilent_data();
    void cancelIsSilent();
    void floodingParserStopped_data();
    void floodingParserStopped();

private:
    TestHttpServer server;
};

// A failure here makes QTest skip the test functions, so none of them runs without the script or
// the server.
void TestHarvesterCore::initTestCase()
{
    QVERIFY(installFakeParser());
    QVERIFY(server.start());
}

void TestHarvesterCore::init()
{
    resetFake();
    server.clearRequests();
    // cutShortDownloads() and parserTimeLimit() install limits as small as 1 s as the current
    // settings; left in place, they would cut the slow harvests of later tests.
    Settings::setCurrent(Settings());
}

void TestHarvesterCore::parserCommandLine()
{
    QVERIFY(setOutput(itemsDocument(2)));
    StreamHarvester h;
    StatusLog log(h);
    h.fetchData(QStringLiteral("http://radio.test/dir/list.pls"), QStringLiteral("My \"best\" radio"),
                QStringLiteral("d"), QStringLiteral("*any"));
    QTRY_VERIFY(log.ended());
    // No download for a handler beginning with "*": no status 2, no request.
    QCOMPARE(log.all, QList<Status>({{StreamHarvester::Finished, 2}}));
    QCOMPARE(server.requests().size(), 0);
    const QList<QStringList> c = calls();
    QCOMPARE(c.size(), 1);
    // The script runs inside the parser directory, logged without the final slash that parserDir()
    // adds, hence chopped(1). Address and name arrive wrapped in literal double quotes, and double
    // quotes inside the name turn into single ones: My "best" radio becomes "My 'best' radio".
    QCOMPARE(c.first(), QStringList({parserDir().chopped(1), parserDir() + "stream.pl", "list.xml",
                                     "\"http://radio.test/dir/list.pls\"", "\"My 'best' radio\""}));
    // The base is the address without its last segment and without a closing slash: /dir/list.pls
    // gives /dir.
    QCOMPARE(h.getBaseUrl(), QStringLiteral("http://radio.test/dir"));
    QCOMPARE(h.getLinks().size(), 2);
    QCOMPARE(h.getLinks().at(1)->url, QStringLiteral("http://radio.test/s1"));
    QCOMPARE(h.getLinks().at(1)->name, QStringLiteral("Stream 1"));
    QVERIFY(!h.isBusy());
}

void TestHarvesterCore::historyGrowth_data()
{
    QTest::addColumn<int>("links");
    QTest::addColumn<int>("entries");
    // The rows lie on both sides of the threshold: a page with one link adds no entry, a page with
    // two adds one. More links still make a single entry, since an entry stands for the page and
    // not for its links.
    QTest::newRow("0 links") << 0 << 0;
    QTest::newRow("1 link") << 1 << 0;
    QTest::newRow("2 links") << 2 << 1;
    QTest::newRow("3 links") << 3 << 1;
}

void TestHarvesterCore::historyGrowth()
{
    QFETCH(int, links);
    QFETCH(int, entries);
    QVERIFY(setOutput(itemsDocument(links)));
    StreamHarvester h;
    StatusLog log(h);
    QVERIFY(harvestStar(h, log, QStringLiteral("http://radio.test/page")));
    QCOMPARE(log.all.last(), Status(StreamHarvester::Finished, uint(links)));
    QCOMPARE(h.getLinks().size(), links);
    QCOMPARE(h.getHistory().size(), entries);
    // last() must not be called on an empty list, so rows that expect no entry end with the size
    // check.
    if (entries) {
        const NewUrl *e = h.getHistory().last();
        QCOMPARE(e->url, QStringLiteral("http://radio.test/page"));
        QCOMPARE(e->valueMap.value("descr"), QStringLiteral("descr of http://radio.test/page"));
        QCOMPARE(e->valueMap.value("handler"), QStringLiteral("*"));
    }
}

void TestHarvesterCore::historyLimit()
{
    QVERIFY(setOutput(itemsDocument(2)));
    StreamHarvester h;
    StatusLog log(h);
    // Pages 0 to 50 are 51 harvests with two links each, one more than the history keeps. The
    // oldest entry gives way, which leaves page1 first and page50 last.
    for (int i = 0; i < 51; ++i)
        QVERIFY(harvestStar(h, log, QStringLiteral("http://radio.test/page%1").arg(i)));
    QCOMPARE(h.getHistory().size(), 50);
    QCOMPARE(h.getHistory().first()->url, QStringLiteral("http://radio.test/page1"));
    QCOMPARE(h.getHistory().last()->url, QStringLiteral("http://radio.test/page50"));
}

void TestHarvesterCore::goBackWithOneEntry()
{
    QVERIFY(setOutput(itemsDocument(3)));
    StreamHarvester h;
    StatusLog log(h);
    QVERIFY(harvestStar(h, log, QStringLiteral("http://radio.test/only")));
    QCOMPARE(h.getHistory().size(), 1);
    log.all.clear();
    // The single entry is the page now shown, so there is no earlier one to return to. The call
    // gives false but still removes that entry, which is why the history is empty afterwards and a
    // second call gives false too.
    QVERIFY(!h.goBack());
    QCOMPARE(h.getHistory().size(), 0);
    // Lets the event loop turn for a while, so a harvest wrongly started by goBack() would have
    // time to report itself.
    QTest::qWait(100);
    QVERIFY(log.all.isEmpty());
    QVERIFY(!h.goBack());
}

void TestHarvesterCore::goBackWithTwoEntries()
{
    QVERIFY(setOutput(itemsDocument(3)));
    StreamHarvester h;
    StatusLog log(h);
    QVERIFY(harvestStar(h, log, QStringLiteral("http://radio.test/first"), QStringLiteral("First")));
    // The tag lands on the newest history entry, which is the first page at this moment. It has to
    // be set before the second harvest, or it would mark the wrong page.
    h.setTagOnCurrent(4);
    QVERIFY(harvestStar(h, log, QStringLiteral("http://radio.test/second"), QStringLiteral("Second")));
    QCOMPARE(h.getHistory().size(), 2);
    QCOMPARE(h.getHistory().first()->tag, 4);

    log.all.clear();
    // Going back takes out the entry of the current page and the one before it, and makes the
    // values of the latter current: tag, address, name, description and handler. These are
    // readable at once, while the repeated harvest ends later.
    QVERIFY(h.goBack());
    QCOMPARE(h.getCurrentTag(), 4);
    QCOMPARE(h.getCurrentUrl(), QStringLiteral("http://radio.test/first"));
    QCOMPARE(h.getCurrentName(), QStringLiteral("First"));
    QCOMPARE(h.getCurrentDescr(), QStringLiteral("descr of http://radio.test/first"));
    QCOMPARE(h.getCurrentHandler(), QStringLiteral("*"));
    QCOMPARE(h.getHistory().size(), 0);  // both removed while the first page is harvested again
    QTRY_VERIFY(log.ended());
    QCOMPARE(log.all.last(), Status(StreamHarvester::Finished, 3));
    // Entered anew, with a fresh tag; the harvest left the current tag alone.
    QCOMPARE(h.getHistory().size(), 1);
    QCOMPARE(h.getHistory().first()->url, QStringLiteral("http://radio.test/first"));
    QCOMPARE(h.getHistory().first()->tag, 0);
    QCOMPARE(h.getCurrentTag(), 4);
    // Index 3 of a call is the address, after the directory, the script and list.xml. It shows
    // that the first page was really parsed again and not served from what was remembered.
    QCOMPARE(calls().last().at(3), QStringLiteral("\"http://radio.test/first\""));
}

void TestHarvesterCore::setTagWithoutHistory()
{
    StreamHarvester h;
    // Without a history entry there is nothing to hold the tag: the call leaves the history empty
    // and the current tag at 0.
    h.setTagOnCurrent(7);
    QCOMPARE(h.getHistory().size(), 0);
    QCOMPARE(h.getCurrentTag(), 0);
}

void TestHarvesterCore::notifications_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QList<Status>>("expected");
    // A link count is passed on as type 1 and a result as type 0, with the value unchanged; a name
    // that is neither emits nothing.
    QTest::newRow("linkcount") << "linkcount" << QList<Status>({{1, 5}});
    QTest::newRow("result") << "result" << QList<Status>({{0, 5}});
    QTest::newRow("other") << "progress" << QList<Status>();
}

void TestHarvesterCore::notifications()
{
    QFETCH(QString, name);
    QFETCH(QList<Status>, expected);
    StreamHarvester h;
    StatusLog log(h);
    h.send(name, 5);
    QCOMPARE(log.all, expected);
    // A result of 5 enters the history although no page was fetched, so the entry is made when the
    // result is announced and not by the download or the parser run.
    QCOMPARE(h.getHistory().size(), name == QLatin1String("result") ? 1 : 0);
}

void TestHarvesterCore::downloadThenParse()
{
    // The page is itself a parser document, which the fake prints back from list.xml.
    const QByteArray page =
        "<streams>"
        "<item><name>Absolute</name><url>http://other.test:8000/live</url></item>"
        "<item><name>Root</name><url>/streams/one.mp3</url></item>"
        "<item><name>Relative</name><url>../two.ogg</url></item>"
        "<item><name></name><url>three.aac</url></item>"
        "</streams>\n";
    server.route("/dir/sub/list.pls", TestHttpServer::Response::page(page));
    qputenv("QV_FAKE_ECHO_LIST", "1");
    StreamHarvester h;
    StatusLog log(h);
    const QString host = QStringLiteral("127.0.0.1:%1").arg(server.port());
    const QString pageUrl = QStringLiteral("http://%1/dir/sub/list.pls").arg(host);
    h.fetchData(pageUrl, QStringLiteral("Page"), QString(), QStringLiteral("stream.pl"));
    QVERIFY(h.isBusy());
    // Receiving is reported before fetchData() returns, with no turn of the event loop in between;
    // first() relies on that, as it must not be called on an empty list.
    QCOMPARE(log.all.first(), Status(StreamHarvester::Receiving, 0));
    QTRY_VERIFY(log.ended());
    QCOMPARE(log.all.last(), Status(StreamHarvester::Finished, 4));
    QVERIFY(!h.isBusy());
    QCOMPARE(readFile(parserDir() + "list.xml"), page);
    const QList<NewUrl *> &links = h.getLinks();
    QCOMPARE(links.size(), 4);
    // Links are resolved against /dir/sub/list.pls. One with a scheme stays as it is;
    // /streams/one.mp3 replaces the whole path and is marked absolute; ../two.ogg climbs from
    // /dir/sub/ to /dir/two.ogg and is marked relative; three.aac lands beside the page in
    // /dir/sub/.
    QCOMPARE(links.at(0)->url, QStringLiteral("http://other.test:8000/live"));
    QCOMPARE(links.at(0)->port, 8000);
    QCOMPARE(links.at(1)->url, QStringLiteral("http://%1/streams/one.mp3").arg(host));
    QCOMPARE(links.at(1)->resolution, QStringLiteral("absolute"));
    QCOMPARE(links.at(2)->url, QStringLiteral("http://%1/dir/two.ogg").arg(host));
    QCOMPARE(links.at(2)->resolution, QStringLiteral("relative"));
    QCOMPARE(links.at(3)->url, QStringLiteral("http://%1/dir/sub/three.aac").arg(host));
    // An item with an empty name takes its address as name, in the resolved form and not as the
    // bare three.aac of the page.
    QCOMPARE(links.at(3)->name, links.at(3)->url);
    QCOMPARE(h.getHistory().size(), 1);
}

void TestHarvesterCore::progressCounts_data()
{
    QTest::addColumn<int>("read");
    QTest::addColumn<uint>("kilobytes");
    // Bytes become units of 1024, rounded down: 1023 still gives 0, 2047 gives 1 and 1048576 gives
    // 1024.
    QTest::newRow("0") << 0 << 0u;
    QTest::newRow("1023") << 1023 << 0u;
    QTest::newRow("1024") << 1024 << 1u;
    QTest::newRow("2047") << 2047 << 1u;
    QTest::newRow("1 MB") << 1048576 << 1024u;
}

void TestHarvesterCore::progressCounts()
{
    QFETCH(int, read);
    QFETCH(uint, kilobytes);
    StreamHarvester h;
    StatusLog log(h);
    // Calling the slot directly gives exact byte counts, which a real transfer would not. The
    // second argument stays the same in each row and has no effect on the status expected.
    h.slotFetchProgress(read, 5000000);
    QCOMPARE(log.all, QList<Status>({{2, kilobytes}}));
}

void TestHarvesterCore::downloadEndings_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<uint>("reason");
    // The text is compared as a whole: exactly "fetch stopped" gives reason 2, while the same
    // words with a full stop give reason 1 like any other error here.
    QTest::newRow("fetch stopped") << "fetch stopped" << 2u;
    QTest::newRow("fetch aborted") << "fetch aborted" << 1u;
    QTest::newRow("http error") << "HTTP error: Connection refused" << 1u;
    QTest::newRow("stopped with more") << "fetch stopped." << 1u;
}

void TestHarvesterCore::downloadEndings()
{
    QFETCH(QString, text);
    QFETCH(uint, reason);
    StreamHarvester h;
    StatusLog log(h);
    h.slotfetchReady(true, text);
    // An abort is a failure only once it is clear that no request follows it.
    QTRY_COMPARE(log.all, QList<Status>({{3, reason}}));
    QVERIFY(!h.isBusy());
    QCOMPARE(calls().size(), 0);
}

void TestHarvesterCore::failures_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("handler");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<bool>("parserFails");
    QTest::addColumn<QList<Status>>("expected");
    QTest::addColumn<int>("links");
    // Nothing is expected to listen on port 1 of the local machine, so the connection is refused
    // without using a network.
    const QString closed = QStringLiteral("http://127.0.0.1:1/page");
    // An address of this kind fails before a download begins, so no status of type 2 comes first.
    // The next row does start one and therefore expects {2, 0} ahead of its failure.
    QTest::newRow("unusable url") << "ftp://radio.test/list" << "" << QByteArray() << false
                                  << QList<Status>({{3, 0}}) << 0;
    QTest::newRow("download failed") << closed << "" << QByteArray() << false
                                     << QList<Status>({{2, 0}, {3, 1}}) << 0;
    QTest::newRow("not xml") << "http://radio.test/x" << "*" << QByteArray("no document here")
                             << false << QList<Status>({{3, 3}}) << 0;
    QTest::newRow("empty output") << "http://radio.test/x" << "*" << QByteArray() << false
                                  << QList<Status>({{3, 3}}) << 0;
    QTest::newRow("parser fails") << "http://radio.test/x" << "*" << QByteArray() << true
                                  << QList<Status>({{3, 3}}) << 0;
    // The two links read before the XML comment stay in the list although the harvest fails with
    // reason 3. A list that is not empty is thus no sign of success; the status decides.
    QTest::newRow("comment after two items")
        << "http://radio.test/x" << "*"
        << QByteArray("<r><item><name>a</name><url>http://a/1</url></item>"
                      "<item><name>b</name><url>http://a/2</url></item><!-- c --></r>")
        << false << QList<Status>({{3, 3}}) << 2;
}

void TestHarvesterCore::failures()
{
    QFETCH(QString, url);
    QFETCH(QString, handler);
    QFETCH(QByteArray, output);
    QFETCH(bool, parserFails);
    QFETCH(QList<Status>, expected);
    QFETCH(int, links);
    QVERIFY(setOutput(output));
    if (parserFails)
        qputenv("QV_FAKE_FAIL", "1");
    StreamHarvester h;
    StatusLog log(h);
    h.fetchData(url, QStringLiteral("name"), QString(), handler);
    QTRY_VERIFY(log.ended());
    // The wait above is over at the first ending; these 50 ms let a second, unwanted status arrive
    // before the whole log is compared.
    QTest::qWait(50);
    QCOMPARE(log.all, expected);
    QCOMPARE(h.getLinks().size(), links);
    QCOMPARE(h.getHistory().size(), 0);
}

void TestHarvesterCore::parserThatCannotStart()
{
    QVERIFY(setOutput(itemsDocument(2)));
    const QByteArray path = qgetenv("PATH");
    StreamHarvester h;
    StatusLog log(h);
    qputenv("PATH", "/nonexistent");
    StdCapture err(2);
    h.fetchData(QStringLiteral("http://radio.test/a"), QStringLiteral("a"), QString(), QStringLiteral("*"));
    // The start is not waited for: its failure comes later, through the process's error signal.
    const bool reportedAtOnce = !log.all.isEmpty();
    const bool reported = QTest::qWaitFor([&] { return log.ended(); }, 10000);
    const QByteArray said = err.take();
    // A failed check returns from the function at once, so the checks come after PATH is back.
    // Returning earlier would leave the tests that follow unable to start a parser.
    qputenv("PATH", path);
    QVERIFY(!reportedAtOnce);
    QVERIFY(reported);
    QCOMPARE(said, QByteArray("error starting parser stream.pl\n"));
    QCOMPARE(log.all, QList<Status>({{3, 3}}));
    // Nothing of the failed start is left behind: the next harvest runs.
    QVERIFY(harvestStar(h, log, QStringLiteral("http://radio.test/b")));
    QCOMPARE(log.all, QList<Status>({{StreamHarvester::Finished, 2}}));
}

// A harvest replaced while its parser still starts: the failed start ends nothing but the old
// harvest, and the new one runs once it is known.
void TestHarvesterCore::replacedParserThatCannotStart()
{
    QVERIFY(setOutput(itemsDocument(2)));
    const QByteArray path = qgetenv("PATH");
    StreamHarvester h;
    StatusLog log(h);
    qputenv("PATH", "/nonexistent");
    h.fetchData(QStringLiteral("http://radio.test/a"), QStringLiteral("a"), QString(), QStringLiteral("*"));
    // No event loop runs between the two calls, so the failed start of the first parser is not yet
    // known when this harvest replaces it.
    h.fetchData(QStringLiteral("http://radio.test/b"), QStringLiteral("b"), QString(), QStringLiteral("*"));
    // PATH is whole again before the loop turns, and the second parser starts only after that. So
    // one start fails and the other succeeds, which the single logged call confirms.
    qputenv("PATH", path);
    QTRY_VERIFY(log.ended());
    QCOMPARE(log.all, QList<Status>({{0, 2}}));
    QCOMPARE(calls().size(), 1);
    QCOMPARE(h.getCurrentUrl(), QStringLiteral("http://radio.test/b"));
}

void TestHarvesterCore::stopEndsParser()
{
    QVERIFY(setOutput(itemsDocument(2)));
    qputenv("QV_FAKE_SLEEP", "30");
    StreamHarvester h;
    StatusLog log(h);
    h.fetchData(QStringLiteral("http://radio.test/a"), QStringLiteral("a"), QString(), QStringLiteral("*"));
    // A logged call means the script is running, so stop() meets a live parser and not one that is
    // still starting.
    QTRY_COMPARE(calls().size(), 1);
    QElapsedTimer t;
    t.start();
    h.stop();
    QTRY_VERIFY_WITH_TIMEOUT(log.ended(), 10000);
    // The fake would sleep for 30 s, so an ending within 10 s cannot come from the script
    // finishing by itself.
    QVERIFY(t.elapsed() < 10000);
    QCOMPARE(log.all, QList<Status>({{3, 3}}));
}

void TestHarvesterCore::stopEndsDownload()
{
    TestHttpServer::Response slow;
    slow.endless = true;
    slow.parts.append({"<a href=x> ", 0});
    slow.parts.append({"zzzz", 200});
    server.route("/slow", slow);
    StreamHarvester h;
    StatusLog log(h);
    h.fetchData(server.baseUrl() + "/slow", QStringLiteral("slow"), QString(), QString());
    // The open connection shows that the download is under way; a stop before that would try a
    // different case.
    QTRY_COMPARE(server.openConnections(), 1);
    h.stop();
    QTRY_VERIFY(log.ended());
    QCOMPARE(log.all.first(), Status(StreamHarvester::Receiving, 0));
    QCOMPARE(log.all.last(), Status(StreamHarvester::Failed, StreamHarvester::DownloadFailed));
    QVERIFY(!h.isBusy());
    QCOMPARE(calls().size(), 0);
    // The server may notice the closed connection later than the harvester reports its ending, so
    // the count is waited for and not compared once.
    QTRY_COMPARE(server.openConnections(), 0);
}

void TestHarvesterCore::replacedDownload()
{
    TestHttpServer::Response slow;
    slow.endless = true;
    slow.parts.append({"<a href=x> ", 0});
    slow.parts.append({"zzzz", 200});
    server.route("/slow", slow);
    server.route("/fast", TestHttpServer::Response::page(itemsDocument(3)));
    qputenv("QV_FAKE_ECHO_LIST", "1");
    StreamHarvester h;
    StatusLog log(h);
    h.fetchData(server.baseUrl() + "/slow", QStringLiteral("slow"), QString(), QString());
    QTRY_COMPARE(server.openConnections(), 1);
    h.fetchData(server.baseUrl() + "/fast", QStringLiteral("fast"), QString(), QString());
    QTRY_VERIFY(log.ended());
    // Progress reports of the slow download repeat (2, 0); one of each in a row is enough.
    QList<Status> steps;
    // For example (2, 0), (2, 0), (2, 0), (0, 3) shrinks to (2, 0), (0, 3). The report of the fast
    // download merges with those of the slow one, as its small page also counts as 0 kilobytes.
    for (const Status &s : log.all)
        if (steps.isEmpty() || steps.last() != s)
            steps.append(s);
    // The replaced download is not reported as failed: the new one goes on.
    QCOMPARE(steps, QList<Status>({{2, 0}, {0, 3}}));
    // One call, for the fast page: what had come of the slow one was never given to a parser.
    QCOMPARE(calls().size(), 1);
}

void TestHarvesterCore::destroyedWhileParsing()
{
    qputenv("QV_FAKE_SLEEP", "30");
    // Declared outside the inner block so that it can be read after the harvester is gone. Started
    // as the last step inside, it measures the destructor alone, which would break the 5 s bound
    // if it waited for the 30 s sleep.
    QElapsedTimer t;
    {
        StreamHarvester h;
        h.fetchData(QStringLiteral("http://radio.test/a"), QStringLiteral("a"), QString(), QStringLiteral("*"));
        QTRY_COMPARE(calls().size(), 1);
        t.start();
    }
    QVERIFY(t.elapsed() < 5000);
}

void TestHarvesterCore::destroyedWhileDownloading()
{
    TestHttpServer::Response slow;
    slow.endless = true;
    slow.parts.append({"<a href=x> ", 0});
    slow.parts.append({"zzzz", 100});
    server.route("/slow", slow);
    {
        StreamHarvester h;
        StatusLog log(h);
        h.fetchData(server.baseUrl() + "/slow", QStringLiteral("slow"), QString(), QString());
        // More than two statuses mean that progress reports are coming in, so the destructor runs
        // in the middle of a transfer.
        QTRY_VERIFY(log.all.size() > 2);
    }
    QTRY_COMPARE(server.openConnections(), 0);
    QCOMPARE(calls().size(), 0);
}

void TestHarvesterCore::cutShortDownloads_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QList<Status>>("ending");
    QTest::addColumn<QString>("message");
    QTest::newRow("endless links") << QByteArray("/endless") << QList<Status>({{StreamHarvester::Finished, 2}})
                                   << "Page larger than 16 KiB: only its beginning is harvested";
    QTest::newRow("stalled page") << QByteArray("/short") << QList<Status>({{StreamHarvester::Finished, 2}})
                                  << "Page stalled for 1 s: what came is harvested";
    // Not one byte arrives here, so there is nothing to harvest and the download fails. The
    // stalled page above meets the same time limit but has some content, and so it ends as
    // Finished.
    QTest::newRow("silent server") << QByteArray("/silent")
                                   << QList<Status>({{StreamHarvester::Failed, StreamHarvester::DownloadFailed}})
                                   << "Nothing received for 1 s: download given up";
}

// A download cut at the limit or by a stall is harvested with what came, and the user is told.
void TestHarvesterCore::cutShortDownloads()
{
    QFETCH(QByteArray, path);
    QFETCH(QList<Status>, ending);
    QFETCH(QString, message);
    Settings settings;
    // The messages expected in the table quote these two values, 16 KiB and 1 s, so a change here
    // has to be made there as well.
    settings.setValue(Settings::DownloadLimitKiB, 16);
    settings.setValue(Settings::DownloadStallSeconds, 1);
    Settings::setCurrent(settings);
    server.route("/endless", TestHttpServer::Response::endlessLinks());
    server.route("/short", TestHttpServer::Response::shortOfLength("<a href=x>", 50000));
    server.route("/silent", TestHttpServer::Response::shortOfLength("", 50000));
    QVERIFY(setOutput(itemsDocument(2)));
    StreamHarvester h;
    StatusLog log(h);
    ErrorLog errors(h);
    const QString url = server.baseUrl() + path;
    h.fetchData(url, QStringLiteral("page"), QString(), QString());
    QTRY_VERIFY_WITH_TIMEOUT(log.ended(), 15000);
    QCOMPARE(log.all.last(), ending.last());
    QCOMPARE(errors.all, QStringList{message + " | " + url});
    // A harvest that ends as Finished ran the parser once; the one that received nothing must not
    // start it.
    QCOMPARE(calls().size(), ending.last().first == StreamHarvester::Finished ? 1 : 0);
    // The limit holds for the file handed to the parser too: 16 * 1024 = 16384 bytes at most.
    QVERIFY(readFile(parserDir() + "list.xml").size() <= 16 * 1024);
    QVERIFY(!h.isBusy());
}

void TestHarvesterCore::redirectFailures_data()
{
    QTest::addColumn<QByteArray>("location");
    QTest::addColumn<uint>("reason");
    QTest::newRow("loop") << QByteArray("/loop") << uint(StreamHarvester::TooManyRedirects);
    QTest::newRow("ftp") << QByteArray("ftp://127.0.0.1/list") << uint(StreamHarvester::RedirectRefused);
}

// Said as such, not as "no data received".
void TestHarvesterCore::redirectFailures()
{
    QFETCH(QByteArray, location);
    QFETCH(uint, reason);
    // One route serves both rows. With /loop as its target it points back at itself, so just the
    // limit on redirects ends the chain; with the ftp target the first redirect is already
    // refused.
    server.route("/loop", TestHttpServer::Response::redirect(location));
    StreamHarvester h;
    StatusLog log(h);
    h.fetchData(server.baseUrl() + "/loop", QStringLiteral("loop"), QString(), QString());
    QTRY_VERIFY_WITH_TIMEOUT(log.ended(), 15000);
    QCOMPARE(log.all.last(), Status(StreamHarvester::Failed, reason));
    QCOMPARE(calls().size(), 0);
    QVERIFY(!h.isBusy());
}

void TestHarvesterCore::parserTimeLimit_data()
{
    QTest::addColumn<QString>("handler");
    QTest::newRow("without download") << "*";
    QTest::newRow("after a download") << "";
}

void TestHarvesterCore::parserTimeLimit()
{
    QFETCH(QString, handler);
    Settings settings;
    settings.setValue(Settings::ParserTimeLimitSeconds, 1);
    Settings::setCurrent(settings);
    server.route("/page", TestHttpServer::Response::page("<a href=x>"));
    QVERIFY(setOutput(itemsDocument(2)));
    // Sleeps far longer than the 1 s limit and also longer than the 20 s wait, so the sleep
    // running out cannot be what ends the harvest.
    qputenv("QV_FAKE_SLEEP", "60");
    StreamHarvester h;
    StatusLog log(h);
    QElapsedTimer t;
    t.start();
    StdCapture err(2);
    h.fetchData(server.baseUrl() + "/page", QStringLiteral("page"), QString(), handler);
    const bool ended = QTest::qWaitFor([&] { return log.ended(); }, 20000);
    const QByteArray said = err.take();
    QVERIFY(ended);
    QVERIFY(t.elapsed() < 20000);
    QCOMPARE(log.all.last(), Status(StreamHarvester::Failed, uint(StreamHarvester::ParserTooSlow)));
    QVERIFY2(said.contains("quivaner: parser ran longer than 1 s and was killed\n"), said);
    QVERIFY(!h.isBusy());
    QCOMPARE(h.getLinks().size(), 0);

    // The next harvest runs a parser of its own.
    qunsetenv("QV_FAKE_SLEEP");
    // The limit of 1 s still applies to this run, which is why the sleep had to be switched off
    // before it.
    QVERIFY(harvestStar(h, log, QStringLiteral("http://radio.test/next")));
    QCOMPARE(log.all, QList<Status>({{StreamHarvester::Finished, 2}}));
}

void TestHarvesterCore::quickSuccessionLastWins_data()
{
    QTest::addColumn<QString>("handler");
    QTest::newRow("without download") << "*";
    QTest::newRow("with download") << "pls";
}

// Pages chosen one after the other while the first page's parser still runs: the parser of the
// last one runs once the first has ended, and its links are the result.
void TestHarvesterCore::quickSuccessionLastWins()
{
    QFETCH(QString, handler);
    // Page i holds i + 1 items, so p1 has two, p2 three and p3 four. The final count of 4
    // therefore already tells which page won, and the prefix in the addresses confirms it.
    for (int i = 1; i <= 3; ++i)
        server.route("/p" + QByteArray::number(i),
                     TestHttpServer::Response::page(itemsDocument(i + 1, "http://radio.test/p" + QByteArray::number(i) + "-")));
    qputenv("QV_FAKE_ECHO_LIST", "1");
    // Without a download no page is written to list.xml for the fake to echo, so the four links of
    // p3 are set as fixed output instead.
    if (handler == QLatin1String("*"))
        QVERIFY(setOutput(itemsDocument(4, "http://radio.test/p3-")));
    qputenv("QV_FAKE_SLEEP", "60");
    StreamHarvester h;
    StatusLog log(h);
    h.fetchData(server.baseUrl() + "/p1", QStringLiteral("p1"), QString(), handler);
    QTRY_COMPARE(calls().size(), 1);
    // The parser of p1 keeps the environment it was started with and sleeps on; the change reaches
    // just the parsers started after it.
    qunsetenv("QV_FAKE_SLEEP");
    if (handler == QLatin1String("*"))
        qunsetenv("QV_FAKE_ECHO_LIST");
    h.fetchData(server.baseUrl() + "/p2", QStringLiteral("p2"), QString(), handler);
    h.fetchData(server.baseUrl() + "/p3", QStringLiteral("p3"), QString(), handler);
    // Shorter than the 60 s sleep, so the test passes only if the parser of p1 is ended early and
    // not waited out.
    QTRY_VERIFY_WITH_TIMEOUT(log.ended(), 15000);
    QCOMPARE(log.all.last(), Status(StreamHarvester::Finished, 4));
    // Being replaced is not a failure: no status of type 3 may appear for p1 or p2.
    for (const Status &s : log.all)
        QVERIFY(s.first != 3);
    QCOMPARE(h.getLinks().first()->url, QStringLiteral("http://radio.test/p3-0"));
    // The calls are those for p1 and p3. The harvest of p2 was replaced while p1 still held the
    // parser, so no parser ran for it.
    QCOMPARE(calls().size(), 2);
    QCOMPARE(calls().last().at(3), "\"" + server.baseUrl() + "/p3\"");
    QVERIFY(!h.isBusy());
    QCOMPARE(h.getCurrentName(), QStringLiteral("p3"));
}

void TestHarvesterCore::cancelIsSilent_data()
{
    QTest::addColumn<bool>("download");
    QTest::newRow("parser running") << false;
    QTest::newRow("download running") << true;
}

void TestHarvesterCore::cancelIsSilent()
{
    QFETCH(bool, download);
    TestHttpServer::Response slow;
    slow.endless = true;
    slow.parts.append({"<a href=x> ", 0});
    slow.parts.append({"zzzz", 200});
    server.route("/slow", slow);
    QVERIFY(setOutput(itemsDocument(3)));
    qputenv("QV_FAKE_SLEEP", "60");
    StreamHarvester h;
    StatusLog log(h);
    // The return value tells whether there was a harvest to drop: false when idle, true for the
    // running one, and false again right after it.
    QVERIFY(!h.cancel());
    if (download) {
        h.fetchData(server.baseUrl() + "/slow", QStringLiteral("slow"), QString(), QString());
        QTRY_COMPARE(server.openConnections(), 1);
    } else {
        h.fetchData(QStringLiteral("http://radio.test/a"), QStringLiteral("a"), QString(), QStringLiteral("*"));
        QTRY_COMPARE(calls().size(), 1);
    }
    log.all.clear();
    QVERIFY(h.cancel());
    // The harvester is free as soon as cancel() returns, without waiting for the child process or
    // the connection to be gone.
    QVERIFY(!h.isBusy());
    QVERIFY(!h.cancel());
    QTRY_COMPARE(server.openConnections(), 0);
    // Nothing of the dropped harvest shows up before or after the next one.
    qunsetenv("QV_FAKE_SLEEP");
    QVERIFY(harvestStar(h, log, QStringLiteral("http://radio.test/b")));
    // Compared as a whole list: the only status is the ending of the new harvest with its three
    // links, with no failure of the cancelled one beside it. After stop(), by contrast, a failure
    // is reported.
    QCOMPARE(log.all, QList<Status>({{0, 3}}));
    QCOMPARE(calls().last().at(3), QStringLiteral("\"http://radio.test/b\""));
}

void TestHarvesterCore::floodingParserStopped_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::newRow("in lines") << QByteArray("1");
    // The limit must hold without line ends too: a check made only on complete lines would never
    // see this output grow.
    QTest::newRow("one endless line") << QByteArray("0");
}

// Output far beyond any list of links stops the parser; the memory it took is given back.
void TestHarvesterCore::floodingParserStopped()
{
    QFETCH(QByteArray, lines);
    qputenv("QV_FAKE_FLOOD", "256");
    qputenv("QV_FAKE_FLOOD_LINES", lines);
    StreamHarvester h;
    StatusLog log(h);
    ErrorLog errors(h);
    // A spy's wait runs a real event loop; the output comes in many small reads.
    QSignalSpy ending(&h, &StreamHarvester::fetchStatus);
    StdCapture err(2);
    h.fetchData(QStringLiteral("http://radio.test/flood"), QStringLiteral("flood"), QString(), QStringLiteral("*"));
    // Returns true at the first status emitted after the wait begins, whatever its type, so the
    // comparison of the log has to show that it was the failure. A status emitted inside
    // fetchData() itself would not end this wait.
    const bool ended = ending.wait(60000);
    const QByteArray said = err.take();
    QVERIFY(ended);
    QCOMPARE(log.all, QList<Status>({{3, 3}}));
    // The captured text may be long, so a failing check prints no more than its first 300 bytes.
    QVERIFY2(said.contains("quivaner: parser output larger than 32 MiB, parser stopped\n"), said.left(300));
    QCOMPARE(errors.all, QStringList{"Parser output too large: not read | http://radio.test/flood"});
    // No links are left behind here, unlike the broken document in failures(), whose first two
    // items stay in the list.
    QCOMPARE(h.getLinks().size(), 0);
}

// Builds the test around a QCoreApplication, which gives the event loop that signals, sockets and
// child processes need without requiring a display.
QTEST_GUILESS_MAIN(TestHarvesterCore)
#include "tst_harvester_core.moc"
