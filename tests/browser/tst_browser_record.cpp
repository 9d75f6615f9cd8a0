/*
 * Records from local icecast stations with the real mplayer and checks the result both through the
 * browser and on disk. Both tests follow the same path: start a station, build a Rig that lists
 * its address, press Select, wait for "playing", then press Record and follow the messages, the
 * recorder manager and the growing file. Recordings go to a temporary folder named in the
 * settings, which therefore have to be set before a Rig is built. Waits run up to 20 s, since real
 * processes and network streams are involved.
 */
#include <QtTest>

#include "browsertestenv.h"
#include "icecastserver.h"
#include "recorder/recordermanager.h"
#include "recorder/recordingsession.h"
#include "storage/settings.h"

using namespace BrowserTestEnv;

// R on the real player and real icecast2 stations: a recording of what plays goes on while
// another station plays, and each R toggles the recording of the station playing.
class TestBrowserRecord : public QObject
{
    Q_OBJECT

    static QString status(Rig &rig) { return rig.browser->getStreamParameter(StreamBrowser::StreamStatusText); }

private Q_SLOTS:
    // Prepares what the real player needs. The null audio and video outputs let it run on a
    // machine without sound or display.
    void initTestCase()
    {
        InstallPaths::setSharedDir(QStringLiteral(QUIVANER_SOURCE_DATA));
        QVERIFY(QDir::home().mkpath(".mplayer"));
        QFile config(QDir::home().filePath(".mplayer/config"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write("ao=null\nvo=null\n");
        config.close();
        Settings settings;
        settings.setText(Settings::RecordingsFolder, folder.filePath("records"));
        Settings::setCurrent(settings);
    }

    void recordsWhileAnotherPlays()
    {
        // Declared before the Rig, so the stations outlive the browser and no recording ends
        // because its station has gone.
        IcecastServer one, two;
        QVERIFY2(one.start() && one.startSource("/one.mp3", "One", "Sine"), qPrintable(one.lastError()));
        QVERIFY2(two.start() && two.startSource("/two.mp3", "Two", "Sine"), qPrintable(two.lastError()));
        // Kept outside the block because the file is examined after the browser has been
        // destroyed.
        QString file;
        {
            Rig rig({record("Radio", "Station One", one.url("/one.mp3")),
                     record("Radio", "Station Two", two.url("/two.mp3"))});
            QSignalSpy active(rig.browser.get(), &StreamBrowser::eventRecorderActive);
            // With nothing playing the key still counts as handled: it gives a message but starts
            // no recording and sends no signal.
            QVERIFY(rig.browser->handlePressedKey(BrowserKey::Record));
            QCOMPARE(rig.messages.texts().last(), QStringLiteral("Nothing to record: play a network stream first"));
            QVERIFY(active.isEmpty());

            QVERIFY(rig.browser->handlePressedKey(BrowserKey::Select));
            QTRY_COMPARE_WITH_TIMEOUT(status(rig), QStringLiteral("playing"), 20000);
            QVERIFY(rig.browser->handlePressedKey(BrowserKey::Record));
            QCOMPARE(rig.messages.texts().last(), QStringLiteral("Recording Station One"));
            QCOMPARE(active.size(), 1);
            QCOMPARE(active.last().first().toBool(), true);
            QVERIFY(rig.browser->isRecording(one.url("/one.mp3")));
            RecordingSession *session = rig.browser->getRecorderManager()->recordingOf(one.url("/one.mp3"));
            QVERIFY(session);
            file = session->getFile();
            QVERIFY(file.startsWith(folder.filePath("records/Station One ")));
            QCOMPARE(rig.messages.received.last().second, file);
            // The prefix fits 00:00 to 00:09, which leaves some seconds between the key and this
            // check.
            QVERIFY(rig.browser->getRecordingSummary().startsWith("REC 00:0"));

            rig.browser->itemNext(1);
            QVERIFY(rig.browser->handlePressedKey(BrowserKey::Select));
            // The name is awaited first, as the status may still be that of Station One just after
            // Select.
            QTRY_COMPARE_WITH_TIMEOUT(rig.browser->getStreamParameter(StreamBrowser::StreamName),
                                      QStringLiteral("Station Two"), 20000);
            QTRY_COMPARE_WITH_TIMEOUT(status(rig), QStringLiteral("playing"), 20000);
            // Growth by more than 8000 bytes from this moment shows that the first station is
            // still being written while the second one plays.
            const qint64 size = QFileInfo(file).size();
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(file).size() > size + 8000, 20000);
            QVERIFY(rig.browser->isRecording(one.url("/one.mp3")));

            // R now records the second station, and R again stops only that one.
            QVERIFY(rig.browser->handlePressedKey(BrowserKey::Record));
            // The number in brackets counts the recordings under way.
            QTRY_VERIFY(rig.browser->getRecordingSummary().endsWith("(2)"));
            QVERIFY(rig.browser->handlePressedKey(BrowserKey::Record));
            QTRY_COMPARE_WITH_TIMEOUT(rig.messages.texts().last(), QStringLiteral("Recording Station Two saved"), 10000);
            QVERIFY(rig.browser->isRecording(one.url("/one.mp3")));
            QVERIFY(!rig.browser->isRecording(two.url("/two.mp3")));
            // The last signal still says active, as one recording goes on after the other was
            // saved.
            QCOMPARE(active.last().first().toBool(), true);
        }
        // The end of the browser ended the first recording; its file is complete.
        QProcess mplayer;
        // With -identify and no frames to play, mplayer prints what it finds in the file and
        // exits; the codec line shows that it reads the recording as MP3.
        mplayer.start("mplayer", {"-identify", "-frames", "0", "-ao", "null", "-vo", "null", file});
        QVERIFY(mplayer.waitForFinished(30000));
        const QByteArray out = mplayer.readAllStandardOutput();
        QVERIFY2(out.contains("ID_AUDIO_CODEC=mpg123"), out.constData());
    }

    // The Recordings folder after the list's folders: newest first, no cue sheets, the running
    // one marked, each played as a local file.
    void recordingsFolder()
    {
        // A folder of its own, so recordings from the other test are not listed here.
        const QString records = folder.filePath("listed");
        Settings settings;
        settings.setText(Settings::RecordingsFolder, records);
        Settings::setCurrent(settings);
        {
            // This Rig only lists folders and plays nothing. Its block ends before the files are
            // made, and a new Rig then finds them.
            Rig rig({record("Radio", "Station One", "http://127.0.0.1:9/x")});
            QCOMPARE(rig.folders(), QStringList({" Radio"})); // nothing recorded yet: no folder
        }
        QVERIFY(QDir().mkpath(records));
        QFile tone(QStringLiteral(QUIVANER_SOURCE_DATA "/demo/welcome.ogg"));
        QVERIFY(tone.copy(records + "/Old 2026-01-01 10-00.ogg"));
        // An empty cue sheet beside the recording; the list below must not contain it.
        QFile cue(records + "/Old 2026-01-01 10-00.cue");
        QVERIFY(cue.open(QIODevice::WriteOnly));
        cue.close();
        QFile newer(records + "/New 2026-02-01 10-00.mp3");
        QVERIFY(newer.open(QIODevice::WriteOnly));
        // 2 * 1024 * 1024 bytes must be described as "2.0 MB". The content is no audio, as this
        // file is listed but not played.
        newer.write(QByteArray(2 * 1024 * 1024, 'x'));
        newer.close();

        IcecastServer radio;
        QVERIFY2(radio.start() && radio.startSource("/r.mp3", "R", "Sine"), qPrintable(radio.lastError()));
        Rig rig({record("Radio", "Live", radio.url("/r.mp3"))});
        QCOMPARE(rig.folders(), QStringList({" Radio", " Recordings"}));
        rig.browser->folderNext();
        QCOMPARE(rig.items(), QStringList({"#New 2026-02-01 10-00", "#Old 2026-01-01 10-00"}));
        QString folderName, name, url, descr, handler, pserv;
        QStringList content;
        // Asks about the item under the cursor, the first and newest one; its address is the path
        // of the file.
        QVERIFY(rig.browser->getCurrentStreamObjectDetails(folderName, name, url, descr, handler, content, pserv));
        QCOMPARE(url, records + "/New 2026-02-01 10-00.mp3");
        QCOMPARE(descr, QStringLiteral("2.0 MB"));

        rig.browser->folderPrev();
        QVERIFY(rig.browser->handlePressedKey(BrowserKey::Select));
        QTRY_COMPARE_WITH_TIMEOUT(status(rig), QStringLiteral("playing"), 20000);
        QVERIFY(rig.browser->handlePressedKey(BrowserKey::Record));
        rig.browser->folderNext();
        const QStringList listed = rig.items();
        QCOMPARE(listed.size(), 3);
        // R marks the running recording, which has joined the list at the top, above the two
        // finished ones marked with #.
        QVERIFY2(listed.first().startsWith("RLive "), qPrintable(listed.join('|')));

        // A recording plays from the folder like any stream.
        rig.browser->itemNext(2);
        QVERIFY(rig.browser->handlePressedKey(BrowserKey::Select));
        QTRY_COMPARE_WITH_TIMEOUT(rig.browser->getStreamParameter(StreamBrowser::StreamUrl),
                                  records + "/Old 2026-01-01 10-00.ogg", 20000);
        QTRY_COMPARE_WITH_TIMEOUT(status(rig), QStringLiteral("playing"), 20000);
        // Playing a file leaves the recording of the station running.
        QVERIFY(rig.browser->isRecording(radio.url("/r.mp3")));
        rig.browser->handlePressedKey(BrowserKey::End);
        QTRY_VERIFY_WITH_TIMEOUT(status(rig) == "stopped" || status(rig) == "idle", 10000);
    }

private:
    // Holds the recordings of both tests and is deleted with its content when the test object is
    // destroyed.
    QTemporaryDir folder;
};

QTEST_MAIN(TestBrowserRecord)
#include "tst_browser_record.moc"
