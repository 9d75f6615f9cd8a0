/*
 * Drives the storage settings dialog with key presses against real files in a scratch home
 * directory and checks what it shows and what it leaves on disk. A case writes a repository file,
 * or leaves it out to get the installed one, then calls openStorages(), builds a StorageConfig on
 * the two storages and sends keys to its tree. Popups are answered by a PopupDriver, which must
 * exist before the key that opens the first popup. The results are read back as tree columns,
 * status line and file bytes. init() empties the home directory before a case and cleanup() drops
 * the storages after it.
 */
#include "config/repositoryitem.h"
#include "config/statusline.h"
#include "config/storageconfig.h"
#include "listfiles.h"
#include "popupdriver.h"
#include "../storage/smalldisk.h"
#include "storage/installpaths.h"
#include "storage/reposstorage.h"
#include "storage/selectstorages.h"
#include "storage/storageident.h"
#include "storage/streamstorage.h"
#include "zelvmainwindow.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QScopeGuard>
#include <QFile>
#include <QTreeWidget>
#include <QtTest>

namespace {
// Asks for the folder on each call, so the path follows HOME when a case changes it.
QString repositoryPath()
{
    return ReposStorage::userDir() + "/peercast.conf";
}

// Replaces the whole repository. The file is opened but no folder is made, so the user folder must
// exist, and the text must be in place before openStorages(), which reads it.
bool writeRepository(const QList<QStringList>& records)
{
    return writeFile(repositoryPath(), listText(records));
}

using Records = QList<QStringList>;

// Gives the full path without touching the disk. Tests type "~/new.res" into the dialog and expect
// home("new.res") back.
QString home(const QString& name)
{
    return QDir::homePath() + "/" + name;
}

// Plain files directly in the home directory, sorted by name. Folders are left out, so a changed
// repository below .orvane does not alter this list.
QStringList homeFiles()
{
    return QDir::home().entryList(QDir::Files, QDir::Name);
}

// The two lists hold different streams, so comparing bytes tells which list a file contains.
const QByteArray homeList = listText({{"Home", "Near", "http://h/near", "", ""}});
const QByteArray workList = listText({{"Work", "Far", "http://h/far", "", ""}});

// A record starts with marker, type and name, while the columns run name, type, marker: {"x",
// "file", "three"} is shown as three, file, x.
QStringList columns(QTreeWidgetItem* item)
{
    return {item->text(0), item->text(1), item->text(2)};
}
} // namespace

// Each case builds the storages the way the settings menu does: a repository (installing the
// user's files when there are none) and the stream storage of its active entry.
class TstStorageConfig : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void initialRepositoryGivesOneLine();
    void recordsFillTheColumns_data();
    void recordsFillTheColumns();
    void streamStorageErrors_data();
    void streamStorageErrors();
    void cursorIsRestored();
    void keysEditTheRepository_data();
    void keysEditTheRepository();
    void activeListCannotBeRemoved();
    void fullDiskKeepsTheRepository();
    void pictures();

private:
    // Has to run before a dialog is built, as the dialog is handed the bare pointers of both
    // storages.
    void openStorages();

    std::unique_ptr<StreamStorage> m_streams;
    std::unique_ptr<ReposStorage> m_repository;
};

// Takes the shared data from the source tree, so the initial repository does not depend on an
// installed copy. The main window must be active, because PopupDriver sends keys only once a
// widget in the popup has the focus.
void TstStorageConfig::initTestCase()
{
    InstallPaths::setSharedDir(QUIVANER_SOURCE_DATA);
    ZelvMainWindow* window = GetZelvMainWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window));
}

// Deletes everything in the home directory, so the test has to run with HOME set to a directory
// that may be lost. Only .orvane is made again; without a repository below it, openStorages()
// installs the initial one.
void TstStorageConfig::init()
{
    QDir home = QDir::home();
    home.removeRecursively();
    QVERIFY(home.mkpath(".orvane"));
}

