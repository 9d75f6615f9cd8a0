/*
 * Tests PlayerEncap through a player.xml written for the case at hand: a test writes the file,
 * builds the object, which loads it in its constructor, then pushes player output under a filter
 * label and reads properties back. filter() and property() assemble the XML, and writeXml() puts
 * it in a temporary folder that initTestCase() has made the shared directory. The tests share that
 * folder, so one that loads the file first replaces or removes what is there. Where messages
 * matter, a StderrCapture is started before the object.
 */
#include <QtTest>

#include "player/playerencap.h"
#include "player/streamstatus.h"
#include "storage/installpaths.h"
#include "stderrcapture.h"

// Reading player.xml: every message, the defaults, and how filters, properties and their
// parameters behave when lines are pushed and read.
class TestPlayerEncap : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;

    // Replaces the file whole. It is closed on return, so an object built afterwards reads the
    // complete text.
    void writeXml(const QByteArray &xml)
    {
        QFile file(dir.filePath(QStringLiteral("player.xml")));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(xml);
    }

    // extra goes between label and properties and carries statuschange or options elements.
    // Nothing is escaped, so the arguments must already be valid XML.
    static QByteArray filter(const char *label, const char *extra, const char *properties)
    {
        return QByteArray("<filter><label>") + label + "</label>" + extra + "<properties>" + properties
            + "</properties></filter>";
    }
    // value is the regular expression the property is read with; extra takes area, title or
    // message elements.
    static QByteArray property(const char *name, const char *value, const char *extra = "")
    {
        return QByteArray("<property><name>") + name + "</name><value>" + value + "</value>" + extra
            + "</property>";
    }

