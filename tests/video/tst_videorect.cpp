/*
 * Table-driven checks of the static function that turns an aspect ratio, a bounding rectangle and
 * a zoom flag into the video's rectangle. One pair of functions compares exact results, including
 * rounding; the other feeds extreme aspects and ignores what comes back.
 */
#include <QtTest>

#include "player/videocontainer.h"

// Placement of the video inside the preview or full-screen rectangle: fitted with bars, or
// zoomed with the overflow cut off.
class TestVideoRect : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void calc_data()
    {
        QTest::addColumn<double>("aspect");
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<bool>("zoom");
        QTest::addColumn<QRect>("expected");

        // Corner points are inclusive, so this is 800x600.
        const QRect screen(QPoint(0, 0), QPoint(799, 599));
        // 800 / 1.5 gives 533 rows; the 67 left over put the top at 33 and the bottom at 33 + 533
        // - 1 = 565.
        QTest::newRow("wide fits: full width") << 1.5 << screen << false << QRect(QPoint(0, 33), QPoint(799, 565));
        QTest::newRow("wide zoomed: full height") << 1.5 << screen << true << QRect(QPoint(-50, 0), QPoint(849, 599));
        QTest::newRow("square fits: full height") << 1.0 << screen << false << QRect(QPoint(100, 0), QPoint(699, 599));
        QTest::newRow("square zoomed: full width") << 1.0 << screen << true << QRect(QPoint(0, -100), QPoint(799, 699));
        QTest::newRow("tall fits") << 0.5 << screen << false << QRect(QPoint(250, 0), QPoint(549, 599));
        const QRect wide(QPoint(0, 0), QPoint(799, 399));
        QTest::newRow("same aspect fits") << 2.0 << wide << false << wide;
        QTest::newRow("same aspect zoomed") << 2.0 << wide << true << wide;
        // Relative to the container: the rectangle's own offset does not matter.
        const QRect preview(QPoint(500, 40), QPoint(699, 189));
        // The preview is 200x150, so zooming needs 150 * 1.5 = 225 columns; the 25 extra are split
        // as -12 on the left, ending at 212.
        QTest::newRow("offset preview zoomed") << 1.5 << preview << true << QRect(QPoint(-12, 0), QPoint(212, 149));
        QTest::newRow("offset preview fits") << 1.5 << preview << false << QRect(QPoint(0, 8), QPoint(199, 140));
        // With no usable aspect the input comes back as it is, here keeping its 500,40 offset,
        // unlike the rows above.
        QTest::newRow("zero aspect: unchanged") << 0.0 << preview << false << preview;
        QTest::newRow("zero aspect zoomed: unchanged") << 0.0 << preview << true << preview;
    }
    void calc()
    {
        QFETCH(double, aspect);
        QFETCH(QRect, rect);
        QFETCH(bool, zoom);
        QFETCH(QRect, expected);
        QCOMPARE(VideoContainer::calcVideoRectFromAspect(aspect, rect, zoom), expected);
    }

    // Aspects from outside input must not produce undefined conversions.
    void absurdAspects_data()
    {
        QTest::addColumn<double>("aspect");
        QTest::newRow("huge") << 1e300;
        QTest::newRow("tiny") << 1e-300;
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity();
        // Comparisons such as aspect <= 0 are false for NaN, so a plain range check would let it
        // through.
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("negative") << -1.5;
    }
    void absurdAspects()
    {
        QFETCH(double, aspect);
        const QRect screen(QPoint(0, 0), QPoint(799, 599));
        // Results are dropped on purpose: no placement is right for these aspects, and the calls
        // only have to return.
        VideoContainer::calcVideoRectFromAspect(aspect, screen, false);
        VideoContainer::calcVideoRectFromAspect(aspect, screen, true);
        VideoContainer::calcVideoRectFromAspect(aspect, QRect(), false);
    }
};

QTEST_APPLESS_MAIN(TestVideoRect)
#include "tst_videorect.moc"
