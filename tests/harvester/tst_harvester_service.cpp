/*
 * Runs a PlayerService against a fake parser and checks the command line it builds, the fields it
 * reads from the parser's output, and how it reports errors and ends. A typical test prepares
 * output with startWithOutput, attaches a ParamLog, calls connectService and then waits in the
 * event loop for the expected signals. The fake is steered through the environment and through
 * text sent to the running service, such as quit, and it leaves traces that calls() and input.log
 * give back. Environment and current Settings belong to the whole process, so output and limits
 * have to be set before the service starts.
 */
#include "harvester/playerservice.h"
#include "storage/settings.h"

#include "harvestertestenv.h"
#include "stdcapture.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

using namespace HarvesterTestEnv;

namespace {
// A ParamLog records screen("a", "1") as "a=1". Name and value go in unescaped, so they must not
// hold characters that XML reserves, such as & or an opening angle bracket.
QByteArray screen(const QByteArray &name, const QByteArray &value, const QByteArray &end = "</screen>")
{
    return "<screen><field><name>" + name + "</name><type>text</type><value>" + value
           + "</value></field>" + end + "\n";
}

// Parameters as "name=value", in the order they were emitted.
struct ParamLog
{
    // The connections name no receiver object, so the lambdas run directly at the emit and the
    // lists keep the order of the signals. They hold this, so a log must stay where it was built
    // and must not be copied.
    explicit ParamLog(PlayerService &s)
    {
        QObject::connect(&s, &PlayerService::playerServiceParameter,
                         [this](const QString &n, const QString &, const QString &v) { all << n + "=" + v; });
        QObject::connect(&s, &PlayerService::playerServiceDataError,
                         [this](const QString &e) { errors << e; });
    }
    QStringList all;
    QStringList errors;
};

// Must run before connectService: a child process gets its environment at its start and does not
// see later changes.
void startWithOutput(const QByteArray &output)
{
    writeFile(parserDir() + "service-out.txt", output);
    qputenv("QV_FAKE_SERVICE_OUT", (parserDir() + "service-out.txt").toLocal8Bit());
}
}

class TestHarvesterService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void commandLine_data();
    void commandLine();
    void screenEndMarker_data();
    void screenEndMarker();
    void oneScreenPerRead();
    void invalidScreens_data();
    void invalidScreens();
    void fieldWithoutType();
    void secondConnectWritesToService();
    void sendWithoutService();
    void serviceThatCannotStart();
    void disconnectEndsService();
    void destroyedWhileRunning();
    void unansweredServiceKilled_data();
    void unansweredServiceKilled();
};

void TestHarvesterService::initTestCase()
{
    QVERIFY(installFakeParser());
}

// Qt Test calls this before each test function and again before each data row. Without fresh
// settings, the 1 s limit from unansweredServiceKilled would stay current for whatever runs after
// it.
void TestHarvesterService::init()
{
    resetFake();
    Settings::setCurrent(Settings());
}

void TestHarvesterService::commandLine_data()
{
    // The received column is the argument wrapped in double quotes, with inner double quotes
    // turned into single ones and backslashes at the end dropped. An empty argument still arrives,
    // as a bare pair of quotes.
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("received");
    QTest::newRow("browser's call") << "" << "\"\"";
    QTest::newRow("quotes") << "say \"hi\"" << "\"say 'hi'\"";
    QTest::newRow("two trailing backslashes") << "dir\\\\" << "\"dir\"";
    QTest::newRow("inner backslash kept") << "a\\b\\" << "\"a\\b\"";
    // Both rules apply here: the two backslashes at the end go and the quote before them becomes a
    // single one, so four characters shrink to x' inside the outer quotes.
    QTest::newRow("quote then backslashes") << "x\"\\\\" << "\"x'\"";
}

void TestHarvesterService::commandLine()
{
    QFETCH(QString, argument);
    QFETCH(QString, received);
    PlayerService service;
    QVERIFY(service.connectService(QStringLiteral("svc"), argument));
    QCOMPARE(service.getLastError(), QString());
    // The fake runs in its own process, so its record of the call may appear only after
    // connectService has returned.
    QTRY_COMPARE(calls().size(), 1);
    // parserDir() ends in a separator, since file names are appended to it directly; the first
    // recorded entry is that path without it.
    QCOMPARE(calls().first(), QStringList({parserDir().chopped(1), parserDir() + "stream.pl", received}));
    service.sendToService(QStringLiteral("quit"));
    QTRY_VERIFY(!service.isRunning());
}