// Qt Test calls this after a failed case too, so no storage is carried over into the next one.
void TstStorageConfig::cleanup()
{
    m_streams.reset();
    m_repository.reset();
}

// Builds both storages afresh and lets selectStorages() point the stream storage at the active
// entry. The repository is read here, so a file written later would not be what the dialog shows.
void TstStorageConfig::openStorages()
{
    m_streams = std::make_unique<StreamStorage>("streams", "quivaner", 2, 0, 1);
    m_repository = std::make_unique<ReposStorage>();
    selectStorages(m_repository.get(), m_streams.get(), StorageIdent::Unwatched);
}

void TstStorageConfig::initialRepositoryGivesOneLine()
{
    openStorages();
    StorageConfig dialog(GetZelvMainWindow(), "storage", m_streams.get(), m_repository.get());
    QCOMPARE(dialog.objectName(), QString("storage"));
    QTreeWidget* list = dialog.storageList();
    QCOMPARE(list->columnCount(), 3);
    QCOMPARE(columns(list->headerItem()), (QStringList{"Storage name", "type", "active"}));
    // The mask picks out the horizontal centring, as the alignment may carry vertical flags as
    // well.
    QCOMPARE(list->headerItem()->textAlignment(2) & Qt::AlignHCenter, int(Qt::AlignHCenter));
    QVERIFY(list->rootIsDecorated());

    QCOMPARE(list->topLevelItemCount(), 1);
    // The cast gives null for a plain tree item, so the check below also proves the type of the
    // line.
    auto* line = dynamic_cast<RepositoryItem*>(list->topLevelItem(0));
    QVERIFY(line);
    QCOMPARE(columns(line), (QStringList{"streams in homedir", "file", "*"}));
    QCOMPARE(line->textAlignment(2) & Qt::AlignHCenter, int(Qt::AlignHCenter));
    QCOMPARE(line->getAccessType(), MStorage::FileAccess);
    // The record is longer than the three columns: the file path is value 3, and value 8 is the
    // last one.
    QCOMPARE(line->getRecord().size(), 9);
    QCOMPARE(line->getRecord().at(3), QDir::homePath() + "/.orvane/quivaner/streams.res");
    QCOMPARE(line->getRecord().at(8), QString());
    QCOMPARE(dialog.statusLine()->text(), QString(" "));

    dialog.reportMessage("storage error: cannot open file for read", true);
    dialog.show();
    QTRY_VERIFY(dialog.isVisible());
    const QString shots = qEnvironmentVariable("QUIVANER_SCREENSHOT_DIR", QUIVANER_BINARY_DIR "/screenshots");
    QDir().mkpath(shots);
    dialog.grab().save(shots + "/storageconfig.png");
}

// "record" is what the file holds, "shown" the three columns and "kept" the record the line hands
// back. Short records are filled up with empty values to nine, so three values gain six and eight
// gain one; ten values stay ten.
void TstStorageConfig::recordsFillTheColumns_data()
{
    QTest::addColumn<QStringList>("record");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("kept");

    const QStringList ten{"", "file", "ten", "/tmp/ten.res", "5", "6", "7", "8", "9", "10"};
    QTest::newRow("three values")
        << QStringList{"x", "file", "three"} << QStringList{"three", "file", "x"}
        << QStringList{"x", "file", "three", "", "", "", "", "", ""};
    QTest::newRow("eight values padded")
        << QStringList{"", "file", "eight", "/tmp/e.res", "5", "6", "7", "8"}
        << QStringList{"eight", "file", ""}
        << QStringList{"", "file", "eight", "/tmp/e.res", "5", "6", "7", "8", ""};
    QTest::newRow("ten values kept") << ten << QStringList{"ten", "file", ""} << ten;
}

