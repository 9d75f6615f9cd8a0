/*
 * Checks how the storage prepares a user's folder at a first start, and how it finds and opens the
 * storages described in its repository file. One shared folder is built for the whole run, while
 * every test function and data row gets an empty home, which the storage finds through HOME. Most
 * tests construct a ReposStorage, which installs the defaults, then call checkParsers or the
 * lookup methods and compare files, return values and the text on stderr. A request to exit would
 * end the test program itself, so those cases start the same executable again as a child process,
 * which main recognises by an environment variable.
 */
#include <QtTest>

#include <sys/stat.h>

#include "asnobody.h"
#include "smalldisk.h"
#include "stderrcapture.h"
#include "storage/installpaths.h"
#include "storage/reposstorage.h"
#include "storage/selectstorages.h"
#include "storage/streamstorage.h"

namespace {
// A file that cannot be opened yields a text of its own, so a missing file and an empty one give
// different results in a comparison.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The comma expression closes the file before the mode is set, so the data is written out by then.
// chmod sets the mode exactly, whereas the mode of a newly created file depends on the umask.
// Missing parent folders are not created, so the caller needs them in place.
bool writeFile(const QString &path, const QByteArray &data, int mode = 0644)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size() && (f.close(), true)
        && ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

// Gives the permission bits together with set-id and sticky bits, or -1 when the path cannot be
// examined. Links are followed, so the mode is that of their target.
int fileMode(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Every entry below root, folders marked with a trailing slash.
QStringList tree(const QString &root)
{
    QStringList all;
    // Hidden is needed because the tree of interest starts at .orvane, and System lets broken
    // links show up too. The iterator promises no order, hence the sort before the list is
    // compared.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        all << QDir(root).relativeFilePath(it.filePath()) + (it.fileInfo().isDir() ? "/" : "");
    }
    all.sort();
    return all;
}

// The exact bytes of a freshly installed peercast.conf: one active record whose four values are
// the mark, the type, the name and the path. The path depends on the home, so the text is built
// for each test.
QByteArray initialRepository(const QString &home)
{
    return "\n[item]\n*\nfile\nstreams in homedir\n" + home.toLocal8Bit()
        + "/.orvane/quivaner/streams.res\n\n";
}

// Compared byte for byte with the marker file, so the line break at the end counts.
const char markerText[] =
    "this file stops quivaner version 0.24 from updating the ./parsers directory\n";

// QVERIFY leaves a function with a plain return and so does not fit a lambda that returns int.
// This returns the number of the failed step instead, and the do-while makes it a single statement
// that needs its semicolon.
#define CHILD_CHECK(step, cond) \
    do { \
        if (!(cond)) \
            return step; \
    } while (false)

// The child half of the tests of an exit request: it builds the repository inside a running
// application, as the frontend does, and ends with the application's exit code.
int runChild(QCoreApplication &app, const QByteArray &mode)
{
    // The zero timer delays the work until exec is running, because a request to exit has no
    // effect before the event loop has started. Any mode other than "open" tests the constructor
    // alone.
    QTimer::singleShot(0, &app, [mode]() {
        ReposStorage repository;
        if (mode == "open")
            repository.openRepository();
        // Reached only when nothing asked the application to leave.
        QTimer::singleShot(500, QCoreApplication::instance(), []() { QCoreApplication::exit(0); });
    });
    return app.exec();
}
}

