/*
 * Checks how StreamHarvester turns parser output into links and signals, with XML strings in place
 * of a parser run and without any network. baseUrlFor and resolveLink are tested as static
 * functions on plain strings. The other tests hand a document to externalParserLoadUrl and look at
 * its return value, the links it leaves, the signals it sends and the text it prints to stderr.
 * Signals are sent while that call runs, so each spy or connection has to exist before it.
 */
#include "harvester/newurl.h"
#include "harvester/streamharvester.h"

#include "stdcapture.h"

#include <QSignalSpy>
#include <QTest>

class TestHarvesterOutput : public QObject
{
    Q_OBJECT

private slots:
    void baseUrl_data();
    void baseUrl();
    void linkResolution_data();
    void linkResolution();
    void itemValues();
    void itemsThatAreIgnored();
    void invalidOutput_data();
    void invalidOutput();
    void errorsAndFields();
    void nestingLimit_data();
    void nestingLimit();
    void fieldValueDecoding_data();
    void fieldValueDecoding();
};

// The last path element is cut off, with its slash, when it contains a dot; otherwise the address
// stays as it is. Only the last element counts, so the dot in "v1.2" of an earlier folder changes
// nothing.
void TestHarvesterOutput::baseUrl_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("base");
    QTest::newRow("file in a directory") << "http://radio.test/dir/list.pls" << "http://radio.test/dir";
    QTest::newRow("file at the root") << "http://radio.test/list.pls" << "http://radio.test";
    // The slash survives, so joining a link to this base produces a double slash;
    // linkResolution_data has a row for that.
    QTest::newRow("trailing slash") << "http://radio.test/dir/" << "http://radio.test/dir/";
    QTest::newRow("no dot in last element") << "http://radio.test/v1.2/list" << "http://radio.test/v1.2/list";
    // The host has a dot as well, but it is not a path element and must not be cut.
    QTest::newRow("host only") << "http://radio.test" << "http://radio.test";
    // The query is not separated first: the last element is "get?f=a.m3u", its dot counts, and the
    // whole element goes.
    QTest::newRow("query with dot") << "http://radio.test/get?f=a.m3u" << "http://radio.test";
    QTest::newRow("no slash") << "list.pls" << "list.pls";
}

void TestHarvesterOutput::baseUrl()
{
    QFETCH(QString, page);
    QFETCH(QString, base);
    QCOMPARE(StreamHarvester::baseUrlFor(page), base);
}

// A link is either complete, starts at the root, or is relative. Scheme and host are used only for
// root-relative links, the base only for relative ones, which is why the relative rows can pass a
// dummy host "h".
void TestHarvesterOutput::linkResolution_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("resolution");
    const QString b = QStringLiteral("http://radio.test/x/y");
    QTest::newRow("absolute") << "mms://other.test/live" << b << "http" << "radio.test"
                              << "mms://other.test/live" << "absolute";
    // The port comes from the host argument; the base address has none.
    QTest::newRow("root-relative, port 81") << "/s/a.mp3" << b << "http" << "radio.test:81"
                                            << "http://radio.test:81/s/a.mp3" << "absolute";
    QTest::newRow("root-relative over https") << "/s/a.mp3" << b << "https" << "radio.test"
                                              << "https://radio.test/s/a.mp3" << "absolute";
    QTest::newRow("bare file") << "a.mp3" << b << "http" << "h" << b + "/a.mp3" << "relative";
    QTest::newRow("parent step") << "../a.mp3" << b << "http" << "h" << "http://radio.test/x/a.mp3"
                                 << "relative";
    QTest::newRow("dot step") << "./a.mp3" << b << "http" << "h" << b + "/a.mp3" << "relative";
    // One pass per rule: the second parent step loses only its "./".
    QTest::newRow("two parent steps") << "a/b/../../c" << b << "http" << "h" << b + "/a/.c"
                                      << "relative";
    QTest::newRow("base with trailing slash") << "a.mp3" << "http://radio.test/dir/" << "http" << "h"
                                              << "http://radio.test/dir//a.mp3" << "relative";
    // Joining adds a slash of its own, so this base gives "dir///a.mp3". Three slashes shrink to
    // one, whereas the two in the row above stay.
    QTest::newRow("triple slash") << "a.mp3" << "http://radio.test/dir//" << "http" << "h"
                                  << "http://radio.test/dir/a.mp3" << "relative";
}

