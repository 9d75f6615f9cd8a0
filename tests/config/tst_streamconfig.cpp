/*
 * Drives the station list dialog with a real list file behind it and checks its tree, its status
 * line and the bytes it saves. Where a test needs stations, the records are written first, then
 * the file is selected, loaded and given to the dialog through the shared storage. Edits are made
 * by key presses: a PopupDriver is set up with the scripted answers, Return on a tree row opens
 * the actions, and the file is then compared with the text of the expected records. A fresh folder
 * and storage are made before each test and each data row, so no edit reaches the next one.
 */
#include "config/folderitem.h"
#include "config/stationitem.h"
#include "config/statusline.h"
#include "config/streamconfig.h"
#include "listfiles.h"
#include "popupdriver.h"
#include "../storage/smalldisk.h"
#include "storage/streamstorage.h"
#include "zelvmainwindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

namespace {
// Writes records in the stream-list file format; an empty value becomes [emptystring].
bool writeList(const QString& path, const QList<QStringList>& records)
{
    return writeFile(path, listText(records));
}

using Records = QList<QStringList>;

// The values are folder, name, address, description and handler, so the field numbers given to
// with() run from 0 to 4. Blue alone has a description and Cool alone a handler, which lets a test
// see such a value kept or cleared.
const QStringList blue{"Jazz", "Blue", "http://h/blue", "Blue notes", ""};
const QStringList cool{"Jazz", "Cool", "http://h/cool", "", "pls"};
const QStringList hot{"Jazz", "Hot", "http://h/hot", "", ""};
const QStringList world{"News", "World", "http://h/world", "", ""};
const QStringList loud{"Rock", "Loud", "http://h/loud", "", ""};
// In the tree: Jazz, Blue, Cool, Hot, News, World, Rock, Loud.
const Records sample{blue, cool, hot, world, loud};

// The record comes in by value, so the shared constants stay as they are. The field must exist
// already: with(blue, 1, "Azure") changes the name, while an index of 5 would be out of range.
QStringList with(QStringList record, int field, const QString& value)
{
    record[field] = value;
    return record;
}

// Takes direct children in the order shown, so a comparison checks the order of the stations as
// well as their names.
QStringList childNames(QTreeWidgetItem* item)
{
    QStringList names;
    for (int i = 0; i < item->childCount(); ++i)
        names << item->child(i)->text(0);
    return names;
}

QStringList folderNames(QTreeWidget* tree)
{
    QStringList names;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        names << tree->topLevelItem(i)->text(0);
    return names;
}
} // namespace

// Qt Test runs the private slots in the order of their declaration, apart from the set-up and
// clean-up slots and the _data slot, which it calls at their own times.
class TstStreamConfig : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void treeShowsFoldersAndStations();
    void reloadRebuildsTree();
    void failedLoadKeepsTree();
    void statusLineMessages();
    void treeFillsTheDialog();
    void escapeLeavesAndCursorIsRestored();
    void keysEditTheList_data();
    void keysEditTheList();
    void emptyListStartsWithAFolder();
    void listChangedOnDisk();
    void fullDiskKeepsTheList();
    void pictures();

private:
    // Declared before the storage, so that even without cleanup() the storage would be destroyed
    // first and the folder with its list after it.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<StreamStorage> m_streams;
    // Just a path inside the temporary folder: no file is there until a test writes one.
    QString m_list;
};

// Runs once before the tests. The main window is the parent of every dialog here and has to be on
// screen before one is opened.
void TstStreamConfig::initTestCase()
{
    ZelvMainWindow* window = GetZelvMainWindow();
    window->show();
    // Focus needs an active window: without this wait the first tests could send keys while
    // QApplication::focusWidget() is still null.
    QVERIFY(QTest::qWaitForWindowActive(window));
}

// Called before each test function and also before each data row of keysEditTheList, so every row
// starts from a folder without a list.
void TstStreamConfig::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_list = m_dir->filePath("streams.res");
    m_streams = std::make_unique<StreamStorage>("streams", "quivaner", 2, 0, 1);
}

