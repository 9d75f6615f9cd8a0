#include <QtTest>

#include "spectrum/fftbox.h"

#include <QScreen>

// The box on a real X server: frames copied there by the server itself must show what Qt
// would have painted, and give way to Qt wherever Qt has to compose the box with something.
namespace {

const QColor backgroundColour(10, 20, 200);
bool grabbing = false; // the test's own renderings of the box are no paints of a frame

class PaintLog : public QObject
{
public:
    explicit PaintLog(QWidget *watched) { watched->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !grabbing)
            ++paints;
        return false;
    }
};

// The screen is the window, or (as the stream screen beside a video) a child of it with an X
// window of its own.
struct Fixture
{
    QWidget window;
    QWidget &screen;
    FFTBox *box;
    Spectrum spectrum;

    explicit Fixture(bool nativeScreen = false)
        : screen(nativeScreen ? *new QWidget(&window) : window)
    {
        window.setWindowFlag(Qt::X11BypassWindowManagerHint);
        window.setGeometry(0, 0, 240, 160);
        if (nativeScreen) {
            screen.setAttribute(Qt::WA_NativeWindow);
            screen.setGeometry(0, 0, 240, 160);
        }
        QPalette p = screen.palette();
        p.setColor(QPalette::Window, backgroundColour);
        screen.setPalette(p);
        screen.setAutoFillBackground(true);
        box = new FFTBox(&screen, 20, 10, 10, 100, 78);
        window.show();
    }

    bool ready()
    {
        if (!QTest::qWaitForWindowExposed(&window))
            return false;
        box->buildFFTBackground();
        return box->isReady() && box->isVisible();
    }

    // What the X server shows of the box.
    QImage shown() const
    {
        return QGuiApplication::primaryScreen()
            ->grabWindow(window.winId(), box->x(), box->y(), box->width(), box->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }
    // What Qt paints for the box's present values.
    QImage painted() const
    {
        grabbing = true;
        const QImage image = box->grab().toImage().convertToFormat(QImage::Format_RGB32);
        grabbing = false;
        return image;
    }
};

} // namespace

