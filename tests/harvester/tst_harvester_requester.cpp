/*
 * Tests Requester by letting it download from a local TestHttpServer into a file. fetchData says
 * at once whether a fetch could start; how it ended arrives later through fetchReady, with
 * progress reports in between. Most tests therefore register a route, attach a Recorder, start the
 * fetch, wait for an ending, and then compare the stored file with what the server saw. init()
 * gives each data row a new folder and server, and resets the certificates and settings that all
 * requesters share.
 */
#include "harvester/requester.h"
#include "storage/settings.h"

#include "stdcapture.h"
#include "testhttpserver.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using Response = TestHttpServer::Response;
using Part = TestHttpServer::Part;
// Lets a Response be a column type in stalledDownload_data. The macro has to stand at global
// scope, before the first use of the type in a column.
Q_DECLARE_METATYPE(TestHttpServer::Response)

namespace {
// The arguments of one fetchReady signal.
struct Ending
{
    bool error;
    QString text;
};

// Records every fetchReady and fetchProgress of a requester.
struct Recorder
{
    // The lambdas keep a pointer to this object, so a Recorder must stay where it was built; a
    // copy would not receive anything. It has to be attached before fetchData to see every report.
    explicit Recorder(Requester &r)
    {
        QObject::connect(&r, &Requester::fetchReady, [this](bool error, QString &text) {
            endings.append({error, text});
        });
        QObject::connect(&r, &Requester::fetchProgress, [this](int read, int) {
            progress.append(read);
        });
    }
    // Endings other than the "fetch aborted" reports of replaced or redirected requests.
    QList<Ending> finals() const
    {
        // A chain of 21 redirects leaves 22 endings: 21 reports of "fetch aborted", which are
        // filtered out, and the one that counts.
        QList<Ending> out;
        for (const Ending &e : endings)
            if (e.text != QLatin1String("fetch aborted"))
                out.append(e);
        return out;
    }
    int abortedCount() const { return int(endings.size() - finals().size()); }
    QList<Ending> endings;
    QList<int> progress;
};

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // The marker keeps a file that was never written apart from an empty one when a comparison
    // fails.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QList<QSslCertificate> testCa()
{
    // fromPath returns an empty list if the file is not found; the https tests would then fail at
    // the certificate check and not here.
    return QSslCertificate::fromPath(QStringLiteral(QUIVANER_FIXTURES "/harvester/ca.pem"));
}
}

class TestRequester : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls init() and cleanup() around every data row, not just around every test
    // function.
    void init();
    void cleanup();

    void requestHeaders_data();
    void requestHeaders();
    void headersOfTheAddress();
    void defaultPort();
    void redirectChain_data();
    void redirectChain();
    void redirectWithoutHost_data();
    void redirectWithoutHost();
    void redirectTargetUnwritable();
    void redirectToUnusable_data();
    void redirectToUnusable();
    void linkCountRule_data();
    void linkCountRule();
    void endlessBodyWithoutLinks();
    void downloadLimit();
    void stalledDownload_data();
    void stalledDownload();
    void zeroBytesKept();
    void bytesStoredUnchanged();
    void statusPagesAreStored();
    void replacedFetch();
    void refusedUrls_data();
    void refusedUrls();
    void unwritableTarget();
    void stop_data();
    void stop();
    void connectionRefused();
    void https();
    void httpsUntrustedCertificate();
    void redirectHttpToHttps();

private:
    // Only a path. Nothing creates the file until a fetch opens it, and refusedUrls relies on
    // that.
    QString target() const { return dir->filePath(QStringLiteral("list.xml")); }
    QTemporaryDir *dir = nullptr;
    TestHttpServer *server = nullptr;
};

// The extra certificates and the current settings are static and outlive a test. Without the
// reset, httpsUntrustedCertificate would still accept the certificates that https installed just
// before it, and the limits set by downloadLimit and stalledDownload would apply to later fetches.
void TestRequester::init()
{
    dir = new QTemporaryDir;
    server = new TestHttpServer;
    QVERIFY(server->start());
    Requester::setExtraCaCertificates({});
    Settings::setCurrent(Settings());
}

// Runs even when a check has left the test early. The test's own requester is a local variable and
// is gone by then, so the server outlives it.
void TestRequester::cleanup()
{
    delete server;
    delete dir;
}

// The request target has to be sent as written: escapes stay escaped, a missing path becomes "/",
// and the fragment stays with the client.
void TestRequester::requestHeaders_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("expectedTarget");
    QTest::newRow("path and query") << "/dir/page.html?a=1&b=%20x" << QByteArray("/dir/page.html?a=1&b=%20x");
    QTest::newRow("no path") << "" << QByteArray("/");
    QTest::newRow("fragment dropped") << "/p#frag" << QByteArray("/p");
}

