/*
 * Checks a small tree of named objects: an ItemTree holds folders, a folder holds stream items,
 * and each parent deletes what is in its list. The tests build such trees by hand or through
 * ItemTreeBuilder, then compare names, values, the current index and the lifetime of the children,
 * which QPointer makes visible. Tables feed the value, prefix, index, navigation and builder
 * tests; in each, the _data function fills the rows that the function of the same name fetches.
 * The last test also needs a running event loop, because replaced objects are deleted there step
 * by step.
 */
#include <QPointer>
#include <QtTest>

#include "storage/packedvalues.h"
#include "tree/folderaction.h"
#include "tree/itemtree.h"
#include "tree/itemtreebuilder.h"
#include "tree/streamfolder.h"
#include "tree/streamitem.h"

// Objects, values, prefixes, marking, the owned child list and moving the current child.
class TestStreamObject : public QObject
{
    Q_OBJECT

    // A folder holding items named "i0", "i1", ...
    static StreamFolder *makeFolder(int count)
    {
        // The caller owns the folder. The items need no extra call to get into it, since the
        // StreamItem constructor adds each one to the folder it is given.
        auto *folder = new StreamFolder(QStringLiteral("f"));
        for (int i = 0; i < count; ++i)
            new StreamItem(folder, QStringLiteral("i%1").arg(i), QString(), QString(), QString());
        return folder;
    }

private Q_SLOTS:
    // Goes from the empty tree to one folder with one item. The blank prefix is part of the
    // prefixed name even when there is no name, so a nameless tree gives a single space.
    void construction()
    {
        ItemTree tree;
        QCOMPARE(tree.getName(), QString(""));
        QCOMPARE(tree.getAction(), FolderAction::NoCommand);
        QCOMPARE(tree.getPrefixedName(), QStringLiteral(" "));
        QCOMPARE(tree.getObjectCount(), 0);
        QVERIFY(!tree.getObject());
        QVERIFY(!tree.getStreamFolder());

        auto *folder = new StreamFolder(QStringLiteral("Radio"));
        tree.addObjectToList(folder);
        QCOMPARE(folder->getAction(), FolderAction::PlainFolder);
        QCOMPARE(folder->getPrefixedName(), QStringLiteral(" Radio"));
        // The first child becomes the current one without a setIndex call, because the index
        // starts at 0.
        QCOMPARE(tree.getStreamFolder(), folder);

        auto *item = new StreamItem(folder, QStringLiteral("One"), QStringLiteral("http://a/"),
                                    QStringLiteral("first"), QStringLiteral("pls"));
        QCOMPARE(item->getAction(), FolderAction::PlayStream);
        QVERIFY(!item->isMarked());
        QCOMPARE(item->getFolder(), folder);
        QCOMPARE(item->getFolderName(), QStringLiteral("Radio"));
        // An item has no children of its own, so its content list is empty.
        QVERIFY(item->getContentList().isEmpty());
        QCOMPARE(folder->getObjectCount(), 1);
        QCOMPARE(folder->getStreamItem(), item);
        QCOMPARE(folder->getIndex(), 0);

        // An item may live without a folder, here on the stack. Its folder name is then null, not
        // merely empty, which isNull tells apart.
        StreamItem loose(nullptr, QStringLiteral("loose"), QString(), QString(), QString());
        QVERIFY(loose.getFolderName().isNull());
    }

    // An item made from the values and one that shares a stream-list record answer alike.
    void values_data()
    {
        QTest::addColumn<bool>("packed");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        // Each key is tested twice with the same expected text, once per way of making the item,
        // so a difference between the two shows up as one failing row out of a pair.
        for (bool packed : {false, true}) {
            const char *kind = packed ? "record: " : "values: ";
            // The lambda returns the row's address because a plain auto return type would drop the
            // reference and try to copy the row.
            auto row = [&](const char *name) {
                return &QTest::newRow(qPrintable(QString::fromLatin1(kind) + QLatin1String(name)));
            };
            *row("url from constructor") << packed << "url" << "http://a/";
            *row("descr from constructor") << packed << "descr" << "first";
            *row("handler from constructor") << packed << "handler" << "pls";
            *row("replaced") << packed << "caption" << "second";
            *row("never set") << packed << "pserv" << "";
            *row("case matters") << packed << "URL" << "";
            *row("folder is no value") << packed << "folder" << "";
        }
    }

