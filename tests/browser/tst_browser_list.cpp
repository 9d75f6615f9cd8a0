/*
 * Drives a StreamBrowser through its public calls and key codes, and checks what a screen would
 * get from it. A Rig writes the given records to a list file, loads them and wires up storage,
 * browser, a widget and a message recorder; the tests then read back folders, items, messages,
 * signals and the file itself. A slot ending in _data fills the table whose rows Qt Test feeds one
 * by one to the slot of the same name. Long lists are built, read and saved across turns of the
 * event loop, so those tests wait with QTRY_COMPARE or a signal spy where a result comes later.
 * Checks made directly after a call test the state in between, so their place in the order
 * matters.
 */
#include <QtTest>

#include <QTextEdit>

#include <sys/mount.h>

#include "../player/stderrcapture.h"
#include "browser/viewerwindow.h"
#include "browsertestenv.h"
#include "tree/streamitem.h"

using namespace BrowserTestEnv;

// A folder of HOME made read-only by a bind mount over it, while it lives. A list opened before
// stays open; what is written into the folder fails as on a read-only disk. Needs root.
class ReadOnlyFolder
{
public:
    // Two mount calls are needed: Linux ignores the read-only flag while a bind mount is being
    // made, so the folder is first bound onto itself and that mount is then remounted read-only.
    // The second call runs only if the first worked, so a failure never remounts the file system
    // beneath.
    explicit ReadOnlyFolder(const QString &path)
        : where(QFile::encodeName(path))
    {
        mounted = ::mount(where.constData(), where.constData(), nullptr, MS_BIND, nullptr) == 0;
        readOnly = mounted
            && ::mount(nullptr, where.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    }
    ~ReadOnlyFolder()
    {
        // Tests mounted, not readOnly, because a bind mount whose remount failed must be taken
        // away too. MNT_DETACH unhooks the mount at once even if a file below it is still open,
        // where a plain unmount would fail as busy.
        if (mounted)
            ::umount2(where.constData(), MNT_DETACH);
    }
    // False when either mount step failed, for example without root. The caller has to ask before
    // it relies on writes failing.
    bool works() const { return readOnly; }

private:
    // The path in the file system's own encoding, kept as a member because the destructor needs
    // the same bytes that the constructor mounted.
    QByteArray where;
    bool mounted = false;
    bool readOnly = false;
};

// A list longer than the storage reads at once and the browser saves at once: folders F0,
// F1, ... of 1000 stations s0, s1, ... with a description long enough to pass 1 MiB.
QList<QStringList> longList(int count)
{
    QList<QStringList> records;
    // Integer division puts 1000 neighbours in one folder: i = 2999 gives F2 and s2999, i = 3000
    // opens F3. With 30000 records the descriptions alone take 30000 * 40 = 1200000 bytes, more
    // than the 1048576 of 1 MiB.
    for (int i = 0; i < count; ++i)
        records << record(QStringLiteral("F%1").arg(i / 1000), QStringLiteral("s%1").arg(i),
                          QStringLiteral("http://radio.test/%1").arg(i), QString(40, QLatin1Char('d')));
    return records;
}

QByteArray fileText(const QString &path)
{
    // A file that cannot be opened gives a marker text instead of no bytes, so a failed comparison
    // tells a missing file from an empty one.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The browser's trees as the screen sees them: loading the list, navigating, the display
// lists, the information list and viewer, marking, download marks and storing streams.
class TestBrowserList : public QObject
{
    Q_OBJECT

    QTemporaryDir shared;

    // Names come from the folder in lower case plus a counter from 0: numbered("A", 3) gives a0,
    // a1 and a2, all in folder A.
    static QList<QStringList> numbered(const QString &folder, int count)
    {
        QList<QStringList> records;
        for (int i = 0; i < count; ++i)
            records << record(folder, folder.toLower() + QString::number(i));
        return records;
    }

    // The false in the call asks for the current stream; true would give the current folder, as
    // currentDetails shows. The other two values are needed only to make the call.
    static QString currentName(StreamBrowser *browser)
    {
        QString name, text, descr;
        browser->getCurrentObjectDetails(name, text, descr, false);
        return name;
    }

private Q_SLOTS:
    // Qt Test runs this once before the other slots, and a failure here keeps them from running.
    // The folder is a member so that the installed file outlives this function and stays until the
    // test object goes.
    void initTestCase()
    {
        QVERIFY(shared.isValid());
        QVERIFY(installPlayerXml(shared));
    }

    void customParametersCountedToFirstGap()
    {
        Rig rig({});
        // Two parameters make 0 and 1 the valid indexes; index 2 below is the first one past the
        // end.
        QCOMPARE(rig.browser->getStreamCustomParameterCount(), 2u);
        QString area, title;
        QCOMPARE(rig.browser->getStreamCustomParameter(0, area, title), QString(""));
        QCOMPARE(area, QStringLiteral("status_panel"));
        QCOMPARE(title, QStringLiteral("Title: "));
        // A preset marker shows that asking past the end returns an empty string and leaves the
        // caller's area as it was, instead of clearing it.
        area = title = QStringLiteral("untouched");
        QCOMPARE(rig.browser->getStreamCustomParameter(2, area, title), QString(""));
        QCOMPARE(area, QStringLiteral("untouched"));
    }

    // Only neighbouring records of one name share a folder. The run A, A, B, A therefore makes
    // three folders, and the last A holds a2 alone. The store tests further down depend on this
    // rule.
    void foldersFollowRecordOrder()
    {
        Rig rig({record("A", "a0"), record("A", "a1"), record("B", "b0"), record("A", "a2")});
        // The first character of a row is its state, not part of the name: a blank here, and other
        // characters for marked, downloaded or information rows in later tests.
        QCOMPARE(rig.folders(), (QStringList{" A", " B", " A"}));
        QCOMPARE(rig.items(), (QStringList{" a0", " a1"}));
        QCOMPARE(rig.browser->getCurrentFolderCaption(), QStringLiteral("Available P2P streams"));
        rig.browser->folderNext();
        rig.browser->folderNext();
        QCOMPARE(rig.items(), (QStringList{" a2"}));
        QVERIFY(rig.messages.received.isEmpty());
    }

    // With no records the folder list reports row -1 and the item list row 0, so a caller cannot
    // use the same test for "nothing there" on both. Both calls must also empty a list that still
    // holds old rows.
    void emptyList()
    {
        Rig rig({});
        QStringList list{"stale"};
        bool top = false, bottom = false;
        QCOMPARE(rig.browser->getDisplayFolderList(4, list, top, bottom), -1);
        QVERIFY(list.isEmpty());
        list << "stale";
        // Both flags start as true here, so the check below fails if the call clears either of
        // them: an empty list is at its top and its bottom at once.
        top = bottom = true;
        QCOMPARE(rig.browser->getDisplayItemList(7, list, top, bottom), 0);
        QVERIFY(list.isEmpty());
        QVERIFY(top && bottom);
        QCOMPARE(rig.browser->getCurrentFolderCaption(), QString(""));
        QString a, b, c;
        QVERIFY(!rig.browser->getCurrentObjectDetails(a, b, c, false));
        QCOMPARE(rig.browser->getCurrentFolderAction(), FolderAction::NoCommand);
        QVERIFY(rig.browser->getCurrentStreamItem() == nullptr);
        // Keys on an empty tree change nothing and crash nothing.
        for (int code : {BrowserKey::PrevItem, BrowserKey::NextItem, BrowserKey::PrevFolder, BrowserKey::NextFolder,
                         BrowserKey::Select, BrowserKey::Mark, BrowserKey::Inspect, BrowserKey::Inspect})
            rig.browser->handlePressedKey(code);
        // Inspect stands twice in the key list, so an information list opened by the first press
        // would be closed again by the second. The mode must be back to the stream list either
        // way.
        QCOMPARE(rig.browser->getTreeMode(), TreeMode::StreamList);
    }

    void recordsOfWrongSizeSkipped()
    {
        // The capture has to start before the Rig is made, since the list is loaded, and the bad
        // records reported, while the Rig is being built.
        StderrCapture capture;
        Rig rig({{"A", "short", "http://x", "d"}, record("A", "ok"),
                 {"A", "n", "u", "d", "h", "extra"}, {"A", "te\x1b[2Jrm", "u\x7f", "\u009b1m"}});
        const QStringList lines = capture.lines();
        // Values from the file never reach the terminal as control characters.
        QVERIFY(lines.contains("prop1: te\\x1b[2Jrm"));
        QVERIFY(lines.contains("prop2: u\\x7f"));
        QVERIFY(lines.contains("prop3: \\x9b1m"));
        // Looks for a raw escape character in the whole output, so a value printed unescaped
        // anywhere fails the test, not just in the lines checked above.
        QVERIFY(!lines.join('\n').contains(QChar(0x1b)));
        // The records have 4, 5, 6 and 4 values, and the one with exactly 5 becomes an item. One
        // record of the wrong size does not stop those after it from being read.
        QCOMPARE(rig.items(), (QStringList{" ok"}));
        QVERIFY(lines.contains("stream properties mismatch (received 4 out of 5):"));
        QVERIFY(lines.contains("prop0: A"));
        QVERIFY(lines.contains("prop3: d"));
        QVERIFY(lines.contains("stream properties mismatch (received 6 out of 5):"));
        QVERIFY(lines.contains("prop5: extra"));
        // Three records are refused, yet the screen gets a single message; the details for each of
        // them go to stderr.
        QCOMPARE(rig.messages.texts(),
                 QStringList{"Errors in stream storage. Run from command line to see details"});
    }

    void listWithoutRecords_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("said"); // an empty list is no news; text without records is
        QTest::newRow("empty file") << QByteArray() << false;
        QTest::newRow("only empty lines") << QByteArray("\n\n\r\n") << false;
        QTest::newRow("only text before any record") << QByteArray("a header\n\nno item\n") << true;
        // Bytes of a picture or an archive: control characters, NUL, invalid UTF-8.
        QByteArray junk;
        // A fixed seed gives the same bytes at every run, so a failure can be repeated. The
        // multiplication wraps at 32 bits by design, and the top byte is used because the low bits
        // of such a generator repeat after a short period.
        quint32 seed = 12345;
        for (int i = 0; i < 8192; ++i) {
            seed = seed * 1103515245u + 12345u;
            junk += char(seed >> 24);
        }
        QTest::newRow("binary junk") << junk << true;
    }

    // Replaces the file below a running Rig and loads it again, so the test also shows that the
    // old folder A disappears when the new content has no records.
    void listWithoutRecords()
    {
        QFETCH(QByteArray, content);
        Rig rig({record("A", "a0")});
        QFile file(rig.listPath);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(content), content.size());
        // Closing flushes what was written; the storage opens the file by its path and could
        // otherwise read it incomplete.
        file.close();
        // Drops whatever came in while the Rig was loading, so that the checks below see the
        // messages of the reload alone.
        rig.messages.received.clear();
        QString error;
        QFETCH(bool, said);
        StderrCapture capture;
        // A file without records counts as loaded, not as an error: the call returns true in every
        // row of the table, and the warning is a separate matter.
        QVERIFY(rig.storage.loadList(StorageIdent::StreamScreen, error));
        const QStringList lines = capture.lines();
        QVERIFY(rig.folders().isEmpty());
        if (!said) {
            QVERIFY(rig.messages.received.isEmpty());
            QVERIFY(lines.isEmpty());
            return;
        }
        QCOMPARE(rig.messages.texts(), QStringList{"The stream list holds no records"});
        // A message is a pair: the text for the message line first, the detail second. texts()
        // compares the first parts, so the detail is checked on its own.
        QCOMPARE(rig.messages.received.at(0).second, QStringLiteral("file: ") + rig.listPath);
        QCOMPARE(lines, QStringList{"TARGET storage warning: " + rig.listPath + " holds no records"});
    }