void TstStorageConfig::recordsFillTheColumns()
{
    QFETCH(QStringList, record);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, kept);

    QVERIFY(QDir::home().mkpath(".orvane/quivaner"));
    const QStringList active{"*", "file", "mine", QDir::homePath() + "/mine.res"};
    QVERIFY(writeRepository({active, record}));
    openStorages();
    StorageConfig dialog(GetZelvMainWindow(), "storage", m_streams.get(), m_repository.get());

    QTreeWidget* list = dialog.storageList();
    QCOMPARE(list->topLevelItemCount(), 2);
    QCOMPARE(columns(list->topLevelItem(0)), (QStringList{"mine", "file", "*"}));
    auto* line = dynamic_cast<RepositoryItem*>(list->topLevelItem(1));
    QVERIFY(line);
    QCOMPARE(columns(line), shown);
    QCOMPARE(line->getRecord(), QVector<QString>(kept.begin(), kept.end()));
}

void TstStorageConfig::streamStorageErrors_data()
{
    QTest::addColumn<int>("ident");
    QTest::addColumn<QString>("status");
    QTest::newRow("103 is reported") << 103 << "storage error: cannot open file for read";
    QTest::newRow("others are not") << 104 << " ";
}

void TstStorageConfig::streamStorageErrors()
{
    QFETCH(int, ident);
    QFETCH(QString, status);

    openStorages();
    StorageConfig dialog(GetZelvMainWindow(), "storage", m_streams.get(), m_repository.get());
    // The folder does not exist, so opening the file fails whatever the ident is. The status line
    // is compared straight afterwards, with no wait for events: the report must arrive within the
    // call.
    QVERIFY(!m_streams->selectFileStorage(ident, "gone", QDir::homePath() + "/no/such/dir/x.res"));
    QCOMPARE(dialog.statusLine()->text(), status);
    if (ident == 103)
        QCOMPARE(dialog.statusLine()->palette().color(QPalette::WindowText), QColor(255, 0, 0));

    // Events without an error say nothing.
    dialog.reportMessage(" ", false);
    QString error;
    // Uses the ident whose errors are reported, so a blank status line here means that there was
    // no error, not that nobody listened.
    QVERIFY(m_streams->selectFileStorage(103, "fine", QDir::homePath() + "/fine.res"));
    QVERIFY(m_streams->loadList(StorageIdent::StorageDialog, error));
    QCOMPARE(dialog.statusLine()->text(), QString(" "));
}

void TstStorageConfig::cursorIsRestored()
{
    openStorages();
    // Override cursors form a stack. The dialog must put its arrow on top of this blank one and
    // take off exactly that one when it is destroyed.
    QApplication::setOverrideCursor(Qt::BlankCursor);
    {
        StorageConfig dialog(GetZelvMainWindow(), "storage", m_streams.get(), m_repository.get());
        QCOMPARE(dialog.cursor().shape(), Qt::ArrowCursor);
        QVERIFY(QApplication::overrideCursor());
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::ArrowCursor);

        // Set before exec(), which blocks; the timer then fires inside the dialog's own event
        // loop.
        QTimer::singleShot(100, &dialog, [] {
            if (QWidget* w = QApplication::focusWidget())
                QTest::keyClick(w, Qt::Key_Escape);
        });
        // A dialog that ignores Escape ends with 99 instead, which fails the comparison rather
        // than hanging. With the dialog as context the timer dies with it, so the lambda cannot
        // run on a destroyed dialog.
        QTimer::singleShot(5000, &dialog, [&dialog] { dialog.done(99); });
        QCOMPARE(dialog.exec(), int(ZelvDialog::Rejected));
    }
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::BlankCursor);
    QApplication::restoreOverrideCursor();
    // One restore must empty the stack; a cursor left over by the dialog would still be found
    // here.
    QVERIFY(!QApplication::overrideCursor());
}

