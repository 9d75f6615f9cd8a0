/*
 * Tests how an edit to a station list is worked out on records in memory and how it reaches the
 * file. The first half runs ListChange alone: data rows pair a change with the expected order of
 * records, or with the exact message of a refusal. The second half gives such changes to a
 * FileStorage that has opened and loaded a temporary file, then compares the file byte for byte
 * and the list it holds. Background saves report through the changeSaved signal, so those tests
 * create a spy first and wait on it before looking at the result.
 */
#include <QtTest>

#include <memory>

#include <sys/stat.h>

#include "asnobody.h"
#include "smalldisk.h"
#include "storage/filestorage.h"
#include "storage/listchange.h"
#include "storage/record.h"

namespace {
using Values = ListChange::Values;
using Records = QList<Values>;

// A record is five values in fixed order: folder, name, address, then two that stay empty here.
// Rows that only care about place can leave the address at its default, but records made that way
// share one address, which matters for changes that compare addresses.
Values st(const QString &folder, const QString &name, const QString &url = QStringLiteral("http://h/s"))
{
    return {folder, name, url, QString(), QString()};
}

// Records as "folder/name" words, so a whole list compares in one go.
QString names(const Records &records)
{
    // Only the first two values go into a word, so a changed address or description does not show
    // here. Tests that must notice those compare the bytes of the file instead. An empty name
    // gives "A/".
    QStringList words;
    for (const Values &r : records)
        words << r.value(0) + QLatin1Char('/') + r.value(1);
    return words.join(QLatin1Char(' '));
}

// The starting list of most tests, with A at indexes 0 to 2, B at 3 and C at 4. The fixed indexes
// in the inserts and removals further down count on this order.
const Records sample{st("A", "a1"), st("A", "a2"), st("A", "a3"), st("B", "b1"), st("C", "c1")};

// A file that cannot be opened gives "<missing>" and not an empty array, so a comparison can tell
// a lost file from an empty one.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Replaces the whole content, which lets tests play another program editing the list. The QFile is
// closed when the function returns, so the text is out of its buffer before the storage looks at
// the file.
bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// Builds the expected file text independently of the storage code: one line feed, then for each
// record a blank line, "[item]" and one line per value. An empty value is written as
// "[emptystring]", so a record always keeps its number of lines. With the sample, each record
// takes 52 bytes, 8 of them for the blank line and marker, and the whole text is 261 bytes.
QByteArray listText(const Records &records)
{
    QByteArray text("\n");
    for (const Values &r : records) {
        text += "\n[item]\n";
        for (const QString &v : r)
            text += (v.isEmpty() ? QByteArray("[emptystring]") : v.toUtf8()) + '\n';
    }
    return text;
}
} // namespace

// Lets a ListChange travel through a test data column and QFETCH. The macro specialises a Qt
// template, so it has to stand outside the unnamed namespace and before the first use in
// addColumn.
Q_DECLARE_METATYPE(ListChange)

