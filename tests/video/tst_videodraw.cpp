/*
 * Checks on a live X server that an external player can paint into the container's video area and
 * that the picture survives Qt repaints. A one-second red clip is generated with ffmpeg, mplayer
 * is started with the area's window id, and the pixels are then read back through Xlib. The red
 * count is taken before the player starts, while it plays, and after a pause followed by forced
 * updates.
 */
#include <QtTest>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>

#include "player/videoarea.h"
#include "player/videocontainer.h"

// Xlib last: its macros clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// The real player draws into the video area through its window id.
class TestVideoDraw : public QObject
{
    Q_OBJECT

    static Display *qtDisplay()
    {
        auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        return x11 ? x11->display() : nullptr;
    }

    // Pixels of the window that are clearly red.
    static int redPixels(WId window, QSize size)
    {
        Display *display = qtDisplay();
        // Flushes queued requests and waits until the server has handled them, so the image read
        // next includes this connection's earlier drawing.
        XSync(display, False);
        XImage *image = XGetImage(display, window, 0, 0, size.width(), size.height(), AllPlanes, ZPixmap);
        if (!image)
            return 0;
        int count = 0;
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                const unsigned long pixel = XGetPixel(image, x, y);
                // The fixed shifts assume eight bits per channel with red on top: pixel 0xff0000
                // gives r = 255, g = 0, b = 0.
                const int r = int((pixel & image->red_mask) >> 16);
                const int g = int((pixel & image->green_mask) >> 8);
                const int b = int(pixel & image->blue_mask);
                if (r > 200 && g < 60 && b < 60)
                    ++count;
            }
        }
        XDestroyImage(image);
        return count;
    }

private Q_SLOTS:
    void playerDrawsIntoArea()
    {
        QVERIFY2(qtDisplay(), "needs an X server");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString video = dir.filePath(QStringLiteral("red.avi"));
        QCOMPARE(QProcess::execute(QStringLiteral("ffmpeg"),
                                   {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                    "color=c=red:s=64x48:d=1:r=10", "-c:v", "mpeg4", video}),
                 0);

        QWidget screen;
        screen.resize(800, 600);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        VideoContainer container(&screen, "TARGET Video", {});
        container.setPreviewRect(QRect(100, 50, 320, 240));
        container.goPreview(64.0 / 48.0, true);
        const QSize areaSize = container.getVideoArea()->size();
        QCOMPARE(areaSize, QSize(320, 240));
        // Baseline: without it, red already on the window could pass for the player's output.
        QCOMPARE(redPixels(container.getVideoWindowId(), areaSize), 0);

        QProcess player;
        player.setProcessChannelMode(QProcess::MergedChannels);
        player.start(QStringLiteral("mplayer"),
                     {"-noconfig", "all", "-really-quiet", "-slave", "-vo", "x11", "-ao", "null", "-loop", "0",
                      "-wid", QString::number(container.getVideoWindowId()), video});
        QVERIFY(player.waitForStarted());
        int red = 0;
        // Polls for up to about ten seconds, ending early at the first red pixel or when the
        // player exits.
        for (int i = 0; i < 100 && red == 0 && player.state() == QProcess::Running; ++i) {
            QTest::qWait(100);
            red = redPixels(container.getVideoWindowId(), areaSize);
        }
        // With the player paused, repainting the screen and the container must not wipe the picture.
        player.write("pause\n");
        // Gives the player time to act on the pause; a frame drawn after the updates would hide a
        // wiped picture.
        QTest::qWait(300);
        screen.update();
        container.update();
        container.getVideoArea()->update();
        QTest::qWait(200);
        const int afterRepaint = redPixels(container.getVideoWindowId(), areaSize);

        player.terminate();
        // The player is stopped before the final checks, because a failing check returns from the
        // function at once.
        if (!player.waitForFinished(5000)) {
            player.kill();
            player.waitForFinished();
        }
        // Half of the clip's 64x48 pixels, 1536, is enough, so a picture left unscaled in the
        // 320x240 area still passes.
        QVERIFY2(red >= 64 * 48 / 2, qPrintable(QStringLiteral("red pixels: %1; player said: %2")
                                                .arg(red).arg(QString::fromLocal8Bit(player.readAll()))));
        QVERIFY(afterRepaint >= 64 * 48 / 2);
    }
};

QTEST_MAIN(TestVideoDraw)
#include "tst_videodraw.moc"
