/*
 * Checks the bar display down to single pixels: its geometry, when its pictures are made and
 * released, which rows a value lights and which areas a frame repaints. The box can draw bars only
 * once its pictures exist, so the drawing tests call buildFFTBackground themselves instead of
 * waiting for the one-second timer. They then hand over a Spectrum by pointer and read colours
 * from a grab of the box. With --bars, main only constructs a box and returns, which lets a test
 * run this program as a child and watch how it ends.
 */
#include <QtTest>

#include "spectrum/fftbox.h"

#include <climits>

namespace {

const QColor backgroundColour(10, 20, 200);

// A parent with a plain background, shown, so that the box has something to copy.
std::unique_ptr<QWidget> screen()
{
    auto w = std::make_unique<QWidget>();
    w->resize(240, 160);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, backgroundColour);
    w->setPalette(p);
    w->setAutoFillBackground(true);
    w->show();
    return w;
}

// The areas a widget was painted in.
class PaintLog : public QObject
{
public:
    explicit PaintLog(QWidget *watched) { watched->installEventFilter(this); }
    QList<QRect> areas;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // This is the bounding rectangle of the painted region, so separate bars repainted in one
        // event are logged as one area that spans them.
        if (event->type() == QEvent::Paint)
            areas << static_cast<QPaintEvent *>(event)->rect();
        // Passes the event on, so the watched widget still paints.
        return false;
    }
};

QRgb at(const QImage &image, int x, int y)
{
    return image.pixelColor(x, y).rgb();
}

} // namespace