class TestListChange : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this before apply() and calls that once per row. Changes name their target by
    // its values and a count among equal records, not by a row number, which is why a station that
    // is gone can be refused with a message instead of hitting its neighbour.
    void apply_data()
    {
        QTest::addColumn<ListChange>("change");
        QTest::addColumn<QString>("after"); // "" when refused
        QTest::addColumn<QString>("error");

        QTest::newRow("edit in place") << ListChange::update(st("A", "a2"), 0, st("A", "x")) << "A/a1 A/x A/a3 B/b1 C/c1" << "";
        // Changing the folder value takes the record out of its old place and puts it behind the
        // last record of the new folder: a1 leaves index 0 and lands after b1, still ahead of C.
        QTest::newRow("edit into another folder joins its end")
            << ListChange::update(st("A", "a1"), 0, st("B", "a1")) << "A/a2 A/a3 B/b1 B/a1 C/c1" << "";
        QTest::newRow("edit into a new folder")
            << ListChange::update(st("B", "b1"), 0, st("D", "b1")) << "A/a1 A/a2 A/a3 C/c1 D/b1" << "";
        QTest::newRow("edit of a station that is gone")
            << ListChange::update(st("A", "zz"), 0, st("A", "x")) << "" << "The station \"zz\" is no longer in the list";
        QTest::newRow("add at the folder's end") << ListChange::add(st("A", "new")) << "A/a1 A/a2 A/a3 A/new B/b1 C/c1" << "";
        QTest::newRow("add a new folder at the end") << ListChange::add(st("Z", "z")) << "A/a1 A/a2 A/a3 B/b1 C/c1 Z/z" << "";
        QTest::newRow("remove") << ListChange::remove(st("A", "a2"), 0) << "A/a1 A/a3 B/b1 C/c1" << "";
        // A folder exists only through its records, so B vanishes along with b1 and there is no
        // empty folder to clean up.
        QTest::newRow("remove the last station removes the folder")
            << ListChange::remove(st("B", "b1"), 0) << "A/a1 A/a2 A/a3 C/c1" << "";
        QTest::newRow("move up") << ListChange::move(st("A", "a2"), 0, -1) << "A/a2 A/a1 A/a3 B/b1 C/c1" << "";
        QTest::newRow("move down") << ListChange::move(st("A", "a2"), 0, 1) << "A/a1 A/a3 A/a2 B/b1 C/c1" << "";
        QTest::newRow("move up past the folder's top")
            << ListChange::move(st("A", "a1"), 0, -1) << "" << "Already the first station of its folder";
        // The record after a3 is B/b1. Swapping the two would split the folders, so a move stops
        // at the folder's edge even though the list goes on.
        QTest::newRow("move down out of the folder")
            << ListChange::move(st("A", "a3"), 0, 1) << "" << "Already the last station of its folder";
        QTest::newRow("rename folder") << ListChange::renameFolder("A", "Jazz") << "Jazz/a1 Jazz/a2 Jazz/a3 B/b1 C/c1" << "";
        QTest::newRow("rename onto another folder")
            << ListChange::renameFolder("A", "B") << "" << "A folder named \"B\" exists already";
        // A name of blanks alone counts as empty, so the row passes a space and not an empty
        // string.
        QTest::newRow("rename to nothing") << ListChange::renameFolder("A", " ") << "" << "The folder name is empty";
        QTest::newRow("remove folder") << ListChange::removeFolder("A") << "B/b1 C/c1" << "";
        QTest::newRow("remove a folder that is gone")
            << ListChange::removeFolder("Q") << "" << "The folder \"Q\" is no longer in the list";
        QTest::newRow("move folder down") << ListChange::moveFolder("A", 1) << "B/b1 A/a1 A/a2 A/a3 C/c1" << "";
        QTest::newRow("move folder up") << ListChange::moveFolder("C", -1) << "A/a1 A/a2 A/a3 C/c1 B/b1" << "";
        QTest::newRow("move the first folder up") << ListChange::moveFolder("A", -1) << "" << "Already the first folder";
        QTest::newRow("move the last folder down") << ListChange::moveFolder("C", 1) << "" << "Already the last folder";
        QTest::newRow("move a folder that is gone")
            << ListChange::moveFolder("Q", 1) << "" << "The folder \"Q\" is no longer in the list";
    }

    // A folder whose records are apart moves as one block, behind the folder it passed.
    void moveSplitFolder()
    {
        // Folders rank by their first record, here A, B, C, so moving C up passes B. The result
        // also gathers the scattered records: a2 joins a1, and b2 joins b1 behind c1, with the
        // order inside each folder kept.
        Records records{st("A", "a1"), st("B", "b1"), st("A", "a2"), st("C", "c1"), st("B", "b2")};
        QString error;
        QVERIFY(ListChange::moveFolder("C", -1).apply(records, error));
        QCOMPARE(names(records), QStringLiteral("A/a1 A/a2 C/c1 B/b1 B/b2"));
    }

    void apply()
    {
        QFETCH(ListChange, change);
        QFETCH(QString, after);
        QFETCH(QString, error);
        // Each row works on its own copy of the sample. A refused change must leave that copy as
        // it was, which is why an empty "after" stands for the sample's own order and not for an
        // empty list. The message is compared on success too, so a change that goes through may
        // not leave any text in it.
        Records records = sample;
        QString message;
        QCOMPARE(change.apply(records, message), error.isEmpty());
        QCOMPARE(message, error);
        QCOMPARE(names(records), after.isEmpty() ? names(sample) : after);
    }

    // Of several equal records, the one the user chose is the one changed.
    void equalRecords()
    {
        Records records{st("A", "same"), st("A", "other"), st("A", "same")};
        QString error;
        // The count starts at 0, so 1 means the second "same", at index 2. After this edit only
        // one "same" is left, and the removal below with the same count finds no second one and
        // must be refused rather than fall back to the first.
        QVERIFY(ListChange::update(st("A", "same"), 1, st("A", "second")).apply(records, error));
        QCOMPARE(names(records), QStringLiteral("A/same A/other A/second"));
        QVERIFY(!ListChange::remove(st("A", "same"), 1).apply(records, error));
    }

    void station_data()
    {
        QTest::addColumn<Values>("values");
        QTest::addColumn<QString>("error");
        // The path of this source file serves as a file that surely exists, once as a plain path
        // and once as a file URL. If it could not be found the string would be empty and both rows
        // would fail.
        const QString existing = QFINDTESTDATA("tst_listchange.cpp");
        QTest::newRow("web stream") << st("A", "a", "http://radio.example/live") << "";
        QTest::newRow("host only") << st("A", "a", "http://radio.example") << "";
        // A scheme needs no entry in a list of known ones: "mms" and even "fake:big" pass as long
        // as something follows the scheme.
        QTest::newRow("other scheme") << st("A", "a", "mms://h/x") << "";
        QTest::newRow("scheme and path") << st("A", "a", "fake:big") << "";
        QTest::newRow("existing file") << st("A", "a", existing) << "";
        QTest::newRow("existing file url") << st("A", "a", QUrl::fromLocalFile(existing).toString()) << "";
        const QString notAddress = "Not an address: it needs a scheme and a place, as in "
                                   "http://host/stream, or the path of an existing file";
        QTest::newRow("empty address") << st("A", "a", "") << "The address is empty";
        QTest::newRow("blank address") << st("A", "a", "  ") << "The address is empty";
        QTest::newRow("no scheme") << st("A", "a", "radio.example/live") << notAddress;
        QTest::newRow("scheme alone") << st("A", "a", "http://") << notAddress;
        QTest::newRow("missing file") << st("A", "a", "/no/such/file.ogg") << notAddress;
        QTest::newRow("missing file url") << st("A", "a", "file:///no/such/file.ogg") << notAddress;
        // "c:music" has the same shape as "fake:big", but a single letter before the colon is
        // taken for a drive and not for a scheme.
        QTest::newRow("drive letter") << st("A", "a", "c:music") << notAddress;
        QTest::newRow("no name") << st("A", "", "http://h/s") << "The station name is empty";
        QTest::newRow("no folder") << st("", "a", "http://h/s") << "The folder name is empty";
        // The file holds one value per line, so "a\nb" would fill two lines and shift the values
        // after it, and a value "[item]" would look like the head of a new record. Such values
        // have to be stopped before they are written. The rows put them in the name and in the
        // fourth value, so the check has to look past the address.
        const QString unstorable = "cannot save: a value holds a line break or is \"[item]\" or \"[emptystring]\"";
        QTest::newRow("line break") << Values{"A", "a\nb", "http://h/s", "", ""} << unstorable;
        QTest::newRow("marker line") << Values{"A", "a", "http://h/s", "[item]", ""} << unstorable;
    }

    void station()
    {
        QFETCH(Values, values);
        QFETCH(QString, error);
        QString message;
        QCOMPARE(ListChange::checkStation(values, message), error.isEmpty());
        QCOMPARE(message, error);
        Records records = sample;
        // The same values go through add as well, so a caller that skips checkStation still cannot
        // get a bad station into the list: it grows from 5 to 6 records or stays at 5.
        QCOMPARE(ListChange::add(values).apply(records, message), error.isEmpty());
        QCOMPARE(records.size(), sample.size() + (error.isEmpty() ? 1 : 0));
    }

    // Storing streams into a folder: after the folder's last record (the later of two folders
    // of one name), or as a new folder at the end; an address the folder has, or that comes
    // twice in the batch, is left out; one bad stream stores nothing.
    void store_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<Records>("streams");
        QTest::addColumn<QString>("after"); // "" when refused
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("leftOut");

        // The streams carry folders "x" and "y" on purpose. The results show A/n1 and A/n2, so the
        // folder given to store replaces whatever the stream brought along.
        const Records two{st("x", "n1", "http://h/n1"), st("y", "n2", "http://h/n2")};
        QTest::newRow("into a folder") << "A" << two << "A/a1 A/a2 B/b1 A/a3 A/n1 A/n2" << 2 << 0;
        QTest::newRow("a new folder") << "Z" << two << "A/a1 A/a2 B/b1 A/a3 Z/n1 Z/n2" << 2 << 0;
        QTest::newRow("address already in the folder")
            << "B" << Records{st("", "again", "http://h/b1"), st("", "n1", "http://h/n1")}
            << "A/a1 A/a2 B/b1 B/n1 A/a3" << 1 << 1;
        // Duplicates are looked for in the target folder only, so the address of A/a1 may appear a
        // second time under B.
        QTest::newRow("address in another folder only")
            << "B" << Records{st("", "copy", "http://h/a1")} << "A/a1 A/a2 B/b1 B/copy A/a3" << 1 << 0;
        QTest::newRow("the same address twice") << "B" << Records{st("", "n1", "http://h/n1"), st("", "n1b", "http://h/n1")}
                                                << "A/a1 A/a2 B/b1 B/n1 A/a3" << 1 << 1;
        // Leaving out everything is a success with 0 stored and 1 left out, not a refusal. The
        // filled "after" column is what marks it as such.
        QTest::newRow("all there already") << "A" << Records{st("", "a3", "http://h/a3")} << "A/a1 A/a2 B/b1 A/a3" << 0 << 1;
        // n1 would be fine by itself, but the second stream is refused, so neither goes in and
        // both counts read 0.
        QTest::newRow("one bad address") << "A" << Records{st("", "n1", "http://h/n1"), st("", "bad", "no address")} << ""
                                         << 0 << 0;
        QTest::newRow("no folder name") << " " << two << "" << 0 << 0;
    }

    void store()
    {
        QFETCH(QString, folder);
        QFETCH(Records, streams);
        QFETCH(QString, after);
        QFETCH(int, stored);
        QFETCH(int, leftOut);
        // Two folders named A: a stream joins the later one.
        const Records list{st("A", "a1", "http://h/a1"), st("A", "a2", "http://h/a2"), st("B", "b1", "http://h/b1"),
                           st("A", "a3", "http://h/a3")};
        Records records = list;
        QString error;
        const ListChange change = ListChange::store(folder, streams);
        QCOMPARE(change.apply(records, error), !after.isEmpty());
        QCOMPARE(error.isEmpty(), !after.isEmpty());
        QCOMPARE(names(records), after.isEmpty() ? names(list) : after);
        // The counts are read after apply from the same object, because how many streams are left
        // out depends on the list the change was applied to.
        QCOMPARE(change.storedCount(), stored);
        QCOMPARE(change.leftOutCount(), leftOut);
    }

    // The file after a change, byte for byte, and a change made against a file that another
    // program edited meanwhile: that edit is kept and the change is made to it.
    void storedAndMergedWithDisk()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("streams.res");
        QVERIFY(writeFile(path, listText(sample)));
        FileStorage storage("s", MStorage::FileAccess, 2, 0, 1);
        QString error;
        QVERIFY(storage.openFileStorage(0, path) && storage.loadList(0, error));

        // Starts as true so that the check below proves the call sets it to false, and does not
        // merely leave it alone.
        bool reloaded = true;
        QVERIFY(storage.applyChange(ListChange::update(st("A", "a2"), 0, {"A", "Two", "http://h/2", "desc", "pls"}),
                                    error, reloaded));
        QVERIFY(!reloaded);
        Records expected = sample;
        expected[1] = {"A", "Two", "http://h/2", "desc", "pls"};
        QCOMPARE(readAll(path), listText(expected));

        // A text editor adds a station to B and drops C.
        Records edited = expected;
        // Index 4 is right behind b1, so "typed" becomes the last of B, and removeLast then drops
        // c1. Five records remain, as before the edit, so only the content tells the two texts
        // apart.
        edited.insert(4, st("B", "typed"));
        edited.removeLast();
        QVERIFY(writeFile(path, listText(edited)));
        // The move is asked for against the list still held in memory, but must be made to the
        // text just written. The expected result is therefore the edited list with its first two
        // records swapped, with "typed" kept and c1 still gone.
        QVERIFY(storage.applyChange(ListChange::move(st("A", "a1"), 0, 1), error, reloaded));
        QVERIFY(reloaded);
        edited.swapItemsAt(0, 1);
        QCOMPARE(readAll(path), listText(edited));
        QCOMPARE(storage.getRecordList().count(), int(edited.size()));

        // The station the change names was removed in the editor: the file keeps the editor's
        // text and the user is told.
        Records removed = edited;
        removed.removeAt(0);
        QVERIFY(writeFile(path, listText(removed)));
        // The refusal still leaves the storage holding the newly read list, as reloaded and the
        // count below show. The added words in the message explain to the user why the station
        // they see has gone.
        QVERIFY(!storage.applyChange(ListChange::remove(st("A", "Two"), 0), error, reloaded));
        QVERIFY(reloaded);
        QCOMPARE(error, QStringLiteral("The station \"Two\" is no longer in the list "
                                       "(the list was changed on disk and has been read again)"));
        QCOMPARE(readAll(path), listText(removed));
        QCOMPARE(storage.getRecordList().count(), int(removed.size()));

        // An insert at a position counted in the old text is not made into the new one.
        QVERIFY(writeFile(path, listText(sample)));
        // A position has no values to find its record by again: index 1 may be another station in
        // the new text. So the insert is refused where a ListChange would be carried over. The
        // list is read again all the same, and the count goes from 4 to 5.
        QVERIFY(!storage.insertRecord(1, st("A", "x"), error));
        QCOMPARE(readAll(path), listText(sample));
        QCOMPARE(storage.getRecordList().count(), int(sample.size()));
    }

    void refusedChangeLeavesFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("streams.res");
        QVERIFY(writeFile(path, listText(sample)));
        FileStorage storage("s", MStorage::FileAccess, 2, 0, 1);
        QString error;
        bool reloaded = false;
        QVERIFY(storage.openFileStorage(0, path) && storage.loadList(0, error));
        // "nowhere" has no scheme and is no existing file, so the change is refused before
        // anything is written and the file must keep its bytes.
        QVERIFY(!storage.applyChange(ListChange::update(st("A", "a1"), 0, st("A", "a1", "nowhere")), error, reloaded));
        QVERIFY(error.startsWith("Not an address"));
        QCOMPARE(readAll(path), listText(sample));
    }

    void fullDiskOrLockedFolder_data()
    {
        QTest::addColumn<bool>("lockedFolder");
        QTest::newRow("full disk") << false;
        QTest::newRow("full disk, folder that cannot be written") << true;
    }

    void fullDiskOrLockedFolder()
    {
        QFETCH(bool, lockedFolder);
        SmallDisk disk;
        if (!disk.mounted())
            QSKIP("a small tmpfs cannot be mounted here");
        const QString folder = disk.filePath("lists");
        const QString path = folder + "/streams.res";
        QVERIFY(QDir().mkdir(folder));
        QVERIFY(writeFile(path, listText(sample)));
        // The disk is filled only after the list is on it, otherwise the starting file itself
        // could not be written.
        QVERIFY(disk.fill());
        if (lockedFolder) {
            // Mode 0555 stops new files from being made in the folder, while 0666 on the list
            // still allows writing to it. That leaves saving in place as the one way, and on a
            // full disk a save that cut the file short first would lose the old list.
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
            QVERIFY(::chmod(QFile::encodeName(path).constData(), 0666) == 0);
        }
        // Larger than the page the old list takes, so even a save in place needs room.
        const Values big{"A", "big", "http://h/s", QString(6000, 'x'), ""};
        // Gives a number and uses no QVERIFY, since that macro returns without a value and would
        // not compile here. Each number names the step that went wrong: 1 for opening or loading,
        // 2 for a save that should have failed, 3 for an unexpected message, 4 for a list in
        // memory that no longer matches the file.
        auto check = [&]() -> int {
            FileStorage storage("s", MStorage::FileAccess, 2, 0, 1);
            QString error;
            bool reloaded = false;
            if (!storage.openFileStorage(0, path) || !storage.loadList(0, error))
                return 1;
            if (storage.applyChange(ListChange::update(st("A", "a1"), 0, big), error, reloaded))
                return 2;
            if (!error.startsWith(QLatin1String("cannot write to storage s: ")))
                return 3;
            if (storage.getRecordList().count() != sample.size()
                || storage.getRecordList().at(0)->values != sample[0])
                return 4;
            return 0;
        };
        // Root is not held back by permission bits, so the locked folder only has an effect when
        // the check runs as another user. The file is then compared from the test itself.
        QCOMPARE(lockedFolder ? runAsNobody(check) : check(), 0);
        QCOMPARE(readAll(path), listText(sample));
    }

    // A change saved beside the GUI thread: while it is saved the list stays as it was and any
    // other change or load is refused in plain words; once saved, file and list hold it, and
    // the next change still tells an edit by another program from our own save.
    void savedInBackground()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("streams.res");
        QVERIFY(writeFile(path, listText(sample)));
        FileStorage storage("s", MStorage::FileAccess, 2, 0, 1);
        QString error;
        bool reloaded = false;
        QVERIFY(storage.openFileStorage(0, path) && storage.loadList(0, error));
        // The spy must exist before the change is started, or a signal sent early would be missed.
        QSignalSpy saved(&storage, &GenStorage::changeSaved);

        // The change outlives the call that starts the save, so it is shared. The test keeps its
        // own pointer to read the stored count once the save is done.
        auto change = std::make_shared<ListChange>(ListChange::store("A", {st("", "new", "http://h/new")}));
        QVERIFY(storage.applyChangeInBackground(7, change, error));
        QVERIFY(storage.saving());
        const QString busy = QStringLiteral("the stream list is still being saved; nothing was changed, try again in a moment");
        // The message is cleared before each refused call, so a busy text left over from the call
        // before cannot pass for a new one.
        error.clear();
        QVERIFY(!storage.applyChangeInBackground(7, std::make_shared<ListChange>(ListChange::add(st("B", "b2"))), error));
        QCOMPARE(error, busy);
        error.clear();
        QVERIFY(!storage.applyChange(ListChange::add(st("B", "b2")), error, reloaded));
        QCOMPARE(error, busy);
        error.clear();
        QVERIFY(!storage.insertRecord(-1, st("B", "b2"), error));
        QCOMPARE(error, busy);
        error.clear();
        QVERIFY(!storage.loadList(0, error));
        QCOMPARE(error, busy);
        QCOMPARE(storage.getRecordList().count(), int(sample.size()));

        // Runs the event loop until changeSaved arrives. Its arguments are the number given at the
        // start, here 7, then success, whether the list was read again from disk, and the message.
        QVERIFY(saved.wait());
        QCOMPARE(saved.first(), (QVariantList{7, true, false, QString()}));
        QVERIFY(!storage.saving());
        QCOMPARE(change->storedCount(), 1);
        Records expected = sample;
        // The stream was given without a folder and is stored under A, behind a3, so index 3 is
        // the expected place and b1 moves to 4.
        expected.insert(3, st("A", "new", "http://h/new"));
        QCOMPARE(readAll(path), listText(expected));
        Records held;
        for (int i = 0; i < storage.getRecordList().count(); ++i)
            held << storage.getRecordList().at(i)->values;
        QCOMPARE(names(held), names(expected));

        // Our own save is no edit by another program.
        QVERIFY(storage.applyChange(ListChange::add(st("B", "b2")), error, reloaded));
        QVERIFY(!reloaded);
        expected.insert(5, st("B", "b2"));
        QCOMPARE(readAll(path), listText(expected));

        // Another program's edit after it is noticed, and the change made to its text.
        Records edited = expected;
        edited.append(st("D", "typed"));
        QVERIFY(writeFile(path, listText(edited)));
        // Without this, first() would still give the signal of the earlier save.
        saved.clear();
        QVERIFY(storage.applyChangeInBackground(7, std::make_shared<ListChange>(ListChange::add(st("C", "c2"))), error));
        QVERIFY(saved.wait());
        QCOMPARE(saved.first(), (QVariantList{7, true, true, QString()}));
        // After the save above c1 is at index 6 and the typed D record at 7. The new c2 goes
        // behind c1 and pushes D to 8.
        edited.insert(7, st("C", "c2"));
        QCOMPARE(readAll(path), listText(edited));
        QCOMPARE(storage.getRecordList().count(), int(edited.size()));
    }

    // A change the list refuses, or a save that fails, leaves the file byte for byte and the
    // list as it was, and a later change goes in.
    void backgroundChangeNotSaved()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("streams.res");
        QVERIFY(writeFile(path, listText(sample)));
        FileStorage storage("s", MStorage::FileAccess, 2, 0, 1);
        QString error;
        QVERIFY(storage.openFileStorage(0, path) && storage.loadList(0, error));
        QSignalSpy saved(&storage, &GenStorage::changeSaved);
        // The call returns true although no station Z/z exists: it only tells that the work was
        // started. The refusal comes later in the signal, as a false second argument and a message
        // in the fourth.
        QVERIFY(storage.applyChangeInBackground(1, std::make_shared<ListChange>(ListChange::remove(st("Z", "z"), 0)), error));
        QVERIFY(saved.wait());
        QCOMPARE(saved.first().value(1).toBool(), false);
        QCOMPARE(saved.first().value(3).toString(), QStringLiteral("The station \"z\" is no longer in the list"));
        QCOMPARE(readAll(path), listText(sample));

        // Another program took the station out meanwhile: the change fails on its text, which
        // the list then holds, and the file keeps it.
        Records edited = sample;
        // Index 4 is c1, the station that the next change wants to remove, and the appended record
        // shows whether the new text was really taken over.
        edited.removeAt(4);
        edited.append(st("D", "typed"));
        QVERIFY(writeFile(path, listText(edited)));
        saved.clear();
        QVERIFY(storage.applyChangeInBackground(1, std::make_shared<ListChange>(ListChange::remove(st("C", "c1"), 0)), error));
        QVERIFY(saved.wait());
        QCOMPARE(saved.first(), (QVariantList{1, false, true,
                                              QStringLiteral("The station \"c1\" is no longer in the list (the list "
                                                             "was changed on disk and has been read again)")}));
        QCOMPARE(readAll(path), listText(edited));
        Records held;
        for (int i = 0; i < storage.getRecordList().count(); ++i)
            held << storage.getRecordList().at(i)->values;
        QCOMPARE(names(held), names(edited));
        // Its text is the one read: the next change is no longer taken for another's edit.
        bool reloaded = true;
        QVERIFY(storage.applyChange(ListChange::add(st("B", "b2")), error, reloaded));
        QVERIFY(!reloaded);

        // The rest needs a disk that can be filled. Where none can be mounted, the test is
        // reported as skipped even though the checks above have run.
        SmallDisk disk;
        if (!disk.mounted())
            QSKIP("a small tmpfs cannot be mounted here");
        const QString full = disk.filePath("streams.res");
        QVERIFY(writeFile(full, listText(sample)));
        FileStorage onDisk("s", MStorage::FileAccess, 2, 0, 1);
        QVERIFY(onDisk.openFileStorage(0, full) && onDisk.loadList(0, error));
        // Filled after loading, so that only the save can fail. The 6000 characters of the new
        // record make sure the text needs more room than the old one took.
        QVERIFY(disk.fill());
        QSignalSpy failed(&onDisk, &GenStorage::changeSaved);
        const Values big{"A", "big", "http://h/big", QString(6000, 'x'), ""};
        QVERIFY(onDisk.applyChangeInBackground(1, std::make_shared<ListChange>(ListChange::add(big)), error));
        QVERIFY(failed.wait());
        QCOMPARE(failed.first().value(1).toBool(), false);
        QVERIFY2(failed.first().value(3).toString().startsWith("cannot write to storage s: "),
                 qPrintable(failed.first().value(3).toString()));
        QCOMPARE(readAll(full), listText(sample));
        QCOMPARE(onDisk.getRecordList().count(), int(sample.size()));

        // With room again, the same change is given to the same storage object. It goes in only if
        // the failed save ended the saving state and left the held list usable.
        disk.release();
        failed.clear();
        QVERIFY(onDisk.applyChangeInBackground(1, std::make_shared<ListChange>(ListChange::add(big)), error));
        QVERIFY(failed.wait());
        QCOMPARE(failed.first().value(1).toBool(), true);
        Records expected = sample;
        expected.insert(3, big);
        QCOMPARE(readAll(full), listText(expected));
    }
};

// Starts the tests with a core application and no GUI: the signal waits need an event loop, but no
// display. The moc output is included after it because the Q_OBJECT class is defined in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TestListChange)
#include "tst_listchange.moc"