    void values()
    {
        QFETCH(bool, packed);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        // The folder is on the stack and deletes the item at the end of the row, whichever
        // constructor made it.
        StreamFolder folder(QStringLiteral("f"));
        // Both forms carry the same data. The record's order is folder name, item name, url,
        // description, handler, so it has one field more than the constructor has strings.
        auto *item = packed
            ? new StreamItem(&folder, PackedValues({"f", "One", "http://a/", "first", "pls"}))
            : new StreamItem(&folder, QStringLiteral("One"), QStringLiteral("http://a/"),
                             QStringLiteral("first"), QStringLiteral("pls"));
        QCOMPARE(item->getName(), QStringLiteral("One"));
        item->setValue(QStringLiteral("caption"), QStringLiteral("first"));
        item->setValue(QStringLiteral("caption"), QStringLiteral("second"));

        // This read has to come before the map checks, since it is what stores a missing key such
        // as "pserv".
        QCOMPARE(item->getValue(key), expected);
        // Reading a key leaves it stored, with an empty value when it was missing.
        QVERIFY(item->getValueMap().contains(key));
        // A missing key would compare equal to the empty text here as well, so only the contains
        // check above proves that the key was stored.
        QCOMPARE(item->getValueMap().value(key), expected);
        QCOMPARE(item->getValueMap().value(QStringLiteral("url")), QStringLiteral("http://a/"));
    }

    // A record's value that is set again, before and after the map was handed out, and a
    // renamed item: the new text wins and the record is not written to.
    void recordValuesChanged()
    {
        // Follows one item through changes made on both sides of the getValueMap call, which is
        // where values may move from the record into a map of the item's own.
        StreamFolder folder(QStringLiteral("f"));
        const PackedValues record({"f", "One", "http://a/", QString(), "pls"});
        auto *item = new StreamItem(&folder, record);
        // The record was given a null description, and it reads as empty.
        QVERIFY(item->getValue(QStringLiteral("descr")).isEmpty());
        item->setValue(QStringLiteral("url"), QStringLiteral("http://b/"));
        QCOMPARE(item->getValue(QStringLiteral("url")), QStringLiteral("http://b/"));
        // The url set before the map existed must not be overwritten by the record's older one
        // when the map is filled.
        QCOMPARE(item->getValueMap().value(QStringLiteral("url")), QStringLiteral("http://b/"));
        // The handler has not been touched yet, so it still has to come from the record.
        QCOMPARE(item->getValueMap().value(QStringLiteral("handler")), QStringLiteral("pls"));
        // Now the map has been handed out, so this write must reach the place that later reads
        // use.
        item->setValue(QStringLiteral("handler"), QStringLiteral("m3u"));
        QCOMPARE(item->getValue(QStringLiteral("handler")), QStringLiteral("m3u"));
        // A null name is a real change and must not be taken for "no name set", which would let
        // the record's "One" show through again.
        item->setName(QString());
        QVERIFY(item->getName().isNull());
        QCOMPARE(item->getPrefixedName(), QStringLiteral(" "));
        // The test's own copy of the record still holds the old name and url, so the item may
        // share the data but not write to it.
        QCOMPARE(record.at(1), QStringLiteral("One"));
        QCOMPARE(record.at(2), QStringLiteral("http://a/"));
    }