class TestFFTBox : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Makes any Qt warning fail the test unless it was announced with ignoreMessage.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }

    void geometry_data()
    {
        QTest::addColumn<int>("bars");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("barWidth");
        QTest::addColumn<int>("boxWidth");
        // The rows agree with (width - 2 * (bars - 1)) / bars for a bar, at least 1, and bars *
        // (barWidth + 2) - 1 for the box. Here that is 62 / 20 = 3 and 20 * 5 - 1 = 99. Where the
        // minimum of 1 applies, the box outgrows the requested width: 100 bars in 50 pixels take
        // 100 * 3 - 1 = 299.
        QTest::newRow("20 bars in 100 pixels") << 20 << 100 << 3 << 99;
        QTest::newRow("width 0") << 20 << 0 << 1 << 59;
        QTest::newRow("20 bars in 300 pixels") << 20 << 300 << 13 << 299;
        QTest::newRow("one bar") << 1 << 10 << 10 << 11;
        QTest::newRow("100 bars in 50 pixels") << 100 << 50 << 1 << 299;
        QTest::newRow("no bars") << 0 << 50 << 1 << -1;
    }
    void geometry()
    {
        QFETCH(int, bars);
        QFETCH(int, width);
        QFETCH(int, barWidth);
        QFETCH(int, boxWidth);
        auto parent = screen();
        FFTBox box(parent.get(), bars, 7, 9, unsigned(width), 80);
        QCOMPARE(box.getBarWidth(), barWidth);
        QCOMPARE(box.getBoxWidth(), boxWidth);
        QCOMPARE(box.pos(), QPoint(7, 9));
        // With no bars getBoxWidth gives -1, while the widget's own width is 0.
        QCOMPARE(box.width(), qMax(boxWidth, 0));
        QCOMPARE(box.height(), 80);
        QVERIFY(box.isHidden());
    }

    void showsOneSecondAfterCreation()
    {
        auto parent = screen();
        FFTBox box(parent.get(), 20, 10, 10, 100, 78);
        // Found by type alone, so a second QTimer child of the box could be picked here instead.
        auto *timer = box.findChild<QTimer *>();
        QVERIFY(timer && timer->isSingleShot() && timer->isActive());
        QCOMPARE(timer->interval(), 1000);
        QVERIFY(!box.isReady());
        QTRY_VERIFY_WITH_TIMEOUT(box.isReady(), 3000);
        QVERIFY(!box.isHidden());
    }

    // Hidden by its owner (a video plays), the box makes no pictures and, asked to, lets go of
    // those it has; shown again, it makes them anew.
    void hiddenBoxHoldsNoPictures()
    {
        auto parent = screen();
        FFTBox box(parent.get(), 20, 10, 10, 100, 78);
        box.setVisible(false);
        box.buildFFTBackground(); // its first second ends while hidden
        QVERIFY(!box.isReady());
        box.setVisible(true);
        QTRY_VERIFY_WITH_TIMEOUT(box.isReady(), 3000);
        QCOMPARE(box.releasePictures(), 0); // shown: kept
        box.setVisible(false);
        // Two pictures of 99 by 78 pixels with 4 bytes each, 61776 bytes in all.
        QCOMPARE(box.releasePictures(), 2 * qint64(box.getBoxWidth()) * 78 * 4);
        QVERIFY(!box.isReady());
        QCOMPARE(box.releasePictures(), 0);
        box.setVisible(true);
        QTRY_VERIFY_WITH_TIMEOUT(box.isReady(), 3000);
        QVERIFY(!box.isHidden());
    }

    // Box of 78 pixels: segments of (78 - 38) / 20 = 2 pixels, segment k covers the rows
    // 76 - 4k and 77 - 4k; bar i covers the columns 5i + 1 to 5i + 3.
    void barsLightTheirSegments()
    {
        auto parent = screen();
        FFTBox box(parent.get(), 20, 10, 10, 100, 78);
        box.buildFFTBackground();
        QVERIFY(box.isReady());
        Spectrum spectrum;
        spectrum[0] = 100;
        spectrum[1] = 250;
        spectrum[2] = -5;
        spectrum[3] = 50; // 39 pixels: rows 39 to 77
        spectrum[4] = INT_MIN;
        spectrum[5] = INT_MAX;
        box.setPercentage(&spectrum);
        QImage image = box.grab().toImage();

        // Rows 77, 57 and 37 are the lower rows of segments 0, 5 and 10, one for each of the three
        // colours.
        QCOMPARE(at(image, 1, 77), fftLow.rgb());
        QCOMPARE(at(image, 3, 57), fftMid.rgb());
        QCOMPARE(at(image, 2, 37), fftHigh.rgb());
        QCOMPARE(at(image, 1, 0), fftHigh.rgb());      // value 100 reaches the top
        QCOMPARE(at(image, 1, 74), backgroundColour.rgb()); // between two segments
        QCOMPARE(at(image, 0, 40), backgroundColour.rgb()); // between two bars
        QCOMPARE(at(image, 4, 40), backgroundColour.rgb());
        QCOMPARE(at(image, 6, 0), fftHigh.rgb());      // above 100: clamped, full
        QCOMPARE(at(image, 26, 0), fftHigh.rgb());
        QCOMPARE(at(image, 11, 77), fftLow.rgb());     // negative: only the bottom row
        QCOMPARE(at(image, 11, 76), backgroundColour.rgb());
        QCOMPARE(at(image, 21, 77), fftLow.rgb());
        QCOMPARE(at(image, 21, 76), backgroundColour.rgb());
        QCOMPARE(at(image, 16, 41), fftMid.rgb());     // half: segment 9 lit, 10 not
        QCOMPARE(at(image, 16, 40), fftMid.rgb());
        QCOMPARE(at(image, 16, 37), backgroundColour.rgb());
        QCOMPARE(at(image, 31, 76), backgroundColour.rgb()); // value 0
        QCOMPARE(at(image, 31, 77), fftLow.rgb());

        // Segments stay intact after they were dark.
        spectrum[0] = 0;
        // There is no setPercentage in between: the box keeps the pointer, and a grab paints the
        // values that stand there now. The Spectrum must therefore stay alive as long as the box
        // may paint from it.
        QCOMPARE(at(box.grab().toImage(), 1, 0), backgroundColour.rgb());
        spectrum[0] = 100;
        QCOMPARE(at(box.grab().toImage(), 1, 0), fftHigh.rgb());

        box.resetDisplay();
        image = box.grab().toImage();
        // resetDisplay writes into the caller's Spectrum; this entry held INT_MAX before.
        QCOMPARE(spectrum[5], 0);
        QCOMPARE(spectrum[99], 0);
        QCOMPARE(at(image, 6, 0), backgroundColour.rgb());
        QCOMPARE(at(image, 6, 77), fftLow.rgb());

        // Without a spectrum the bar is drawn as for value 0, with its bottom row still lit.
        box.setPercentage(nullptr);
        box.resetDisplay();
        image = box.grab().toImage();
        QCOMPARE(at(image, 1, 76), backgroundColour.rgb());
        QCOMPARE(at(image, 1, 77), fftLow.rgb());
    }

    // A frame repaints only the bars that changed, never the screen under the box, and a
    // frame that changes nothing paints nothing.
    void framesRepaintOnlyChangedBars()
    {
        auto parent = screen();
        FFTBox box(parent.get(), 20, 10, 10, 100, 78);
        box.buildFFTBackground();
        QVERIFY(QTest::qWaitForWindowExposed(parent.get()));
        parent->repaint(); // nothing left pending from the start
        PaintLog parentPaints(parent.get());
        PaintLog boxPaints(&box);
        Spectrum spectrum;
        spectrum[2] = 50;
        box.setPercentage(&spectrum);
        QTRY_COMPARE(boxPaints.areas.size(), 1);
        QCOMPARE(boxPaints.areas.first(), QRect(11, 39, 3, 39)); // bar 2: columns 11 to 13

        // Adds no paint. The values changed next are seen only when setPercentage is called again.
        box.setPercentage(&spectrum); // the same frame again
        spectrum[5] = 100;
        spectrum[6] = 10;
        box.setPercentage(&spectrum);
        QTRY_COMPARE(boxPaints.areas.size(), 2);
        // Bar 5 begins at column 5 * 5 + 1 = 26 and bar 6 ends at 5 * 6 + 3 = 33, which makes 8
        // columns. The height is that of bar 5, although bar 6 rises by only 7 rows.
        QCOMPARE(boxPaints.areas.last(), QRect(26, 0, 8, 78)); // bars 5 and 6
        const QImage image = box.grab().toImage();
        QCOMPARE(at(image, 26, 0), fftHigh.rgb());
        QCOMPARE(at(image, 31, 0), backgroundColour.rgb());
        boxPaints.areas.removeLast(); // the grab's own

        box.resetDisplay();
        QTRY_COMPARE(boxPaints.areas.size(), 3);
        // Bars 2, 5 and 6 fall in one frame: columns 11 to 33 are 23 columns.
        QCOMPARE(boxPaints.areas.last(), QRect(11, 0, 23, 78));
        QVERIFY(parentPaints.areas.isEmpty());
        // The bars are down already, so this leaves nothing to repaint. The fourth area belongs to
        // bar 19 alone: columns 96 to 98, and 10 * 78 / 100 = 7 rows from row 71.
        box.resetDisplay();
        spectrum[19] = 10;
        box.setPercentage(&spectrum);
        QTRY_COMPARE(boxPaints.areas.size(), 4);
        QCOMPARE(boxPaints.areas.last(), QRect(96, 71, 3, 7));
    }

    // At 58 pixels a segment is (58 - 38) / 20 = 1 row high and segment k lies in row 57 - 3k, so
    // segment 18 is in row 3 and segment 19 in row 0. One pixel less leaves no row for a segment,
    // the case tooLowToShow tests.
    void smallestHeight()
    {
        auto parent = screen();
        FFTBox box(parent.get(), 20, 0, 0, 100, 58);
        box.buildFFTBackground();
        QVERIFY(box.isReady());
        Spectrum spectrum;
        for (int i = 0; i < 20; ++i)
            spectrum[i] = 100;
        box.setPercentage(&spectrum);
        const QImage image = box.grab().toImage();
        QCOMPARE(at(image, 1, 0), fftHigh.rgb()); // segment 19: one pixel at the top
        QCOMPARE(at(image, 1, 1), backgroundColour.rgb());
        QCOMPARE(at(image, 1, 2), backgroundColour.rgb());
        QCOMPARE(at(image, 1, 3), fftHigh.rgb());
        QCOMPARE(at(image, 1, 57), fftLow.rgb());
    }

    // Heights whose top segment reaches the top row; at 118 a scale of height / 100 in
    // floating point would leave that row dark.
    void fullBarReachesTheTop_data()
    {
        QTest::addColumn<int>("height");
        // Each height less the 38 rows of gaps is a multiple of 20, so the segments fill the box
        // with no rows left over at the top. At 118 a segment has 80 / 20 = 4 rows.
        for (int h : {58, 78, 118, 198, 318})
            QTest::addRow("height %d", h) << h;
    }
    void fullBarReachesTheTop()
    {
        QFETCH(int, height);
        auto parent = screen();
        // The usual parent is 160 pixels high; the tallest box needs 318 with background behind
        // it.
        parent->resize(200, 400);
        FFTBox box(parent.get(), 20, 0, 0, 100, unsigned(height));
        box.buildFFTBackground();
        Spectrum spectrum;
        spectrum[0] = 100;
        // One percent less must leave the top row dark at each height: at 58 pixels, 58 * 99 / 100
        // gives 57 rows.
        spectrum[1] = 99;
        box.setPercentage(&spectrum);
        const QImage image = box.grab().toImage();
        QCOMPARE(at(image, 1, 0), fftHigh.rgb());
        QCOMPARE(at(image, 6, 0), backgroundColour.rgb());
    }

    void tooLowToShow_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("57 pixels") << 100 << 57;
        QTest::newRow("no area") << 0 << 0;
    }
    void tooLowToShow()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        auto parent = screen();
        FFTBox box(parent.get(), 20, 0, 0, unsigned(width), unsigned(height));
        // Has to be announced before the call, since init turns other warnings into failures.
        QTest::ignoreMessage(QtWarningMsg, "Sorvyn: fft window not large enough");
        box.buildFFTBackground();
        QVERIFY(!box.isReady());
        QVERIFY(box.isHidden());
    }

    void moreThan100BarsEndTheProcess()
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The child ends inside a constructor with objects still alive. In a build with
        // AddressSanitizer a leak report could replace the exit code compared below.
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {"--bars", "101"});
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        // main returns 0 after the constructor, so 255 also shows that the constructor did not
        // come back.
        QCOMPARE(child.exitCode(), 255);
        const QStringList lines = QString::fromLocal8Bit(child.readAllStandardError()).split('\n');
        QVERIFY2(lines.contains(QStringLiteral("gauge supports 100 bars max")),
                 qPrintable(lines.join('|')));
    }
};

int main(int argc, char **argv)
{
    // Needed by both branches, as a QWidget cannot be made without a QApplication.
    QApplication app(argc, argv);
    // Taken before qExec sees the arguments, because --bars is not an option of Qt Test.
    if (argc == 3 && qstrcmp(argv[1], "--bars") == 0) {
        QWidget parent;
        FFTBox box(&parent, atoi(argv[2]), 0, 0, 100, 80);
        return 0;
    }
    TestFFTBox test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_fftbox.moc"
