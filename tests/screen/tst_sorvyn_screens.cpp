#include <QtTest>

#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>

#include <QGuiApplication>
#include <QScreen>

#include "icecastserver.h"
#include "storage/settings.h"
#include "screentestenv.h"
#include "browser/streambrowser.h"
#include "layerset.h"
#include "screen/idlepictures.h"
#include "screen/sorvyn.h"
#include "storage/settings.h"
#include "spectrum/fftbox.h"
#include "uiimagetype.h"
#include "uistatusbartype.h"
#include "uitexttype.h"
#include "xmlparse.h"
#include "zelvmainwindow.h"

// The stream screen on a real X server with the real player: what a user sees first. Each case
// saves a picture of the screen (QUIVANER_SCREENSHOT_DIR, else screenshots/ in the build tree),
// 1280x720 or QUIVANER_SCREENSHOT_SIZE (e.g. 800x600, to check the layout at its own size).
class TestSorvynScreens : public QObject
{
    Q_OBJECT

    QTemporaryDir media;
    IcecastServer radio;
    QString shotDir;
    ZelvMainWindow *window = nullptr;
    Sorvyn *screen = nullptr;

    QString text(const QString &container, const QString &name) const
    {
        LayerSet *set = screen->getTheme()->GetSet(container);
        auto *field = set ? qobject_cast<UITextType *>(set->GetType(name)) : nullptr;
        return field ? field->GetText() : QStringLiteral("<missing>");
    }
    QString folderName() const
    {
        QString name, text, descr;
        screen->getBrowser()->getCurrentObjectDetails(name, text, descr, true);
        return name;
    }

    QString status() const { return screen->getBrowser()->getStreamParameter(StreamBrowser::StreamStatusText); }

    // The X server's pixels, so that the player's own drawing is in the picture.
    QImage shoot(const QString &name)
    {
        QTest::qWait(300);
        const QImage image = QGuiApplication::primaryScreen()
                                 ->grabWindow(0, 0, 0, window->width(), window->height())
                                 .toImage();
        if (!image.isNull())
            image.save(shotDir + QLatin1Char('/') + name + QStringLiteral(".png"));
        return image;
    }

