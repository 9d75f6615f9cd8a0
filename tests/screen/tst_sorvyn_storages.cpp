/*
 * Drives the stream screen and the storage dialog with key clicks and checks that the list marked
 * active in the repository file is the one the screen shows. Before each test two station lists
 * are written, with a repository file that marks the home list active. A test then opens the
 * screen, changes or keeps the active list through the dialog, and compares both the rows on
 * display and the bytes of the repository file. The screen is a member, so a test can close and
 * reopen it, and cleanup destroys it even when a failed check has ended the test early.
 */
#include <QtTest>

#include <QApplication>
#include <QTreeWidget>

#include <memory>

#include "../config/popupdriver.h"
#include "screentestenv.h"
#include "browser/streambrowser.h"
#include "config/storageconfig.h"
#include "screen/sorvyn.h"
#include "storage/reposstorage.h"
#include "storage/selectstorages.h"
#include "storage/streamstorage.h"
#include "zelvmainwindow.h"

namespace {
const QList<QStringList> homeStations{{"Home", "Near", "http://h/near", "", ""}, {"Home", "Close", "http://h/close", "", ""}};
const QList<QStringList> workStations{{"Work", "Far", "http://h/far", "", ""}};

QString repositoryPath()
{
    return ScreenTestEnv::userDir() + QStringLiteral("/peercast.conf");
}

QString workPath()
{
    return ScreenTestEnv::userDir() + QStringLiteral("/work.res");
}

// A file that cannot be opened gives a marker text, so a failed comparison tells it from an empty
// file.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The repository with the given list active.
QByteArray repository(bool workActive)
{
    // Exactly one entry carries the star. The work list stays last in either case, which is where
    // the End key of the tests goes.
    return ScreenTestEnv::streamList(
        {{workActive ? "" : "*", "file", "streams in homedir", ScreenTestEnv::userDir() + "/streams.res"},
         {workActive ? "*" : "", "file", "work", workPath()}});
}
} // namespace

// The list made active in the storage dialog is the one the stream screen shows.
class TestSorvynStorages : public QObject
{
    Q_OBJECT

    QTemporaryDir shared;
    std::unique_ptr<Sorvyn> screen;

    void openScreen()
    {
        screen = std::make_unique<Sorvyn>(GetZelvMainWindow(), "stream");
        screen->Show();
        QApplication::setActiveWindow(GetZelvMainWindow());
        screen->setFocus();
    }

    QStringList rows() const
    {
        QStringList lines;
        bool top = false;
        bool bottom = false;
        screen->getBrowser()->getDisplayItemList(30, lines, top, bottom);
        // The first character of each line is cut off, so that the rest compares equal to the
        // plain station name.
        for (QString &line : lines)
            line.remove(0, 1);
        return lines;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(shared.isValid());
        QVERIFY(ScreenTestEnv::installShared(shared, QStringLiteral(QUIVANER_SOURCE_DATA "/player.xml")));
        ZelvMainWindow *window = GetZelvMainWindow();
        window->RegisterKey("Stream", "CONFIG", "Config Peercast", "C");
        window->resize(800, 600);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        ScreenTestEnv::useTheme(ScreenTestEnv::themeDir());
    }

    void init()
    {
        // Written anew for each test, since a test may leave the work list active.
        QVERIFY(ScreenTestEnv::installUserFiles(homeStations));
        QVERIFY(ScreenTestEnv::writeFile(workPath(), ScreenTestEnv::streamList(workStations)));
        QVERIFY(ScreenTestEnv::writeFile(repositoryPath(), repository(false)));
    }

    void cleanup() { screen.reset(); }

    // From the settings menu: the stream screen entered afterwards shows the other list.
    void enteredAgainShowsTheNewList()
    {
        openScreen();
        QCOMPARE(rows(), (QStringList{"Near", "Close"}));
        // The first screen is gone before the repository changes, so the second one has to take
        // its list from what was stored.
        screen.reset();

        {
            // The dialog is declared after the storages it points to and is therefore destroyed
            // before them.
            StreamStorage streams("streams", "quivaner", 2, 0, 1);
            ReposStorage repos;
            selectStorages(&repos, &streams, 0);
            QString error;
            QVERIFY(streams.loadList(0, error));
            StorageConfig dialog(GetZelvMainWindow(), "storage", &streams, &repos);
            dialog.Show();
            QTRY_VERIFY(dialog.isVisible());
            QTest::keyClick(dialog.storageList(), Qt::Key_End);
            // The driver has to exist before Return is pressed, because the popup is answered
            // within that key click.
            PopupDriver driver({"pick:make this the active list"});
            QTest::keyClick(dialog.storageList(), Qt::Key_Return);
            QVERIFY(driver.finished());
        }
        QCOMPARE(readAll(repositoryPath()), repository(true));

        openScreen();
        QCOMPARE(rows(), QStringList{"Far"});
    }

    // From the stream screen (C): back from the dialog, the screen shows the other list.
    void configSwitchesTheScreen()
    {
        openScreen();
        QCOMPARE(rows(), (QStringList{"Near", "Close"}));
        QStringList failures;
        bool answered = false;
        // The click on C comes back only after the dialog has closed, so the dialog is driven from
        // a timer that fires while the click is still being handled.
        QTimer::singleShot(0, this, [&] {
            auto *dialog = qobject_cast<StorageConfig *>(screen->getStorageDialog());
            if (!dialog)
                return;
            QTRY_VERIFY(dialog->isVisible());
            QTest::keyClick(dialog->storageList(), Qt::Key_End);
            PopupDriver driver({"pick:make this the active list"});
            QTest::keyClick(dialog->storageList(), Qt::Key_Return);
            // The results go into locals of the test, because the driver ends with the lambda and
            // a failed check in here would leave only the lambda.
            failures = driver.failures;
            answered = driver.finished();
            QTest::keyClick(dialog->storageList(), Qt::Key_Escape);
        });
        QTest::keyClick(screen.get(), Qt::Key_C);
        QVERIFY(answered);
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
        QVERIFY(!screen->getStorageDialog());
        QCOMPARE(readAll(repositoryPath()), repository(true));
        QTRY_COMPARE(rows(), QStringList{"Far"});
        QCOMPARE(QApplication::focusWidget(), screen.get());
    }

    // Closing the dialog without a change keeps the list the screen shows, and where it is.
    void configWithoutChangeKeepsTheList()
    {
        openScreen();
        // Off the first row, so that a jump back to the top would be noticed.
        QTest::keyClick(screen.get(), Qt::Key_Down);
        const StreamItem *before = screen->getBrowser()->getCurrentStreamItem();
        QTimer::singleShot(0, this, [&] {
            if (auto *dialog = qobject_cast<StorageConfig *>(screen->getStorageDialog()))
                QTest::keyClick(dialog->storageList(), Qt::Key_Escape);
        });
        QTest::keyClick(screen.get(), Qt::Key_C);
        QVERIFY(!screen->getStorageDialog());
        QCOMPARE(screen->getBrowser()->getCurrentStreamItem(), before);
        QCOMPARE(readAll(repositoryPath()), repository(false));
    }
};

QTEST_MAIN(TestSorvynStorages)
#include "tst_sorvyn_storages.moc"
