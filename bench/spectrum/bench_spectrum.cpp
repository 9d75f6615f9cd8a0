// Cost of the spectrum pipeline: one block through the converter beside the bare transform,
// and the CPU time the reader, the converter and the box take per second of playing.
#include "spectrum/fftbox.h"
#include "spectrum/fftconverter.h"
#include "spectrum/sampleobject.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

namespace {

double threadSeconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec * 1e-9;
}

double wallNanoseconds()
{
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

std::unique_ptr<commArea> toneBlock()
{
    auto area = std::make_unique<commArea>();
    area->channels = 2;
    area->size = 2048;
    area->available = 2048;
    for (int i = 0; i < 1024; ++i)
        area->samples[i] = qint16(9000 * std::sin(2 * M_PI * 17.3 * i / 512)
                                  + 2000 * std::sin(2 * M_PI * 101.7 * i / 512));
    return area;
}

void writeSampleFile(const QString &path, quint64 counter, const commArea &block)
{
    QByteArray bytes(16 + 2048, '\0');
    std::memcpy(bytes.data(), &block.channels, 4);
    std::memcpy(bytes.data() + 4, &block.size, 4);
    std::memcpy(bytes.data() + 8, &counter, 8);
    std::memcpy(bytes.data() + 16, block.samples, 2048);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("USER"))
        qputenv("USER", "bench");
    QApplication app(argc, argv);

    FFTConverter converter(20, 512);
    while (!converter.isReady())
        QThread::msleep(1);
    auto block = toneBlock();

    // 1. One block beside the bare transform, alternating rounds so that both see the same
    //    machine; the best round of each counts.
    const int perRound = 20000;
    double best = 1e30, bestBare = 1e30;
    for (int round = 0; round < 15; ++round) {
        double t0 = wallNanoseconds();
        for (int i = 0; i < perRound; ++i)
            converter.processSamples(block.get());
        best = std::min(best, (wallNanoseconds() - t0) / perRound);
        t0 = wallNanoseconds();
        for (int i = 0; i < perRound; ++i)
            fftwf_execute(converter.getPlan());
        bestBare = std::min(bestBare, (wallNanoseconds() - t0) / perRound);
    }
    const double ratio = best / bestBare;
    std::printf("processSamples, one 512-sample block: %.0f ns\n", best);
    std::printf("bare fftwf_execute of the same plan:  %.0f ns\n", bestBare);
    std::printf("ratio: %.2f (goal: at most 4)\n", ratio);

    // 2. Ten blocks a second through the sample file, the reader, the converter and the box.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("samples"));
    writeSampleFile(path, 2, *block);
    QWidget screen;
    screen.resize(400, 200);
    screen.setAutoFillBackground(true);
    screen.show();
    FFTBox box(&screen, 20, 10, 10, 200, 78);
    box.buildFFTBackground();
    SampleObject sampler(path);
    converter.loadSampler(&sampler);
    QObject::connect(&converter, &FFTConverter::fftReady, &box, &FFTBox::setPercentage);
    app.processEvents();

    const int blocks = 2000;
    double cpu = 0;
    for (int i = 0; i < blocks; ++i) {
        std::memmove(block->samples, block->samples + 1, 2 * 1023); // the music moves on
        writeSampleFile(path, quint64(10 + i), *block);
        const double t0 = threadSeconds();
        sampler.checkSamples();
        box.repaint();
        cpu += threadSeconds() - t0;
    }
    converter.unloadSampler();
    QFile::remove(path);
    const double perSecond = cpu / blocks * 10;
    std::printf("sampler + converter + box, ten blocks a second: %.3f ms CPU per second "
                "= %.3f %% of one core (goal: under 1 %%)\n",
                perSecond * 1e3, perSecond * 100);
    return ratio <= 4 && perSecond < 0.01 ? 0 : 1;
}