void TestHarvesterOutput::linkResolution()
{
    QFETCH(QString, link);
    QFETCH(QString, base);
    QFETCH(QString, scheme);
    QFETCH(QString, host);
    QFETCH(QString, url);
    QFETCH(QString, resolution);
    // Filled by resolveLink with "absolute" or "relative". A root-relative link counts as absolute
    // once scheme and host are put in front.
    QString how;
    QCOMPARE(StreamHarvester::resolveLink(link, base, scheme, host, how), url);
    QCOMPARE(how, resolution);
}

// The first item uses every element that is read, the second only name and url, to show which
// values are filled in when elements are absent.
void TestHarvesterOutput::itemValues()
{
    StreamHarvester h;
    QString out = QStringLiteral(
        "<?xml version=\"1.0\"?><streams><item>"
        "<name>Jazz</name><url>http://radio.test:8000/jazz</url><descr>smooth</descr>"
        "<handler>stream.pl</handler><pserv>svc</pserv><subtitles>s.srt</subtitles><logo>l.png</logo>"
        "<click>http://dir.test/json/url/1</click><vote>http://dir.test/json/vote/1</vote>"
        "<meta><name>genre</name><viewer>text</viewer><content>jazz</content></meta>"
        "<extra><meta><name>bitrate</name><content>128</content></meta></extra>"
        "<meta><viewer>text</viewer><content>skipped, no name</content></meta>"
        "</item><item><name>Bare</name><url>rtsp://radio.test/bare</url></item></streams>");
    // True means that the whole document was understood.
    QVERIFY(h.externalParserLoadUrl(out));
    QCOMPARE(h.getLinks().size(), 2);
    const NewUrl *a = h.getLinks().at(0);
    QCOMPARE(a->name, QStringLiteral("Jazz"));
    QCOMPARE(a->url, QStringLiteral("http://radio.test:8000/jazz"));
    QCOMPARE(a->protocol, QStringLiteral("http"));
    // Taken from the address itself; the second item has no port there and reports -1.
    QCOMPARE(a->port, 8000);
    // The XML says nothing about a type, so "stream" is what an item gets by default.
    QCOMPARE(a->type, QStringLiteral("stream"));
    QCOMPARE(a->resolution, QStringLiteral("absolute"));
    QCOMPARE(a->valueMap.value("descr"), QStringLiteral("smooth"));
    QCOMPARE(a->valueMap.value("handler"), QStringLiteral("stream.pl"));
    QCOMPARE(a->valueMap.value("pserv"), QStringLiteral("svc"));
    QCOMPARE(a->valueMap.value("subtitles"), QStringLiteral("s.srt"));
    QCOMPARE(a->valueMap.value("logo"), QStringLiteral("l.png"));
    QCOMPARE(a->valueMap.value("click"), QStringLiteral("http://dir.test/json/url/1"));
    QCOMPARE(a->valueMap.value("vote"), QStringLiteral("http://dir.test/json/vote/1"));
    // Each entry joins name, viewer and content with the literal text "(stsep)". A missing viewer
    // leaves its place empty, so the positions stay fixed. The meta inside <extra> is found too,
    // and the one without a name is left out.
    QCOMPARE(a->meta, QStringList({"genre(stsep)text(stsep)jazz", "bitrate(stsep)(stsep)128"}));
    const NewUrl *b = h.getLinks().at(1);
    QCOMPARE(b->protocol, QStringLiteral("rtsp"));
    QCOMPARE(b->port, -1);
    // All seven keys exist even though the item had none of these elements, so code that walks the
    // keys sees the same set for every link.
    QCOMPARE(b->valueMap.keys(), QStringList({"click", "descr", "handler", "logo", "pserv", "subtitles", "vote"}));
    QVERIFY(b->meta.isEmpty());
}