// "row" is the line the cursor is moved to first and "steps" are the answers for PopupDriver.
// "selected" is the name under the cursor afterwards: a new list takes the cursor, while a refused
// or cancelled change leaves it where it was.
void TstStorageConfig::keysEditTheRepository_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<Records>("after"); // the repository when the change went in, else empty
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("selected");

    const QStringList homeRecord{"*", "file", "home", home("home.res")};
    const QStringList workRecord{"", "file", "work", home("work.res")};
    // A line "[item]" starts a new record and "[emptystring]" stands for an empty value, so
    // neither can be stored as a name.
    const QString unstorable = "Not saved: cannot save: a value holds a line break or is \"[item]\" or \"[emptystring]\"";

    // The marker moves: home loses its "*" as work gains it, so one entry stays active.
    QTest::newRow("make active") << 1 << QStringList{"pick:make this the active list"}
                                 << Records{{"", "file", "home", home("home.res")}, {"*", "file", "work", home("work.res")}}
                                 << "\"work\" is the active list; the stream screen shows it when it is entered again" << "work";
    QTest::newRow("rename") << 1 << QStringList{"pick:rename", "type:office"}
                            << Records{homeRecord, {"", "file", "office", home("work.res")}} << "Renamed: office" << "office";
    QTest::newRow("rename the active list") << 0 << QStringList{"pick:rename", "type:mine"}
                                            << Records{{"*", "file", "mine", home("home.res")}, workRecord}
                                            << "Renamed: mine" << "mine";
    QTest::newRow("rename onto another") << 1 << QStringList{"pick:rename", "type:home"} << Records{}
                                         << "Not saved: A stream list named \"home\" exists already" << "work";
    QTest::newRow("a name the format cannot hold") << 1 << QStringList{"pick:rename", "type:[item]"} << Records{}
                                                   << unstorable << "work";
    QTest::newRow("remove") << 1 << QStringList{"pick:remove", "pick:yes"} << Records{homeRecord}
                            << QString("Removed from the repository: work (the file %1 stays)").arg(home("work.res"))
                            << "home";
    // Enter alone answers the question with its starting choice, which must not be the removal.
    QTest::newRow("remove needs a yes") << 1 << QStringList{"pick:remove", "enter"} << Records{} << "" << "work";
    QTest::newRow("Escape on the actions") << 1 << QStringList{"escape"} << Records{} << "" << "work";
    QTest::newRow("add a new file") << 0 << QStringList{"pick:add", "type:~/new.res", "type:New"}
                                    << Records{homeRecord, workRecord, {"", "file", "New", home("new.res")}}
                                    << QString("Added a new, empty list New (%1)").arg(home("new.res")) << "New";
    QTest::newRow("add an existing list") << 0 << QStringList{"pick:add", "type:" + home("other.res"), "type:other"}
                                          << Records{homeRecord, workRecord, {"", "file", "other", home("other.res")}}
                                          << QString("Added the list other (%1)").arg(home("other.res")) << "other";
    QTest::newRow("add a file that is no stream list") << 0 << QStringList{"pick:add", "type:~/notes.txt", "type:Notes"}
                                                       << Records{} << "Not added: Not a stream list: " + home("notes.txt")
                                                       << "home";
    QTest::newRow("add in a folder that does not exist") << 0 << QStringList{"pick:add", "type:~/nodir/x.res", "type:X"}
                                                         << Records{}
                                                         << QString("Not added: the folder %1 does not exist").arg(home("nodir"))
                                                         << "home";
    // The path is typed with "~" but stored in full, so finding the duplicate needs the expanded
    // path.
    QTest::newRow("add a file that is listed") << 0 << QStringList{"pick:add", "type:~/work.res", "type:again"} << Records{}
                                               << "Not saved: The file is in the repository already, as \"work\"" << "home";
    QTest::newRow("add with a name that is taken") << 0 << QStringList{"pick:add", "type:~/n.res", "type:home"} << Records{}
                                                   << "Not saved: A stream list named \"home\" exists already" << "home";
    QTest::newRow("add cancelled") << 0 << QStringList{"pick:add", "type:~/n.res", "escape"} << Records{} << "" << "home";
}