void TestHarvesterService::screenEndMarker_data()
{
    QTest::addColumn<QByteArray>("marker");
    QTest::newRow("lower case") << QByteArray("</screen>");
    QTest::newRow("upper case") << QByteArray("</SCREEN>");
    QTest::newRow("mixed case") << QByteArray("</Screen>");
}

void TestHarvesterService::screenEndMarker()
{
    QFETCH(QByteArray, marker);
    // The root element's name is not looked at; its end tag is the marker.
    const QByteArray tag = marker.mid(2, marker.size() - 3);
    // mid(2, size - 3) cuts the slash and brackets off the marker: the 9 characters of the end tag
    // leave the 6 of the name. The start tag is thus spelled in the same case, which XML needs to
    // be well-formed.
    startWithOutput("<" + tag + "><field><name>title</name><type>text</type><value>News</value></field>"
                    + marker + "\n");
    PlayerService service;
    ParamLog log(service);
    QVERIFY(service.connectService(QStringLiteral("svc"), QString()));
    QTRY_COMPARE(log.all, QStringList({"title=News"}));
    QVERIFY(service.isRunning());  // parsed while it runs, not at its exit
    QVERIFY(log.errors.isEmpty());
    service.sendToService(QStringLiteral("quit"));
    QTRY_VERIFY(!service.isRunning());
}

// Two screens that arrive together are not both signalled: the second is held back until more
// output comes or the service exits.
void TestHarvesterService::oneScreenPerRead()
{
    startWithOutput(screen("a", "1") + screen("b", "2"));
    writeFile(parserDir() + "third.txt", screen("c", "3"));
    PlayerService service;
    ParamLog log(service);
    QVERIFY(service.connectService(QStringLiteral("svc"), QString()));
    QTRY_COMPARE(log.all, QStringList({"a=1"}));
    // A screen wrongly let through would come as a later signal, so the loop gets 200 ms before
    // the log is compared again.
    QTest::qWait(200);
    QCOMPARE(log.all, QStringList({"a=1"}));
    // The next output lets the waiting screen through; the newest waits in turn.
    QVERIFY(service.sendToService(QStringLiteral("print:third.txt")));
    QTRY_COMPARE(log.all, QStringList({"a=1", "b=2"}));
    // What is left is parsed when the service exits.
    QVERIFY(service.sendToService(QStringLiteral("quit")));
    QTRY_VERIFY(!service.isRunning());
    // Compared without another wait: the last screen must have been parsed by the time isRunning()
    // turns false.
    QCOMPARE(log.all, QStringList({"a=1", "b=2", "c=3"}));
    // The commands stand in the log back to back, so sendToService adds no line break or other
    // separator.
    QCOMPARE(readFile(parserDir() + "input.log"), QByteArray("print:third.txtquit"));
}

void TestHarvesterService::invalidScreens_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QStringList>("params");
    QTest::addColumn<QByteArray>("said");
    const QByteArray dashes(37, '-');
    // Output that is no XML is quoted back in full between two rows of 37 dashes, unlike the other
    // rows, which yield a single line.
    QTest::newRow("not well-formed") << QByteArray("<screen><field></screen>\n") << QStringList()
        << "quivaner: could not read Player Service parser output: \n" + dashes
               + "\n<screen><field></screen>\n" + dashes + "\n";
    // Fields are signalled as they are read: a is out before the button element stops the reading,
    // and b after it is never reached.
    QTest::newRow("other element after a field")
        << QByteArray("<screen><field><name>a</name><type>t</type><value>1</value></field>"
                      "<button/><field><name>b</name><type>t</type></field></screen>\n")
        << QStringList({"a=1"}) << QByteArray("quivaner: invalid Player Service parser output\n");
    QTest::newRow("comment") << QByteArray("<screen><!-- x --></screen>\n") << QStringList()
                             << QByteArray("quivaner: invalid Player Service parser output\n");
    // The 100 nested elements lie inside screen, field and value, well past 64 levels. Not even
    // field a is signalled, in contrast to the row with the button.
    QTest::newRow("nested too deeply")
        << "<screen><field><name>a</name><type>t</type><value>" + QByteArray("<b>").repeated(100)
               + QByteArray("</b>").repeated(100) + "</value></field></screen>\n"
        << QStringList() << QByteArray("quivaner: Player Service output nested deeper than 64 levels, not read\n");
}

