/*
 * Drives the stream screen through its actions and slots and reads the outcome from the theme's
 * elements, by container and name, or from what was painted. A test that plays calls
 * playTranscript() to set the fake player's output, then open() to write the stream list, choose
 * the theme and build the screen, and then sends SELECT and waits for the status. Settings, window
 * size and player.xml must be in place before open(). The screen is a member, so cleanup() can
 * stop and delete it even when a check has ended the test early. main() can also run as a child
 * process that only builds the screen.
 */
#include <QtTest>

#include <QApplication>
#include <QDirIterator>
#include <QDomDocument>
#include <QLabel>
#include <QPaintEvent>

#include <functional>
#include <memory>

#include "../harvester/harvestertestenv.h"
#include "../harvester/stdcapture.h"
#include "screentestenv.h"
#include "browser/streambrowser.h"
#include "layerset.h"
#include "screen/sorvyn.h"
#include "spectrum/fftbox.h"
#include "speech/speaker.h"
#include "storage/settings.h"
#include "uiimagetype.h"
#include "uistatusbartype.h"
#include "uitextbuttontype.h"
#include "uitexttype.h"
#include "xmlparse.h"
#include "zelvlineedit.h"
#include "zelvmainwindow.h"
#include "zelvpopupbox.h"
#include "zelvpushbutton.h"

namespace {

// Set in the child process of the unknown-element test: only build the screen.
const char *const kConstructOnly = "TST_SORVYN_CONSTRUCT_ONLY";

// The folders appear as tabs in the order of their first record: Big, Small, Third and so on. Big
// has seven streams and Small four, so going from one to the other leaves three rows to be
// blanked.
QList<QStringList> fiveFolders()
{
    QList<QStringList> records;
    for (int i = 1; i <= 7; ++i)
        records << QStringList{"Big", QStringLiteral("Big %1").arg(i), "fake:big", "", ""};
    for (int i = 1; i <= 4; ++i)
        records << QStringList{"Small", QStringLiteral("Small %1").arg(i), "fake:small", "", ""};
    for (const char *folder : {"Third", "Fourth", "Fifth"})
        records << QStringList{folder, QStringLiteral("%1 stream").arg(folder), "fake:x", "", ""};
    return records;
}

// The name, address and description carry the same number, so a test can tell which record a field
// was filled from.
QList<QStringList> longFolder(int count)
{
    QList<QStringList> records;
    for (int i = 1; i <= count; ++i)
        records << QStringList{"Long", QStringLiteral("Station %1").arg(i), QStringLiteral("fake:s%1").arg(i),
                               QStringLiteral("About station %1").arg(i), ""};
    return records;
}

// A copy of the shipped theme with its window edited, for the variants a test needs.
class ThemeCopy
{
public:
    // A constructor has no result to return, so failure shows as valid staying false. Tests check
    // it before they use the copy. The edit works on the window element in place, and the whole
    // document is written back afterwards.
    explicit ThemeCopy(const std::function<void(QDomElement &window)> &edit)
    {
        const QString source = ScreenTestEnv::themeDir();
        QDirIterator it(source, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString from = it.next();
            const QString to = dir.filePath(QDir(source).relativeFilePath(from));
            // QFile::copy() does not create folders, so each subfolder of the theme is made before
            // its first file.
            QDir().mkpath(QFileInfo(to).path());
            QFile::copy(from, to);
        }
        const QString path = dir.filePath("stream-ui.xml");
        QFile in(path);
        QDomDocument document;
        if (!in.open(QIODevice::ReadOnly) || !document.setContent(&in))
            return;
        // Closed here because the same file is opened again below to write the edited document.
        in.close();
        QDomElement window = document.documentElement().firstChildElement("window");
        while (!window.isNull() && window.attribute("name") != QLatin1String("stream"))
            window = window.nextSiblingElement("window");
        edit(window);
        valid = ScreenTestEnv::writeFile(path, document.toByteArray());
    }
    QString path() const { return dir.path() + QLatin1Char('/'); }
    bool valid = false;

    // Looks at direct children only and gives the first match, or a null element when there is
    // none.
    static QDomElement child(const QDomElement &parent, const QString &tag, const QString &name)
    {
        for (QDomElement e = parent.firstChildElement(tag); !e.isNull(); e = e.nextSiblingElement(tag))
            if (e.attribute("name") == name)
                return e;
        return {};
    }
    static void removeContainer(QDomElement &window, const QString &name)
    {
        window.removeChild(child(window, "container", name));
    }
    static void removeElement(QDomElement &window, const QString &container, const QString &name)
    {
        QDomElement set = child(window, "container", container);
        for (QDomElement e = set.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
            if (e.attribute("name") == name) {
                set.removeChild(e);
                // The search has to stop here: an element taken out of the tree has no sibling to
                // go on from.
                return;
            }
    }

private:
    // Deletes the copy with this object, so a ThemeCopy must be kept alive while a screen or a
    // child process loads it.
    QTemporaryDir dir;
};

// Every paint event the screen gets, by its rectangle.
struct PaintLog : QObject
{
    // One rectangle for each event, while region merges them all. A test that counts pixels after
    // a reset has to clear both.
    QList<QRect> rects;
    QRegion region;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            rects << static_cast<QPaintEvent *>(event)->rect();
            region |= static_cast<QPaintEvent *>(event)->region();
        }
        // Never consumes the event, so the screen still draws itself while it is watched.
        return false;
    }
    // The pixels painted inside area.
    qint64 paintedIn(const QRect &area) const
    {
        qint64 sum = 0;
        // The rectangles of a QRegion do not overlap, so their areas add up to the exact number of
        // pixels, however often each one was painted.
        for (const QRect &r : region.intersected(area))
            sum += qint64(r.width()) * r.height();
        return sum;
    }
    // The rectangle around all events, which can be larger than what was painted. Without any
    // event it is a null rectangle.
    QRect bounding() const
    {
        QRect r;
        for (const QRect &rect : rects)
            r |= rect;
        return r;
    }
};

// A transcript for the fake player in the format of the real one: the stream's facts, the
// video output when there is one, then the first status line of playing.
QByteArray playingTranscript(const QByteArray &facts, bool video = false, const QByteArray &later = {})
{
    // Makes one line of the transcript: milliseconds, a blank, then the text with its line ends
    // written as backslash and n. A text of "a" and "b" on two lines at 100 ms becomes 100 a\nb\n
    // on a single line.
    auto chunk = [](int ms, QByteArray text) {
        text.replace("\n", "\\n");
        return QByteArray::number(ms) + ' ' + text + '\n';
    };
    QByteArray t = chunk(100, "MPlayer UNKNOWN-12 (C) 2000-2023 MPlayer Team\nPlaying stream.\n");
    t += chunk(100, facts);
    if (video)
        t += chunk(200, "VO: [x11] 160x120 => 160x120 Planar YV12  [zoom]\n");
    // The first status line is what makes the stream count as playing. With video it carries both
    // an audio and a video time.
    t += chunk(200, video ? "A:   0.0 V:   0.0 A-V:  0.031 ct:  0.000   1/  1 ??% ??% ??,?% 0 0 40% \n"
                          : "Starting playback...\nA:   0.1 (00.0) of 0.0 (00.0) ??,?% 40% \n");
    // Extra output comes after the first status line, so it reaches a stream that is already
    // playing.
    if (!later.isEmpty())
        t += chunk(300, later);
    return t;
}

} // namespace

// The stream screen as the run entry builds it, on the offscreen platform: the shipped theme
// (or an edited copy), the shipped player.xml running the fake player, and the fake parser.
class TestSorvyn : public QObject
{
    Q_OBJECT

    QTemporaryDir shared;
    std::unique_ptr<Sorvyn> screen;

    // The stream list and the theme are set before the screen is built, because the constructor
    // reads them. A null result means that the user's files could not be written, which
    // QVERIFY(open(...)) turns into a failure.
    Sorvyn *open(const QList<QStringList> &records, const QString &theme = ScreenTestEnv::themeDir())
    {
        if (!ScreenTestEnv::installUserFiles(records))
            return nullptr;
        ScreenTestEnv::useTheme(theme);
        screen = std::make_unique<Sorvyn>(GetZelvMainWindow(), "stream");
        screen->Show();
        return screen.get();
    }