// Runs after a failed test too, since a failing check just returns from the test function. The
// dialogs are local variables and are gone by now, so none is left with a pointer to the deleted
// storage.
void TstStreamConfig::cleanup()
{
    m_streams.reset();
    m_dir.reset();
}

void TstStreamConfig::treeShowsFoldersAndStations()
{
    // The two odd records check different things. "Half record" has four values and must not show
    // among the good stations of Jazz; "Six" has six and is the sole record of Rock, so that
    // folder must not appear at all.
    QVERIFY(writeList(m_list, {
        {"Jazz", "Swing FM", "http://swing.example/live", "big bands", ""},
        {"News", "World Service", "http://news.example/ws", "", ""},
        {"Jazz", "Bebop Radio", "http://bebop.example/", "fast", "pls"},
        {"Jazz", "Half record", "http://half.example/", "four values"},
        {"Rock", "Six", "http://six.example/", "d", "h", "extra"},
    }));
    QVERIFY(m_streams->selectFileStorage(1, "test", m_list));
    QString error;
    QVERIFY2(m_streams->loadList(1, error), qPrintable(error));

    StreamConfig dialog(GetZelvMainWindow(), "stream", m_streams.get(), nullptr);
    QCOMPARE(dialog.objectName(), QString("stream"));
    QTreeWidget* tree = dialog.tree();
    QCOMPARE(tree->columnCount(), 1);
    QCOMPARE(tree->headerItem()->text(0), QString("Stations"));
    QVERIFY(tree->rootIsDecorated());

    // The two Jazz records are apart in the list and still share one folder; records without
    // exactly five values are no stations.
    QCOMPARE(folderNames(tree), (QStringList{"Jazz", "News"}));
    FolderItem* jazz = dialog.getFolderItem("Jazz");
    QVERIFY(jazz);
    QCOMPARE(jazz->type(), int(FolderItem::Type));
    QVERIFY(jazz->isExpanded());
    QCOMPARE(childNames(jazz), (QStringList{"Swing FM", "Bebop Radio"}));
    QVERIFY(!dialog.getFolderItem("Rock"));
    // Folder names are matched with their case: "jazz" must not find "Jazz".
    QVERIFY(!dialog.getFolderItem("jazz"));

    // The cast gives null for a child of another type, so the check after it has to come before
    // the getters.
    auto* bebop = dynamic_cast<StationItem*>(jazz->child(1));
    QVERIFY(bebop);
    QCOMPARE(bebop->getFolder(), QString("Jazz"));
    QCOMPARE(bebop->getName(), QString("Bebop Radio"));
    QCOMPARE(bebop->getUrl(), QString("http://bebop.example/"));
    QCOMPARE(bebop->getDescr(), QString("fast"));
    QCOMPARE(bebop->getHandler(), QString("pls"));
    auto* swing = dynamic_cast<StationItem*>(jazz->child(0));
    QVERIFY(swing);
    // The marker for an empty value must not reach the item. A null and an empty QString compare
    // equal, so either would pass.
    QCOMPARE(swing->getHandler(), QString());

    // The last station added is the selected one.
    QCOMPARE(tree->currentItem(), bebop);
    QVERIFY(bebop->isSelected());
    QCOMPARE(tree->selectedItems().size(), 1);

    // What the user sees, for a look by eye.
    dialog.reportMessage("Jazz: 2 stations", false);
    QTRY_VERIFY(dialog.isVisible());
    // The environment variable, when set, sends the picture elsewhere; otherwise it goes below the
    // build folder.
    const QString shots = qEnvironmentVariable("QUIVANER_SCREENSHOT_DIR", QUIVANER_BINARY_DIR "/screenshots");
    QDir().mkpath(shots);
    dialog.grab().save(shots + "/streamconfig.png");
}

