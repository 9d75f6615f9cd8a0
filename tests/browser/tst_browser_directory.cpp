/*
 * Drives a StreamBrowser with key presses against loopback HTTP servers that play the station
 * directory, and checks both the rows it shows and the requests the servers got. Directory::start
 * puts the server addresses into the current Settings, so it has to run before the key press that
 * begins a harvest. The parser files that fetch the listing are copied into the test's HOME once,
 * by initTestCase. The fake player's log tells which address was started. Settings, environment
 * and log are shared by the whole process, and cleanup resets the Settings and the log after each
 * test.
 */
#include <QtTest>

#include "browsertestenv.h"
#include "playerlog.h"
#include "storage/settings.h"
#include "testhttpserver.h"
#include "tree/streamitem.h"

using namespace BrowserTestEnv;

namespace {

// Pads the number to twelve digits, so uuid(101) ends in 000000000101. The tests use the same
// number to build a station and to predict the click or vote path requested for it.
QString uuid(int n)
{
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

// Germany has 150 working stations and one the directory found broken; France has one.
QByteArray stations(const QUrlQuery &query, const QString &base)
{
    const QString country = query.queryItemValue(QStringLiteral("country"));
    // Any country but Germany has one station, and so has a search by name that gives no country;
    // that station is then called "Found 0".
    const int total = country == QLatin1String("Germany") ? 150 : 1;
    const int offset = query.queryItemValue(QStringLiteral("offset")).toInt();
    const int limit = query.queryItemValue(QStringLiteral("limit")).toInt();
    QJsonArray list;
    // n counts through the whole list, not the page: offset 100 and limit 100 give stations 100 to
    // 149, a page of 50 that ends the list.
    for (int n = offset; n < total && n < offset + limit; ++n) {
        list.append(QJsonObject{{"stationuuid", uuid(n)},
                                {"name", QStringLiteral("%1 %2").arg(country.isEmpty() ? "Found" : country).arg(n)},
                                {"url", base + QStringLiteral("/playlist/%1.pls").arg(n)},
                                {"url_resolved", base + QStringLiteral("/stream/%1").arg(n)},
                                {"country", country},
                                {"codec", "MP3"},
                                {"bitrate", 128},
                                {"tags", "news,talk"},
                                {"lastcheckok", 1}});
    }
    // The broken station comes on top of the limit, so a full first page carries 101 entries. It
    // is sent even when the request says hidebroken=true, so a list without it shows that the
    // reply is filtered too.
    if (offset == 0)
        list.prepend(QJsonObject{{"stationuuid", uuid(999)}, {"name", "Broken"},
                                 {"url_resolved", base + "/broken"}, {"lastcheckok", 0}});
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

TestHttpServer::Response json(const QByteArray &body)
{
    return TestHttpServer::Response::page(body, "application/json");
}

// Directory servers on loopback: one that fails every request, and one that works.
struct Directory
{
    TestHttpServer good;
    TestHttpServer failing;

    // Returns false when either server cannot listen; the routes and Settings are then left unset,
    // so a test has to check the result before it goes on.
    bool start()
    {
        if (!good.start() || !failing.start())
            return false;
        good.route("/json/countries", json(R"([{"name":"Germany","stationcount":150},{"name":"France","stationcount":1}])"));
        // The handler keeps a pointer to this Directory, so the object must stay where it is while
        // the server may be asked. The target holds path and query together; QUrl takes the query
        // out of it.
        good.route("/json/stations/search", [this](const TestHttpServer::Request &r) {
            return json(stations(QUrlQuery(QUrl(QString::fromLatin1(r.target)).query()), good.baseUrl()));
        });
        // Only stations 0 and 101 can be clicked and voted for, because these are the ones the
        // tests play. A test that plays another station needs its number here.
        for (int n : {0, 101}) {
            good.route("/json/url/" + uuid(n).toLatin1(), json(R"({"ok":true,"message":"retrieved station url"})"));
            good.route("/json/vote/" + uuid(n).toLatin1(), json(R"({"ok":true,"message":"voted for station successfully"})"));
        }
        failing.route("/json/countries", TestHttpServer::Response::page("overloaded", "text/plain"));
        Settings settings;
        // The blanks around the comma are part of the input: whoever splits the list has to cope
        // with them to reach the second server.
        settings.setText(Settings::DirectoryServers, failing.baseUrl() + " , " + good.baseUrl());
        Settings::setCurrent(settings);
        return true;
    }

    // The target includes the query, so a caller can count requests by path prefix and then look
    // for single parameters such as offset=100 in them.
    QList<TestHttpServer::Request> requestsTo(const QByteArray &prefix) const
    {
        QList<TestHttpServer::Request> out;
        for (const TestHttpServer::Request &r : good.requests())
            if (r.target.startsWith(prefix))
                out << r;
        return out;
    }
};

} // namespace

// Browsing the station directory through the browser: the shipped parser asks loopback
// servers, the fake player plays, clicks and votes reach the server.
class TestBrowserDirectory : public QObject
{
    Q_OBJECT

    QTemporaryDir shared;
    // Set once in initTestCase and the same for each test; the file itself is removed after a
    // test, so the addresses read from it belong to one test.
    QString log;

    static QString status(Rig &rig) { return rig.browser->getStreamParameter(StreamBrowser::StreamStatusText); }

    // Matches part of a row, so "Germany 10" would also be found in "Germany 100". The 200 lines
    // asked for are more than a page of 100 stations with its "more ..." row.
    static bool listed(Rig &rig, const QString &name)
    {
        for (const QString &row : rig.items(200))
            if (row.contains(name))
                return true;
        return false;
    }

    // Moves to the row whose text contains name and selects it.
    static bool choose(Rig &rig, const QString &name)
    {
        // The whole name has to match here, unlike in listed(). The search only steps forward from
        // the current row, and the limit of 300 steps makes a wrong name fail the test instead of
        // hanging it.
        for (int i = 0; i < 300; ++i) {
            StreamItem *item = rig.browser->getCurrentStreamItem();
            if (item && item->getName() == name)
                return rig.browser->handlePressedKey(BrowserKey::Select);
            rig.browser->itemNext(1);
        }
        return false;
    }

    // Looks at the latest message alone, so an earlier one with the same text does not count once
    // another has followed. info is written only on a match.
    static bool lastMessage(Rig &rig, const QString &text, QString *info = nullptr)
    {
        if (rig.messages.received.isEmpty() || rig.messages.received.last().first != text)
            return false;
        if (info)
            *info = rig.messages.received.last().second;
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(shared.isValid());
        QVERIFY(installPlayerXml(shared));
        const QString from = QStringLiteral(QUIVANER_SOURCE_DATA "/parsers/");
        const QString to = QDir::homePath() + QStringLiteral("/.orvane/quivaner/parsers/");
        // The subdirectories are kept by copying to the same relative path. A target left from an
        // earlier run is removed first, since QFile::copy does not overwrite.
        QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            const QString target = to + QDir(from).relativeFilePath(file);
            QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
            QFile::remove(target);
            QVERIFY(QFile::copy(file, target));
        }
        log = homePath(QStringLiteral("player.log"));
        // The player is a child process and inherits these variables when it starts, so they have
        // to be set before a station is played.
        qputenv("FAKEPLAYER_LOG", log.toLocal8Bit());
        qputenv("FAKEPLAYER_TRANSCRIPT", transcript("playing").toLocal8Bit());
        qputenv("FAKEPLAYER_MODE", "hold");
    }

    // Without the reset the next test would inherit a server list naming loopback ports that are
    // closed by then, and player runs that are not its own.
    void cleanup()
    {
        Settings::setCurrent(Settings());
        QFile::remove(log);
    }

    void countryStationsPagedClickedAndVoted()
    {
        Directory directory;
        QVERIFY(directory.start());
        Rig rig({{"Directories", "By country", "radiobrowser://countries", "Countries", "*radiobrowser"}});

        QVERIFY(rig.browser->handlePressedKey(BrowserKey::Select));
        QTRY_VERIFY_WITH_TIMEOUT(listed(rig, "Germany (150)"), 30000);
        QVERIFY(listed(rig, "France (1)"));

        QVERIFY(choose(rig, "Germany (150)"));
        // Station 99 is the last of the first page, so once it is listed the page is complete and
        // the checks for absent rows mean something.
        QTRY_VERIFY_WITH_TIMEOUT(listed(rig, "Germany 99"), 30000);
        QVERIFY(!listed(rig, "Germany 100"));
        QVERIFY(!listed(rig, "Broken"));
        StreamItem *first = rig.browser->getCurrentStreamItem();
        QVERIFY(first);
        // A new listing puts the cursor on its first row. The description is put together from
        // country, codec, bitrate and tags, with a blank added after the comma in "news,talk".
        QCOMPARE(first->getName(), QStringLiteral("Germany 0"));
        QCOMPARE(first->getValue("descr"), QStringLiteral("Germany, MP3 128 kbps, news, talk"));

        // The next page, and its end.
        QVERIFY(choose(rig, "more ..."));
        // The second page replaces the first instead of being appended to it, and having only 50
        // stations it offers no further page.
        QTRY_VERIFY_WITH_TIMEOUT(listed(rig, "Germany 149"), 30000);
        QVERIFY(!listed(rig, "Germany 99"));
        QVERIFY(!listed(rig, "more ..."));
        const auto searches = directory.requestsTo("/json/stations/search");
        QCOMPARE(searches.size(), 2);
        QVERIFY(searches.last().target.contains("offset=100"));
        QVERIFY(searches.last().target.contains("hidebroken=true"));
        QVERIFY(searches.last().target.contains("limit=100"));

        // Playing a station: the resolved address, one click.
        QVERIFY(choose(rig, "Germany 101"));
        QTRY_COMPARE_WITH_TIMEOUT(status(rig), QStringLiteral("playing"), 20000);
        QCOMPARE(PlayerLog::startedUrls(log), QStringList{directory.good.baseUrl() + "/stream/101"});
        // The click is a request of its own beside the playback, so it may arrive after the status
        // has changed to "playing" and has to be waited for.
        QTRY_COMPARE(directory.requestsTo("/json/url/").size(), 1);
        const TestHttpServer::Request click = directory.requestsTo("/json/url/").first();
        QCOMPARE(click.target, "/json/url/" + uuid(101).toLatin1());
        QCOMPARE(click.header("User-Agent"), QByteArray("Quivaner/" QUIVANER_VERSION));

        QVERIFY(rig.browser->handlePressedKey(BrowserKey::Vote));
        QTRY_VERIFY(lastMessage(rig, "Vote counted"));
        QString info;
        lastMessage(rig, "Vote counted", &info);
        QCOMPARE(info, QStringLiteral("voted for station successfully"));
        QCOMPARE(directory.requestsTo("/json/vote/").size(), 1);
        // Voting sends no second click.
        QCOMPARE(directory.requestsTo("/json/url/").size(), 1);

        rig.browser->handlePressedKey(BrowserKey::End);
        QTRY_VERIFY_WITH_TIMEOUT(status(rig) == "stopped" || status(rig) == "idle", 10000);
        // With nothing playing the vote is turned down in the browser itself: the message is there
        // without waiting, and the count of vote requests stays at one.
        QVERIFY(rig.browser->handlePressedKey(BrowserKey::Vote));
        QVERIFY(lastMessage(rig, "Nothing to vote for"));
        QCOMPARE(directory.requestsTo("/json/vote/").size(), 1);
        // Clicks and votes go to the server that answered, whichever was tried first.
        for (const TestHttpServer::Request &r : directory.failing.requests())
            QVERIFY2(!r.target.startsWith("/json/url/") && !r.target.startsWith("/json/vote/"), r.target.constData());
    }

    void voteRefusedByTheDirectoryIsSaid()
    {
        Directory directory;
        QVERIFY(directory.start());
        // Replaces the accepting route that start() set for station 0, so it has to come after
        // start().
        directory.good.route("/json/vote/" + uuid(0).toLatin1(),
                             json(R"({"ok":false,"message":"you are voting for the same station too often"})"));
        Rig rig({{"Directories", "Search", "radiobrowser://search?name=<:Station name contains::radio:>", "d",
                  "*radiobrowser"}});
        // One station found is played at once.
        QVERIFY(rig.browser->handlePressedKey(BrowserKey::Select));
        // The reply holds "Found 0" and the broken station. Only because the broken one is dropped
        // is a single station left to play.
        QTRY_COMPARE_WITH_TIMEOUT(status(rig), QStringLiteral("playing"), 30000);
        const auto searches = directory.requestsTo("/json/stations/search");
        QCOMPARE(searches.size(), 1);
        // No one edits the search text in this test, so the word radio from the stored address
        // goes into the request.
        QVERIFY(searches.first().target.contains("name=radio"));
        QTRY_COMPARE(directory.requestsTo("/json/url/").size(), 1);
        QVERIFY(rig.browser->handlePressedKey(BrowserKey::Vote));
        QTRY_VERIFY(lastMessage(rig, "Vote not counted"));
        QString info;
        lastMessage(rig, "Vote not counted", &info);
        QCOMPARE(info, QStringLiteral("you are voting for the same station too often"));
        rig.browser->handlePressedKey(BrowserKey::End);
        QTRY_VERIFY_WITH_TIMEOUT(status(rig) == "stopped" || status(rig) == "idle", 10000);
    }

    // Y on directory rows: the marked ones go into the folder picked (here a new one, its
    // name typed in), their marks are cleared; the same again stores nothing.
    void directoryRowsStored()
    {
        Directory directory;
        QVERIFY(directory.start());
        Rig rig({{"Directories", "By country", "radiobrowser://countries", "Countries", "*radiobrowser"}});
        // The slot answers by writing into the reference the signal passes. That works because
        // sender and receiver share a thread and the slot runs before the emit returns.
        QObject::connect(rig.browser.get(), &StreamBrowser::eventEditString, rig.browser.get(),
                         [](QString &line, QString, bool &) { line = QStringLiteral("Stored"); });

        QVERIFY(rig.browser->handlePressedKey(BrowserKey::Select));
        QTRY_VERIFY_WITH_TIMEOUT(listed(rig, "Germany (150)"), 30000);
        QVERIFY(choose(rig, "Germany (150)"));
        QTRY_VERIFY_WITH_TIMEOUT(listed(rig, "Germany 2"), 30000);

        // Marks rows 0 and 2. Marking leaves the cursor in place, so a step of two leads from
        // "Germany 0" to "Germany 2".
        rig.browser->markStreamItem();
        rig.browser->itemNext(2);
        rig.browser->markStreamItem();
        QVERIFY(rig.browser->handlePressedKey(BrowserKey::StoreMarked));
        QCOMPARE(rig.browser->getTreeMode(), int(TreeMode::StationForm));
        QVERIFY(choose(rig, "a new folder ..."));
        QTRY_VERIFY(lastMessage(rig, "Stored 2 streams in Stored"));
        QCOMPARE(rig.browser->getTreeMode(), int(TreeMode::HarvestedLinks));
        QVERIFY(!rig.items(200).join(' ').contains('!'));

        // Back on "Germany 0", which is stored by now. The folder made before is offered in the
        // picker under its own name.
        rig.browser->itemPrev(2);
        rig.browser->markStreamItem();
        QVERIFY(rig.browser->handlePressedKey(BrowserKey::StoreMarked));
        QVERIFY(choose(rig, "Stored"));
        QVERIFY(lastMessage(rig, "Nothing stored: the stream was in Stored already"));

        // Rewinds the storage so that the loop sees the records from the first one on; it ends
        // when getNextRecord has no more to give.
        rig.storage.resetRecordList();
        QVector<QString> values;
        QList<QVector<QString>> stored;
        while (rig.storage.getNextRecord(values))
            if (values.value(0) == QLatin1String("Stored"))
                stored << values;
        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored.at(0).value(1), QStringLiteral("Germany 0"));
        QCOMPARE(stored.at(0).value(2), directory.good.baseUrl() + "/stream/0");
        QCOMPARE(stored.at(0).value(3), QStringLiteral("Germany, MP3 128 kbps, news, talk"));
        QCOMPARE(stored.at(1).value(1), QStringLiteral("Germany 2"));
        // The handler field is empty: what was stored is the station's stream address, which needs
        // no parser to be played.
        QCOMPARE(stored.at(1).value(4), QString());
    }

    void noServerAnswersSaysSo()
    {
        TestHttpServer failing;
        QVERIFY(failing.start());
        Settings settings;
        settings.setText(Settings::DirectoryServers, failing.baseUrl());
        Settings::setCurrent(settings);
        Rig rig({{"Directories", "By country", "radiobrowser://countries", "Countries", "*radiobrowser"}});
        QVERIFY(rig.browser->handlePressedKey(BrowserKey::Select));
        QTRY_VERIFY_WITH_TIMEOUT(rig.messages.texts().contains("the station directory cannot be reached"), 30000);
        // The one server configured is asked once and not tried again before the message appears.
        QCOMPARE(failing.requests().size(), 1);
    }
};

// Rig holds a QWidget, which needs a QApplication; QTEST_MAIN creates one in a widgets build. The
// moc file has to be included because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestBrowserDirectory)
#include "tst_browser_directory.moc"
