/*
 * Runs the sample reader against files whose bytes are written by hand, then against a converter
 * fed by that reader. Each test puts a header and samples at samplefile::path() before it creates
 * the SampleObject, because the reader warns and does not poll when it cannot open the path at
 * construction. Most steps then call checkSamples() directly and count sampleReady, so results do
 * not depend on timing. In the last test a second thread rewrites the file while the main thread
 * reads it.
 */
#include <QtTest>

#include "samplefile.h"
#include "spectrum/fftconverter.h"
#include "spectrum/sampleobject.h"

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// Lets the pointer travel in a QVariant, which is how QSignalSpy stores the arguments read back
// with value<commArea *>().
Q_DECLARE_METATYPE(commArea *)

// The sample file is the player's, written at will: it may be something planted instead of a
// regular file, and the player truncates and regrows it. Reading it must be safe against both.
class TestSampleObject : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        QFile::remove(samplefile::path());
        // Each warning that was not announced with ignoreMessage() fails the running test. The
        // setting lasts for one test function, so it is made here and not once at the start.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    }
    void cleanup() { QFile::remove(samplefile::path()); }

    void reportsEachNewBlockOnce()
    {
        QVector<qint16> samples = samplefile::sine(3, 1000, 1024);
        // 2048 bytes for two channels are 512 samples of two bytes each, so index 512 is the first
        // sample of the second channel.
        samples[512] = 4321; // the second channel follows the first
        writeFile(samplefile::file(2, 2048, 7, samples));
        SampleObject sampler(samplefile::path());
        QSignalSpy spy(&sampler, &SampleObject::sampleReady);
        QVERIFY(sampler.isPolling());
        QCOMPARE(sampler.findChild<QTimer *>()->interval(), 100);

        // No event loop runs between here and the QTRY below, so the 100 ms timer cannot add a
        // signal of its own and the counts are exact.
        sampler.checkSamples();
        QCOMPARE(spy.count(), 1);
        // The pointer from the first signal is used to the end of the test: after the third block
        // it must show that block's size and samples.
        const commArea *area = spy.at(0).at(0).value<commArea *>();
        QCOMPARE(area->channels, 2);
        QCOMPARE(area->size, 2048);
        QCOMPARE(area->counter, quint64(7));
        QCOMPARE(area->available, 2048);
        QCOMPARE(area->samples[1], samples[1]);
        QCOMPARE(area->samples[512], qint16(4321));

        // Other samples under the same counter are no new block, and the block handed out
        // keeps what it held.
        QVector<qint16> other = samples;
        // A difference of one is enough to show whether the block was copied again.
        other[1] = qint16(samples[1] + 1);
        writeFile(samplefile::file(2, 2048, 7, other));
        sampler.checkSamples();
        sampler.checkSamples();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(area->samples[1], samples[1]);

        writeFile(samplefile::file(2, 2048, 8, samples));
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, 2000); // the poll timer finds it

        // A block bigger than the last one is read whole.
        QVector<qint16> longer = samplefile::sine(5, 900, 2048);
        longer[2047] = 1234;
        writeFile(samplefile::file(2, 4096, 9, longer));
        sampler.checkSamples();
        QCOMPARE(spy.count(), 3);
        QCOMPARE(area->size, 4096);
        QCOMPARE(area->available, 4096);
        QCOMPARE(area->samples[1500], longer[1500]);
        QCOMPARE(area->samples[2047], qint16(1234));
    }

    // The reader starts with a last seen counter of 1: a file still at 1 is no new block.
    void counterOfOneIsNotNew()
    {
        writeFile(samplefile::file(1, 1024, 1));
        SampleObject sampler(samplefile::path());
        QSignalSpy spy(&sampler, &SampleObject::sampleReady);
        sampler.checkSamples();
        QCOMPARE(spy.count(), 0);
    }

    void refusedFiles_data()
    {
        // Each row except "missing" puts something at the sample path that must not be opened.
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing") << "missing";
        QTest::newRow("symbolic link") << "symlink";
        QTest::newRow("file of another user") << "other user";
        QTest::newRow("fifo") << "fifo";
        QTest::newRow("directory") << "directory";
    }
    void refusedFiles()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString target = dir.filePath("target");
        QFile t(target);
        QVERIFY(t.open(QIODevice::WriteOnly));
        // Counter 5 would count as a new block, so following the link would show up as a signal.
        t.write(samplefile::file(1, 1024, 5));
        t.close();
        const QByteArray path = QFile::encodeName(samplefile::path());
        if (kind == "symlink") {
            QVERIFY(QFile::link(target, samplefile::path()));
        } else if (kind == "other user") {
            if (::geteuid() != 0)
                QSKIP("needs root to give a file to another user");
            writeFile(samplefile::file(1, 1024, 5));
            QCOMPARE(::chown(path.constData(), 65534, 65534), 0);
        } else if (kind == "fifo") {
            // Opening a fifo for reading normally blocks until a writer comes, and there is none
            // here: a reader that waited would hang the test.
            QCOMPARE(::mkfifo(path.constData(), 0600), 0);
        } else if (kind == "directory") {
            QVERIFY(QDir().mkpath(samplefile::path()));
        }
        // Announced before the constructor, because the warning comes from there. The test also
        // fails if the message never appears.
        QTest::ignoreMessage(QtWarningMsg, qPrintable("cannot open " + samplefile::path()));
        SampleObject sampler(samplefile::path());
        QSignalSpy spy(&sampler, &SampleObject::sampleReady);
        QVERIFY(!sampler.isPolling());
        sampler.checkSamples();
        QCOMPARE(spy.count(), 0);
        // QFile::remove() in cleanup() does not remove a directory, which would then stand in the
        // way of the next test's file.
        if (kind == "directory")
            QDir().rmdir(samplefile::path());
    }

    // Each file reaches a loaded converter as the player's next block.
    void blocksFromFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message"); // empty when the block is taken

        // A window needs 512 samples * 2 channels * 2 bytes = 2048 bytes, so this block fits
        // exactly. With the 16 header bytes the file has 2064.
        const QByteArray full = samplefile::file(2, 2048, 5, samplefile::sine(20, 8000, 1024));
        const QString tooSmall =
            QStringLiteral("FFTConverter: sampleWindow size=512(%1ch) exeeds player shared "
                           "memory (%2KByte)");
        QTest::newRow("whole block") << full << QString();
        QTest::newRow("empty file") << QByteArray() << tooSmall.arg(0).arg(0);
        // The cut goes through the counter at bytes 8 to 15. Channels and size lie before it, so
        // the message still names 2 and 2048.
        QTest::newRow("15 bytes") << full.left(15) << tooSmall.arg(2).arg(2048);
        QTest::newRow("header only") << full.left(16) << tooSmall.arg(2).arg(2048);
        QTest::newRow("one byte short") << full.left(16 + 2048 - 1) << tooSmall.arg(2).arg(2048);
        QTest::newRow("zero header of a growing file")
            << QByteArray(full.size(), '\0') << tooSmall.arg(0).arg(0);
        // The bytes needed for 0 channels would be 0, so comparing sizes alone would let this
        // through.
        QTest::newRow("0 channels") << samplefile::file(0, 2048, 5) << tooSmall.arg(0).arg(2048);
        // 9 * 512 * 2 = 9216 bytes would hold the window, so it is the channel count that is
        // refused. The last row shows that 8 channels are still taken.
        QTest::newRow("9 channels") << samplefile::file(9, 9216, 5) << tooSmall.arg(9).arg(9216);
        QTest::newRow("negative channels") << samplefile::file(-1, 2048, 5)
                                           << tooSmall.arg(-1).arg(2048);
        QTest::newRow("negative size") << samplefile::file(2, -2048, 5) + QByteArray(2048, 1)
                                       << tooSmall.arg(2).arg(-2048);
        // The header claims 2147483647 bytes but only 2048 follow: the claimed size must not
        // decide how much is read.
        QTest::newRow("size far beyond the file")
            << samplefile::header(1, 0x7fffffff, 5) + QByteArray(2048, 1)
            << tooSmall.arg(1).arg(0x7fffffff);
        QTest::newRow("2 channels, 1024 bytes") << samplefile::file(2, 1024, 5)
                                                << tooSmall.arg(2).arg(1024);
        // 2050 bytes cover the 2048 needed. In the next row 2046 bytes are two short.
        QTest::newRow("size not a multiple of 4, window fits") << samplefile::file(2, 2050, 5)
                                                               << QString();
        QTest::newRow("size not a multiple of 4, window too large")
            << samplefile::file(2, 2046, 5) << tooSmall.arg(2).arg(2046);
        QTest::newRow("8 channels") << samplefile::file(8, 8192, 5) << QString();
    }
    void blocksFromFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        writeFile(bytes);
        FFTConverter converter(20, 512);
        converter.prepare();
        QTRY_VERIFY(converter.isReady());
        SampleObject sampler(samplefile::path());
        converter.loadSampler(&sampler);
        if (!message.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, qPrintable(message));
        QSignalSpy blocks(&sampler, &SampleObject::sampleReady);
        sampler.checkSamples();
        // The reader reports misfits too: refusing a block is the converter's part.
        QCOMPARE(blocks.count(), 1);
        const commArea *area = blocks.at(0).at(0).value<commArea *>();
        QVERIFY(area->available >= 0);
        // 16 is the header. For files shorter than that the limit is 0, so 15 bytes must give no
        // samples.
        QVERIFY(area->available <= qMax(0, bytes.size() - 16));
        // A block that does not fit is skipped: the reader stays loaded for the next one.
        QCOMPARE(converter.getSampler(), &sampler);
    }

    // A radio stream's player rebuilds its audio chain after it started: a few tiny blocks, then
    // good ones again. The spectrum goes on, and the misfit is reported once.
    void spectrumGoesOnAfterBlocksThatDoNotFit()
    {
        FFTConverter converter(20, 512);
        converter.prepare();
        QTRY_VERIFY(converter.isReady());
        writeFile(samplefile::file(2, 12, 2));
        SampleObject sampler(samplefile::path());
        converter.loadSampler(&sampler);
        QSignalSpy spectra(&converter, &FFTConverter::fftReady);
        // This covers one message only. A second one from the three tiny blocks would fail the
        // test through the rule set in init().
        QTest::ignoreMessage(QtWarningMsg,
                             "FFTConverter: sampleWindow size=512(2ch) exeeds player shared memory (12KByte)");
        for (int i = 0; i < 3; ++i) {
            // The counters are 2, 3 and 4, each different from the one before, so each pass is a
            // new block.
            writeFile(samplefile::file(2, 12, quint64(i + 2)));
            sampler.checkSamples();
        }
        QCOMPARE(spectra.count(), 0);
        for (int i = 0; i < 6; ++i) {
            // The counter jumps from 4 to 10, which does no harm: it only has to change.
            writeFile(samplefile::file(2, 2048, quint64(i + 10), samplefile::sine(20, 8000, 1024)));
            sampler.checkSamples();
        }
        QVERIFY(spectra.count() > 0);
        QCOMPARE(converter.getSampler(), &sampler);
    }

    // The player truncates and regrows the file while it is read: nothing may crash and the
    // copy never claims more than the file held.
    void fileTruncatedWhileRead()
    {
        const QByteArray block = samplefile::file(2, 2048, 0, samplefile::sine(20, 8000, 1024));
        // Both the thread and the reader need an existing file: the thread opens it without
        // O_CREAT.
        writeFile(samplefile::file(2, 2048, 2));
        std::atomic<bool> stop{false};
        const QByteArray name = QFile::encodeName(samplefile::path());
        std::thread player([&] {
            const int fd = ::open(name.constData(), O_WRONLY);
            quint64 counter = 3;
            while (!stop.load()) {
                // Each pass takes the file through four states: empty, 2064 zero bytes, the first
                // 688 bytes (header and 672 bytes of samples) before zeros, and whole. The reader
                // may meet any of them, or a mix.
                QByteArray bytes = block;
                // The counter follows the two 4-byte fields for channels and size.
                std::memcpy(bytes.data() + 8, &counter, 8);
                ++counter;
                (void)!::ftruncate(fd, 0);
                (void)!::ftruncate(fd, bytes.size());
                (void)!::pwrite(fd, bytes.constData(), size_t(bytes.size() / 3), 0);
                (void)!::pwrite(fd, bytes.constData(), size_t(bytes.size()), 0);
            }
            ::close(fd);
        });

        // Replaces the test library's own handler, so the expected warnings are counted here and
        // do not fail the test.
        QtMessageHandler previous = qInstallMessageHandler(countRejections);
        rejections = 0;
        SampleObject sampler(samplefile::path());
        FFTConverter converter(20, 512);
        converter.prepare();
        QTRY_VERIFY(converter.isReady());
        // A failed QVERIFY inside the lambda leaves only the lambda. Then processed stays behind
        // reported, and the comparison at the end shows it.
        int reported = 0, processed = 0;
        connect(&sampler, &SampleObject::sampleReady, this, [&](commArea *area) {
            ++reported;
            QVERIFY(area->available >= 0 && area->available <= 2048);
            converter.loadSampler(&sampler); // taken again after each rejection
            converter.processSamples(area);
            ++processed;
        });
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 1500)
            sampler.checkSamples();
        stop = true;
        // The thread uses locals of this function by reference, so it has to end before they go.
        player.join();
        qInstallMessageHandler(previous);
        QVERIFY(reported > 10);
        QCOMPARE(processed, reported);
        // Some blocks must have been caught half written, and the next check wants more blocks
        // than misfits, so both paths were taken.
        QVERIFY(rejections > 0);
        QVERIFY(rejections < reported);
    }

private:
    // Truncates and rewrites the same file in place, so a reader that has it open sees the new
    // bytes. The data is flushed when f is closed on return.
    static void writeFile(const QByteArray &bytes)
    {
        QFile f(samplefile::path());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(bytes), bytes.size());
    }
    static void countRejections(QtMsgType, const QMessageLogContext &, const QString &text)
    {
        // The text stops at the bracket, so it matches whatever channel count follows.
        if (text.startsWith(QLatin1String("FFTConverter: sampleWindow size=512(")))
            ++rejections;
        else
            fprintf(stderr, "%s\n", qPrintable(text));
    }
    // Static because a message handler is a plain function without an object, so the test resets
    // it before counting.
    static inline std::atomic<int> rejections{0};
};

QTEST_GUILESS_MAIN(TestSampleObject)
#include "tst_sampleobject.moc"