void TestRequester::requestHeaders()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, expectedTarget);
    // Routes are registered by path alone; the query is cut off here and checked later in the
    // recorded request.
    server->route(expectedTarget.split('?').first(), Response::page("<a href=x>page</a>"));
    Requester requester;
    Recorder rec(requester);
    // Starts with text in it, to show that a successful start empties the string.
    QString error = QStringLiteral("untouched");
    // True only means that the fetch is under way; its result is awaited below.
    QVERIFY(requester.fetchData(server->baseUrl() + path, target(), error));
    QCOMPARE(error, QString());
    QTRY_COMPARE(rec.endings.size(), 1);
    QCOMPARE(rec.endings.first().error, false);
    QCOMPARE(rec.endings.first().text, QString());
    QCOMPARE(readFile(target()), QByteArray("<a href=x>page</a>"));

    QCOMPARE(server->requests().size(), 1);
    const TestHttpServer::Request r = server->requests().first();
    QCOMPARE(r.method, QByteArray("GET"));
    QCOMPARE(r.target, expectedTarget);
    QCOMPARE(r.version, QByteArray("HTTP/1.1"));
    // The port belongs in the Host header because it is not the default of http; defaultPort
    // covers the other case.
    const QByteArray hostHeader = "127.0.0.1:" + QByteArray::number(server->port());
    QCOMPARE(r.header("Host"), hostHeader);
    // Counted as well, since HTTP/1.1 allows a request only one Host header.
    QCOMPARE(r.headerCount("Host"), 1);
    QCOMPARE(r.header("User-Agent"), QByteArray("Mozilla/5.0 (compatible; Quivaner-v0.24)"));
    QCOMPARE(r.header("Connection"), QByteArray("close"));
    QCOMPARE(r.header("Accept-Encoding"), QByteArray("identity"));
    // Besides these, Qt adds only its Accept-Language header.
    QStringList names;
    for (const auto &h : r.headers)
        names << QString::fromLatin1(h.first).toLower();
    // Names are lowered and sorted so that neither case nor order matters, while any additional
    // header still makes the comparison fail.
    names.sort();
    QCOMPARE(names, QStringList({"accept-encoding", "accept-language", "connection", "host", "user-agent"}));
    QCOMPARE(requester.getHostHeader(), QString::fromLatin1(hostHeader));
    QCOMPARE(requester.getPort(), server->port());
}

// Everything behind the "|" is a list of headers joined by "&" and percent-encoded, so "Kodi%2F20"
// is sent as "Kodi/20". A User-Agent given this way replaces the usual one, and the list itself
// never appears in the request target.
void TestRequester::headersOfTheAddress()
{
    server->route("/list.m3u8", Response::page("#EXTM3U\n"));
    Requester requester;
    Recorder rec(requester);
    QString error;
    QVERIFY(requester.fetchData(server->baseUrl() + "/list.m3u8?a=1|User-Agent=Kodi%2F20&Referer=http%3A%2F%2Fref.test%2F",
                                target(), error));
    QTRY_COMPARE(rec.endings.size(), 1);
    QCOMPARE(rec.endings.first().error, false);
    QCOMPARE(server->requests().size(), 1);
    const TestHttpServer::Request r = server->requests().first();
    QCOMPARE(r.target, QByteArray("/list.m3u8?a=1"));
    QCOMPARE(r.header("User-Agent"), QByteArray("Kodi/20"));
    QCOMPARE(r.header("Referer"), QByteArray("http://ref.test/"));
}

void TestRequester::defaultPort()
{
    // The shared server listens on another port, so this test brings its own. Binding port 80
    // often needs special rights, and then the test is skipped, not failed.
    TestHttpServer port80;
    if (!port80.start(80))
        QSKIP("port 80 on 127.0.0.1 is taken");
    port80.route("/page", Response::page("<a href=x>"));
    Requester requester;
    Recorder rec(requester);
    QString error;
    QVERIFY(requester.fetchData(QStringLiteral("http://127.0.0.1/page"), target(), error));
    QCOMPARE(requester.getPort(), quint16(80));
    QTRY_COMPARE(rec.endings.size(), 1);
    QCOMPARE(rec.endings.first().error, false);
    // No ":80" here, because the default port is left out of the Host header, although getPort()
    // does report it.
    QCOMPARE(port80.requests().first().header("Host"), QByteArray("127.0.0.1"));
    QCOMPARE(requester.getHostHeader(), QStringLiteral("127.0.0.1"));
}

