/*
 * Checks the display window of StreamFolder against tables of expected rows. Folders are built
 * with numbered children, so the text of a row tells which child it shows; pass() turns one full
 * run over the window into a list of those numbers. window() compares whole passes and the end
 * flags, singlePosition() asks for single positions directly, and the last test looks at the first
 * character of the rows.
 */
#include <QtTest>

#include "tree/streamfolder.h"
#include "tree/streamitem.h"

#include <memory>

// The scrolling display window: which child each row of a pass shows, with and without wrapping
// around the ends, and the two end flags.
class TestDisplayWindow : public QObject
{
    Q_OBJECT

    static std::unique_ptr<StreamFolder> makeFolder(int count)
    {
        auto folder = std::make_unique<StreamFolder>(QStringLiteral("f"));
        // The name is the child's index, which pass() reads back. The item is tied to the folder
        // by its parent argument; no pointer is kept here.
        for (int i = 0; i < count; ++i)
            new StreamItem(folder.get(), QString::number(i), QString(), QString(), QString());
        return folder;
    }

    // The child numbers of one pass, -1 for a row without child.
    static QList<int> pass(StreamFolder &folder, bool folded, int size, int row, bool &atTop,
                           bool &atBottom)
    {
        // Has to come before the rows are fetched: it places the window, starts the pass and
        // reports the flags.
        folder.resetDisplaySize(folded, size, row, atTop, atBottom);
        QList<int> rows;
        for (int i = 0; i < size; ++i) {
            const QString text = folder.getNextDisplayStr();
            // The first character is the prefix or marker column: " 7" becomes 7. A null text
            // means an empty row.
            rows << (text.isNull() ? -1 : text.mid(1).toInt());
        }
        return rows;
    }

private Q_SLOTS:
    void window_data()
    {
        // The child "index" is expected on window row "row", so the top row stands for position
        // index - row. In the case "middle" that is 5 - 2 = 3, and the rows run from 3 to 7.
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("folded");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("index");
        QTest::addColumn<QList<int>>("rows");
        QTest::addColumn<bool>("atTop");
        QTest::addColumn<bool>("atBottom");
        using L = QList<int>;
        // The positions are -2 to 2. With fewer children than rows folding adds the window size,
        // so -2 and -1 become 3 and 4, past the three children, and stay empty.
        QTest::newRow("short list folded pads") << 3 << true << 5 << 2 << 0
                                                << L{-1, -1, 0, 1, 2} << true << true;
        QTest::newRow("short list unfolded") << 3 << false << 5 << 2 << 0
                                             << L{-1, -1, 0, 1, 2} << true << true;
        // Positions 2 to 6: 3 and 4 have no child, while 5 and 6 fold to 0 and 1. The unfolded
        // twin below leaves all four empty.
        QTest::newRow("short list folded at end") << 3 << true << 5 << 0 << 2
                                                  << L{2, -1, -1, 0, 1} << false << true;
        QTest::newRow("short list unfolded at end") << 3 << false << 5 << 0 << 2
                                                    << L{2, -1, -1, -1, -1} << false << true;
        QTest::newRow("one child low row") << 1 << true << 4 << 3 << 0
                                           << L{-1, -1, -1, 0} << true << true;
        // Here folding goes by the ten children: -2 and -1 become 8 and 9. The last child is
        // visible, yet atBottom stays false, because it is only there by folding.
        QTest::newRow("folded shows last before first") << 10 << true << 5 << 2 << 0
                                                        << L{8, 9, 0, 1, 2} << true << false;
        QTest::newRow("unfolded leaves top empty") << 10 << false << 5 << 2 << 0
                                                   << L{-1, -1, 0, 1, 2} << true << false;
        QTest::newRow("wrapped forward, bottom row") << 10 << true << 5 << 4 << 0
                                                     << L{6, 7, 8, 9, 0} << true << false;
        QTest::newRow("folded shows first after last") << 10 << true << 5 << 0 << 9
                                                       << L{9, 0, 1, 2, 3} << false << true;
        QTest::newRow("unfolded leaves bottom empty") << 10 << false << 5 << 0 << 9
                                                      << L{9, -1, -1, -1, -1} << false << true;
        QTest::newRow("middle") << 10 << true << 5 << 2 << 5
                                << L{3, 4, 5, 6, 7} << false << false;
        // Position 0 exactly on the top row already counts as being at the top; the next case
        // checks the same for the last child.
        QTest::newRow("window starts at first") << 10 << false << 5 << 2 << 2
                                                << L{0, 1, 2, 3, 4} << true << false;
        QTest::newRow("window ends at last") << 10 << false << 5 << 2 << 7
                                             << L{5, 6, 7, 8, 9} << false << true;
        // With equal counts the last child again appears only by folding, so just atTop is set.
        QTest::newRow("as many children as rows") << 5 << true << 5 << 2 << 0
                                                  << L{3, 4, 0, 1, 2} << true << false;
        // Without children both flags are set; without rows, in the last case, neither is.
        QTest::newRow("empty folded") << 0 << true << 4 << 1 << 0
                                      << L{-1, -1, -1, -1} << true << true;
        QTest::newRow("empty unfolded") << 0 << false << 4 << 0 << 0
                                        << L{-1, -1, -1, -1} << true << true;
        QTest::newRow("no rows") << 10 << true << 0 << 0 << 3 << L{} << false << false;
    }