void TestHarvesterService::invalidScreens()
{
    QFETCH(QByteArray, output);
    QFETCH(QStringList, params);
    QFETCH(QByteArray, said);
    startWithOutput(output);
    PlayerService service;
    ParamLog log(service);
    StdCapture err(2);
    // Both results are kept and checked after take(), because a failing QVERIFY leaves the
    // function at once and the captured text would not be compared.
    const bool started = service.connectService(QStringLiteral("svc"), QString());
    const bool waited = QTest::qWaitFor([&] { return !log.errors.isEmpty(); }, 5000);
    QCOMPARE(err.take(), said);
    QVERIFY(waited);
    QVERIFY(started);
    // The signal and getLastError() carry the same short text for each row; the cause is told on
    // standard error.
    QCOMPARE(log.errors, QStringList({"could not read Player Service output"}));
    QCOMPARE(log.all, params);
    QCOMPARE(service.getLastError(), QStringLiteral("could not read Player Service output"));
    service.sendToService(QStringLiteral("quit"));
    QTRY_VERIFY(!service.isRunning());
}

// A field without a type is skipped and reading goes on, while one without a value is passed on
// with an empty value, hence "b=". The skipped field shows in getLastError() but sends no error
// signal.
void TestHarvesterService::fieldWithoutType()
{
    startWithOutput("<screen><field><name>a</name></field>"
                    "<field><name>b</name><type>t</type></field></screen>\n");
    PlayerService service;
    ParamLog log(service);
    QVERIFY(service.connectService(QStringLiteral("svc"), QString()));
    QTRY_COMPARE(log.all, QStringList({"b="}));
    QTest::qWait(100);
    QVERIFY(log.errors.isEmpty());  // the screen still counts as read
    QCOMPARE(service.getLastError(), QStringLiteral("could not read Player Service output"));
    service.sendToService(QStringLiteral("quit"));
    QTRY_VERIFY(!service.isRunning());
}

// With a service running, connectService starts no second process but writes its argument to the
// first. The quotes around cmd arrive unchanged there, unlike on a command line, where they would
// become single quotes.
void TestHarvesterService::secondConnectWritesToService()
{
    PlayerService service;
    QVERIFY(service.connectService(QStringLiteral("svc"), QStringLiteral("first")));
    StdCapture out(1);
    const bool again = service.connectService(QStringLiteral("svc"), QStringLiteral("next \"cmd\""));
    QCOMPARE(out.take(), QByteArray("quivaner: running Player Service already running\n"));
    QVERIFY(again);
    QVERIFY(service.sendToService(QStringLiteral(" more")));
    QTRY_COMPARE(readFile(parserDir() + "input.log"), QByteArray("next \"cmd\" more"));
    QCOMPARE(calls().size(), 1);
    service.sendToService(QStringLiteral("quit"));
    QTRY_VERIFY(!service.isRunning());
}

void TestHarvesterService::sendWithoutService()
{
    PlayerService service;
    QVERIFY(!service.sendToService(QStringLiteral("button1")));
    QVERIFY(!service.isRunning());
}

void TestHarvesterService::serviceThatCannotStart()
{
    const QByteArray path = qgetenv("PATH");
    PlayerService service;
    // A program looked up by its name cannot be found through this PATH, so the start fails.
    qputenv("PATH", "/nonexistent");
    QVERIFY(!service.connectService(QStringLiteral("svc"), QString()));
    // Put back before the second connectService below, which needs the real PATH to succeed.
    qputenv("PATH", path);
    QCOMPARE(service.getLastError(), QStringLiteral("Could not start Player Service parser: stream.pl"));
    QVERIFY(!service.isRunning());
    QVERIFY(!service.sendToService(QStringLiteral("x")));
    // Nothing of the failed start is left: the next call starts the service.
    QVERIFY(service.connectService(QStringLiteral("svc"), QString()));
    QCOMPARE(service.getLastError(), QString());
    QTRY_COMPARE(calls().size(), 1);
    service.sendToService(QStringLiteral("quit"));
    QTRY_VERIFY(!service.isRunning());
}

