/*
 * Checks the record types held in memory: which records a list accepts by their number of values,
 * how its cursor moves, and what resetting a changed record keeps. No files are involved. Warnings
 * are caught from stderr and compared in full, so a changed wording fails a test.
 */
#include <QtTest>

#include "stderrcapture.h"
#include "storage/changedrecord.h"
#include "storage/record.h"
#include "storage/recordlist.h"

class TestRecords : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void validateItem_data()
    {
        QTest::addColumn<int>("values");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("message");
        const QString rejected = QStringLiteral(
            "TARGET storage warning: missing properties (has %1 out of 3/4 properties). Record "
            "rejected.\n");
        // Three values are the least accepted, and nine show that the 4 in the message is no upper
        // limit.
        QTest::newRow("none") << 0 << false << rejected.arg(0);
        QTest::newRow("two") << 2 << false << rejected.arg(2);
        QTest::newRow("three") << 3 << true << QString();
        QTest::newRow("nine") << 9 << true << QString();
    }

    void validateItem()
    {
        QFETCH(int, values);
        QFETCH(bool, accepted);
        QFETCH(QString, message);
        // Lives on the stack and is only validated, never appended: the list would delete it.
        Record rec(0, 0);
        for (int i = 0; i < values; ++i)
            rec.values.append(QString::number(i));
        RecordList list;
        StderrCapture err;
        QCOMPARE(list.validateItem(&rec), accepted);
        QCOMPARE(err.text(), message);
    }

    void nullRecordIsRejectedQuietly()
    {
        RecordList list;
        StderrCapture err;
        QVERIFY(!list.validateItem(nullptr));
        QCOMPARE(err.text(), QString());
    }

    // The list owns its records: the leak check of the sanitizer build sees any that survive.
    void cursorAndOwnership()
    {
        RecordList list;
        QCOMPARE(list.first(), nullptr);
        QCOMPARE(list.next(), nullptr);
        for (int i = 0; i < 3; ++i)
            list.append(new Record(i * 10, 0));
        QCOMPARE(list.count(), 3);
        // The positions 0, 10 and 20 serve as names for the three records.
        QCOMPARE(list.first()->position, 0);
        QCOMPARE(list.next()->position, 10);
        // Removing the current record makes the one after it current, so the cursor goes on with
        // 10 and then 20. Past the end next() keeps returning null until first() starts again.
        list.removeAt(0);
        QCOMPARE(list.current()->position, 10);
        QCOMPARE(list.next()->position, 20);
        QCOMPARE(list.next(), nullptr);
        QCOMPARE(list.next(), nullptr);
        QCOMPARE(list.first()->position, 10);
        list.clear();
        QCOMPARE(list.count(), 0);
        QCOMPARE(list.first(), nullptr);
        // Left in the list on purpose, so that its destructor has a record to delete.
        list.append(new Record(5, 0));
    }

    void resetState()
    {
        ChangedRecord fresh;
        fresh.changed = true;
        fresh.resetState();
        QVERIFY(!fresh.changed);
        QVERIFY(fresh.oldValues.isEmpty() && fresh.newValues.isEmpty());

        ChangedRecord rec;
        rec.changed = true;
        rec.index = 7;
        rec.oldValues = {QStringLiteral("a"), QStringLiteral("b")};
        rec.newValues = {QStringLiteral("c"), QStringLiteral("d")};
        rec.resetState();
        QVERIFY(!rec.changed);
        // The reset keeps the index and the number of values: two old and two new ones remain,
        // each emptied.
        QCOMPARE(rec.index, 7);
        QCOMPARE(rec.oldValues, QVector<QString>(2));
        QCOMPARE(rec.newValues, QVector<QString>(2));
    }
};

QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
