/*
 * Tests a video container widget that switches between a preview rectangle, full screen and
 * hidden, together with the X11 helper functions for mapping windows and grabbing the keyboard.
 * Each test gets a fresh screen widget with a container on it, drives the container through its go
 * and unHide calls, and compares Qt's view of the result. Where an X display exists, the same
 * facts are read back from the server, after a sync so that pending requests are done. A second X
 * connection shows whether the keyboard is grabbed, and captured standard output shows whether a
 * failed grab was reported.
 */
#include <QtTest>
#include <QGuiApplication>
#include <QTemporaryFile>
#include <QWidget>

#include "player/videoarea.h"
#include "player/videocontainer.h"
#include "player/x11functions.h"

#include <cstdio>
#include <unistd.h>

// Xlib last: its macros clash with Qt's names.
#include <X11/Xlib.h>

// The video window as the player and the main screen use it. Run on the offscreen platform
// (no X display: everything but the X calls works) and on a real X server, where the window
// mapping, the geometry and the keyboard grab are checked with Xlib.
namespace {

// Qt returns this interface only when it runs on X11, so a null display is the sign for the other
// tests that there is no X server to ask.
Display *qtDisplay()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

// Lets Qt send what it queued and waits until the server has done it.
void settle()
{
    QCoreApplication::processEvents();
    // The order matters: Qt must first send its requests before a round trip can confirm them.
    // False keeps the events that arrive meanwhile in the queue, where Qt still needs them.
    if (Display *display = qtDisplay())
        XSync(display, False);
}

struct XWindowState
{
    QRect geometry; // relative to the parent window
    // No X map state has the value -1, so a window that could not be queried matches neither
    // IsViewable nor IsUnmapped.
    int mapState = -1;
};

// Must be called only with an X display, since it is passed to Xlib unchecked; the callers test
// haveX() first.
XWindowState xWindowState(WId window)
{
    settle();
    XWindowAttributes attributes;
    XWindowState state;
    if (XGetWindowAttributes(qtDisplay(), window, &attributes)) {
        state.geometry = QRect(attributes.x, attributes.y, attributes.width, attributes.height);
        state.mapState = attributes.map_state;
    }
    return state;
}

// A second X client: whether the keyboard is grabbed by someone else shows in its own grab.
class OtherClient
{
public:
    // The connection can fail and leave a null display. Tests check the display before they call
    // grab or ungrab, which do not.
    OtherClient() : display(XOpenDisplay(nullptr)) {}
    ~OtherClient() { if (display) XCloseDisplay(display); }
    int grab()
    {
        // Makes sure that a grab or release made through Qt's connection has reached the server
        // before this client asks.
        settle();
        // The root window is always viewable, so the attempt cannot fail for that reason, and
        // AlreadyGrabbed means that another client holds the keyboard. A successful grab lasts
        // until ungrab.
        const int result = XGrabKeyboard(display, DefaultRootWindow(display), True, GrabModeAsync,
                                         GrabModeAsync, CurrentTime);
        XSync(display, False);
        return result;
    }
    void ungrab()
    {
        XUngrabKeyboard(display, CurrentTime);
        XSync(display, False);
        settle();
    }
    // Grabs for a moment: true when nobody else holds the keyboard.
    bool keyboardFree()
    {
        // A probe that succeeds now holds the keyboard itself and has to let go, or the
        // container's next grab would fail because of the test.
        const bool free = grab() == GrabSuccess;
        if (free)
            ungrab();
        return free;
    }
    Display *display;
};

// What a call writes to standard output (the grab failures go there). Only around the call,
// since the test log goes to standard output too.
template<typename Call>
QString stdoutOf(Call call)
{
    QTemporaryFile file;
    // The call is not run in this case. The returned text matches no expected output, so the test
    // fails instead of passing with nothing captured.
    if (!file.open())
        return QStringLiteral("cannot capture");
    // Empties the C buffer first; otherwise older log text would end up in the file and count as
    // output of the call.
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    // Redirects the descriptor itself, so whatever is written to standard output is caught,
    // whichever function writes it.
    dup2(file.handle(), STDOUT_FILENO);
    call();
    // Flushes while the descriptor still points to the file. After the switch back, buffered text
    // would go to the test log and the result would lack it.
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    // The duplicated descriptor shares its position with the file and stands at the end after
    // writing, so reading has to start over from 0.
    file.seek(0);
    return QString::fromLocal8Bit(file.readAll());
}

// QRect takes both corners as inclusive: 100 to 299 is 200 wide and 50 to 199 is 150 high. The
// screen is 800 by 600 in the same way.
const QRect PreviewRect(QPoint(100, 50), QPoint(299, 199));
const QRect ScreenRect(QPoint(0, 0), QPoint(799, 599));

} // namespace

