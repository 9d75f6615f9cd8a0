/*
 * Loads real plug-in libraries, singly and from a folder, and checks their effect on the host. The
 * test plug-in writes its calls to a log file named by an environment variable, and the tests
 * compare those lines, order included. A single plug-in goes through load(), then init() with the
 * host's version, and only then run() or config(); PluginFolder takes a whole folder up to the
 * ready state and collects the error texts.
 */
#include "pluginfolder.h"
#include "zelvcontext.h"
#include "zelvdialog.h"
#include "zelvmainwindow.h"
#include "zelvpopupbox.h"
#include "zelvscreenstack.h"
#include "zelvthemedmenu.h"
#include "zelvuihelper.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Does nothing when no widget has the focus at that moment, so the delay must be long enough for
// the modal screen to be up.
void pressLater(int delay, int key)
{
    QTimer::singleShot(delay, qApp, [key] {
        if (QWidget* w = QApplication::focusWidget())
            QTest::keyClick(w, Qt::Key(key));
    });
}

// A missing log gives an empty list, as if the plug-in had written nothing. Lines are not trimmed,
// so "run " keeps its trailing blank.
QStringList logLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}
} // namespace

class TstZelvPlugin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void themeDirComesFromTheEnvironment();
    void entryPointsOfATestPlugin();
    void folderReportsWhatFails();
    void refusedVersionIsReported();
    void missingFolderIsReported();

private:
    QTemporaryDir m_dir;
    QString m_log;
};

void TstZelvPlugin::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_log = m_dir.filePath("plugin.log");
    qputenv("TSTPLUGIN_LOG", m_log.toUtf8());
    ZelvMainWindow* window = GetZelvMainWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window));
}

// Qt Test calls this after each test function, failed ones included, so neither old log lines nor
// a forced version reach the next test.
void TstZelvPlugin::cleanup()
{
    QFile::remove(m_log);
    qunsetenv("TSTPLUGIN_VERSION");
}

void TstZelvPlugin::themeDirComesFromTheEnvironment()
{
    QCOMPARE(GetZelvUI()->GetThemeDir(), QString(QUIVANER_SOURCE_DATA "/theme/"));
}

void TstZelvPlugin::entryPointsOfATestPlugin()
{
    FrontendPlugin plugin(TST_PLUGIN);
    QCOMPARE(plugin.name(), QString("quivaner"));
    QVERIFY2(plugin.load(), qPrintable(plugin.errorString()));
    QVERIFY(plugin.init(ZelvContext::libraryVersion()));
    QVERIFY(plugin.isReady());
    QCOMPARE(logLines(m_log), QStringList{"init 0.24.x"});

    // What the plug-in registered is the host's now.
    ZelvMainWindow* window = GetZelvMainWindow();
    QCOMPARE(window->keyBindings().keys("Stream", "VOLDN").size(), 3);
    QCOMPARE(window->keyBindings().description("Stream", "PAUSE"), QString("Pause stream"));
    QVERIFY(window->jumpDestinations().contains("Sorvyn"));

    // The run entry shows its modal screen until Escape, with its location pushed meanwhile.
    QString location;
    // run() blocks in its modal screen, so both timers are started before it: the location is read
    // at 50 ms, and Escape ends the screen at 100 ms.
    QTimer::singleShot(50, qApp, [&location] { location = GetZelvUI()->GetCurrentLocation(); });
    pressLater(100, Qt::Key_Escape);
    QCOMPARE(plugin.run(), 0);
    QCOMPARE(location, QString("quivaner"));
    QCOMPARE(GetZelvUI()->GetCurrentLocation(), QString());

    // The settings entry leaves its menu on the main stack, which calls it back.
    ZelvScreenStack* stack = window->GetMainStack();
    // Unlike run(), config() returns while its menu is still open, so the keys below are sent
    // directly, without timers. Down and Return pick the second entry, which the log shows as
    // "selected storage_config".
    QCOMPARE(plugin.config(), 0);
    QCOMPARE(stack->TotalScreens(), 1);
    QCOMPARE(stack->GetTopScreen()->objectName(), QString("stream menu"));
    QTRY_COMPARE(QApplication::focusWidget(), stack->GetTopScreen());
    QTest::keyClick(stack->GetTopScreen(), Qt::Key_Down);
    QTest::keyClick(stack->GetTopScreen(), Qt::Key_Return);
    QTest::keyClick(stack->GetTopScreen(), Qt::Key_Escape);
    QCOMPARE(stack->TotalScreens(), 0);
    QCOMPARE(logLines(m_log), (QStringList{"init 0.24.x", "run ", "run done", "config",
                                          "selected storage_config"}));
}