    void prefixes_data()
    {
        QTest::addColumn<QString>("prefix"); // null: left alone
        // An odd number of toggles leaves the object marked, an even number unmarked.
        QTest::addColumn<int>("toggles");
        QTest::addColumn<QString>("rename"); // null: left alone
        QTest::addColumn<QString>("expected");
        QTest::newRow("default blank") << QString() << 0 << QString() << " Name";
        QTest::newRow("own prefix") << "I" << 0 << QString() << "IName";
        QTest::newRow("marked") << QString() << 1 << QString() << "!Name";
        QTest::newRow("marked hides prefix") << "H" << 1 << QString() << "!Name";
        // The marker only covers the prefix: after two toggles "H" is back, so toggling has to
        // keep the prefix stored.
        QTest::newRow("unmarked restores prefix") << "H" << 2 << QString() << "HName";
        QTest::newRow("rename drops prefix") << "#" << 0 << "Other" << " Other";
        // The rename resets "#" to blank but leaves the marked state alone, which is why "!" and
        // not a space comes before the new name.
        QTest::newRow("rename keeps marker") << "#" << 1 << "Other" << "!Other";
    }

    void prefixes()
    {
        QFETCH(QString, prefix);
        QFETCH(int, toggles);
        QFETCH(QString, rename);
        QFETCH(QString, expected);
        // The three steps run in a fixed order, prefix, toggles, rename. With the rename first,
        // the "rename drops prefix" row would end as "#Other".
        StreamObject object(QStringLiteral("Name"));
        // Tests for null and not for empty, so that a row could also set an empty prefix.
        if (!prefix.isNull())
            object.setPrefix(prefix);
        for (int i = 0; i < toggles; ++i)
            object.toggleMarked();
        if (!rename.isNull())
            object.setName(rename);
        QCOMPARE(object.getPrefixedName(), expected);
        QCOMPARE(object.isMarked(), toggles % 2 == 1);
    }

    void emptyPrefixedNameIsARow()
    {
        // Display lists read a null text as "no child here".
        StreamObject object{QString()};
        object.setPrefix(QString());
        QVERIFY(object.getPrefixedName().isEmpty());
        QVERIFY(!object.getPrefixedName().isNull());
    }

    void ownership()
    {
        // QPointer turns null when its object is destroyed, so the checks below can ask about the
        // folder and its item without touching freed memory.
        QPointer<StreamFolder> folder = makeFolder(3);
        QPointer<StreamObject> item = folder->getObjectAt(1);
        {
            // The inner scope is there for its end: the tree's destructor must delete whatever the
            // list still holds.
            ItemTree tree;
            tree.addObjectToList(folder);
            tree.addObjectToList(folder); // a second entry would delete it twice
            tree.addObjectToList(nullptr);
            // Three calls leave one entry: the repeated folder and the null pointer are both
            // ignored.
            QCOMPARE(tree.getObjectCount(), 1);
            // So would an entry in a second list, and an item in a second folder.
            ItemTree other;
            other.addObjectToList(folder);
            StreamFolder otherFolder(QStringLiteral("other"));
            otherFolder.addObjectToList(item);
            // The first parent keeps its child. The second tree and the second folder refuse it
            // and stay empty, so exactly one list deletes it.
            QCOMPARE(other.getObjectCount(), 0);
            QCOMPARE(otherFolder.getObjectCount(), 0);
            // Removing something that is not in the list returns the unchanged count, here 0, and
            // must not delete it.
            QCOMPARE(otherFolder.removeObjectFromList(item), 0);
            QVERIFY(!item.isNull());
            // Moves the cursor rows and the folder's index away from 0, so that clearing has
            // something to reset.
            folder->setCursorRow(2);
            folder->nextObject(false);
            tree.setCursorRow(3);

            tree.clearObjectList();
            // No event loop runs between the call and this check, so clearObjectList has to delete
            // the folder and its items at once.
            QVERIFY(folder.isNull());
            QVERIFY(item.isNull());
            QCOMPARE(tree.getObjectCount(), 0);
            QCOMPARE(tree.getCursorRow(), 0);
            QCOMPARE(tree.getIndex(), 0);

            // A second folder, since the first is gone, to test deletion by the destructor instead
            // of by the clear call.
            folder = makeFolder(2);
            item = folder->getObjectAt(0);
            tree.addObjectToList(folder);
        }
        QVERIFY(folder.isNull());
        QVERIFY(item.isNull());
    }