// Everything through the keys; the repository is compared byte for byte, and no list file is
// ever deleted or made for a change that was refused.
void TstStorageConfig::keysEditTheRepository()
{
    QFETCH(int, row);
    QFETCH(QStringList, steps);
    QFETCH(Records, after);
    QFETCH(QString, message);
    QFETCH(QString, selected);

    QVERIFY(QDir::home().mkpath(".orvane/quivaner"));
    const Records before{{"*", "file", "home", home("home.res")}, {"", "file", "work", home("work.res")}};
    QVERIFY(writeRepository(before));
    QVERIFY(writeFile(home("home.res"), homeList));
    QVERIFY(writeFile(home("work.res"), workList));
    QVERIFY(writeFile(home("other.res"), workList));
    QVERIFY(writeFile(home("notes.txt"), "just some notes\n"));
    // Taken after the lists are written and before the dialog exists, so any file made or deleted
    // by a refused change shows up as a difference.
    const QStringList files = homeFiles();
    openStorages();
    StorageConfig dialog(GetZelvMainWindow(), "storage", m_streams.get(), m_repository.get());
    dialog.Show();
    QTRY_VERIFY(dialog.isVisible());
    QVERIFY(dialog.keyHelp()->isVisible());
    dialog.storageList()->setFocus();

    QTest::keyClick(dialog.storageList(), Qt::Key_Home);
    for (int i = 0; i < row; ++i)
        QTest::keyClick(dialog.storageList(), Qt::Key_Down);
    // The popups run inside the key press below, and the driver's timer answers them there. When
    // keyClick() returns, the whole dialogue is over and the results can be checked at once.
    PopupDriver driver(steps);
    QTest::keyClick(dialog.storageList(), Qt::Key_Return);
    QVERIFY2(driver.failures.isEmpty(), qPrintable(driver.failures.join('\n')));
    // Steps left over mean that fewer popups came up than the row expects.
    QVERIFY2(driver.finished(), qPrintable(driver.remaining().join(' ')));

    QCOMPARE(readAll(repositoryPath()), listText(after.isEmpty() ? before : after));
    // A hidden status line counts as no message, which is what the cancelled rows expect.
    QCOMPARE(dialog.statusLine()->isVisible() ? dialog.statusLine()->text() : QString(), message);
    // Refusals start with "Not saved" or "Not added" and are red; other messages, and none at all,
    // are black.
    QCOMPARE(dialog.statusLine()->palette().color(QPalette::WindowText),
             message.startsWith("Not ") ? QColor(255, 0, 0) : QColor(0, 0, 0));
    QCOMPARE(dialog.storageList()->topLevelItemCount(), int((after.isEmpty() ? before : after).size()));
    QVERIFY(dialog.storageList()->currentItem());
    QCOMPARE(dialog.storageList()->currentItem()->text(0), selected);
    // The lists' own files are never touched; a new one is made only for a list that was added.
    QCOMPARE(readAll(home("home.res")), homeList);
    QCOMPARE(readAll(home("work.res")), workList);
    if (QTest::currentDataTag() == QLatin1String("add a new file")) {
        // A single line break is the text of a list without records, the same as listText() gives
        // for an empty list.
        QCOMPARE(readAll(home("new.res")), QByteArray("\n"));
    } else {
        QCOMPARE(homeFiles(), files);
    }
    // The focus must return to the tree once the popups are gone, or the next key would miss it.
    QTRY_COMPARE(QApplication::focusWidget(), dialog.storageList());
}

// The list in use is offered no removal, so the repository always keeps an active list.
void TstStorageConfig::activeListCannotBeRemoved()
{
    // Without a repository file the initial one is installed. Its single line is active, so Return
    // opens the actions of the active list without moving the cursor.
    openStorages();
    StorageConfig dialog(GetZelvMainWindow(), "storage", m_streams.get(), m_repository.get());
    dialog.Show();
    QTRY_VERIFY(dialog.isVisible());
    PopupDriver driver({"escape"});
    QTest::keyClick(dialog.storageList(), Qt::Key_Return);
    QVERIFY(driver.finished());
    // Caption, choices and button in one line. Besides the removal, making the list active is
    // missing too, as it is active already.
    QCOMPARE(driver.seen, QStringList{"Stream list \"streams in homedir\"|rename|add a stream list|cancel"});
}

