/*
 * Runs StreamHarvester against a local TestHttpServer with the parser scripts installed, so that
 * download, parser run and link list are exercised together. initTestCase copies the scripts,
 * starts the server and registers the routes that the tests ask for. harvest() then drives one
 * fetch and records the signals it causes, and linksOf() turns the resulting links into strings
 * that can be compared. The server and its base address are shared by the tests, while each test
 * builds its own harvester, because links and history pile up inside it.
 */
#include "harvester/newurl.h"
#include "harvester/streamharvester.h"

#include "testhttpserver.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTest>

using Response = TestHttpServer::Response;
using Status = QPair<int, uint>;

namespace {
// Copies the shipped parser tree into the user's parser directory, as the first start does.
bool installParsers(const QString &from, const QString &to)
{
    // The Subdirectories flag descends into folders even though the filter lets only files
    // through, so next() yields files from the whole tree.
    QDirIterator it(from, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        // The relative path is appended directly, so the destination has to end in a slash: "/p/"
        // gives "/p/stream.pl", but "/p" would give "/pstream.pl".
        const QString target = to + QDir(from).relativeFilePath(file);
        QDir().mkpath(QFileInfo(target).absolutePath());
        // QFile::copy refuses to overwrite, so a script left by an earlier run has to go first.
        QFile::remove(target);
        if (!QFile::copy(file, target))
            return false;
    }
    // An empty or mistyped source folder makes the loop run zero times without an error; asking
    // for the main script catches that.
    return QFile::exists(to + QStringLiteral("stream.pl"));
}

// What one call of harvest() observed: the (type, count) pairs of fetchStatus in order of arrival,
// and the error lines shown.
struct Harvest
{
    QList<Status> statuses;
    QStringList errors;
};

// Links as "url | handler", in the parser's order.
QStringList linksOf(const StreamHarvester &h)
{
    // A link without a handler ends in " | " with nothing behind it, which is how the expected
    // lists mark it.
    QStringList out;
    for (const NewUrl *l : h.getLinks())
        out << l->url + QStringLiteral(" | ") + l->valueMap.value(QStringLiteral("handler"));
    return out;
}
}

class TestHarvesterEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pages_data();
    void pages();
    void followAndGoBack();

private:
    // Returns true once the harvest has ended, whether well or badly, and false if that takes more
    // than 20 seconds. The caller has to check the recorded statuses to know which it was.
    bool harvest(StreamHarvester &h, const QString &url, const QString &handler, Harvest &result);
    TestHttpServer server;
    QString base;
};

void TestHarvesterEndToEnd::initTestCase()
{
    // Needed only to learn the parser directory; the tests create harvesters of their own.
    StreamHarvester h;
    QVERIFY(installParsers(QStringLiteral(QUIVANER_SOURCE_DATA "/parsers"), h.getParserDir()));
    QVERIFY(server.start());
    base = server.baseUrl();

    server.route("/radio/index.html", Response::page(
        "<html><head><title>Test Radio</title></head><body>\n"
        "<a href=\"http://streams.test:8000/jazz.mp3\">Jazz</a>\n"
        "<a href=\"/listen/high.pls\">High quality</a>\n"
        "<a href=\"live.m3u\">Listen live</a>\n"
        "<a href=\"/about.html\">About us</a>\n"
        "</body></html>\n"));
    // The second entry is relative to the playlist, so from /radio/live.m3u it has to come out as
    // /radio/music/show.ogg below the server's address.
    Response m3u = Response::page("#EXTM3U\n"
                                  "#EXTINF:-1,Radio One\n"
                                  "http://streams.test:8000/one.mp3\n"
                                  "#EXTINF:-1,Local show\n"
                                  "music/show.ogg\n",
                                  "audio/x-mpegurl");
    server.route("/radio/live.m3u", m3u);
    server.route("/listen/high.pls", Response::page("[playlist]\nNumberOfEntries=1\n"
                                                    "File1=http://pls.test:8000/main\n"
                                                    "Title1=Main (128k)\nLength1=-1\nVersion=2\n",
                                                    "audio/x-scpls"));
    server.route("/old/high.pls", Response::redirect("/listen/high.pls", 301));

    // Bodies with zero bytes: UTF-16 with its byte-order mark, and gzip nobody asked for.
    const QString wide = QStringLiteral("#EXTM3U\n#EXTINF:-1,Sch\u00f6n\nhttp://wide.test/s\u00f6n.mp3\n");
    QByteArray utf16("\xff\xfe");
    // Low byte first, to match the mark above: "S" (0x53) becomes 53 00 and "ö" (0xf6) becomes f6
    // 00.
    for (const QChar c : wide)
        utf16 += char(c.unicode() & 0xff), utf16 += char(c.unicode() >> 8);
    server.route("/wide.m3u", Response::page(utf16, "audio/x-mpegurl"));
    // gzip of "[playlist]\nFile1=http://gz.test/live\nTitle1=Packed\n", made with gzip -9n
    Response packed = Response::page(QByteArray::fromBase64(
        "H4sIAAAAAAACA4suyEmszMksLonlcsvMSTW0zSgpKbDS10+v0itJLS7Rz8ksS+UKySwBSQUkJmenpnABANMxQxIzAAAA"), "audio/x-scpls");
    // Without this header the client would have no hint from HTTP that the body is compressed.
    packed.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("gzip")));
    server.route("/packed.pls", packed);
}