    void window()
    {
        QFETCH(int, count);
        QFETCH(bool, folded);
        QFETCH(int, size);
        QFETCH(int, row);
        QFETCH(int, index);
        QFETCH(QList<int>, rows);
        QFETCH(bool, atTop);
        QFETCH(bool, atBottom);
        auto folder = makeFolder(count);
        folder->setIndex(index);
        // Start as the opposite of what is expected, so the test fails if the call leaves a flag
        // unwritten.
        bool top = !atTop, bottom = !atBottom;
        QCOMPARE(pass(*folder, folded, size, row, top, bottom), rows);
        QCOMPARE(top, atTop);
        QCOMPARE(bottom, atBottom);
        // The pass ends after its rows.
        QVERIFY(folder->getNextDisplayStr().isNull());
        // A second pass starts again at the top.
        QCOMPARE(pass(*folder, folded, size, row, top, bottom), rows);
    }

    void singlePosition_data()
    {
        QTest::addColumn<bool>("folded");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("expected");
        // Three children in a window of five rows: folding counts positions modulo five.
        QTest::newRow("folded inside") << true << 2 << 2;
        // 3 lies inside the window of five, so it is not folded, and there is no fourth child.
        QTest::newRow("folded past children") << true << 3 << -1;
        QTest::newRow("folded one before") << true << -1 << -1;
        QTest::newRow("folded a window before") << true << -5 << 0;
        QTest::newRow("folded a window after") << true << 6 << 1;
        // One correction takes 10 to 5, which is still outside, so the row is empty; 6 above
        // becomes 1 and finds a child.
        QTest::newRow("folded corrects once") << true << 10 << -1;
        QTest::newRow("unfolded before") << false << -5 << -1;
        QTest::newRow("unfolded after") << false << 3 << -1;
    }

    void singlePosition()
    {
        QFETCH(bool, folded);
        QFETCH(int, position);
        QFETCH(int, expected);
        auto folder = makeFolder(3);
        // Needed only as arguments; this test does not look at the flags.
        bool top, bottom;
        folder->resetDisplaySize(folded, 5, 0, top, bottom);
        const QString text = folder->getDisplayStr(position);
        QCOMPARE(text.isNull() ? -1 : text.mid(1).toInt(), expected);
    }

    void rowsShowPrefixAndMarker()
    {
        auto folder = makeFolder(3);
        // One child with a prefix, one marked and one plain cover the three forms of the first
        // column: the prefix, "!" and a space.
        folder->getObjectAt(0)->setPrefix(QStringLiteral("H"));
        folder->getObjectAt(1)->toggleMarked();
        bool top, bottom;
        folder->resetDisplaySize(false, 3, 0, top, bottom);
        QCOMPARE(folder->getNextDisplayStr(), QStringLiteral("H0"));
        QCOMPARE(folder->getNextDisplayStr(), QStringLiteral("!1"));
        QCOMPARE(folder->getNextDisplayStr(), QStringLiteral(" 2"));
    }
};

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestDisplayWindow)
#include "tst_displaywindow.moc"