class TestVideoContainer : public QObject
{
    Q_OBJECT

    // The main screen the container sits on.
    QWidget *screen = nullptr;
    // A child of the screen, which deletes it; the test must not delete it as well.
    VideoContainer *container = nullptr;

    bool haveX() const { return qtDisplay() != nullptr; }

private Q_SLOTS:
    void initTestCase()
    {
        // Without this check a run on xcb that has no display would skip the X tests and still
        // look successful.
        if (qEnvironmentVariable("QT_QPA_PLATFORM") == QLatin1String("xcb"))
            QVERIFY2(haveX(), "no X11 display on the xcb platform");
    }

    void init()
    {
        screen = new QWidget;
        screen->resize(800, 600);
        screen->show();
        // A window is viewable for X only when its ancestors are mapped too, so the screen has to
        // be up before the container's state is tested.
        QVERIFY(QTest::qWaitForWindowExposed(screen));
        container = new VideoContainer(screen, "TARGET Video", {});
        container->setPreviewRect(PreviewRect);
        container->setScreenRect(ScreenRect);
    }

    void cleanup()
    {
        // Deletes the container along with the screen. The pointers are cleared and the server is
        // synced, so the next test starts without the old windows.
        delete screen;
        screen = nullptr;
        container = nullptr;
        settle();
    }

    void construction()
    {
        QCOMPARE(container->getVideoStatus(), int(VideoContainer::VideoHidden));
        // The container must stay hidden on a screen that is already shown until a preview is
        // requested.
        QVERIFY(!container->isVisible());
        QVERIFY(!container->previouslyZoomed());
        QCOMPARE(container->windowTitle(), QStringLiteral("TARGET Video"));
        QCOMPARE(container->objectName(), QStringLiteral("TARGET Video"));
        QCOMPARE(container->parentWidget(), screen);
        VideoArea *area = container->findChild<VideoArea *>(QStringLiteral("videoArea"));
        QVERIFY(area);
        QCOMPARE(container->getVideoArea(), area);
        // The area needs a window of its own, because its id is what getVideoWindowId hands out.
        QVERIFY(area->testAttribute(Qt::WA_NativeWindow));
        QVERIFY(container->getVideoWindowId() != 0);
        QCOMPARE(container->getVideoWindowId(), area->winId());
        QVERIFY(container->autoFillBackground());
        // The background must be black in each palette group, or its colour would change when the
        // window loses focus or is disabled.
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            QCOMPARE(container->palette().brush(group, container->backgroundRole()).color(), QColor(Qt::black));
        if (haveX())
            QCOMPARE(xWindowState(area->winId()).mapState, IsUnmapped);
    }

    void fallbackRects_data()
    {
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<QRect>("preview");
        QTest::addColumn<QRect>("screen");
        // Top 20 and bottom 19 make a height of 0. The preview then falls back to 200 by 150 and
        // the screen to 400 by 300, both at the origin.
        QTest::newRow("bottom above top") << QRect(QPoint(10, 20), QPoint(300, 19))
                                          << QRect(0, 0, 200, 150) << QRect(0, 0, 400, 300);
        // A default QRect has its bottom at -1, above its top at 0, so it falls under the same
        // rule.
        QTest::newRow("never set") << QRect() << QRect(0, 0, 200, 150) << QRect(0, 0, 400, 300);
        // Top and bottom both at 20 is still one line high, the smallest height that is kept.
        QTest::newRow("one line kept") << QRect(QPoint(10, 20), QPoint(300, 20))
                                       << QRect(QPoint(10, 20), QPoint(300, 20))
                                       << QRect(QPoint(10, 20), QPoint(300, 20));
        QTest::newRow("normal kept") << PreviewRect << PreviewRect << PreviewRect;
    }
    void fallbackRects()
    {
        QFETCH(QRect, rect);
        QFETCH(QRect, preview);
        // This local rectangle hides the member of the same name for the rest of the function.
        QFETCH(QRect, screen);
        container->setPreviewRect(rect);
        container->setScreenRect(rect);
        QCOMPARE(container->getPreviewRect(), preview);
        QCOMPARE(container->getScreenRect(), screen);
    }

