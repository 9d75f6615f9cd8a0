// orvane-frontend on a real X server, driven with xdotool as a user drives it.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <csignal>
#include <sys/types.h>

namespace {
const QString kFrontend = QStringLiteral(QUIVANER_BINARY_DIR "/host/frontend/orvane-frontend");
// Passed on in ORVANE_WINDOW and used to crop screenshots. The numbers in rowPoint() and in the
// amber count hold for this size, so they must change with it.
const QSize kWindow(1024, 768);

// Bounds and not one exact colour, so shading passes: (255, 170, 0) is amber, while yellow (255,
// 255, 0) and red (255, 0, 0) fail on green and white fails on green and blue.
bool isAmber(const QColor& c)
{
    return c.red() > 220 && c.green() > 140 && c.green() < 200 && c.blue() < 90;
}

// One run of the frontend with its own plug-in folder and plug-in log.
class Frontend
{
public:
    // Fills the plug-in folder and the environment but starts nothing, so a test can still add
    // files before it calls start().
    explicit Frontend(const QStringList& plugins = {TST_PLUGIN}, const QStringList& env = {})
    {
        QDir().mkpath(m_dir.filePath("plugins"));
        for (const QString& p : plugins) {
            // Copies get the prefix lib where it is lacking: a.so becomes liba.so, while
            // libbroken.so keeps its name.
            const QString name = QFileInfo(p).fileName().startsWith("lib")
                ? QFileInfo(p).fileName()
                : "lib" + QFileInfo(p).fileName();
            QFile::copy(p, m_dir.filePath("plugins/" + name));
        }
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("ORVANE_PLUGIN_DIR", m_dir.filePath("plugins"));
        e.insert("ORVANE_THEME_DIR", QUIVANER_SOURCE_DATA "/theme");
        e.insert("ORVANE_WINDOW", QString("%1x%2").arg(kWindow.width()).arg(kWindow.height()));
        e.insert("TSTPLUGIN_LOG", logPath());
        // Applied last, so a test can override the values above. The split is at the first equals
        // sign: "A=b=c" sets A to "b=c".
        for (const QString& kv : env)
            e.insert(kv.section('=', 0, 0), kv.section('=', 1));
        m_process.setProcessEnvironment(e);
    }

    // A failed check returns from its test with the frontend still running. It is ended here,
    // before the members go and the temporary folder is removed.
    ~Frontend()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    QString path(const QString& file) const { return m_dir.filePath(file); }
    QString logPath() const { return m_dir.filePath("plugin.log"); }
    QProcess& process() { return m_process; }

    bool start(const QStringList& args = {})
    {
        m_process.start(kFrontend, args);
        return m_process.waitForStarted(10000);
    }

    // Read afresh at each call, so a waiting check can poll it. Before the plug-in has written
    // anything the list is empty, and value(n) past the end gives an empty string instead of
    // failing.
    QStringList log() const
    {
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    // Reading drains the process's buffer, so the text is gathered in m_errors; otherwise a second
    // call would miss what the first had returned.
    QString errors()
    {
        m_errors += QString::fromUtf8(m_process.readAllStandardError());
        return m_errors;
    }

    // Waits up to 30 s for the frontend to end by itself. The results -1000 for still running and
    // -2000 for a crash cannot be mistaken for an exit code, which lies between 0 and 255.
    int finish()
    {
        if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(30000))
            return -1000;
        // What the frontend said is part of what went wrong.
        if (m_process.exitCode() != 0 || m_process.exitStatus() != QProcess::NormalExit)
            qInfo().noquote() << "orvane-frontend's standard error:" << errors();
        errors();
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -2000;
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_errors;
};

// No window is named, so the key goes to whichever window has the focus. A failed check in here
// leaves this helper, not the calling test, though the test is still marked as failed.
void key(const QString& name)
{
    QProcess xdotool;
    xdotool.start("xdotool", {"key", "--delay", "80", name});
    QVERIFY(xdotool.waitForFinished(10000));
    QCOMPARE(xdotool.exitCode(), 0);
    QTest::qWait(150);
}

QImage screen()
{
    // Window 0 stands for the whole screen, so what covers the frontend is grabbed too.
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}

void saveScreenshot(const QString& name)
{
    const QString dir = qEnvironmentVariable("QUIVANER_SCREENSHOT_DIR", TST_SCREENSHOTS);
    QDir().mkpath(dir);
    // The crop starts at the screen's origin, so the frontend's window is expected in the top left
    // corner.
    screen().copy(QRect(QPoint(0, 0), kWindow)).save(QString("%1/%2.png").arg(dir, name));
}

// The middle of the right end of menu row n (0-based) at 1024x768: free of text.
QPoint rowPoint(int n)
{
    // h is 1.28, so x is 563 and y is 192 + 34 + 86n: 226, 312 and 398 for the first three rows.
    const double h = 768 / 600.0;
    const double rowPitch = 86; // measured on the default theme at this size
    return QPoint(int(440 * 1024 / 800.0), int(150 * h + 34 + n * rowPitch));
}

// Looks at one pixel of a new grab at each call, which lets the waiting checks follow the menu as
// it is redrawn.
bool rowLit(int n)
{
    return isAmber(screen().pixelColor(rowPoint(n)));
}
} // namespace

class TstFrontend : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void menuIsDrivenByKeys();
    void escapeQuits();
    void signalEndsLikeQuit_data();
    void signalEndsLikeQuit();
    void addressEntersTheBrowserAtOnce();
    void brokenPluginsAreReported();
    void refusedVersionIsReported();
    void badWindowSizeIsRefused();
};

