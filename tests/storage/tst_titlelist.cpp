/*
 * Checks the bounded list of played titles and its text file, which holds one entry per line with
 * time, station, address and title separated by tabs. The tests load or fill a list, save it, and
 * then compare the bytes of the file or load it into a second list. They cover lines that cannot
 * be understood, the dropping of the oldest entries, files that are too large, and a save that
 * runs out of space.
 */
#include <QtTest>

#include "smalldisk.h"
#include "storage/titlelist.h"

namespace {
QByteArray readAll(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}
bool writeAll(const QString &path, const QByteArray &text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}
// Gives times on one fixed day, so at(9) is 20:09 and appears in the file as 20:09:00.
const QDateTime at(int minute) { return QDateTime(QDate(2026, 12, 24), QTime(20, minute)); }
} // namespace

// The history and likes files: written by the program, but read as hostile text.
class TestTitleList : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readingKeepsWhatItDoesNotKnow()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("history.txt");
        QVERIFY(writeAll(path, "# my notes\n"
                               "2026-12-24T20:00:00\tJazz FM\thttp://j/\tA - One\r\n"
                               "\n"
                               "garbage without tabs\n"
                               "not a time\tJazz FM\thttp://j/\tB - Two\n"
                               "2026-12-24T20:05:00\tJazz FM\thttp://j/\tC - Three\n"));
        TitleList list(100);
        QStringList problems;
        QVERIFY(list.load(path, &problems));
        // The comment and the blank line are no faults but are counted, so the two bad lines are
        // numbers 4 and 5. Load still succeeds.
        QCOMPARE(problems, (QStringList{
                               "history.txt line 4: not of the form time, station, address, title (kept as it is)",
                               "history.txt line 5: not of the form time, station, address, title (kept as it is)"}));
        QCOMPARE(list.entries().size(), 2);
        QCOMPARE(list.entries().at(1).title, QStringLiteral("C - Three"));

        // A tab or a line break inside a field would split the entry when it is read again. Both
        // are saved as blanks, as the last expected line shows.
        list.add({at(9), "Jazz\tFM", "http://j/", "D -\nFour"});
        QString reason;
        QVERIFY2(list.save(reason), qPrintable(reason));
        // The comment and the lines not understood come first, followed by the entries. The blank
        // line and the carriage return are gone.
        QCOMPARE(readAll(path), QByteArray("# my notes\n"
                                           "garbage without tabs\n"
                                           "not a time\tJazz FM\thttp://j/\tB - Two\n"
                                           "2026-12-24T20:00:00\tJazz FM\thttp://j/\tA - One\n"
                                           "2026-12-24T20:05:00\tJazz FM\thttp://j/\tC - Three\n"
                                           "2026-12-24T20:09:00\tJazz FM\thttp://j/\tD - Four\n"));
        TitleList again(100);
        problems.clear();
        QVERIFY(again.load(path, &problems));
        // The kept lines are reported again at every load, while the three entries come back
        // complete.
        QCOMPARE(again.entries().size(), 3);
        QCOMPARE(problems.size(), 2);
    }

    void boundedOldestDropped()
    {
        QTemporaryDir dir;
        TitleList list(3);
        list.setPath(dir.filePath("history.txt"));
        // T0 to T4 are added to a list that holds three, so T0 and T1 drop out. Even numbers get
        // one address and odd ones the other.
        for (int i = 0; i < 5; ++i)
            list.add({at(i), "S", i % 2 ? "http://odd/" : "http://even/", QStringLiteral("T%1").arg(i)});
        QCOMPARE(list.entries().size(), 3);
        QCOMPARE(list.entries().first().title, QStringLiteral("T2"));
        QString reason;
        QVERIFY(list.save(reason));
        // The file holds T2, T3 and T4; with room for two, loading drops the oldest, so T3 comes
        // first.
        TitleList smaller(2); // a smaller bound than the file holds
        QVERIFY(smaller.load(list.path()));
        QCOMPARE(smaller.entries().size(), 2);
        QCOMPARE(smaller.entries().first().title, QStringLiteral("T3"));

        QList<QString> even;
        for (const TitleList::Entry &e : list.latest(5, "http://even/"))
            even << e.title;
        // The newest comes first. T0 has the same address but was dropped, so two titles remain
        // although five were asked for.
        QCOMPARE(even, (QList<QString>{"T4", "T2"}));
        QVERIFY(list.contains("http://odd/", "T3"));
        QVERIFY(!list.contains("http://even/", "T3"));
        // The exported text is meant for people: no seconds, no address, and two blanks between
        // the fields.
        QCOMPARE(list.exportText().split('\n').first(), QByteArray("2026-12-24 20:02  S  T2"));
    }

    void oversizedFileNotRead()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("likes.txt");
        // The 17 MiB form a single comment line, so nothing but the size can be the reason for the
        // refusal.
        QVERIFY(writeAll(path, QByteArray(17 * 1024 * 1024, '#')));
        TitleList list(10);
        QStringList problems;
        QVERIFY(!list.load(path, &problems));
        QCOMPARE(problems.size(), 1);
        QVERIFY(list.entries().isEmpty());
    }

    // A save on a full disk fails with a reason and leaves the old file whole.
    void fullDiskKeepsTheOldFile()
    {
        SmallDisk disk;
        if (!disk.mounted())
            QSKIP("a small tmpfs cannot be mounted here (needs root)");
        // The bound lies far above the 2001 entries added below, so none is dropped and the second
        // file is much larger than the first.
        TitleList list(100000);
        list.setPath(disk.filePath("history.txt"));
        list.add({at(1), "S", "http://s/", "first"});
        QString reason;
        QVERIFY(list.save(reason));
        // Read after a successful save and before the disk is full, as the state that must
        // survive.
        const QByteArray old = readAll(list.path());
        QVERIFY(disk.fill());
        // Each entry takes at least 67 bytes in the file, so the 2000 need more than 130000 bytes,
        // which a filled disk cannot take.
        for (int i = 0; i < 2000; ++i)
            list.add({at(2), "Station", "http://s/", QStringLiteral("a rather long title number %1").arg(i)});
        QVERIFY(!list.save(reason));
        QVERIFY(!reason.isEmpty());
        QCOMPARE(readAll(list.path()), old);
    }
};

QTEST_GUILESS_MAIN(TestTitleList)
#include "tst_titlelist.moc"