void TestHarvesterService::disconnectEndsService()
{
    // The end tag of the screen is left out, so the field stays unread while the service runs.
    startWithOutput("<screen><field><name>left</name><type>t</type><value>over</value></field>\n");
    PlayerService service;
    ParamLog log(service);
    QVERIFY(service.connectService(QStringLiteral("svc"), QString()));
    QTRY_COMPARE(calls().size(), 1);
    // Gives the output time to arrive, so that there is an unfinished screen to try when the
    // service ends.
    QTest::qWait(100);
    service.disconnectService();
    QTRY_VERIFY(!service.isRunning());
    // The unfinished screen is tried at the exit; its failure is not signalled.
    QVERIFY(log.all.isEmpty());
    QVERIFY(log.errors.isEmpty());
    QCOMPARE(service.getLastError(), QStringLiteral("could not read Player Service output"));
    // The same object can be used again after a disconnect; the new start clears the old error and
    // adds a second call.
    QVERIFY(service.connectService(QStringLiteral("svc"), QString()));
    QCOMPARE(service.getLastError(), QString());
    QTRY_COMPARE(calls().size(), 2);
}

void TestHarvesterService::destroyedWhileRunning()
{
    QElapsedTimer t;
    {
        PlayerService service;
        QVERIFY(service.connectService(QStringLiteral("svc"), QString()));
        QTRY_COMPARE(calls().size(), 1);
        // Started last in the block, so the time measured is that of the destructor, which must
        // not hang on a running service.
        t.start();
    }
    QVERIFY(t.elapsed() < 5000);
}

void TestHarvesterService::unansweredServiceKilled_data()
{
    QTest::addColumn<bool>("answersStart");
    QTest::newRow("silent from the start") << false;
    QTest::newRow("silent after a command") << true;
}

// A service that leaves its start or a command without a screen for the time limit is killed
// and the user told; one that answers may run on past the limit.
void TestHarvesterService::unansweredServiceKilled()
{
    QFETCH(bool, answersStart);
    Settings settings;
    settings.setValue(Settings::ParserTimeLimitSeconds, 1);
    // Has to be current before connectService, so that the limit of 1 s applies from the start.
    Settings::setCurrent(settings);
    if (answersStart)
        startWithOutput(screen("now", "on air"));
    PlayerService service;
    ParamLog log(service);
    QVERIFY(service.connectService(QStringLiteral("svc"), QString()));
    QElapsedTimer t;
    t.start();
    if (answersStart) {
        QTRY_COMPARE(log.all, QStringList{"now=on air"});
        // 1300 ms is past the limit of 1000 ms, so a service still running here shows that its
        // screen ended the countdown.
        QTest::qWait(1300);
        QVERIFY(service.isRunning());
        QVERIFY(log.errors.isEmpty());
        QVERIFY(service.sendToService(QStringLiteral("button1")));
        // The command begins a new countdown, so the time is taken from here and not from the
        // start.
        t.restart();
    }
    StdCapture err(2);
    const bool killed = QTest::qWaitFor([&] { return !service.isRunning(); }, 10000);
    const QByteArray said = err.take();
    QVERIFY(killed);
    // The clock starts slightly after the service's own countdown, so the lower bound is 900 ms
    // and not the full 1000.
    QVERIFY(t.elapsed() >= 900);
    const QString text = QStringLiteral("Player Service did not answer within 1 s and was stopped");
    QCOMPARE(log.errors, QStringList{text});
    QCOMPARE(service.getLastError(), text);
    QCOMPARE(said, "quivaner: " + text.toUtf8() + "\n");
    // A later start is a new service.
    QVERIFY(service.connectService(QStringLiteral("svc"), QString()));
    QCOMPARE(service.getLastError(), QString());
    service.sendToService(QStringLiteral("quit"));
    QTRY_VERIFY(!service.isRunning());
}

// This main sets up an application without a GUI: the tests need an event loop for signals and
// processes, but no display.
QTEST_GUILESS_MAIN(TestHarvesterService)
#include "tst_harvester_service.moc"