// A repository on a full disk stays as it was, and the dialog says why.
void TstStorageConfig::fullDiskKeepsTheRepository()
{
    // Declared first and so destroyed last, after the dialog is gone and HOME points back to the
    // old directory.
    SmallDisk disk;
    if (!disk.mounted())
        QSKIP("a small tmpfs cannot be mounted here");
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", disk.path().toLocal8Bit());
    // A failing QVERIFY returns from the function early; the guard puts HOME back then as well, so
    // later cases do not work in the small disk's folder.
    auto restore = qScopeGuard([&] { qputenv("HOME", oldHome); });
    QVERIFY(QDir::home().mkpath(".orvane/quivaner"));
    // Names long enough that the new text needs more room than the page the old one has.
    const QString longName(3000, 'n');
    const Records before{{"*", "file", longName, home("a.res")}, {"", "file", longName + "2", home("b.res")}};
    QVERIFY(writeRepository(before));
    QVERIFY(writeFile(home("a.res"), homeList));
    QVERIFY(writeFile(home("b.res"), workList));
    openStorages();
    // Comes after the repository and the lists are written, as those need the room.
    QVERIFY(disk.fill());
    StorageConfig dialog(GetZelvMainWindow(), "storage", m_streams.get(), m_repository.get());
    dialog.Show();
    QTRY_VERIFY(dialog.isVisible());

    QTest::keyClick(dialog.storageList(), Qt::Key_End);
    PopupDriver driver({"pick:rename", "type:" + longName + "3"});
    QTest::keyClick(dialog.storageList(), Qt::Key_Return);
    QVERIFY(driver.finished());
    // The old text must be there in full: a repository cut short by the failed write would differ.
    QCOMPARE(readAll(repositoryPath()), listText(before));
    // Only the start is compared, as the reason that follows is not fixed here.
    QVERIFY2(dialog.statusLine()->text().startsWith("Not saved: cannot write to storage storage: "),
             qPrintable(dialog.statusLine()->text()));
    QCOMPARE(dialog.storageList()->topLevelItem(1)->text(0), longName + "2");
    // The storages are members and would otherwise live until cleanup(), after the disk object is
    // gone.
    m_streams.reset();
    m_repository.reset();
}

// The action list over the dialog, and the dialog after another list was made active.
void TstStorageConfig::pictures()
{
    QVERIFY(QDir::home().mkpath(".orvane/quivaner"));
    QVERIFY(writeRepository({{"*", "file", "streams in homedir", home("home.res")}, {"", "file", "work", home("work.res")}}));
    QVERIFY(writeFile(home("home.res"), homeList));
    QVERIFY(writeFile(home("work.res"), workList));
    openStorages();
    StorageConfig dialog(GetZelvMainWindow(), "storage", m_streams.get(), m_repository.get());
    dialog.Show();
    QTRY_VERIFY(dialog.isVisible());
    QTest::keyClick(dialog.storageList(), Qt::Key_End);
    // Both steps answer one popup: the picture is taken first, then the entry is picked.
    PopupDriver driver({"shot:storageconfig-actions", "pick:make this the active list"});
    QTest::keyClick(dialog.storageList(), Qt::Key_Return);
    QVERIFY(driver.finished());
    const QString shots = qEnvironmentVariable("QUIVANER_SCREENSHOT_DIR", QUIVANER_BINARY_DIR "/screenshots");
    // The folder exists by now, as the shot step made it from the same variable and fallback.
    QVERIFY(GetZelvMainWindow()->grab().save(shots + "/storageconfig-edited.png"));
}

// Widgets need a full QApplication, which this macro sets up.
QTEST_MAIN(TstStorageConfig)
#include "tst_storageconfig.moc"
