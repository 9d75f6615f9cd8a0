/*
 * Drives the storage front through selecting, loading, iterating, appending to and replacing file
 * back-ends, and compares results and emitted events with exact expectations. Each test builds its
 * own front or back-end, and init() rewrites the two small record files before each test, so what
 * one test saves there does not reach the next. Signals are recorded by a QSignalSpy, and events()
 * turns them into short words and empties the spy, so each check sees only what came after the
 * last one. The big generated list keeps a back-end occupied while the front is switched to
 * another.
 */
#include <QtTest>

#include "stderrcapture.h"
#include "storage/filestorage.h"
#include "storage/listchange.h"
#include "storage/streamstorage.h"

namespace {
// Returns false when the file cannot be opened or takes fewer bytes than given. WriteOnly alone
// truncates an existing file, so old content does not survive, and the destructor of f flushes and
// closes it before the caller opens the path.
bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// Writes each event as its ident, its type and its flag as 0 or 1, so that a list of events
// compares in one go: ident 100, type 1 and false give "100 1 0".
QStringList events(QSignalSpy &spy)
{
    QStringList all;
    for (const QList<QVariant> &args : std::as_const(spy))
        all << QStringLiteral("%1 %2 %3").arg(args.at(0).toInt()).arg(args.at(1).toInt())
                   .arg(args.at(2).toBool());
    spy.clear();
    return all;
}

// A list long enough to be read and saved on a worker.
QByteArray longList(int count)
{
    // A record with a five-digit number takes 156 bytes, 100 of them the run of 'd', so 20000
    // records come to about 3 MB.
    QByteArray text("\n");
    for (int i = 0; i < count; ++i)
        text += "\n[item]\nF\ns" + QByteArray::number(i) + "\nhttp://radio.test/" + QByteArray::number(i) + "\n"
            + QByteArray(100, 'd') + "\n[emptystring]\n";
    return text;
}

// A back-end caught in the middle of a read.
class BusyStorage : public GenStorage
{
public:
    BusyStorage()
        : GenStorage(QStringLiteral("slow"), MStorage::FileAccess, 0, 0, 0)
    {
        // Setting the state by hand gives a busy back-end without a worker or any timing.
        // busyBackEnd() relies on it to have its load refused.
        busy = 3;
    }
    QString getStorageDescription() const override { return QStringLiteral("busy"); }
    void closeStorage() override {}
};
}