    // Each step: p preview, f full screen, z full screen zoomed, h hide, u unhide.
    void transitions_data()
    {
        QTest::addColumn<QString>("steps");
        // The expected statusChange values in order: 0 hidden, 1 preview, 2 full screen, 3 full
        // screen zoomed. The underscore avoids the word that Qt normally defines as a macro.
        QTest::addColumn<QList<int>>("signals_");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("zoomed");

        QTest::newRow("preview") << "p" << QList<int>{1} << true << false;
        QTest::newRow("full screen") << "pf" << QList<int>{1, 2} << true << false;
        QTest::newRow("zoomed") << "pz" << QList<int>{1, 3} << true << true;
        // The flag remembers the last full-screen mode, so going back to the preview does not
        // clear it, and neither does hiding.
        QTest::newRow("back to preview keeps zoom flag") << "pzp" << QList<int>{1, 3, 1} << true << true;
        QTest::newRow("hide") << "ph" << QList<int>{1, 0} << false << false;
        QTest::newRow("unhide restores preview") << "phu" << QList<int>{1, 0, 1} << true << false;
        // Hiding saves status 3 and unhiding brings it back, so the last signal is 3 and not 1.
        QTest::newRow("unhide restores zoomed") << "pzhu" << QList<int>{1, 3, 0, 3} << true << true;
        QTest::newRow("unhide restores full screen") << "pfhu" << QList<int>{1, 2, 0, 2} << true << false;
        // Full screen changes the status and sends 2 but does not show a container that was
        // hidden. Only a preview or an unhide does that.
        QTest::newRow("full screen leaves visibility") << "f" << QList<int>{2} << false << false;
        QTest::newRow("preview after hide shows") << "pzhp" << QList<int>{1, 3, 0, 1} << true << true;
        // A second hide saves "hidden": unhiding then keeps the empty window out of sight.
        QTest::newRow("unhide after two hides") << "phhu" << QList<int>{1, 0, 0, 0} << false << false;
        QTest::newRow("unhide before any video") << "u" << QList<int>{0} << false << false;
        // A video that shows is not hidden: unhiding must not bring back a stale saved state.
        QTest::newRow("unhide while preview shows") << "pu" << QList<int>{1, 1} << true << false;
        QTest::newRow("unhide while full screen") << "pfu" << QList<int>{1, 2, 2} << true << false;
        // The hide saves preview, but the container has been shown again since. The final unhide
        // must therefore repeat the 2 of the full screen and not go back to the saved 1.
        QTest::newRow("unhide after hide and full screen") << "phpfu" << QList<int>{1, 0, 1, 2, 2} << true << false;
    }
    void transitions()
    {
        QFETCH(QString, steps);
        QFETCH(QList<int>, signals_);
        QFETCH(bool, visible);
        QFETCH(bool, zoomed);

        QSignalSpy spy(container, &VideoContainer::statusChange);
        for (QChar step : steps) {
            switch (step.toLatin1()) {
            case 'p': container->goPreview(1.5, true); break;
            case 'f': container->goFullscreen(1.5, false); break;
            case 'z': container->goFullscreen(1.5, true); break;
            case 'h': container->goHide(); break;
            case 'u': container->unHide(); break;
            }
            // After each step the status must equal the value last sent, so a listener to the
            // signal and a caller of the getter see the same.
            QCOMPARE(container->getVideoStatus(), spy.last().at(0).toInt());
        }
        QList<int> emitted;
        for (const QList<QVariant> &args : spy)
            emitted << args.at(0).toInt();
        QCOMPARE(emitted, signals_);
        QCOMPARE(container->isVisible(), visible);
        // Container and area have to be shown and hidden together, as the video is drawn in the
        // area.
        QCOMPARE(container->getVideoArea()->isVisible(), visible);
        QCOMPARE(container->previouslyZoomed(), zoomed);
        if (haveX()) {
            // IsViewable asks for more than mapped: the parents must be mapped too, so this covers
            // the chain up to the screen.
            const int mapped = visible ? IsViewable : IsUnmapped;
            QCOMPARE(xWindowState(container->winId()).mapState, mapped);
            QCOMPARE(xWindowState(container->getVideoWindowId()).mapState, mapped);
        }
    }

