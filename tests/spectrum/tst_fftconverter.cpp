/*
 * Tests how blocks of samples become spectrum records, by two routes. In one, a test writes a
 * sample file with a new counter and calls checkSamples, and the loaded converter fills the next
 * record of its ring and signals an older one. In the other, processSamples is called directly and
 * the record is compared with fixed values or the reference computation. The transform needs a
 * plan that is made in the background, so tests that read records first wait until it is ready.
 * With --converter, main only constructs a converter, for the test that watches a child process
 * end.
 */
#include <QtTest>

#include "samplefile.h"
#include "spectrumreference.h"
#include "spectrum/fftconverter.h"
#include "spectrum/fftstarter.h"
#include "spectrum/sampleobject.h"

#include <climits>
#include <memory>

namespace {

// The size is in bytes and covers all values passed, two bytes each, whatever the number of
// channels. The values must fit into the samples array of commArea, as std::copy checks no bounds;
// the longest block here has 1024 of them.
std::unique_ptr<commArea> block(const QVector<qint16> &samples, qint32 channels = 1)
{
    auto area = std::make_unique<commArea>();
    area->channels = channels;
    area->size = qint32(samples.size() * 2);
    area->available = area->size;
    std::copy(samples.begin(), samples.end(), area->samples);
    return area;
}

QVector<int> bands(const SpectrumValues *record, int count)
{
    return QVector<int>(record->values, record->values + count);
}

int loudestBand(const SpectrumValues *record, int count)
{
    // On a tie the lowest of the equal bands is returned.
    return int(std::max_element(record->values, record->values + count) - record->values);
}

} // namespace

