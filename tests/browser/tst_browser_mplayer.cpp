#include <QtTest>

#include "browsertestenv.h"

using namespace BrowserTestEnv;

// The real player under the shipped player description, on a tone made with ffmpeg: a stream
// of the list plays, spectra flow exactly while it plays, and a media file or a playlist given
// as the external address plays.
class TestBrowserMplayer : public QObject
{
    Q_OBJECT

    QTemporaryDir media;
    QString tone;

    static QString status(Rig &rig) { return rig.browser->getStreamParameter(StreamBrowser::StreamStatusText); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!QStandardPaths::findExecutable("mplayer").isEmpty(), "mplayer is needed");
        QVERIFY2(!QStandardPaths::findExecutable("ffmpeg").isEmpty(), "ffmpeg is needed");
        InstallPaths::setSharedDir(QStringLiteral(QUIVANER_SOURCE_DATA));
        QVERIFY(QDir::home().mkpath(".mplayer"));
        QFile config(QDir::home().filePath(".mplayer/config"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write("ao=null\nvo=null\n");
        config.close();

        tone = media.filePath("tone.wav");
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", {"-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                "sine=frequency=440:sample_rate=44100:duration=3", "-ac", "2", "-c:a",
                                "pcm_s16le", tone});
        QVERIFY(ffmpeg.waitForFinished(30000));
        QCOMPARE(ffmpeg.exitCode(), 0);
    }

    void spectraWhilePlaying()
    {
        Rig rig({{"Local", "Tone", tone, "a tone", ""}});
        rig.browser->enableFFT(20);
        int spectra = 0;
        bool afterPlaying = false;
        bool spectrumAfterPlaying = false;
        QObject::connect(rig.browser.get(), &StreamBrowser::eventFFTReady, [&](Spectrum *s) {
            QVERIFY(s);
            ++spectra;
            spectrumAfterPlaying = spectrumAfterPlaying || afterPlaying;
        });
        QObject::connect(rig.browser.get(), &StreamBrowser::eventValuesUpdated, [&](int type) {
            if (type == 0 && status(rig) != "playing" && spectra > 0)
                afterPlaying = true;
        });

        QVERIFY(rig.browser->handlePressedKey(5));
        QTRY_COMPARE_WITH_TIMEOUT(status(rig), QStringLiteral("playing"), 10000);
        QCOMPARE(rig.browser->getStreamParameter(StreamBrowser::StreamName), QStringLiteral("Tone"));
        QTRY_VERIFY_WITH_TIMEOUT(spectra >= 5, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(rig.browser->getStreamParameter(StreamBrowser::StreamTime) == "00:01", 10000);
        QVERIFY(!rig.browser->getStreamParameter(StreamBrowser::AudioRate).isEmpty());

        // The tone ends by itself: the sampler goes with the playing status.
        QTRY_COMPARE_WITH_TIMEOUT(status(rig), QStringLiteral("stopped"), 15000);
        const int atEnd = spectra;
        QTest::qWait(500);
        QCOMPARE(spectra, atEnd);
        QVERIFY(!spectrumAfterPlaying);
    }

    void externalMediaAndPlaylist_data()
    {
        QTest::addColumn<bool>("asPlaylist");
        QTest::newRow("media file") << false;
        QTest::newRow("m3u naming it") << true;
    }

    void externalMediaAndPlaylist()
    {
        QFETCH(bool, asPlaylist);
        QString uri = tone;
        if (asPlaylist) {
            uri = media.filePath("list.m3u");
            QFile list(uri);
            QVERIFY(list.open(QIODevice::WriteOnly));
            list.write("#EXTM3U\n#EXTINF:3,Tone\n" + tone.toLocal8Bit() + "\n");
        }
        Rig rig({});
        QVERIFY(QMetaObject::invokeMethod(rig.browser.get(), "handleExternalURI", Q_ARG(QString, uri)));
        QTRY_COMPARE_WITH_TIMEOUT(status(rig), QStringLiteral("playing"), 10000);
        QCOMPARE(rig.browser->getStreamParameter(StreamBrowser::StreamUrl), tone);
        QVERIFY(rig.browser->handlePressedKey(6));
        QTRY_COMPARE_WITH_TIMEOUT(status(rig), QStringLiteral("stopped"), 10000);
        QVERIFY(rig.messages.received.isEmpty());
    }
};

QTEST_MAIN(TestBrowserMplayer)
#include "tst_browser_mplayer.moc"