    LayerSet *set(const QString &container) const { return screen->getTheme()->GetSet(container); }
    // Null when the container or the element is absent, and also when the element is of another
    // type, so a check for null covers all three.
    template <typename T> T *element(const QString &container, const QString &name) const
    {
        LayerSet *s = set(container);
        return s ? qobject_cast<T *>(s->GetType(name)) : nullptr;
    }
    QString text(const QString &container, const QString &name) const
    {
        auto *field = element<UITextType>(container, name);
        // A visible marker, so that an absent field cannot pass for one with empty text.
        return field ? field->GetText() : QStringLiteral("<missing>");
    }
    // Pictures that share the same data have the same cache key, so equal keys mean that a row
    // shows the very picture loaded for an icon. No pixels are compared. An absent element gives
    // -1.
    qint64 pictureKey(const QString &container, const QString &name) const
    {
        auto *image = element<UIImageType>(container, name);
        return image ? image->GetImage().cacheKey() : -1;
    }
    qint64 iconKey(const QString &name) const { return pictureKey("myicons", name); }
    QString status() const { return screen->getBrowser()->getStreamParameter(StreamBrowser::StreamStatusText); }

    // The player process inherits these variables, so this has to be called before SELECT starts
    // it.
    void playTranscript(const QByteArray &transcript)
    {
        const QString path = QDir::home().filePath("stream.transcript");
        // A failed QVERIFY in a helper returns from the helper only. The test is marked as failed
        // but runs on.
        QVERIFY(ScreenTestEnv::writeFile(path, transcript));
        qputenv("FAKEPLAYER_TRANSCRIPT", path.toLocal8Bit());
        qputenv("FAKEPLAYER_MODE", "hold");
    }

    // Stopping takes time, as the player process has to end, so the status is polled instead of
    // read once.
    void stopAndWaitIdle()
    {
        screen->processAction(QStringLiteral("END"));
        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("idle"), 15000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(shared.isValid());
        QVERIFY(ScreenTestEnv::installShared(shared, QStringLiteral(QUIVANER_SOURCE_DATA "/player.xml")));
        QVERIFY(HarvesterTestEnv::installFakeParser());
        ZelvMainWindow *window = GetZelvMainWindow();
        // The expected areas in the tests are pixel values for this size.
        window->resize(800, 600);
        window->show();
        // Paint events come only once the window is exposed, and several tests count them.
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }

    // Runs after each test, failed ones included, and undoes what a test may have changed: the
    // window size, the fake parser, the player's variables and player.xml.
    void cleanup()
    {
        // Stops the stream while the screen still exists. The pointer is null when open() failed.
        if (screen && status() != QLatin1String("idle"))
            stopAndWaitIdle();
        screen.reset();
        GetZelvMainWindow()->resize(800, 600);
        HarvesterTestEnv::resetFake();
        qunsetenv("FAKEPLAYER_TRANSCRIPT");
        qunsetenv("FAKEPLAYER_MODE");
        // Needed because a test may have installed a player.xml of its own, which would otherwise
        // stay for the next one.
        ScreenTestEnv::installShared(shared, QStringLiteral(QUIVANER_SOURCE_DATA "/player.xml"));
    }

    // The shipped theme: areas, captions, gauges, hidden buttons, the spectrum box over "fft"
    // and the list icons from "myicons".
    void constructionWithTheShippedTheme()
    {
        QVERIFY(open(fiveFolders()));
        // The panels share out the 800x600 window: the status panel takes the top 104 lines, and
        // the dynamic panel, 260 wide from 540, reaches the right edge at 800 and the bottom at
        // 104 + 496 = 600.
        QCOMPARE(screen->getArea("status_panel"), QRect(0, 0, 800, 104));
        QCOMPARE(screen->getArea("dyn_panel"), QRect(540, 104, 260, 496));
        QCOMPARE(screen->getArea("browse_panel"), QRect(12, 104, 524, 490));
        QCOMPARE(screen->getArea("video"), QRect(24, 116, 500, 268));
        QCOMPARE(screen->getArea("maxvideo"), QRect(0, 0, 800, 600));
        QCOMPARE(screen->getArea("viewer"), QRect(12, 148, 524, 446));
        QCOMPARE(screen->getArea("maxviewer"), QRect(0, 0, 800, 600));

        const QStringList captions{"statuslabel", "timelabel", "cachelabel", "stabilitylabel", "playlabel", "harvestlabel"};
        const QStringList texts{"status", "time", "cache", "stability", "player", "harvester"};
        for (int i = 0; i < captions.size(); ++i)
            QCOMPARE(text("status_panel", captions[i]), texts[i]);
        for (const char *gauge : {"playled", "harvestled", "cachebar", "stabilitybar"}) {
            auto *bar = element<UIStatusBarType>("status_panel", gauge);
            QVERIFY(bar);
            QCOMPARE(bar->GetTotal(), 100);
            QCOMPARE(bar->GetUsed(), 0);
        }
        for (const char *name : {"button1", "button2", "button3"})
            QVERIFY(element<UITextButtonType>("audio_panel", name)->isHidden());

        // fft: 16,290,216,134 in the dynamic panel at 540,104; 20 bars of 8 pixels.
        FFTBox *box = screen->getFFTBox();
        // The theme's place is relative to its panel: 540 + 16 = 556 and 104 + 290 = 394. The box
        // takes 199 of the 216 pixels offered, as much as its bars need.
        QCOMPARE(box->geometry(), QRect(556, 394, 199, 134));
        QCOMPARE(box->getBarWidth(), 8);
        QTRY_VERIFY(box->isReady());

        QCOMPARE(text("browse_panel", "folder1"), QStringLiteral("Big"));
        QCOMPARE(text("browse_panel", "item1"), QStringLiteral("Big 1"));
        // If both icons were the same picture, the comparisons below would prove nothing.
        QVERIFY(iconKey("emptypict") != iconKey("rightpict"));
        QCOMPARE(pictureKey("browse_panel", "item_image1"), iconKey("emptypict"));
        // The first folder is shown, so there is nothing to the left and only the right arrow has
        // a picture.
        QCOMPARE(pictureKey("browse_panel", "folder_left"), iconKey("emptypict"));
        QCOMPARE(pictureKey("browse_panel", "folder_right"), iconKey("rightpict"));
    }

    // A theme without pictures and spectrum place still gives a working screen.
    void constructionWithoutIconsAndSpectrum()
    {
        ThemeCopy theme([](QDomElement &window) {
            ThemeCopy::removeContainer(window, "myicons");
            ThemeCopy::removeElement(window, "dyn_panel", "fft");
        });
        QVERIFY(theme.valid);
        // Must be announced before open(), since the warning comes while the screen is built. The
        // test also fails if the warning does not come.
        QTest::ignoreMessage(QtWarningMsg, "Sorvyn: fft window not large enough");
        QVERIFY(open(fiveFolders(), theme.path()));
        QVERIFY(!set("myicons"));
        QVERIFY(set("dyn_panel"));

        FFTBox *box = screen->getFFTBox();
        QCOMPARE(box->geometry(), QRect(0, 0, 59, 0));
        // That something does not happen cannot be polled for. The wait gives the box time in
        // which it could have become ready.
        QTest::qWait(1500);
        QVERIFY(!box->isReady());
        QVERIFY(!box->isVisible());

        QCOMPARE(text("browse_panel", "item1"), QStringLiteral("Big 1"));
        QCOMPARE(text("browse_panel", "folder2"), QStringLiteral("Small"));
        // The image elements are still in the theme. Only the pictures they would have taken from
        // "myicons" are absent.
        for (const char *image : {"item_image1", "item_image7", "folder_image1", "folder_left", "folder_right"}) {
            QVERIFY(element<UIImageType>("browse_panel", image));
            QVERIFY2(element<UIImageType>("browse_panel", image)->GetImage().isNull(), image);
        }
    }

