/*
 * Exercises FileStorage on real files: reading and writing the [item] layout, inserts, edits by
 * other programs, background loading and failing saves. A test typically writes exact bytes with
 * writeFile, opens and loads a storage on them, then compares the list through dump, the signals
 * through events and the file through readAll. The tests share one temporary folder that is
 * emptied between them. Checks that depend on permission bits run through runAsNobody and report a
 * failed step as a number, and the full-disk test works on a SmallDisk.
 */
#include <QtTest>

#include <sys/stat.h>

#include "asnobody.h"
#include "smalldisk.h"
#include "stderrcapture.h"
#include "storage/filestorage.h"
#include "storage/listchange.h"
#include "storage/record.h"

namespace {
// A file that cannot be opened gives "<missing>" instead of no bytes, so it cannot be taken for an
// empty file in a comparison.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool writeFile(const QString &path, const QByteArray &data)
{
    // WriteOnly truncates an existing file in place, so its permissions stay as they were. Tests
    // also use this to play another program that edits a list while a storage has it open.
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// The mask drops the file type, so a regular file's 0100640 gives 0640. A failed stat gives -1,
// which equals no mode.
int fileMode(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Records as "a|b|c" lines, so a whole list compares in one go.
QString dump(FileStorage &storage)
{
    QStringList lines;
    // getNextRecord is given no index, so the place in the walk is kept by the storage and has to
    // be set back before each dump.
    storage.resetRecordList();
    QVector<QString> values;
    while (storage.getNextRecord(storage.getRecordList(), values))
        lines << QStringList(values.cbegin(), values.cend()).join(QLatin1Char('|'));
    return lines.join(QLatin1Char('\n'));
}

// Storage events as "ident type error" texts.
QStringList events(QSignalSpy &spy)
{
    // Opening shows up as type 0 and loading as type 1, and the last number is 1 on an error: "9 1
    // 1" is a failed load under identifier 9.
    QStringList all;
    for (const QList<QVariant> &args : std::as_const(spy))
        all << QStringLiteral("%1 %2 %3").arg(args.at(0).toInt()).arg(args.at(1).toInt())
                   .arg(args.at(2).toBool());
    // Emptying the spy here means the next call reports only what was emitted since this one.
    spy.clear();
    return all;
}


// A list longer than the storage reads at once: count records of about 140 bytes.
QByteArray longList(int count)
{
    // The integer division puts 100 records into a folder, so 12000 records fill Folder 0 to
    // Folder 119. A record takes at least 142 bytes, which makes such a list longer than 1.7
    // million bytes.
    QByteArray text("\n");
    for (int i = 0; i < count; ++i)
        text += "\n[item]\nFolder " + QByteArray::number(i / 100) + "\nstation " + QByteArray::number(i)
            + "\nhttp://radio.test/" + QByteArray::number(i) + "\n" + QByteArray(80, 'd') + "\n[emptystring]\n";
    return text;
}

// For lambdas that may run in another process, where a failed QVERIFY would not reach this one. It
// returns the number of the failed step from the enclosing lambda, and 0 at the lambda's end means
// success, so step numbers start at 1 and differ within a lambda. The do-while makes the macro a
// single statement.
#define CHILD_CHECK(step, cond) \
    do { \
        if (!(cond)) \
            return step; \
    } while (false)
}

class TestFileStorage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs before each test, and each data row, so path names a file that does not exist yet.
    void init()
    {
        QVERIFY(dir.isValid());
        path = dir.filePath(QStringLiteral("streams.res"));
    }
    void cleanup()
    {
        // dir lives as long as the test object, so its folder is removed with everything in it and
        // made again under the same name. This also undoes permissions a test has changed on it.
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
    }

    // The rows spell out the format: a line "[item]" starts a record, the lines after it are its
    // values, empty lines are skipped and "[emptystring]" stands for an empty value. Fewer than
    // three values reject the record with a warning, and values beyond the third are kept.
    void read_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("records");
        QTest::addColumn<QString>("warnings");
        const QString two = QStringLiteral("TARGET storage warning: missing properties (has 2 out "
                                           "of 3/4 properties). Record rejected.\n");
        QTest::newRow("empty file") << QByteArray() << QString() << QString();
        QTest::newRow("as written")
            << QByteArray("\n\n[item]\nJazz\nFIP\nhttp://x/fip\n\n[item]\nA\nB\nC\nD\nE\n")
            << "Jazz|FIP|http://x/fip\nA|B|C|D|E" << QString();
        // "a header" and "value" come before any "[item]" line, so they belong to no record and
        // are ignored without a warning.
        QTest::newRow("text before the first item, empty lines between values")
            << QByteArray("a header\nvalue\n\n[item]\n\na\n\n\nb\nc\n\n")
            << "a|b|c" << QString();
        QTest::newRow("emptystring is a value, an empty line is not")
            << QByteArray("[item]\na\n[emptystring]\n\nc\n") << "a||c" << QString();
        // A blank before or after the marker makes the line an ordinary value, so this is one
        // record of four values, blanks included.
        QTest::newRow("only the exact line starts a record")
            << QByteArray("[item]\na\n [item]\n[item] \n[emptystring] \n")
            << "a| [item]|[item] |[emptystring] " << QString();
        QTest::newRow("a short record between good ones is dropped")
            << QByteArray("[item]\na\nb\nc\n[item]\nd\ne\n[item]\nf\ng\nh\n")
            << "a|b|c\nf|g|h" << two;
        // The end of the file closes a record as the next "[item]" does, so the last one is held
        // to the same three-value rule even without a final line end.
        QTest::newRow("short last record")
            << QByteArray("[item]\na\nb\nc\n[item]\nd\ne") << "a|b|c" << two;
        QTest::newRow("no final line end")
            << QByteArray("[item]\na\nb\nc") << "a|b|c" << QString();
        // The CR has to go before the line is compared, or "[item]" and "[emptystring]" would not
        // be recognised here.
        QTest::newRow("CR LF line ends")
            << QByteArray("\r\n[item]\r\na\r\nb\r\n[emptystring]\r\n") << "a|b|" << QString();
        const QByteArray longValue(9000, 'v');
        QTest::newRow("values longer than a read block")
            << QByteArray("[item]\n" + longValue + "\nb\n" + longValue) << QString::fromLatin1(longValue + "|b|" + longValue)
            << QString();
        // The loader reads blocks of 64 KiB: lines across, and ending on, a block's edge.
        const QByteArray across(70000, 'w');
        QTest::newRow("a value across a read block")
            << QByteArray("[item]\na\n" + across + "\nc\n") << QString::fromLatin1("a|" + across + "|c")
            << QString();
        const QByteArray head("[item]\na\nb\n");
        // The head is 11 bytes, so the edge value gets 65536 - 11 - 1 = 65524 bytes and its line
        // feed is byte 65536, the last of the block. The next block then starts exactly with
        // "[item]".
        const QByteArray edge(64 * 1024 - head.size() - 1, 'e');
        QTest::newRow("a line that ends on a block's edge")
            << QByteArray(head + edge + "\n[item]\nx\ny\nz\n") << QString::fromLatin1("a|b|" + edge + "\nx|y|z")
            << QString();
        // 0xff never occurs in UTF-8 and 0xc3 needs a second byte that the line end cuts off. Each
        // becomes one replacement character, and the record is kept.
        QTest::newRow("bytes that are no UTF-8 read as replacement characters")
            << QByteArray("[item]\na\xff\nb\xc3\nc\n") << QString::fromUtf8("a\xef\xbf\xbd|b\xef\xbf\xbd|c")
            << QString();
        QTest::newRow("UTF-8 and blanks kept")
            << QByteArray("[item]\nR\xc3\xa4tsel \n  b\nc\tc\n") << QString::fromUtf8("Rätsel |  b|c\tc")
            << QString();
    }

