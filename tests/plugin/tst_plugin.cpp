// Only the host library and the module's exported entry points are used here, the way the
// frontend uses them.
#include "stderrcapture.h"
#include "zelvcontext.h"
#include "zelvdialog.h"
#include "zelvmainwindow.h"
#include "zelvscreenstack.h"
#include "zelvthemedmenu.h"
#include "zelvuihelper.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <dlfcn.h>

namespace {
// dlsym returns untyped addresses, so these signatures have to match the module's exports by hand.
// A mismatch would still compile and only go wrong when the entry is called.
typedef int (*InitEntry)(const char*);
typedef int (*Entry)();

// What a modal dialog of the plug-in showed before the test closed it.
struct SeenDialog
{
    // Taken from the meta object at run time, so a test can identify a dialog class of the module
    // without including its header.
    QString className;
    QString objectName;
    // Column 0 of the top-level rows in the dialog's first tree widget. It is empty both when
    // there is no tree and when the tree has no rows.
    QStringList firstColumn;
};

// Searches all descendants of the main window and skips dialogs that exist but are not running,
// such as one that is closed but not yet deleted. Returns null when none is running.
ZelvDialog* runningDialog()
{
    for (ZelvDialog* dialog : GetZelvMainWindow()->findChildren<ZelvDialog*>()) {
        if (dialog->isRunning())
            return dialog;
    }
    return nullptr;
}

// Closes the plug-in's next modal dialog from inside its event loop and notes what it showed.
void rejectDialogLater(QList<SeenDialog>* seen)
{
    // Call this before the step that opens the dialog: that step blocks in the dialog's event
    // loop, and only a timer armed earlier can fire inside it. The list is held by pointer and
    // must outlive the 150 ms. If no dialog is running by then, nothing is appended, which callers
    // detect by the list's size.
    QTimer::singleShot(150, qApp, [seen] {
        ZelvDialog* dialog = runningDialog();
        if (!dialog)
            return;
        SeenDialog s{dialog->metaObject()->className(), dialog->objectName(), {}};
        if (auto* tree = dialog->findChild<QTreeWidget*>()) {
            for (int i = 0; i < tree->topLevelItemCount(); ++i)
                s.firstColumn << tree->topLevelItem(i)->text(0);
        }
        // The contents are noted before the dialog is rejected, because rejecting ends the modal
        // loop and lets the dialog be destroyed.
        seen->append(s);
        dialog->reject();
    });
}

// Succeeds only if every byte was accepted. Missing directories are not created, and the file is
// closed on return, before the plug-in reads it.
bool writeFile(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(text) == text.size();
}

// Builds a menu with one button per action, in the given order, using the action as its label too.
// Nothing is XML-escaped, so actions must not contain characters such as < or &.
QByteArray menuFile(const QStringList& actions)
{
    QByteArray text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<zelvmenu name=\"T\">\n"
                      "<title>Test</title>\n";
    for (const QString& action : actions)
        text += "<button><text>" + action.toUtf8() + "</text><action>" + action.toUtf8()
            + "</action></button>\n";
    return text + "</zelvmenu>\n";
}

QString userDir()
{
    return QDir::homePath() + "/.orvane/quivaner";
}
} // namespace

// Qt Test runs the private slots in declaration order, with initTestCase first and cleanup after
// each test function or data row. The order matters: the refused version is tried while nothing is
// registered yet, and the accepted one then registers the keys and the jump point that the later
// tests look up.
class TstPlugin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void refusedVersionRegistersNothing();
    void acceptedVersionRegistersKeysAndJump();
    void startEndsWhatAGoneRunLeft();
    void keyActions_data();
    void keyActions();
    void volumeAndDelayKeysFromKeyEvents_data();
    void volumeAndDelayKeysFromKeyEvents();
    void runShowsTheStreamScreen_data();
    void runShowsTheStreamScreen();
    void configMenuOffersBothDialogs();
    void selectionsOpenTheirDialogs();
    void unloadableListStillShowsEditor();
    void missingMenuThemeIsReported();

private:
    // Kept out of the private slots section, since Qt Test would otherwise run it as a test of its
    // own.
    void selectCurrentEntry();

    // Stays loaded for the whole run, because the entry pointers below, the registered keys and
    // the jump point all depend on it.
    void* m_module = nullptr;
    InitEntry m_init = nullptr;
    Entry m_run = nullptr;
    Entry m_config = nullptr;
    // Ends in a slash, so file names are appended to it directly.
    QString m_themeDir;
};