// The two rows lie on either side of the limit: 21 redirects are followed, the 22nd ends the
// fetch.
void TestRequester::redirectChain_data()
{
    QTest::addColumn<int>("redirects");
    QTest::addColumn<bool>("error");
    QTest::addColumn<QString>("text");
    QTest::newRow("21 redirects") << 21 << false << QString();
    QTest::newRow("22 redirects") << 22 << true
                                  << QStringLiteral("quivaner: too much redirections, giving up");
}

void TestRequester::redirectChain()
{
    QFETCH(int, redirects);
    QFETCH(bool, error);
    QFETCH(QString, text);
    const QByteArray base = server->baseUrl().toLatin1();
    // One route plays the whole chain. The number after "n=" says how many redirects are left:
    // "/r?n=2" leads to "/r?n=1", then to "/r?n=0", which is the page. The base is captured by
    // value because the handler runs later, inside the event loop.
    server->route("/r", [base](const TestHttpServer::Request &r) {
        const int left = r.target.mid(r.target.indexOf("n=") + 2).toInt();
        if (left == 0)
            return Response::page("<a href=end>end of chain</a>");
        return Response::redirect(base + "/r?n=" + QByteArray::number(left - 1));
    });
    Requester requester;
    Recorder rec(requester);
    QString err;
    QVERIFY(requester.fetchData(server->baseUrl() + "/r?n=" + QString::number(redirects), target(), err));
    // Only real endings are awaited, since every hop also reports an abort. Each hop needs a
    // connection of its own, hence the longer timeout.
    QTRY_COMPARE_WITH_TIMEOUT(rec.finals().size(), 1, 20000);
    QCOMPARE(rec.finals().first().error, error);
    QCOMPARE(rec.finals().first().text, text);
    QCOMPARE(requester.getEnding(), error ? Requester::TooManyRedirects : Requester::Complete);
    // Each redirect interrupts the request that received it.
    QCOMPARE(rec.abortedCount(), redirects);
    // The same number in both rows: 21 redirects plus the final page, or 22 redirects of which the
    // last is not followed.
    QCOMPARE(server->requests().size(), 22);
    if (!error)
        QCOMPARE(readFile(target()), QByteArray("<a href=end>end of chain</a>"));
    // Gives a second ending time to turn up, which would be a mistake.
    QTest::qWait(50);
    QCOMPARE(rec.finals().size(), 1);
}

// A Location without a host stays on the same server and port. "final" is resolved against
// "/dir/start", so it replaces the last element and becomes "/dir/final".
void TestRequester::redirectWithoutHost_data()
{
    QTest::addColumn<QByteArray>("location");
    QTest::addColumn<QByteArray>("expectedTarget");
    QTest::newRow("bare path") << QByteArray("/final?x=1") << QByteArray("/final?x=1");
    QTest::newRow("relative") << QByteArray("final") << QByteArray("/dir/final");
}

void TestRequester::redirectWithoutHost()
{
    QFETCH(QByteArray, location);
    QFETCH(QByteArray, expectedTarget);
    server->route("/dir/start", Response::redirect(location, 301));
    server->route(expectedTarget.split('?').first(), Response::page("<a href=x>final</a>"));
    Requester requester;
    Recorder rec(requester);
    QString err;
    QVERIFY(requester.fetchData(server->baseUrl() + "/dir/start", target(), err));
    QTRY_COMPARE(rec.finals().size(), 1);
    QCOMPARE(rec.finals().first().error, false);
    QCOMPARE(server->requests().size(), 2);
    const TestHttpServer::Request second = server->requests().at(1);
    QCOMPARE(second.target, expectedTarget);
    // The new request has to go to the same port, not to the default one, and its Host header has
    // to say so too.
    QCOMPARE(second.localPort, server->port());
    QCOMPARE(second.header("Host"), "127.0.0.1:" + QByteArray::number(server->port()));
    QCOMPARE(readFile(target()), QByteArray("<a href=x>final</a>"));
}