bool TestHarvesterEndToEnd::harvest(StreamHarvester &h, const QString &url, const QString &handler,
                                    Harvest &result)
{
    // Clears what an earlier call left behind. followAndGoBack passes the same object twice, and
    // an old Finished at the end of the list would stop the wait below at once.
    result = Harvest();
    // Both connections are made before fetchData, so that a status sent during that call is
    // recorded too.
    auto status = connect(&h, &StreamHarvester::fetchStatus, this,
                          [&](int type, uint cnt) { result.statuses.append({type, cnt}); });
    auto errors = connect(&h, &StreamHarvester::showError, this,
                          [&](const QString &a, const QString &b) { result.errors << a + " / " + b; });
    h.fetchData(url, QStringLiteral("Test \"Radio\""), QStringLiteral("test"), handler);
    // Finished ends the wait, and so does Failed, except when its count is DownloadFailed: then
    // the wait goes on for a later status.
    const bool ended = QTest::qWaitFor([&] {
        return !result.statuses.isEmpty()
            && (result.statuses.last().first == StreamHarvester::Finished
                || (result.statuses.last().first == StreamHarvester::Failed
                    && result.statuses.last().second != StreamHarvester::DownloadFailed));
    }, 20000);
    // The lambdas refer to the caller's result. Left connected, they would record every status
    // twice in a second harvest with the same harvester.
    disconnect(status);
    disconnect(errors);
    return ended;
}

// The rows use base, which is already set here because QtTest runs initTestCase before it asks for
// data. Links and names are given in parser order.
void TestHarvesterEndToEnd::pages_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<QStringList>("names");
    // The page has four anchors but three expected links: /about.html is dropped, and the two
    // playlist links carry the handler "playlist".
    QTest::newRow("html page") << "/radio/index.html"
        << QStringList({"http://streams.test:8000/jazz.mp3 | ", base + "/listen/high.pls | playlist",
                        base + "/radio/live.m3u | playlist"})
        << QStringList({"Jazz", "High quality", "Listen live"});
    QTest::newRow("m3u") << "/radio/live.m3u"
        << QStringList({"http://streams.test:8000/one.mp3 | ", base + "/radio/music/show.ogg | "})
        << QStringList({"Radio One", "Local show"});
    QTest::newRow("pls") << "/listen/high.pls"
        << QStringList({"http://pls.test:8000/main | "}) << QStringList({"Main (128k)"});
    QTest::newRow("pls behind a redirect") << "/old/high.pls"
        << QStringList({"http://pls.test:8000/main | "}) << QStringList({"Main (128k)"});
    // The "ö" of the address is expected percent-encoded as UTF-8 (C3 B6), while the name keeps
    // the character itself.
    QTest::newRow("UTF-16 with BOM") << "/wide.m3u"
        << QStringList({"http://wide.test/s%C3%B6n.mp3 | "}) << QStringList({QStringLiteral("Sch\u00f6n")});
    QTest::newRow("gzip unasked") << "/packed.pls"
        << QStringList({"http://gz.test/live | "}) << QStringList({"Packed"});
}

// Harvests one page with a fresh harvester and checks the whole trace: first status, last status
// with its link count, errors, links, names and history.
void TestHarvesterEndToEnd::pages()
{
    QFETCH(QString, path);
    QFETCH(QStringList, links);
    QFETCH(QStringList, names);
    StreamHarvester h;
    Harvest result;
    QVERIFY(harvest(h, base + path, QStringLiteral("stream.pl"), result));
    QCOMPARE(result.statuses.first(), Status(StreamHarvester::Receiving, 0));
    QCOMPARE(result.statuses.last(), Status(StreamHarvester::Finished, uint(links.size())));
    // A redirect on the way is no failure, not even for a moment.
    for (const Status &s : result.statuses)
        QVERIFY2(s.first != 3, qPrintable(QString("status 3, %1").arg(s.second)));
    QVERIFY2(result.errors.isEmpty(), qPrintable(result.errors.join("; ")));
    QCOMPARE(linksOf(h), links);
    QStringList got;
    for (const NewUrl *l : h.getLinks())
        got << l->name;
    QCOMPARE(got, names);
    // A page enters the history only when it offers a choice: three links make one entry, a single
    // link makes none.
    QCOMPARE(h.getHistory().size(), links.size() > 1 ? 1 : 0);
}

void TestHarvesterEndToEnd::followAndGoBack()
{
    StreamHarvester h;
    Harvest result;
    QVERIFY(harvest(h, base + "/radio/index.html", QStringLiteral("stream.pl"), result));
    QCOMPARE(h.getLinks().size(), 3);
    // The user picks the third link, a playlist, which is harvested in turn.
    h.setTagOnCurrent(2);
    // Copied out of the list because the next harvest replaces these links: three become two.
    const QString url = h.getLinks().at(2)->url;
    const QString handler = h.getLinks().at(2)->valueMap.value("handler");
    QVERIFY(harvest(h, url, handler, result));
    QCOMPARE(linksOf(h).size(), 2);
    // The HTML page and the playlist both had several links, so each of them added an entry.
    QCOMPARE(h.getHistory().size(), 2);

    QVERIFY(h.goBack());
    // The tag set before following the link is back as soon as goBack() returns, before the wait
    // for the page itself.
    QCOMPARE(h.getCurrentTag(), 2);
    // goBack() is not run through harvest(), so no statuses are recorded and isBusy() has to tell
    // when the links are there.
    QVERIFY(QTest::qWaitFor([&] { return !h.isBusy(); }, 20000));
    QCOMPARE(h.getLinks().size(), 3);
    QCOMPARE(h.getHistory().size(), 1);
    QCOMPARE(h.getCurrentUrl(), base + "/radio/index.html");
}

QTEST_GUILESS_MAIN(TestHarvesterEndToEnd)
#include "tst_harvester_endtoend.moc"