void TstPlugin::initTestCase()
{
    QVERIFY(QDir::home().mkpath(".orvane"));
    m_themeDir = QUIVANER_SOURCE_DATA "/theme/";
    GetZelvUI()->SetThemeDir(m_themeDir);
    ZelvMainWindow* window = GetZelvMainWindow();
    window->show();
    // Qt reports a focus widget only while one of the program's windows is active, and several
    // tests read QApplication::focusWidget() to send keys or to wait for the menu.
    QVERIFY(QTest::qWaitForWindowActive(window));

    // RTLD_NOW resolves the module's symbols at once, so a missing host function fails here with
    // dlerror's text instead of in the middle of a test.
    m_module = dlopen(QUIVANER_MODULE, RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(m_module, dlerror());
    m_init = reinterpret_cast<InitEntry>(dlsym(m_module, "zelvplugin_init"));
    m_run = reinterpret_cast<Entry>(dlsym(m_module, "zelvplugin_run"));
    m_config = reinterpret_cast<Entry>(dlsym(m_module, "zelvplugin_config"));
    QVERIFY(m_init);
    QVERIFY(m_run);
    QVERIFY(m_config);
}

void TstPlugin::cleanup()
{
    // Some tests point the theme at a temporary directory that is gone once they return. Since
    // cleanup also runs after a failed test, the next one always starts with the real theme and an
    // empty screen stack.
    GetZelvUI()->SetThemeDir(m_themeDir);
    while (ZelvScreenType* top = GetZelvMainWindow()->GetMainStack()->GetTopScreen())
        top->Close();
    // Spins the event loop briefly so that deletions and events posted by closing the screens are
    // handled before the next test.
    QTest::qWait(1);
}

void TstPlugin::refusedVersionRegistersNothing()
{
    // The host's version test asks the user to confirm its message.
    bool popup = false;
    // The init call below does not return until its message is confirmed, so the Return key has to
    // come from a timer that fires inside it. The flag also proves that a button had the focus,
    // meaning the message really appeared.
    QTimer::singleShot(100, qApp, [&popup] {
        auto* button = qobject_cast<QPushButton*>(QApplication::focusWidget());
        popup = button != nullptr;
        if (button)
            QTest::keyClick(button, Qt::Key_Return);
    });
    // Fallback for when the key press does not close the message: the dialog is rejected after
    // five seconds, so the test can fail instead of hanging.
    QTimer::singleShot(5000, qApp, [] {
        if (ZelvDialog* d = runningDialog())
            d->reject();
    });
    QCOMPARE(m_init("0.23.x"), -1);
    QVERIFY(popup);
    const ZelvKeyBindings& keys = GetZelvMainWindow()->keyBindings();
    QVERIFY(keys.keys("Stream", "PAUSE").isEmpty());
    QVERIFY(keys.description("Stream", "CONFIG").isEmpty());
    QVERIFY(!GetZelvMainWindow()->jumpDestinations().contains("Sorvyn"));
}

void TstPlugin::acceptedVersionRegistersKeysAndJump()
{
    // Has to exist before the init call, as it is meant to catch what that call writes to stderr.
    StderrCapture err;
    QCOMPARE(m_init(ZelvContext::libraryVersion()), 0);
    // Every default key is one the host knows.
    QCOMPARE(err.text(), QString());
    QVERIFY(GetZelvMainWindow()->jumpDestinations().contains("Sorvyn"));
}

// A player of a run that crashed along with its guard is ended once the plug-in has started.
void TstPlugin::startEndsWhatAGoneRunLeft()
{
    QProcess leftover;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUIVANER_RUN"), QStringLiteral("999999999:12345"));
    leftover.setProcessEnvironment(env);
    // Sleeps far longer than the five seconds allowed below, so if it stops in time, something
    // other than its own end stopped it.
    leftover.start(QStringLiteral("sleep"), {QStringLiteral("300")});
    QVERIFY(leftover.waitForStarted());
    // A failing check returns from the function early, and the guard still ends and reaps the
    // child then.
    const auto reap = qScopeGuard([&leftover] {
        leftover.kill();
        leftover.waitForFinished(5000);
    });
    const QString environ = QStringLiteral("/proc/%1/environ").arg(leftover.processId());
    // Until its exec the process shows this program's environment. Another test's start beside
    // this one may end it first: only the outcome counts.
    QTRY_VERIFY(leftover.state() == QProcess::NotRunning || [&environ] {
        QFile file(environ);
        return file.open(QIODevice::ReadOnly) && file.readAll().contains("QUIVANER_RUN=");
    }());
    QCOMPARE(m_init(ZelvContext::libraryVersion()), 0);
    // QProcess notices the child's exit while events are processed. The retrying compare spins the
    // event loop, whereas a single compare could still see the old state.
    QTRY_COMPARE_WITH_TIMEOUT(leftover.state(), QProcess::NotRunning, 5000);
}

// Each row's name is the action name itself, which keyActions() reads back through
// currentDataTag(). The keys are compared as an ordered list, so their order here counts.
void TstPlugin::keyActions_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<QList<int>>("keys");

    QTest::newRow("PAUSE") << "Pause stream" << QList<int>{Qt::Key_P};
    QTest::newRow("VOLDN") << "Volume down"
                           << QList<int>{Qt::Key_BracketLeft, Qt::Key_BraceLeft, Qt::Key_F10};
    QTest::newRow("VOLUP") << "Volume up"
                           << QList<int>{Qt::Key_BracketRight, Qt::Key_BraceRight, Qt::Key_F11};
    QTest::newRow("AVINC") << "Delay video" << QList<int>{Qt::Key_Minus};
    QTest::newRow("AVDEC") << "Delay audio" << QList<int>{Qt::Key_Plus};
    QTest::newRow("MUTE") << "mute" << QList<int>{Qt::Key_Bar, Qt::Key_Backslash, Qt::Key_F9};
    QTest::newRow("END") << "Stop stream" << QList<int>{Qt::Key_O, Qt::Key_End};
    QTest::newRow("FULLSCREEN") << "toggle fullscreen" << QList<int>{Qt::Key_F};
    QTest::newRow("FORWARD") << "forward" << QList<int>{Qt::Key_Greater, Qt::Key_Period};
    QTest::newRow("REWIND") << "rewind" << QList<int>{Qt::Key_Less, Qt::Key_Comma};
    QTest::newRow("MARK") << "mark stream" << QList<int>{Qt::Key_M};
    QTest::newRow("STOREMARKED") << "store marked streams" << QList<int>{Qt::Key_Y};
    QTest::newRow("INSPECT") << "display detailed information" << QList<int>{Qt::Key_I};
    QTest::newRow("VOTE") << "vote for the playing directory station" << QList<int>{Qt::Key_V};
    QTest::newRow("SPEECH") << "Toggle Speech Synthesizer" << QList<int>{Qt::Key_S};
    QTest::newRow("EDITITEM") << "Edit Stream Item" << QList<int>{Qt::Key_E};
    QTest::newRow("CONFIG") << "Config Peercast" << QList<int>{Qt::Key_C};
}

