/*
 * Drives a StreamBrowser with simulated key presses while a fake player stands in for the real
 * one. Environment variables choose the transcript and mode that the fake player runs, and its log
 * shows which addresses it was started with and which commands reached its standard input. A
 * typical test sets the transcript, builds a Rig, presses Select, polls until the status is
 * "playing", and then compares browser values, signals, messages and the log. Before each test the
 * settings, log and transcript are put back to a common start, so a test changes them only after
 * that.
 */
#include <QtTest>

#include <QCloseEvent>
#include <QKeyEvent>

#include "browsertestenv.h"
#include "recorder/recordermanager.h"
#include "storage/settings.h"
#include "player/videocontainer.h"
#include "playerlog.h"
#include "storage/settings.h"
#include "tree/streamitem.h"

#include <QScopeGuard>

#include <csignal>

using namespace BrowserTestEnv;

namespace {

// Records the key presses that reach the screen.
struct KeyRecorder : QObject
{
    // Key codes in the order in which they were pressed; releases are not kept.
    QList<int> keys;
    // Watches without taking part: returning false lets each event go on to the object it was sent
    // to.
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The type check comes first because the cast to QKeyEvent is valid only for key events.
        if (event->type() == QEvent::KeyPress)
            keys << static_cast<QKeyEvent *>(event)->key();
        return false;
    }
};

} // namespace

// Playing through the real stream status and the fake player: address templates, the start
// of a stream (volume nudge, full-screen timer), stream values, and the keys that reach the
// player or come from the video window.
class TestBrowserPlay : public QObject
{
    Q_OBJECT

    QTemporaryDir shared;
    // Path of the fake player's log. It is set once in initTestCase, the file is deleted before
    // each test in init, and the tests read it back through PlayerLog and FakePlayer.
    QString log;

    // Passes the choice on through the environment, which a child process receives when it is
    // started. Call it before the Select that starts the player; a later call does not reach a
    // player that is already running.
    void useTranscript(const QString &path, bool hold)
    {
        qputenv("FAKEPLAYER_TRANSCRIPT", path.toLocal8Bit());
        qputenv("FAKEPLAYER_MODE", hold ? "hold" : "");
    }

    // Reads the status afresh at each call, so it can be polled inside the QTRY macros.
    static QString status(Rig &rig) { return rig.browser->getStreamParameter(StreamBrowser::StreamStatusText); }

    // Presses End and polls for up to 10 s, accepting "stopped" as well as "idle". A timeout marks
    // the test as failed but returns only from this helper, so the caller's remaining lines still
    // run.
    static void stopAndWait(Rig &rig)
    {
        rig.browser->handlePressedKey(BrowserKey::End);
        QTRY_VERIFY_WITH_TIMEOUT(status(rig) == "stopped" || status(rig) == "idle", 10000);
    }

private Q_SLOTS:
    // Runs once before all tests. The log path goes into the environment here and stays the same
    // for the whole run, which is why init only has to delete the file.
    void initTestCase()
    {
        QVERIFY(shared.isValid());
        QVERIFY(installPlayerXml(shared));
        log = homePath(QStringLiteral("player.log"));
        qputenv("FAKEPLAYER_LOG", log.toLocal8Bit());
    }

    // Qt Test calls this before each test function and before each data row. Without the deletion,
    // counts of started addresses or command lines would include those of earlier rows.
    void init()
    {
        Settings::setCurrent(settingsWithoutReconnect());
        QFile::remove(log);
        useTranscript(transcript("playing"), true);
    }

    // A template in an address has the form <:label::default:>. An answer of "" leaves the default
    // alone, and the stored column is what the list item must hold afterwards: the template
    // itself, with the last answer as its new default.
    void addressTemplates_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QStringList>("answers"); // "!" cancels
        QTest::addColumn<QStringList>("asked");   // label|default
        QTest::addColumn<QString>("played");      // "" = nothing
        QTest::addColumn<QString>("stored");