// One dialog lives through several loads here, so the rows of the earlier list have to vanish and
// not pile up beside the new ones.
void TstStreamConfig::reloadRebuildsTree()
{
    QVERIFY(writeList(m_list, {{"Old", "Gone", "http://old.example/", "", ""}}));
    QVERIFY(m_streams->selectFileStorage(1, "test", m_list));
    QString error;
    QVERIFY(m_streams->loadList(1, error));

    StreamConfig dialog(GetZelvMainWindow(), "stream", m_streams.get(), nullptr);
    QCOMPARE(folderNames(dialog.tree()), QStringList{"Old"});

    QVERIFY(writeList(m_list, {
        {"Talk", "First", "http://a.example/", "", ""},
        {"Music", "Second", "http://b.example/", "", ""},
        {"Talk", "Third", "http://c.example/", "", ""},
    }));
    // Any identifier: the dialog follows every load of its storage.
    QVERIFY(m_streams->loadList(42, error));
    QTreeWidget* tree = dialog.tree();
    QCOMPARE(folderNames(tree), (QStringList{"Talk", "Music"}));
    QCOMPARE(childNames(tree->topLevelItem(0)), (QStringList{"First", "Third"}));
    QVERIFY(tree->currentItem());
    // "Third" is the last record of the file, but the last row of the tree is "Second" below
    // Music. The selection therefore goes by the order of the file.
    QCOMPARE(tree->currentItem()->text(0), QString("Third"));
    QCOMPARE(tree->selectedItems().size(), 1);

    // Opening another list is no load: the tree stays until that list is loaded.
    const QString other = m_dir->filePath("other.res");
    QVERIFY(writeList(other, {{"Else", "Where", "http://e.example/", "", ""}}));
    QVERIFY(m_streams->selectFileStorage(3, "other", other));
    QCOMPARE(folderNames(tree), (QStringList{"Talk", "Music"}));
    QVERIFY(m_streams->loadList(3, error));
    QCOMPARE(folderNames(tree), QStringList{"Else"});
}

// The storage's signal is emitted by hand, so the dialog sees a failed load without a broken file
// being needed.
void TstStreamConfig::failedLoadKeepsTree()
{
    QVERIFY(writeList(m_list, {{"Kept", "Station", "http://k.example/", "", ""}}));
    QVERIFY(m_streams->selectFileStorage(1, "test", m_list));
    QString error;
    QVERIFY(m_streams->loadList(1, error));
    StreamConfig dialog(GetZelvMainWindow(), "stream", m_streams.get(), nullptr);

    // A load that reports an error leaves what the user sees.
    emit m_streams->storageEvent(1, MStorage::ListLoaded, true);
    // This event reports no error but is not a load either, so it must leave the tree alone as
    // well.
    emit m_streams->storageEvent(1, MStorage::StorageOpened, false);
    QCOMPARE(folderNames(dialog.tree()), QStringList{"Kept"});
}