    // Anything but a font or a container in the window ends the program, in a child process.
    void unknownElementEndsTheProcess()
    {
        ThemeCopy theme([](QDomElement &window) {
            // Placed before the first container, so it stands among the window's direct children,
            // where only fonts and containers are accepted.
            window.insertBefore(window.ownerDocument().createElement("bogus"),
                                window.firstChildElement("container"));
        });
        QVERIFY(theme.valid);
        QVERIFY(ScreenTestEnv::installUserFiles(fiveFolders()));
        // The child is this same program. The variable named by kConstructOnly makes its main()
        // build the screen and leave without running tests.
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kConstructOnly, "1");
        // The child does not run initTestCase() or open(), so it gets the theme and the shared
        // directory through its environment. The stream list it finds through the same home
        // directory.
        env.insert("ORVANE_THEME_DIR", theme.path());
        env.insert("QUIVANER_SHARED_DIR", shared.path());
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(60000));
        const QString err = QString::fromLocal8Bit(child.readAllStandardError());
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        // 0 comes from the theme ending the process, while 3 would mean that the screen was built
        // in spite of the unknown element. The check before it rules out a crash.
        QVERIFY2(child.exitCode() == 0, qPrintable(err));
        QVERIFY2(err.split('\n').contains("Unknown element: bogus"), qPrintable(err));
    }

    // Four lines after seven: the rows below the list are blanked, their icons emptied.
    void shortListBlanksTheRest()
    {
        QVERIFY(open(fiveFolders()));
        QCOMPARE(text("browse_panel", "item7"), QStringLiteral("Big 7"));
        // Gives row 1 an icon other than the empty one, so the empty icon found there after the
        // change of folder shows that it was really rewritten.
        QVERIFY(screen->processAction("MARK"));
        QCOMPARE(pictureKey("browse_panel", "item_image1"), iconKey("markedpict"));
        QVERIFY(screen->processAction("NEXTFOLDER"));
        QCOMPARE(text("browse_panel", "folder2"), QStringLiteral("Small"));
        QCOMPARE(text("browse_panel", "browse_title"), screen->getBrowser()->getCurrentFolderCaption());
        QCOMPARE(text("browse_panel", "harvest_title"), QString());
        for (int n = 1; n <= 4; ++n) {
            QCOMPARE(text("browse_panel", QStringLiteral("item%1").arg(n)), QStringLiteral("Small %1").arg(n));
            QCOMPARE(pictureKey("browse_panel", QStringLiteral("item_image%1").arg(n)), iconKey("emptypict"));
        }
        // These rows held Big 5 to Big 7 before the change.
        for (int n = 5; n <= 7; ++n) {
            QCOMPARE(text("browse_panel", QStringLiteral("item%1").arg(n)), QString());
            QCOMPARE(pictureKey("browse_panel", QStringLiteral("item_image%1").arg(n)), iconKey("emptypict"));
        }
    }

    void iconCodes_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("picture");
        // The first character of a line chooses the picture. A blank, "E" and a null character all
        // give the empty one, and a character with no picture of its own, such as "x", gives the
        // general one.
        const QList<QPair<QString, QString>> codes{
            {"~", "streampict"},    {"D", "downloadpict"}, {"_", "urlpict"},       {"-", "unknownpict"},
            {"I", "infopict"},      {"H", "htmlpict"},     {"S", "scheduledpict"}, {"R", "recordingpict"},
            {"#", "recordedpict"},  {">", "headerpict"},   {"!", "markedpict"},    {" ", "emptypict"},
            {"E", "emptypict"},     {"x", "generalpict"},  {QString(QChar(0)), "emptypict"}};
        for (const auto &code : codes)
            QTest::newRow(qPrintable(code.second + " " + code.first)) << code.first + "Radio" << code.second;
    }

    void iconCodes()
    {
        QFETCH(QString, line);
        QFETCH(QString, picture);
        QVERIFY(open(fiveFolders()));
        QStringList lines{line};
        screen->loadListFields("browse_panel", "item", lines, 0);
        // Without this check, an icon absent from the theme and an absent image element would both
        // give -1 and compare as equal.
        QVERIFY(iconKey(picture) != -1);
        QCOMPARE(pictureKey("browse_panel", "item_image1"), iconKey(picture));
        QCOMPARE(text("browse_panel", "item1"), QStringLiteral("Radio"));
    }

    // The code is only taken off the line where the line has an image element.
    void streamCodeWithAndWithoutImage_data()
    {
        QTest::addColumn<bool>("withImage");
        QTest::addColumn<QString>("shown");
        QTest::newRow("image element") << true << "Radio X";
        QTest::newRow("no image element") << false << "~Radio X";
    }

    void streamCodeWithAndWithoutImage()
    {
        QFETCH(bool, withImage);
        QFETCH(QString, shown);
        ThemeCopy theme([](QDomElement &window) { ThemeCopy::removeElement(window, "browse_panel", "item_image1"); });
        QVERIFY(theme.valid);
        QVERIFY(open(fiveFolders(), withImage ? ScreenTestEnv::themeDir() : theme.path()));
        // The second row keeps its image element in both themes, so its leading blank is taken off
        // either way.
        QStringList lines{"~Radio X", " Other"};
        screen->loadListFields("browse_panel", "item", lines, 0);
        QCOMPARE(text("browse_panel", "item1"), shown);
        QCOMPARE(text("browse_panel", "item2"), QStringLiteral("Other"));
        if (withImage)
            QCOMPARE(pictureKey("browse_panel", "item_image1"), iconKey("streampict"));
        else
            QVERIFY(!element<UIImageType>("browse_panel", "item_image1"));
    }

    void cursorsAtRowTwo_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("itemY");
        QTest::addColumn<int>("folderX");
        // The cursors go onto the third row (44 + 2 * 26) and the third tab (266, with the
        // cursor 4 left of its text), as the theme lays them out.
        QTest::newRow("800x600") << QSize(800, 600) << 96 << 262;
        // Scaled to whole pixels: 96 * 1.2 = 115.2 gives 115; the third tab's 266 * 1.6 gives
        // 426, less the cursor's offset, 30 * 1.6 - 26 * 1.6 = 48 - 42.
        QTest::newRow("1280x720") << QSize(1280, 720) << 115 << 420;
    }

    void cursorsAtRowTwo()
    {
        QFETCH(QSize, size);
        QFETCH(int, itemY);
        QFETCH(int, folderX);
        // Resized before open(), because the theme is scaled to the window while the screen is
        // built.
        GetZelvMainWindow()->resize(size);
        QVERIFY(open(fiveFolders()));
        auto *itemCursor = element<UIImageType>("browse_panel", "item_cursor");
        auto *folderCursor = element<UIImageType>("browse_panel", "folder_cursor");
        QVERIFY(itemCursor && folderCursor);
        // The item cursor should move only down and the folder cursor only sideways, so the other
        // coordinate is expected to stay at its starting value.
        const QPoint itemStart = itemCursor->GetPosition();
        const QPoint folderStart = folderCursor->GetPosition();

        QVERIFY(screen->processAction("NEXTITEM"));
        QVERIFY(screen->processAction("NEXTITEM"));
        QCOMPARE(itemCursor->GetPosition(), QPoint(itemStart.x(), itemY));

        QVERIFY(screen->processAction("NEXTFOLDER"));
        QVERIFY(screen->processAction("NEXTFOLDER"));
        QCOMPARE(text("browse_panel", "folder3"), QStringLiteral("Third"));
        QCOMPARE(folderCursor->GetPosition(), QPoint(folderX, folderStart.y()));
        // The third tab is reached without scrolling the tabs, so the left arrow stays empty.
        QCOMPARE(pictureKey("browse_panel", "folder_left"), iconKey("emptypict"));
        // A new folder starts at its first item.
        QCOMPARE(itemCursor->GetPosition().y(), itemStart.y());
    }

    // One repaint request of the marked sections: the rectangle around them, or the whole
    // screen when all three are marked.
    void repaintOfMarkedSections_data()
    {
        QTest::addColumn<bool>("shortPanels");
        QTest::addColumn<QList<int>>("sections");
        QTest::addColumn<QStringList>("areas");
        // Lists of one element each, so that the rows below can join them with a plus sign in the
        // order of marking.
        const QList<int> top{Sorvyn::TopSection}, mid{Sorvyn::MidSection}, bot{Sorvyn::BotSection};
        // The rectangle around 0,0 800x104 and 12,104 524x490 is 0,0 800x594. It takes in the part
        // of the dynamic panel beside the list too, since a single rectangle is requested.
        QTest::newRow("top and bottom") << false << top + bot << QStringList{"status_panel", "browse_panel"};
        QTest::newRow("top and middle") << false << top + mid << QStringList{"status_panel", "dyn_panel"};
        QTest::newRow("bottom") << false << bot << QStringList{"browse_panel"};
        // Where the panels do not fill the screen, the whole screen shows the difference.
        QTest::newRow("short: top and bottom") << true << top + bot << QStringList{"status_panel", "browse_panel"};
        QTest::newRow("short: all one by one") << true << mid + top + bot << QStringList{"maxvideo"};
        QTest::newRow("short: all at once") << true << QList<int>{Sorvyn::AllSections} << QStringList{"maxvideo"};
    }

    void repaintOfMarkedSections()
    {
        QFETCH(bool, shortPanels);
        QFETCH(QList<int>, sections);
        QFETCH(QStringList, areas);
        ThemeCopy theme([](QDomElement &window) {
            QDomElement area = ThemeCopy::child(window, "container", "browse_panel").firstChildElement("area");
            // Makes the list panel 400 high instead of 490, so it ends at 504 and leaves part of
            // the screen without a panel.
            area.replaceChild(window.ownerDocument().createTextNode("12,104,524,400"), area.firstChild());
        });
        QVERIFY(theme.valid);
        QVERIFY(open(fiveFolders(), shortPanels ? theme.path() : ScreenTestEnv::themeDir()));
        QCOMPARE(screen->getArea("browse_panel").height(), shortPanels ? 400 : 490);
        // The box becoming ready could cause painting of its own, so the log starts only after
        // that.
        QTRY_VERIFY(screen->getFFTBox()->isReady());
        PaintLog log;
        screen->installEventFilter(&log);
        QTest::qWait(100);
        // Drops what was still waiting to be painted from building the screen.
        log.rects.clear();

        // Marking only collects the sections. The repaint is requested once, by
        // updateInvalidated().
        for (int section : sections)
            screen->invalidateSection(Sorvyn::Section(section));
        screen->updateInvalidated();
        QTRY_VERIFY(!log.rects.isEmpty());
        // Leaves time for a second, unwanted repaint to show up in the log.
        QTest::qWait(100);
        screen->removeEventFilter(&log);
        QRect expected;
        for (const QString &area : areas)
            expected |= screen->getArea(area);
        QCOMPARE(log.bounding(), expected);
    }

    // Moving the cursor draws the rows it leaves and enters and the selected station's
    // facts, not the whole list: a key press costs as little as in a plain list.
    void cursorMoveRedrawsOnlyWhatChanged()
    {
        QVERIFY(open(fiveFolders()));
        QTRY_VERIFY(screen->getFFTBox()->isReady());
        QTest::qWait(100);
        PaintLog log;
        screen->installEventFilter(&log);
        QVERIFY(screen->processAction("NEXTITEM"));
        QTRY_VERIFY(!log.rects.isEmpty());
        QTest::qWait(100);
        screen->removeEventFilter(&log);
        const QRect list = screen->getArea("browse_panel");
        const qint64 painted = log.paintedIn(list);
        QVERIFY(painted > 0);
        // The limit is a quarter of the panel: 524 * 490 = 256760 pixels, so fewer than 64190 may
        // be painted.
        QVERIFY2(painted * 4 < qint64(list.width()) * list.height(),
                 qPrintable(QStringLiteral("%1 of %2 pixels").arg(painted).arg(list.width() * list.height())));
        QCOMPARE(text("browse_panel", "item2"), QStringLiteral("Big 2"));
        QCOMPARE(text("dyn_panel", "selected_name"), QStringLiteral("Big 2"));
    }

    // A description that gets shorter repaints the lines it leaves (else the old words would
    // stay on screen), and one of two lines does not repaint the empty rest of its area.
    void shorterTextRepaintsTheLinesItLeaves()
    {
        QVERIFY(open(fiveFolders()));
        QTRY_VERIFY(screen->getFFTBox()->isReady());
        auto *descr = element<UITextType>("dyn_panel", "selected_descr");
        QVERIFY(descr);
        const QRect area = descr->GetArea();
        const int spacing = QFontMetrics(descr->GetFont().face).lineSpacing();
        // Room for at least five lines is what the limits further down rest on: four lines of long
        // text, and two lines as less than half of the area.
        QVERIFY(area.height() >= 5 * spacing);
        descr->SetText(QString("many words ").repeated(40));
        QTest::qWait(100);
        // Has to be read before the text changes, as it is the area that the old words covered.
        const QRect tall = descr->GetDrawnArea();
        QVERIFY(tall.height() >= 4 * spacing);

        PaintLog log;
        screen->installEventFilter(&log);
        descr->SetText("two\nlines");
        QTRY_VERIFY(!log.rects.isEmpty());
        QTest::qWait(100);
        // Nothing may be left over: each pixel the long text covered has to be painted again,
        // below the two new lines as well.
        QVERIFY(QRegion(tall).subtracted(log.region).isEmpty());
        log.rects.clear();
        // The pixel count below uses region, so clearing the rectangles alone would leave the
        // previous repaint in it.
        log.region = QRegion();
        descr->SetText("other\nwords");
        QTRY_VERIFY(!log.rects.isEmpty());
        QTest::qWait(100);
        screen->removeEventFilter(&log);
        QVERIFY(log.paintedIn(area) > 0);
        // Two lines of at least five are at most 40 percent of the height, so the half is passed
        // only if the empty rest is painted too.
        QVERIFY2(log.paintedIn(area) * 2 < qint64(area.width()) * area.height(),
                 qPrintable(QStringLiteral("%1 of %2 pixels").arg(log.paintedIn(area)).arg(area.width() * area.height())));
    }

    // The directory keys reach the browser: nothing to vote for, and the folder picker for the
    // selected station.
    void voteAndStoreKeysAnswer_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("picker");
        QTest::newRow("VOTE") << "VOTE" << "Nothing to vote for" << false;
        // Nothing has been marked here, so the key works on the selected station and opens the
        // picker without a message.
        QTest::newRow("STOREMARKED") << "STOREMARKED" << "" << true;
    }

    void voteAndStoreKeysAnswer()
    {
        QFETCH(QString, action);
        QFETCH(QString, message);
        QFETCH(bool, picker);
        QVERIFY(open(fiveFolders()));
        QVERIFY(screen->processAction(action));
        QCOMPARE(text("status_panel", "message"), message);
        QCOMPARE(screen->getBrowser()->inStationForm(), picker);
    }

    // The first message's timer runs out, sees the second and runs once more.
    void userMessagesClearedAfterTheSecondPeriod()
    {
        QVERIFY(open(fiveFolders()));
        // Started before the first message, so that the times measured are not shorter than the
        // real ones.
        QElapsedTimer clock;
        clock.start();
        screen->getBrowser()->reportEvent("first", "info 1");
        QCOMPARE(text("status_panel", "message"), QStringLiteral("first"));
        QCOMPARE(text("status_panel", "custominfo"), QStringLiteral("info 1"));
        QCOMPARE(screen->getMessageOwner(), MessageOwner::UserMessage);
        QTest::qWait(2000);
        // If the machine was so slow that the first period may be over, the test stops here
        // instead of measuring something else.
        QVERIFY2(clock.elapsed() < 4000, "the second message must come within the first period");
        QElapsedTimer sinceSecond;
        sinceSecond.start();
        screen->getBrowser()->reportEvent("second", "");
        QCOMPARE(text("status_panel", "message"), QStringLiteral("second"));

        // With a period of 5 s the first timer runs out at 5 s, sees the message of 2 s and runs
        // again until 10 s. The text therefore goes about 8 s after the second message, within the
        // 11 s allowed.
        QTRY_COMPARE_WITH_TIMEOUT(text("status_panel", "message"), QString(), 11000);
        // Without the second period it would be gone 3 s after the second message.
        QVERIFY2(sinceSecond.elapsed() >= 5000, qPrintable(QString::number(sinceSecond.elapsed())));
        // Two full periods take 10 s from the first message. The limit leaves a second for inexact
        // timers.
        QVERIFY(clock.elapsed() >= 9000);
        QCOMPARE(text("status_panel", "custominfo"), QString());
        QCOMPARE(screen->getMessageOwner(), MessageOwner::Nobody);
    }

    // The harvester's empty message clears only what the harvester wrote.
    void harvesterMessageAndOthers_data()
    {
        QTest::addColumn<QString>("writer");
        QTest::addColumn<QString>("left");
        QTest::newRow("user message stays") << "user" << "saved";
        QTest::newRow("service message stays") << "service" << "saved";
        QTest::newRow("harvester message goes") << "harvester" << "";
    }

    void harvesterMessageAndOthers()
    {
        QFETCH(QString, writer);
        QFETCH(QString, left);
        QVERIFY(open(fiveFolders()));
        if (writer == "user") {
            screen->reportEvent("saved");
        } else if (writer == "service") {
            screen->slotPlayerServiceParameter("message", "text", "saved");
            QCOMPARE(screen->getMessageOwner(), MessageOwner::PlayerService);
        } else {
            // The harvester's text also sets the status word and fills its gauge, which the user's
            // and the service's messages do not touch.
            screen->slotHarvesterBusy(true, "saved");
            QCOMPARE(screen->getMessageOwner(), MessageOwner::Harvester);
            QCOMPARE(text("status_panel", "status"), QStringLiteral("harvesting"));
            QCOMPARE(element<UIStatusBarType>("status_panel", "harvestled")->GetUsed(), 100);
        }
        QCOMPARE(text("status_panel", "message"), QStringLiteral("saved"));
        // Sent once while busy and once when done: neither of the empty texts may remove a message
        // that belongs to another owner.
        screen->slotHarvesterBusy(true, "");
        screen->slotHarvesterBusy(false, "");
        QCOMPARE(text("status_panel", "message"), left);
        QCOMPARE(text("status_panel", "status"), QString());
        QCOMPARE(element<UIStatusBarType>("status_panel", "harvestled")->GetUsed(), 0);
    }

    // A harvested link with a player service whose screen names button 2 and a text field.
    void serviceButtonShownAndSent()
    {
        const QString serviceScreen = HarvesterTestEnv::parserDir() + "screen.xml";
        // This is what the fake service answers: a caption for button 2 and a text for the field
        // custom3. Button 1 is not named, so it must stay hidden.
        QVERIFY(HarvesterTestEnv::writeFile(
            serviceScreen, "<screen><field><name>button2</name><type>button</type><value>Next</value></field>"
                           "<field><name>custom3</name><type>text</type><value>From the service</value></field>"
                           "</screen>\n"));
        qputenv("QV_FAKE_SERVICE_OUT", serviceScreen.toLocal8Bit());
        // The fake parser gives a single stream whose pserv element names the service. The service
        // is not part of the stored record, only of the harvested link.
        QVERIFY(HarvesterTestEnv::setOutput(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<streams><item><name>Found</name>"
            "<url>http://radio.test/live</url><pserv>svc</pserv></item></streams>\n"));
        playTranscript(playingTranscript("ID_AUDIO_BITRATE=128000\nID_AUDIO_RATE=44100\nID_AUDIO_NCH=2\n"));
        QVERIFY(open({{"Pages", "Page", "http://page.test/list", "page descr", "*page"}}));

        QVERIFY(screen->processAction("SELECT"));
        // One SELECT on the page is enough: the page is harvested and its only stream starts to
        // play.
        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("playing"), 15000);
        auto *button2 = element<UITextButtonType>("audio_panel", "button2");
        // The button appears only after the service has answered, which comes later than the start
        // of playing.
        QTRY_VERIFY_WITH_TIMEOUT(!button2->isHidden(), 10000);
        QCOMPARE(button2->getText(), QStringLiteral("Next"));
        QTRY_COMPARE(text("audio_panel", "custom3"), QStringLiteral("From the service"));
        QVERIFY(element<UITextButtonType>("audio_panel", "button1")->isHidden());
        QVERIFY(screen->getPlayerServiceFlag());
        QCOMPARE(screen->getPlayerState().getShownMask(), int(PlayerState::ShowPlayer));

        // Button 1 is hidden: only button 2 reaches the service.
        screen->playerButtonPush(1);
        screen->playerButtonPush(2);
        // The button springs back after the push and does not stay down.
        QVERIFY(!button2->isPushed());
        // The log must hold exactly this name, which also shows that the push on the hidden button
        // 1 sent nothing.
        QTRY_COMPARE(HarvesterTestEnv::readFile(HarvesterTestEnv::parserDir() + "input.log"), QByteArray("button2"));
        stopAndWaitIdle();
        QVERIFY(!screen->getPlayerServiceFlag());
    }

    void editPopup_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("OK") << false;
        QTest::newRow("escape") << true;
    }

    // The user types over the default, then presses OK or escapes: the text the box held
    // comes back, and the keys reach the screen again.
    void editPopup()
    {
        QFETCH(bool, escape);
        QVERIFY(open(fiveFolders()));
        QString label;
        QString focusInPopup;
        // slotEditString() does not return until the box is closed, so the user's part has to be
        // set up as a timer beforehand.
        QTimer::singleShot(300, this, [&] {
            ZelvPopupBox *popup = screen->getPopup();
            // Without a box the lambda leaves the strings empty, and the comparisons after the
            // call fail.
            if (!popup)
                return;
            if (auto *l = popup->findChildren<QLabel *>().value(0))
                label = l->text();
            // Records the focus and the selection before typing: the default text must be selected
            // for the first key to replace it.
            if (QApplication::focusWidget() == screen->getLineEdit())
                focusInPopup = QStringLiteral("text, ") + screen->getLineEdit()->selectedText() + " selected";
            // The typed text replaces the default; Space is a blank in it.
            QTest::keyClicks(QApplication::focusWidget(), "blue note");
            auto *ok = popup->findChild<ZelvPushButton *>();
            if (escape)
                QTest::keyClick(popup->focusWidget() ? popup->focusWidget() : popup, Qt::Key_Escape);
            else if (ok)
                ok->click();
        });
        // Never hang the suite on a box nobody closes.
        QTimer::singleShot(20000, this, [this] {
            if (screen && screen->getPopup())
                screen->getPopup()->done(-2);
        });
        QString line = "jazz";
        // Starts as the opposite of the expected answer, so the comparison passes only if the call
        // really set it.
        bool cancelled = !escape;
        screen->slotEditString(line, "Search", cancelled);
        QCOMPARE(label, QStringLiteral("Search"));
        QCOMPARE(focusInPopup, QStringLiteral("text, jazz selected"));
        // The typed text comes back after an escape as well. A caller has to look at cancelled to
        // know whether to use it.
        QCOMPARE(line, QStringLiteral("blue note"));
        QCOMPARE(cancelled, escape);
        QVERIFY(!screen->getPopup());
        QCOMPARE(QApplication::focusWidget(), screen.get());
    }

    void qualityTexts_data()
    {
        QTest::addColumn<QByteArray>("facts");
        QTest::addColumn<bool>("video");
        QTest::addColumn<QString>("quality");
        QTest::addColumn<QString>("videoQuality");

        // The facts that both video rows share. They differ in the video bitrate, which each row
        // puts before these.
        const QByteArray v = "ID_VIDEO_CODEC=ffodivx\nID_VIDEO_WIDTH=160\nID_VIDEO_HEIGHT=120\nID_VIDEO_FPS=25.000\n";
        QTest::newRow("stereo") << QByteArray("ID_AUDIO_BITRATE=128000\nID_AUDIO_RATE=48000\nID_AUDIO_NCH=2\n")
                                << false << "128 Kbps 48 KHz stereo" << "";
        // Rates are shown in whole thousands: 32000 gives 32 Kbps and 22050 gives 22 KHz.
        QTest::newRow("mono") << QByteArray("ID_AUDIO_BITRATE=32000\nID_AUDIO_RATE=22050\nID_AUDIO_NCH=1\n")
                              << false << "32 Kbps 22 KHz mono" << "";
        QTest::newRow("six channels") << QByteArray("ID_AUDIO_BITRATE=448000\nID_AUDIO_RATE=48000\nID_AUDIO_NCH=6\n")
                                      << false << "448 Kbps 48 KHz 6 ch" << "";
        // Without a bitrate the whole text stays empty, although the sample rate and the channels
        // are known.
        QTest::newRow("no bitrate") << QByteArray("ID_AUDIO_RATE=44100\nID_AUDIO_NCH=2\n") << false << "" << "";
        // The remainder is cut off, not rounded: 226960 gives 226, where rounding would give 227.
        // The 25.000 frames are shown as 25.
        QTest::newRow("video") << "ID_AUDIO_BITRATE=128000\nID_AUDIO_RATE=44100\nID_AUDIO_NCH=2\nID_VIDEO_BITRATE=226960\n" + v
                               << true << "128 Kbps 44 KHz stereo" << "226 Kbps 25 Fps";
        // A video bitrate of 0 means unknown here and is shown as a dash, while the frame rate is
        // still given.
        QTest::newRow("video without bitrate") << "ID_AUDIO_BITRATE=128000\nID_AUDIO_RATE=44100\nID_AUDIO_NCH=2\nID_VIDEO_BITRATE=0\n" + v
                                               << true << "128 Kbps 44 KHz stereo" << "- Kbps 25 Fps";
    }

    void qualityTexts()
    {
        QFETCH(QByteArray, facts);
        QFETCH(bool, video);
        QFETCH(QString, quality);
        QFETCH(QString, videoQuality);
        playTranscript(playingTranscript(facts, video));
        QVERIFY(open({{"Radio", "Tone", "fake:tone", "", ""}}));
        QVERIFY(screen->processAction("SELECT"));
        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("playing"), 15000);
        // Video and audio have separate panels with the same field names, so the panel has to
        // match what is shown.
        const QString panel = video ? "video_panel" : "audio_panel";
        QCOMPARE(screen->getPlayerState().getShownMask(), int(video ? PlayerState::ShowVideo : PlayerState::ShowPlayer));
        QCOMPARE(text(panel, "title"), QStringLiteral("Tone"));
        QCOMPARE(text(panel, "description"), QStringLiteral("Tone")); // no description: the name
        QCOMPARE(text(panel, "quality"), quality);
        if (video) {
            QCOMPARE(text(panel, "videocodec"), QStringLiteral("ffodivx"));
            QCOMPARE(text(panel, "videoquality"), videoQuality);
        }
        QCOMPARE(element<UIStatusBarType>("status_panel", "playled")->GetUsed(), 100);
        // The spectrum and the picture exclude each other: the box is seen only while a stream has
        // no video.
        QCOMPARE(screen->getFFTBox()->isVisible(), !video);
    }

    // A stream whose picture starts only after its sound: the spectrum makes way for the video.
    void spectrumHiddenForALateVideo()
    {
        playTranscript(playingTranscript("ID_AUDIO_BITRATE=128000\nID_AUDIO_RATE=44100\nID_AUDIO_NCH=2\n", false,
                                         "VO: [x11] 160x120 => 160x120 Planar YV12  [zoom]\n"
                                         "A:   0.5 V:   0.5 A-V:  0.031 ct:  0.000  12/ 12 ??% ??% ??,?% 0 0 40% \n"));
        QVERIFY(open({{"Radio", "Tone", "fake:tone", "", ""}}));
        QVERIFY(screen->processAction("SELECT"));
        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("playing"), 15000);
        // The status is already "playing" from the sound alone, so the switch to video needs a
        // wait of its own. The video lines come in a later part of the transcript.
        QTRY_COMPARE_WITH_TIMEOUT(screen->getPlayerState().getShownMask(), int(PlayerState::ShowVideo), 15000);
        QVERIFY(!screen->getFFTBox()->isVisible());
    }

    // With the spectrum set off a stream plays and stops without a box to draw in.
    void spectrumOff()
    {
        Settings settings;
        settings.setValue(Settings::Spectrum, 0);
        // The current settings have to be changed before open(), because the screen decides while
        // it is built whether to make a box.
        Settings::setCurrent(settings);
        // The settings are shared by the whole process. The guard puts the defaults back even if a
        // check below ends the test.
        const auto restore = qScopeGuard([] { Settings::setCurrent(Settings()); });
        playTranscript(playingTranscript("ID_AUDIO_BITRATE=128000\nID_AUDIO_RATE=44100\nID_AUDIO_NCH=2\n", false));
        QVERIFY(open({{"Radio", "Tone", "fake:tone", "", ""}}));
        QVERIFY(!screen->getFFTBox());
        QVERIFY(screen->processAction("SELECT"));
        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("playing"), 15000);
        QCOMPARE(screen->getPlayerState().getShownMask(), int(PlayerState::ShowPlayer));
        QCOMPARE(text("audio_panel", "quality"), QStringLiteral("128 Kbps 44 KHz stereo"));
        stopAndWaitIdle();
    }

    // The volume answer is shown once; polls with the same volume leave the bar and the
    // middle of the screen alone.
    void volumeBarOnlyOnChange()
    {
        playTranscript(playingTranscript("ID_AUDIO_BITRATE=128000\nID_AUDIO_RATE=44100\nID_AUDIO_NCH=2\n", false,
                                         "ANS_volume=50.000000\n"));
        QVERIFY(open({{"Radio", "Tone", "fake:tone", "", ""}}));
        auto *volume = element<UIStatusBarType>("dyn_panel", "volumebar");
        QVERIFY(volume);
        // The signal has several reasons, given in its first argument, so pollCount() below picks
        // out the poll ticks.
        QSignalSpy polls(screen->getBrowser(), &StreamBrowser::eventValuesUpdated);
        PaintLog log;
        screen->installEventFilter(&log);

        QVERIFY(screen->processAction("SELECT"));
        // The first answer must reach the bar before the mark is set, or it would overwrite the
        // mark rightly.
        QTRY_COMPARE_WITH_TIMEOUT(volume->GetUsed(), 50, 15000);
        QTRY_VERIFY(screen->getFFTBox()->isReady());

        // A mark the screen would overwrite if it loaded the bar again.
        volume->SetUsed(77);
        auto pollCount = [&polls] {
            int n = 0;
            for (const QList<QVariant> &args : polls)
                n += args.at(0).toInt() == ValuesUpdate::PollTick;
            return n;
        };
        const int before = pollCount();
        QTest::qWait(100);
        // Whatever was drawn for the mark itself is dropped here. Only what the following polls
        // cause is of interest.
        log.rects.clear();
        // Two more ticks make sure that at least one poll ran completely after the mark was set.
        QTRY_VERIFY_WITH_TIMEOUT(pollCount() >= before + 2, 10000);
        QTest::qWait(100);
        // Polls that change nothing draw nothing; a changed status field is drawn alone.
        screen->loadField("status_panel", "message", "a note");
        // This repaint must arrive, which shows that the log was still recording during the silent
        // polls.
        QTRY_VERIFY(!log.rects.isEmpty());
        QTest::qWait(100);
        screen->removeEventFilter(&log);
        // Still the mark and not 50: no poll has loaded the bar again.
        QCOMPARE(volume->GetUsed(), 77);
        QVERIFY2(!log.bounding().intersects(screen->getArea("dyn_panel")),
                 qPrintable(QStringLiteral("repainted %1,%2 %3x%4").arg(log.bounding().x()).arg(log.bounding().y())
                                .arg(log.bounding().width()).arg(log.bounding().height())));
    }

    // The list gets the room at every screen size: at least twelve rows, each inside the
    // panel, one under the other, tall enough for its font; the cursor reaches the last one.
    void listRowsAtScreenSizes_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("800x600") << QSize(800, 600);
        QTest::newRow("1280x720") << QSize(1280, 720);
        QTest::newRow("1920x1080") << QSize(1920, 1080);
    }

    void listRowsAtScreenSizes()
    {
        QFETCH(QSize, size);
        GetZelvMainWindow()->resize(size);
        // The folder must have more stations than the largest screen has rows, so that every row
        // has a text to check.
        QVERIFY(open(longFolder(48)));
        QCOMPARE(screen->size(), size);
        const int rows = screen->getItemLineCount();
        QVERIFY2(rows >= 12, qPrintable(QString::number(rows)));
        const QRect panel = screen->getArea("browse_panel");
        QVERIFY(QRect(QPoint(0, 0), size).contains(panel));
        // Below any valid coordinate, so the first row passes even if it starts at 0.
        int previousBottom = -1;
        for (int n = 1; n <= rows; ++n) {
            auto *row = element<UITextType>("browse_panel", QStringLiteral("item%1").arg(n));
            QVERIFY(row);
            const QRect area = row->GetArea();
            // Starting below the bottom of the row before it means that no two rows overlap.
            QVERIFY2(panel.contains(area) && area.top() > previousBottom, qPrintable(row->GetName()));
            QVERIFY(area.height() >= QFontMetrics(row->GetFont().face).height());
            QCOMPARE(row->GetText(), QStringLiteral("Station %1").arg(n));
            previousBottom = area.bottom();
        }
        // There is no element after the last counted row, so the count agrees with what the theme
        // laid out.
        QVERIFY(!element<UITextType>("browse_panel", QStringLiteral("item%1").arg(rows + 1)));

        auto *cursor = element<UIImageType>("browse_panel", "item_cursor");
        // The cursor starts on row 1, so rows - 1 moves bring it to the last row without scrolling
        // the list.
        for (int n = 1; n < rows; ++n)
            QVERIFY(screen->processAction("NEXTITEM"));
        UIType *last = set("browse_panel")->GetType(QStringLiteral("item%1").arg(rows));
        // Both values are relative to the panel. The check below uses screen coordinates on both
        // sides.
        QCOMPARE(cursor->GetPosition().y(), last->GetRelativeArea().top());
        QVERIFY(cursor->GetArea().bottom() <= panel.bottom());
        // The last row still shows the station of its own number, so the list has not scrolled.
        QCOMPARE(text("browse_panel", QStringLiteral("item%1").arg(rows)), QStringLiteral("Station %1").arg(rows));
    }

    // Where the cursor is in a folder longer than the list, and the selected station's facts.
    void positionAndSelectedStation_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("moves");
        QTest::addColumn<QString>("position");
        // A folder that fits into the list shows no position at all.
        QTest::newRow("short folder") << 5 << 2 << "";
        QTest::newRow("first of 48") << 48 << 0 << "1 / 48";
        // Positions count from 1, so 20 moves from the first station give 21.
        QTest::newRow("scrolled") << 48 << 20 << "21 / 48";
        QTest::newRow("last of 48") << 48 << 47 << "48 / 48";
    }

    void positionAndSelectedStation()
    {
        QFETCH(int, count);
        QFETCH(int, moves);
        QFETCH(QString, position);
        QVERIFY(open(longFolder(count)));
        for (int n = 0; n < moves; ++n)
            QVERIFY(screen->processAction("NEXTITEM"));
        QCOMPARE(text("browse_panel", "itemposition"), position);
        QCOMPARE(text("dyn_panel", "selected_name"), QStringLiteral("Station %1").arg(moves + 1));
        QCOMPARE(text("dyn_panel", "selected_descr"), QStringLiteral("About station %1").arg(moves + 1));
        QCOMPARE(text("dyn_panel", "selected_url"), QStringLiteral("fake:s%1").arg(moves + 1));
    }

    // Opening and leaving the information list redraws the right column for the list now shown,
    // without waiting for the next cursor move.
    void selectedStationAcrossTheInformationList()
    {
        QVERIFY(open(longFolder(3)));
        // Moved off the first station, so that neither the information nor the return can pass by
        // showing the first record.
        QVERIFY(screen->processAction("NEXTITEM"));
        QVERIFY(screen->processAction("INSPECT"));
        QCOMPARE(screen->getBrowser()->getTreeMode(), TreeMode::InformationList);
        QCOMPARE(text("dyn_panel", "selected_name"), QStringLiteral("Information: Station 2"));
        QCOMPARE(text("dyn_panel", "selected_descr"), QStringLiteral("folder: Long"));
        QCOMPARE(text("dyn_panel", "selected_url"), QString());

        // The same key leaves the list again, and the cursor must be back on the station it was
        // opened for.
        QVERIFY(screen->processAction("INSPECT"));
        QCOMPARE(screen->getBrowser()->getTreeMode(), TreeMode::StreamList);
        QCOMPARE(text("dyn_panel", "selected_name"), QStringLiteral("Station 2"));
        QCOMPARE(text("dyn_panel", "selected_descr"), QStringLiteral("About station 2"));
        QCOMPARE(text("dyn_panel", "selected_url"), QStringLiteral("fake:s2"));
    }

    // Browsing while a stream plays: the right column shows the selected station as it does
    // while nothing plays.
    void selectedStationWhileBrowsingOverAStream()
    {
        playTranscript(playingTranscript("ID_AUDIO_BITRATE=128000\nID_AUDIO_RATE=44100\nID_AUDIO_NCH=2\n", false));
        QVERIFY(open({{"Radio", "Tone", "fake:tone", "About tone", ""},
                      {"Radio", "Other", "fake:other", "About other", ""}}));
        // A rectangle from the name down to the address, so that it takes in what lies between
        // them as well.
        const QRect details = element<UITextType>("dyn_panel", "selected_name")->GetArea()
                                  .united(element<UITextType>("dyn_panel", "selected_url")->GetArea());
        QVERIFY(screen->processAction("SELECT"));
        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("playing"), 15000);
        // A real key press instead of processAction(), so the key handling of the screen is part
        // of the test.
        QTest::keyClick(screen.get(), Qt::Key_Down);
        QCOMPARE(text("dyn_panel", "selected_name"), QStringLiteral("Other"));
        // Pixels are compared because the texts alone would be equal even if the fields were drawn
        // differently or covered during playing.
        const QImage browsing = screen->grab(details).toImage();

        stopAndWaitIdle();
        const QImage idle = screen->grab(details).toImage();
        QCOMPARE(text("dyn_panel", "selected_name"), QStringLiteral("Other"));
        QVERIFY(browsing == idle);
    }

    // The highlight never lies over an empty row.
    void noHighlightOverNothing_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<bool>("shown");
        QTest::newRow("no lines") << QStringList{} << 0 << false;
        QTest::newRow("a line") << QStringList{"~A"} << 0 << true;
        // The line consists of its icon code only. Once that is taken off there is no text, so the
        // row counts as empty.
        QTest::newRow("a blank line under the cursor") << QStringList{"~A", " "} << 1 << false;
        QTest::newRow("after a blank row") << QStringList{" ", "~B"} << 1 << true;
    }

    void noHighlightOverNothing()
    {
        QFETCH(QStringList, lines);
        QFETCH(int, cursor);
        QFETCH(bool, shown);
        QVERIFY(open(fiveFolders()));
        auto *mark = element<UIImageType>("browse_panel", "item_cursor");
        // The highlight is visible to begin with, so if it is hidden afterwards, loadListFields()
        // did it.
        QVERIFY(!mark->isHidden());
        screen->loadListFields("browse_panel", "item", lines, cursor);
        QCOMPARE(!mark->isHidden(), shown);
    }

    // The volume shows as a number beside its bar; mute as a mark, not as the player's answer.
    void volumeValueAndMuteMark_data()
    {
        QTest::addColumn<QByteArray>("answers");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("mark");
        QTest::newRow("volume") << QByteArray("ANS_volume=50.000000\n") << "50 %" << false;
        // The player still reports a volume of 50, but while muted the word takes the place of the
        // number.
        QTest::newRow("muted") << QByteArray("ANS_volume=50.000000\nANS_mute=yes\n") << "muted" << true;
        QTest::newRow("not muted") << QByteArray("ANS_volume=64.000000\nANS_mute=no\n") << "64 %" << false;
    }

    void volumeValueAndMuteMark()
    {
        QFETCH(QByteArray, answers);
        QFETCH(QString, value);
        QFETCH(bool, mark);
        playTranscript(playingTranscript("ID_AUDIO_BITRATE=128000\nID_AUDIO_RATE=44100\nID_AUDIO_NCH=2\n", false, answers));
        QVERIFY(open({{"Radio", "Tone", "fake:tone", "", ""}}));
        auto *muteMark = set("dyn_panel")->GetType("mutemark");
        QVERIFY(muteMark && muteMark->isHidden());
        QCOMPARE(text("dyn_panel", "volumevalue"), QString());
        QVERIFY(screen->processAction("SELECT"));
        QTRY_COMPARE_WITH_TIMEOUT(text("dyn_panel", "volumevalue"), value, 15000);
        // The mark may change a little after the text, so it gets its own wait.
        QTRY_COMPARE(!muteMark->isHidden(), mark);
        QCOMPARE(screen->isMuted(), mark);
        // Goes through all text fields of both panels, since the raw answer could turn up in any
        // of them.
        for (const char *container : {"status_panel", "audio_panel"})
            for (UIType *type : set(container)->GetAllTypes())
                if (auto *field = qobject_cast<UITextType *>(type))
                    QVERIFY2(!field->GetText().contains("Mute"), qPrintable(field->GetName()));

        // A new stream starts unmuted, and nothing plays to have a volume.
        stopAndWaitIdle();
        // Stopping clears the mute state along with the volume, so the mark cannot carry over to
        // the next stream.
        QTRY_VERIFY(muteMark->isHidden());
        QCOMPARE(text("dyn_panel", "volumevalue"), QString());
    }

    // A stream opened by its address takes the name of the station once the player reports
    // it; a stored station keeps its own name.
    void stationNameForAnAddress_data()
    {
        QTest::addColumn<bool>("byAddress");
        QTest::addColumn<QByteArray>("answers");
        QTest::addColumn<QString>("title");
        const QByteArray named("Name   : Radio Lumen\n");
        QTest::newRow("address, station reported") << true << named << "Radio Lumen";
        QTest::newRow("stored, no station") << false << QByteArray() << "Tone";
        QTest::newRow("stored station") << false << named << "Tone";
        // A song title is not a station name, so the address stays as the title.
        QTest::newRow("address alone") << true << QByteArray("ICY Info: StreamTitle='Song';\n") << "fake:tone";
    }

    void stationNameForAnAddress()
    {
        QFETCH(bool, byAddress);
        QFETCH(QByteArray, answers);
        QFETCH(QString, title);
        playTranscript(playingTranscript("ID_AUDIO_BITRATE=128000\nID_AUDIO_RATE=44100\nID_AUDIO_NCH=2\n", false,
                                         answers));
        // A stream known by nothing but its address, as one given on the command line.
        QVERIFY(open({{"Radio", byAddress ? "fake:tone" : "Tone", "fake:tone", "", ""}}));
        QVERIFY(screen->processAction("SELECT"));
        QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("playing"), 15000);
        // Waits for a field that the same answer fills. The title is then checked after the answer
        // was handled and not before. Without an answer there is nothing to wait for.
        if (answers.startsWith("Name"))
            QTRY_COMPARE_WITH_TIMEOUT(text("audio_panel", "station"), QStringLiteral("Station: Radio Lumen"), 10000);
        else if (!answers.isEmpty())
            QTRY_COMPARE_WITH_TIMEOUT(text("audio_panel", "custom1"), QStringLiteral("Title: Song"), 10000);
        QCOMPARE(text("audio_panel", "title"), title);
        // Each status change writes the title again: it stays.
        screen->getStreamStatusValues();
        QCOMPARE(text("audio_panel", "title"), title);
    }

    // With speech on, every new "now playing" title is spoken, once: a title sent again is
    // not. A stand-in for espeak-ng writes down what it was given.
    void titlesSpoken()
    {
        const Settings before = Settings::current();
        // The guard keeps its own copy of the earlier settings and puts them back on every way out
        // of the test.
        auto restore = qScopeGuard([before] { Settings::setCurrent(before); });
        Settings speech = before;
        speech.setValue(Settings::Speech, 1);
        Settings::setCurrent(speech);
        QByteArray transcript = playingTranscript("", false, "ICY Info: StreamTitle='First Song';\n");
        // Farther apart than the screen's look at the player's values, as titles are.
        transcript += "1500 ICY Info: StreamTitle='Second Song';\\n\n";
        transcript += "1500 ICY Info: StreamTitle='Second Song';\\n\n";
        // Once this one is spoken, the repeat before it has been seen.
        transcript += "1500 ICY Info: StreamTitle='Third Song';\\n\n";
        playTranscript(transcript);
        QVERIFY(open({{"Radio", "Tone", "fake:tone", "", ""}}));
        const QString spoken = QDir::home().filePath("spoken.txt");
        QFile::remove(spoken);
        // Replaces the speech program after the screen is built and before anything plays. The
        // shell adds whatever it reads on standard input to the file.
        screen->getSpeaker()->setCommand("sh", {"-c", "cat >> '" + spoken + "'"});
        QVERIFY(screen->processAction("SELECT"));
        auto titles = [&spoken] {
            QFile file(spoken);
            QStringList lines;
            if (file.open(QIODevice::ReadOnly))
                lines = QString::fromUtf8(file.readAll()).split('\n').filter("Song");
            return lines;
        };
        // The list has to match exactly. If the repeated title were spoken, there would be four
        // lines and the wait would run out.
        QTRY_VERIFY2_WITH_TIMEOUT(titles() == (QStringList{"First Song", "Second Song", "Third Song"}),
                                  qPrintable(titles().join(" | ")), 15000);
        stopAndWaitIdle();
    }

    // A long detail (an address the player could not open) goes on over more lines instead
    // of ending at the right edge.
    void longMessageDetailWraps()
    {
        QVERIFY(open(fiveFolders()));
        auto *detail = element<UITextType>("status_panel", "custominfo");
        QVERIFY(detail);
        const QRect area = detail->GetArea();
        const int spacing = QFontMetrics(detail->GetFont().face).lineSpacing();
        // The field must be high enough for a second line, or there would be no place where
        // wrapping could show.
        QVERIFY(area.height() >= 2 * spacing);
        QTRY_VERIFY(!screen->grab().isNull());
        const QImage before = screen->grab().toImage();
        QString msg = QStringLiteral("Cannot open");
        // An address of 21 + 60 + 4 = 85 characters without a blank, so it has to be broken inside
        // the word.
        QString info = QStringLiteral("http://radio.example/") + QString(60, QLatin1Char('x')) + QStringLiteral(".mp3");
        screen->slotUserMessage(msg, info);
        const QImage after = screen->grab().toImage();
        QCOMPARE(detail->GetText(), info);
        int changed = 0;
        // Looks only at the band of the second text line. A text that ended at the right edge
        // would change nothing there.
        for (int y = area.top() + spacing; y < area.top() + 2 * spacing; ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                changed += before.pixel(x, y) != after.pixel(x, y);
        // A few changed pixels could come from letters that reach down from the first line, so
        // more than 20 are asked for.
        QVERIFY2(changed > 20, qPrintable(QString::number(changed)));
    }

    // A failed fetch is an error: told on standard error, where a user who runs the frontend
    // with its output thrown away still sees it, and nothing of it on standard output.
    void failedFetchToldOnStandardError()
    {
        QVERIFY(open(fiveFolders()));
        QString reason = QStringLiteral("HTTP error: Connection refused");
        QByteArray out, err;
        {
            // Takes the descriptor numbers: 2 is standard error and 1 is standard output. Both end
            // with the block, before the comparisons, whose own report goes to standard output.
            StdCapture errors(2);
            StdCapture output(1);
            screen->slotFetchReady(true, reason);
            out = output.take();
            err = errors.take();
        }
        QCOMPARE(err, QByteArray("requester error: HTTP error: Connection refused\n"));
        QCOMPARE(out, QByteArray());
    }

    // A custom event whose area is no text field of the theme is read, and so used up, but
    // shown nowhere; the one beside it is shown with its title.
    void customEventWithoutField()
    {
        QFile source(QStringLiteral(QUIVANER_SOURCE_DATA "/player.xml"));
        QVERIFY(source.open(QIODevice::ReadOnly));
        QByteArray xml = source.readAll();
        // The pattern takes the text without the blanks around it. The replacement ends with the
        // closing tag again, so the new filter becomes the last one in the file.
        const QByteArray extra = "<filter><label>Lost</label><properties><property><name>StreamCustomEvent10</name>"
                                 "<value>^\\s*(\\S.*?)\\s*$</value><area>nosuchfield</area><title>Lost</title>"
                                 "</property></properties></filter>\n</filters>";
        // replace() does nothing when the tag is not found, so without this check the test could
        // run with an unchanged file.
        QVERIFY(xml.contains("</filters>"));
        xml.replace("</filters>", extra);
        const QString variant = QDir::home().filePath("player-lost.xml");
        QVERIFY(ScreenTestEnv::writeFile(variant, xml));
        // Installed before open(), so that the screen is built with the added filter. cleanup()
        // puts the shipped file back.
        QVERIFY(ScreenTestEnv::installShared(shared, variant));

        playTranscript(playingTranscript("ID_AUDIO_BITRATE=128000\nID_AUDIO_RATE=44100\nID_AUDIO_NCH=2\n", false,
                                         "Lost: gone text\nICY Info: StreamTitle='Song A';StreamUrl='';\n"));
        QVERIFY(open({{"Radio", "Tone", "fake:tone", "", ""}}));
        // Events are numbered from 0, so adding number 10 makes eleven.
        QCOMPARE(screen->getBrowser()->getStreamCustomParameterCount(), 11u);
        QVERIFY(screen->processAction("SELECT"));
        // The title comes after the "Lost" line in the transcript. Once it is shown, the other
        // event has been received too.
        QTRY_COMPARE_WITH_TIMEOUT(text("audio_panel", "custom1"), QStringLiteral("Title: Song A"), 15000);

        QString area, title;
        // An empty value means that the screen has already taken the event. Its area is still
        // given and shows that the right event was asked for.
        QCOMPARE(screen->getBrowser()->getStreamCustomParameter(10, area, title), QString());
        QCOMPARE(area, QStringLiteral("nosuchfield"));
        // No field in any of the five panels may hold the text, so it was not put in some other
        // place instead.
        for (const char *container : {"status_panel", "dyn_panel", "browse_panel", "audio_panel", "video_panel"})
            for (UIType *type : set(container)->GetAllTypes())
                if (auto *field = qobject_cast<UITextType *>(type))
                    QVERIFY2(!field->GetText().contains("gone text"), qPrintable(field->GetName()));
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // A fixed resolution keeps font sizes, and with them the row heights and areas checked above,
    // independent of the display.
    app.setAttribute(Qt::AA_Use96Dpi, true);
    // Has to come before the tests: the child started by unknownElementEndsTheProcess() is this
    // program, and running the tests there would start further children.
    if (qEnvironmentVariableIsSet(kConstructOnly)) {
        GetZelvMainWindow()->show();
        Sorvyn screen(GetZelvMainWindow(), "stream");
        return 3; // the screen was built: the theme did not end the process
    }
    // An own main() instead of a Qt Test macro makes room for the child's branch above. The source
    // path macro and the moc include then have to be given by hand.
    TestSorvyn test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sorvyn.moc"
