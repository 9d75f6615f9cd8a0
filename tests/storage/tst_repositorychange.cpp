/*
 * Checks changes to the repository of stream lists, first on records in memory and then through
 * FileStorage on a disk without free space. The table-driven cases run a change on a copy of
 * sample and compare marks and names in the form made by words(). For the disk cases text() builds
 * the file content by hand, so that the file after a failed save can be compared byte for byte
 * with what was written before it.
 */
#include <QtTest>

#include <sys/stat.h>

#include "asnobody.h"
#include "smalldisk.h"
#include "storage/filestorage.h"
#include "storage/record.h"
#include "storage/repositorychange.h"

namespace {
using Values = RecordEdit::Values;
using Records = QList<Values>;

// The first value marks the record: "*" is the active list, an empty mark another usable one. The
// third record stops after its name and so has no file, and the second carries two values beyond
// the path.
const Records sample{
    {"*", "file", "home", "/lists/home.res"},
    {"", "file", "work", "/lists/work.res", "extra", "values"},
    {"-", "file", "old"},
};

// Records as "mark:name" words, so a whole repository compares in one go.
QString words(const Records &records)
{
    // value() gives an empty string for a missing position, so short records need no check.
    QStringList out;
    for (const Values &r : records)
        out << r.value(0) + QLatin1Char(':') + r.value(2);
    return out.join(QLatin1Char(' '));
}

// Each record is a blank line, "[item]" and one value per line, with "[emptystring]" standing for
// an empty value. Short records are not padded: the third one of sample gets three value lines.
QByteArray text(const Records &records)
{
    QByteArray t("\n");
    for (const Values &r : records) {
        t += "\n[item]\n";
        for (const QString &v : r)
            t += (v.isEmpty() ? QByteArray("[emptystring]") : v.toUtf8()) + '\n';
    }
    return t;
}

// An unreadable file gives a text that cannot be mistaken for an empty file.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
} // namespace

// Lets a change be stored as a column of test data and fetched again; it has to come before the
// first such use.
Q_DECLARE_METATYPE(RepositoryChange)