void TstZelvPlugin::folderReportsWhatFails()
{
    QTemporaryDir folder;
    QVERIFY(QFile::copy(TST_PLUGIN, folder.filePath("libquivaner.so")));
    QVERIFY(QFile::copy(TST_BROKEN_PLUGIN, folder.filePath("libbroken.so")));
    QFile garbage(folder.filePath("libgarbage.so"));
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    garbage.write("this is no shared library\n");
    garbage.close();
    // Creates an empty file that is no library and has to be passed over silently: of the four
    // files one loads, two give an error and this one gives none.
    QFile(folder.filePath("README")).open(QIODevice::WriteOnly);

    PluginFolder plugins(folder.path());
    plugins.loadAll(ZelvContext::libraryVersion());
    QVERIFY(plugins.plugin("quivaner"));
    QVERIFY(plugins.plugin("quivaner")->isReady());
    QVERIFY(!plugins.plugin("broken"));
    QVERIFY(!plugins.plugin("garbage"));
    const QStringList errors = plugins.errors();
    QCOMPARE(errors.size(), 2);
    QVERIFY(errors.at(0).contains("libbroken.so could not be loaded: it lacks the entry point(s) "
                                  "zelvplugin_init, zelvplugin_run, zelvplugin_config"));
    QVERIFY(errors.at(1).contains("libgarbage.so could not be loaded"));
}

void TstZelvPlugin::refusedVersionIsReported()
{
    // Makes the plug-in ask for 0.23.1, whose second part differs from that of 0.24.x, so the
    // version check opens its popup. loadAll() waits there until the Return at 150 ms, which is
    // why the look at the focused button comes earlier, at 100 ms.
    qputenv("TSTPLUGIN_VERSION", "0.23.1");
    QTemporaryDir folder;
    QVERIFY(QFile::copy(TST_PLUGIN, folder.filePath("libquivaner.so")));
    PluginFolder plugins(folder.path());
    bool popupSeen = false;
    QTimer::singleShot(100, qApp, [&popupSeen] {
        popupSeen = qobject_cast<QPushButton*>(QApplication::focusWidget())
            && QApplication::focusWidget()->parentWidget()->parentWidget()->inherits("ZelvPopupBox");
    });
    pressLater(150, Qt::Key_Return);
    plugins.loadAll(ZelvContext::libraryVersion());
    QVERIFY(popupSeen);
    QVERIFY(!plugins.plugin("quivaner"));
    QCOMPARE(plugins.errors().size(), 1);
    QVERIFY(plugins.errors().at(0).contains("was not started: it refused this frontend's version 0.24.x"));
    QCOMPARE(logLines(m_log), (QStringList{"init 0.24.x", "refused"}));
}

void TstZelvPlugin::missingFolderIsReported()
{
    // A missing folder and an empty one are told apart: each gives exactly one error, with its own
    // text.
    PluginFolder none(m_dir.filePath("nosuchfolder"));
    none.loadAll(ZelvContext::libraryVersion());
    QCOMPARE(none.errors().size(), 1);
    QVERIFY(none.errors().at(0).contains("does not exist"));

    QTemporaryDir empty;
    PluginFolder nothing(empty.path());
    nothing.loadAll(ZelvContext::libraryVersion());
    QCOMPARE(nothing.errors().size(), 1);
    QVERIFY(nothing.errors().at(0).contains("There are no plug-ins"));
}

QTEST_MAIN(TstZelvPlugin)
#include "tst_zelvplugin.moc"