// The first request can open its file, but the one that follows the redirect cannot, because the
// folder is gone by then. The failure is printed to stdout, both endings read "fetch aborted", and
// the second address is never requested.
void TestRequester::redirectTargetUnwritable()
{
    const QString sub = dir->filePath(QStringLiteral("sub"));
    QVERIFY(QDir().mkpath(sub));
    const QString path = sub + QStringLiteral("/list.xml");
    // The target's folder goes away while the first request is under way.
    server->route("/start", [sub](const TestHttpServer::Request &) {
        QDir(sub).removeRecursively();
        return Response::redirect("/next");
    });
    server->route("/next", Response::page("<a href=x>"));
    Requester requester;
    Recorder rec(requester);
    QString err;
    StdCapture out(1);
    QVERIFY(requester.fetchData(server->baseUrl() + "/start", path, err));
    // The outcome is kept in a variable and checked only after the captured text has been taken,
    // since QtTest writes its own log to stdout by default.
    const bool waited = QTest::qWaitFor([&] { return rec.endings.size() == 2; }, 5000);
    QTest::qWait(100);
    QCOMPARE(out.take(), "TARGET error: cannot open file " + path.toLocal8Bit() + "\n");
    QVERIFY(waited);
    QCOMPARE(rec.endings.size(), 2);
    QCOMPARE(rec.abortedCount(), 2);
    QCOMPARE(server->requests().size(), 1);
}

// An http fetch must not be led to another kind of address, above all not to a local file. A
// redirect without any target ends the same way.
void TestRequester::redirectToUnusable_data()
{
    QTest::addColumn<QByteArray>("location");
    QTest::newRow("no location") << QByteArray();
    QTest::newRow("ftp") << QByteArray("ftp://127.0.0.1/list");
    QTest::newRow("file") << QByteArray("file:///etc/passwd");
}

void TestRequester::redirectToUnusable()
{
    QFETCH(QByteArray, location);
    Response r = Response::redirect(location);
    // An empty row stands for a reply without a Location header, so the headers are removed and
    // only the redirect status is left.
    if (location.isEmpty())
        r.headers.clear();
    server->route("/start", r);
    Requester requester;
    Recorder rec(requester);
    QString err;
    QVERIFY(requester.fetchData(server->baseUrl() + "/start", target(), err));
    QTRY_COMPARE(rec.finals().size(), 1);
    QCOMPARE(rec.finals().first().error, true);
    QCOMPARE(rec.finals().first().text, QStringLiteral("quivaner: redirected to invalid URL"));
    QCOMPARE(requester.getEnding(), Requester::RedirectRefused);
    // The fetch ends with the reply to the first request; no second one is sent.
    QCOMPARE(server->requests().size(), 1);
}

// A page may grow only as far as the links found in it justify. The rows bracket the thresholds:
// above 25000 bytes with no link, between 50000 and 60000 with one, between 100000 and 120000 with
// two.
void TestRequester::linkCountRule_data()
{
    QTest::addColumn<QByteArray>("links");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("aborted");
    const QByteArray one = "see http://radio.example/stream ";
    // The two blanks are deliberate test data: at 40000 bytes the page passes, so the anchor was
    // counted despite them.
    const QByteArray anchor = "<a  href=\"x\">";
    QTest::newRow("none, 25000") << QByteArray() << 25000 << false;
    QTest::newRow("none, 30000") << QByteArray() << 30000 << true;
    QTest::newRow("1 url, 50000") << one << 50000 << false;
    QTest::newRow("1 url, 60000") << one << 60000 << true;
    QTest::newRow("2 urls, 100000") << one + one << 100000 << false;
    QTest::newRow("2 urls, 120000") << one + one << 120000 << true;
    QTest::newRow("1 anchor, 40000") << anchor << 40000 << false;
    // Addresses and anchors add up: one of each allows as much as two addresses.
    QTest::newRow("url and anchor, 100000") << one + anchor << 100000 << false;
    // Three anchors would allow far more than 40000 bytes, but the search is case-sensitive, so
    // they count as none.
    QTest::newRow("upper-case anchors, 40000") << QByteArray("<A HREF=x><A href=y><a HREF=z>") << 40000 << true;
}

void TestRequester::linkCountRule()
{
    QFETCH(QByteArray, links);
    QFETCH(int, size);
    QFETCH(bool, aborted);
    Response r;
    // Padded with a letter that forms no link, so that the body has exactly the size of the row.
    // It is cut into pieces of 8000: 25000 bytes make three full pieces and one of 1000.
    QByteArray body = links + QByteArray(size - int(links.size()), 'z');
    // Several chunks, so there are several progress reports.
    for (int at = 0; at < body.size(); at += 8000)
        r.parts.append({body.mid(at, 8000), 5});
    server->route("/page", r);
    Requester requester;
    Recorder rec(requester);
    QString err;
    QVERIFY(requester.fetchData(server->baseUrl() + "/page", target(), err));
    QTRY_COMPARE_WITH_TIMEOUT(rec.endings.size(), 1, 10000);
    QCOMPARE(rec.endings.first().error, aborted);
    if (aborted) {
        // Stopping a download for lack of links is reported as an HTTP error, not as "fetch
        // aborted".
        QVERIFY2(rec.endings.first().text.startsWith(QLatin1String("HTTP error: ")),
                 qPrintable(rec.endings.first().text));
        // The report that crosses the threshold is not passed on. If everything arrives in one go
        // there may be no report at all, so an empty list is accepted.
        QVERIFY(rec.progress.isEmpty() || rec.progress.last() < size);
    } else {
        QCOMPARE(rec.endings.first().text, QString());
        QCOMPARE(readFile(target()), body);
        QCOMPARE(rec.progress.last(), size);
    }
}