    // Pixels of the image inside rect whose colour is near the given one.
    static int countNear(const QImage &image, const QRect &rect, const QColor &colour)
    {
        int n = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (qAbs(c.red() - colour.red()) < 24 && qAbs(c.green() - colour.green()) < 24
                    && qAbs(c.blue() - colour.blue()) < 24)
                    ++n;
            }
        return n;
    }

    void stopAndWaitIdle()
    {
        screen->processAction(QStringLiteral("END"));
        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("idle"), 15000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!QStandardPaths::findExecutable("mplayer").isEmpty(), "mplayer is needed");
        QVERIFY2(!QStandardPaths::findExecutable("ffmpeg").isEmpty(), "ffmpeg is needed");
        shotDir = qEnvironmentVariable("QUIVANER_SCREENSHOT_DIR",
                                       QStringLiteral(QUIVANER_BINARY_DIR "/screenshots"));
        QVERIFY(QDir().mkpath(shotDir));
        QVERIFY(QDir::home().mkpath(".mplayer"));
        QVERIFY(ScreenTestEnv::writeFile(QDir::home().filePath(".mplayer/config"), "ao=null\n"));

        // A short test picture with a tone, as a video stream of the list.
        const QString video = media.filePath("testcard.mkv");
        QCOMPARE(QProcess::execute("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y",
                                              "-f", "lavfi", "-i", "smptehdbars=size=640x360:rate=25",
                                              "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100",
                                              "-t", "30", "-c:v", "mpeg4", "-q:v", "4", "-c:a", "mp2",
                                              "-b:a", "128k", video}),
                 0);

        // Internet radio: a tone with a station name, a genre and a song title.
        const QString mount = QStringLiteral("/jazz.mp3");
        QVERIFY2(radio.start(), qPrintable(radio.lastError()));
        QVERIFY2(radio.startSource(mount, QStringLiteral("Loopback Jazz FM"), QStringLiteral("Jazz")),
                 qPrintable(radio.lastError()));
        QVERIFY2(radio.setTitle(mount, QStringLiteral("The Sine Quartet - Blue in A")), qPrintable(radio.lastError()));

        // The shipped list, with the demo where this tree has it and the test card and the
        // radio beside it.
        QFile shipped(QStringLiteral(QUIVANER_SOURCE_DATA "/streams.res"));
        QVERIFY(shipped.open(QIODevice::ReadOnly));
        QByteArray list = shipped.readAll();
        const QByteArray demo = "[shared]/demo/welcome.ogg";
        QVERIFY(list.contains(demo));
        list.replace(demo, QByteArray(QUIVANER_SOURCE_DATA "/demo/welcome.ogg"));
        const int afterDemo = list.indexOf("\n[item]", list.indexOf(QByteArray(QUIVANER_SOURCE_DATA "/demo/welcome.ogg")));
        QVERIFY(afterDemo > 0);
        list.insert(afterDemo, "\n[item]\nDemo\nTest card\n" + video.toUtf8()
                                   + "\nColour bars with a 440 Hz tone: a local video\n[emptystring]\n"
                                   + "\n[item]\nDemo\nLoopback Jazz FM\n" + radio.url(mount).toUtf8()
                                   + "\nInternet radio from an icecast2 server on this computer\n[emptystring]\n");
        // A folder longer than the screen, at the end.
        for (int n = 1; n <= 40; ++n)
            list += "\n[item]\nTest tones\nTest tone " + QByteArray::number(n) + "\n" QUIVANER_SOURCE_DATA
                    "/demo/welcome.ogg\nThe demo again, as tone " + QByteArray::number(n) + " of a long folder\n[emptystring]\n";
        QVERIFY(QDir().mkpath(ScreenTestEnv::userDir()));
        QVERIFY(ScreenTestEnv::writeFile(ScreenTestEnv::userDir() + "/streams.res", list));
        const QString repository = "\n[item]\n*\nfile\nstreams in homedir\n" + ScreenTestEnv::userDir()
            + "/streams.res\n\n";
        QVERIFY(ScreenTestEnv::writeFile(ScreenTestEnv::userDir() + "/peercast.conf", repository.toUtf8()));

        InstallPaths::setSharedDir(QStringLiteral(QUIVANER_SOURCE_DATA));
        Settings settings;
        settings.setText(Settings::RecordingsFolder, media.filePath("records"));
        Settings::setCurrent(settings);
        ScreenTestEnv::useTheme(ScreenTestEnv::themeDir());

        window = GetZelvMainWindow();
        window->setWindowFlag(Qt::FramelessWindowHint);
        QSize size(1280, 720);
        const QStringList wanted = qEnvironmentVariable("QUIVANER_SCREENSHOT_SIZE").split(QLatin1Char('x'));
        if (wanted.size() == 2 && wanted[0].toInt() > 0 && wanted[1].toInt() > 0)
            size = QSize(wanted[0].toInt(), wanted[1].toInt());
        window->setGeometry(QRect(QPoint(0, 0), size));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        screen = new Sorvyn(window, "stream");
        screen->Show();
        QVERIFY(QTest::qWaitForWindowExposed(screen));
    }

    void cleanupTestCase()
    {
        if (screen && status() != QLatin1String("idle"))
            stopAndWaitIdle();
        delete screen;
        screen = nullptr;
    }

    void browseView()
    {
        QCOMPARE(text("browse_panel", "folder1"), QStringLiteral("Demo"));
        QCOMPARE(text("browse_panel", "item1"), QStringLiteral("Welcome to Quivaner"));
        screen->processAction(QStringLiteral("NEXTITEM"));
        QCOMPARE(text("browse_panel", "item2"), QStringLiteral("Test card"));
        screen->processAction(QStringLiteral("PREVITEM"));

        // The picture: a folder of stations, one of them marked.
        screen->processAction(QStringLiteral("NEXTFOLDER"));
        QCOMPARE(text("browse_panel", "item7"), QStringLiteral("SWR3"));
        for (int i = 0; i < 5; ++i)
            screen->processAction(QStringLiteral("NEXTITEM"));
        screen->processAction(QStringLiteral("MARK"));
        for (int i = 0; i < 3; ++i)
            screen->processAction(QStringLiteral("PREVITEM"));
        QCOMPARE(text("browse_panel", "item6"), QStringLiteral("COSMO"));
        const QImage shot = shoot("browse");
        QVERIFY(!shot.isNull());
        for (int i = 0; i < 3; ++i)
            screen->processAction(QStringLiteral("NEXTITEM"));
        screen->processAction(QStringLiteral("MARK"));
        screen->processAction(QStringLiteral("PREVFOLDER"));
        QCOMPARE(text("browse_panel", "item1"), QStringLiteral("Welcome to Quivaner"));
    }

    // Y with two stations marked: the folder picker, the list's folders and a new one.
    void storePicker()
    {
        screen->processAction(QStringLiteral("NEXTFOLDER"));
        screen->processAction(QStringLiteral("MARK"));
        screen->processAction(QStringLiteral("NEXTITEM"));
        screen->processAction(QStringLiteral("MARK"));
        QVERIFY(screen->processAction(QStringLiteral("STOREMARKED")));
        QCOMPARE(text("browse_panel", "browse_title"), QStringLiteral("Store 2 streams in the folder"));
        QCOMPARE(text("browse_panel", "item1"), QStringLiteral("Demo"));
        for (int i = 0; i < 2; ++i)
            screen->processAction(QStringLiteral("NEXTITEM"));
        const QImage shot = shoot("store-picker");
        QVERIFY(!shot.isNull());
        // Left without storing; the marks go with the next two presses.
        screen->processAction(QStringLiteral("ESCAPE"));
        QVERIFY(!screen->getBrowser()->inStationForm());
        screen->processAction(QStringLiteral("MARK"));
        screen->processAction(QStringLiteral("PREVITEM"));
        screen->processAction(QStringLiteral("MARK"));
        screen->processAction(QStringLiteral("PREVFOLDER"));
        QCOMPARE(text("browse_panel", "item1"), QStringLiteral("Welcome to Quivaner"));
    }

    // A folder longer than the list: every row filled, and where the cursor is.
    void longFolder()
    {
        for (int i = 0; i < 40 && folderName() != QLatin1String("Test tones"); ++i)
            screen->processAction(QStringLiteral("NEXTFOLDER"));
        QCOMPARE(folderName(), QStringLiteral("Test tones"));
        const int rows = screen->getItemLineCount();
        QVERIFY(rows >= 12);
        QCOMPARE(text("browse_panel", QStringLiteral("item%1").arg(rows)), QStringLiteral("Test tone %1").arg(rows));
        QCOMPARE(text("browse_panel", "itemposition"), QStringLiteral("1 / 40"));
        for (int i = 0; i < 20; ++i)
            screen->processAction(QStringLiteral("NEXTITEM"));
        QCOMPARE(text("browse_panel", "itemposition"), QStringLiteral("21 / 40"));
        QCOMPARE(text("dyn_panel", "selected_name"), QStringLiteral("Test tone 21"));
        const QImage shot = shoot("long");
        QVERIFY(!shot.isNull());
        for (int i = 0; i < 40 && folderName() != QLatin1String("Demo"); ++i)
            screen->processAction(QStringLiteral("PREVFOLDER"));
        QCOMPARE(folderName(), QStringLiteral("Demo"));
    }

    // The cursors land on the theme's rows and tabs, and every row lies inside the panel.
    void cursorsLandOnTheRows()
    {
        LayerSet *panel = screen->getTheme()->GetSet(QStringLiteral("browse_panel"));
        QVERIFY(panel);
        auto *itemCursor = qobject_cast<UIImageType *>(panel->GetType(QStringLiteral("item_cursor")));
        auto *folderCursor = qobject_cast<UIImageType *>(panel->GetType(QStringLiteral("folder_cursor")));
        QVERIFY(itemCursor && folderCursor);
        const QRect area = screen->getArea(QStringLiteral("browse_panel"));
        const int rows = screen->getItemLineCount();
        QVERIFY(rows >= 12);
        for (int n = 1; n <= rows; ++n) {
            UIType *row = panel->GetType(QStringLiteral("item%1").arg(n));
            QVERIFY(row);
            QVERIFY(area.contains(row->GetArea()));
        }
        auto rowTop = [panel](int n) { return panel->GetType(QStringLiteral("item%1").arg(n))->GetRelativeArea().top(); };
        auto tabLeft = [panel](int n) { return panel->GetType(QStringLiteral("folder%1").arg(n))->GetRelativeArea().left(); };
        const int itemOffset = itemCursor->GetPosition().y() - rowTop(1);
        const int folderOffset = folderCursor->GetPosition().x() - tabLeft(1);

        screen->processAction(QStringLiteral("NEXTITEM"));
        QCOMPARE(itemCursor->GetPosition().y(), rowTop(2) + itemOffset);
        screen->processAction(QStringLiteral("PREVITEM"));
        QCOMPARE(itemCursor->GetPosition().y(), rowTop(1) + itemOffset);
        screen->processAction(QStringLiteral("NEXTFOLDER"));
        QCOMPARE(folderCursor->GetPosition().x(), tabLeft(2) + folderOffset);
        screen->processAction(QStringLiteral("PREVFOLDER"));
        QCOMPARE(folderCursor->GetPosition().x(), tabLeft(1) + folderOffset);
        QCOMPARE(text("browse_panel", "item1"), QStringLiteral("Welcome to Quivaner"));
    }

    // The spoken demo with its tune: the audio panel and the spectrum over the dynamic panel.
    // Where what the X server shows differs from what the screen draws whole, after the
    // repaints asked for so far (the spectrum aside: it draws its frames on the server itself;
    // and what lies under ASIDE, such as a playing video).
    QString repaintFault(const QRect &aside = QRect()) const
    {
        // X answers requests in their order: the flush is in before the picture is taken.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        const QPoint at = screen->mapTo(window, QPoint(0, 0));
        const QImage shown = QGuiApplication::primaryScreen()
                                 ->grabWindow(0, at.x(), at.y(), screen->width(), screen->height())
                                 .toImage()
                                 .convertToFormat(QImage::Format_RGB32);
        const QImage whole = screen->grab().toImage().convertToFormat(QImage::Format_RGB32);
        if (shown.size() != whole.size())
            return QStringLiteral("no picture");
        const QRect spectrum = screen->getFFTBox()->geometry();
        auto near = [](QRgb a, QRgb b) {
            return qAbs(qRed(a) - qRed(b)) <= 8 && qAbs(qGreen(a) - qGreen(b)) <= 8 && qAbs(qBlue(a) - qBlue(b)) <= 8;
        };
        int differing = 0;
        QRect where;
        for (int y = 0; y < whole.height(); ++y) {
            const auto *a = reinterpret_cast<const QRgb *>(whole.constScanLine(y));
            const auto *b = reinterpret_cast<const QRgb *>(shown.constScanLine(y));
            for (int x = 0; x < whole.width(); ++x)
                if (!near(a[x], b[x]) && !spectrum.contains(x, y) && !aside.contains(x, y)) {
                    ++differing;
                    where |= QRect(x, y, 1, 1);
                }
        }
        if (!differing)
            return QString();
        return QStringLiteral("%1 pixels differ in %2x%3+%4+%5").arg(differing).arg(where.width()).arg(where.height())
            .arg(where.x()).arg(where.y());
    }

    // A key press repaints only the parts that changed, each under a clip of its own: through
    // a folder of stations with descriptions of every length and back, each press leaves on
    // the X server what the screen draws whole.
    void keyRepaintsMatchAWholeDrawing()
    {
        screen->processAction(QStringLiteral("NEXTFOLDER"));
        int start = 0;
        int count = 0;
        screen->getBrowser()->getCurrentItemPosition(start, count);
        QVERIFY(count > 2);
        // Down to the last station and up to the first.
        for (int i = start; i < count; ++i) {
            screen->processAction(QStringLiteral("NEXTITEM"));
            const QString fault = repaintFault();
            QVERIFY2(fault.isEmpty(), qPrintable(QStringLiteral("down %1: %2").arg(i + 1).arg(fault)));
        }
        for (int i = 1; i < count; ++i) {
            screen->processAction(QStringLiteral("PREVITEM"));
            const QString fault = repaintFault();
            QVERIFY2(fault.isEmpty(), qPrintable(QStringLiteral("up %1: %2").arg(i + 1).arg(fault)));
        }
        // Back to the station it started on, where the next cases expect the cursor.
        int position = 0;
        screen->getBrowser()->getCurrentItemPosition(position, count);
        for (int i = 0; i < count && position != start; ++i) {
            screen->processAction(position > start ? QStringLiteral("PREVITEM") : QStringLiteral("NEXTITEM"));
            screen->getBrowser()->getCurrentItemPosition(position, count);
        }
        QCOMPARE(position, start);
        screen->processAction(QStringLiteral("PREVFOLDER"));
        QCOMPARE(text("browse_panel", "item1"), QStringLiteral("Welcome to Quivaner"));
    }

    void audioPanelWithSpectrum()
    {
        QVERIFY(screen->processAction(QStringLiteral("SELECT")));
        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("playing"), 15000);
        QCOMPARE(screen->getPlayerState().getShownMask(), int(PlayerState::ShowPlayer));
        QTRY_VERIFY(screen->getFFTBox()->isReady());
        QVERIFY(screen->getFFTBox()->isVisible());
        QVERIFY(screen->getBrowser()->isSampling());
        QTest::qWait(3500);
        QCOMPARE(text("audio_panel", "title"), QStringLiteral("Welcome to Quivaner"));
        const QImage shot = shoot("audio");
        QVERIFY(!shot.isNull());
        // Lit segments: the lowest ones are green.
        const QRect box = screen->getFFTBox()->geometry();
        QVERIFY(countNear(shot, box, QColor(7, 153, 0)) > 50);
        stopAndWaitIdle();
    }

    // A station of the shipped list (its address is the same on every machine).
    void informationList()
    {
        screen->processAction(QStringLiteral("NEXTFOLDER"));
        QVERIFY(screen->processAction(QStringLiteral("INSPECT")));
        QTRY_COMPARE(text("browse_panel", "folder1"), QStringLiteral("information"));
        QCOMPARE(text("browse_panel", "browse_title"), QStringLiteral("Information: COSMO"));
        screen->processAction(QStringLiteral("NEXTITEM"));
        QVERIFY(text("browse_panel", "item2").startsWith(QLatin1String("url: http")));
        // The row may be cut off; beside the list the whole line shows.
        QCOMPARE(text("dyn_panel", "selected_name"), QStringLiteral("Information: COSMO"));
        QCOMPARE(text("dyn_panel", "selected_descr"), text("browse_panel", "item2"));
        const QImage shot = shoot("information");
        QVERIFY(!shot.isNull());
        QVERIFY(screen->processAction(QStringLiteral("INSPECT")));
        QTRY_COMPARE(text("browse_panel", "folder2"), QStringLiteral("Germany"));
        screen->processAction(QStringLiteral("PREVFOLDER"));
        QCOMPARE(text("browse_panel", "item1"), QStringLiteral("Welcome to Quivaner"));
    }

    void videoPreview()
    {
        screen->processAction(QStringLiteral("NEXTITEM"));
        QCOMPARE(text("browse_panel", "item2"), QStringLiteral("Test card"));
        QVERIFY(screen->processAction(QStringLiteral("SELECT")));
        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("playing"), 15000);
        QTRY_COMPARE(screen->getPlayerState().getVideoStatus(), int(PlayerState::VideoPreview));
        QTRY_COMPARE_WITH_TIMEOUT(screen->getPlayerState().getShownMask(), int(PlayerState::ShowVideo), 8000);
        // The picture covers the spectrum: its samples are not read meanwhile.
        QVERIFY(!screen->getFFTBox()->isVisible());
        QVERIFY(!screen->getBrowser()->isSampling());
        QTest::qWait(2500);
        const QImage shot = shoot("video");
        QVERIFY(!shot.isNull());
        // The colour bars are in the preview area, not the black of an empty container.
        const QRect preview = screen->getArea("video");
        QVERIFY(countNear(shot, preview, QColor(0, 0, 0)) < preview.width() * preview.height() * 3 / 4);
        QCOMPARE(text("video_panel", "title"), QStringLiteral("Test card"));

        // Left alone, the panels' pictures around the video are let go and the background is
        // kept for the status band's rows only, which still repaints as before; the first
        // repaint of the rest reads them again, the same to the pixel.
        QVERIFY(screen->getIdlePictures()->isWatching());
        QSignalSpy released(screen->getIdlePictures(), &IdlePictures::released);
        screen->getIdlePictures()->sweep();
        screen->getIdlePictures()->sweep();
        qint64 bytes = 0;
        for (const QList<QVariant> &r : released)
            bytes += r.at(0).toLongLong();
        const auto backgroundHeight = [this] { return screen->palette().brush(QPalette::Window).texture().height(); };
        QVERIFY(backgroundHeight() < screen->height() / 2);
        QVERIFY2(bytes > qint64(screen->width()) * screen->height() * 2, qPrintable(QString::number(bytes)));
        screen->invalidateSection(Sorvyn::TopSection);
        screen->updateInvalidated();
        const QRect video = screen->getArea("video");
        QString fault = repaintFault(video);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QCOMPARE(backgroundHeight(), screen->height());
        screen->invalidateSection(Sorvyn::AllSections);
        screen->updateInvalidated();
        fault = repaintFault(video);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        stopAndWaitIdle();
    }

    // The radio's custom events land in the audio panel's fields, after their titles.
    void internetRadio()
    {
        screen->processAction(QStringLiteral("NEXTITEM"));
        QCOMPARE(text("browse_panel", "item3"), QStringLiteral("Loopback Jazz FM"));
        QVERIFY(screen->processAction(QStringLiteral("SELECT")));
        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("playing"), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(screen->getPlayerState().getShownMask(), int(PlayerState::ShowPlayer), 8000);
        QTRY_COMPARE_WITH_TIMEOUT(text("audio_panel", "custom1"),
                                  QStringLiteral("Title: The Sine Quartet - Blue in A"), 10000);
        QTRY_COMPARE(text("audio_panel", "station"), QStringLiteral("Station: Loopback Jazz FM"));
        QTRY_COMPARE(text("audio_panel", "custom3"), QStringLiteral("Genre: Jazz"));
        QCOMPARE(text("audio_panel", "quality"), QStringLiteral("128 Kbps 44 KHz stereo"));
        QTRY_VERIFY(screen->getFFTBox()->isVisible());
        QTest::qWait(2500);
        const QImage shot = shoot("radio");
        QVERIFY(!shot.isNull());
        // The title is on the screen too, not only in the field: its amber text is drawn.
        LayerSet *panel = screen->getTheme()->GetSet(QStringLiteral("audio_panel"));
        QVERIFY(panel && panel->GetType(QStringLiteral("custom1")));
        QVERIFY(countNear(shot, panel->GetType(QStringLiteral("custom1"))->GetArea(), QColor(255, 210, 122)) > 100);

        // The volume beside its bar; the mute key shows the mark, and again takes it away.
        LayerSet *dyn = screen->getTheme()->GetSet(QStringLiteral("dyn_panel"));
        auto *volume = qobject_cast<UIStatusBarType *>(dyn->GetType(QStringLiteral("volumebar")));
        UIType *muteMark = dyn->GetType(QStringLiteral("mutemark"));
        QVERIFY(volume && muteMark);
        QTRY_VERIFY_WITH_TIMEOUT(volume->GetUsed() > 0, 10000);
        QCOMPARE(text("dyn_panel", "volumevalue"), QStringLiteral("%1 %").arg(volume->GetUsed()));
        QVERIFY(muteMark->isHidden());
        QVERIFY(screen->processAction(QStringLiteral("MUTE")));
        QTRY_VERIFY_WITH_TIMEOUT(!muteMark->isHidden(), 10000);
        QCOMPARE(text("dyn_panel", "volumevalue"), QStringLiteral("muted"));
        QVERIFY(!text("status_panel", "custominfo").contains(QLatin1String("Mute")));
        shoot("radio-muted");
        QVERIFY(screen->processAction(QStringLiteral("MUTE")));
        QTRY_VERIFY_WITH_TIMEOUT(muteMark->isHidden(), 10000);
        QCOMPARE(text("dyn_panel", "volumevalue"), QStringLiteral("%1 %").arg(volume->GetUsed()));

        // A Chinese title: drawn with real glyphs of an installed font, not empty boxes.
        const QString cjk = QStringLiteral("\u5468\u6770\u502b - \u6674\u5929");
        QVERIFY2(radio.setTitle(QStringLiteral("/jazz.mp3"), cjk), qPrintable(radio.lastError()));
        QTRY_COMPARE_WITH_TIMEOUT(text("audio_panel", "custom1"), QStringLiteral("Title: ") + cjk, 15000);
        auto *field = qobject_cast<UITextType *>(panel->GetType(QStringLiteral("custom1")));
        QVERIFY(field);
        QTextLayout layout(field->GetText(), field->GetFont().face);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        int glyphs = 0;
        for (const QGlyphRun &run : layout.glyphRuns()) {
            for (quint32 glyph : run.glyphIndexes()) {
                QVERIFY2(glyph != 0, qPrintable(run.rawFont().familyName())); // 0: the font has none
                ++glyphs;
            }
        }
        QCOMPARE(glyphs, field->GetText().size());
        QTest::qWait(1200);
        QVERIFY(!shoot("radio-cjk").isNull());
        // The station is shared with the tests after this one.
        QVERIFY2(radio.setTitle(QStringLiteral("/jazz.mp3"), QStringLiteral("The Sine Quartet - Blue in A")),
                 qPrintable(radio.lastError()));
        stopAndWaitIdle();
    }

    // Recording the radio with the sleep timer set: the red lamp, the time and size of the
    // recording and the time left to sleep; both go when they end.
    void recordingAndSleep()
    {
        QCOMPARE(text("browse_panel", "item3"), QStringLiteral("Loopback Jazz FM"));
        QVERIFY(screen->processAction(QStringLiteral("SELECT")));
        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("playing"), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(text("audio_panel", "custom1"),
                                  QStringLiteral("Title: The Sine Quartet - Blue in A"), 10000);
        LayerSet *panel = screen->getTheme()->GetSet(QStringLiteral("status_panel"));
        UIType *lamp = panel->GetType(QStringLiteral("recled"));
        QVERIFY(lamp && lamp->isHidden());
        QCOMPARE(text("status_panel", "rectext"), QString());

        QVERIFY(screen->processAction(QStringLiteral("RECORD")));
        QVERIFY(screen->processAction(QStringLiteral("SLEEP")));
        QVERIFY(!lamp->isHidden());
        QVERIFY(text("status_panel", "rectext").startsWith(QLatin1String("REC 00:0")));
        QCOMPARE(text("status_panel", "sleeptext"), QStringLiteral("sleep 15:00"));
        const QRegularExpression growing(QStringLiteral("^REC 00:\\d\\d  [1-9]\\d* kB$"));
        QTRY_VERIFY_WITH_TIMEOUT(growing.match(text("status_panel", "rectext")).hasMatch(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(text("status_panel", "sleeptext") != QLatin1String("sleep 15:00"), 5000);
        const QImage shot = shoot("recording");
        QVERIFY(!shot.isNull());
        QVERIFY(countNear(shot, lamp->GetArea(), QColor(255, 59, 48)) > 20);

        QVERIFY(screen->processAction(QStringLiteral("RECORD")));
        QTRY_VERIFY_WITH_TIMEOUT(text("status_panel", "message").startsWith(QLatin1String("Recording Loopback Jazz FM saved")), 10000);
        QTRY_VERIFY(lamp->isHidden());
        QCOMPARE(text("status_panel", "rectext"), QString());
        for (int i = 0; i < 4; ++i)
            QVERIFY(screen->processAction(QStringLiteral("SLEEP")));
        QCOMPARE(text("status_panel", "sleeptext"), QString());
        stopAndWaitIdle();
    }

    // The radio's server goes while it plays: the status line counts down to the next start,
    // with the lamp half lit, and the station's panel stays.
    void radioReconnecting()
    {
        Settings settings;
        settings.setValue(Settings::ReconnectPauseSeconds, 8);
        Settings::setCurrent(settings);
        screen->processAction(QStringLiteral("NEXTITEM"));
        QCOMPARE(text("browse_panel", "item3"), QStringLiteral("Loopback Jazz FM"));
        QVERIFY(screen->processAction(QStringLiteral("SELECT")));
        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("playing"), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(screen->getPlayerState().getShownMask(), int(PlayerState::ShowPlayer), 8000);
        radio.stop();
        // The first tries fail at once against the closed port; the fourth waits 8 s.
        QTRY_COMPARE_WITH_TIMEOUT(text("status_panel", "status").left(19), QStringLiteral("reconnecting 4/10 i"), 40000);
        LayerSet *panel = screen->getTheme()->GetSet(QStringLiteral("status_panel"));
        auto *lamp = panel ? qobject_cast<UIStatusBarType *>(panel->GetType(QStringLiteral("playled"))) : nullptr;
        QVERIFY(lamp);
        QCOMPARE(lamp->GetUsed(), 50);
        QCOMPARE(text("audio_panel", "description"), QStringLiteral("Internet radio from an icecast2 server on this computer"));
        QVERIFY(!shoot("reconnecting").isNull());
        stopAndWaitIdle();
        Settings::setCurrent(Settings());
    }
};

QTEST_MAIN(TestSorvynScreens)
#include "tst_sorvyn_screens.moc"