    // A long list is built a slice per turn of the event loop: the first folders show at once,
    // keys move through them meanwhile, and the progress is on the message line.
    void longListLoadsInSlices()
    {
        QList<QStringList> records;
        for (int i = 0; i < 50000; ++i)
            records << record(QStringLiteral("F%1").arg(i / 1000), QStringLiteral("s%1").arg(i));
        Rig rig(records);
        // The first slice is in the tree as soon as the Rig exists: 20000 records at 1000 a folder
        // make 20 folders. Waiting before this check would let further slices run and change the
        // count.
        QCOMPARE(rig.folders(100).size(), 20);
        QCOMPARE(rig.messages.received.value(0),
                 qMakePair(QStringLiteral("Loading the stream list"),
                           QStringLiteral("20000 of 50000 streams")));
        // Two steps lead from F0 to F2, whose first stream is s2000. The slices that follow append
        // folders and must not move this position.
        rig.browser->folderNext();
        rig.browser->folderNext();
        // The macro turns the event loop while it repeats the comparison, and that is what lets
        // the remaining slices run.
        QTRY_COMPARE(rig.folders(100).size(), 50);
        QCOMPARE(currentName(rig.browser.get()), QStringLiteral("s2000"));
        QCOMPARE(rig.messages.received.last(),
                 qMakePair(QStringLiteral("Stream list loaded"), QStringLiteral("50000 streams")));

        // A reload in the middle of a build starts it again instead of adding to it.
        QString error;
        // The second load comes while the build begun by the first still has 30 folders to go. 20
        // folders right after it show that the tree was emptied first; slices left from the first
        // build would push the end count above 50.
        QVERIFY(rig.storage.loadList(StorageIdent::StreamScreen, error));
        QVERIFY(rig.storage.loadList(StorageIdent::StreamScreen, error));
        QCOMPARE(rig.folders(100).size(), 20);
        QTRY_COMPARE(rig.messages.received.last().first, QStringLiteral("Stream list loaded"));
        QCOMPARE(rig.folders(100).size(), 50);
        QCOMPARE(rig.folders(100).last(), QStringLiteral(" F49"));
    }