void TstStreamConfig::statusLineMessages()
{
    // No list has been selected or loaded: the dialog has to open on a storage without records.
    StreamConfig dialog(GetZelvMainWindow(), "stream", m_streams.get(), nullptr);
    StatusLine* status = dialog.statusLine();
    // The idle text is one blank, not an empty string. Passing that same blank to reportMessage()
    // is how the bar is hidden again further down.
    QCOMPARE(status->text(), QString(" "));
    QCOMPARE(status->frameStyle(), int(QFrame::Box | QFrame::Raised));

    // The second argument marks an error and picks the colour: red for true, black for false. The
    // black check after it also shows that the red does not stick.
    dialog.reportMessage("cannot save", true);
    QCOMPARE(status->text(), QString("cannot save"));
    QCOMPARE(status->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    dialog.reportMessage("saved", false);
    QCOMPARE(status->text(), QString("saved"));
    QCOMPARE(status->palette().color(QPalette::WindowText), QColor(0, 0, 0));
    // Black must stand on a light ground, not on the dialog's dark one.
    QVERIFY(status->autoFillBackground());
    // Lightness runs from 0 to 255, so this asks for a nearly white ground without fixing the
    // exact colour.
    QVERIFY(status->palette().color(QPalette::Window).lightness() > 200);

    // One line fits whole, and the line takes no more than that.
    QTRY_VERIFY(dialog.isVisible());
    // Sizes mean something once the dialog is laid out, hence the wait before. With a font height
    // of 20, the inside must be at least 20 high and the whole bar less than 40.
    QVERIFY(status->contentsRect().height() >= status->fontMetrics().height());
    QVERIFY(status->height() < 2 * status->fontMetrics().height());
    QVERIFY(status->isVisible());

    // Without a message there is no empty bar, and the tree takes the room.
    dialog.reportMessage(" ", false);
    QVERIFY(!status->isVisible());
    // The tree moves up when the layout is next worked off, not inside reportMessage(), so this
    // check is repeated until it holds or times out.
    QTRY_VERIFY(dialog.tree()->geometry().top() < status->fontMetrics().height());
}

void TstStreamConfig::treeFillsTheDialog()
{
    StreamConfig dialog(GetZelvMainWindow(), "stream", m_streams.get(), nullptr);
    // The test calls neither show() nor exec(): the dialog becomes visible by itself, and the
    // repeated check lets the events run that this takes.
    QTRY_VERIFY(dialog.isVisible());
    QVERIFY(!dialog.statusLine()->isVisible());
    // The tree and the line of keys under it take the whole dialog.
    const QRect tree = dialog.tree()->geometry().united(dialog.keyHelp()->geometry());
    // QRect::bottom() is top + height - 1, so for two widgets that touch, the lower one starts one
    // pixel past it. The comparison also lets them meet on that pixel.
    QVERIFY(dialog.keyHelp()->geometry().top() >= dialog.tree()->geometry().bottom());
    // Less than three text lines leaves room for help that wraps once, but not for a label that
    // takes a share of the tree's space.
    QVERIFY(dialog.keyHelp()->height() < 3 * dialog.keyHelp()->fontMetrics().height());
    // Multiplying before dividing keeps the integer arithmetic close: for a width of 805 the limit
    // is 7245 / 10 = 724, and the tree has to be wider than that.
    QVERIFY2(tree.width() > dialog.width() * 9 / 10 && tree.height() > dialog.height() * 9 / 10,
             qPrintable(QStringLiteral("%1x%2 in %3x%4").arg(tree.width()).arg(tree.height())
                            .arg(dialog.width()).arg(dialog.height())));
}

void TstStreamConfig::escapeLeavesAndCursorIsRestored()
{
    QVERIFY(writeList(m_list, {{"A", "B", "http://c.example/", "", ""}}));
    QVERIFY(m_streams->selectFileStorage(1, "test", m_list));
    QString error;
    QVERIFY(m_streams->loadList(1, error));

    // Override cursors form a stack. The blank one at its bottom stands for a program that hides
    // the pointer, and it must be on top again after the dialog.
    QApplication::setOverrideCursor(Qt::BlankCursor);
    {
        // The inner block ends the dialog's life, so whatever its destructor puts back has
        // happened before the cursor is checked again.
        StreamConfig dialog(GetZelvMainWindow(), "stream", m_streams.get(), nullptr);
        QCOMPARE(dialog.cursor().shape(), Qt::ArrowCursor);
        QVERIFY(QApplication::overrideCursor());
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::ArrowCursor);

        // The keys reach the tree; Escape there leaves the dialog.
        QWidget* focused = nullptr;
        // The timer fires inside the event loop of exec(). With no focused widget no key is sent,
        // and the second timer ends the dialog instead.
        QTimer::singleShot(100, &dialog, [&focused] {
            focused = QApplication::focusWidget();
            if (focused)
                QTest::keyClick(focused, Qt::Key_Escape);
        });
        // A guard against hanging: if Escape does not close the dialog, exec() returns 99 after
        // five seconds and the comparison fails.
        QTimer::singleShot(5000, &dialog, [&dialog] { dialog.done(99); });
        QCOMPARE(dialog.exec(), int(ZelvDialog::Rejected));
        QCOMPARE(focused, dialog.tree());
    }
    QVERIFY(QApplication::overrideCursor());
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::BlankCursor);
    // Takes off the cursor this test put on. If one were still left, the dialog would have pushed
    // more than it removed.
    QApplication::restoreOverrideCursor();
    QVERIFY(!QApplication::overrideCursor());
}

