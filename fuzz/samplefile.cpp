// The player's sample file as the sample reader polls it: any header (channels, size,
// counter) and samples, and a file that shrinks and regrows between polls, as the player
// truncates it whenever its audio chain is set up again. The blocks go on into the converter.
#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>

#include "fuzzinput.h"
#include "spectrum/fftconverter.h"
#include "spectrum/sampleobject.h"

namespace {

constexpr int maxWrites = 4;

// A private folder of this process's own, as the player gets one.
QString samplePath()
{
    static QTemporaryDir dir;
    return dir.filePath(QStringLiteral("samples"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "samplefile";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static FFTConverter *converter = [] {
        auto *c = new FFTConverter(100, 512);
        c->prepare();
        while (!c->isReady())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        return c;
    }();

    const QList<QByteArray> writes = fuzzinput::parts(data, size, maxWrites);
    QFile file(samplePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(writes.first());
    file.flush();

    SampleObject reader(samplePath());
    converter->loadSampler(&reader);
    reader.checkSamples();
    for (qsizetype i = 1; i < writes.size(); ++i) {
        // Shrunk to half, polled, then rewritten from the start.
        file.resize(file.size() / 2);
        reader.checkSamples();
        file.resize(0);
        file.seek(0);
        file.write(writes.at(i));
        file.flush();
        reader.checkSamples();
    }
    converter->unloadSampler();
    return 0;
}
