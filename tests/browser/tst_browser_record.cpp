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
        IcecastServer one, two;
        QVERIFY2(one.start() && one.startSource("/one.mp3", "One", "Sine"), qPrintable(one.lastError()));
        QVERIFY2(two.start() && two.startSource("/two.mp3", "Two", "Sine"), qPrintable(two.lastError()));
        QString file;
        {
            Rig rig({record("Radio", "Station One", one.url("/one.mp3")),
                     record("Radio", "Station Two", two.url("/two.mp3"))});
            QSignalSpy active(rig.browser.get(), &StreamBrowser::eventRecorderActive);
            QVERIFY(rig.browser->handlePressedKey(30));
            QCOMPARE(rig.messages.texts().last(), QStringLiteral("Nothing to record: play a network stream first"));
            QVERIFY(active.isEmpty());

            QVERIFY(rig.browser->handlePressedKey(5));
            QTRY_COMPARE_WITH_TIMEOUT(status(rig), QStringLiteral("playing"), 20000);
            QVERIFY(rig.browser->handlePressedKey(30));
            QCOMPARE(rig.messages.texts().last(), QStringLiteral("Recording Station One"));
            QCOMPARE(active.size(), 1);
            QCOMPARE(active.last().first().toBool(), true);
            QVERIFY(rig.browser->isRecording(one.url("/one.mp3")));
            RecordingSession *session = rig.browser->getRecorderManager()->recordingOf(one.url("/one.mp3"));
            QVERIFY(session);
            file = session->getFile();
            QVERIFY(file.startsWith(folder.filePath("records/Station One ")));
            QCOMPARE(rig.messages.received.last().second, file);
            QVERIFY(rig.browser->getRecordingSummary().startsWith("REC 00:0"));

            rig.browser->itemNext(1);
            QVERIFY(rig.browser->handlePressedKey(5));
            QTRY_COMPARE_WITH_TIMEOUT(rig.browser->getStreamParameter(StreamBrowser::StreamName),
                                      QStringLiteral("Station Two"), 20000);
            QTRY_COMPARE_WITH_TIMEOUT(status(rig), QStringLiteral("playing"), 20000);
            const qint64 size = QFileInfo(file).size();
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(file).size() > size + 8000, 20000);
            QVERIFY(rig.browser->isRecording(one.url("/one.mp3")));

            // R now records the second station, and R again stops only that one.
            QVERIFY(rig.browser->handlePressedKey(30));
            QTRY_VERIFY(rig.browser->getRecordingSummary().endsWith("(2)"));
            QVERIFY(rig.browser->handlePressedKey(30));
            QTRY_COMPARE_WITH_TIMEOUT(rig.messages.texts().last(), QStringLiteral("Recording Station Two saved"), 10000);
            QVERIFY(rig.browser->isRecording(one.url("/one.mp3")));
            QVERIFY(!rig.browser->isRecording(two.url("/two.mp3")));
            QCOMPARE(active.last().first().toBool(), true);
        }
        // The end of the browser ended the first recording; its file is complete.
        QProcess mplayer;
        mplayer.start("mplayer", {"-identify", "-frames", "0", "-ao", "null", "-vo", "null", file});
        QVERIFY(mplayer.waitForFinished(30000));
        const QByteArray out = mplayer.readAllStandardOutput();
        QVERIFY2(out.contains("ID_AUDIO_CODEC=mpg123"), out.constData());
    }

private:
    QTemporaryDir folder;
};

QTEST_MAIN(TestBrowserRecord)
#include "tst_browser_record.moc"