void TstPlugin::keyActions()
{
    QFETCH(QString, description);
    QFETCH(QList<int>, keys);
    const QString action = QTest::currentDataTag();
    const ZelvKeyBindings& bindings = GetZelvMainWindow()->keyBindings();

    QCOMPARE(bindings.description("Stream", action), description);
    QList<QKeySequence> expected;
    for (int key : keys)
        expected << QKeySequence(key);
    QCOMPARE(bindings.keys("Stream", action), expected);
    // No other action of the context shares one of these keys.
    for (int key : keys)
        QCOMPARE(bindings.actionsForKey("Stream", key).value(0), action);
}

void TstPlugin::volumeAndDelayKeysFromKeyEvents_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("action");
    QTest::newRow("minus delays video") << int(Qt::Key_Minus) << "-" << "AVINC";
    QTest::newRow("plus delays audio") << int(Qt::Key_Plus) << "+" << "AVDEC";
    // Has the same key and text as the first row. Only the "keypad" prefix of its name differs,
    // and that makes the test add Qt::KeypadModifier.
    QTest::newRow("keypad minus") << int(Qt::Key_Minus) << "-" << "AVINC";
    QTest::newRow("backslash mutes") << int(Qt::Key_Backslash) << "\\" << "MUTE";
    QTest::newRow("comma rewinds") << int(Qt::Key_Comma) << "," << "REWIND";
    // A function key produces no text, so this binding has to be found from the key code alone.
    QTest::newRow("F10 lowers the volume") << int(Qt::Key_F10) << "" << "VOLDN";
}