// A live stream served as a page never ends by itself. Without links it must be dropped soon after
// 25000 bytes, and the connection must be closed as well.
void TestRequester::endlessBodyWithoutLinks()
{
    Response r;
    r.endless = true;
    r.parts.append({QByteArray(1000, 'z'), 2});
    server->route("/radio", r);
    Requester requester;
    Recorder rec(requester);
    QString err;
    // Descriptor 1 is stdout, where the reason for the abort is printed.
    StdCapture out(1);
    QVERIFY(requester.fetchData(server->baseUrl() + "/radio", target(), err));
    const bool waited = QTest::qWaitFor([&] { return !rec.endings.isEmpty(); }, 10000);
    QCOMPARE(out.take(), QByteArray("ABORT fetch: no url's detected\n"));
    QVERIFY(waited);
    QCOMPARE(rec.endings.size(), 1);
    QCOMPARE(rec.endings.first().error, true);
    QVERIFY(rec.endings.first().text.startsWith(QLatin1String("HTTP error: ")));
    // Stopped at the first report above 25000 bytes: every report seen stays at or below it.
    QVERIFY(!rec.progress.isEmpty());
    for (int read : rec.progress)
        QVERIFY(read <= 25000);
    const qint64 written = readFile(target()).size();
    // The data is stored before the threshold is checked, so the file ends up somewhat larger than
    // 25000 bytes. How much larger depends on how much arrived at once; 70000 leaves room for
    // that.
    QVERIFY2(written > 25000 && written < 25000 + 70000, QByteArray::number(written));
    QTRY_COMPARE(server->openConnections(), 0);
    // Shows that the server was really cut off: an endless body would soon pass one megabyte if
    // the connection were still being read.
    QVERIFY(server->bodyBytesSent() < 1024 * 1024);
}

// Links in every kilobyte pass the link check; the limit still ends the download, and what came
// up to it is the page.
void TestRequester::downloadLimit()
{
    // The limit is set for the whole process and stays until init() puts the defaults back.
    Settings settings;
    settings.setValue(Settings::DownloadLimitKiB, 16);
    Settings::setCurrent(settings);
    server->route("/endless", Response::endlessLinks(1024));
    Requester requester;
    Recorder rec(requester);
    QString err;
    QVERIFY(requester.fetchData(server->baseUrl() + "/endless", target(), err));
    QTRY_COMPARE_WITH_TIMEOUT(rec.endings.size(), 1, 10000);
    // Reaching the limit is not an error. The page is usable up to there, and only getEnding()
    // tells a cut page from a complete one.
    QCOMPARE(rec.endings.first().error, false);
    QCOMPARE(rec.endings.first().text, QString());
    QCOMPARE(requester.getEnding(), Requester::CutAtLimit);
    const QByteArray stored = readFile(target());
    // Exactly 16384 bytes: data beyond the limit is cut off even when it arrives in the same
    // piece.
    QCOMPARE(stored.size(), 16 * 1024);
    QVERIFY(stored.startsWith("<a href=\"http://radio.test/endless.mp3\">"));
    QTRY_COMPARE(server->openConnections(), 0);
    QVERIFY2(server->bodyBytesSent() < 1024 * 1024, QByteArray::number(server->bodyBytesSent()));
    QTest::qWait(50);
    QCOMPARE(rec.endings.size(), 1);

    // The next fetch starts with a full allowance.
    server->route("/page", Response::page("<a href=x>small</a>"));
    // The same requester with the limit still in force. If the bytes of the first fetch were still
    // counted, this small page would be cut at once.
    QVERIFY(requester.fetchData(server->baseUrl() + "/page", target(), err));
    // The recorder keeps the ending of the first fetch, so the second one makes two.
    QTRY_COMPARE(rec.endings.size(), 2);
    QCOMPARE(rec.endings.last().error, false);
    QCOMPARE(requester.getEnding(), Requester::Complete);
    QCOMPARE(readFile(target()), QByteArray("<a href=x>small</a>"));
}