class TestRepositoryChange : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void apply_data()
    {
        QTest::addColumn<RepositoryChange>("change");
        QTest::addColumn<QString>("after"); // "" when refused
        QTest::addColumn<QString>("error");

        // The new record goes last and gets an empty mark, because "home" is active already.
        QTest::newRow("add") << RepositoryChange::add("new", "/lists/new.res") << "*:home :work -:old :new" << "";
        QTest::newRow("add a name that is taken")
            << RepositoryChange::add("work", "/lists/x.res") << "" << "A stream list named \"work\" exists already";
        QTest::newRow("add a file that is listed")
            << RepositoryChange::add("x", "/lists/work.res") << "" << "The file is in the repository already, as \"work\"";
        // Such a name would stand on a line of its own in the file and look like the start of
        // another record.
        QTest::newRow("add a name the format cannot hold")
            << RepositoryChange::add("[item]", "/lists/x.res") << ""
            << "cannot save: a value holds a line break or is \"[item]\" or \"[emptystring]\"";
        QTest::newRow("add without a name") << RepositoryChange::add(" ", "/lists/x.res") << "" << "The name is empty";
        QTest::newRow("add a path with a line break")
            << RepositoryChange::add("x", "/lists/a\nb") << "" << "Not a file path: /lists/a\nb";
        QTest::newRow("rename") << RepositoryChange::rename("work", "office") << "*:home :office -:old" << "";
        QTest::newRow("rename onto another") << RepositoryChange::rename("work", "home") << ""
                                            << "A stream list named \"home\" exists already";
        QTest::newRow("rename one that is gone") << RepositoryChange::rename("gone", "x") << ""
                                                << "The stream list \"gone\" is no longer in the repository";
        QTest::newRow("remove") << RepositoryChange::remove("work") << "*:home -:old" << "";
        QTest::newRow("remove the active list") << RepositoryChange::remove("home") << ""
                                               << "\"home\" is the active list: make another list active first";
        // The mark moves: "home" loses its "*" when "work" gets it, and the "-" of "old" stays.
        QTest::newRow("make active") << RepositoryChange::makeActive("work") << ":home *:work -:old" << "";
        QTest::newRow("make active a record without a file")
            << RepositoryChange::makeActive("old") << "" << "\"old\" cannot be used: it names no file";
    }

    void apply()
    {
        QFETCH(RepositoryChange, change);
        QFETCH(QString, after);
        QFETCH(QString, error);
        Records records = sample;
        QString message;
        QCOMPARE(change.apply(records, message), error.isEmpty());
        QCOMPARE(message, error);
        // After a refusal the marks and names must be those of sample.
        QCOMPARE(words(records), after.isEmpty() ? words(sample) : after);
    }

    // Values beyond the four a list needs are the user's: a change keeps them.
    void extraValuesKept()
    {
        Records records = sample;
        QString error;
        QVERIFY(RepositoryChange::makeActive("work").apply(records, error));
        QVERIFY(RepositoryChange::rename("work", "office").apply(records, error));
        QCOMPARE(records[1], (Values{"*", "file", "office", "/lists/work.res", "extra", "values"}));
    }

    // A repository without an active list gets one with the next list added.
    void firstAddedListBecomesActive()
    {
        // The only record has the mark "-", which does not count as active although it names a
        // file, so the added list gets the "*".
        Records records{{"-", "file", "a", "/a.res"}};
        QString error;
        QVERIFY(RepositoryChange::add("b", "/b.res").apply(records, error));
        QCOMPARE(words(records), QStringLiteral("-:a *:b"));
    }

    void fullDiskOrLockedFolder_data()
    {
        QTest::addColumn<bool>("lockedFolder");
        QTest::newRow("full disk") << false;
        QTest::newRow("full disk, folder that cannot be written") << true;
    }

    // The old repository stays byte for byte, and the front says why.
    void fullDiskOrLockedFolder()
    {
        QFETCH(bool, lockedFolder);
        SmallDisk disk;
        if (!disk.mounted())
            QSKIP("a small tmpfs cannot be mounted here");
        const QString folder = disk.filePath("conf");
        const QString path = folder + "/peercast.conf";
        QVERIFY(QDir().mkdir(folder));
        {
            QFile f(path);
            // The enclosing block closes the file, so its content is on the disk before fill()
            // uses up the remaining space.
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(text(sample)), qint64(text(sample).size()));
        }
        QVERIFY(disk.fill());
        if (lockedFolder) {
            // The folder allows no new files while the file itself stays writable for everyone, so
            // a save could only go into the existing file. Root passes over such permission bits,
            // which is why this case runs as nobody.
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
            QVERIFY(::chmod(QFile::encodeName(path).constData(), 0666) == 0);
        }
        // A name long enough that the new text needs more room than the page the old one has.
        const QString longName(6000, 'n');
        // Returns a number instead of using the QCOMPARE macros, because the outcome passes
        // through runAsNobody() as an int: 0 when all held, otherwise the step that failed.
        auto check = [&]() -> int {
            FileStorage storage("storage", MStorage::FileAccess, 2, 2, 2);
            QString error;
            bool reloaded = false;
            if (!storage.openFileStorage(0, path) || !storage.loadList(0, error))
                return 1;
            if (storage.applyChange(RepositoryChange::rename("work", longName), error, reloaded))
                return 2;
            if (!error.startsWith(QLatin1String("cannot write to storage storage: ")))
                return 3;
            // After the failed save the records in memory must be the old ones too, with "work"
            // not renamed.
            if (storage.getRecordList().count() != sample.size()
                || storage.getRecordList().at(1)->values != sample[1])
                return 4;
            return 0;
        };
        QCOMPARE(lockedFolder ? runAsNobody(check) : check(), 0);
        QCOMPARE(readAll(path), text(sample));
    }
};

QTEST_GUILESS_MAIN(TestRepositoryChange)
#include "tst_repositorychange.moc"