// Incomplete elements are skipped without making the document invalid: the call still returns
// true. An item needs both a url and a name element.
void TestHarvesterOutput::itemsThatAreIgnored()
{
    StreamHarvester h;
    QString out = QStringLiteral(
        "<r><item><name>no url</name></item>"
        "<item><url>http://a.test/no-name</url></item>"
        "<item><name/><url>http://a.test/empty-name</url></item>"
        "<field><name>no type</name></field></r>");
    QSignalSpy params(&h, &StreamHarvester::playerServiceParameter);
    QVERIFY(h.externalParserLoadUrl(out));
    QCOMPARE(h.getLinks().size(), 1);
    // An empty name element is enough to keep the item, and the address then stands in for the
    // name.
    QCOMPARE(h.getLinks().first()->name, QStringLiteral("http://a.test/empty-name"));
    // The field without a type must not reach the listeners.
    QCOMPARE(params.size(), 0);
}

// Every row makes the call return false, but for two different reasons. Text that is not
// well-formed XML yields no links at all. In a well-formed document reading stops at the first
// thing that does not belong there, and links read before that point stay.
void TestHarvesterOutput::invalidOutput_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<int>("links");
    QTest::addColumn<bool>("wellFormed");
    const QString two = QStringLiteral("<item><name>a</name><url>http://a/1</url></item>"
                                       "<item><name>b</name><url>http://a/2</url></item>");
    QTest::newRow("empty") << QString() << 0 << false;
    QTest::newRow("not xml") << "Can't locate HTML/Parser.pm in @INC" << 0 << false;
    // The root is never closed. Both items are complete, yet neither is used, because the document
    // has to parse as a whole first.
    QTest::newRow("cut short") << "<r>" + two << 0 << false;
    QTest::newRow("comment after two items") << "<r>" + two + "<!-- done --></r>" << 2 << true;
    QTest::newRow("text after two items") << "<r>" + two + "stray</r>" << 2 << true;
    // Reading stops before the first item, so the count is 0 although the XML is well-formed.
    QTest::newRow("unknown element first") << "<r><link/>" + two + "</r>" << 0 << true;
}

void TestHarvesterOutput::invalidOutput()
{
    QFETCH(QString, output);
    QFETCH(int, links);
    QFETCH(bool, wellFormed);
    StreamHarvester h;
    // Descriptor 2 is stderr, where the complaints go.
    StdCapture err(2);
    const bool ok = h.externalParserLoadUrl(output);
    const QByteArray said = err.take();
    QVERIFY(!ok);
    QCOMPARE(h.getLinks().size(), links);
    const QByteArray dashes(37, '-');
    // Unreadable output is repeated in full between two lines of 37 dashes, so that a parser's own
    // error message can be seen. Well-formed but unexpected output gets a single line.
    QCOMPARE(said, wellFormed ? QByteArray("quivaner: invalid parser output\n")
                              : "quivaner: could not read parser output: \n" + dashes + "\n"
                                    + output.toUtf8() + "\n" + dashes + "\n");
}

// The rows sit on both sides of the limit of 64 levels; the last one is deep enough to strain code
// that recurses once per level.
void TestHarvesterOutput::nestingLimit_data()
{
    QTest::addColumn<int>("depth");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("64 levels") << 64 << true;
    QTest::newRow("65 levels") << 65 << false;
    QTest::newRow("100000 levels") << 100000 << false;
}