    void removal()
    {
        // The unique_ptr deletes the folder with the items that are left; items taken out below
        // are deleted by the removal itself.
        std::unique_ptr<StreamFolder> folder(makeFolder(3));
        folder->setIndex(2);
        QPointer<StreamObject> last = folder->getObject();

        StreamObject stranger(QStringLiteral("x"));
        // The stranger sits on the stack, so deleting it would be fatal. The call only reports the
        // count, still 3.
        QCOMPARE(folder->removeObjectFromList(&stranger), 3);

        // Removing the current last child leaves no current child, and no stale pointer.
        QCOMPARE(folder->removeObjectFromList(last), 2);
        QVERIFY(last.isNull());
        // The index is not pulled back: it stays 2 with two children left, one past the end, and
        // the getters must answer null there.
        QCOMPARE(folder->getIndex(), 2);
        QVERIFY(!folder->getObject());
        QVERIFY(!folder->getStreamItem());

        // Moving on from there comes back into the list.
        folder->nextObject(true);
        QCOMPARE(folder->getIndex(), 0);
        // The same situation for going back: with children 0 and 1, removing child 1 leaves the
        // index at 1, and prevObject steps to 0.
        folder->setIndex(1);
        folder->removeObjectFromList(folder->getObjectAt(1));
        QCOMPARE(folder->getIndex(), 1);
        folder->prevObject(false);
        QCOMPARE(folder->getIndex(), 0);

        // Taking out the only child leaves index 0 with nothing behind it.
        QCOMPARE(folder->removeObjectFromList(folder->getObjectAt(0)), 0);
        QCOMPARE(folder->getIndex(), 0);
        QVERIFY(!folder->getObject());
    }

    void findObject()
    {
        std::unique_ptr<StreamFolder> folder(makeFolder(3));
        // The list is now i0, i1, i2, i1, with the twin at position 3.
        auto *twin = new StreamItem(folder.get(), QStringLiteral("i1"), QString(), QString(),
                                    QString());
        // Of two children with the same name the one added later is found.
        QCOMPARE(folder->findObject(QStringLiteral("i1")), twin);
        QCOMPARE(folder->findObject(QStringLiteral("i0")), folder->getObjectAt(0));
        // The comparison is case sensitive, and a null name finds nothing.
        QVERIFY(!folder->findObject(QStringLiteral("I0")));
        QVERIFY(!folder->findObject(QString()));
    }

    void typedChildren()
    {
        // The current child counts only when it has the expected kind.
        ItemTree tree;
        // A tree accepts any StreamObject, so getStreamFolder has to check the type and answer
        // null here instead of casting blindly.
        tree.addObjectToList(new StreamObject(QStringLiteral("plain")));
        QVERIFY(tree.getObject());
        QVERIFY(!tree.getStreamFolder());

        StreamFolder folder(QStringLiteral("f"));
        folder.addObjectToList(new StreamFolder(QStringLiteral("inner")));
        QVERIFY(!folder.getStreamItem());
    }