void TstPlugin::volumeAndDelayKeysFromKeyEvents()
{
    QFETCH(int, key);
    QFETCH(QString, text);
    QFETCH(QString, action);
    const Qt::KeyboardModifiers modifiers =
        QByteArray(QTest::currentDataTag()).startsWith("keypad") ? Qt::KeypadModifier
                                                                  : Qt::NoModifier;
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    QStringList actions;
    QVERIFY(GetZelvMainWindow()->TranslateKeyPress("Stream", &event, actions, false));
    // value(0) yields an empty string for an empty list, so a key without an action fails the
    // compare instead of asserting.
    QCOMPARE(actions.value(0), action);
}

void TstPlugin::runShowsTheStreamScreen_data()
{
    QTest::addColumn<bool>("jump");
    QTest::newRow("run entry") << false;
    QTest::newRow("jump point") << true;
}

void TstPlugin::runShowsTheStreamScreen()
{
    QFETCH(bool, jump);
    QString location;
    QString screen;
    // Both ways in block until the stream dialog closes, so it is inspected and rejected from a
    // timer armed beforehand. If no dialog is running, the screen string stays empty and the
    // compare below fails.
    QTimer::singleShot(300, qApp, [&location, &screen] {
        location = GetZelvUI()->GetCurrentLocation();
        if (ZelvDialog* dialog = runningDialog()) {
            screen = QString(dialog->metaObject()->className()) + " " + dialog->objectName();
            dialog->reject();
        }
    });
    if (jump)
        QVERIFY(GetZelvMainWindow()->JumpTo("Sorvyn"));
    else
        QCOMPARE(m_run(), 0);
    // Class name and object name joined by a space: class "Sorvyn" with object name "stream".
    QCOMPARE(screen, QString("Sorvyn stream"));
    QCOMPARE(location, QString("quivaner"));
    // The location was "quivaner" while the dialog ran, and must be gone again once the entry has
    // returned.
    QCOMPARE(GetZelvUI()->GetCurrentLocation(), QString());
    QTRY_VERIFY(GetZelvMainWindow()->findChildren<ZelvDialog*>().isEmpty());
}

void TstPlugin::configMenuOffersBothDialogs()
{
    ZelvScreenStack* stack = GetZelvMainWindow()->GetMainStack();
    // Unlike the run entry, this one returns while its menu is still on the stack, so no timer is
    // needed to look at it.
    QCOMPARE(m_config(), 0);
    QCOMPARE(stack->TotalScreens(), 1);
    auto* menu = qobject_cast<ZelvThemedMenu*>(stack->GetTopScreen());
    QVERIFY(menu);
    QCOMPARE(menu->objectName(), QString("stream menu"));
    QVERIFY(menu->isKillable());
    QCOMPARE(menu->count(), 2);
    // Collected into a list so that the theme may put the two entries in either order.
    const QStringList actions{menu->entryAction(0), menu->entryAction(1)};
    QVERIFY(actions.contains("stream_config"));
    QVERIFY(actions.contains("storage_config"));

    // The menu stays after the entry returned, and Escape takes it away.
    QTRY_COMPARE(QApplication::focusWidget(), menu);
    QTest::keyClick(menu, Qt::Key_Escape);
    QCOMPARE(stack->TotalScreens(), 0);
}

// Presses Return on the menu once it has the focus, which it may first have to regain from a
// closed dialog. If the entry opens a dialog, the key click returns only after that dialog closes,
// so call rejectDialogLater() first. A failed check here leaves only this helper, and callers
// notice through the size of their list.
void TstPlugin::selectCurrentEntry()
{
    ZelvScreenType* menu = GetZelvMainWindow()->GetMainStack()->GetTopScreen();
    QVERIFY(menu);
    QTRY_COMPARE(QApplication::focusWidget(), menu);
    QTest::keyClick(menu, Qt::Key_Return);
}