// Folders are expanded, so the Down presses count through all rows: 0 is Jazz, 1 Blue, 3 Hot, 4
// News, 5 World. An empty "after" means the file must still hold the sample, so a row cannot use
// it to expect an empty list.
void TstStreamConfig::keysEditTheList_data()
{
    QTest::addColumn<int>("row"); // Down presses after Home
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<Records>("after"); // the list when the change went in, else empty
    // An empty message means the status line is hidden. A text that starts with "Not saved" is
    // also expected in red.
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("selected");

    const QString notAddress = "Not saved: Not an address: it needs a scheme and a place, as in "
                               "http://host/stream, or the path of an existing file";
    const QString unstorable = "Not saved: cannot save: a value holds a line break or is \"[item]\" or \"[emptystring]\"";

    QTest::newRow("edit the name") << 1 << QStringList{"pick:name", "type:Azure"}
                                   << Records{with(blue, 1, "Azure"), cool, hot, world, loud} << "Saved: Azure" << "Azure";
    // Cool is the record that has a handler, so an empty answer must clear "pls" and not count as
    // no change.
    QTest::newRow("edit the handler") << 2 << QStringList{"pick:handler", "type:"}
                                      << Records{blue, with(cool, 4, ""), hot, world, loud} << "Saved: Cool" << "Cool";
    QTest::newRow("an address without a scheme") << 1 << QStringList{"pick:address", "type:nowhere"} << Records{}
                                                 << notAddress << "Blue";
    // In the file "[item]" on a line of its own opens a record. Written as a description it would
    // split Blue in two on the next load, so the edit is refused.
    QTest::newRow("a value the format cannot hold") << 1 << QStringList{"pick:description", "type:[item]"} << Records{}
                                                    << unstorable << "Blue";
    QTest::newRow("edit cancelled") << 1 << QStringList{"pick:name", "escape"} << Records{} << "" << "Blue";
    QTest::newRow("Escape on the actions") << 1 << QStringList{"escape"} << Records{} << "" << "Blue";
    // Blue and Cool change places in the file, and the selection goes with the station instead of
    // staying on the row.
    QTest::newRow("move down") << 1 << QStringList{"pick:move down"} << Records{cool, blue, hot, world, loud}
                               << "Moved down: Blue" << "Blue";
    QTest::newRow("move up at the top") << 1 << QStringList{"pick:move up"} << Records{}
                                        << "Not saved: Already the first station of its folder" << "Blue";
    // The record takes the new folder name and goes behind Loud, the last station of Rock. Left at
    // the front, it would make Rock the first folder of the tree.
    QTest::newRow("move to another folder") << 1 << QStringList{"pick:move to another folder", "pick:Rock"}
                                            << Records{cool, hot, world, loud, with(blue, 0, "Rock")}
                                            << "Moved to \"Rock\": Blue" << "Blue";
    QTest::newRow("move to a new folder") << 1 << QStringList{"pick:move to another folder", "pick:a new folder", "type:Pop"}
                                          << Records{cool, hot, world, loud, with(blue, 0, "Pop")}
                                          << "Moved to \"Pop\": Blue" << "Blue";
    // The cursor starts on "no": Enter alone keeps the station.
    QTest::newRow("delete needs a yes") << 1 << QStringList{"pick:delete station", "enter"} << Records{} << "" << "Blue";
    // The selection passes to the station that followed, so the user can go on from the same
    // place.
    QTest::newRow("delete") << 1 << QStringList{"pick:delete station", "pick:yes"} << Records{cool, hot, world, loud}
                            << "Station deleted: Blue" << "Cool";
    // A folder exists through its records alone: when World goes, News goes too, and the selection
    // lands on the folder that followed.
    QTest::newRow("delete the last station of a folder") << 5 << QStringList{"pick:delete station", "pick:yes"}
                                                         << Records{blue, cool, hot, loud}
                                                         << "Station deleted: World" << "Rock";
    // The answers are name, address, description and handler. The record goes in behind Hot, at
    // the end of Jazz's records, not at the end of the file.
    QTest::newRow("new station in the folder")
        << 3 << QStringList{"pick:new station", "type:Warm", "type:http://h/warm", "type:Mild", "type:"}
        << Records{blue, cool, hot, {"Jazz", "Warm", "http://h/warm", "Mild", ""}, world, loud}
        << "Station added: Warm" << "Warm";
    // All four answers are used up before the refusal, so the address is checked after the last
    // question.
    QTest::newRow("new station without an address")
        << 3 << QStringList{"pick:new station", "type:Warm", "type:", "type:", "type:"} << Records{}
        << "Not saved: The address is empty" << "Hot";
    QTest::newRow("new station cancelled") << 3 << QStringList{"pick:new station", "type:Warm", "escape"} << Records{}
                                           << "" << "Hot";
    // A folder without a station could not be stored, so the questions go on to its first station,
    // and that station ends up selected.
    QTest::newRow("new folder")
        << 0 << QStringList{"pick:new folder", "type:Pop", "type:Hits", "type:http://h/hits", "type:", "type:"}
        << Records{blue, cool, hot, world, loud, {"Pop", "Hits", "http://h/hits", "", ""}}
        << "Folder added: Pop" << "Hits";
    // One answer is enough here: a taken name is refused before any question about a station.
    QTest::newRow("new folder of a name that exists") << 0 << QStringList{"pick:new folder", "type:News"} << Records{}
                                                      << "Not saved: A folder named \"News\" exists already" << "Jazz";
    // The name is part of each record, so all three Jazz records change while their order stays.
    QTest::newRow("rename folder") << 0 << QStringList{"pick:rename folder", "type:Swing"}
                                   << Records{with(blue, 0, "Swing"), with(cool, 0, "Swing"), with(hot, 0, "Swing"), world, loud}
                                   << "Folder renamed: Swing" << "Swing";
    // Accepting this name would merge Jazz into Rock with no way to tell their stations apart
    // afterwards.
    QTest::newRow("rename onto another folder") << 0 << QStringList{"pick:rename folder", "type:Rock"} << Records{}
                                                << "Not saved: A folder named \"Rock\" exists already" << "Jazz";
    // The folder moves as a block: its three records go behind World and keep their order among
    // themselves.
    QTest::newRow("move folder down") << 0 << QStringList{"pick:move folder down"} << Records{world, blue, cool, hot, loud}
                                      << "Moved down: Jazz" << "Jazz";
    QTest::newRow("move the first folder up") << 0 << QStringList{"pick:move folder up"} << Records{}
                                              << "Not saved: Already the first folder" << "Jazz";
    QTest::newRow("delete folder") << 4 << QStringList{"pick:delete folder", "pick:yes"} << Records{blue, cool, hot, loud}
                                   << "Folder deleted: News" << "Rock";
    QTest::newRow("delete folder needs a yes") << 0 << QStringList{"pick:delete folder", "enter"} << Records{} << "" << "Jazz";
}