private Q_SLOTS:
    // Runs once before the tests; the shared directory must be set before the first PlayerEncap
    // looks for player.xml.
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        InstallPaths::setSharedDir(dir.path());
    }

    void loadingMessages_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QStringList>("messages");

        const QByteArray okFilter = "<filters>" + filter("A", "", property("StreamTime", "(\\d+)")) + "</filters>";
        // Empty XML tells loadingMessages to leave the file missing.
        QTest::newRow("missing file") << QByteArray() << QStringList{"Cannot open player.xml"};
        QTest::newRow("parse error") << QByteArray("<root><filters></root>")
                                     << QStringList{"parse error player.xml"};
        QTest::newRow("no sections") << QByteArray("<root/>")
                                     << QStringList{"missing filter section in player.xml",
                                                    "missing player section in player.xml"};
        // Items count from 0 within their block: the third custom item has just a value and is
        // item 2. An empty name tag counts as missing too, as the command item shows.
        QTest::newRow("missing names")
            << QByteArray("<x>" + okFilter
                          + "<player><custom><i><name>-a</name></i><i><name>-b</name></i><i><value>v</value></i>"
                            "</custom><command><i><name></name><value>pause</value></i></command></player></x>")
            << QStringList{"missing name tag in item 2 of player.custom-block",
                           "missing name tag in item 0 of player.command-block"};
        QTest::newRow("bad status words")
            << QByteArray("<x><filters>" + filter("A", "<statuschange>stopped</statuschange>", property("P1", "(.)"))
                          + filter("B", "<statuschange/>", property("P2", "(.)")) + "</filters><player/></x>")
            << QStringList{"invalid statuschange tag value: stopped in player.xml",
                           "invalid statuschange tag value:  in player.xml"};
        QTest::newRow("filters without properties")
            << QByteArray("<x><filters><f><label>Lone</label></f>" + filter("Empty", "", "")
                          + "</filters><player/></x>")
            << QStringList{"warning: player.xml filter label Lonehas no property assigned",
                           "warning: player.xml filter label Emptyhas no property assigned"};
        // The comments sit first in their sections, where one taken for an entry would come before
        // the real ones; no message is expected.
        QTest::newRow("comments are no entries")
            << QByteArray("<x><filters><!-- time -->" + filter("A", "", property("StreamTime", "(\\d+)"))
                          + "</filters><player><system><!-- who --><i><name>player</name><value>p</value></i>"
                            "</system></player></x>")
            << QStringList{};
        QTest::newRow("bad expression")
            << QByteArray("<x><filters>" + filter("A", "", property("StreamTime", "(\\d+")) + "</filters><player/></x>")
            << QStringList{"invalid regular expression of filter property \"StreamTime\" in player.xml: "
                           "missing closing parenthesis"};
    }

    void loadingMessages()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QStringList, messages);
        // The row before may have left a file, which would hide the missing file case.
        QFile::remove(dir.filePath(QStringLiteral("player.xml")));
        if (!xml.isEmpty())
            writeXml(xml);
        // Must start before the object is built, since loading and its messages happen in the
        // constructor. The lists are compared whole, so an additional or reordered line fails too.
        StderrCapture capture;
        PlayerEncap encap;
        QCOMPARE(capture.lines(), messages);
    }

    // After a failed load every question is answered with "" and its message; no defaults.
    void failedLoadAnswersEmpty()
    {
        QFile::remove(dir.filePath(QStringLiteral("player.xml")));
        StderrCapture capture;
        PlayerEncap encap;
        // With defaults this would be mplayer, as settingsAndLists shows for a file without a
        // player section.
        QCOMPARE(encap.getPlayerSys(QStringLiteral("player")), QString());
        QCOMPARE(encap.getPlayerCmd(QStringLiteral("pause")), QString());
        QCOMPARE(encap.getStreamProperty(QStringLiteral("StreamTime"), false), QString());
        // The push reports no status and prints nothing: after the load message, the list below
        // has one line for each of the other three questions and none for it.
        QCOMPARE(encap.pushParameter(QStringLiteral("A"), QStringLiteral("1")), 0);
        QCOMPARE(capture.lines(),
                 (QStringList{"Cannot open player.xml", "error: player system \"player\" not loaded from player.xml",
                              "warning: player command \"pause\" not loaded from player.xml",
                              "error: filter property \"StreamTime\" not loaded from player.xml"}));
    }

    // Sections are found at any depth; empty settings take the defaults, also without a
    // player section; absent values are empty and later names replace earlier ones.
    void settingsAndLists()
    {
        // The sections sit at different depths, and system has an extra element around it inside
        // player. window is present but empty, while subtitles and separator are absent, so these
        // three must come from the defaults.
        writeXml("<a><b><filters>" + filter("A", "", property("StreamTime", "(\\d+)"))
                 + "</filters></b><c><d><player><e><system>"
                   "<i><name>player</name><value>/bin/fake</value></i><i><name>window</name><value/></i>"
                   "</system></e><custom><i><name>-zoom</name></i><i><name>-cache</name><value>64</value></i>"
                   "<i><name>-Z</name><value>1</value></i><i><name>-cache</name><value>512</value></i></custom>"
                   "<command><i><name>pause</name><value>pause</value></i></command></player></d></c></a>");
        PlayerEncap encap;
        QCOMPARE(encap.getPlayerSys(QStringLiteral("player")), QStringLiteral("/bin/fake"));
        QCOMPARE(encap.getPlayerSys(QStringLiteral("window")), QStringLiteral("-wid"));
        QCOMPARE(encap.getPlayerSys(QStringLiteral("subtitles")), QStringLiteral("-sub"));
        QCOMPARE(encap.getPlayerSys(QStringLiteral("separator")), QStringLiteral("[:|=]"));
        QCOMPARE(encap.getPlayerCmd(QStringLiteral("pause")), QStringLiteral("pause"));
        const QMap<QString, QString> custom = encap.getCustomOptions();
        // QMap sorts its keys by character code: Z comes before c, and c before z. Four items give
        // three keys, as -cache occurs twice and 512 replaces 64.
        QCOMPARE(custom.keys(), (QStringList{"-Z", "-cache", "-zoom"}));
        QCOMPARE(custom.value(QStringLiteral("-cache")), QStringLiteral("512"));
        // value() returns an empty string for an absent key too, so presence is checked by itself.
        QVERIFY(custom.contains(QStringLiteral("-zoom")));
        QCOMPARE(custom.value(QStringLiteral("-zoom")), QString());

        writeXml("<a><filters>" + filter("A", "", property("StreamTime", "(\\d+)")) + "</filters></a>");
        StderrCapture capture;
        PlayerEncap withoutPlayer;
        QCOMPARE(withoutPlayer.getPlayerSys(QStringLiteral("player")), QStringLiteral("mplayer"));
        QCOMPARE(withoutPlayer.getPlayerSys(QStringLiteral("window")), QStringLiteral("-wid"));
        QCOMPARE(capture.lines(), QStringList{"missing player section in player.xml"});
    }

    // Filters with one label share its parameter; the first definition of a property wins,
    // with its area, title, message and its filter's options.
    void sharedLabelsAndFirstDefinition()
    {
        // StreamCustomEvent0 is defined three times, twice under ID and once under ID2. The first
        // definition counts, so its pattern W=(\d+) stays in force and the later (.*) with the
        // area other is ignored.
        writeXml("<x><filters>"
                 + filter("ID", "<statuschange>buffering</statuschange>",
                          property("StreamCustomEvent0", "W=(\\d+)", "<area>custom1</area><title>Width</title>"))
                 + filter("ID", "<statuschange>playing</statuschange><options>noclear noappend</options>",
                          property("StreamVideoHeight", "H=(\\d+)")
                              + property("StreamCustomEvent0", "(.*)", "<area>other</area><message>m</message>"))
                 + filter("ID2", "<options>noclear</options>",
                          property("StreamCustomEvent0", "(.*)"))
                 + "</filters><player/></x>");
        PlayerEncap encap;
        QCOMPARE(encap.getStreamPropertyArea(QStringLiteral("StreamCustomEvent0")), QStringLiteral("custom1"));
        QCOMPARE(encap.getStreamPropertyTitle(QStringLiteral("StreamCustomEvent0")), QStringLiteral("Width"));
        QCOMPARE(encap.getStreamPropertyArea(QStringLiteral("Unknown")), QString());
        // The last status word of the shared label wins.
        QCOMPARE(encap.pushParameter(QStringLiteral("ID"), QStringLiteral("W=720 H=576")), int(StreamStatus::Playing));
        QCOMPARE(encap.getStreamProperty(QStringLiteral("StreamVideoHeight"), false), QStringLiteral("576"));
        // The second filter's noclear came with a new property, so clearing reads do not clear;
        // its noappend came too (the custom event property of the first filter switched append on before).
        QCOMPARE(encap.getStreamProperty(QStringLiteral("StreamCustomEvent0"), true), QStringLiteral("720"));
        QCOMPARE(encap.getStreamProperty(QStringLiteral("StreamVideoHeight"), false), QStringLiteral("576"));
        // A label that no filter names stores nothing.
        QCOMPARE(encap.pushParameter(QStringLiteral("Nobody"), QStringLiteral("W=1")), 0);
        // The one property of ID2 is already taken by ID, and this filter has no status word, so
        // the push reports 0.
        QCOMPARE(encap.pushParameter(QStringLiteral("ID2"), QStringLiteral("W=1")), 0);
    }

    // afterThree is the stored text after pushes of a, b and c, seen without clearing; the two
    // reads that follow do ask for clearing. Appending joins the pushes with a newline, noappend
    // keeps the last one, and noclear makes the second read equal the first.
    void customEventFlags_data()
    {
        QTest::addColumn<QByteArray>("options");
        QTest::addColumn<QString>("afterThree");
        QTest::addColumn<QString>("firstRead");
        QTest::addColumn<QString>("secondRead");

        QTest::newRow("append, clear") << QByteArray() << "a\nb\nc" << "a\nb\nc" << "";
        QTest::newRow("noclear") << QByteArray("<options>noclear</options>") << "a\nb\nc" << "a\nb\nc" << "a\nb\nc";
        QTest::newRow("noappend") << QByteArray("<options>noappend</options>") << "c" << "c" << "";
        QTest::newRow("both, any separators") << QByteArray("<options>x,noappend;noclear</options>") << "c" << "c"
                                              << "c";
    }

    void customEventFlags()
    {
        QFETCH(QByteArray, options);
        QFETCH(QString, afterThree);
        QFETCH(QString, firstRead);
        QFETCH(QString, secondRead);
        // Two properties under one label share its text. StreamCustomEvent0 brings in the
        // appending, and Peek shows the text without changing it. The class [\s\S] matches
        // newlines too, where a dot would stop after the first line, a.
        writeXml("<x><filters>"
                 + filter("ICY", options.constData(),
                          property("StreamCustomEvent0", "([\\s\\S]*)") + property("Peek", "([\\s\\S]*)"))
                 + "</filters><player/></x>");
        PlayerEncap encap;
        for (const char *text : {"a", "b", "c"})
            encap.pushParameter(QStringLiteral("ICY"), QLatin1String(text));
        // Has to come before the clearing reads, which may empty the text.
        QCOMPARE(encap.getStreamProperty(QStringLiteral("Peek"), false), afterThree);
        QCOMPARE(encap.getStreamProperty(QStringLiteral("StreamCustomEvent0"), true), firstRead);
        QCOMPARE(encap.getStreamProperty(QStringLiteral("StreamCustomEvent0"), true), secondRead);
        // The clearing reads leave some rows empty, so a fresh push gives reset() something to
        // remove in each of them. It must empty noclear text as well.
        encap.pushParameter(QStringLiteral("ICY"), QStringLiteral("d"));
        encap.reset();
        QCOMPARE(encap.getStreamProperty(QStringLiteral("Peek"), false), QString());
    }

    // Other properties neither append nor lose their value on plain reads.
    void plainPropertiesReplace()
    {
        // The pattern is tied to the start of the text, so with appending the first line would
        // still answer 1. Reading 2 shows that the second push replaced it.
        writeXml("<x><filters>" + filter("A", "", property("StreamTime", "^\\s*(\\d+)")) + "</filters><player/></x>");
        PlayerEncap encap;
        encap.pushParameter(QStringLiteral("A"), QStringLiteral("   1.2 (01.1)"));
        encap.pushParameter(QStringLiteral("A"), QStringLiteral("   2.2 (02.1)"));
        QCOMPARE(encap.getStreamProperty(QStringLiteral("StreamTime"), false), QStringLiteral("2"));
        QCOMPARE(encap.getStreamProperty(QStringLiteral("StreamTime"), false), QStringLiteral("2"));
        // A clearing read of a parameter that is not noclear empties it, match or not.
        QCOMPARE(encap.getStreamProperty(QStringLiteral("StreamTime"), true), QStringLiteral("2"));
        QCOMPARE(encap.getStreamProperty(QStringLiteral("StreamTime"), false), QString());
    }

    // A message element stands in for a non-empty capture: state=x captures x and gives connected.
    // state= matches with an empty capture and gives an empty string, while other does not match
    // and gives a null one, so the two can be told apart.
    void messages_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("result");
        QTest::addColumn<bool>("isNull");
        QTest::newRow("capture") << "state=x" << "connected" << false;
        QTest::newRow("empty capture") << "state=" << "" << false;
        QTest::newRow("no match") << "other" << "" << true;
    }

    void messages()
    {
        QFETCH(QString, line);
        QFETCH(QString, result);
        QFETCH(bool, isNull);
        writeXml("<x><filters>"
                 + filter("S", "", property("StreamCustomEvent0", "state=(\\w*)", "<message>connected</message>"))
                 + "</filters><player/></x>");
        PlayerEncap encap;
        encap.pushParameter(QStringLiteral("S"), line);
        const QString value = encap.getStreamProperty(QStringLiteral("StreamCustomEvent0"), false);
        QCOMPARE(value, result);
        // QCOMPARE takes a null and an empty QString as equal, so the difference needs its own
        // check.
        QCOMPARE(value.isNull(), isNull);
    }

    void cacheUsage()
    {
        writeXml("<x><filters>" + filter("A", "", property("StreamTime", "(\\d+)")) + "</filters><player/></x>");
        {
            // Without a StreamPlayCache property the usage is empty and no message is printed,
            // unlike getStreamProperty() after a failed load. The block ends the capture and this
            // object before the file is rewritten.
            StderrCapture capture;
            PlayerEncap encap;
            QCOMPARE(encap.getCurrentCacheUsage(), QString());
            QVERIFY(!encap.checkStreamPropertyConfigured(QStringLiteral("StreamPlayCache")));
            QCOMPARE(capture.lines(), QStringList{});
        }
        // The line pushed below holds two percentages. 0.4% cannot match, as the pattern wants
        // whitespace right before whole digits and the end of the line after the sign; 22% with
        // its trailing space does.
        writeXml("<x><filters>" + filter("A", "", property("StreamPlayCache", "\\s(\\d+)%\\s*$")) + "</filters><player/></x>");
        PlayerEncap encap;
        encap.pushParameter(QStringLiteral("A"), QStringLiteral("   0.1 (00.0) of 5.0 (05.0)  0.4% 22% "));
        QCOMPARE(encap.getCurrentCacheUsage(), QStringLiteral("22"));
        // The same answer twice shows that reading the usage does not clear the text.
        QCOMPARE(encap.getCurrentCacheUsage(), QStringLiteral("22"));
    }

    void statusWords_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<int>("status");
        QTest::newRow("playing") << "playing" << int(StreamStatus::Playing);
        QTest::newRow("paused") << "paused" << int(StreamStatus::Paused);
        QTest::newRow("buffering") << "buffering" << int(StreamStatus::Buffering);
        QTest::newRow("videoinit") << "videoinit" << int(StreamStatus::VideoInit);
        QTest::newRow("case matters") << "Playing" << 0;
        QTest::newRow("idle is none") << "idle" << 0;
    }

    void statusWords()
    {
        QFETCH(QString, word);
        QFETCH(int, status);
        QCOMPARE(PlayerEncap::getStatusFromStr(word), status);
    }
};

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestPlayerEncap)
#include "tst_playerencap.moc"
