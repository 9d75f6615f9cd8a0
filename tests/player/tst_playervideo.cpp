/*
 * Runs mplayer through StreamStatus on a video generated at the start and checks what reaches the
 * VideoContainer embedded in a shown widget. Each test builds its own screen, container and
 * player, links the two with setVideoContainer, starts the stream and waits for status changes
 * instead of sleeping. The first test follows the container from preview to full screen to hidden,
 * and the second does without a working audio output. Both depend on the clip and the mplayer
 * configuration that initTestCase writes.
 */
#include <QtTest>

#include "mediafixtures.h"
#include "statuswait.h"
#include "player/streamstatus.h"
#include "player/videocontainer.h"
#include "storage/installpaths.h"

#include <QGuiApplication>
#include <QScopeGuard>
#include <QWidget>

#include <X11/Xlib.h>

#include <memory>

// The real mplayer draws a video file into the container's window on a real X server.
class TestPlayerVideo : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;

    // Asks the X server itself, not Qt, whether the window is mapped. It gives -1 when there is no
    // X11 display or the query fails, which matches none of X's map states. IsViewable also
    // requires every ancestor to be mapped, so the test has to show the screen first.
    static int mapState(WId window)
    {
        auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11 || !x11->display())
            return -1;
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(x11->display(), window, &attributes))
            return -1;
        return attributes.map_state;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        InstallPaths::setSharedDir(QStringLiteral(QUIVANER_SOURCE_DATA));
        QVERIFY(MediaFixtures::writeMplayerConfig());
        QVERIFY(MediaFixtures::makeVideo(dir.filePath(QStringLiteral("video.avi")), QStringLiteral("320x240"), 6));
    }

    void videoIntoTheArea()
    {
        QWidget screen;
        screen.resize(800, 600);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        VideoContainer container(&screen, "TARGET Video");
        // Declared after the container, so it is destroyed before it, and the player never
        // outlives the container it was given.
        auto player = std::make_unique<StreamStatus>(nullptr);
        player->setVideoContainer(&container);
        QRect preview(10, 10, 409, 309);
        player->setVideoRect(preview);
        QList<int> statuses;
        // Collects each status as it is signalled, because VideoInit may already have passed by
        // the time the wait for Playing returns.
        connect(player.get(), &StreamStatus::statusChange, this, [&] { statuses << player->getStatus(); });

        player->initStream(dir.filePath(QStringLiteral("video.avi")), QStringLiteral("Film"), QString(), QString(),
                           QString(), QString());
        QVERIFY(StatusWait::reached(player.get(), StreamStatus::Playing, 15000));
        QVERIFY(statuses.contains(StreamStatus::VideoInit));
        QCOMPARE(player->getStreamInfo(StreamStatus::InfoVideoWidth), QStringLiteral("320"));
        QCOMPARE(player->getStreamInfo(StreamStatus::InfoVideoHeight), QStringLiteral("240"));
        QCOMPARE(player->getVideoAspect(), 320.0 / 240.0);
        QCOMPARE(player->getStreamInfo(StreamStatus::InfoVideoFps), QStringLiteral("25"));
        QCOMPARE(player->getStreamInfo(StreamStatus::InfoVideoCodec), QStringLiteral("ffodivx"));
        QCOMPARE(container.getVideoStatus(), int(VideoContainer::VideoPreview));
        QVERIFY(container.isVisible());
        QCOMPARE(mapState(container.getVideoWindowId()), IsViewable);
        QVERIFY(player->getLastPlayedConsole().contains(QLatin1String("VO: [x11]")));

        player->toggleFullScreen(false);
        QCOMPARE(container.getVideoStatus(), int(VideoContainer::VideoFullScreen));
        player->stopStream();
        QVERIFY(StatusWait::reached(player.get(), StreamStatus::Stopped, 5000));
        QCOMPARE(container.getVideoStatus(), int(VideoContainer::VideoHidden));
    }

    // Without a sound device a video still plays, and nothing is reported.
    void videoWithoutSoundDevice()
    {
        // Set up before the configuration is changed, so a failing check, which leaves the
        // function early, still puts the normal configuration back.
        const auto restore = qScopeGuard([] { MediaFixtures::writeMplayerConfig(); });
        // Names an audio driver that does not exist, so opening the sound output must fail
        // whatever hardware the machine has.
        QVERIFY(MediaFixtures::writeMplayerConfig(QStringLiteral("ao=quivaner-no-such-driver\n")));
        QWidget screen;
        screen.resize(800, 600);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        VideoContainer container(&screen, "TARGET Video");
        auto player = std::make_unique<StreamStatus>(nullptr);
        player->setVideoContainer(&container);
        QSignalSpy problems(player.get(), &StreamStatus::playerProblem);
        player->initStream(dir.filePath(QStringLiteral("video.avi")), QStringLiteral("Film"), QString(), QString(),
                           QString(), QString());
        QVERIFY(StatusWait::reached(player.get(), StreamStatus::Playing, 15000));
        QVERIFY(player->getLastPlayedConsole().contains(QLatin1String("Could not open/initialize audio device")));
        player->stopStream();
        QVERIFY(StatusWait::reached(player.get(), StreamStatus::Stopped, 5000));
        QCOMPARE(problems.count(), 0);
    }
};

// The test creates widgets, so it needs the full application object and not the GUI-less main.
QTEST_MAIN(TestPlayerVideo)
#include "tst_playervideo.moc"