class TestMStorage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before each test function. The directory is shared by all of them, and
    // selectLoadIterate() appends a record to the first file, so both files have to be written
    // afresh.
    void init()
    {
        QVERIFY(dir.isValid());
        first = dir.filePath(QStringLiteral("first.res"));
        second = dir.filePath(QStringLiteral("second.res"));
        // Two records here and one in the second file, with different names, so a count or a name
        // tells which list is being read.
        QVERIFY(writeFile(first, "[item]\nA\na1\nhttp://a1\n[item]\nA\na2\nhttp://a2\n"));
        QVERIFY(writeFile(second, "[item]\nB\nb1\nhttp://b1\n"));
    }

    void withoutBackEnd()
    {
        StreamStorage streams(QStringLiteral("streams"), QStringLiteral("quivaner"), 2, 0, 1);
        QSignalSpy spy(&streams, &MStorage::storageEvent);
        QString error;
        QVERIFY(!streams.loadList(100, error));
        QCOMPARE(error, QStringLiteral("no storage active"));
        QCOMPARE(streams.getStorageName(), QStringLiteral("warning: no storage selected"));
        QCOMPARE(streams.getStorageDescription(),
                 QStringLiteral("TARGET storage warning: no storage selected"));
        // The refusal goes only into the caller's error string: the front keeps no last error and
        // emits no event for it.
        QCOMPARE(streams.getLastError(), QString());
        QVERIFY(!streams.storageReadOnly());
        QVERIFY(!streams.getSynchronized());
        QCOMPARE(streams.getAccessType(), MStorage::NoStorage);
        streams.resetRecordList();
        // Filled beforehand to show that a refused read leaves the caller's vector as it was.
        QVector<QString> values{QStringLiteral("kept")};
        QVERIFY(!streams.getNextRecord(values));
        QCOMPARE(values, QVector<QString>{QStringLiteral("kept")});
        QVERIFY(!streams.appendRecord({"a", "b", "c"}, error));
        QCOMPARE(error, QStringLiteral("no storage active"));
        QCOMPARE(streams.getRecordCount(), 0);
        QVERIFY(!streams.getRecordValues(0, values));
        QCOMPARE(streams.getSkippedLines(), 0);
        QCOMPARE(spy.count(), 0);
    }

    void selectLoadIterate()
    {
        StreamStorage streams(QStringLiteral("streams"), QStringLiteral("quivaner"), 2, 0, 1);
        QSignalSpy spy(&streams, &MStorage::storageEvent);
        QVERIFY(streams.selectFileStorage(100, QStringLiteral("mine"), first));
        QCOMPARE(streams.getAccessType(), MStorage::FileAccess);
        QCOMPARE(streams.getStorageName(), QStringLiteral("mine"));
        QCOMPARE(streams.getStorageDescription(), QStringLiteral("file: ") + first);
        // Selecting opens the file but does not load its records; only loadList() makes the front
        // synchronized.
        QVERIFY(!streams.getSynchronized());
        QString error;
        QVERIFY(streams.loadList(100, error));
        QVERIFY(streams.getSynchronized());
        // The ident given by the caller comes back in both events, with type 0 for the selection
        // and type 1 for the loaded list.
        QCOMPARE(events(spy), QStringList({"100 0 0", "100 1 0"}));

        streams.resetRecordList();
        QVector<QString> values;
        QVERIFY(streams.getNextRecord(values));
        QCOMPARE(values.value(1), QStringLiteral("a1"));
        QVERIFY(streams.getNextRecord(values));
        QCOMPARE(values.value(1), QStringLiteral("a2"));
        // The cursor does not wrap at the end: further calls keep failing, and the last values
        // read stay in place.
        for (int i = 0; i < 3; ++i) {
            QVERIFY(!streams.getNextRecord(values));
            QCOMPARE(values.value(1), QStringLiteral("a2"));
        }
        streams.resetRecordList();
        QVERIFY(streams.getNextRecord(values));
        QCOMPARE(values.value(1), QStringLiteral("a1"));

        // Reading by position leaves the cursor where it is.
        QCOMPARE(streams.getRecordCount(), 2);
        QVERIFY(streams.getRecordValues(1, values));
        QCOMPARE(values.value(1), QStringLiteral("a2"));
        // The positions just outside the valid range of 0 to 1.
        for (int outside : {-1, 2}) {
            QVERIFY(!streams.getRecordValues(outside, values));
            QCOMPARE(values.value(1), QStringLiteral("a2"));
        }
        QVERIFY(streams.getNextRecord(values));
        QCOMPARE(values.value(1), QStringLiteral("a2"));

        QVERIFY(streams.appendRecord({"C", "c1", "http://c1", "", ""}, error));
        streams.resetRecordList();
        int count = 0;
        // The call that ends the loop fails without touching values, so they still hold the last
        // record, the appended one.
        while (streams.getNextRecord(values))
            ++count;
        QCOMPARE(count, 3);
        QCOMPARE(values.value(1), QStringLiteral("c1"));
        QCOMPARE(events(spy), QStringList({"0 0 0"}));
    }

    void failedSelectKeepsBackEnd()
    {
        // A plain file used as if it were a folder: no path below it can be opened, whatever
        // rights the test runs with.
        const QString blocker = dir.filePath(QStringLiteral("plain"));
        QVERIFY(writeFile(blocker, "x"));
        StreamStorage streams(QStringLiteral("streams"), QStringLiteral("quivaner"), 2, 0, 1);
        QSignalSpy spy(&streams, &MStorage::storageEvent);
        QVERIFY(!streams.selectFileStorage(4, QStringLiteral("broken"), blocker + "/x.res"));
        QCOMPARE(streams.getLastError(), QStringLiteral("cannot open file for read"));
        // The back-end that failed to open is in place all the same, and it is the one that
        // answers from here on.
        QCOMPARE(streams.getAccessType(), MStorage::FileAccess);
        QCOMPARE(streams.getStorageName(), QStringLiteral("broken"));
        QString error;
        // The call returns true although nothing could be read. The failure shows in
        // getLastError() and in the flag of the event, "4 1 1".
        QVERIFY(streams.loadList(4, error));
        QCOMPARE(streams.getLastError(), QStringLiteral("cannot read from storage"));
        QCOMPARE(events(spy), QStringList({"4 0 1", "4 1 1"}));
    }

    // A replaced back-end lives on until the next selection or a successful load. Here "one"
    // survives the selection of "two" and goes with that of "three", and "two" goes once "three"
    // is loaded.
    void previousBackEndLifetime()
    {
        StreamStorage streams(QStringLiteral("streams"), QStringLiteral("quivaner"), 2, 0, 1);
        QSignalSpy spy(&streams, &MStorage::storageEvent);
        QVERIFY(streams.selectFileStorage(1, QStringLiteral("one"), first));
        // Back-ends are children of the front, and this is the only one so far. The QPointer turns
        // null when the object is deleted, so its end can be seen without touching freed memory.
        QPointer<FileStorage> one = streams.findChild<FileStorage *>();
        QVERIFY(one);
        QVERIFY(streams.selectFileStorage(2, QStringLiteral("two"), second));
        QVERIFY(one);
        QCOMPARE(streams.findChildren<FileStorage *>().size(), 2);
        QCOMPARE(streams.getStorageName(), QStringLiteral("two"));
        // The replaced back-end stays connected, but is no longer asked anything.
        QString error;
        one->loadList(77, error);
        QCOMPARE(events(spy), QStringList({"1 0 0", "2 0 0", "77 1 0"}));

        QVERIFY(streams.selectFileStorage(3, QStringLiteral("three"), first));
        QVERIFY(!one);
        QCOMPARE(streams.findChildren<FileStorage *>().size(), 2);
        QVERIFY(streams.loadList(3, error));
        QCOMPARE(streams.findChildren<FileStorage *>().size(), 1);
        QCOMPARE(streams.getStorageName(), QStringLiteral("three"));
    }

    // A receiver of the event may switch the front to another back-end at once.
    void selectWhileEventIsDelivered()
    {
        StreamStorage streams(QStringLiteral("streams"), QStringLiteral("quivaner"), 2, 0, 1);
        QString error;
        int switches = 0;
        // Each switch runs inside the signal of the load before it, so the back-end that is
        // emitting must outlive its own replacement. The limit on ident ends the nesting: loads 0,
        // 1 and 2 each switch once and load 3 does not, which makes three switches.
        connect(&streams, &MStorage::storageEvent, this, [&](int ident, int type, bool) {
            if (type == MStorage::ListLoaded && ident < 3) {
                ++switches;
                streams.selectFileStorage(ident + 1, QStringLiteral("next"), second);
                streams.loadList(ident + 1, error);
            }
        });
        QVERIFY(streams.selectFileStorage(0, QStringLiteral("start"), first));
        QVERIFY(streams.loadList(0, error));
        QCOMPARE(switches, 3);
        QCOMPARE(streams.getStorageName(), QStringLiteral("next"));
        QVector<QString> values;
        streams.resetRecordList();
        QVERIFY(streams.getNextRecord(values));
        QCOMPARE(values.value(1), QStringLiteral("b1"));
    }

    // Another list made active while the last one still saves or reads: the switch does not
    // wait for it, the save still reaches the disk and is reported, and a read of the old
    // list is never taken for the new one's.
    void switchWhileBusy()
    {
        const QString big = dir.filePath(QStringLiteral("big.res"));
        QVERIFY(writeFile(big, longList(20000)));
        StreamStorage streams(QStringLiteral("streams"), QStringLiteral("quivaner"), 2, 0, 1);
        QSignalSpy saved(&streams, &MStorage::changeSaved);
        QSignalSpy loaded(&streams, &MStorage::storageEvent);
        QString error;
        QVERIFY(streams.selectFileStorage(1, QStringLiteral("big"), big) && streams.loadList(1, error));
        QVERIFY(streams.applyChangeInBackground(
            1, std::make_shared<ListChange>(ListChange::add({"F", "new", "http://new", "", ""})), error));
        QVERIFY(streams.isSaving());
        QVERIFY(streams.selectFileStorage(2, QStringLiteral("second"), second));
        // The front answers for its current back-end, so it is no longer saving although the
        // replaced one still is.
        QVERIFY(!streams.isSaving());
        QVERIFY(streams.loadList(2, error));
        // Not reported yet: wait() runs the event loop until the signal arrives.
        QCOMPARE(saved.count(), 0);
        QVERIFY(saved.wait());
        // The report carries ident 1, which the change was given, and not the 2 of the list that
        // is active by now.
        QCOMPARE(saved.first(), (QVariantList{1, true, false, QString()}));
        QVERIFY(QFileInfo(big).size() > 0);
        QFile file(big);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().endsWith("\n[item]\nF\nnew\nhttp://new\n[emptystring]\n[emptystring]\n"));
        // The old back-end may go only some time after its save is reported, so this polls with
        // the event loop running instead of checking once.
        QTRY_COMPARE(streams.findChildren<FileStorage *>().size(), 1);

        // A read of the big list replaced before it is done.
        loaded.clear();
        QVERIFY(streams.selectFileStorage(3, QStringLiteral("big"), big));
        QVERIFY(streams.loadListInBackground(3, error));
        QVERIFY(streams.isLoading());
        QVERIFY(streams.selectFileStorage(4, QStringLiteral("second"), second));
        QVERIFY(streams.loadListInBackground(4, error));
        QTRY_COMPARE(streams.findChildren<FileStorage *>().size(), 1);
        // There is no "3 1" event: the replaced read of the big list is dropped without a report,
        // and the single record counted below comes from the second file.
        QCOMPARE(events(loaded), QStringList({"3 0 0", "4 0 0", "4 1 0"}));
        QCOMPARE(streams.getRecordCount(), 1);
    }

    void busyBackEnd()
    {
        MStorage front(QString(), QString(), 2, 2, 2);
        auto *busy = new BusyStorage;
        front.linkNewStorage(busy);
        QSignalSpy spy(&front, &MStorage::storageEvent);
        QString error;
        QVERIFY(!front.loadList(5, error));
        QCOMPARE(error, QStringLiteral("storage slow is busy or unavailable"));
        QCOMPARE(front.getLastError(), QString());
        QCOMPARE(front.getStorageDescription(), QStringLiteral("busy"));
        QCOMPARE(spy.count(), 0);
        // Being busy only refuses requests; events of the linked back-end still pass through the
        // front.
        emit busy->storageEvent(6, 1, false);
        QCOMPARE(events(spy), QStringList({"6 1 0"}));
    }

    void itemValues()
    {
        FileStorage storage(QStringLiteral("s"), MStorage::FileAccess, 2, 0, 1);
        QString error;
        QVERIFY(storage.openFileStorage(0, first) && storage.loadList(0, error));
        QCOMPARE(storage.getItemValues(1),
                 QVector<QString>({QStringLiteral("A"), QStringLiteral("a2"),
                                   QStringLiteral("http://a2")}));
        for (int index : {-1, 2}) {
            // A new capture for each index, so each bad index must print the message exactly once.
            StderrCapture err;
            QCOMPARE(storage.getItemValues(index), QVector<QString>());
            QCOMPARE(err.text(), QStringLiteral("TARGET storage says: No record\n"));
        }
    }

private:
    QTemporaryDir dir;
    QString first;
    QString second;
};

// Runs without a display but with a core application, whose event loop the waits above need.
QTEST_GUILESS_MAIN(TestMStorage)
#include "tst_mstorage.moc"