    void read()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, records);
        QFETCH(QString, warnings);
        QVERIFY(writeFile(path, content));
        FileStorage storage(QStringLiteral("s"), MStorage::FileAccess, 2, 0, 1);
        QSignalSpy spy(&storage, &GenStorage::storageEvent);
        QVERIFY(storage.openFileStorage(7, path));
        // Opening alone does not synchronize the storage; only the load below does.
        QVERIFY(!storage.getSynchronized());
        // The marker text shows that a load that succeeds does not write to error, not even when
        // it rejects records.
        QString error = QStringLiteral("untouched");
        StderrCapture err;
        QVERIFY(storage.loadList(7, error));
        QCOMPARE(err.text(), warnings);
        QCOMPARE(error, QStringLiteral("untouched"));
        QCOMPARE(events(spy), QStringList({"7 0 0", "7 1 0"}));
        QVERIFY(storage.getSynchronized());
        QCOMPARE(dump(storage), records);
        QVERIFY(!storage.getReadOnly());
    }

    // Another program cuts the open list (an editor saving in place): the next load reads what
    // is there now instead of failing on the size read before.
    void fileCutByAnotherProgram_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("records");
        QTest::newRow("emptied") << QByteArray() << QString();
        QTest::newRow("shortened") << QByteArray("[item]\na\nb\nc\n") << "a|b|c";
    }

    void fileCutByAnotherProgram()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, records);
        QVERIFY(writeFile(path, "\n\n[item]\nFolder\nname\nhttp://a/b\n\n[item]\nd\ne\nf\n"));
        FileStorage storage(QStringLiteral("s"), MStorage::FileAccess, 2, 0, 1);
        QSignalSpy spy(&storage, &GenStorage::storageEvent);
        QString error;
        QVERIFY(storage.openFileStorage(0, path) && storage.loadList(0, error));
        // The storage still has the file open from the load above, and both contents are shorter
        // than what it read then.
        QVERIFY(writeFile(path, content));
        spy.clear();
        QVERIFY(storage.loadList(0, error));
        // Only a load event is expected: the storage reads the file again without being reopened.
        QCOMPARE(events(spy), QStringList{"0 1 0"});
        QCOMPARE(dump(storage), records);
    }

    void recordPlaces()
    {
        QVERIFY(writeFile(path, "\n[item]\na\nb\nc\n[item]\nd\ne\nf\n"));
        FileStorage storage(QStringLiteral("s"), MStorage::FileAccess, 2, 0, 1);
        QString error;
        QVERIFY(storage.openFileStorage(0, path) && storage.loadList(0, error));
        QCOMPARE(storage.getRecordList().count(), 2);
        // The text is 27 bytes long, with "[item]" at offsets 1 and 14. The first record's length
        // is 12, one less than the 13 bytes up to the next "[item]", so the line feed just before
        // that marker is not counted. The last record runs to the end of the file, 27 - 14 = 13.
        QCOMPARE(storage.getRecordList().at(0)->position, 1);
        QCOMPARE(storage.getRecordList().at(0)->length, 21 - 1 - 8);
        QCOMPARE(storage.getRecordList().at(1)->position, 14);
        QCOMPARE(storage.getRecordList().at(1)->length, 27 - 14);
    }

    void writeLayoutAndReadBack()
    {
        QVERIFY(writeFile(path, "[item]\nold\nold\nold\n"));
        // An unusual mode, so that the check after the save can tell a kept mode from a default
        // one.
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
        FileStorage storage(QStringLiteral("s"), MStorage::FileAccess, 2, 0, 1);
        QString error;
        QVERIFY(storage.openFileStorage(5, path) && storage.loadList(5, error));
        QSignalSpy spy(&storage, &GenStorage::storageEvent);

        RecordList list;
        auto *rec = new Record(0, 0);
        // The empty second value must go to the file as "[emptystring]"; written as an empty line
        // it would be skipped on reading, and the record would be rejected with two values.
        rec->values = {QStringLiteral("Folder"), QString(), QStringLiteral("http://a/b?c=d")};
        list.append(rec);
        rec = new Record(0, 0);
        rec->values = {QStringLiteral("d"), QStringLiteral(" e"), QStringLiteral("f"),
                       QString::fromUtf8("ü"), QString()};
        list.append(rec);
        QVERIFY(storage.saveListToFile(list));
        // One line feed opens the file and each record brings an empty line ahead of its "[item]",
        // so the first marker is at offset 2 and the file ends right after the last value's line
        // feed.
        QCOMPARE(readAll(path),
                 QByteArray("\n\n[item]\nFolder\n[emptystring]\nhttp://a/b?c=d\n\n[item]\nd\n e\nf\n"
                            "\xc3\xbc\n[emptystring]\n"));
        // Saving reopens the file under identifier 0 and reads it back.
        QCOMPARE(events(spy), QStringList({"0 0 0"}));
        QCOMPARE(dump(storage), QString::fromUtf8("Folder||http://a/b?c=d\nd| e|f|ü|"));
        QVERIFY(storage.getSynchronized());
        QCOMPARE(storage.getLocation(), path);
        QCOMPARE(fileMode(path), 0640);
        // Hidden files are listed too, so a helper file left behind by the save would show here.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("streams.res")});

        // Saving its own list gives the same bytes again.
        const QByteArray first = readAll(path);
        QVERIFY(storage.saveListToFile(storage.getRecordList()));
        QCOMPARE(readAll(path), first);
    }

    // A list kept elsewhere and linked in stays linked after a save.
    void saveThroughSymbolicLink()
    {
        const QString real = dir.filePath(QStringLiteral("real.res"));
        QVERIFY(writeFile(real, "[item]\na\nb\nc\n"));
        QVERIFY(QFile::link(real, path));
        FileStorage storage(QStringLiteral("s"), MStorage::FileAccess, 2, 0, 1);
        QString error;
        QVERIFY(storage.openFileStorage(0, path) && storage.loadList(0, error));
        // If the save put a new file in the place of path, the link would turn into a plain file
        // and real.res would keep its old text. The checks below cover both, and that the storage
        // still goes by the link's name.
        QVERIFY(storage.insertRecord(-1, {"d", "e", "f"}, error));
        QVERIFY(QFileInfo(path).isSymLink());
        QCOMPARE(readAll(real), QByteArray("\n\n[item]\na\nb\nc\n\n[item]\nd\ne\nf\n"));
        QCOMPARE(storage.getLocation(), path);
    }

    // Each of these would read back as something else: a line feed splits the value in two, a CR
    // at the end is taken as part of the line end, "[item]" starts a new record and
    // "[emptystring]" turns into an empty value.
    void refuseUnstorableValue_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("line feed") << QStringLiteral("two\nlines");
        QTest::newRow("carriage return") << QStringLiteral("cr\r");
        QTest::newRow("item line") << QStringLiteral("[item]");
        QTest::newRow("emptystring line") << QStringLiteral("[emptystring]");
    }

    void refuseUnstorableValue()
    {
        QFETCH(QString, value);
        const QByteArray before("\n\n[item]\na\nb\nc\n");
        QVERIFY(writeFile(path, before));
        FileStorage storage(QStringLiteral("s"), MStorage::FileAccess, 2, 0, 1);
        QString error;
        QVERIFY(storage.openFileStorage(0, path) && storage.loadList(0, error));

        RecordList list;
        auto *rec = new Record(0, 0);
        rec->values = {QStringLiteral("x"), value, QStringLiteral("z")};
        list.append(rec);
        // The two ways to save report differently: saveListToFile leaves its text in getLastError,
        // insertRecord hands it back in error. Both must refuse before a byte of the file changes.
        QVERIFY(!storage.saveListToFile(list));
        const QString refused = QStringLiteral(
            "cannot save: a value holds a line break or is \"[item]\" or \"[emptystring]\"");
        QCOMPARE(storage.getLastError(), refused);
        QCOMPARE(readAll(path), before);

        QVERIFY(!storage.insertRecord(-1, {QStringLiteral("x"), value, QStringLiteral("z")}, error));
        QCOMPARE(error, refused);
        QCOMPARE(readAll(path), before);
        // The file stays open and usable.
        QVERIFY(storage.loadList(0, error));
        QCOMPARE(dump(storage), QStringLiteral("a|b|c"));
    }

    void insertRecord()
    {
        QVERIFY(writeFile(path, "[item]\nA\na\nhttp://a\n"));
        FileStorage storage(QStringLiteral("s"), MStorage::FileAccess, 2, 0, 1);
        QString error;
        QVERIFY(storage.openFileStorage(100, path) && storage.loadList(100, error));
        // Position -1 appends. The empty fourth value has to be kept, or "pls" would move from
        // fifth to fourth place; in the dump it shows as "||".
        QVERIFY(storage.insertRecord(-1, {QStringLiteral("B"), QStringLiteral("b"),
                                      QStringLiteral("http://b"), QString(), QStringLiteral("pls")},
                                     error));
        QCOMPARE(dump(storage), QStringLiteral("A|a|http://a\nB|b|http://b||pls"));
        QCOMPARE(readAll(path), QByteArray("\n\n[item]\nA\na\nhttp://a\n\n[item]\nB\nb\nhttp://b\n"
                                           "[emptystring]\npls\n"));
        QVERIFY(!storage.insertRecord(-1, {QStringLiteral("C"), QStringLiteral("c")}, error));
        QCOMPARE(error, QStringLiteral("cannot save: a record needs at least 3 values"));

        // A position inside the list keeps a folder's records together.
        QVERIFY(storage.insertRecord(1, {QStringLiteral("A"), QStringLiteral("a2"),
                                         QStringLiteral("http://a2")},
                                     error));
        QCOMPARE(dump(storage), QStringLiteral("A|a|http://a\nA|a2|http://a2\nB|b|http://b||pls"));

        // With the file gone an insert fails instead of creating it again, and the list in memory
        // keeps its three records.
        QVERIFY(QFile::remove(path));
        QVERIFY(!storage.insertRecord(-1, {QStringLiteral("C"), QStringLiteral("c"),
                                       QStringLiteral("http://c")},
                                      error));
        QCOMPARE(error, QStringLiteral("cannot write to storage s"));
        QCOMPARE(storage.getRecordList().count(), 3);
    }

    // A save writes the other records back as the bytes they were read as, also bytes that are
    // no UTF-8 (they read as replacement characters, but the file keeps them).
    void saveKeepsTheBytesOfOtherRecords()
    {
        // 0xe9 before a line feed and 0xff are not valid UTF-8. Written back from the decoded
        // values they would turn into the three bytes EF BF BD, so the save has to take the old
        // record's bytes from the file, as the comparison with old shows.
        const QByteArray old("\n\n[item]\nCaf\xe9\nb\xff\nhttp://a\n[emptystring]\n");
        QVERIFY(writeFile(path, old));
        FileStorage storage(QStringLiteral("s"), MStorage::FileAccess, 2, 0, 1);
        QString error;
        QVERIFY(storage.openFileStorage(100, path) && storage.loadList(100, error));
        QCOMPARE(storage.getRecordList().at(0)->values.at(0), QString::fromUtf8("Caf\xef\xbf\xbd"));
        QVERIFY(storage.insertRecord(-1, {QStringLiteral("B"), QStringLiteral("b"), QStringLiteral("http://b")},
                                     error));
        QCOMPARE(readAll(path), old + "\n[item]\nB\nb\nhttp://b\n");
    }

    // Another program's edit that keeps the file's length, in the first block read or a later
    // one, is noticed: an insert counted in the old text is not made into the new one.
    void sameLengthEditIsNoticed_data()
    {
        // Offsets into the text. The third value starts at 11 and is 150000 bytes long, so both
        // fall inside it, and 100000 is past the first 65536 bytes.
        QTest::addColumn<int>("at");
        QTest::newRow("first block") << 20;
        QTest::newRow("later block") << 100000;
    }

    void sameLengthEditIsNoticed()
    {
        QFETCH(int, at);
        QByteArray text("[item]\nA\na\n" + QByteArray(150000, 'u') + "\n");
        QVERIFY(writeFile(path, text));
        FileStorage storage(QStringLiteral("s"), MStorage::FileAccess, 2, 0, 1);
        QString error;
        QVERIFY(storage.openFileStorage(100, path) && storage.loadList(100, error));
        // One 'u' becomes a 'v', so the size stays equal and only the content tells that the file
        // was edited.
        text[at] = 'v';
        QVERIFY(writeFile(path, text));
        QVERIFY(!storage.insertRecord(0, {QStringLiteral("B"), QStringLiteral("b"), QStringLiteral("http://b")},
                                      error));
        QCOMPARE(error, QStringLiteral("the stream list was changed on disk; it has been read again, "
                                       "nothing was stored"));
        QCOMPARE(readAll(path), text);
        // The refused insert has already read the file again: the list now holds the value with
        // the 'v', so the user can repeat the insert on what is there.
        QCOMPARE(storage.getRecordList().at(0)->values.at(2), QString::fromLatin1(text.mid(11, 150000)));
    }

    void saveRefusedWhenFileGone()
    {
        QVERIFY(writeFile(path, "[item]\na\nb\nc\n"));
        FileStorage storage(QStringLiteral("s"), MStorage::FileAccess, 2, 0, 1);
        QString error;
        QVERIFY(storage.openFileStorage(0, path) && storage.loadList(0, error));
        QVERIFY(QFile::remove(path));
        // A save does not bring a removed file back, unlike openFileStorage, which creates a
        // missing one. The refusal leaves getLastError empty, so the return value is the only sign
        // of it.
        QVERIFY(!storage.saveListToFile(storage.getRecordList()));
        QVERIFY(!QFile::exists(path));
        QCOMPARE(storage.getLastError(), QString());
    }

    void missingFileIsCreated()
    {
        FileStorage storage(QStringLiteral("s"), MStorage::FileAccess, 2, 0, 1);
        QSignalSpy spy(&storage, &GenStorage::storageEvent);
        QString error;
        // Opening creates the file, so the load after it finds an empty list and not an error.
        QVERIFY(storage.openFileStorage(3, path));
        QVERIFY(QFileInfo(path).isFile());
        QVERIFY(storage.loadList(3, error));
        QCOMPARE(events(spy), QStringList({"3 0 0", "3 1 0"}));
        QCOMPARE(storage.getRecordList().count(), 0);
        QVERIFY(!storage.getReadOnly());
        QCOMPARE(storage.getStorageDescription(), QStringLiteral("file: ") + path);
        // Closing takes the path out of the description and ends the synchronized state.
        storage.closeStorage();
        QCOMPARE(storage.getStorageDescription(), QStringLiteral("file: "));
        QVERIFY(!storage.getSynchronized());
    }

    // A long list is read on a worker: until it is handed over the old list stays and every
    // change is refused in plain words; then it holds what a read at once gives, and both our
    // own later save and another program's edit are told apart as before.
    void readInBackground()
    {
        const QByteArray text = longList(12000);
        QVERIFY(text.size() > 1024 * 1024);
        QVERIFY(writeFile(path, "[item]\nold\nlist\nhttp://old\n"));
        FileStorage storage(QStringLiteral("s"), MStorage::FileAccess, 2, 0, 1);
        QString error;
        // The short list is loaded first, so that the dump during the background read can tell the
        // old list from the new one.
        QVERIFY(storage.openFileStorage(0, path) && storage.loadList(0, error));
        QVERIFY(writeFile(path, text));
        QSignalSpy spy(&storage, &GenStorage::storageEvent);
        QVERIFY(storage.loadListInBackground(5, error));
        // From here to spy.wait() the test does not run the event loop, and the checks in between
        // count on the list not being handed over before that.
        QVERIFY(storage.loading());
        QCOMPARE(dump(storage), QStringLiteral("old|list|http://old"));
        const QString busy = QStringLiteral("the stream list is still being loaded; nothing was changed, try "
                                            "again in a moment");
        bool reloaded = false;
        // error is cleared ahead of each call, so the busy text must come from that call and not
        // from the one before it.
        error.clear();
        QVERIFY(!storage.insertRecord(-1, {"x", "y", "z"}, error));
        QCOMPARE(error, busy);
        error.clear();
        QVERIFY(!storage.applyChange(ListChange::add({"A", "a", "http://a", "", ""}), error, reloaded));
        QCOMPARE(error, busy);
        error.clear();
        QVERIFY(!storage.applyChangeInBackground(5, std::make_shared<ListChange>(ListChange::add({"A", "a", "http://a", "", ""})), error));
        QCOMPARE(error, busy);
        error.clear();
        QVERIFY(!storage.loadList(5, error));
        QCOMPARE(error, busy);

        QVERIFY(spy.wait());
        QCOMPARE(events(spy), QStringList{"5 1 0"});
        QVERIFY(!storage.loading());
        QVERIFY(storage.getSynchronized());
        // A second storage reads the same file in the ordinary way and serves as the reference for
        // the list the worker made.
        FileStorage atOnce(QStringLiteral("s"), MStorage::FileAccess, 2, 0, 1);
        QVERIFY(atOnce.openFileStorage(0, path) && atOnce.loadList(0, error));
        QCOMPARE(storage.getRecordList().count(), 12000);
        QCOMPARE(dump(storage), dump(atOnce));

        // Our own save after the read is no edit by another program; another's is.
        QVERIFY(storage.applyChange(ListChange::add({"Folder 3", "new", "http://new", "", ""}), error, reloaded));
        QVERIFY(!reloaded);
        QByteArray edited = readAll(path);
        edited += "\n[item]\nTyped\nby hand\nhttp://typed\n";
        QVERIFY(writeFile(path, edited));
        // insertRecord refuses after an edit from outside because its position was counted in the
        // old list. applyChange reads the file again, makes the change on the new list and reports
        // that through reloaded.
        QVERIFY(storage.applyChange(ListChange::add({"Folder 3", "newer", "http://newer", "", ""}), error, reloaded));
        QVERIFY(reloaded);
        // 12000 records, the two added through applyChange and the one typed by hand.
        QCOMPARE(storage.getRecordList().count(), 12003);
        QVERIFY(readAll(path).contains("by hand\nhttp://typed\n"));
    }

    // A list that cannot be read is reported as a read at once reports it, and the list read
    // before is gone, the same way.
    void backgroundReadFails_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("folder part is a file") << QStringLiteral("plain/streams.res");
        QTest::newRow("a directory") << QStringLiteral("folder");
    }

    void backgroundReadFails()
    {
        QFETCH(QString, name);
        QVERIFY(writeFile(dir.filePath(QStringLiteral("plain")), "x"));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
        QVERIFY(writeFile(path, longList(12000)));
        FileStorage storage(QStringLiteral("s"), MStorage::FileAccess, 2, 0, 1);
        QString error;
        // A long list is loaded first, so the empty list at the end shows that the failed read
        // dropped it.
        QVERIFY(storage.openFileStorage(9, path) && storage.loadList(9, error));
        QSignalSpy spy(&storage, &GenStorage::storageEvent);
        QVERIFY(!storage.openFileStorage(9, dir.filePath(name)));
        // True although nothing can be read, with error left empty: the failure comes as the event
        // "9 1 1" and through getLastError. loading() is already false, so the caller has nothing
        // to wait for.
        QVERIFY(storage.loadListInBackground(9, error));
        QCOMPARE(error, QString());
        QVERIFY(!storage.loading());
        QCOMPARE(events(spy), QStringList({"9 0 1", "9 1 1"}));
        QCOMPARE(storage.getLastError(), QStringLiteral("cannot read from storage"));
        QCOMPARE(storage.getRecordList().count(), 0);
    }

    // A short list needs no thread: it is read before the call returns, as loadList reads it.
    void shortListReadAtOnce()
    {
        QVERIFY(writeFile(path, "[item]\na\nb\nc\n"));
        FileStorage storage(QStringLiteral("s"), MStorage::FileAccess, 2, 0, 1);
        QSignalSpy spy(&storage, &GenStorage::storageEvent);
        QString error;
        // A caller cannot tell from the return value whether a worker was started; loading() says
        // so, and here the load event has already been emitted.
        QVERIFY(storage.openFileStorage(3, path) && storage.loadListInBackground(3, error));
        QVERIFY(!storage.loading());
        QCOMPARE(events(spy), QStringList({"3 0 0", "3 1 0"}));
        QCOMPARE(dump(storage), QStringLiteral("a|b|c"));
    }

    // In the first row "plain" is a file, so no list can be created below it; in the second the
    // path itself is a folder.
    void cannotOpen_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("folder part is a file") << QStringLiteral("plain/streams.res");
        QTest::newRow("a directory") << QStringLiteral("folder");
    }

    void cannotOpen()
    {
        QFETCH(QString, name);
        QVERIFY(writeFile(dir.filePath(QStringLiteral("plain")), "x"));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
        FileStorage storage(QStringLiteral("s"), MStorage::FileAccess, 2, 0, 1);
        QSignalSpy spy(&storage, &GenStorage::storageEvent);
        QVERIFY(!storage.openFileStorage(9, dir.filePath(name)));
        QCOMPARE(storage.getLastError(), QStringLiteral("cannot open file for read"));
        QCOMPARE(storage.getStorageDescription(), QStringLiteral("file: "));
        QString error;
        // As with a background read, loadList returns true for a storage that could not be opened.
        // The failure is in the event and in getLastError, not in error.
        QVERIFY(storage.loadList(9, error));
        QCOMPARE(error, QString());
        QCOMPARE(storage.getLastError(), QStringLiteral("cannot read from storage"));
        QCOMPARE(events(spy), QStringList({"9 0 1", "9 1 1"}));
        QVERIFY(!storage.getSynchronized());
        QVERIFY(!storage.saveListToFile(storage.getRecordList()));
    }

    // Root ignores permission bits: the checks run in a child that is the user nobody.
    void readOnlyFile()
    {
        const QByteArray content("\n\n[item]\na\nb\nc\n");
        QVERIFY(writeFile(path, content));
        // QTemporaryDir makes its folder for the owner alone, so it has to be opened up before
        // another user can reach the file.
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0444) == 0);
        const int rc = runAsNobody([&]() {
            FileStorage storage(QStringLiteral("s"), MStorage::FileAccess, 2, 0, 1);
            QString error;
            CHILD_CHECK(1, storage.openFileStorage(0, path));
            CHILD_CHECK(2, storage.getReadOnly());
            CHILD_CHECK(3, storage.loadList(0, error) && storage.getSynchronized());
            CHILD_CHECK(4, dump(storage) == QLatin1String("a|b|c"));
            // The two ways to save differ again: saveListToFile only returns false and leaves
            // getLastError empty, which step 8 checks, while insertRecord explains itself in
            // error.
            CHILD_CHECK(5, !storage.saveListToFile(storage.getRecordList()));
            CHILD_CHECK(6, !storage.insertRecord(-1, {"x", "y", "z"}, error));
            CHILD_CHECK(7, error == QLatin1String("storage s cannot be written"));
            CHILD_CHECK(8, storage.getLastError().isEmpty());
            return 0;
        });
        QCOMPARE(rc, 0);
        // Read back in the parent, so the check does not depend on what the child saw.
        QCOMPARE(readAll(path), content);
    }

    void fileInFolderThatCannotBeWritten()
    {
        const QString folder = dir.filePath(QStringLiteral("locked"));
        QVERIFY(QDir().mkdir(folder));
        const QString inside = folder + QStringLiteral("/streams.res");
        const QString missing = folder + QStringLiteral("/new.res");
        QVERIFY(writeFile(inside, "[item]\na\nb\nc\n"));
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
        // Without write permission on the folder no file can be created or replaced in it, while
        // mode 0666 still lets nobody write into the existing list.
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
        QVERIFY(::chmod(QFile::encodeName(inside).constData(), 0666) == 0);
        const int rc = runAsNobody([&]() {
            FileStorage storage(QStringLiteral("s"), MStorage::FileAccess, 2, 0, 1);
            QString error;
            CHILD_CHECK(1, !storage.openFileStorage(0, missing));
            CHILD_CHECK(2, storage.getLastError() == QLatin1String("cannot open file for read"));
            CHILD_CHECK(3, !QFile::exists(missing));
            // A writable file in such a folder is still saved, in place, with a copy elsewhere first.
            CHILD_CHECK(4, storage.openFileStorage(0, inside) && !storage.getReadOnly());
            CHILD_CHECK(5, storage.loadList(0, error));
            CHILD_CHECK(6, storage.insertRecord(-1, {"d", "e", "f"}, error));
            CHILD_CHECK(7, dump(storage) == QLatin1String("a|b|c\nd|e|f"));
            return 0;
        });
        QCOMPARE(rc, 0);
        QCOMPARE(readAll(inside), QByteArray("\n\n[item]\na\nb\nc\n\n[item]\nd\ne\nf\n"));
    }

    // A save that meets a full disk fails, says so and leaves the old list byte for byte, also
    // where the folder allows no new file beside the list. Once there is room again it works.
    void saveOnFullDisk_data()
    {
        QTest::addColumn<bool>("lockedFolder");
        QTest::newRow("writable folder") << false;
        QTest::newRow("folder that cannot be written") << true;
    }

    void saveOnFullDisk()
    {
        QFETCH(bool, lockedFolder);
        SmallDisk disk;
        if (!disk.mounted())
            QSKIP("a small tmpfs cannot be mounted here");
        const QString folder = disk.filePath(QStringLiteral("lists"));
        const QString list = folder + QStringLiteral("/streams.res");
        const QByteArray old("\n\n[item]\nA\na\nhttp://a\n");
        QVERIFY(QDir().mkdir(folder));
        QVERIFY(writeFile(list, old));
        // The old list must be on the disk before it is filled, as there is no room for it
        // afterwards.
        QVERIFY(disk.fill());
        if (lockedFolder) {
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
            QVERIFY(::chmod(QFile::encodeName(list).constData(), 0666) == 0);
        }
        // More than the page the old list has: a save in place needs room too.
        const QVector<QString> big{QStringLiteral("B"), QStringLiteral("b"), QString(6000, 'x')};
        // Steps 1 to 3 run once there is room, steps 1 and 4 to 9 on the full disk. The lambda
        // returns a step number instead of using QVERIFY, because it runs here or in the child
        // depending on the row.
        auto check = [&](bool room) -> int {
            FileStorage storage(QStringLiteral("s"), MStorage::FileAccess, 2, 0, 1);
            QString error;
            CHILD_CHECK(1, storage.openFileStorage(0, list) && storage.loadList(0, error));
            if (room) {
                CHILD_CHECK(2, storage.insertRecord(-1, big, error));
                CHILD_CHECK(3, storage.getRecordList().count() == 2);
                return 0;
            }
            CHILD_CHECK(4, !storage.insertRecord(-1, big, error));
            // Only the start is compared, since the text after the colon is not fixed here.
            CHILD_CHECK(5, error.startsWith(QLatin1String("cannot write to storage s: ")));
            CHILD_CHECK(6, dump(storage) == QLatin1String("A|a|http://a"));
            RecordList records;
            auto *rec = new Record(0, 0);
            rec->values = big;
            records.append(rec);
            CHILD_CHECK(7, !storage.saveListToFile(records));
            CHILD_CHECK(8, storage.getLastError().startsWith(QLatin1String("cannot write")));
            CHILD_CHECK(9, readAll(list) == old);
            return 0;
        };
        // Root would get past the locked folder's permissions, so only that row needs the user
        // nobody. The QCOMPARE shows the number of the step that failed.
        QCOMPARE(lockedFolder ? runAsNobody([&]() { return check(false); }) : check(false), 0);
        QCOMPARE(readAll(list), old);
        // Hidden entries count too, so a partly written helper file left by the failed save would
        // be found.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("streams.res")});

        // The same save is made again after the filler is gone, with a new storage, to show that
        // the failure left nothing behind that blocks it.
        disk.release();
        QCOMPARE(lockedFolder ? runAsNobody([&]() { return check(true); }) : check(true), 0);
        QVERIFY(readAll(list).endsWith(QByteArray(6000, 'x') + '\n'));
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("streams.res")});
    }

private:
    // One folder for the whole run; cleanup() empties it, so a test must not rely on files from an
    // earlier one.
    QTemporaryDir dir;
    QString path;
};

// The QCoreApplication made here also provides the event loop that spy.wait() runs in
// readInBackground.
QTEST_GUILESS_MAIN(TestFileStorage)
#include "tst_filestorage.moc"
