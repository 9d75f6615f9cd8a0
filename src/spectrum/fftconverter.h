#pragma once

#include "spectrum/commarea.h"
#include "spectrum/sampleobject.h"
#include "spectrum/spectrumvalues.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <memory>
#include <fftw3.h>
#include <vector>

class FFTStarter;

// Turns sample blocks into band levels: window, real-input FFT, folding into bands that are
// spaced linearly at the bottom and logarithmically above. Records are handed out four blocks
// late from a ring of ten, so a record stays untouched for a while after it was shown.
// The plan is made when the first block comes: fftw's planner touches about 2 MB of its
// library, which a video (no samples are read while it shows) never needs.
class FFTConverter : public QObject
{
    Q_OBJECT
public:
    static constexpr int ringSize = 10;

    FFTConverter(int points, int window, QObject *parent = nullptr);
    ~FFTConverter() override;

    void loadSampler(SampleObject *s);
    void unloadSampler();

    bool isReady() const { return ready.load(std::memory_order_acquire); }
    SampleObject *getSampler() const { return sampler; }
    int getPoints() const { return points; }
    int getWindow() const { return window; }
    const SpectrumValues *getRecord(int index) const { return &records[index]; }
    FFTStarter *getStarter() const { return starter; }
    fftwf_plan getPlan() const { return isReady() ? plan : nullptr; }

    // Starts making the plan on the worker, once; the first block that fits does it too.
    void prepare();

public Q_SLOTS:
    void processSamples(commArea *area);
    void initTrigger();

Q_SIGNALS:
    void fftReady(SpectrumValues *values);

private Q_SLOTS:
    void starterFinished();

private:
    void init();
    bool fits(const commArea *area) const;
    void foldBands(SpectrumValues &record) const;

    std::atomic<bool> ready{false};
    bool misfitReported = false; // a block that does not fit is reported once per loading
    QPointer<SampleObject> sampler; // a reader deleted while loaded simply goes
    SpectrumValues records[ringSize];
    int points;
    int window;
    int writeIndex = 0;
    int emitIndex = -4;
    float *input = nullptr;
    fftwf_complex *output = nullptr; // bins 0..window/2
    fftwf_plan plan = nullptr;
    // Made with the plan, since they depend only on the window and the number of bands.
    std::vector<double> windowTable;
    std::vector<int> bandBins; // first bin of each band, then the end
    std::atomic<bool> planFailed{false};
    FFTStarter *starter = nullptr;
    bool planStarted = false;
    // The latest block that came while the plan was made: transformed once it is ready.
    std::unique_ptr<commArea> waiting;
};
