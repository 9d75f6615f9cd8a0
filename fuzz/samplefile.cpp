// The player's sample file as the sample reader polls it: any header (channels, size,
// counter) and samples, and a file that shrinks and regrows between polls, as the player
// truncates it whenever its audio chain is set up again. The blocks go on into the converter.
#include <QCoreApplication>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <unistd.h>

#include "fuzzinput.h"
#include "spectrum/fftconverter.h"
#include "spectrum/sampleobject.h"

namespace {

constexpr int maxWrites = 4;

QString samplePath()
{
    return QStringLiteral("/tmp/mplayer-af_export_") + QString::fromLocal8Bit(qgetenv("USER"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "samplefile";
    static char *argv[] = {name, nullptr};
    // The file name is the player's, made of the user name: one of this process's own.
    static const bool named = qputenv("USER", "qvfuzz-" + QByteArray::number(::getpid()));
    static QCoreApplication app(argc, argv);
    static FFTConverter *converter = [] {
        auto *c = new FFTConverter(100, 512);
        while (!c->isReady())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        std::atexit([] { QFile::remove(samplePath()); });
        return c;
    }();
    (void)named;

    const QList<QByteArray> writes = fuzzinput::parts(data, size, maxWrites);
    QFile file(samplePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(writes.first());
    file.flush();

    SampleObject reader;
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
