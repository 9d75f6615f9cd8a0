// Cost of the spectrum pipeline: one block through the converter beside the bare transform,
// and the CPU time the reader, the converter and the box take per second of playing, live.
#include "spectrum/fftbox.h"
#include "spectrum/fftconverter.h"
#include "spectrum/sampleobject.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

double processSeconds()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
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
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("USER"))
        qputenv("USER", "bench");
    QApplication app(argc, argv);

    FFTConverter converter(20, 512);
    converter.prepare();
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

    // 2. Ten blocks a second, live: another process writes the sample file as the player does,
    //    the reader polls it on its own timer, the converter works on its thread and the box
    //    paints through the event loop on the real display when there is one. The CPU time is
    //    the whole process's, every thread.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("samples"));
    writeSampleFile(path, 2, *block);
    const int seconds = 10;
    const QByteArray name = QFile::encodeName(path);
    const pid_t writer = ::fork();
    if (writer == 0) {
        // Only system calls here: the parent has threads, whose locks the child does not own.
        const int fd = ::open(name.constData(), O_WRONLY);
        char bytes[16 + 2048];
        std::memcpy(bytes, &block->channels, 4);
        std::memcpy(bytes + 4, &block->size, 4);
        for (int i = 0; fd >= 0 && i < (seconds + 3) * 10; ++i) {
            std::memmove(block->samples, block->samples + 1, 2 * 1023); // the music moves on
            const quint64 counter = quint64(10 + i);
            std::memcpy(bytes + 8, &counter, 8);
            std::memcpy(bytes + 16, block->samples, 2048);
            if (::pwrite(fd, bytes, sizeof bytes, 0) != ssize_t(sizeof bytes))
                break;
            ::usleep(100000);
        }
        ::_exit(0);
    }
    QWidget screen;
    screen.resize(400, 200);
    screen.setAutoFillBackground(true);
    screen.show();
    FFTBox box(&screen, 20, 10, 10, 200, 78);
    box.buildFFTBackground();
    SampleObject sampler(path);
    converter.loadSampler(&sampler);
    QObject::connect(&converter, &FFTConverter::fftReady, &box, &FFTBox::setPercentage);
    int frames = 0;
    QObject::connect(&converter, &FFTConverter::fftReady, [&frames] { ++frames; });
    QTimer::singleShot(1000, &app, &QCoreApplication::quit); // past the start
    app.exec();
    const double cpu0 = processSeconds();
    const int frames0 = frames;
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    app.exec();
    const double perSecond = (processSeconds() - cpu0) / seconds;
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    converter.unloadSampler();
    std::printf("reader + converter + box live on %s, %d frames in %d s: %.3f ms CPU per second "
                "= %.3f %% of one core, all threads (goal: under 1 %%)\n",
                qPrintable(QGuiApplication::platformName()), frames - frames0, seconds, perSecond * 1e3,
                perSecond * 100);
    return ratio <= 4 && perSecond < 0.01 ? 0 : 1;
}