// Deep nesting is refused before a tree is built, with a line that says why.
void TestHarvesterOutput::nestingLimit()
{
    QFETCH(int, depth);
    QFETCH(bool, accepted);
    // streams, item and descr are three levels; the rest nests inside descr.
    const int extra = depth - 3;
    QString output = QStringLiteral("<streams><item><name>a</name><url>http://a/1</url><descr>");
    output += QStringLiteral("<b>").repeated(extra) + QStringLiteral("deep") + QStringLiteral("</b>").repeated(extra);
    output += QStringLiteral("</descr></item></streams>");
    StreamHarvester h;
    QStringList shown;
    // Only the first line of the error is kept; the second is ignored here.
    connect(&h, &StreamHarvester::showError, this, [&](QString a, QString) { shown << a; });
    StdCapture err(2);
    const bool ok = h.externalParserLoadUrl(output);
    const QByteArray said = err.take();
    QCOMPARE(ok, accepted);
    QCOMPARE(h.getLinks().size(), accepted ? 1 : 0);
    if (accepted) {
        // The text is found through all 61 inner elements, so descr collects nested text and not
        // just its direct children.
        QCOMPARE(h.getLinks().first()->valueMap.value("descr"), QStringLiteral("deep"));
        QCOMPARE(said, QByteArray());
    } else {
        QCOMPARE(said, QByteArray("quivaner: parser output nested deeper than 64 levels, not read\n"));
        QCOMPARE(shown, QStringList{"Parser output nested too deeply"});
    }
}

// Both signals write into one list, which proves that errors and fields are reported in document
// order and not grouped by kind.
void TestHarvesterOutput::errorsAndFields()
{
    StreamHarvester h;
    QStringList seen;
    connect(&h, &StreamHarvester::showError, this,
            [&](const QString &a, const QString &b) { seen << "error:" + a + "|" + b; });
    connect(&h, &StreamHarvester::playerServiceParameter, this,
            [&](const QString &n, const QString &t, const QString &v) { seen << n + "|" + t + "|" + v; });
    QString out = QStringLiteral(
        "<r><error><line1>first</line1><line2>second</line2></error>"
        "<field><name>status</name><type>text</type></field>"
        "<error><line2>only two</line2></error>"
        "<field><value>v</value><type>button</type><name>b1</name></field></r>");
    // Error elements are messages for the user and do not make the output invalid, so the call
    // returns true.
    QVERIFY(h.externalParserLoadUrl(out));
    // A missing line1 or value arrives as an empty string. The last field lists its children in
    // another order and still comes out as name, type, value.
    QCOMPARE(seen, QStringList({"error:first|second", "status|text|", "error:|only two", "b1|button|v"}));
}

// A value may arrive as UTF-8 bytes that were each widened to one character. Those have to be
// joined again, while text that is already right must pass unchanged.
void TestHarvesterOutput::fieldValueDecoding_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("ascii") << "plain" << "plain";
    // Two characters, 0xc3 and 0xa9, go in and a single "é" comes out.
    QTest::newRow("utf-8 bytes as 8-bit text") << QString::fromLatin1("caf\xc3\xa9") << QString::fromUtf8("café");
    // Here "é" is the one character 0xe9, which is not valid UTF-8 on its own and therefore has to
    // stay.
    QTest::newRow("already decoded") << QString::fromUtf8("café") << QString::fromUtf8("café");
    QTest::newRow("beyond latin-1") << QString::fromUtf8("Привет") << QString::fromUtf8("Привет");
}

void TestHarvesterOutput::fieldValueDecoding()
{
    QFETCH(QString, value);
    QFETCH(QString, expected);
    StreamHarvester h;
    QSignalSpy params(&h, &StreamHarvester::playerServiceParameter);
    // The value goes into the XML unescaped, so rows must not contain "<" or "&".
    QString out = "<r><field><name>n</name><type>t</type><value>" + value + "</value></field></r>";
    QVERIFY(h.externalParserLoadUrl(out));
    QCOMPARE(params.size(), 1);
    // The signal's arguments are name, type and value, so index 2 is the value.
    QCOMPARE(params.first().at(2).toString(), expected);
}

QTEST_GUILESS_MAIN(TestHarvesterOutput)
#include "tst_harvester_output.moc"