    // Container over the rectangle, area placed inside it; checked on the real windows too.
    void geometry_data()
    {
        QTest::addColumn<bool>("fullScreen");
        QTest::addColumn<double>("aspect");
        QTest::addColumn<bool>("zoom");
        QTest::addColumn<QRect>("containerRect");
        QTest::addColumn<QRect>("areaRect");

        // Zoom fills the height and lets the width run over: 150 * 1.5 = 225, and (200 - 225) / 2
        // = -12.5 gives -12. The edges outside the container are cut off.
        QTest::newRow("preview zoomed") << false << 1.5 << true << QRect(100, 50, 200, 150) << QRect(-12, 0, 225, 150);
        // Fitting keeps the full width: 200 / 1.5 = 133 lines, centred with (150 - 133) / 2 = 8
        // above.
        QTest::newRow("preview fitted") << false << 1.5 << false << QRect(100, 50, 200, 150) << QRect(0, 8, 200, 133);
        QTest::newRow("full screen fitted") << true << 1.5 << false << QRect(0, 0, 800, 600) << QRect(0, 33, 800, 533);
        // The zoomed width is 600 * 1.5 = 900, which puts the left edge at (800 - 900) / 2 = -50.
        QTest::newRow("full screen zoomed") << true << 1.5 << true << QRect(0, 0, 800, 600) << QRect(-50, 0, 900, 600);
        // A square is limited by the height: 600 by 600, with (800 - 600) / 2 = 100 left free on
        // each side.
        QTest::newRow("full screen square") << true << 1.0 << false << QRect(0, 0, 800, 600) << QRect(100, 0, 600, 600);
        // Without an aspect the area covers the container.
        QTest::newRow("preview without aspect") << false << 0.0 << true << QRect(100, 50, 200, 150) << QRect(0, 0, 200, 150);
        QTest::newRow("full screen without aspect") << true << 0.0 << false << QRect(0, 0, 800, 600) << QRect(0, 0, 800, 600);
        // An aspect below zero is treated like none, so the area covers the container and zoom has
        // no effect.
        QTest::newRow("negative aspect") << false << -1.5 << true << QRect(100, 50, 200, 150) << QRect(0, 0, 200, 150);
    }
    void geometry()
    {
        QFETCH(bool, fullScreen);
        QFETCH(double, aspect);
        QFETCH(bool, zoom);
        QFETCH(QRect, containerRect);
        QFETCH(QRect, areaRect);

        // Shows the container first, because full screen alone would leave it hidden and the
        // window would not be viewable. The square aspect gives a placement that no preview row
        // expects.
        container->goPreview(1.0, false);
        if (fullScreen)
            container->goFullscreen(aspect, zoom);
        else
            container->goPreview(aspect, zoom);
        QCOMPARE(container->geometry(), containerRect);
        QCOMPARE(container->getVideoArea()->geometry(), areaRect);
        if (haveX()) {
            // X reports positions relative to the parent window, as Qt does for child widgets, so
            // the rectangles can be compared directly.
            QCOMPARE(xWindowState(container->winId()).geometry, containerRect);
            QCOMPARE(xWindowState(container->getVideoWindowId()).geometry, areaRect);
            QCOMPARE(xWindowState(container->getVideoWindowId()).mapState, IsViewable);
        }
    }