class TestFFTConverter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        // A file left by a run that broke off must not reach this test.
        QFile::remove(samplefile::path());
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    }
    void cleanup() { QFile::remove(samplefile::path()); }

    // Records go out four blocks late, from a ring of ten. The plan is made only when the
    // first block comes, and that block is still transformed once it is ready.
    void recordsGoOutFourBlocksLate()
    {
        writeFile(samplefile::file(1, 1024, 2, samplefile::sine(12, 8000)));
        SampleObject sampler(samplefile::path());
        FFTConverter converter(20, 512);
        converter.loadSampler(&sampler);
        QVERIFY(!converter.getStarter()->isRunning() && !converter.getStarter()->isFinished());
        QSignalSpy spy(&converter, &FFTConverter::fftReady);
        QVector<qint32> firstBand;
        // The value is copied at once because the pointer leads into the ring: record 0 goes out
        // with block 5 and is written again by block 11.
        connect(&converter, &FFTConverter::fftReady, this,
                [&](SpectrumValues *v) { firstBand.append((*v)[0]); });

        for (int blockNo = 1; blockNo <= 25; ++blockNo) {
            // Block 1 carries a tone, the others are silent.
            const QVector<qint16> samples = blockNo == 1 ? samplefile::sine(2, 8000)
                                                          : QVector<qint16>(512, 0);
            // The counter alone makes a block new: blocks 2 to 25 hold the same silence, yet each
            // counts as a block of its own.
            writeFile(samplefile::file(1, 1024, quint64(100 + blockNo), samples));
            sampler.checkSamples();
            // Runs the event loop until the plan is ready and block 1 is in record 0. The later
            // blocks must not come before that.
            if (blockNo == 1)
                QTRY_VERIFY(converter.getRecord(0)->values[0] > 30);
            sampler.checkSamples(); // the same block again: nothing new
            if (blockNo <= 4) {
                QCOMPARE(spy.count(), 0);
                continue;
            }
            QCOMPARE(spy.count(), blockNo - 4);
            // Block 5 sends record 0, block 14 record 9, and block 15 record 0 again, since (15 -
            // 5) % 10 is 0.
            const int expected = (blockNo - 5) % FFTConverter::ringSize;
            QCOMPARE(spy.last().at(0).value<SpectrumValues *>(), converter.getRecord(expected));
        }
        QVERIFY(firstBand.at(0) > 30); // block 1's tone
        QCOMPARE(firstBand.at(1), INT_MIN);
    }

    void unloadClearsRecordsAndDisconnects()
    {
        writeFile(samplefile::file(1, 1024, 2));
        SampleObject sampler(samplefile::path());
        FFTConverter converter(20, 512);
        converter.prepare();
        QTRY_VERIFY(converter.isReady());
        converter.loadSampler(&sampler);
        // Twelve blocks go once round the ring of ten, so each record has been written before it
        // is cleared.
        for (int i = 0; i < 12; ++i) {
            writeFile(samplefile::file(1, 1024, quint64(10 + i), samplefile::sine(30, 9000)));
            sampler.checkSamples();
        }
        QVERIFY(converter.getRecord(3)->values[5] != 0);

        converter.unloadSampler();
        QCOMPARE(converter.getSampler(), nullptr);
        for (int r = 0; r < FFTConverter::ringSize; ++r)
            QCOMPARE(bands(converter.getRecord(r), 20), QVector<int>(20, 0));

        QSignalSpy spy(&converter, &FFTConverter::fftReady);
        // Were the converter still connected, six new blocks would bring at least two signals,
        // even if it counted its four blocks of delay afresh.
        for (int i = 0; i < 6; ++i) {
            writeFile(samplefile::file(1, 1024, quint64(50 + i), samplefile::sine(30, 9000)));
            sampler.checkSamples();
        }
        QCOMPARE(spy.count(), 0);
    }

    void samplerDeletedWhileLoaded()
    {
        writeFile(samplefile::file(1, 1024, 2));
        FFTConverter converter(20, 512);
        {
            // The sampler is destroyed before its converter, which has to drop the pointer by
            // itself. Unloading afterwards must cope with there being no sampler.
            SampleObject sampler(samplefile::path());
            converter.loadSampler(&sampler);
        }
        QCOMPARE(converter.getSampler(), nullptr);
        converter.unloadSampler();
    }

    void silentBlockGivesSmallestInt()
    {
        FFTConverter converter(20, 512);
        converter.prepare();
        QTRY_VERIFY(converter.isReady());
        // Silence has power 0 in each band, and the logarithm of 0 is minus infinity, for which
        // the record holds INT_MIN, as reference::levels does.
        converter.processSamples(block(QVector<qint16>(512, 0)).get());
        QCOMPARE(bands(converter.getRecord(0), 20), QVector<int>(20, INT_MIN));
    }

    // A tone exactly on bin k is loudest in the band the folding puts that bin in.
    void toneIsLoudestInItsBand_data()
    {
        QTest::addColumn<int>("bin");
        for (int k : {2, 5, 9, 13, 20, 30, 45, 70, 110, 160, 230})
            QTest::addRow("bin %d", k) << k;
    }
    void toneIsLoudestInItsBand()
    {
        QFETCH(int, bin);
        FFTConverter converter(20, 512);
        converter.prepare();
        QTRY_VERIFY(converter.isReady());
        converter.processSamples(block(samplefile::sine(bin, 10000)).get());
        // Bin 5, for example, is j = 4 in the reference, where 0.9375 * 0.28 * 4 = 1.05 puts it in
        // band 1; bin 2 stays in band 0.
        QCOMPARE(loudestBand(converter.getRecord(0), 20), reference::bandOfBin(bin));
    }

    void higherToneHigherBand()
    {
        FFTConverter converter(20, 512);
        converter.prepare();
        QTRY_VERIFY(converter.isReady());
        // Six blocks stay within the ring of ten, so none of their records is overwritten before
        // the comparison.
        const QVector<int> bins{3, 8, 16, 35, 80, 200};
        for (int bin : bins) // block r goes into record r
            converter.processSamples(block(samplefile::sine(bin, 10000)).get());
        for (int r = 1; r < bins.size(); ++r)
            QVERIFY2(loudestBand(converter.getRecord(r), 20)
                         > loudestBand(converter.getRecord(r - 1), 20),
                     qPrintable(QStringLiteral("bin %1").arg(bins[r])));
    }

    // The whole record against a plain computation of the same steps.
    void matchesReference_data()
    {
        QTest::addColumn<int>("points");
        QTest::newRow("20 bands") << 20;
        QTest::newRow("100 bands") << 100;
        QTest::newRow("7 bands") << 7;
    }
    void matchesReference()
    {
        QFETCH(int, points);
        // Neither this tone nor the one at 90.6 lies on a bin, so both spread over neighbouring
        // bins, and the noise puts power into the others.
        QVector<qint16> samples = samplefile::sine(17.3, 6000);
        quint32 noise = 12345;
        for (int i = 0; i < 512; ++i) {
            // Unsigned arithmetic wraps at 32 bits by definition, so each run gets the same noise.
            noise = noise * 1103515245u + 12345u;
            // The shift leaves 12 bits, so the noise runs from -2048 to 2047. With amplitudes of
            // 6000 and 3000 the sum stays below 11100 and fits into qint16.
            samples[i] = qint16(samples[i] + int(noise >> 20) - 2048
                                + int(3000 * std::sin(2 * M_PI * 90.6 * i / 512)));
        }
        FFTConverter converter(points, 512);
        converter.prepare();
        QTRY_VERIFY(converter.isReady());
        // A second channel follows the first and must not be read.
        converter.processSamples(block(samples + samplefile::sine(200, 9000), 2).get());
        const QVector<int> expected = reference::levels(samples, 512, points);
        QVERIFY(expected.size() <= qMax(points, 5));
        const QVector<int> actual = bands(converter.getRecord(0), int(expected.size()));
        for (int b = 0; b < expected.size(); ++b) // single-precision transform: off by one at most
            QVERIFY2(qAbs(actual[b] - expected[b]) <= 1,
                     qPrintable(QStringLiteral("band %1: %2, reference %3")
                                    .arg(b).arg(actual[b]).arg(expected[b])));
        QCOMPARE(converter.getRecord(0)->values[expected.size()], 0); // nothing written beyond
    }

    void destroyedWhileThePlanIsMade()
    {
        // Repeated because the progress of the plan at the moment of the delete differs from round
        // to round.
        for (int i = 0; i < 20; ++i) {
            auto *converter = new FFTConverter(20, 4096);
            converter->prepare();
            delete converter;
        }
        // A block that waits for the plan goes with its converter.
        for (int i = 0; i < 5; ++i) {
            auto *converter = new FFTConverter(20, 512);
            // The block is a temporary that is gone after this statement, so a converter still
            // waiting for its plan cannot rely on the caller's copy.
            converter->processSamples(block(samplefile::sine(9, 9000)).get());
            delete converter;
        }
    }

    void planThatCannotBeMade()
    {
        writeFile(samplefile::file(1, 1024, 2));
        SampleObject sampler(samplefile::path());
        QTest::ignoreMessage(QtWarningMsg, "FFTConverter: Error creating fft plan");
        // A window of 0 is even and so passes the check that stops odd ones; it is the making of
        // the plan that fails.
        FFTConverter converter(20, 0);
        converter.loadSampler(&sampler);
        converter.prepare();
        converter.getStarter()->wait();
        // The wait above covers only the starter. The polling here runs the event loop, so that
        // the failure can reach the converter and make it let go of the sampler.
        QTRY_COMPARE(converter.getSampler(), nullptr);
        QVERIFY(!converter.isReady());
    }

    void impossibleSettingsEndTheProcess_data()
    {
        QTest::addColumn<QString>("points");
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("message");
        // Each row breaks a single rule, so the message shows which check ended the process.
        QTest::newRow("101 points") << "101" << "512" << "FFTConverter error: spectrum points > 100";
        QTest::newRow("odd window") << "20" << "511"
                                    << "FFTConverter error: only even sample window size allowed";
    }
    void impossibleSettingsEndTheProcess()
    {
        QFETCH(QString, points);
        QFETCH(QString, window);
        QFETCH(QString, message);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // As the child ends inside the constructor, a leak report could otherwise change its exit
        // code.
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {"--converter", points, window});
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 255);
        const QStringList lines = QString::fromLocal8Bit(child.readAllStandardError()).split('\n');
        // The message must be a whole line of its own, but other output may stand around it.
        QVERIFY2(lines.contains(message), qPrintable(lines.join('|')));
    }

private:
    // A failed check in here returns only from this function; the failure is recorded, but the
    // calling test runs on.
    static void writeFile(const QByteArray &bytes)
    {
        // The file is closed, and its buffer written out, when f goes out of scope, so the block
        // is complete before the caller runs checkSamples.
        QFile f(samplefile::path());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(bytes), bytes.size());
    }
};

int main(int argc, char **argv)
{
    // Impossible settings are expected to end the process in the constructor; reaching the return
    // gives exit code 0 and fails the test that started the child.
    if (argc == 4 && qstrcmp(argv[1], "--converter") == 0) {
        QCoreApplication app(argc, argv);
        FFTConverter converter(atoi(argv[2]), atoi(argv[3]));
        return 0;
    }
    QCoreApplication app(argc, argv);
    TestFFTConverter test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_fftconverter.moc"
