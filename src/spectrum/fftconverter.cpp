#include "spectrum/fftconverter.h"

#include "common/diagnostics.h"
#include "common/fatalexit.h"

#include "spectrum/fftstarter.h"
#include "spectrum/sampleobject.h"

#include <QMutex>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

// The planner of fftw is not thread-safe: plans are made and destroyed under one lock.
QMutex &plannerLock()
{
    static QMutex lock;
    return lock;
}

qint32 bandLevel(double power, int count)
{
    const double level = std::log10(power / count) * 80 / 9;
    return std::isfinite(level) ? qint32(level) : INT_MIN;
}

} // namespace

FFTConverter::FFTConverter(int points, int window, QObject *parent)
    : QObject(parent), points(points), window(window)
{
    if (points > SpectrumValues::maxBands) {
        Diagnostics::warning(QStringLiteral("FFTConverter error: spectrum points > 100"));
        FatalExit::endProcess(FatalExit::SpectrumSettings);
    }
    if (window % 2 != 0) {
        Diagnostics::warning(QStringLiteral("FFTConverter error: only even sample window size allowed"));
        FatalExit::endProcess(FatalExit::SpectrumSettings);
    }
    starter = new FFTStarter(this, this);
    connect(starter, &QThread::finished, this, &FFTConverter::starterFinished,
            Qt::QueuedConnection);
}

void FFTConverter::prepare()
{
    if (planStarted)
        return;
    planStarted = true;
    starter->start();
}

FFTConverter::~FFTConverter()
{
    starter->wait();
    unloadSampler();
    QMutexLocker lock(&plannerLock());
    if (plan)
        fftwf_destroy_plan(plan);
    fftwf_free(input);
    fftwf_free(output);
}

void FFTConverter::initTrigger()
{
    init();
}

void FFTConverter::init()
{
    if (window > 0) {
        input = fftwf_alloc_real(size_t(window));
        // A real input has a mirrored spectrum: only bins 0..N/2 are computed, half the work.
        output = fftwf_alloc_complex(size_t(window / 2 + 1));
    }
    if (input && output) {
        QMutexLocker lock(&plannerLock());
        // Estimated, not measured: measuring runs trial transforms for about a tenth of a
        // second of CPU just as the player starts, to save microseconds on a 512-point window.
        plan = fftwf_plan_dft_r2c_1d(window, input, output, FFTW_ESTIMATE);
    }
    if (!plan) {
        planFailed.store(true, std::memory_order_release);
        return;
    }

    const int N = window;
    const int n = N / 2;
    const int q = N / 8;
    const double L = std::log10(n / 10.0);
    windowTable.resize(size_t(N));
    for (int i = 0; i < N; ++i)
        windowTable[size_t(i)] = std::sin(i * M_PI / N);
    // Which bins each band takes: a band is closed when the next bin's position lies above
    // it, and the following band starts with that bin.
    bandBins.clear();
    bandBins.push_back(0);
    for (int j = 0; j < n; ++j) {
        double l = q > 0 ? double(q - j) / q : 0.0;
        if (l < 0)
            l = 0;
        const double h = j <= 9 ? 0.0 : std::log10(j / 10.0) * points / L;
        const int position = int(l * 0.28 * j + (1 - l) * h);
        if (int(bandBins.size()) - 1 < position && j > 0)
            bandBins.push_back(j);
    }
    bandBins.push_back(n);
    ready.store(true, std::memory_order_release);
}

void FFTConverter::starterFinished()
{
    if (planFailed.load(std::memory_order_acquire)) {
        Diagnostics::warning(QStringLiteral("FFTConverter: Error creating fft plan"));
        unloadSampler();
        return;
    }
    if (waiting) {
        const std::unique_ptr<commArea> block = std::move(waiting);
        processSamples(block.get());
    }
}

void FFTConverter::loadSampler(SampleObject *s)
{
    unloadSampler();
    sampler = s;
    misfitReported = false;
    writeIndex = 0;
    emitIndex = -4;
    if (sampler)
        connect(sampler, &SampleObject::sampleReady, this, &FFTConverter::processSamples);
}

void FFTConverter::unloadSampler()
{
    if (sampler)
        disconnect(sampler, nullptr, this, nullptr);
    sampler = nullptr;
    waiting.reset();
    for (SpectrumValues &record : records)
        for (int b = 0; b < points && b < SpectrumValues::maxBands; ++b)
            record[b] = 0;
}

// The block must be a sane one and really hold the window: a file caught while the player
// regrows it can be short or show a zero header.
bool FFTConverter::fits(const commArea *area) const
{
    if (area->channels < 1 || area->channels > commArea::maxChannels)
        return false;
    if (window > (area->size / 2) / area->channels)
        return false;
    const qint64 held = std::min<qint64>(area->size, qint64(sizeof area->samples));
    return area->available >= held && qint64(area->available) >= 2 * qint64(window);
}

void FFTConverter::processSamples(commArea *area)
{
    if (!fits(area)) {
        // The player rebuilds its audio chain now and then (a radio stream does as it starts),
        // and the file shows a tiny or empty block meanwhile: skip it and wait for the next.
        if (!misfitReported)
            Diagnostics::warning(QStringLiteral("FFTConverter: sampleWindow size=%1(%2ch) exeeds player shared memory (%3KByte)")
                                     .arg(window)
                                     .arg(area->channels)
                                     .arg(area->size));
        misfitReported = true;
        return;
    }
    if (!ready.load(std::memory_order_acquire)) {
        if (planFailed.load(std::memory_order_acquire))
            return;
        prepare();
        // Kept, so that a spectrum shows its first block however late the plan was made.
        if (!waiting)
            waiting = std::make_unique<commArea>();
        const qint64 held = std::min<qint64>(area->available, qint64(sizeof area->samples));
        waiting->channels = area->channels;
        waiting->size = area->size;
        waiting->counter = area->counter;
        waiting->available = area->available;
        std::memcpy(waiting->samples, area->samples, size_t(held));
        return;
    }

    // The first channel's first samples: the player stores channels one after another. The
    // product is at most 32768 in size, so the int conversion truncates it safely.
    for (int i = 0; i < window; ++i)
        input[i] = float(int(windowTable[size_t(i)] * area->samples[i]));
    fftwf_execute(plan);
    output[0][0] = 0;
    output[0][1] = 0;

    foldBands(records[writeIndex]);

    if (emitIndex >= 0)
        emit fftReady(&records[emitIndex]);
    writeIndex = writeIndex + 1 > ringSize - 1 ? 0 : writeIndex + 1;
    emitIndex = emitIndex + 1 > ringSize - 1 ? 0 : emitIndex + 1;
}

void FFTConverter::foldBands(SpectrumValues &record) const
{
    const double scale = 1.0 / window;
    const int bands = std::min<int>(int(bandBins.size()) - 1, SpectrumValues::maxBands);
    for (int b = 0; b < bands; ++b) {
        double power = 0;
        for (int j = bandBins[size_t(b)]; j < bandBins[size_t(b) + 1]; ++j) {
            const double re = output[j + 1][0] * scale;
            const double im = output[j + 1][1] * scale;
            power += re * re + im * im;
        }
        record[b] = bandLevel(power, bandBins[size_t(b) + 1] - bandBins[size_t(b)]);
    }
}