// Everything through the keys a remote has; the file is compared byte for byte.
void TstStreamConfig::keysEditTheList()
{
    QFETCH(int, row);
    QFETCH(QStringList, steps);
    QFETCH(Records, after);
    QFETCH(QString, message);
    QFETCH(QString, selected);

    QVERIFY(writeList(m_list, sample));
    QVERIFY(m_streams->selectFileStorage(1, "test", m_list));
    QString error;
    QVERIFY(m_streams->loadList(1, error));
    StreamConfig dialog(GetZelvMainWindow(), "stream", m_streams.get(), nullptr);
    QTRY_VERIFY(dialog.isVisible());
    dialog.tree()->setFocus();
    QVERIFY(dialog.keyHelp()->isVisible());
    QVERIFY(dialog.keyHelp()->text().contains("Enter"));

    // Loading leaves the last station selected, so Home gives the count a known start: with row 5,
    // five Down presses lead from Jazz to World.
    QTest::keyClick(dialog.tree(), Qt::Key_Home);
    for (int i = 0; i < row; ++i)
        QTest::keyClick(dialog.tree(), Qt::Key_Down);
    // The driver has to exist before Return is pressed, because the lines after that key press
    // already expect the whole script to be played.
    PopupDriver driver(steps);
    QTest::keyClick(dialog.tree(), Qt::Key_Return);
    QVERIFY2(driver.failures.isEmpty(), qPrintable(driver.failures.join('\n')));
    // Steps left over mean that fewer questions came than the script answers, which the list of
    // failures alone need not show.
    QVERIFY2(driver.finished(), qPrintable(driver.remaining().join(' ')));

    QCOMPARE(readAll(m_list), listText(after.isEmpty() ? sample : after));
    // A hidden status line still holds its blank text, so visibility decides whether there is a
    // message at all.
    QCOMPARE(dialog.statusLine()->isVisible() ? dialog.statusLine()->text() : QString(), message);
    const bool failed = message.startsWith("Not saved");
    QCOMPARE(dialog.statusLine()->palette().color(QPalette::WindowText),
             failed ? QColor(255, 0, 0) : QColor(0, 0, 0));
    QVERIFY(dialog.tree()->currentItem());
    QCOMPARE(dialog.tree()->currentItem()->text(0), selected);
    // The tree shows what the file holds.
    QCOMPARE(folderNames(dialog.tree()).size(), dialog.tree()->topLevelItemCount());
    // Folders are not records, so just their children count: the untouched sample gives 3 + 1 + 1
    // = 5.
    int stations = 0;
    for (int i = 0; i < dialog.tree()->topLevelItemCount(); ++i)
        stations += dialog.tree()->topLevelItem(i)->childCount();
    QCOMPARE(stations, int((after.isEmpty() ? sample : after).size()));
    // The keys are the tree's again.
    QTRY_COMPARE(QApplication::focusWidget(), dialog.tree());
}