class TestFFTBoxServer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }

    // Rising, falling, to nothing and back: each frame copies only the rows that changed,
    // paints nothing through Qt, and the server shows what Qt would have painted.
    void framesGoStraightToTheServer_data()
    {
        QTest::addColumn<bool>("nativeScreen");
        QTest::addColumn<bool>("videoLater");
        QTest::newRow("screen is the window") << false << false;
        QTest::newRow("screen has a window of its own") << true << false;
        QTest::newRow("a video's window came beside the box") << true << true;
    }
    void framesGoStraightToTheServer()
    {
        QFETCH(bool, nativeScreen);
        QFETCH(bool, videoLater);
        Fixture f(nativeScreen);
        QVERIFY(f.ready());
        if (videoLater) {
            // As the video container: a widget of the screen holding a native area, made
            // once the box shows, then hidden.
            auto *container = new QWidget(&f.screen);
            container->setGeometry(150, 100, 80, 50);
            auto *area = new QWidget(container);
            area->setAttribute(Qt::WA_NativeWindow);
            container->show();
            QVERIFY(area->winId());
            container->lower();
            QTRY_VERIFY(QTest::qWaitForWindowExposed(area->windowHandle()));
        }
        QTRY_COMPARE(f.shown(), f.painted());
        PaintLog boxPaints(f.box);
        PaintLog screenPaints(&f.screen);
        QSignalSpy copied(f.box, &FFTBox::barsCopied);

        f.spectrum[2] = 50; // bar 2: columns 11 to 13, lit from row 39
        f.box->setPercentage(&f.spectrum);
        QCOMPARE(copied.size(), 1);
        QCOMPARE(copied.last().at(0).toRect(), QRect(11, 39, 3, 39));
        f.box->setPercentage(&f.spectrum);
        QCOMPARE(copied.size(), 1); // nothing new, nothing drawn

        f.spectrum[2] = 25;
        f.spectrum[5] = 100;
        f.spectrum[19] = 10;
        f.box->setPercentage(&f.spectrum);
        QCOMPARE(copied.size(), 2);
        QCOMPARE(copied.last().at(0).toRect(), QRect(11, 0, 88, 78));
        QTRY_COMPARE(f.shown(), f.painted());

        f.box->resetDisplay(); // every bar down to its bottom row, which stays lit
        QCOMPARE(copied.size(), 3);
        QTRY_COMPARE(f.shown(), f.painted());
        QCOMPARE(f.shown().pixelColor(12, 77), fftLow);
        QCOMPARE(f.shown().pixelColor(12, 76), backgroundColour);

        QCoreApplication::processEvents();
        QCOMPARE(boxPaints.paints, 0);
        QCOMPARE(screenPaints.paints, 0);
    }

    // The screen paints nothing of its own there: what shows behind the box is the window's
    // background, and a falling bar must leave that, not a hole.
    void screenThatLeavesTheWindowShowing()
    {
        Fixture f(true);
        f.screen.setAutoFillBackground(false);
        QVERIFY(f.ready());
        f.spectrum[0] = 100;
        f.box->setPercentage(&f.spectrum);
        f.spectrum[0] = 0;
        f.box->setPercentage(&f.spectrum);
        QTRY_COMPARE(f.shown(), f.painted());
        QCOMPARE(f.shown().pixelColor(1, 0), f.window.palette().color(QPalette::Window));
        QCOMPARE(f.shown().pixelColor(1, 74), f.window.palette().color(QPalette::Window));
    }

    // A widget of the window over the box: Qt paints the frames, composed under it.
    void coveredBoxIsPaintedByQt()
    {
        Fixture f;
        QVERIFY(f.ready());
        auto *cover = new QWidget(&f.screen);
        cover->setGeometry(50, 50, 40, 40);
        cover->setAutoFillBackground(true);
        cover->show();
        PaintLog boxPaints(f.box);
        QSignalSpy copied(f.box, &FFTBox::barsCopied);
        for (int i = 0; i < 20; ++i)
            f.spectrum[i] = 100;
        f.box->setPercentage(&f.spectrum);
        QTRY_VERIFY(boxPaints.paints > 0);
        QCOMPARE(copied.size(), 0);
        const QImage shot = QGuiApplication::primaryScreen()
                                ->grabWindow(f.window.winId(), 0, 0, 240, 160)
                                .toImage();
        QCOMPARE(shot.pixelColor(60, 60), cover->palette().color(QPalette::Window));

        cover->hide();
        f.spectrum[3] = 0;
        f.box->setPercentage(&f.spectrum);
        QCOMPARE(copied.size(), 1);
        QTRY_COMPARE(f.shown(), f.painted());
    }

    // Another window that lay over the box goes away: the server shows the present frame,
    // not the one Qt painted last.
    void uncoveredBoxShowsThePresentFrame()
    {
        Fixture f;
        QVERIFY(f.ready());
        QTRY_COMPARE(f.shown(), f.painted());
        QWidget other;
        other.setWindowFlag(Qt::X11BypassWindowManagerHint);
        other.setGeometry(0, 0, 200, 120);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        QSignalSpy copied(f.box, &FFTBox::barsCopied);
        for (int i = 0; i < 20; i += 2)
            f.spectrum[i] = 100 - 4 * i;
        f.box->setPercentage(&f.spectrum);
        QCOMPARE(copied.size(), 1);
        other.hide();
        QTRY_COMPARE(f.shown(), f.painted());
        QCOMPARE(f.shown().pixelColor(1, 0), fftHigh);
    }

    // Hidden and shown again (a video came and went): the present frame.
    void shownAgainShowsThePresentFrame()
    {
        Fixture f;
        QVERIFY(f.ready());
        f.box->setVisible(false);
        f.spectrum[0] = 100;
        f.box->setPercentage(&f.spectrum);
        f.box->setVisible(true);
        QTRY_COMPARE(f.shown(), f.painted());
        QCOMPARE(f.shown().pixelColor(1, 0), fftHigh);
    }
};

QTEST_MAIN(TestFFTBoxServer)
#include "tst_fftbox_server.moc"