    // A widget of the screen created after the container (the spectrum box) lies over the
    // preview where they meet, but never over the full-screen video.
    void stackingOrder()
    {
        // Sits on the stack with the screen as parent. It is destroyed when the function returns,
        // before cleanup deletes the screen, so it is not deleted twice.
        QWidget spectrum(screen);
        // Gives the box an X window of its own; without one it would not appear among the screen's
        // child windows.
        spectrum.setAttribute(Qt::WA_NativeWindow);
        spectrum.setGeometry(250, 150, 200, 100);
        spectrum.show();
        // Inside both widgets: the preview covers x 100 to 299 and y 50 to 199, the box x 250 to
        // 449 and y 150 to 249.
        const QPoint overlap(260, 160);
        auto topAtOverlap = [&] {
            // childAt returns the innermost widget, which can be the area inside the container, so
            // an inner hit counts as video too.
            QWidget *top = screen->childAt(overlap);
            return top == &spectrum ? QStringLiteral("spectrum")
                 : top && (top == container || container->isAncestorOf(top)) ? QStringLiteral("video")
                                                                             : QStringLiteral("other");
        };
        // In the X server's stacking order among the screen's windows, bottom first.
        auto xAbove = [&]() -> QString {
            if (!haveX())
                return QString();
            settle();
            Window root = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(qtDisplay(), screen->winId(), &root, &parent, &children, &count))
                return QStringLiteral("no tree");
            // -1 marks a window not found, so a missing one is reported as such and not as lying
            // at the bottom.
            int video = -1, other = -1;
            for (unsigned i = 0; i < count; ++i) {
                if (children[i] == container->winId())
                    video = int(i);
                else if (children[i] == spectrum.winId())
                    other = int(i);
            }
            // Xlib allocated the list of children, and the caller has to free it.
            XFree(children);
            // The server lists children from bottom to top, so the higher index is the window in
            // front.
            return video < 0 || other < 0 ? QStringLiteral("missing")
                 : video > other        ? QStringLiteral("video")
                                        : QStringLiteral("spectrum");
        };
        // Without X both expected texts are empty like xAbove's answer, so the same checks serve
        // both platforms.
        const QString xSpectrum = haveX() ? QStringLiteral("spectrum") : QString();
        const QString xVideo = haveX() ? QStringLiteral("video") : QString();