void TestRequester::stalledDownload_data()
{
    QTest::addColumn<Response>("response");
    QTest::addColumn<bool>("error");
    QTest::addColumn<QByteArray>("stored");
    const QByteArray body = "<a href=\"http://radio.test/a.mp3\">a</a>";
    // Announces 100000 bytes but sends only the short body and then keeps quiet.
    QTest::newRow("length never reached") << Response::shortOfLength(body, 100000) << false << body;
    // Data does arrive here, but too little of it to count as progress.
    QTest::newRow("a byte now and then") << Response::trickle(50) << false
                                         << QByteArray("<a href=\"http://radio.test/slow.mp3\">slow</a>\n");
    // With no body at all there is nothing to keep, so this is the row that ends in an error.
    QTest::newRow("header, then silence") << Response::shortOfLength("", 1000) << true << QByteArray();
}

// Ended after a second without (much) data; what came is kept as the page.
void TestRequester::stalledDownload()
{
    QFETCH(Response, response);
    QFETCH(bool, error);
    QFETCH(QByteArray, stored);
    Settings settings;
    // The shortest whole number of seconds keeps the test quick; the number reappears in the error
    // text below.
    settings.setValue(Settings::DownloadStallSeconds, 1);
    Settings::setCurrent(settings);
    server->route("/stall", response);
    Requester requester;
    Recorder rec(requester);
    QString err;
    QVERIFY(requester.fetchData(server->baseUrl() + "/stall", target(), err));
    QTRY_COMPARE_WITH_TIMEOUT(rec.endings.size(), 1, 15000);
    // All three rows end as Stalled; the error flag depends only on whether any data came.
    QCOMPARE(requester.getEnding(), Requester::Stalled);
    QCOMPARE(rec.endings.first().error, error);
    QCOMPARE(rec.endings.first().text, error ? QStringLiteral("quivaner: nothing received for 1 s") : QString());
    // Only the beginning is compared, because the number of bytes that trickle in before the end
    // depends on timing.
    QVERIFY2(readFile(target()).startsWith(stored), readFile(target()).left(200));
    QTRY_COMPARE(server->openConnections(), 0);
}

void TestRequester::zeroBytesKept()
{
    Response r;
    // The lengths are written out because a QByteArray made from a plain literal would end at the
    // first zero byte. The parts have 22 and 7 bytes, the stored file 29.
    r.parts.append({QByteArray("<a href=one>\0more part", 22), 0});
    r.parts.append({QByteArray("\xff\xfe<\0a\0\0", 7), 150});
    server->route("/page", r);
    Requester requester;
    Recorder rec(requester);
    QString err;
    QVERIFY(requester.fetchData(server->baseUrl() + "/page", target(), err));
    QTRY_COMPARE(rec.endings.size(), 1);
    QCOMPARE(rec.endings.first().error, false);
    QCOMPARE(readFile(target()), QByteArray("<a href=one>\0more part\xff\xfe<\0a\0\0", 29));
}

void TestRequester::bytesStoredUnchanged()
{
    Response r;
    // The "é" is c3 a9 in UTF-8: its first byte ends this part and its second begins the next. A
    // hex escape swallows every hex digit behind it, so the characters that follow these escapes
    // must not be 0-9 or a-f.
    r.parts.append({QByteArray("<a href=x>caf\xc3"), 0});
    r.parts.append({QByteArray("\xa9 and \xe9!"), 150});
    server->route("/page", r);
    Requester requester;
    Recorder rec(requester);
    QString err;
    QVERIFY(requester.fetchData(server->baseUrl() + "/page", target(), err));
    QTRY_COMPARE(rec.endings.size(), 1);
    // A UTF-8 character cut between chunks stays whole, and a Latin-1 byte stays itself for the
    // parser to decode by the page's charset.
    QCOMPARE(readFile(target()), QByteArray("<a href=x>caf\xc3\xa9 and \xe9!"));
}

// A page sent with status 404 is stored and reported like any other; the status alone is no error
// for the requester.
void TestRequester::statusPagesAreStored()
{
    Response r = Response::page("<a href=x>gone</a>");
    r.status = 404;
    r.reason = "Not Found";
    server->route("/gone", r);
    Requester requester;
    Recorder rec(requester);
    QString err;
    QVERIFY(requester.fetchData(server->baseUrl() + "/gone", target(), err));
    QTRY_COMPARE(rec.endings.size(), 1);
    QCOMPARE(rec.endings.first().error, false);
    QCOMPARE(readFile(target()), QByteArray("<a href=x>gone</a>"));
}