void TstFrontend::initTestCase()
{
    QVERIFY2(QFile::exists(kFrontend), qPrintable(kFrontend));
    // The frontend appears on an X display, so grabs from another Qt platform would not show it.
    QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
}

void TstFrontend::menuIsDrivenByKeys()
{
    Frontend fe;
    QVERIFY(fe.start());
    QTRY_COMPARE_WITH_TIMEOUT(fe.log(), QStringList{"init 0.24.x"}, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(rowLit(0), 10000);
    saveScreenshot("frontend-menu");
    QVERIFY(!rowLit(1));

    key("Down");
    QTRY_VERIFY_WITH_TIMEOUT(rowLit(1), 10000);
    QVERIFY(!rowLit(0));
    key("Up");
    QTRY_VERIFY_WITH_TIMEOUT(rowLit(0), 10000);

    // "Streams" runs the plug-in's screen; Escape leaves it.
    key("Return");
    // The log's second line is empty until the plug-in runs. The space after run stays because no
    // address was given.
    QTRY_COMPARE_WITH_TIMEOUT(fe.log().value(1), QString("run "), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!rowLit(0), 10000); // the plug-in's screen covers the menu
    key("Escape");
    QTRY_COMPARE_WITH_TIMEOUT(fe.log().value(2), QString("run done"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(rowLit(0), 10000);

    // "Stream settings" opens the plug-in's own menu; its entries call the plug-in back.
    key("Down");
    key("Return");
    QTRY_COMPARE_WITH_TIMEOUT(fe.log().value(3), QString("config"), 10000);
    // The main menu had row 1 lit, so row 0 lit means that the plug-in's menu has replaced it.
    QTRY_VERIFY_WITH_TIMEOUT(rowLit(0), 10000);
    saveScreenshot("frontend-settings-menu");
    key("Return");
    QTRY_COMPARE_WITH_TIMEOUT(fe.log().value(4), QString("selected stream_config"), 10000);
    key("Escape");
    // The main menu comes back with its old row selected, which is why one Down is enough to reach
    // row 2, "Quit".
    QTRY_VERIFY_WITH_TIMEOUT(rowLit(1), 10000);

    key("Down");
    key("Return"); // "Quit"
    QCOMPARE(fe.finish(), 0);
    QCOMPARE(fe.errors(), QString());
}

void TstFrontend::escapeQuits()
{
    Frontend fe;
    QVERIFY(fe.start());
    QTRY_VERIFY_WITH_TIMEOUT(!fe.log().isEmpty() && rowLit(0), 20000);
    key("Escape");
    QCOMPARE(fe.finish(), 0);
    QCOMPARE(fe.errors(), QString());
}

void TstFrontend::signalEndsLikeQuit_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("name");
    QTest::newRow("SIGTERM") << int(SIGTERM) << "SIGTERM";
    QTest::newRow("SIGINT") << int(SIGINT) << "SIGINT";
    QTest::newRow("SIGHUP") << int(SIGHUP) << "SIGHUP";
}

// Logout, shutdown, Ctrl+C: the plug-in's screen, open in its own event loop, is closed and
// taken down as on Escape, and the program ends as on Quit.
void TstFrontend::signalEndsLikeQuit()
{
    QFETCH(int, signal);
    QFETCH(QString, name);
    Frontend fe;
    QVERIFY(fe.start({"http://127.0.0.1:9/radio.mp3"}));
    // The signal must wait for this line; sent earlier it would hit the start-up and not the
    // plug-in's open screen.
    QTRY_COMPARE_WITH_TIMEOUT(fe.log().value(1), QString("run http://127.0.0.1:9/radio.mp3"), 20000);
    QCOMPARE(::kill(pid_t(fe.process().processId()), signal), 0);
    QCOMPARE(fe.finish(), 0);
    QCOMPARE(fe.log().value(2), QString("run done"));
    QCOMPARE(fe.errors(), "orvane-frontend: ending on " + name + "\n");
}

void TstFrontend::addressEntersTheBrowserAtOnce()
{
    Frontend fe;
    QVERIFY(fe.start({"http://127.0.0.1:9/radio.mp3"}));
    // The whole log is compared: the address was run right after init, with no key pressed.
    QTRY_COMPARE_WITH_TIMEOUT(fe.log(), (QStringList{"init 0.24.x", "run http://127.0.0.1:9/radio.mp3"}),
                              20000);
    key("Escape");
    // The first Escape leads from the plug-in's screen to the menu, the second one ends the
    // program.
    QTRY_VERIFY_WITH_TIMEOUT(rowLit(0), 10000);
    QCOMPARE(fe.log().value(2), QString("run done"));
    key("Escape");
    QCOMPARE(fe.finish(), 0);
}

void TstFrontend::brokenPluginsAreReported()
{
    Frontend fe({TST_PLUGIN, TST_BROKEN_PLUGIN});
    QFile garbage(fe.path("plugins/libgarbage.so"));
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    garbage.write("no library at all\n");
    garbage.close();

    QVERIFY(fe.start());
    QTRY_VERIFY_WITH_TIMEOUT(fe.errors().contains("libgarbage.so could not be loaded"), 20000);
    // Checked without a wait, so this message must be out by the time the one about libgarbage.so
    // has been seen.
    QVERIFY(fe.errors().contains("orvane-frontend: The plug-in " + fe.path("plugins/libbroken.so")
                                 + " could not be loaded: it lacks the entry point(s)"));
    QTRY_VERIFY_WITH_TIMEOUT(rowLit(0), 10000);
    saveScreenshot("frontend-broken-plugins");
    // The message is on the screen: amber text under the entries.
    const QImage shot = screen();
    int amber = 0;
    // Every second pixel both ways gives 420 by 45, or 18900 samples. The area starts at y = 600,
    // far below the rows' points at 226 to 398, so a lit row does not count.
    for (int x = 60; x < 900; x += 2)
        for (int y = 600; y < 690; y += 2)
            amber += isAmber(shot.pixelColor(x, y));
    QVERIFY2(amber > 100, qPrintable(QString::number(amber)));

    // The good plug-in works all the same.
    key("Return");
    QTRY_COMPARE_WITH_TIMEOUT(fe.log().value(1), QString("run "), 10000);
    key("Escape");
    QTRY_VERIFY_WITH_TIMEOUT(rowLit(0), 10000);
    key("Escape");
    QCOMPARE(fe.finish(), 0);
}

void TstFrontend::refusedVersionIsReported()
{
    Frontend fe({TST_PLUGIN}, {"TSTPLUGIN_VERSION=0.23.1"});
    QVERIFY(fe.start());
    QTRY_VERIFY_WITH_TIMEOUT(fe.errors().contains("was built for version 0.23.1"), 20000);
    // The message on standard error does not show that the popup is drawn yet; the pause is for
    // the screenshot.
    QTest::qWait(500);
    saveScreenshot("frontend-version-popup");
    key("Return"); // OK
    QTRY_VERIFY_WITH_TIMEOUT(fe.errors().contains("libquivaner.so was not started: it refused"), 10000);
    // The refusal is the last entry, so the plug-in was not called again after it.
    QCOMPARE(fe.log(), (QStringList{"init 0.24.x", "refused"}));
    QTRY_VERIFY_WITH_TIMEOUT(rowLit(0), 10000);

    key("Return"); // "Streams" cannot run now
    QTRY_VERIFY_WITH_TIMEOUT(fe.errors().contains("The plug-in quivaner is not available."), 10000);
    QVERIFY(rowLit(0));
    key("Escape");
    QCOMPARE(fe.finish(), 0);
}

void TstFrontend::badWindowSizeIsRefused()
{
    // This replaces the size the constructor sets. The frontend has to end by itself with code 2,
    // since no key or signal is sent.
    Frontend fe({}, {"ORVANE_WINDOW=big"});
    QVERIFY(fe.start());
    QCOMPARE(fe.finish(), 2);
    QVERIFY(fe.errors().contains("ORVANE_WINDOW must be WIDTHxHEIGHT"));
}

// Sets up a GUI application, which primaryScreen() and QPixmap need.
QTEST_MAIN(TstFrontend)
#include "tst_frontend.moc"