        container->goPreview(1.5, true);
        QCOMPARE(topAtOverlap(), QStringLiteral("spectrum"));
        QCOMPARE(xAbove(), xSpectrum);
        // Full screen has to raise the container, since the box was created later and lies above
        // it otherwise.
        container->goFullscreen(1.5, false);
        QCOMPARE(topAtOverlap(), QStringLiteral("video"));
        QCOMPARE(xAbove(), xVideo);
        container->goFullscreen(1.5, true);
        QCOMPARE(topAtOverlap(), QStringLiteral("video"));
        // Hidden and back: still on top.
        container->goHide();
        container->unHide();
        QCOMPARE(topAtOverlap(), QStringLiteral("video"));
        QCOMPARE(xAbove(), xVideo);
        // The raise must be undone for the preview, or the video would go on covering the box.
        container->goPreview(1.5, true);
        QCOMPARE(topAtOverlap(), QStringLiteral("spectrum"));
        QCOMPARE(xAbove(), xSpectrum);
    }

    void mapAndUnmap()
    {
        if (!haveX())
            QSKIP("needs an X server");
        container->goPreview(1.5, true);
        const WId id = container->getVideoWindowId();
        QCOMPARE(xWindowState(id).mapState, IsViewable);
        // Only the area's window is unmapped here, without Qt being asked, so the state is read
        // from the server and not from isVisible.
        myX11UnmapWindow(id);
        QCOMPARE(xWindowState(id).mapState, IsUnmapped);
        myX11MapWindow(id);
        QCOMPARE(xWindowState(id).mapState, IsViewable);
    }

    void keyboardGrab()
    {
        if (!haveX())
            QSKIP("needs an X server");
        OtherClient other;
        QVERIFY(other.display);
        // Rules out a grab held before the test, so that the refusals below can be put down to the
        // container.
        QVERIFY(other.keyboardFree());

        // A grab that succeeds prints nothing, so empty output is part of the result.
        QCOMPARE(stdoutOf([&] { container->goPreview(1.5, true); }), QString());
        // The refused attempt changes nothing, so no ungrab is needed before the next step.
        QCOMPARE(other.grab(), AlreadyGrabbed);
        container->goFullscreen(1.5, false);
        QCOMPARE(other.grab(), AlreadyGrabbed);
        // Unmapping the window ends the grab; coming back takes it again.
        container->goHide();
        // This also releases the probe's own grab, without which the unhide below could not take
        // the keyboard back.
        QVERIFY(other.keyboardFree());
        QCOMPARE(stdoutOf([&] { container->unHide(); }), QString());
        QCOMPARE(other.grab(), AlreadyGrabbed);
        container->goPreview(1.5, true);
        QCOMPARE(other.grab(), AlreadyGrabbed);
    }

    // Someone else holds the keyboard: the failure is reported and the next call tries again.
    void keyboardGrabRetried()
    {
        if (!haveX())
            QSKIP("needs an X server");
        OtherClient other;
        QVERIFY(other.display);
        // Takes the keyboard before the container does, so that its first attempt has to fail.
        QCOMPARE(other.grab(), GrabSuccess);
        QCOMPARE(stdoutOf([&] { container->goPreview(1.5, true); }), QStringLiteral("Quivaner: AlreadyGrabbed\n"));
        other.ungrab();
        // The preview's failure must not be remembered as a held grab, or this call would not try
        // again after the release.
        container->goFullscreen(1.5, true);
        QCOMPARE(other.grab(), AlreadyGrabbed);
    }

    void grabResults()
    {
        if (!haveX())
            QSKIP("needs an X server");
        // Never shown, so asking for its id creates an X window that stays unmapped.
        QWidget unmapped;
        unmapped.setAttribute(Qt::WA_NativeWindow);
        const WId id = unmapped.winId();
        int result = 0;
        // X refuses a grab on a window that cannot be seen. The reason has to appear both as
        // printed text and as the return value checked next.
        QCOMPARE(stdoutOf([&] { result = myX11GrabKeyboard(unsigned(id)); }),
                 QStringLiteral("Quivaner: GrabNotViewable\n"));
        QCOMPARE(result, GrabNotViewable);
        myX11UngrabKeyboard();
    }

    void withoutDisplay()
    {
        if (haveX())
            QSKIP("only without an X display");
        int result = 0;
        const QString out = stdoutOf([&] {
            // Without a display the grab answers -1, which no X grab result uses, and prints
            // nothing.
            result = myX11GrabKeyboard(unsigned(container->getVideoWindowId()));
            myX11UngrabKeyboard();
            myX11MapWindow(1);
            myX11UnmapWindow(1);
            // The container's own calls have to work through as well: the unhide ends in the
            // zoomed full screen that the hide saved.
            container->goPreview(1.5, true);
            container->goFullscreen(1.5, true);
            container->goHide();
            container->unHide();
        });
        QCOMPARE(result, -1);
        QCOMPARE(out, QString());
        QCOMPARE(container->getVideoStatus(), int(VideoContainer::VideoFullScreenZoomed));
        QVERIFY(container->isVisible());
    }

    // The browser may create the container without a parent, as a window of its own.
    void withoutParent()
    {
        // Without a parent nothing else deletes it, so it lives on the stack of this test, next to
        // the container made by init.
        VideoContainer own(nullptr, "TARGET Video", Qt::WindowFlags(0x100));
        own.setScreenRect(ScreenRect);
        own.setPreviewRect(PreviewRect);
        own.goPreview(1.5, true);
        QVERIFY(own.isVisible());
        QVERIFY(own.isWindow());
        own.goFullscreen(1.5, false);
        // The area is placed inside the container by the same rule as on a screen: 800 / 1.5 = 533
        // lines, with 33 above.
        QCOMPARE(own.getVideoArea()->geometry(), QRect(0, 33, 800, 533));
        own.goHide();
        QVERIFY(!own.isVisible());
    }
};

// The container and its screen are widgets, so this main has to create a full application object;
// qtDisplay also asks that object for the X interface.
QTEST_MAIN(TestVideoContainer)
#include "tst_videocontainer.moc"