void TestRequester::replacedFetch()
{
    Response slow;
    slow.endless = true;
    // Contains links, so the link check has no reason to stop this download while the test is
    // waiting.
    slow.parts.append({"<a href=x> http://a.b/ ", 0});
    slow.parts.append({"zzzz", 200});
    server->route("/slow", slow);
    server->route("/fast", Response::page("<a href=fast>"));
    Requester requester;
    Recorder rec(requester);
    QString err;
    QVERIFY(requester.fetchData(server->baseUrl() + "/slow", target(), err));
    // Makes sure that the first fetch is receiving data when the second one replaces it.
    QTRY_VERIFY(!rec.progress.isEmpty());
    QVERIFY(requester.fetchData(server->baseUrl() + "/fast", target(), err));
    // Reported before the new fetch got under way.
    QCOMPARE(rec.endings.size(), 1);
    QCOMPARE(rec.endings.first().error, true);
    QCOMPARE(rec.endings.first().text, QStringLiteral("fetch aborted"));
    QTRY_COMPARE(rec.endings.size(), 2);
    QCOMPARE(rec.endings.at(1).error, false);
    // Both fetches write to the same path, and nothing of the slow page may remain in it.
    QCOMPARE(readFile(target()), QByteArray("<a href=fast>"));
    QTRY_COMPARE(server->openConnections(), 0);
}

// Only http and https addresses with a host are accepted; everything else is turned down before
// anything is opened.
void TestRequester::refusedUrls_data()
{
    QTest::addColumn<QString>("url");
    QTest::newRow("ftp") << "ftp://127.0.0.1/list.txt";
    QTest::newRow("file") << "file:///etc/hostname";
    QTest::newRow("no host") << "http:///path";
    QTest::newRow("not a url") << "just words";
    QTest::newRow("empty") << "";
}

// A refusal shows only in the return value: no signal, no file, and the error string keeps its old
// text. That distinguishes it from a file that cannot be opened, where the string is set.
void TestRequester::refusedUrls()
{
    QFETCH(QString, url);
    Requester requester;
    Recorder rec(requester);
    QString error = QStringLiteral("kept");
    QVERIFY(!requester.fetchData(url, target(), error));
    QCOMPARE(error, QStringLiteral("kept"));
    // Leaves time for a signal that should not come.
    QTest::qWait(100);
    QCOMPARE(rec.endings.size(), 0);
    QVERIFY(!QFile::exists(target()));
}

void TestRequester::unwritableTarget()
{
    Requester requester;
    Recorder rec(requester);
    QString error;
    // The folder does not exist, and the requester does not create it.
    const QString path = dir->filePath(QStringLiteral("missing/list.xml"));
    QVERIFY(!requester.fetchData(server->baseUrl() + "/page", path, error));
    QCOMPARE(error, QStringLiteral("cannot open file ") + path);
    QTest::qWait(100);
    QCOMPARE(rec.endings.size(), 0);
    // The file is opened before the connection is made, so a bad target costs no request.
    QCOMPARE(server->requests().size(), 0);
}

// Stopping must work in both phases; the row decides whether the test waits for data first.
void TestRequester::stop_data()
{
    QTest::addColumn<bool>("afterData");
    QTest::newRow("while connecting") << false;
    QTest::newRow("while receiving") << true;
}

void TestRequester::stop()
{
    QFETCH(bool, afterData);
    Response slow;
    slow.endless = true;
    slow.parts.append({"<a href=x> ", 0});
    slow.parts.append({"zzzz", 200});
    server->route("/slow", slow);
    Requester requester;
    Recorder rec(requester);
    QString err;
    QVERIFY(requester.fetchData(server->baseUrl() + "/slow", target(), err));
    if (afterData)
        QTRY_VERIFY(!rec.progress.isEmpty());
    // Without the wait above, no event has been processed since fetchData returned, so the
    // connection cannot have been made yet.
    requester.stop();
    QTRY_COMPARE(rec.endings.size(), 1);
    QCOMPARE(rec.endings.first().error, true);
    // An explicit stop ends as an HTTP error, unlike a fetch that is replaced by another, which
    // reads "fetch aborted".
    QVERIFY2(rec.endings.first().text.startsWith(QLatin1String("HTTP error: ")),
             qPrintable(rec.endings.first().text));
    // The state is not reset by the stop; it still shows the phase in which the fetch was
    // interrupted.
    QCOMPARE(requester.getState(), afterData ? int(Requester::Requesting) : int(Requester::Connecting));
    QTest::qWait(50);
    QCOMPARE(rec.endings.size(), 1);
}