        // The played address carries the answer encoded, "two%20words", while the stored default
        // keeps the plain "two words", so the next question shows readable text.
        QTest::newRow("one after a fixed beginning")
            << "http://radio.test/search?q=<:Search term::news:>" << QStringList{"two words"}
            << QStringList{"Search term|news"} << "http://radio.test/search?q=two%20words"
            << "http://radio.test/search?q=<:Search term::two words:>";
        // The & of an answer must become %26, or it would begin a new query parameter. The ü
        // becomes its two UTF-8 bytes, %C3%BC.
        QTest::newRow("two, each encoded")
            << "http://radio.test/?a=<:First::1:>&b=<:Second::2:>" << QStringList{"x&y", "ü"}
            << QStringList{"First|1", "Second|2"} << "http://radio.test/?a=x%26y&b=%C3%BC"
            << "http://radio.test/?a=<:First::x&y:>&b=<:Second::ü:>";
        // A slash in the answer stays a slash, while the space becomes %20 and ~ becomes %7E; the
        // parentheses pass unchanged.
        QTest::newRow("a path keeps its slashes")
            << "http://radio.test/archive/<:Month::2011/05:>" << QStringList{"2011/06 (b)~"}
            << QStringList{"Month|2011/05"} << "http://radio.test/archive/2011/06%20(b)%7E"
            << "http://radio.test/archive/<:Month::2011/06 (b)~:>";
        // The question is still asked, but the empty answer leaves "jazz", which is played and
        // stored.
        QTest::newRow("default kept") << "http://radio.test/<:Station::jazz:>" << QStringList{""}
                                      << QStringList{"Station|jazz"} << "http://radio.test/jazz"
                                      << "http://radio.test/<:Station::jazz:>";
        // An address that begins with the template is not treated as one: no question is asked,
        // and the text goes to the player as it stands.
        QTest::newRow("at position 0 played unchanged")
            << "<:Term::x:>http://radio.test/" << QStringList{} << QStringList{}
            << "<:Term::x:>http://radio.test/" << "<:Term::x:>http://radio.test/";
        // Cancelling leaves the item's address as it was and starts no player.
        QTest::newRow("cancelled") << "http://radio.test/?q=<:Term::old:>" << QStringList{"!"}
                                   << QStringList{"Term|old"} << "" << "http://radio.test/?q=<:Term::old:>";
        // The first answer, 9, is dropped when the second question is cancelled: the stored
        // address still has 1 as the default of A. The third question is never put.
        QTest::newRow("cancel at the second asks no more")
            << "http://radio.test/?a=<:A::1:>&b=<:B::2:>&c=<:C::3:>" << QStringList{"9", "!"}
            << QStringList{"A|1", "B|2"} << "" << "http://radio.test/?a=<:A::1:>&b=<:B::2:>&c=<:C::3:>";
    }

    // Plays one address from the data table and checks four things in turn: the questions asked,
    // the address stored in the item, the address given to the player, and the one the browser
    // reports.
    void addressTemplates()
    {
        QFETCH(QString, url);
        QFETCH(QStringList, answers);
        QFETCH(QStringList, asked);
        QFETCH(QString, played);
        QFETCH(QString, stored);

        Rig rig({{"A", "search", url, "d", ""}});
        QStringList questions;
        // The slot runs inside handlePressedKey, since sender and test share a thread. The line
        // arrives holding the default and is edited in place through the reference, as is the
        // cancel flag.
        QObject::connect(rig.browser.get(), &StreamBrowser::eventEditString,
                         [&](QString &line, QString label, bool &cancelled) {
                             questions << label + "|" + line;
                             // The question was appended just before, so size() - 1 is its index.
                             // An index past the end of the answers yields an empty string, which
                             // counts as keeping the default.
                             const QString answer = answers.value(questions.size() - 1);
                             if (answer == "!")
                                 cancelled = true;
                             else if (!answer.isEmpty())
                                 line = answer;
                         });
        QVERIFY(rig.browser->handlePressedKey(BrowserKey::Select));
        // No waiting is needed here, as all questions have been put and answered by the time
        // Select returns.
        QCOMPARE(questions, asked);
        QCOMPARE(rig.browser->getCurrentStreamItem()->getValue("url"), stored);
        if (played.isEmpty()) {
            QCOMPARE(status(rig), QStringLiteral("idle"));
            // Nothing signals that a player was not started, so the test gives a wrongly started
            // one 300 ms to show up in the log.
            QTest::qWait(300);
            QVERIFY(PlayerLog::startedUrls(log).isEmpty());
            return;
        }
        QTRY_COMPARE(PlayerLog::startedUrls(log), QStringList{played});
        QCOMPARE(rig.browser->getStreamParameter(StreamBrowser::StreamName), QStringLiteral("search"));
        // The browser reports the address with the answers filled in, not the template that the
        // item stores.
        QCOMPARE(rig.browser->getStreamParameter(StreamBrowser::StreamUrl), played);
        stopAndWait(rig);
    }

    // Checks the values that come from the list item, such as name and description, next to those
    // that come from the running player, such as format and time.
    void streamValues()
    {
        Rig rig({{"A", "Radio One", "http://radio.test/one", "the first", ""}});
        QVERIFY(rig.browser->handlePressedKey(BrowserKey::Select));
        // The values below are read once without polling, so the stream has to be playing first.
        QTRY_COMPARE(status(rig), QStringLiteral("playing"));
        QCOMPARE(rig.browser->getStreamParameter(StreamBrowser::StreamName), QStringLiteral("Radio One"));
        QCOMPARE(rig.browser->getStreamParameter(StreamBrowser::StreamDescr), QStringLiteral("the first"));
        QCOMPARE(rig.browser->getStreamParameter(StreamBrowser::AudioFormat), QStringLiteral("MPEG layer 3"));
        QCOMPARE(rig.browser->getStreamParameter(StreamBrowser::StreamTime), QStringLiteral("00:59"));
        // A value the player has not reported must come back as an empty string that is not null,
        // hence the two conditions.
        const QString none = rig.browser->getStreamParameter(StreamBrowser::VideoCodec);
        QVERIFY(!none.isNull() && none.isEmpty());
        // A number cast to Parameter that has no value behind it yields empty text too.
        QCOMPARE(rig.browser->getStreamParameter(StreamBrowser::Parameter(99)), QString(""));
        stopAndWait(rig);
    }

    // Seconds are shown as minutes and seconds, and minutes do not roll over into hours: 3725 = 62
    // * 60 + 5 gives 62:05. Empty text, zero and text that is no number come back unchanged.
    void timeFormat_data()
    {
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("shown");
        QTest::newRow("59 s") << "59" << "00:59";
        QTest::newRow("3725 s") << "3725" << "62:05";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("zero") << "0" << "0";
        QTest::newRow("not a number") << "live" << "live";
    }

    // Writes a transcript of one line with the row's time in it, plays it, and compares the text
    // the browser makes of that time.
    void timeFormat()
    {
        QFETCH(QString, time);
        QFETCH(QString, shown);
        const QString path = homePath("time.transcript");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The doubled backslashes put a literal \n into the file; only the last one is a real line
        // end. TIME stands before PLAY because the time is read once, as soon as the status is
        // "playing".
        file.write("50 TIME=" + time.toLatin1() + "\\nPLAY=1\\n\n");
        // Closing writes out the buffered text, which has to be on disk before the player process
        // opens the file.
        file.close();
        useTranscript(path, true);

        Rig rig({record("A", "a")});
        rig.browser->handlePressedKey(BrowserKey::Select);
        QTRY_COMPARE(status(rig), QStringLiteral("playing"));
        const QString value = rig.browser->getStreamParameter(StreamBrowser::StreamTime);
        QCOMPARE(value, shown);
        // QCOMPARE treats a null and an empty string as equal, so the "empty" row needs this
        // separate check.
        QVERIFY(!value.isNull());
        stopAndWait(rig);
    }

    // A marked video stream that pauses and resumes: one volume nudge, and one switch to full
    // screen 5 s after the start (a second timer would zoom it).
    void startNudgesAndFullScreenOnce()
    {
        useTranscript(transcript("pauseresume"), true);
        Rig rig({record("A", "movie")});
        rig.browser->enableFFT(20);
        QRect preview(0, 0, 199, 149), screen(0, 0, 799, 599);
        rig.browser->setVideoRect(preview);
        rig.browser->setVideoMaxRect(screen);
        rig.screen.show();
        // The mark has to be set before Select, as it is what makes this stream go to full screen
        // by itself.
        QVERIFY(rig.browser->handlePressedKey(BrowserKey::Mark));
        // Created before the stream starts, so that entry 0 is the first change the start causes.
        QSignalSpy video(rig.browser.get(), &StreamBrowser::eventVideoStatusChanged);
        QStringList statuses;
        // The status is noted at each update because "paused" may be too short for polling to
        // catch.
        QObject::connect(rig.browser.get(), &StreamBrowser::eventValuesUpdated, [&](int type) {
            if (type == ValuesUpdate::PlayerStatus)
                statuses << status(rig);
        });

        QElapsedTimer clock;
        QVERIFY(rig.browser->handlePressedKey(BrowserKey::Select));
        QTRY_COMPARE(status(rig), QStringLiteral("playing"));
        // The clock starts when polling notices "playing", a little after the browser's own timer.
        // A delay of 50 ms would make the 5 s look like 4950 ms, so the check below asks for 4500
        // only.
        clock.start();
        QTRY_VERIFY(statuses.contains("paused"));
        // The second "playing" is the resume. The count of video changes must still be 1 after it,
        // so resuming does not show the preview anew.
        QTRY_COMPARE(statuses.count("playing"), 2);
        QCOMPARE(video.count(), 1);
        QCOMPARE(video.at(0).at(0).toInt(), int(VideoContainer::VideoPreview));

        QTRY_COMPARE_WITH_TIMEOUT(video.count(), 2, 7000);
        QVERIFY2(clock.elapsed() >= 4500, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(video.at(1).at(0).toInt(), int(VideoContainer::VideoFullScreen));
        // Leaves time for a second timer, had the resume started one, to fire and add a third
        // change.
        QTest::qWait(1500);
        QCOMPARE(video.count(), 2);

        // One step down and one up leave the volume where it was. Exactly these two lines are
        // expected although "playing" was reached twice.
        QCOMPARE(PlayerLog::stdinLines(log), (QStringList{"volumedn", "volumeup"}));
        stopAndWait(rig);
        QCOMPARE(video.last().at(0).toInt(), int(VideoContainer::VideoHidden));
    }

    // A player that crashed or hung is reported on the message line with the address. One
    // that crashed before playing tells nothing about the address: it is not harvested.
    void playerTroubleInWords_data()
    {
        // Each row pairs a transcript with a player mode; hangs tells the test to freeze the
        // player itself, since no mode does that here. The status at the end differs, "no stream"
        // if it never played and "stopped" if it did, while both crashes give the same message.
        QTest::addColumn<QString>("transcriptName");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("hangs");
        QTest::addColumn<QString>("endStatus");
        QTest::addColumn<QString>("message");
        QTest::newRow("crash before playing") << "nostream" << "crash-after=30" << false << "no stream"
                                              << "player ended by signal 11 (Segmentation fault)";
        QTest::newRow("crash while playing") << "playing" << "crash-after=800" << false << "stopped"
                                             << "player ended by signal 11 (Segmentation fault)";
        QTest::newRow("hang while playing") << "playing" << "hold" << true << "stopped" << "player hangs: stopped";
    }

    // Lets the player crash, or freezes it, and then expects one message that pairs the text with
    // the stream's address.
    void playerTroubleInWords()
    {
        QFETCH(QString, transcriptName);
        QFETCH(QString, mode);
        QFETCH(bool, hangs);
        QFETCH(QString, endStatus);
        QFETCH(QString, message);
        Settings settings = settingsWithoutReconnect();
        // A hang is noticed by the watchdog, so its limit of 5 s has to stay below the 10 s the
        // test waits for the end status.
        settings.setValue(Settings::PlayerWatchdogSeconds, 5);
        Settings::setCurrent(settings);
        // Restores default settings on each way out, including the early return of a failed check.
        const auto restore = qScopeGuard([] { Settings::setCurrent(Settings()); });
        // Sets the variables directly because useTranscript offers only "hold" or an empty mode.
        qputenv("FAKEPLAYER_TRANSCRIPT", transcript(qPrintable(transcriptName)).toLocal8Bit());
        qputenv("FAKEPLAYER_MODE", mode.toLocal8Bit());
        Rig rig({record("A", "a", "http://radio.test/a")});
        QList<bool> busy;
        QObject::connect(rig.browser.get(), &StreamBrowser::eventHarvesterBusy, [&](bool on, QString) { busy << on; });
        rig.browser->handlePressedKey(BrowserKey::Select);
        if (hangs) {
            QTRY_COMPARE(status(rig), QStringLiteral("playing"));
            // The player writes its process id into the log at its start; exactly one entry shows
            // that the signals below go to the right process.
            const QStringList started = FakePlayer::logValues(FakePlayer::readLog(log), QStringLiteral("start"));
            QCOMPARE(started.size(), 1);
            const pid_t pid = pid_t(started.first().toLong());
            // A stopped process does not act on SIGTERM until it is continued, but SIGKILL ends it
            // anyway. The guard lives until the end of this block, so it runs after the wait for
            // the end status.
            const auto reaper = qScopeGuard([pid] { ::kill(pid, SIGKILL); });
            // SIGSTOP makes a hang: the process still exists but answers nothing, so no exit is
            // reported as it is after a crash.
            QCOMPARE(::kill(pid, SIGSTOP), 0);
            QTRY_COMPARE_WITH_TIMEOUT(status(rig), endStatus, 10000);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(status(rig), endStatus, 10000);
        }
        // Compares the whole list, so a second message about the same trouble would fail as well.
        QCOMPARE(rig.messages.received, (QList<QPair<QString, QString>>{{message, QStringLiteral("http://radio.test/a")}}));
        QVERIFY(busy.isEmpty());
    }

    // Two marked videos: the first one's full-screen switch is cancelled when the second is
    // chosen, so the second goes full screen 5 s after its own start, and is not zoomed.
    void fullScreenTimerEndsWithItsStream_data()
    {
        // Whether the first stream is stopped by End before the second is chosen, or replaced
        // while it still plays.
        QTest::addColumn<bool>("stopFirst");
        QTest::newRow("another stream chosen") << false;
        QTest::newRow("stream stopped, then another") << true;
    }
    void fullScreenTimerEndsWithItsStream()
    {
        QFETCH(bool, stopFirst);
        useTranscript(transcript("video"), true);
        Rig rig({record("A", "first"), record("A", "second", "http://radio.test/second")});
        QRect preview(0, 0, 199, 149), screen(0, 0, 799, 599);
        rig.browser->setVideoRect(preview);
        rig.browser->setVideoMaxRect(screen);
        rig.screen.show();
        QVERIFY(rig.browser->handlePressedKey(BrowserKey::Mark));
        QVERIFY(rig.browser->handlePressedKey(BrowserKey::Select));
        QTRY_COMPARE(status(rig), QStringLiteral("playing"));

        // Moves the cursor and marks the second item while the first stream goes on playing;
        // neither key changes the stream.
        QVERIFY(rig.browser->handlePressedKey(BrowserKey::NextItem));
        QVERIFY(rig.browser->handlePressedKey(BrowserKey::Mark));
        if (stopFirst)
            stopAndWait(rig);
        // Created after the optional stop, so the hiding of the first video by End is not among
        // the recorded changes.
        QSignalSpy video(rig.browser.get(), &StreamBrowser::eventVideoStatusChanged);
        QVERIFY(rig.browser->handlePressedKey(BrowserKey::Select));
        // The name is awaited before the status, because right after Select the status may still
        // be the "playing" of the first stream.
        QTRY_COMPARE_WITH_TIMEOUT(rig.browser->getStreamParameter(StreamBrowser::StreamName), QStringLiteral("second"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(status(rig), QStringLiteral("playing"), 10000);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!video.isEmpty());
        QCOMPARE(video.last().at(0).toInt(), int(VideoContainer::VideoPreview));

        // The change-over may have recorded several changes, so the next one is found by its
        // index. A timer left from the first stream would fire too early and miss the 4500 ms
        // bound below.
        const qsizetype before = video.count();
        QTRY_VERIFY_WITH_TIMEOUT(video.count() > before, 8000);
        QVERIFY2(clock.elapsed() >= 4500, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(video.at(before).at(0).toInt(), int(VideoContainer::VideoFullScreen));
        stopAndWait(rig);
    }

    // A user who goes full screen before the marked stream's 5 s are up stays there: the
    // timer lifts only a preview, it does not zoom.
    void fullScreenTimerLeavesUsersChoice()
    {
        useTranscript(transcript("video"), true);
        Rig rig({record("A", "first")});
        QRect preview(0, 0, 199, 149), screen(0, 0, 799, 599);
        rig.browser->setVideoRect(preview);
        rig.browser->setVideoMaxRect(screen);
        rig.screen.show();
        // The timer is found by its object name, so renaming it in the browser makes the next
        // check fail.
        auto *timer = rig.browser->findChild<QTimer *>(QStringLiteral("fullScreenTimer"));
        QVERIFY(timer);
        // Lets the test wait for the timer itself to fire instead of guessing when 5 s have
        // passed.
        QSignalSpy fired(timer, &QTimer::timeout);
        QSignalSpy video(rig.browser.get(), &StreamBrowser::eventVideoStatusChanged);
        QVERIFY(rig.browser->handlePressedKey(BrowserKey::Mark));
        QVERIFY(rig.browser->handlePressedKey(BrowserKey::Select));
        QTRY_COMPARE(status(rig), QStringLiteral("playing"));
        // The preview has to be showing before the key is pressed, so that the key makes the
        // switch from preview to full screen.
        QTRY_VERIFY(!video.isEmpty() && video.last().at(0).toInt() == int(VideoContainer::VideoPreview));
        QVERIFY(timer->isActive());
        QVERIFY(rig.browser->handlePressedKey(BrowserKey::FullScreen));
        QTRY_COMPARE(video.last().at(0).toInt(), int(VideoContainer::VideoFullScreen));
        // The timer still fires after the user's key; what is tested is that firing changes
        // nothing. wait returns false if no timeout comes within 8 s.
        QVERIFY(fired.wait(8000));
        // Delivers events the timeout may have queued, so that a late change of the video would be
        // seen by the last comparison.
        QCoreApplication::processEvents();
        QCOMPARE(video.last().at(0).toInt(), int(VideoContainer::VideoFullScreen));
        stopAndWait(rig);
    }

    // handlePressedKey returns whether the key was used. Escape is refused while idle, stops a
    // playing stream, and is refused again once the stream has stopped.
    void escapeOnlyWhilePlaying()
    {
        Rig rig({record("A", "a")});
        QVERIFY(!rig.browser->handlePressedKey(BrowserKey::Escape));
        rig.browser->handlePressedKey(BrowserKey::Select);
        QTRY_COMPARE(status(rig), QStringLiteral("playing"));
        QVERIFY(rig.browser->handlePressedKey(BrowserKey::Escape));
        QTRY_COMPARE(status(rig), QStringLiteral("stopped"));
        QVERIFY(!rig.browser->handlePressedKey(BrowserKey::Escape));
        // The log is written by another process, so its entry is polled for. It shows that the
        // player was ended by SIGTERM.
        QTRY_VERIFY(FakePlayer::readLog(log).contains("signal TERM"));
    }

    // Pairs each key code with the line that must arrive at the player's standard input.
    void playerCommands_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("command");
        QTest::newRow("PAUSE") << int(BrowserKey::Pause) << "pause";
        QTest::newRow("VOLDN") << int(BrowserKey::VolumeDown) << "volumedn";
        QTest::newRow("VOLUP") << int(BrowserKey::VolumeUp) << "volumeup";
        QTest::newRow("MUTE") << int(BrowserKey::Mute) << "mute";
        QTest::newRow("FORWARD") << int(BrowserKey::Forward) << "forward";
        QTest::newRow("REWIND") << int(BrowserKey::Rewind) << "rewind";
        QTest::newRow("AVDEC") << int(BrowserKey::AvDelayDec) << "avdec";
        QTest::newRow("AVINC") << int(BrowserKey::AvDelayInc) << "avinc";
    }

    // Presses one key during play and checks that it adds exactly one line to the player's input,
    // the command of that row.
    void playerCommands()
    {
        QFETCH(int, code);
        QFETCH(QString, command);
        Rig rig({record("A", "a")});
        rig.browser->handlePressedKey(BrowserKey::Select);
        QTRY_COMPARE(status(rig), QStringLiteral("playing"));
        // Both lines of the nudge must have arrived first, or one of them could be taken for the
        // key's command.
        QTRY_COMPARE(PlayerLog::stdinLines(log).size(), 2); // the start's nudge
        QVERIFY(rig.browser->handlePressedKey(code));
        QTRY_COMPARE(PlayerLog::stdinLines(log).size(), 3);
        QCOMPARE(PlayerLog::stdinLines(log).last(), command);
        stopAndWait(rig);
    }

    // The sleep timer with short minutes: the volume falls to nothing, the stream stops, and
    // the next stream starts at the volume from before the fade.
    void sleepFadesAndStops()
    {
        Rig rig({record("A", "a")});
        // At 20 ms a minute, 15 minutes take 15 * 20 = 300 ms, which equals the length of the
        // fade.
        rig.browser->setSleepTiming(20, 300); // 15 minutes are 300 ms, all of it fading
        rig.browser->handlePressedKey(BrowserKey::Select);
        QTRY_COMPARE(status(rig), QStringLiteral("playing"));
        QVERIFY(rig.browser->handlePressedKey(BrowserKey::Sleep));
        QCOMPARE(rig.messages.texts().last(), QStringLiteral("Sleep in 15 minutes"));
        QVERIFY(rig.browser->getSleepSummary().startsWith("sleep"));
        QTRY_COMPARE_WITH_TIMEOUT(rig.messages.texts().last(), QStringLiteral("Sleep: the stream was stopped"), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(status(rig) == "stopped" || status(rig) == "idle", 10000);
        QCOMPARE(rig.browser->getSleepSummary(), QString());

        QStringList volumes;
        // Other commands share the log, so only the volumeset lines are taken; mid(10) cuts off
        // "volumeset " with its space and leaves the number.
        for (const QString &line : PlayerLog::stdinLines(log))
            if (line.startsWith("volumeset "))
                volumes << line.mid(10);
        // Five or more steps show a gradual fade. With the checks below, they must fall strictly
        // and end at 0.
        QVERIFY2(volumes.size() >= 5, qPrintable(volumes.join(' ')));
        QCOMPARE(volumes.last(), QStringLiteral("0"));
        for (int i = 1; i < volumes.size(); ++i)
            QVERIFY2(volumes[i].toInt() < volumes[i - 1].toInt(), qPrintable(volumes.join(' ')));
        QVERIFY(PlayerLog::stdinLines(log).contains("volumeget")); // the player never said its volume

        // Starts an empty log while no player runs, so the volume found below can come only from
        // the second start.
        QFile::remove(log);
        rig.browser->handlePressedKey(BrowserKey::Select);
        QTRY_COMPARE(status(rig), QStringLiteral("playing"));
        // As the player never reported its volume, 100 is the level taken as the one before the
        // fade.
        QTRY_VERIFY(PlayerLog::stdinLines(log).contains("volumeset 100"));
        stopAndWait(rig);
    }

    // Works without a stream playing. Five presses go through 15, 30, 60 and 90 minutes to off,
    // and a sixth begins again at 15.
    void sleepKeyCyclesAndCancels()
    {
        Rig rig({record("A", "a")});
        QStringList said;
        for (int i = 0; i < 5; ++i) {
            QVERIFY(rig.browser->handlePressedKey(BrowserKey::Sleep));
            said << rig.messages.texts().last();
        }
        QCOMPARE(said, (QStringList{"Sleep in 15 minutes", "Sleep in 30 minutes", "Sleep in 60 minutes",
                                    "Sleep in 90 minutes", "Sleep timer off"}));
        QCOMPARE(rig.browser->getSleepSummary(), QString());
        rig.browser->handlePressedKey(BrowserKey::Sleep);
        // Read straight after the key, before the countdown has lost its first second.
        QCOMPARE(rig.browser->getSleepSummary(), QStringLiteral("sleep 15:00"));
    }

    // Each title is kept once with its station; the History folder lists them newest first,
    // L likes the one playing, the station's information list shows them, and both files
    // survive a new start.
    void historyAndLikes()
    {
        useTranscript(transcript("titles"), true);
        // Both files lie in the home folder and outlive a browser, so titles from an earlier run
        // have to go before the first Rig is built.
        QFile::remove(homePath(".orvane/quivaner/history.txt"));
        QFile::remove(homePath(".orvane/quivaner/likes.txt"));
        {
            // The inner block destroys this browser before the next one is built, so the second
            // can know the titles only from the files.
            Rig rig({record("A", "Jazz FM", "http://radio.test/jazz")});
            QVERIFY(rig.browser->handlePressedKey(BrowserKey::Like));
            QCOMPARE(rig.messages.texts().last(), QStringLiteral("No title to like: the stream has not named one"));
            rig.browser->handlePressedKey(BrowserKey::Select);
            // Both titles must have arrived, as Like applies to the latest one, "Second Song".
            QTRY_COMPARE(rig.browser->getLastTitles("http://radio.test/jazz", 5).size(), 2);
            QVERIFY(rig.browser->handlePressedKey(BrowserKey::Like));
            QCOMPARE(rig.messages.received.last(), qMakePair(QStringLiteral("Liked"), QStringLiteral("Second Artist - Second Song")));
            // A second Like does not take the first one back; it only says that the title is
            // liked.
            QVERIFY(rig.browser->handlePressedKey(BrowserKey::Like));
            QCOMPARE(rig.messages.texts().last(), QStringLiteral("Liked already"));
            stopAndWait(rig);
        }
        Rig rig({record("A", "Jazz FM", "http://radio.test/jazz")});
        QCOMPARE(rig.folders(), QStringList({" A", " History"}));
        rig.browser->folderNext();
        // The first character marks the kind of row: > a command, ! a liked title, ~ one that is
        // not liked.
        QCOMPARE(rig.items(), QStringList({">export the liked titles as text", "!Second Artist - Second Song",
                                           "~First Artist - First Song"}));
        QVERIFY(rig.messages.received.isEmpty());

        rig.browser->folderPrev();
        rig.browser->setInfoMode(true);
        const QStringList info = rig.items(20);
        QCOMPARE(info.filter("played: ").size(), 2);
        // The line also holds text between "played: " and the title, so only its end is compared.
        QVERIFY2(info.filter("played: ").first().endsWith("  Second Artist - Second Song"), qPrintable(info.join('|')));
        rig.browser->setInfoMode(false);

        // Played from the history, a title plays its station, under the station's name.
        rig.browser->folderNext();
        // Two rows below the export command lies "First Artist - First Song".
        rig.browser->itemNext(2);
        QVERIFY(rig.browser->handlePressedKey(BrowserKey::Select));
        QTRY_COMPARE(status(rig), QStringLiteral("playing"));
        QCOMPARE(rig.browser->getStreamParameter(StreamBrowser::StreamName), QStringLiteral("Jazz FM"));
        QCOMPARE(rig.browser->getStreamParameter(StreamBrowser::StreamUrl), QStringLiteral("http://radio.test/jazz"));
        stopAndWait(rig);

        Settings settings;
        // The export is written into the recordings folder, so that has to be set before the
        // command runs.
        settings.setText(Settings::RecordingsFolder, homePath("records"));
        Settings::setCurrent(settings);
        // Five is more than the rows above the cursor; the move ends at the first row, the export
        // command.
        rig.browser->itemPrev(5);
        rig.browser->checkFolderCommand();
        QCOMPARE(rig.messages.received.last(), qMakePair(QStringLiteral("Liked titles written"), homePath("records/liked titles.txt")));
        QFile exported(homePath("records/liked titles.txt"));
        QVERIFY(exported.open(QIODevice::ReadOnly));
        QVERIFY(exported.readAll().endsWith("  Jazz FM  Second Artist - Second Song\n"));
        Settings::setCurrent(Settings());
    }

    // The schedule form, driven by the arrows: each row changes with Left and Right, save
    // keeps it in the Schedules folder, where Enter twice deletes it.
    void scheduleFormAndFolder()
    {
        // Titles left in the history would add a History folder and break the comparison of
        // folders below.
        for (const char *file : {"schedules.txt", "history.txt", "likes.txt"})
            QFile::remove(homePath(".orvane/quivaner/") + file);
        // The second item has a local path, needed later for the refusal.
        Rig rig({record("A", "Jazz FM", "http://radio.test/jazz"), record("A", "Local", "/tmp/x.mp3")});
        QVERIFY(rig.browser->handlePressedKey(BrowserKey::Schedule));
        // The form is shown as rows of the item list, so items() reads it and itemNext moves
        // between its fields.
        const QStringList rows = rig.items(10);
        QCOMPARE(rows.size(), 6);
        // The proposed start depends on the present time, so only its label is compared; the other
        // rows have fixed values.
        QVERIFY2(rows.at(0).startsWith(" start: "), qPrintable(rows.join('|')));
        QCOMPARE(rows.mid(1), (QStringList{" length: 60 minutes", " repeat: once", " kind: record", " save", " cancel"}));
        const QString firstStart = rows.at(0);
        // In the form this key changes the row under the cursor instead of the folder. One step
        // right and one left must lead back to the same start.
        QVERIFY(rig.browser->handlePressedKey(BrowserKey::NextFolder));
        QVERIFY(rig.items(10).at(0) != firstStart);
        QVERIFY(rig.browser->handlePressedKey(BrowserKey::PrevFolder));
        QCOMPARE(rig.items(10).at(0), firstStart);
        // From here the cursor goes down row by row: two steps right take the length from 60 to 90
        // minutes, two more take the repeat from once to weekdays, and one step left turns record
        // into play.
        rig.browser->itemNext(1);
        rig.browser->handlePressedKey(BrowserKey::NextFolder);
        rig.browser->handlePressedKey(BrowserKey::NextFolder);
        rig.browser->itemNext(1);
        rig.browser->handlePressedKey(BrowserKey::NextFolder);
        rig.browser->handlePressedKey(BrowserKey::NextFolder);
        rig.browser->itemNext(1);
        rig.browser->handlePressedKey(BrowserKey::PrevFolder);
        QCOMPARE(rig.items(10).mid(1, 3), (QStringList{" length: 90 minutes", " repeat: weekdays", " kind: play (wake-up)"}));
        rig.browser->itemNext(1);
        QVERIFY(rig.browser->handlePressedKey(BrowserKey::Select)); // save
        QVERIFY2(rig.messages.texts().last() == "Scheduled: wake-up with Jazz FM", qPrintable(rig.messages.texts().last()));
        QCOMPARE(rig.browser->getTreeMode(), TreeMode::StreamList);
        QCOMPARE(rig.folders(), (QStringList{" A", " Schedules"}));
        QFile file(homePath(".orvane/quivaner/schedules.txt"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // A line of the file begins with the kind, followed by a tab.
        QVERIFY(file.readAll().startsWith("play\t"));

        // Escape leaves the form without a schedule; a local file cannot be scheduled.
        QVERIFY(rig.browser->handlePressedKey(BrowserKey::Schedule));
        QVERIFY(rig.browser->handlePressedKey(BrowserKey::Escape));
        QCOMPARE(rig.browser->getTreeMode(), TreeMode::StreamList);
        rig.browser->itemNext(1);
        QVERIFY(rig.browser->handlePressedKey(BrowserKey::Schedule));
        QCOMPARE(rig.messages.texts().last(), QStringLiteral("Only a network stream can be scheduled"));
        QCOMPARE(rig.browser->getTreeMode(), TreeMode::StreamList);

        rig.browser->folderNext();
        const QStringList listed = rig.items();
        QCOMPARE(listed.size(), 1);
        // S marks a schedule row; the rest names its kind and its station.
        QVERIFY2(listed.first() == "Swake-up: Jazz FM", qPrintable(listed.first()));
        // The first Enter only asks; the second deletes, so a single stray press loses nothing.
        QVERIFY(rig.browser->handlePressedKey(BrowserKey::Select));
        QCOMPARE(rig.messages.texts().last(), QStringLiteral("Press Enter again to delete this schedule"));
        QVERIFY(rig.browser->handlePressedKey(BrowserKey::Select));
        QCOMPARE(rig.messages.texts().last(), QStringLiteral("Schedule deleted"));
        QVERIFY(rig.browser->getRecorderManager()->getSchedules().isEmpty());
    }

    // A wake-up at its time plays the station with the volume rising from low.
    void wakeUpPlaysWithRisingVolume()
    {
        QFile::remove(homePath(".orvane/quivaner/schedules.txt"));
        Rig rig({record("A", "Jazz FM", "http://radio.test/jazz")});
        // The browser's time is this variable. It begins 30 s in the past, the start lies 10 s
        // after it, and adding 20 s later puts the time 10 s beyond the start without real
        // waiting.
        QDateTime clock = QDateTime::currentDateTime().addSecs(-30);
        RecorderManager *manager = rig.browser->getRecorderManager();
        // Captured by reference, so that changing the variable below moves the manager's time at
        // once.
        manager->setClock([&] { return clock; });
        manager->setCheckInterval(50);
        rig.browser->setWakeRise(20, 10);
        Schedule s;
        s.kind = Schedule::Play;
        s.start = clock.addSecs(10);
        s.minutes = 30;
        s.name = "Morning Jazz";
        s.url = "http://radio.test/jazz";
        QString reason;
        QVERIFY(manager->addSchedule(s, reason));
        // About four checks at 50 ms each pass with the time still before the start, and none may
        // begin to play.
        QTest::qWait(200);
        QCOMPARE(status(rig), QStringLiteral("idle"));
        clock = clock.addSecs(20);
        QTRY_COMPARE(status(rig), QStringLiteral("playing"));
        // The name comes from the schedule, not from the list item with the same address.
        QCOMPARE(rig.browser->getStreamParameter(StreamBrowser::StreamName), QStringLiteral("Morning Jazz"));
        // The level of 80 is awaited first, so that the whole rise is in the log when the lines
        // are gathered; it must begin at 5 and grow with each step.
        QTRY_VERIFY(PlayerLog::stdinLines(log).contains("volumeset 80"));
        QStringList volumes;
        for (const QString &line : PlayerLog::stdinLines(log))
            if (line.startsWith("volumeset "))
                volumes << line.mid(10);
        QCOMPARE(volumes.first(), QStringLiteral("5"));
        for (int i = 1; i < volumes.size(); ++i)
            QVERIFY(volumes[i].toInt() > volumes[i - 1].toInt());
        stopAndWait(rig);
        manager->removeSchedule(0, reason);
    }

    // Restart plays the same address again in a new player, and the item's description has to
    // survive that.
    void restartCommand()
    {
        Rig rig({{"A", "a", "http://radio.test/a", "first", ""}});
        rig.browser->handlePressedKey(BrowserKey::Select);
        QTRY_COMPARE(status(rig), QStringLiteral("playing"));
        QVERIFY(rig.browser->handlePressedKey(BrowserKey::Restart));
        // Waits for the second start in the log first, because the status alone could still be the
        // "playing" of the first player.
        QTRY_COMPARE_WITH_TIMEOUT(PlayerLog::startedUrls(log).size(), 2, 10000);
        QCOMPARE(PlayerLog::startedUrls(log), (QStringList{"http://radio.test/a", "http://radio.test/a"}));
        QTRY_COMPARE(status(rig), QStringLiteral("playing"));
        QCOMPARE(rig.browser->getStreamParameter(StreamBrowser::StreamDescr), QStringLiteral("first"));
        stopAndWait(rig);
    }

    // Sends keys straight to the video window and notes which ones arrive at the screen: the arrow
    // does, the letter P does not. The release would not be noted even if it arrived, as
    // KeyRecorder keeps presses only.
    void videoWindowKeys()
    {
        Rig rig({record("A", "a")});
        KeyRecorder recorder;
        rig.screen.installEventFilter(&recorder);
        auto *video = rig.screen.findChild<VideoContainer *>(QStringLiteral("TARGET Video"));
        QVERIFY(video);

        QKeyEvent p(QEvent::KeyPress, Qt::Key_P, Qt::NoModifier, QStringLiteral("p"));
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
        // sendEvent returns after the event has been handled, so the recorded keys can be compared
        // without waiting.
        QCoreApplication::sendEvent(video, &p);
        QCoreApplication::sendEvent(video, &down);
        QCoreApplication::sendEvent(video, &release);
        QCOMPARE(recorder.keys, QList<int>{Qt::Key_Down});
    }

    // A close event sent to the video window has to end the stream just as the End key does, with
    // no key pressed.
    void closingVideoWindowStops()
    {
        Rig rig({record("A", "a")});
        rig.browser->handlePressedKey(BrowserKey::Select);
        QTRY_COMPARE(status(rig), QStringLiteral("playing"));
        auto *video = rig.screen.findChild<VideoContainer *>(QStringLiteral("TARGET Video"));
        QCloseEvent close;
        QCoreApplication::sendEvent(video, &close);
        QTRY_COMPARE(status(rig), QStringLiteral("stopped"));
    }
};

// Supplies main with the application object and runs the private slots as tests. The .moc include
// below is needed because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(TestBrowserPlay)
#include "tst_browser_play.moc"