void TstPlugin::selectionsOpenTheirDialogs()
{
    // This theme holds just the real menu-ui.xml and a menu of the test's own, so the entries and
    // their order are known: index 0 is "Stream_Config", 1 "STORAGE_config", 2 "something_else"
    // and 3 "stream_config".
    QTemporaryDir theme;
    QVERIFY(theme.isValid());
    QVERIFY(QFile::copy(m_themeDir + "menu-ui.xml", theme.filePath("menu-ui.xml")));
    QVERIFY(writeFile(theme.filePath("streamconfigmenu.xml"),
                      menuFile({"Stream_Config", "STORAGE_config", "something_else",
                                "stream_config"})));
    GetZelvUI()->SetThemeDir(theme.path() + "/");
    QCOMPARE(m_config(), 0);
    auto* menu = qobject_cast<ZelvThemedMenu*>(GetZelvMainWindow()->GetMainStack()->GetTopScreen());
    QVERIFY(menu);
    // The unknown action is listed as well. It only has no effect when selected.
    QCOMPARE(menu->count(), 4);

    QList<SeenDialog> seen;
    // The selection's letter case does not matter. The first selection installs the user's
    // files, so the editor shows the default list.
    rejectDialogLater(&seen);
    selectCurrentEntry();
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen.at(0).className, QString("StreamConfig"));
    QCOMPARE(seen.at(0).objectName, QString("stream"));
    // Asks for more than one row rather than an exact number, so the default list can change
    // without breaking this test.
    QVERIFY(seen.at(0).firstColumn.size() > 1);

    menu->setCurrentIndex(1);
    rejectDialogLater(&seen);
    selectCurrentEntry();
    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen.at(1).className, QString("StorageConfig"));
    QCOMPARE(seen.at(1).objectName, QString("storage"));
    QCOMPARE(seen.at(1).firstColumn, QStringList{"streams in homedir"});

    // Anything else opens nothing.
    menu->setCurrentIndex(2);
    rejectDialogLater(&seen);
    selectCurrentEntry();
    // Outlasts the 150 ms timer. Without the wait the size would be checked before the timer had
    // looked for a dialog, and the check would prove nothing.
    QTest::qWait(300);
    QCOMPARE(seen.size(), 2);

    // Every selection reads the list afresh.
    QVERIFY(writeFile(userDir() + "/streams.res",
                      "\n[item]\nOnly\nStation\nhttp://only.example/\n[emptystring]\n"
                      "[emptystring]\n"));
    menu->setCurrentIndex(3);
    rejectDialogLater(&seen);
    selectCurrentEntry();
    QCOMPARE(seen.size(), 3);
    QCOMPARE(seen.at(2).className, QString("StreamConfig"));
    // The single item written above replaces the default rows, and its first line, "Only", is what
    // the first column shows.
    QCOMPARE(seen.at(2).firstColumn, QStringList{"Only"});

    // Nothing of the dialogs is left behind, and the menu is still there.
    QTRY_VERIFY(GetZelvMainWindow()->findChildren<ZelvDialog*>().isEmpty());
    QCOMPARE(GetZelvMainWindow()->GetMainStack()->GetTopScreen(), menu);
}

void TstPlugin::unloadableListStillShowsEditor()
{
    // A repository without an active storage leaves nothing to load.
    QVERIFY(QDir::home().mkpath(".orvane/quivaner"));
    QVERIFY(writeFile(userDir() + "/peercast.conf",
                      "\n[item]\n\nfile\nspare\n" + QDir::homePath().toUtf8() + "/spare.res\n"));
    QCOMPARE(m_config(), 0);
    QList<SeenDialog> seen;
    rejectDialogLater(&seen);
    // Starts after the config entry has returned, so only output caused by the selection is
    // captured.
    StderrCapture err;
    selectCurrentEntry();
    const QString text = err.text();
    // Looks for the message as a whole line among the others, so unrelated output on stderr does
    // not fail the test.
    QVERIFY2(text.split('\n').contains("no storage active"), qPrintable(text));
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen.at(0).className, QString("StreamConfig"));
    QVERIFY(seen.at(0).firstColumn.isEmpty());
    // The home directory is shared by the tests, and this file would leave later ones without an
    // active storage.
    QVERIFY(QFile::remove(userDir() + "/peercast.conf"));
}

void TstPlugin::missingMenuThemeIsReported()
{
    QTemporaryDir empty;
    QVERIFY(empty.isValid());
    const QString dir = empty.path() + "/";
    GetZelvUI()->SetThemeDir(dir);
    StderrCapture err;
    // The entry returns 0 even though no menu can be built. The failure shows only in the stderr
    // line and in the empty screen stack.
    QCOMPARE(m_config(), 0);
    const QString text = err.text();
    QVERIFY2(text.split('\n').contains("Couldn't find theme " + dir), qPrintable(text));
    QCOMPARE(GetZelvMainWindow()->GetMainStack()->TotalScreens(), 0);
    // The unused menu object may be deleted with a delay, so its absence is polled for rather than
    // checked once.
    QTRY_VERIFY(GetZelvMainWindow()->findChildren<ZelvThemedMenu*>().isEmpty());
}

// Supplies main() with a QApplication, which the widgets need. The moc file is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TstPlugin)
#include "tst_plugin.moc"