// QtTest runs initTestCase once, and init before each test function and each of its data rows. A
// slot ending in _data supplies the rows for the slot of the same name.
class TestReposStorage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // A temporary folder is created for its owner alone, which is why its mode is widened
        // next.
        QVERIFY(base.isValid());
        // Open to the user nobody, for the checks that drop root.
        QVERIFY(::chmod(QFile::encodeName(base.path()).constData(), 0755) == 0);
        shared = base.filePath(QStringLiteral("shared"));
        QVERIFY(QDir().mkpath(shared + "/parsers/lib"));
        QVERIFY(QDir().mkpath(shared + "/parsers/.cache"));
        QVERIFY(writeFile(shared + "/streams.res", "\n\n[item]\nDemo\nWelcome\n/demo.ogg\n"));
        // The unusual mode 0750 shows later whether a copy takes its mode from the source or just
        // gets a default one.
        QVERIFY(writeFile(shared + "/yp_parser.sh", "#!/bin/sh\necho yp\n", 0750));
        QVERIFY(writeFile(shared + "/parsers/stream.pl", "# shared parser\n", 0755));
        QVERIFY(writeFile(shared + "/parsers/lib/Helper.pm", "1;\n"));
        // The entries from here on must not reach the user's parsers folder: list.xml, names with
        // a leading dot, and links to a file or a folder. The expected trees of the tests below
        // leave them out.
        QVERIFY(writeFile(shared + "/parsers/list.xml", "<shared page/>"));
        QVERIFY(writeFile(shared + "/parsers/.hidden.pl", "hidden"));
        QVERIFY(writeFile(shared + "/parsers/.cache/x", "hidden"));
        QVERIFY(QFile::link(shared + "/parsers/stream.pl", shared + "/parsers/link.pl"));
        QVERIFY(QFile::link(shared + "/parsers/lib", shared + "/parsers/linkdir"));
        // This holds for the whole process, so a test that changes it has to put it back. The
        // child processes of exitRequest get their shared folder through the environment instead.
        InstallPaths::setSharedDir(shared);
    }

    // Each test starts in an empty home of its own that holds the frontend's folder.
    void init()
    {
        // The counter gives home-1, home-2 and so on, so nothing a previous test or data row left
        // behind can be found again.
        home = base.filePath(QStringLiteral("home-%1").arg(++homes));
        // The path is only computed here. The folder itself is left for the storage to create, and
        // a test that writes into it earlier must create it first.
        user = home + QStringLiteral("/.orvane/quivaner");
        QVERIFY(QDir().mkpath(home + "/.orvane"));
        // HOME must be set before a test constructs a ReposStorage, since the constructor takes no
        // path and installs at once.
        qputenv("HOME", QFile::encodeName(home));
    }

    // Follows the two stages of a first start. The constructor installs three files, and
    // checkParsers then adds the cache folder, the parsers and the marker. The whole tree is
    // compared after each stage, so a surplus file fails the test as surely as a missing one.
    void firstStart()
    {
        StderrCapture err;
        ReposStorage repository;
        QCOMPARE(tree(home), QStringList({".orvane/", ".orvane/quivaner/",
                                          ".orvane/quivaner/peercast.conf",
                                          ".orvane/quivaner/streams.res",
                                          ".orvane/quivaner/yp_parser.sh"}));
        QCOMPARE(readAll(user + "/peercast.conf"), initialRepository(home));
        QCOMPARE(readAll(user + "/streams.res"), readAll(shared + "/streams.res"));
        QCOMPARE(readAll(user + "/yp_parser.sh"), readAll(shared + "/yp_parser.sh"));
        QCOMPARE(fileMode(user + "/yp_parser.sh"), 0750);

        QVERIFY(repository.checkParsers());
        QVector<QString> values;
        QVERIFY(repository.getDefaultRepository(values));
        QCOMPARE(values, QVector<QString>({"*", "file", "streams in homedir",
                                           user + "/streams.res"}));
        QCOMPARE(err.text(), QString());
        // Of the shared parsers only stream.pl and lib/Helper.pm arrive.
        QCOMPARE(tree(home), QStringList({".orvane/", ".orvane/quivaner/",
                                          ".orvane/quivaner/cache/",
                                          ".orvane/quivaner/parsers/",
                                          ".orvane/quivaner/parsers/lib/",
                                          ".orvane/quivaner/parsers/lib/Helper.pm",
                                          ".orvane/quivaner/parsers/stream.pl",
                                          ".orvane/quivaner/parserupdate0.24_done",
                                          ".orvane/quivaner/peercast.conf",
                                          ".orvane/quivaner/streams.res",
                                          ".orvane/quivaner/yp_parser.sh"}));
        QCOMPARE(readAll(user + "/parserupdate0.24_done"), QByteArray(markerText));
        QCOMPARE(readAll(user + "/peercast.conf"), initialRepository(home));
    }

    // A filled peercast.conf means that the installation was done. The list deleted by the user
    // therefore stays away, and the changed script and repository keep their contents.
    void secondStartInstallsNothing()
    {
        { ReposStorage first; }
        QVERIFY(QFile::remove(user + "/streams.res"));
        QVERIFY(writeFile(user + "/yp_parser.sh", "mine"));
        QVERIFY(writeFile(user + "/peercast.conf", "\n[item]\n-\nfile\nx\n/x\n"));
        StderrCapture err;
        ReposStorage second;
        QCOMPARE(err.text(), QString());
        QVERIFY(!QFile::exists(user + "/streams.res"));
        QCOMPARE(readAll(user + "/yp_parser.sh"), QByteArray("mine"));
        QCOMPARE(readAll(user + "/peercast.conf"), QByteArray("\n[item]\n-\nfile\nx\n/x\n"));
    }

    // Here peercast.conf is missing, so the installation runs, but it decides file by file: the
    // user's list stays and the missing script is added.
    void existingDefaultsAreKept()
    {
        QVERIFY(QDir().mkdir(user));
        QVERIFY(writeFile(user + "/streams.res", "my own list"));
        ReposStorage repository;
        QCOMPARE(readAll(user + "/streams.res"), QByteArray("my own list"));
        QCOMPARE(readAll(user + "/yp_parser.sh"), readAll(shared + "/yp_parser.sh"));
    }

    // The default list names the demo by the shared folder in use, wherever it is installed;
    // other values are left as they are.
    void defaultListNamesTheSharedFolder()
    {
        // The blank in the folder name checks that the path reaches the list unchanged.
        const QString elsewhere = base.filePath(QStringLiteral("installed elsewhere"));
        QVERIFY(QDir().mkpath(elsewhere));
        // Both default files must exist in the new folder, because a failed copy makes the storage
        // report an error and ask for an exit.
        QVERIFY(QFile::copy(shared + "/yp_parser.sh", elsewhere + "/yp_parser.sh"));
        // Only a value that begins with [shared]/ is rewritten. The address with [shared] in its
        // middle, the bare [shared] and the value with a leading blank must come back unchanged.
        QVERIFY(writeFile(elsewhere + "/streams.res",
                          "\n\n[item]\nDemo\nWelcome\n[shared]/demo/welcome.ogg\nd\n[emptystring]\n"
                          "\n[item]\nA\nb\nhttp://x/[shared]/y\n[shared]\n [shared]/z\n"));
        InstallPaths::setSharedDir(elsewhere);
        { ReposStorage repository; }
        // Restored before the comparison, because a failing QCOMPARE leaves the function at once
        // and later tests would go on with the other folder.
        InstallPaths::setSharedDir(shared);
        QCOMPARE(readAll(user + "/streams.res"),
                 "\n\n[item]\nDemo\nWelcome\n" + QFile::encodeName(elsewhere)
                     + "/demo/welcome.ogg\nd\n[emptystring]\n"
                       "\n[item]\nA\nb\nhttp://x/[shared]/y\n[shared]\n [shared]/z\n");
    }

    void defaultRepository_data()
    {
        QTest::addColumn<QByteArray>("repository");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("warnings");
        // H/ stands for the home folder, which is not known when the rows are built; the test
        // fills it in. The inactive first record is passed over, and the values after the fourth
        // are returned too.
        QTest::newRow("second record active")
            << QByteArray("[item]\n-\nfile\na\n/a\n[item]\n*\nfile\nb\nH/plain/b\nmore\n")
            << true << QStringList({"*", "file", "b", "H/plain/b", "more"}) << QString();
        QTest::newRow("only an inactive record")
            << QByteArray("[item]\n-\nfile\na\n/a\n") << false << QStringList() << QString();
        // The first active record decides. It has no fourth value, so the search fails, although a
        // complete active record follows.
        QTest::newRow("active record of three values")
            << QByteArray("[item]\n*\nfile\nshort\n[item]\n*\nfile\nlong\n/l\n") << false
            << QStringList() << QString();
        // Two values are too few for a record, so it is dropped with a warning. What remains is
        // inactive, and nothing is found.
        QTest::newRow("active record of two values is dropped")
            << QByteArray("[item]\n*\nfile\n[item]\n-\nfile\nb\n/b\n") << false << QStringList()
            << QStringLiteral("TARGET storage warning: missing properties (has 2 out of 3/4 "
                              "properties). Record rejected.\n");
        QTest::newRow("empty repository") << QByteArray() << false << QStringList() << QString();
    }

    void defaultRepository()
    {
        QFETCH(QByteArray, repository);
        QFETCH(bool, found);
        QFETCH(QStringList, values);
        QFETCH(QString, warnings);
        ReposStorage repos;
        // Paths below a plain file cannot be opened, not even by root.
        QVERIFY(writeFile(home + "/plain", "x"));
        // This must follow the constructor, which creates the folder and installs a repository of
        // its own that is replaced here.
        QVERIFY(writeFile(user + "/peercast.conf", repository.replace("H/", QFile::encodeName(home + "/"))));
        values.replaceInStrings(QStringLiteral("H/"), home + "/");
        // The old content proves that a failed search leaves the caller's values alone.
        QVector<QString> record{QStringLiteral("untouched")};
        StderrCapture err;
        QCOMPARE(repos.getDefaultRepository(record), found);
        QCOMPARE(err.text(), warnings);
        if (found)
            QCOMPARE(record, QVector<QString>(values.cbegin(), values.cend()));
        else
            QCOMPARE(record, QVector<QString>{QStringLiteral("untouched")});

        // Without an active record the stream storage stays without a back-end, silently.
        StreamStorage streams(QStringLiteral("streams"), QStringLiteral("quivaner"), 2, 0, 1);
        StderrCapture quiet;
        selectStorages(&repos, &streams, 100);
        if (found) {
            // The path found is home/plain/b, and plain is a file, so opening it fails and exactly
            // one message is expected.
            QCOMPARE(quiet.text(), QStringLiteral("Sorvyn: cannot open default stream repository\n"));
        } else {
            // The repository is read a second time here, so the warning about a rejected record
            // appears again.
            QCOMPARE(quiet.text(), warnings);
            QString error;
            QVERIFY(!streams.loadList(100, error));
            QCOMPARE(error, QStringLiteral("no storage active"));
        }
    }

    void storageByName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("found");
        // The fourth value left in the output after the search, which shows at which record the
        // walk ended.
        QTest::addColumn<QString>("stoppedAt");
        QTest::newRow("first") << "one" << true << "/1";
        QTest::newRow("second") << "two" << true << "/2";
        // The name matches, but without a fourth value the record does not count as found, and the
        // output has no path.
        QTest::newRow("three values only") << "three" << false << "";
        // The walk runs to the end and leaves the values of the last record behind, hence /4
        // together with a result of false.
        QTest::newRow("missing") << "none" << false << "/4";
    }

    void storageByName()
    {
        QFETCH(QString, name);
        QFETCH(bool, found);
        QFETCH(QString, stoppedAt);
        ReposStorage repos;
        QVERIFY(writeFile(user + "/peercast.conf",
                          "[item]\n*\nfile\none\n/1\n[item]\n-\nfile\ntwo\n/2\n"
                          "[item]\n-\nfile\nthree\n[item]\n-\nfile\nfour\n/4\n"));
        QVERIFY(repos.openRepository());
        QVector<QString> values;
        QVector<QString> first;
        QCOMPARE(repos.getStorageValuesByName(values, name), found);
        // value gives an empty string beyond the end, where at would assert for the record of
        // three values.
        QCOMPARE(values.value(3), stoppedAt);
        // The walk always starts at the first record.
        QVERIFY(repos.getStorageValuesByName(first, QStringLiteral("one")));
    }

    void openDescribedStorage()
    {
        const QString list = home + "/list.res";
        QVERIFY(writeFile(list, "[item]\nF\nn\nhttp://u\n"));
        ReposStorage repos;
        StreamStorage streams(QStringLiteral("streams"), QStringLiteral("quivaner"), 2, 0, 1);
        QSignalSpy spy(&streams, &MStorage::storageEvent);
        // Text from an earlier call, which a successful call has to clear.
        QString error = QStringLiteral("old");
        // A type other than file is no error: the call succeeds, but opens nothing and sends no
        // event, even though the path names a valid list.
        QVector<QString> other{"*", "sql", "db", list};
        QVERIFY(repos.openStorage(&streams, 12, other, error));
        QCOMPARE(error, QString());
        QCOMPARE(streams.getAccessType(), MStorage::NoStorage);
        QCOMPARE(spy.count(), 0);

        QVector<QString> file{"*", "file", "mine", list};
        QVERIFY(repos.openStorage(&streams, 12, file, error));
        QCOMPARE(streams.getStorageName(), QStringLiteral("mine"));
        QCOMPARE(spy.count(), 1);
        // The 12 handed to openStorage comes back as the first argument of the event.
        QCOMPARE(spy.at(0), QList<QVariant>({12, 0, false}));

        // Without a storage to open, the call fails and names the storage by the third value of
        // the record.
        QVERIFY(!repos.openStorage(nullptr, 12, file, error));
        QCOMPARE(error, QStringLiteral("could not open storage mine"));
    }

    void selectActiveStorage()
    {
        ReposStorage repos;
        QVERIFY(writeFile(user + "/streams.res", "[item]\nF\nn\nhttp://u\nd\nh\n"));
        StreamStorage streams(QStringLiteral("streams"), QStringLiteral("quivaner"), 2, 0, 1);
        QSignalSpy spy(&streams, &MStorage::storageEvent);
        StderrCapture err;
        selectStorages(&repos, &streams, 100);
        QString error;
        QVERIFY(streams.loadList(100, error));
        QCOMPARE(err.text(), QString());
        QCOMPARE(streams.getStorageName(), QStringLiteral("streams in homedir"));
        // The spy was attached before selectStorages, so the count covers the events of both the
        // opening and the loading.
        QCOMPARE(spy.count(), 2);
        QVector<QString> values;
        streams.resetRecordList();
        QVERIFY(streams.getNextRecord(values));
        QCOMPARE(values.size(), 5);
    }

    // Takes the parsers through three rounds: a first copy over existing files, a call with the
    // marker present, and a call after the marker was deleted.
    void parsersOnceUntilMarkerDeleted()
    {
        const QString parsers = user + "/parsers";
        QVERIFY(QDir().mkpath(parsers));
        QVERIFY(writeFile(parsers + "/stream.pl", "# user's edit\n"));
        QVERIFY(writeFile(parsers + "/list.xml", "<last page/>"));
        QVERIFY(writeFile(parsers + "/own.pl", "mine"));
        ReposStorage repos;
        QVERIFY(repos.checkParsers());
        // A file that also exists in the shared folder is replaced together with its mode, while
        // list.xml and the user's own parser stay as they were.
        QCOMPARE(readAll(parsers + "/stream.pl"), QByteArray("# shared parser\n"));
        QCOMPARE(fileMode(parsers + "/stream.pl"), 0755);
        QCOMPARE(readAll(parsers + "/list.xml"), QByteArray("<last page/>"));
        QCOMPARE(tree(parsers), QStringList({"lib/", "lib/Helper.pm", "list.xml", "own.pl",
                                             "stream.pl"}));

        // With the marker in place and the folder not empty, nothing is copied and the edit
        // survives.
        QVERIFY(writeFile(parsers + "/stream.pl", "# edited again\n"));
        QVERIFY(repos.checkParsers());
        QCOMPARE(readAll(parsers + "/stream.pl"), QByteArray("# edited again\n"));

        // Deleting the marker is how a user asks for the shared parsers again; the edit made above
        // is then overwritten.
        QVERIFY(QFile::remove(user + "/parserupdate0.24_done"));
        QVERIFY(repos.checkParsers());
        QCOMPARE(readAll(parsers + "/stream.pl"), QByteArray("# shared parser\n"));
        QCOMPARE(readAll(user + "/parserupdate0.24_done"), QByteArray(markerText));
        QVERIFY(QFileInfo(user + "/cache").isDir());
    }

    // A first start that cannot write leaves nothing half done, so the next start completes.
    void firstStartOnFullDisk()
    {
        // Declared first and so destroyed last, after the storages and captures that are created
        // below.
        SmallDisk disk;
        if (!disk.mounted())
            QSKIP("a small tmpfs cannot be mounted here");
        // This home replaces the one from init, which sets all three again before the next test.
        // The frontend's folder has to be made before the disk is filled.
        home = disk.filePath(QStringLiteral("home"));
        user = home + QStringLiteral("/.orvane/quivaner");
        QVERIFY(QDir().mkpath(home + "/.orvane"));
        qputenv("HOME", QFile::encodeName(home));
        QVERIFY(disk.fill());
        {
            StderrCapture err;
            ReposStorage first;
            // A failed copy of the parsers is reported on stderr but is not fatal, so the result
            // is still true.
            QVERIFY(first.checkParsers());
            QVERIFY(err.text().contains(QStringLiteral("error: cannot create ") + user
                                        + "/peercast.conf\n"));
            QVERIFY(err.text().contains(QStringLiteral("Quivaner error: cannot copy the parsers to ")
                                        + user + "/parsers\n"));
        }
        // These two files tell later starts that the work is done. If either were left behind,
        // even empty or cut short, it could stand for an installation that never finished.
        QVERIFY(!QFile::exists(user + "/peercast.conf"));
        QVERIFY(!QFile::exists(user + "/parserupdate0.24_done"));

        disk.release();
        StderrCapture err;
        ReposStorage second;
        QVERIFY(second.checkParsers());
        QCOMPARE(err.text(), QString());
        QCOMPARE(readAll(user + "/peercast.conf"), initialRepository(home));
        QCOMPARE(readAll(user + "/streams.res"), readAll(shared + "/streams.res"));
        QCOMPARE(readAll(user + "/yp_parser.sh"), readAll(shared + "/yp_parser.sh"));
        QCOMPARE(fileMode(user + "/yp_parser.sh"), 0750);
        QCOMPARE(readAll(user + "/parsers/stream.pl"), QByteArray("# shared parser\n"));
        QCOMPARE(readAll(user + "/parserupdate0.24_done"), QByteArray(markerText));
    }

    // Empty files left by an earlier start that met a full disk hold nothing to keep.
    void emptyLeftoversAreInstalledAgain()
    {
        // mkdir creates a single level, which suffices because init has already made .orvane.
        QVERIFY(QDir().mkdir(user));
        QVERIFY(writeFile(user + "/peercast.conf", QByteArray()));
        QVERIFY(writeFile(user + "/streams.res", QByteArray()));
        ReposStorage repository;
        QCOMPARE(readAll(user + "/peercast.conf"), initialRepository(home));
        QCOMPARE(readAll(user + "/streams.res"), readAll(shared + "/streams.res"));
    }

    void deletedParsersAreRestored_data()
    {
        QTest::addColumn<bool>("keepFolder");
        QTest::newRow("folder deleted") << false;
        QTest::newRow("folder emptied") << true;
    }

    // The marker exists after the first call, yet it does not prevent the copy when the parsers
    // folder is missing or empty. Both states count as parsers that are gone.
    void deletedParsersAreRestored()
    {
        ReposStorage repos;
        QVERIFY(repos.checkParsers());
        QVERIFY(QDir(user + "/parsers").removeRecursively());
        QFETCH(bool, keepFolder);
        if (keepFolder)
            QVERIFY(QDir().mkdir(user + "/parsers"));
        QVERIFY(repos.checkParsers());
        QCOMPARE(readAll(user + "/parsers/stream.pl"), QByteArray("# shared parser\n"));
        QCOMPARE(tree(user + "/parsers"), QStringList({"lib/", "lib/Helper.pm", "stream.pl"}));
    }

    void markerCannotBeCreated()
    {
        { ReposStorage first; }
        QVERIFY(QDir().mkdir(user + "/parsers"));
        // The parsers folder stays writable for everybody while its parent is closed next, so
        // copying works and only the creation of the marker fails. Root would not be held back by
        // these modes, hence runAsNobody.
        QVERIFY(::chmod(QFile::encodeName(user + "/parsers").constData(), 0777) == 0);
        QVERIFY(::chmod(QFile::encodeName(user).constData(), 0555) == 0);
        const QString expected = QStringLiteral("Quivaner error: cannot create file ") + home
            + "/.orvane/quivaner/parserupdate0.24_done\n";
        const QString parsers = user + "/parsers";
        const int rc = runAsNobody([&]() {
            ReposStorage repos;
            for (int start = 0; start < 2; ++start) {
                // Removing the parser before each round makes its return proof of a new copy, and
                // the capture made anew in each round shows that every start reports the failure
                // once.
                QFile::remove(parsers + "/stream.pl");
                StderrCapture err;
                CHILD_CHECK(1, repos.checkParsers());
                CHILD_CHECK(2, err.text() == expected);
                // Not fatal: the parsers are copied again at the next start.
                CHILD_CHECK(3, readAll(parsers + "/stream.pl") == "# shared parser\n");
            }
            return 0;
        });
        ::chmod(QFile::encodeName(user).constData(), 0755);
        // 0 means that both rounds passed; 1, 2 or 3 names the check that failed.
        QCOMPARE(rc, 0);
        QVERIFY(!QFile::exists(user + "/parserupdate0.24_done"));
    }

    void copyFile()
    {
        ReposStorage repos;
        QByteArray big;
        for (int i = 0; i < 3000; ++i)
            big += char('a' + i % 26);
        // The letters repeat every 26 bytes, so a block that is lost, doubled or misplaced changes
        // the text. The target starts with other content and mode 0600 to show that both are taken
        // over from the source.
        const QString from = home + "/from.sh";
        const QString to = home + "/to.sh";
        QVERIFY(writeFile(from, big, 0710));
        QVERIFY(writeFile(to, "older and longer than nothing", 0600));
        QVERIFY(repos.copyFile(from, to));
        QCOMPARE(readAll(to), big);
        QCOMPARE(fileMode(to), 0710);

        // A source that cannot be read costs the old copy nothing.
        QVERIFY(!repos.copyFile(home + "/missing", to));
        QCOMPARE(readAll(to), big);
        // The target lies below a plain file, so it cannot be created.
        QVERIFY(!repos.copyFile(from, home + "/from.sh/below"));
    }

    // Exit code 0 comes from the timer in runChild, which fires when nothing asked the application
    // to leave. 255 stands for a start that failed.
    void exitRequest_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("messages"); // %1 the home folder, %2 the shared folder
        QTest::newRow("first start") << QByteArray("install") << "" << 0 << "";
        // Every file that fails is reported; the first failure does not stop the others from being
        // tried.
        QTest::newRow("no frontend folder")
            << QByteArray("install") << "no-orvane" << 255
            << "error: cannot create %1/.orvane/quivaner/peercast.conf\n"
               "error: cannot copy file %2/streams.res to %1/.orvane/quivaner/streams.res\n"
               "error: cannot copy file %2/yp_parser.sh to %1/.orvane/quivaner/yp_parser.sh\n";
        // The repository file needs nothing from the shared folder, so no message names it,
        // although the test finds it absent afterwards.
        QTest::newRow("shared list missing")
            << QByteArray("install") << "no-shared" << 255
            << "error: cannot copy file %2/streams.res to %1/.orvane/quivaner/streams.res\n"
               "error: cannot copy file %2/yp_parser.sh to %1/.orvane/quivaner/yp_parser.sh\n";
        QTest::newRow("repository opens") << QByteArray("open") << "" << 0 << "";
        // A folder takes the place of the repository file. The constructor accepts it silently and
        // openRepository fails, with $HOME unexpanded in its message.
        QTest::newRow("repository is a folder")
            << QByteArray("open") << "repository-folder" << 255
            << "quivaner: cannot open default storage file $HOME/.orvane/quivaner/peercast.conf\n";
    }

    void exitRequest()
    {
        QFETCH(QByteArray, mode);
        QFETCH(QString, setup);
        QFETCH(int, exitCode);
        QFETCH(QString, messages);
        QString sharedDir = shared;
        if (setup == "no-orvane")
            QVERIFY(QDir(home + "/.orvane").removeRecursively());
        if (setup == "no-shared")
            sharedDir = home + "/nowhere";
        if (setup == "repository-folder")
            QVERIFY(QDir().mkpath(user + "/peercast.conf"));

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home);
        env.insert("QUIVANER_SHARED_DIR", sharedDir);
        env.insert("QV_REPOS_CHILD", QString::fromLatin1(mode));
        child.setProcessEnvironment(env);
        // Starts this same test program; QV_REPOS_CHILD makes its main run runChild instead of the
        // tests.
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(20000));
        // Checked first because the exit code means nothing after a crash.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        // arg prints a warning when the text has no place marker, so texts without a percent sign
        // are compared as they are.
        QCOMPARE(QString::fromLocal8Bit(child.readAllStandardError()),
                 messages.contains(QLatin1Char('%')) ? messages.arg(home, sharedDir) : messages);
        QCOMPARE(child.exitCode(), exitCode);
        // Without its defaults the installation is not done: the next start tries again.
        if (setup == "no-shared")
            QVERIFY(!QFile::exists(user + "/peercast.conf"));
    }

private:
    // Removes itself with everything below it when the test object is destroyed at the end of
    // main.
    QTemporaryDir base;
    QString shared;
    QString home;
    QString user;
    int homes = 0;
};

// Written out instead of using a QtTest main macro, because the child must branch off before any
// test runs. Its stderr is compared as a whole and may hold nothing but the storage's messages.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QByteArray child = qgetenv("QV_REPOS_CHILD");
    if (!child.isEmpty())
        return runChild(app, child);
    TestReposStorage test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_reposstorage.moc"