void TestRequester::connectionRefused()
{
    // The port has to be read before close(). Afterwards nothing listens there, so the connection
    // is refused.
    const quint16 port = server->port();
    server->close();
    Requester requester;
    Recorder rec(requester);
    QString err;
    // Still true: a failed connection is known only later and comes through fetchReady.
    QVERIFY(requester.fetchData(QStringLiteral("http://127.0.0.1:%1/page").arg(port), target(), err));
    QTRY_COMPARE(rec.endings.size(), 1);
    QCOMPARE(rec.endings.first().error, true);
    QVERIFY2(rec.endings.first().text.startsWith(QLatin1String("HTTP error: ")),
             qPrintable(rec.endings.first().text));
}

void TestRequester::https()
{
    QVERIFY(server->setTlsFromFiles(QStringLiteral(QUIVANER_FIXTURES "/harvester/server.pem"),
                                    QStringLiteral(QUIVANER_FIXTURES "/harvester/server.key")));
    server->route("/secure", Response::page("<a href=secure>"));
    // Has to be set before the fetch starts. The server's certificate is accepted only through
    // these additional roots.
    Requester::setExtraCaCertificates(testCa());
    Requester requester;
    Recorder rec(requester);
    QString err;
    const QString url = QStringLiteral("https://localhost:%1/secure").arg(server->port());
    QVERIFY(requester.fetchData(url, target(), err));
    QTRY_COMPARE_WITH_TIMEOUT(rec.endings.size(), 1, 10000);
    // Compared before the flag, so that a failure shows the error text and not just "true".
    QCOMPARE(rec.endings.first().text, QString());
    QCOMPARE(rec.endings.first().error, false);
    QCOMPARE(readFile(target()), QByteArray("<a href=secure>"));
    const TestHttpServer::Request r = server->requests().first();
    QVERIFY(r.tls);
    QCOMPARE(r.header("Host"), "localhost:" + QByteArray::number(server->port()));
    QCOMPARE(r.header("User-Agent"), QByteArray("Mozilla/5.0 (compatible; Quivaner-v0.24)"));
    QCOMPARE(r.header("Connection"), QByteArray("close"));
}

void TestRequester::httpsUntrustedCertificate()
{
    QVERIFY(server->setTlsFromFiles(QStringLiteral(QUIVANER_FIXTURES "/harvester/server.pem"),
                                    QStringLiteral(QUIVANER_FIXTURES "/harvester/server.key")));
    server->route("/secure", Response::page("<a href=secure>"));
    Requester requester;
    Recorder rec(requester);
    QString err;
    QVERIFY(requester.fetchData(QStringLiteral("https://127.0.0.1:%1/secure").arg(server->port()),
                                target(), err));
    QTRY_COMPARE_WITH_TIMEOUT(rec.endings.size(), 1, 10000);
    QCOMPARE(rec.endings.first().error, true);
    QVERIFY2(rec.endings.first().text.startsWith(QLatin1String("HTTP error: ")),
             qPrintable(rec.endings.first().text));
    // The fetch fails during the TLS handshake, before any HTTP request is sent.
    QCOMPARE(server->requests().size(), 0);
}

void TestRequester::redirectHttpToHttps()
{
    // A second server is needed because each one speaks either plain HTTP or TLS. It is declared
    // before the requester and so outlives it.
    TestHttpServer secure;
    QVERIFY(secure.setTlsFromFiles(QStringLiteral(QUIVANER_FIXTURES "/harvester/server.pem"),
                                   QStringLiteral(QUIVANER_FIXTURES "/harvester/server.key")));
    QVERIFY(secure.start());
    secure.route("/list", Response::page("<a href=moved>"));
    server->route("/list", Response::redirect("https://127.0.0.1:" + QByteArray::number(secure.port())
                                              + "/list?from=http"));
    Requester::setExtraCaCertificates(testCa());
    Requester requester;
    Recorder rec(requester);
    QString err;
    QVERIFY(requester.fetchData(server->baseUrl() + "/list", target(), err));
    QTRY_COMPARE_WITH_TIMEOUT(rec.finals().size(), 1, 10000);
    QCOMPARE(rec.finals().first().error, false);
    // The plain request was interrupted once, by its redirect.
    QCOMPARE(rec.abortedCount(), 1);
    QCOMPARE(readFile(target()), QByteArray("<a href=moved>"));
    QCOMPARE(secure.requests().size(), 1);
    QCOMPARE(secure.requests().first().target, QByteArray("/list?from=http"));
    // The Host header follows the redirect and names the port of the second server.
    QCOMPARE(secure.requests().first().header("Host"), "127.0.0.1:" + QByteArray::number(secure.port()));
    // The getters describe the address that was reached in the end, not the one passed to
    // fetchData.
    QCOMPARE(requester.getScheme(), QStringLiteral("https"));
}

// Provides a main() with a QCoreApplication, so no display is needed. The moc file below has to be
// included because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestRequester)
#include "tst_harvester_requester.moc"