void TstStreamConfig::emptyListStartsWithAFolder()
{
    // The file exists but holds no record, so the tree has no row that Return could act on, and
    // the actions must open all the same.
    QVERIFY(writeList(m_list, {}));
    QVERIFY(m_streams->selectFileStorage(1, "test", m_list));
    QString error;
    QVERIFY(m_streams->loadList(1, error));
    StreamConfig dialog(GetZelvMainWindow(), "stream", m_streams.get(), nullptr);
    QTRY_VERIFY(dialog.isVisible());
    PopupDriver driver({"pick:new folder", "type:Talk", "type:Chat", "type:http://h/chat", "type:", "type:"});
    QTest::keyClick(dialog.tree(), Qt::Key_Return);
    QVERIFY2(driver.finished(), qPrintable(driver.failures.join('\n')));
    QCOMPARE(readAll(m_list), listText({{"Talk", "Chat", "http://h/chat", "", ""}}));
    QCOMPARE(dialog.tree()->currentItem()->text(0), QString("Chat"));
}

// Another program edited the list while the dialog showed it: both edits are kept.
void TstStreamConfig::listChangedOnDisk()
{
    QVERIFY(writeList(m_list, sample));
    QVERIFY(m_streams->selectFileStorage(1, "test", m_list));
    QString error;
    QVERIFY(m_streams->loadList(1, error));
    StreamConfig dialog(GetZelvMainWindow(), "stream", m_streams.get(), nullptr);
    QTRY_VERIFY(dialog.isVisible());
    const QStringList added{"Talk", "Chat", "http://h/chat", "", ""};
    // Written past the storage, which still has the five records it loaded, so the coming save
    // meets a file it does not know.
    QVERIFY(writeList(m_list, {blue, cool, hot, world, loud, added}));

    QTest::keyClick(dialog.tree(), Qt::Key_Home);
    QTest::keyClick(dialog.tree(), Qt::Key_Down);
    PopupDriver driver({"pick:name", "type:Azure"});
    QTest::keyClick(dialog.tree(), Qt::Key_Return);
    QVERIFY(driver.finished());
    // The new name and the added station are both there: writing back the five loaded records
    // would have lost Talk.
    QCOMPARE(readAll(m_list), listText({with(blue, 1, "Azure"), cool, hot, world, loud, added}));
    QVERIFY(dialog.statusLine()->text().contains("changed on disk"));
    // The other program's folder must show in the tree too, not just survive in the file.
    QVERIFY(dialog.getFolderItem("Talk"));
}