    void setIndex_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("request");
        QTest::addColumn<int>("expected");
        QTest::newRow("inside") << 3 << 2 << 2;
        QTest::newRow("first") << 3 << 0 << 0;
        // Valid positions are 0 to count - 1, so 3 is refused and the index stays at the 1 that
        // the test set before.
        QTest::newRow("count") << 3 << 3 << 1;
        QTest::newRow("negative") << 3 << -1 << 1;
        QTest::newRow("empty list") << 0 << 0 << 0;
    }

    void setIndex()
    {
        QFETCH(int, count);
        QFETCH(int, request);
        QFETCH(int, expected);
        std::unique_ptr<StreamFolder> folder(makeFolder(count));
        folder->setIndex(1);
        // The return value is the requested number even when the request is refused; only getIndex
        // tells where the folder really stands.
        QCOMPARE(folder->setIndex(request), request);
        QCOMPARE(folder->getIndex(), expected);
    }

    void navigation_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("start");
        QTest::addColumn<bool>("forward");
        QTest::addColumn<bool>("wrap");
        QTest::addColumn<int>("expected");
        QTest::newRow("empty next") << 0 << 0 << true << true << 0;
        QTest::newRow("empty prev") << 0 << 0 << false << true << 0;
        // With a single child the wrap leads back to the same child, in both directions.
        QTest::newRow("single next wrap") << 1 << 0 << true << true << 0;
        QTest::newRow("single prev wrap") << 1 << 0 << false << true << 0;
        QTest::newRow("middle next") << 5 << 2 << true << false << 3;
        QTest::newRow("middle prev") << 5 << 2 << false << false << 1;
        // Without wrap the index stops at the ends: 4 stays 4 going forward, and 0 stays 0 going
        // back.
        QTest::newRow("last next stays") << 5 << 4 << true << false << 4;
        QTest::newRow("last next wraps") << 5 << 4 << true << true << 0;
        QTest::newRow("first prev stays") << 5 << 0 << false << false << 0;
        QTest::newRow("first prev wraps") << 5 << 0 << false << true << 4;
        QTest::newRow("before last next") << 5 << 3 << true << false << 4;
    }

    void navigation()
    {
        QFETCH(int, count);
        QFETCH(int, start);
        QFETCH(bool, forward);
        QFETCH(bool, wrap);
        QFETCH(int, expected);
        std::unique_ptr<StreamFolder> folder(makeFolder(count));
        folder->setIndex(start);
        if (forward)
            folder->nextObject(wrap);
        else
            folder->prevObject(wrap);
        QCOMPARE(folder->getIndex(), expected);
        // makeFolder names each item after its position, so the name proves that the current
        // object moved along with the index. An empty folder has no object to ask.
        if (count)
            QCOMPARE(folder->getObject()->getName(), QStringLiteral("i%1").arg(expected));
    }

    void nextMarked_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("marked");
        QTest::addColumn<int>("start");
        QTest::addColumn<bool>("found");
        QTest::addColumn<int>("expected");
        QTest::newRow("empty") << 0 << QList<int>{} << 0 << false << 0;
        QTest::newRow("none marked") << 4 << QList<int>{} << 0 << false << 0;
        QTest::newRow("first after") << 6 << QList<int>{2, 4} << 0 << true << 2;
        // The search begins behind the current child: from the marked child 2 it must go on to 4,
        // or repeated calls would never get further.
        QTest::newRow("skips current") << 6 << QList<int>{2, 4} << 2 << true << 4;
        // The mark at 1 lies before the start at 3 and is not found. A failed search leaves the
        // index where it was.
        QTest::newRow("no wrap") << 6 << QList<int>{1} << 3 << false << 3;
        QTest::newRow("current is last") << 3 << QList<int>{2} << 2 << false << 2;
    }

    void nextMarked()
    {
        QFETCH(int, count);
        QFETCH(QList<int>, marked);
        QFETCH(int, start);
        QFETCH(bool, found);
        QFETCH(int, expected);
        std::unique_ptr<StreamFolder> folder(makeFolder(count));
        for (int i : marked)
            folder->getObjectAt(i)->toggleMarked();
        folder->setIndex(start);
        QCOMPARE(folder->nextMarkedObject(), found);
        QCOMPARE(folder->getIndex(), expected);
    }

    // The browser builds its tree from the storage's packed records, other callers from
    // vectors of strings: both make the same folders and items, a record of any other size
    // adds nothing.
    void builderFromRecords_data()
    {
        // The records are raw bytes and not strings, so that a row can hold bytes that are not
        // valid UTF-8.
        QTest::addColumn<QList<QByteArrayList>>("records");
        QTest::addColumn<QString>("tree");
        using R = QList<QByteArrayList>;
        QTest::newRow("one folder") << R{{"A", "a0", "u0", "d", "h"}, {"A", "a1", "u1", "d", "h"}}
                                    << "A: a0 u0, a1 u1";
        // A record joins the previous folder only while the name stays the same. A, B, A therefore
        // gives three folders, and the order of the records is kept.
        QTest::newRow("a name that comes back opens a second folder")
            << R{{"A", "a0", "u0", "d", "h"}, {"B", "b0", "u", "d", "h"}, {"A", "a1", "u1", "d", "h"}}
            << "A: a0 u0 | B: b0 u | A: a1 u1";
        // A record needs exactly five fields; the ones with three and six fields leave neither a
        // folder nor an item.
        QTest::newRow("wrong sizes are skipped")
            << R{{"A", "a0", "u0", "d", "h"}, {"A", "x", "u"}, {"B", "b0", "u", "d", "h", "extra"}}
            << "A: a0 u0";
        // Neither byte is valid UTF-8, and both decode to the replacement character. Folder names
        // therefore have to be compared as decoded text, as comparing the bytes would open two
        // folders.
        QTest::newRow("bytes that read as the same name are one folder")
            << R{{"\xff", "a0", "u0", "d", "h"}, {"\xfe", "a1", "u1", "d", "h"}}
            << QString::fromUtf8("\xef\xbf\xbd: a0 u0, a1 u1");
    }

    void builderFromRecords()
    {
        QFETCH(QList<QByteArrayList>, records);
        QFETCH(QString, tree);
        // Writes the tree as one line, "folder: name url, name url | folder: ...", so that a
        // single comparison covers structure, order and values.
        auto dumpTree = [](const ItemTree &t) {
            QStringList folders;
            for (int f = 0; f < t.getObjectCount(); ++f) {
                StreamObject *folder = t.getObjectAt(f);
                QStringList items;
                for (int i = 0; i < folder->getObjectCount(); ++i) {
                    StreamObject *item = folder->getObjectAt(i);
                    items << item->getName() + QLatin1Char(' ') + item->getValue(QStringLiteral("url"));
                }
                folders << folder->getName() + QStringLiteral(": ") + items.join(QStringLiteral(", "));
            }
            return folders.join(QStringLiteral(" | "));
        };
        ItemTree fromVectors;
        ItemTree fromRecords;
        ItemTreeBuilder vectors(fromVectors);
        ItemTreeBuilder packed(fromRecords);
        for (const QByteArrayList &record : records) {
            QVector<QString> values;
            PackedValues bytes;
            for (const QByteArray &value : record) {
                values << QString::fromUtf8(value);
                bytes.appendUtf8(value);
            }
            // Both builders must also agree on the return value for each record, including the
            // skipped ones.
            QCOMPARE(packed.addRecord(bytes), vectors.addRecord(values));
        }
        QCOMPARE(dumpTree(fromVectors), tree);
        QCOMPARE(dumpTree(fromRecords), tree);
    }

    // A new list replaces the tree at once; the old objects go a slice at a time through the
    // event loop, a long folder's items too, and none is left behind.
    void clearedInSlices()
    {
        ItemTree tree;
        StreamFolder *longFolder = makeFolder(50000);
        tree.addObjectToList(makeFolder(3));
        tree.addObjectToList(longFolder);
        QPointer<StreamObject> folder(longFolder);
        // The pointers to the first and last item are taken now, since the builder empties the
        // tree and the folder can no longer be reached through it.
        QPointer<StreamObject> first(longFolder->getObjectAt(0));
        QPointer<StreamObject> last(longFolder->getObjectAt(49999));

        // Constructing the builder is what clears the tree; the count is 0 before any record has
        // been added.
        ItemTreeBuilder builder(tree);
        QCOMPARE(tree.getObjectCount(), 0);
        QVERIFY(builder.addRecord(QVector<QString>{"New", "n", "http://h/n", "", ""}));
        QCOMPARE(tree.getObjectCount(), 1);
        // The event loop has not run yet, so the old folder and its items must still exist
        // although the tree no longer lists them.
        QVERIFY(folder && first && last);
        // QTRY_VERIFY runs the event loop while it waits, which gives the deferred deletion its
        // turns, and fails if the objects outlive its timeout.
        QTRY_VERIFY(!folder && !first && !last);
        // The clean-up must reach only the old objects; the folder added in the meantime is still
        // there with its item.
        QCOMPARE(tree.getObjectAt(0)->getName(), QStringLiteral("New"));
        QCOMPARE(tree.getObjectAt(0)->getObjectCount(), 1);
    }
};

// The guiless main creates a QCoreApplication, enough for the event loop that clearedInSlices
// needs, without a display.
QTEST_GUILESS_MAIN(TestStreamObject)
#include "tst_streamobject.moc"