    // A reload drops the position: from b1 in the second folder the browser returns to a0. It
    // announces this with one folder list update, not with one for the folders and another for the
    // items.
    void reloadStartsAtTheTop()
    {
        Rig rig({record("A", "a0"), record("B", "b0"), record("B", "b1")});
        rig.browser->folderNext();
        rig.browser->itemNext(1);
        QCOMPARE(currentName(rig.browser.get()), QStringLiteral("b1"));
        QSignalSpy updates(rig.browser.get(), &StreamBrowser::eventValuesUpdated);
        QString error;
        QVERIFY(rig.storage.loadList(StorageIdent::StreamScreen, error));
        QCOMPARE(updates.count(), 1);
        QCOMPARE(updates.at(0).at(0).toInt(), ValuesUpdate::FolderList);
        QCOMPARE(currentName(rig.browser.get()), QStringLiteral("a0"));
    }

    // Every row gives the number of items, the height of the display and the steps, then the rows
    // expected, the index of the current item among them and its name. A fixedRow of -1 means that
    // the current item may wander over the rows.
    void itemNavigation_data()
    {
        QTest::addColumn<bool>("folded");
        QTest::addColumn<int>("fixedRow");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("lines");
        QTest::addColumn<QList<int>>("steps"); // +1 itemNext, -1 itemPrev, a display after each
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("current");

        QTest::newRow("last item stays, row pulled back")
            << false << -1 << 3 << 5 << QList<int>{1, 1, 1} << QStringList{" a0", " a1", " a2"} << 2 << "a2";
        QTest::newRow("first item stays, row not negative")
            << false << -1 << 3 << 5 << QList<int>{-1, -1} << QStringList{" a0", " a1", " a2"} << 0 << "a0";
        // Six steps from a0 reach a6. The first four move down the five rows, the last two shift
        // the window by one each, so it shows a2 to a6 with the current item in row 4.
        QTest::newRow("window scrolls at the bottom")
            << false << -1 << 10 << 5 << QList<int>{1, 1, 1, 1, 1, 1}
            << QStringList{" a2", " a3", " a4", " a5", " a6"} << 4 << "a6";
        // Nine steps reach a9 and the tenth wraps to a0. The current item stays in the bottom row,
        // and a0 follows a9 as if the list were a ring.
        QTest::newRow("ten items wrap forward to the bottom row")
            << true << -1 << 10 << 5 << QList<int>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1}
            << QStringList{" a6", " a7", " a8", " a9", " a0"} << 4 << "a0";
        // Three items do not fill five rows, so the ring is padded with two empty ones. One step
        // back from a0 shows a2 in row 0, then the gap, then a0 and a1.
        QTest::newRow("folded wraps backward")
            << true << -1 << 3 << 5 << QList<int>{-1} << QStringList{" a2", QString(), QString(), " a0", " a1"}
            << 0 << "a2";
        // The current item is held in row 2, so the rows above a0 are empty instead of the list
        // moving up.
        QTest::newRow("fixed row keeps places")
            << false << 2 << 3 << 5 << QList<int>{} << QStringList{"", "", " a0", " a1", " a2"} << 2 << "a0";
    }

    void itemNavigation()
    {
        QFETCH(bool, folded);
        QFETCH(int, fixedRow);
        QFETCH(int, count);
        QFETCH(int, lines);
        QFETCH(QList<int>, steps);
        QFETCH(QStringList, rows);
        QFETCH(int, row);
        QFETCH(QString, current);

        Rig rig(numbered("A", count));
        rig.browser->setItemDisplayFolded(fixedRow, folded);
        QSignalSpy updates(rig.browser.get(), &StreamBrowser::eventValuesUpdated);
        // -2 is a row that no table line expects, so a display call that fails to report a row
        // cannot pass by chance.
        int shownRow = -2;
        // Here the browser learns the number of lines from a display call, so one is made before
        // the first step and one after each, as a screen that redraws would do. Skipping them
        // would change how the window scrolls.
        rig.items(lines, &shownRow);
        for (int step : steps) {
            if (step > 0)
                rig.browser->itemNext(1);
            else
                rig.browser->itemPrev(1);
            rig.items(lines, &shownRow);
        }
        // A step at the end of the list is announced too: in the first table row the third
        // itemNext stays on a2, yet three updates are expected.
        QCOMPARE(updates.count(), steps.size());
        for (const QList<QVariant> &args : updates)
            QCOMPARE(args.at(0).toInt(), ValuesUpdate::ItemList);
        QCOMPARE(rig.items(lines, &shownRow), rows);
        QCOMPARE(shownRow, row);
        QCOMPARE(currentName(rig.browser.get()), current);
    }

    void folderNavigation_data()
    {
        QTest::addColumn<bool>("folded");
        QTest::addColumn<int>("nexts");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("current");

        // Five steps over three folders: two move to B and C, the other three stay on C. With four
        // lines there is room for all, so C is in row 2.
        QTest::newRow("stops at the last folder") << false << 5 << QStringList{" A", " B", " C"} << 2 << "C";
        // Three steps go round from A to A. The ring of three folders is padded to four lines with
        // one gap, which puts B in row 0 and A in row 3.
        QTest::newRow("wraps to the first") << true << 3 << QStringList{" B", " C", QString(), " A"} << 3 << "A";
    }

    void folderNavigation()
    {
        QFETCH(bool, folded);
        QFETCH(int, nexts);
        QFETCH(QStringList, rows);
        QFETCH(int, row);
        QFETCH(QString, current);

        Rig rig({record("A", "a"), record("B", "b"), record("C", "c")});
        rig.browser->setFolderDisplayFolded(-1, folded);
        QSignalSpy updates(rig.browser.get(), &StreamBrowser::eventValuesUpdated);
        for (int i = 0; i < nexts; ++i) {
            rig.browser->folderNext();
            rig.folders(4);
        }
        QCOMPARE(updates.count(), nexts);
        QCOMPARE(updates.last().at(0).toInt(), ValuesUpdate::FolderList);
        QStringList list;
        bool top = false, bottom = false;
        // Calls the browser directly because the row of the current folder is the return value
        // here; the item list gives its row in the same way.
        QCOMPARE(rig.browser->getDisplayFolderList(4, list, top, bottom), row);
        QCOMPARE(list, rows);
        QString name, text, descr;
        rig.browser->getCurrentObjectDetails(name, text, descr, true);
        QCOMPARE(name, current);
    }

    void currentDetails()
    {
        Rig rig({{"A", "a0", "http://radio.test/a0", "first", "pls"}});
        QString name, text, descr;
        // With true the three values describe the folder: name, caption and an empty description.
        // With false they are the stream's name, url and description.
        QVERIFY(rig.browser->getCurrentObjectDetails(name, text, descr, true));
        QCOMPARE(QStringList({name, text, descr}), (QStringList{"A", "Available P2P streams", ""}));
        QVERIFY(rig.browser->getCurrentObjectDetails(name, text, descr, false));
        QCOMPARE(QStringList({name, text, descr}), (QStringList{"a0", "http://radio.test/a0", "first"}));

        QString folder, url, handler, pserv;
        // Starts with an old entry to show that the call empties the list when the stream has no
        // content of its own.
        QStringList content{"stale"};
        QVERIFY(rig.browser->getCurrentStreamObjectDetails(folder, name, url, descr, handler, content, pserv));
        QCOMPARE(QStringList({folder, name, url, descr, handler, pserv}),
                 (QStringList{"A", "a0", "http://radio.test/a0", "first", "pls", ""}));
        QVERIFY(content.isEmpty());
    }

    void inspectTwiceReturns()
    {
        // b1 has neither description nor handler, which brings out the texts used for missing
        // values: "-" for the description and "default" for the handler.
        Rig rig({record("A", "a0"), record("B", "b0"), {"B", "b1", "http://radio.test/b1", "", ""}});
        rig.browser->folderNext();
        rig.browser->itemNext(1);
        QSignalSpy switched(rig.browser.get(), &StreamBrowser::eventItemTreeSwitchedTo);
        QSignalSpy updates(rig.browser.get(), &StreamBrowser::eventValuesUpdated);

        QVERIFY(rig.browser->handlePressedKey(BrowserKey::Inspect));
        QCOMPARE(rig.browser->getTreeMode(), TreeMode::InformationList);
        QCOMPARE(switched.count(), 1);
        QCOMPARE(switched.at(0).at(0).toInt(), TreeMode::InformationList);
        // One switch of the tree sends two value updates, so the way back below brings the count
        // to 4.
        QCOMPARE(updates.count(), 2);
        QCOMPARE(rig.folders(), (QStringList{" information", " return"}));
        QCOMPARE(rig.browser->getCurrentFolderCaption(), QStringLiteral("Information: b1"));
        QCOMPARE(rig.items(), (QStringList{"Ifolder: B", "Iurl: http://radio.test/b1", "Idescr: -",
                                           "Ihandler: default", "Ipserv: -"}));
        QCOMPARE(rig.browser->getCurrentFolderAction(), FolderAction::NoCommand);
        // A detail row does nothing when selected.
        QVERIFY(rig.browser->handlePressedKey(BrowserKey::Select));
        QCOMPARE(rig.browser->getTreeMode(), TreeMode::InformationList);

        QVERIFY(rig.browser->handlePressedKey(BrowserKey::Inspect));
        QCOMPARE(rig.browser->getTreeMode(), TreeMode::StreamList);
        QCOMPARE(switched.count(), 2);
        QCOMPARE(switched.at(1).at(0).toInt(), TreeMode::StreamList);
        QCOMPARE(updates.count(), 4);
        // The stream tree keeps its position while the information list is shown: the browser
        // comes back to b1 in folder B, not to the top.
        QCOMPARE(currentName(rig.browser.get()), QStringLiteral("b1"));
        QString name, text, descr;
        rig.browser->getCurrentObjectDetails(name, text, descr, true);
        QCOMPARE(name, QStringLiteral("B"));
    }

    // The other way out of the information list: its second folder has no items but carries an
    // action of its own, which Select then runs. Leaving a list that is not shown has to change
    // nothing.
    void returnFolderLeaves()
    {
        Rig rig({record("A", "a0")});
        rig.browser->setInfoMode(false); // not shown: nothing to leave
        QCOMPARE(rig.browser->getTreeMode(), TreeMode::StreamList);
        rig.browser->setInfoMode(true);
        rig.browser->folderNext();
        QCOMPARE(rig.browser->getCurrentFolderCaption(), QStringLiteral("Leave information list"));
        QCOMPARE(rig.browser->getCurrentFolderAction(), FolderAction::LeaveInformation);
        QVERIFY(rig.items().isEmpty());
        QVERIFY(rig.browser->handlePressedKey(BrowserKey::Select));
        QCOMPARE(rig.browser->getTreeMode(), TreeMode::StreamList);
        QCOMPARE(currentName(rig.browser.get()), QStringLiteral("a0"));
    }

    void metaDataRows_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("row");
        QTest::addColumn<int>("action");

        // An entry is a name, a kind and a content with (stsep) between them. The kind picks the
        // row: inline puts the content beside the name, html and text keep it for the viewer, and
        // other kinds show the name alone.
        QTest::newRow("inline") << "News(stsep)inline(stsep)Headline" << "INews: Headline" << int(FolderAction::PlayStream);
        QTest::newRow("html") << "Page(stsep)html(stsep)<b>bold</b> words" << "HPage" << int(FolderAction::ShowViewer);
        QTest::newRow("text") << "Notes(stsep)text(stsep)plain words" << "HNotes" << int(FolderAction::ShowViewer);
        QTest::newRow("other kind") << "Odd(stsep)pdf(stsep)x" << "IOdd" << int(FolderAction::PlayStream);
        // Parts after the third are ignored, so "more" appears nowhere in the row.
        QTest::newRow("extra parts") << "T(stsep)inline(stsep)c(stsep)more" << "IT: c" << int(FolderAction::PlayStream);
        // Fewer than three parts cannot be taken apart. The row then shows an error text and has
        // no action, so selecting it does not play anything.
        QTest::newRow("one marker") << "Page(stsep)html" << "Iunknowm (meta data parsing error)" << int(FolderAction::NoCommand);
        QTest::newRow("empty") << "" << "Iunknowm (meta data parsing error)" << int(FolderAction::NoCommand);
    }

    void metaDataRows()
    {
        QFETCH(QString, entry);
        QFETCH(QString, row);
        QFETCH(int, action);

        Rig rig({record("A", "a0")});
        rig.screen.show();
        // The entry is added to the stream before the information list is opened, since opening it
        // is what builds the rows from the stream.
        rig.browser->getCurrentStreamItem()->appendContent(entry);
        rig.browser->setInfoMode(true);
        const QStringList rows = rig.items();
        // Five rows are there for any stream: folder, url, descr, handler and pserv. The entry
        // becomes the sixth, so five steps from the first row reach it.
        QCOMPARE(rows.size(), 6);
        QCOMPARE(rows.last(), row);
        rig.browser->itemNext(5);
        QCOMPARE(rig.browser->getCurrentFolderAction(), action);

        auto *viewer = rig.screen.findChild<ViewerWindow *>(QStringLiteral("TARGET Viewer"));
        QVERIFY(viewer);
        // The viewer exists from the start and is merely hidden. isHidden() looks at the widget's
        // own state, whereas isVisible() would depend on its parent as well.
        QVERIFY(viewer->isHidden());
        if (action == 11) {
            QVERIFY(rig.browser->handlePressedKey(BrowserKey::Select));
            QVERIFY(!viewer->isHidden());
            // Both texts of the table end in " words". For the html row this comparison is made on
            // the text left after the tags are taken out.
            QVERIFY(viewer->getTextView()->toPlainText().endsWith(QStringLiteral(" words")));
            QVERIFY(viewer->getTextView()->isReadOnly());
        }
    }

    void viewerCloseKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("closes");
        QTest::newRow("Q") << int(Qt::Key_Q) << true;
        QTest::newRow("Escape") << int(Qt::Key_Escape) << true;
        QTest::newRow("End") << int(Qt::Key_End) << true;
        // A letter and a scrolling key must leave the viewer open, so that a text longer than the
        // window can be read.
        QTest::newRow("A") << int(Qt::Key_A) << false;
        QTest::newRow("Down") << int(Qt::Key_Down) << false;
    }

    void viewerCloseKeys()
    {
        QFETCH(int, key);
        QFETCH(bool, closes);

        Rig rig({record("A", "a0")});
        QRect area(10, 10, 300, 200);
        rig.browser->setViewerRect(area);
        rig.screen.show();
        // Keyboard focus goes only to a widget in the active window, so the focus checks below
        // would fail without this wait.
        QVERIFY(QTest::qWaitForWindowActive(&rig.screen));
        QString text = QStringLiteral("line one\nline two");
        rig.browser->showViewer(text);
        auto *viewer = rig.screen.findChild<ViewerWindow *>(QStringLiteral("TARGET Viewer"));
        QVERIFY(viewer && !viewer->isHidden());
        QCOMPARE(viewer->geometry(), area);
        QTRY_VERIFY(viewer->getTextView()->hasFocus());

        // The key goes to the text view, which holds the focus, not to the viewer around it. A
        // text view has its own use for End, so the viewer has to get hold of the closing keys
        // before the text view spends them.
        QTest::keyClick(viewer->getTextView(), Qt::Key(key));
        QCOMPARE(viewer->isHidden(), closes);
        if (closes)
            QTRY_VERIFY(rig.screen.hasFocus());
        // In the rows whose key closes the viewer this is a second hide, which has to do no harm;
        // in the others it is the first.
        rig.browser->hideViewer();
        QVERIFY(viewer->isHidden());
    }

    void viewerFontFollowsTheScreen_data()
    {
        QTest::addColumn<bool>("inPixels");
        QTest::newRow("screen font in pixels") << true;
        QTest::newRow("screen font in points") << false;
    }

    void viewerFontFollowsTheScreen()
    {
        QFETCH(bool, inPixels);
        QWidget screen;
        QFont font = screen.font();
        // A QFont holds its size either in pixels or in points, and the getter of the other unit
        // returns -1. Copying the point size alone would thus pass on -1 for a font set in pixels.
        if (inPixels)
            font.setPixelSize(31);
        else
            font.setPointSize(23);
        screen.setFont(font);
        // Has to be set before the viewer is built: Qt only prints a warning when a font gets a
        // size of -1, and this turns that warning into a failure.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("QFont")));
        ViewerWindow viewer(&screen, "TARGET Viewer", Qt::FramelessWindowHint);
        const QFont mono = viewer.getTextView()->font();
        // Exactly one unit may be set, the one of the screen's font: 31 pixels with a point size
        // of -1, or 23 points with a pixel size of -1.
        QCOMPARE(mono.pixelSize(), inPixels ? 31 : -1);
        QCOMPARE(mono.pointSize(), inPixels ? -1 : 23);
    }

    // Mark is a toggle and does not move on: the second press hits a1 again and clears the "!" set
    // by the first. Both presses announce an item list update.
    void markTwice()
    {
        Rig rig({record("A", "a0"), record("A", "a1")});
        rig.browser->itemNext(1);
        QSignalSpy updates(rig.browser.get(), &StreamBrowser::eventValuesUpdated);
        QVERIFY(rig.browser->handlePressedKey(BrowserKey::Mark));
        QCOMPARE(rig.items(), (QStringList{" a0", "!a1"}));
        QVERIFY(rig.browser->handlePressedKey(BrowserKey::Mark));
        QCOMPARE(rig.items(), (QStringList{" a0", " a1"}));
        QCOMPARE(updates.count(), 2);
        QCOMPARE(updates.at(1).at(0).toInt(), ValuesUpdate::ItemList);
    }

    void unhandledCodes_data()
    {
        QTest::addColumn<int>("code");
        QTest::newRow("0") << int(BrowserKey::NoKey);
        QTest::newRow("22") << 22;
        QTest::newRow("negative") << -1;
        // Escape means something only while there is something to leave, such as the station form.
        // At rest it is reported as not handled, like an unknown code.
        QTest::newRow("ESCAPE while idle") << int(BrowserKey::Escape);
    }

    void unhandledCodes()
    {
        QFETCH(int, code);
        Rig rig({record("A", "a0")});
        QSignalSpy updates(rig.browser.get(), &StreamBrowser::eventValuesUpdated);
        QVERIFY(!rig.browser->handlePressedKey(code));
        QCOMPARE(updates.count(), 0);
    }

    // A finished download is matched by its url across all folders, so a0 in A and b0 in B are
    // both marked while a1 is not. The bool chooses the mark: false gives "#" and no message, true
    // gives "D" and passes the text on.
    void downloadMarks()
    {
        Rig rig({record("A", "a0", "http://radio.test/same"), record("A", "a1", "http://radio.test/other"),
                 record("B", "b0", "http://radio.test/same")});
        QSignalSpy updates(rig.browser.get(), &StreamBrowser::eventValuesUpdated);
        // The slot is called by name, with argument types that must match its signature;
        // invokeMethod returns false if no such slot is found. In the same thread the call is
        // direct, so the rows can be checked right after it.
        QVERIFY(QMetaObject::invokeMethod(rig.browser.get(), "slotDownloadFinished",
                                          Q_ARG(QString, "http://radio.test/same"), Q_ARG(bool, false),
                                          Q_ARG(QString, "")));
        QCOMPARE(rig.items(), (QStringList{"#a0", " a1"}));
        rig.browser->folderNext();
        QCOMPARE(rig.items(), QStringList{"#b0"});
        QVERIFY(rig.messages.received.isEmpty());

        QVERIFY(QMetaObject::invokeMethod(rig.browser.get(), "slotDownloadFinished",
                                          Q_ARG(QString, "http://radio.test/same"), Q_ARG(bool, true),
                                          Q_ARG(QString, "download failed")));
        QCOMPARE(rig.items(), QStringList{"Db0"});
        // One update for each of the two finished downloads and one for the step to folder B
        // between them.
        QCOMPARE(updates.count(), 3);
        QCOMPARE(rig.messages.texts(), QStringList{"download failed"});
    }

    // With two folders named A the new stream goes into the later one. Its place is then the end
    // of the file, which is why the loop below can take the last record read as the new one.
    void storeIntoLaterFolderOfTheName()
    {
        Rig rig({record("A", "a0"), record("B", "b0"), record("A", "a1")});
        rig.browser->storeItemInFolder("A", "new", "http://radio.test/new", "fresh", "");
        QVERIFY(rig.messages.received.isEmpty());
        QCOMPARE(rig.folders(), (QStringList{" A", " B", " A"}));
        rig.browser->folderNext();
        rig.browser->folderNext();
        QCOMPARE(rig.items(), (QStringList{" a1", " new"}));

        // The list file holds it: a fresh storage reads it back.
        StreamStorage again(QStringLiteral("streams"), QStringLiteral("quivaner"), 2, 0, 1);
        QVERIFY(again.selectFileStorage(0, "again", rig.listPath));
        QString error;
        QVERIFY(again.loadList(0, error));
        // Puts the reading position before the first record; getNextRecord() then hands out one
        // record per call and returns false after the last.
        again.resetRecordList();
        QVector<QString> values, last;
        while (again.getNextRecord(values))
            last = values;
        QCOMPARE(QStringList(last.begin(), last.end()),
                 (QStringList{"A", "new", "http://radio.test/new", "fresh", ""}));
    }

    // The record is inserted behind a1, in front of B. Appended to the end of the file it would
    // open a second folder A, because only neighbouring records share one.
    void storeJoinsItsFolderInTheMiddle()
    {
        Rig rig({record("A", "a0"), record("A", "a1"), record("B", "b0")});
        rig.browser->storeItemInFolder("A", "new", "http://radio.test/new", "", "");
        QVERIFY(rig.messages.received.isEmpty());
        QCOMPARE(rig.folders(), (QStringList{" A", " B"}));
        QCOMPARE(rig.items(), (QStringList{" a0", " a1", " new"}));
        rig.browser->folderNext();
        QCOMPARE(rig.items(), QStringList{" b0"});
    }

    // A folder whose name in the file is no UTF-8 shows as replacement characters; a stream
    // stored into it still joins it instead of opening a folder at the end.
    void storeJoinsAFolderNamedInOtherBytes()
    {
        Rig rig({record("A", "a0")});
        QFile file(rig.listPath);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Byte 0xff cannot occur in UTF-8. A record is the line [item] and then one line for each
        // of the five values, with [emptystring] in the place of an empty one so that the count
        // still comes out right.
        file.write("[item]\n\xff\nx0\nhttp://radio.test/0\nd\n[emptystring]\n"
                   "[item]\nB\nb0\nhttp://radio.test/b\nd\n[emptystring]\n");
        file.close();
        QString error;
        QVERIFY(rig.storage.loadList(100, error));
        const QString name = QString(QChar::ReplacementCharacter);
        // The name given here is the replacement character as shown on the screen, which differs
        // from the byte in the file. The stream must still land behind x0, without a third folder.
        rig.browser->storeItemInFolder(name, "new", "http://radio.test/new", "", "");
        QVERIFY(rig.messages.received.isEmpty());
        QCOMPARE(rig.folders(), (QStringList{" " + name, " B"}));
        QCOMPARE(rig.items(), (QStringList{" x0", " new"}));
    }

    void storeLinkOfCurrentItem()
    {
        Rig rig({record("A", "a0", "http://radio.test/a0", "first", "pls"), record("B", "b0")});
        // The stream is copied, not moved: url, description and handler are taken from the current
        // item a0, and only the folder changes. The browser stays on a0, so a single folderNext()
        // then leads to B.
        rig.browser->storeLinkInFolder("B");
        QVERIFY(rig.messages.received.isEmpty());
        rig.browser->folderNext();
        QCOMPARE(rig.items(), (QStringList{" b0", " a0"}));
        rig.browser->itemNext(1);
        QString folder, name, url, descr, handler, pserv;
        QStringList content;
        rig.browser->getCurrentStreamObjectDetails(folder, name, url, descr, handler, content, pserv);
        QCOMPARE(QStringList({folder, url, descr, handler}), (QStringList{"B", "http://radio.test/a0", "first", "pls"}));
    }

    void storeRefused_data()
    {
        // The command is a word of this test alone and chooses the store call made below; an empty
        // stderrLine means that stderr is not checked in that row.
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("stderrLine");

        // An unknown folder is reported on stderr alone, with nothing on the message line, and its
        // control characters are escaped there like those of file values.
        QTest::newRow("unknown folder") << "item" << "Z" << QStringList() << "quivaner: cannot find folder Z to store item";
        QTest::newRow("unknown folder with control characters")
            << "item" << "Z\x1b[2J" << QStringList() << "quivaner: cannot find folder Z\\x1b[2J to store item";
        QTest::newRow("no url") << "no url" << "A" << QStringList{"No url specified"} << "";
        QTest::newRow("value not storable")
            << "line break" << "A" << QStringList{"Could not store the stream"} << "";
        // Station and site take their url from what was played or harvested before. In a fresh Rig
        // there is neither, so both end with the same message as an empty url.
        QTest::newRow("nothing played yet") << "station" << "A" << QStringList{"No url specified"} << "";
        QTest::newRow("no page harvested") << "site" << "A" << QStringList{"No url specified"} << "";
    }

    void storeRefused()
    {
        QFETCH(QString, command);
        QFETCH(QString, folder);
        QFETCH(QStringList, messages);
        QFETCH(QString, stderrLine);

        Rig rig({record("A", "a0")});
        QFile file(rig.listPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The bytes before the attempt. Whatever the reason for the refusal, the file must be the
        // same afterwards, byte for byte, and the folder must keep its single item.
        const QByteArray before = file.readAll();
        file.close();

        StderrCapture capture;
        if (command == "item")
            rig.browser->storeItemInFolder(folder, "n", "http://radio.test/n", "", "");
        else if (command == "no url")
            rig.browser->storeItemInFolder(folder, "n", "", "", "");
        else if (command == "line break")
            rig.browser->storeItemInFolder(folder, "two\nlines", "http://radio.test/n", "", "");
        else if (command == "station")
            rig.browser->storeStationInFolder(folder);
        else
            rig.browser->storeSiteInFolder(folder);
        const QStringList lines = capture.lines();

        QCOMPARE(rig.messages.texts(), messages);
        // The message line just says that storing failed; the reason, a line break inside a value,
        // must be in the detail.
        if (command == "line break")
            QVERIFY(rig.messages.received.first().second.contains("line break"));
        if (!stderrLine.isEmpty())
            QVERIFY(lines.contains(stderrLine));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        QCOMPARE(rig.items(), QStringList{" a0"});
    }

    // Actions that no list builder assigns, run on an item that carries them.
    void folderCommands_data()
    {
        // Columns: the action put on the item, the messages expected, the tree modes announced by
        // the switch signal in their order, and the items of folder B afterwards.
        QTest::addColumn<int>("action");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QList<int>>("switches");
        QTest::addColumn<QStringList>("itemsOfB");

        const QStringList before{" b0", " B"};
        QTest::newRow("3 no page before") << int(FolderAction::HarvestBack) << QStringList() << QList<int>{TreeMode::StreamList} << before;
        QTest::newRow("4 storage tree") << int(FolderAction::BackToStreams) << QStringList() << QList<int>{TreeMode::StreamList} << before;
        QTest::newRow("5 none") << 5 << QStringList() << QList<int>{} << before;
        QTest::newRow("7 station") << int(FolderAction::StoreStation) << QStringList{"No url specified"} << QList<int>{} << before;
        QTest::newRow("8 site") << int(FolderAction::StoreSite) << QStringList{"No url specified"} << QList<int>{} << before;
        // Storing the link copies the current stream into the folder that bears its name. The
        // stream is called B and lives in B, so it is there twice afterwards.
        QTest::newRow("9 link") << int(FolderAction::StoreLink) << QStringList() << QList<int>{} << QStringList{" b0", " B", " B"};
        QTest::newRow("10 none") << 10 << QStringList() << QList<int>{} << before;
        QTest::newRow("12 none") << 12 << QStringList() << QList<int>{} << before;
    }

    void folderCommands()
    {
        QFETCH(int, action);
        QFETCH(QStringList, messages);
        QFETCH(QList<int>, switches);
        QFETCH(QStringList, itemsOfB);

        // The item is named after the folder it stores into.
        Rig rig({record("B", "b0"), record("B", "B", "http://radio.test/self")});
        rig.browser->itemNext(1);
        // Sets the action on the item by hand, so that Select runs the command without the list
        // that would usually offer it.
        rig.browser->getCurrentStreamItem()->setAction(action);
        QCOMPARE(rig.browser->getCurrentFolderAction(), action);
        QSignalSpy switched(rig.browser.get(), &StreamBrowser::eventItemTreeSwitchedTo);
        QSignalSpy busy(rig.browser.get(), &StreamBrowser::eventHarvesterBusy);
        QVERIFY(rig.browser->handlePressedKey(BrowserKey::Select));
        QCOMPARE(rig.messages.texts(), messages);
        // Collects the mode from each switch signal, so the comparison covers their number and
        // order as well as their values.
        QList<int> got;
        for (const QList<QVariant> &args : switched)
            got << args.at(0).toInt();
        QCOMPARE(got, switches);
        // Going back with no page before begins the busy state and ends it at once.
        QCOMPARE(busy.count(), action == FolderAction::HarvestBack ? 2 : 0);
        QCOMPARE(rig.items(), itemsOfB);
        QCOMPARE(rig.browser->getTreeMode(), TreeMode::StreamList);
    }

    // A long list is read on a worker: the message line says so, the keys that change the list
    // say why they wait, and the tree is then built from what was read.
    void longListReadBesideTheKeys()
    {
        Rig rig({record("Old", "o0")});
        // The file is replaced below the browser, which goes on showing "Old" until the new
        // content has been read.
        QVERIFY(writeStreamList(rig.listPath, longList(30000)));
        QVERIFY(QFileInfo(rig.listPath).size() > 1024 * 1024);
        QString error;
        // Going through the browser hands a long file to the worker, so true means here that the
        // load has begun. The storage's own loadList(), used in longListLoadsInSlices, has the
        // records ready when it returns.
        QVERIFY(rig.browser->loadStreamList(error));
        QCOMPARE(rig.messages.received.last(),
                 qMakePair(QStringLiteral("Loading the stream list"), QStringLiteral("reading the file")));
        QCOMPARE(rig.folders(), QStringList{" Old"});
        const auto waiting = qMakePair(QStringLiteral("The stream list is still being loaded"),
                                       QStringLiteral("try again in a moment"));
        rig.browser->handlePressedKey(BrowserKey::EditItem);
        QVERIFY(!rig.browser->inStationForm());
        QCOMPARE(rig.messages.received.last(), waiting);
        rig.messages.received.clear();
        rig.browser->handlePressedKey(BrowserKey::StoreMarked);
        // The messages are cleared before each refused command, so the first one must be its
        // answer. value(0) gives an empty pair if none came, which fails the comparison without
        // reading past the end.
        QCOMPARE(rig.messages.received.value(0), waiting);
        rig.messages.received.clear();
        rig.browser->storeItemInFolder("Old", "n", "http://radio.test/n", "", "");
        QCOMPARE(rig.messages.received.value(0), waiting);
        QTRY_COMPARE(rig.messages.received.last(),
                     qMakePair(QStringLiteral("Stream list loaded"), QStringLiteral("30000 streams")));
        QCOMPARE(rig.folders(100).size(), 30);
        QCOMPARE(rig.items(2), (QStringList{" s0", " s1"}));
        // The refused store must not be queued for later either: its url is still missing from the
        // file after the load has finished.
        QVERIFY(!fileText(rig.listPath).contains("http://radio.test/n\n"));
    }

    // F keys and the station form save a long list beside the keys: a second change meanwhile
    // is refused, the form waits for its answer, and file and tree then hold the change.
    void longListSavedBesideTheKeys()
    {
        Rig rig(longList(30000));
        QTRY_COMPARE(rig.messages.received.last().first, QStringLiteral("Stream list loaded"));
        // F3 holds s3000 to s3999, so the new record belongs in the middle of the file, between
        // s3999 and the first stream of F4.
        rig.browser->storeItemInFolder("F3", "new", "http://radio.test/new", "fresh", "");
        QCOMPARE(rig.messages.received.last(),
                 qMakePair(QStringLiteral("Saving the stream list"), QStringLiteral("storing in F3")));
        // The first save cannot have finished yet, as the event loop has not turned since it
        // began. A second change is refused, not queued, and the file checked below must not
        // contain it.
        rig.browser->storeItemInFolder("F4", "other", "http://radio.test/other", "", "");
        QCOMPARE(rig.messages.received.last(),
                 qMakePair(QStringLiteral("The stream list is still being saved"), QStringLiteral("try again in a moment")));
        // After a save the tree is built again in slices, so this message marks the moment when
        // both file and tree hold the change.
        QTRY_COMPARE(rig.messages.received.last().first, QStringLiteral("Stream list loaded"));
        const QByteArray text = fileText(rig.listPath);
        QVERIFY(text.contains("http://radio.test/3999\n" + QByteArray(40, 'd')
                              + "\n[emptystring]\n\n[item]\nF3\nnew\nhttp://radio.test/new\nfresh\n"));
        QVERIFY(!text.contains("other"));
        // Three steps lead from F0 to F3, which now has its 1000 streams and the new one at the
        // end: 1001 items.
        for (int i = 0; i < 3; ++i)
            rig.browser->folderNext();
        QCOMPARE(rig.browser->getCurrentFolderCaption().isNull(), false);
        QCOMPARE(rig.items(1001).size(), 1001);
        QCOMPARE(rig.items(1001).last(), QStringLiteral(" new"));

        // The form: "move down" on s3000, Escape refused while it is saved.
        rig.browser->handlePressedKey(BrowserKey::EditItem);
        QVERIFY(rig.browser->inStationForm());
        QStringList rows = rig.items(30);
        // The form uses the same item list as the streams. The index of a row is therefore the
        // number of NextItem presses needed to reach it from the top; -1 for a missing row is
        // caught by the check that follows.
        const int moveDown = int(rows.indexOf(" move down"));
        QVERIFY(moveDown > 0);
        for (int i = 0; i < moveDown; ++i)
            rig.browser->handlePressedKey(BrowserKey::NextItem);
        rig.browser->handlePressedKey(BrowserKey::Select);
        QCOMPARE(rig.messages.received.last().first, QStringLiteral("Saving the stream list"));
        rig.browser->handlePressedKey(BrowserKey::Escape);
        QCOMPARE(rig.messages.received.last(),
                 qMakePair(QStringLiteral("The stream list is still being saved"), QStringLiteral("try again in a moment")));
        QVERIFY(rig.browser->inStationForm());
        QTRY_COMPARE(rig.messages.received.last().first, QStringLiteral("Stream list loaded"));
        // In the file s3000 now comes directly after s3001: moving down swapped the two neighbours
        // inside F3.
        QVERIFY(fileText(rig.listPath).contains("\ns3001\nhttp://radio.test/3001\n" + QByteArray(40, 'd')
                                                 + "\n[emptystring]\n\n[item]\nF3\ns3000\n"));
        // The save has been answered, so Escape, refused a moment ago, now closes the form.
        rig.browser->handlePressedKey(BrowserKey::Escape);
        QVERIFY(!rig.browser->inStationForm());
        QCOMPARE(rig.items(2), (QStringList{" s3001", " s3000"}));
    }

    // A save that fails on a read-only folder is reported in plain words; file, storage and
    // tree keep every record, and the next save once the folder can be written goes in.
    void longListSaveFails()
    {
        // The folder has to exist before the Rig writes its list file into it.
        QVERIFY(QDir::home().mkpath("locked"));
        Rig rig(longList(30000), "locked/streams.res");
        QTRY_COMPARE(rig.messages.received.last().first, QStringLiteral("Stream list loaded"));
        const QByteArray before = fileText(rig.listPath);
        {
            // The block decides how long the folder is locked: the destructor at its end lifts the
            // mount, and the store further down relies on that. QSKIP leaves the function in the
            // middle of the block, and the destructor runs then too.
            ReadOnlyFolder locked(QDir::home().filePath("locked"));
            if (!locked.works())
                QSKIP("a folder cannot be made read-only here");
            rig.browser->storeItemInFolder("F3", "new", "http://radio.test/new", "", "");
            QCOMPARE(rig.messages.received.last().first, QStringLiteral("Saving the stream list"));
            // The store call itself starts without complaint; the failure arrives later through
            // the event loop and takes the place of the "Saving" message.
            QTRY_COMPARE(rig.messages.received.last().first, QStringLiteral("Could not store the stream"));
            QVERIFY2(rig.messages.received.last().second.startsWith("cannot write to storage test: "),
                     qPrintable(rig.messages.received.last().second));
        }
        QCOMPARE(fileText(rig.listPath), before);
        // The records in memory are counted as well as the file compared: a record kept in the
        // storage after the failed save would make 30001 here and be written by the next one.
        QCOMPARE(rig.storage.getRecordCount(), 30000);
        QCOMPARE(rig.folders(100).size(), 30);
        // The same record again, now that the folder can be written. It goes in exactly once, as
        // the count of 30001 shows.
        rig.browser->storeItemInFolder("F3", "new", "http://radio.test/new", "", "");
        QTRY_COMPARE(rig.messages.received.last().first, QStringLiteral("Stream list loaded"));
        QCOMPARE(rig.storage.getRecordCount(), 30001);
        QVERIFY(fileText(rig.listPath).contains("\nF3\nnew\nhttp://radio.test/new\n"));
    }

    // Another list made active while a long one saves: the switch does not wait, the new list
    // shows, and the old one's save still reaches its file without touching the new tree.
    void switchListsWhileSaving()
    {
        Rig rig(longList(30000));
        QTRY_COMPARE(rig.messages.received.last().first, QStringLiteral("Stream list loaded"));
        rig.browser->storeItemInFolder("F3", "new", "http://radio.test/new", "", "");
        // Makes sure that the switch below really happens during a save; if the save were already
        // done, the test would pass without testing anything.
        QVERIFY(rig.storage.isSaving());
        const QString other = homePath("other.res");
        QVERIFY(writeStreamList(other, {record("Other", "x0"), record("Other", "x1")}));
        QVERIFY(rig.storage.selectFileStorage(StorageIdent::StreamScreen, QStringLiteral("other"), other));
        QString error;
        QVERIFY(rig.browser->loadStreamList(error));
        // The new list is short and is there when the load returns, without a turn of the event
        // loop and without waiting for the old list's save.
        QCOMPARE(rig.folders(), QStringList{" Other"});
        QSignalSpy saved(&rig.storage, &MStorage::changeSaved);
        // Turns the event loop until the signal arrives or the default limit of five seconds has
        // passed. The second argument, checked next, says whether the save succeeded.
        QVERIFY(saved.wait());
        QCOMPARE(saved.first().value(1).toBool(), true);
        QVERIFY(fileText(rig.listPath).contains("\nF3\nnew\nhttp://radio.test/new\n"));
        // Checked once more after the save has ended: its answer belongs to the list left behind
        // and must not start a rebuild of the tree now shown. The storage likewise keeps the two
        // records of the new list.
        QCOMPARE(rig.folders(), QStringList{" Other"});
        QCOMPARE(rig.items(), (QStringList{" x0", " x1"}));
        QCOMPARE(rig.storage.getRecordCount(), 2);
    }

    // Without a current stream there is nothing to copy. The user is told so on the message line,
    // although the folder named here does not exist either.
    void storeLinkWithoutItem()
    {
        Rig rig({});
        rig.browser->storeLinkInFolder("A");
        QCOMPARE(rig.messages.texts(), QStringList{"No link to save"});
    }
};

// Makes the application object and runs the private slots in the order of their declaration. The
// class is defined in a source file, so the generated meta-object code has to be included after
// it.
QTEST_MAIN(TestBrowserList)
#include "tst_browser_list.moc"
