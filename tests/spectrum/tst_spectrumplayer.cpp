/*
 * Plays a generated stereo tone in mplayer, whose export filter writes the sample file, and checks
 * the spectra that come out of the converter. The order matters: the tone is made first, the
 * player must have written samples before the reader opens the file, and the converter must be
 * ready before the reader is loaded. From then on the reader's poll timer drives everything while
 * the test waits in the event loop.
 */
#include <QtTest>

#include "samplefile.h"
#include "spectrumreference.h"
#include "spectrum/fftconverter.h"
#include "spectrum/sampleobject.h"

// The real player exports its audio blocks; the converter turns them into spectra.
class TestSpectrumPlayer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!QStandardPaths::findExecutable("mplayer").isEmpty(), "mplayer is needed");
        QVERIFY2(!QStandardPaths::findExecutable("ffmpeg").isEmpty(), "ffmpeg is needed");
        // The null outputs let the player run without a sound device or a display.
        QVERIFY(QDir::home().mkpath(".mplayer"));
        QFile config(QDir::home().filePath(".mplayer/config"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write("ao=null\nvo=null\n");
    }
    void cleanup() { QFile::remove(samplefile::path()); }

    // A stereo tone: bin 40 on the left, bin 150 on the right. The window is the first
    // channel, so the left tone must win and the right one stay far below.
    void toneReachesItsBand()
    {
        const int leftBin = 40, rightBin = 150;
        // The width of one bin, about 86.13 Hz. Bin 40 is then about 3445 Hz and bin 150 about
        // 12920 Hz, both in the middle of their bins, so little spills into the neighbours.
        const double binHz = 44100.0 / 512;
        QTemporaryDir dir;
        const QString tone = dir.filePath("tone.wav");
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", {"-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                QStringLiteral("aevalsrc=0.5*sin(%1*2*PI*t)|0.5*sin(%2*2*PI*t)"
                                               ":s=44100:d=8")
                                    .arg(leftBin * binHz, 0, 'f', 6)
                                    .arg(rightBin * binHz, 0, 'f', 6),
                                "-c:a", "pcm_s16le", tone});
        QVERIFY(ffmpeg.waitForFinished(30000));
        QCOMPARE(ffmpeg.exitCode(), 0);

        QProcess player;
        player.setProcessChannelMode(QProcess::MergedChannels);
        // 512 samples for each channel, the same as the converter's window.
        player.start("mplayer", {"-really-quiet", "-af", "export=" + samplefile::path() + ":512", tone});
        QVERIFY(player.waitForStarted());
        // More than 16 bytes means that samples follow the header.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(samplefile::path()).size() > 16, 10000);

        FFTConverter converter(20, 512);
        converter.prepare();
        QTRY_VERIFY(converter.isReady());
        QTest::qWait(300); // past the first blocks of the player's start
        SampleObject sampler(samplefile::path());
        QVERIFY(sampler.isPolling());
        converter.loadSampler(&sampler);
        QList<QVector<int>> spectra;
        connect(&converter, &FFTConverter::fftReady, this, [&](SpectrumValues *v) {
            // The values are copied because the signal hands over only a pointer.
            spectra.append(QVector<int>(v->values, v->values + 20));
        });
        QTRY_VERIFY_WITH_TIMEOUT(spectra.size() >= 8, 10000);
        player.terminate();
        QVERIFY(player.waitForFinished(10000));

        const int leftBand = reference::bandOfBin(leftBin);
        const int rightBand = reference::bandOfBin(rightBin);
        // If both tones fell into one band, the comparison below would say nothing.
        QVERIFY(leftBand < rightBand);
        for (const QVector<int> &s : std::as_const(spectra)) {
            const int loudest = int(std::max_element(s.begin(), s.end()) - s.begin());
            QCOMPARE(loudest, leftBand);
            // With 60 on the left, for example, the right must stay below 40.
            QVERIFY2(s[leftBand] > 50 && s[rightBand] < s[leftBand] - 20,
                     qPrintable(QStringLiteral("%1 against %2").arg(s[leftBand]).arg(s[rightBand])));
        }
    }
};

QTEST_GUILESS_MAIN(TestSpectrumPlayer)
#include "tst_spectrumplayer.moc"