void TstStreamConfig::fullDiskKeepsTheList()
{
    SmallDisk disk;
    // Where the small file system cannot be mounted, the test is skipped and does not count as
    // failed.
    if (!disk.mounted())
        QSKIP("a small tmpfs cannot be mounted here");
    const QString path = disk.filePath("streams.res");
    QVERIFY(writeList(path, sample));
    QVERIFY(m_streams->selectFileStorage(1, "test", path));
    QString error;
    QVERIFY(m_streams->loadList(1, error));
    // The disk is filled after the list is written and loaded; done earlier, there would be no
    // room for the list itself.
    QVERIFY(disk.fill());
    StreamConfig dialog(GetZelvMainWindow(), "stream", m_streams.get(), nullptr);
    QTRY_VERIFY(dialog.isVisible());

    QTest::keyClick(dialog.tree(), Qt::Key_Home);
    QTest::keyClick(dialog.tree(), Qt::Key_Down);
    // More than the page the old list has, so even a save in place needs room.
    PopupDriver driver({"pick:description", "type:" + QString(6000, 'x')});
    QTest::keyClick(dialog.tree(), Qt::Key_Return);
    QVERIFY(driver.finished());
    // The old file must be whole after the failed save, neither cut short nor partly overwritten.
    QCOMPARE(readAll(path), listText(sample));
    // Just the start is compared, because what follows the colon is not fixed here. "test" is the
    // name given to selectFileStorage().
    QVERIFY2(dialog.statusLine()->text().startsWith("Not saved: cannot write to storage test: "),
             qPrintable(dialog.statusLine()->text()));
    QCOMPARE(dialog.statusLine()->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    // The failed edit must not stay in the tree either, or the dialog would show a description
    // that the file does not have.
    QCOMPARE(dynamic_cast<StationItem*>(dialog.tree()->currentItem())->getDescr(), QString("Blue notes"));
}

// The action list over the dialog, and the dialog after an edit, for a look by eye.
void TstStreamConfig::pictures()
{
    QVERIFY(writeList(m_list, sample));
    QVERIFY(m_streams->selectFileStorage(1, "test", m_list));
    QString error;
    QVERIFY(m_streams->loadList(1, error));
    StreamConfig dialog(GetZelvMainWindow(), "stream", m_streams.get(), nullptr);
    QTRY_VERIFY(dialog.isVisible());
    QTest::keyClick(dialog.tree(), Qt::Key_Home);
    QTest::keyClick(dialog.tree(), Qt::Key_Down);
    PopupDriver driver({"shot:streamconfig-actions", "pick:name", "type:Blue Note"});
    QTest::keyClick(dialog.tree(), Qt::Key_Return);
    QVERIFY(driver.finished());
    QCOMPARE(dialog.statusLine()->text(), QString("Saved: Blue Note"));
    const QString shots = qEnvironmentVariable("QUIVANER_SCREENSHOT_DIR", QUIVANER_BINARY_DIR "/screenshots");
    QVERIFY(GetZelvMainWindow()->grab().save(shots + "/streamconfig-edited.png"));
}

// Makes a main() with a QApplication, which widgets need. The class is declared in a source file,
// so the code moc generates for it has to be included below.
QTEST_MAIN(TstStreamConfig)
#include "tst_streamconfig.moc"
