// Loading a big stream list as the browser does (the storage reads the file, the tree is built
// from the storage's records, a slice at a time) against the least a loader must do: read the
// same file in the same blocks into one reused buffer and keep the five values of each record
// as strings. Both sides run in alternating rounds whose order turns, on one big folder and on
// many folders of 50; the median round of each side counts.
// Goals: time and heap per record at 1 000 000 records at most 1.2 times those at 10 000, for
// each shape; at most 512 bytes of heap per record; no turn of the event loop while the list
// loads longer than 100 ms (the read of the file runs on a worker, the event loop watched by a
// 1 ms timer meanwhile; each slice of the tree is a turn).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "benchlist.h"
#include "leastwork.h"
#include "storage/packedvalues.h"
#include "storage/streamstorage.h"
#include "tree/itemtree.h"
#include "tree/itemtreebuilder.h"

namespace {
constexpr int browserSlice = 20000; // records the browser builds per turn of the event loop
constexpr double growthLimit = 1.2;
constexpr double bytesLimit = 512;
constexpr double turnLimitMs = 100;

size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

struct Run
{
    double ns = 0; // whole load, per record
    double bytes = 0; // heap kept, per record
    double readMs = 0; // the longest the event loop did not answer while the file was read
    double sliceMs = 0; // the longest slice of the tree
};

Run viaBrowserPath(const QString &path, int records)
{
    Run run;
    const size_t before = heapInUse();
    QElapsedTimer t;
    t.start();
    auto streams = std::make_unique<StreamStorage>(QStringLiteral("streams"), QStringLiteral("quivaner"), 2, 0, 1);
    {
        // As the screen reads it: a long list on a worker while the event loop goes on, a 1 ms
        // timer telling how long the loop did not answer.
        QElapsedTimer gap;
        QTimer tick;
        tick.setInterval(1);
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            run.readMs = std::max(run.readMs, gap.nsecsElapsed() / 1e6);
            gap.restart();
        });
        gap.start();
        tick.start();
        if (!streams->selectFileStorage(100, QStringLiteral("bench"), path))
            qFatal("cannot open %s", qPrintable(path));
        BenchList::loadInBackground(*streams, 100, path);
        run.readMs = std::max(run.readMs, gap.nsecsElapsed() / 1e6);
    }
    auto tree = std::make_unique<ItemTree>();
    ItemTreeBuilder builder(*tree);
    PackedValues values;
    int built = 0;
    const int count = streams->getRecordCount();
    for (int start = 0; start < count; start += browserSlice) {
        QElapsedTimer slice;
        slice.start();
        const int end = std::min(count, start + browserSlice);
        for (int i = start; i < end && streams->getRecordValues(i, values); ++i)
            built += builder.addRecord(values);
        run.sliceMs = std::max(run.sliceMs, slice.nsecsElapsed() / 1e6);
    }
    run.ns = double(t.nsecsElapsed()) / records;
    run.bytes = double(heapInUse() - before) / records;
    if (built != records)
        qFatal("built %d of %d records", built, records);
    tree.reset();
    streams.reset();
    malloc_trim(0);
    return run;
}

// The least work, with the five strings of every record kept.
Run viaLeastWork(const QString &path, int records)
{
    Run run;
    const size_t before = heapInUse();
    QElapsedTimer t;
    t.start();
    std::vector<LeastWork::Values> kept;
    kept.reserve(size_t(records));
    const long long read = LeastWork::read(path, [&](LeastWork::Values &values) {
        kept.push_back(std::move(values));
    });
    run.ns = double(t.nsecsElapsed()) / records;
    run.bytes = double(heapInUse() - before) / records;
    if (read != records || kept.back()[2].isEmpty())
        qFatal("kept %lld of %d records", read, records);
    kept = {};
    malloc_trim(0);
    return run;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Figures
{
    double ns, bytes, leastNs, leastBytes, readMs, sliceMs;
};

Figures measure(const QString &path, int records, int rounds)
{
    std::vector<double> ns, bytes, leastNs, leastBytes;
    double readMs = 0;
    double sliceMs = 0;
    for (int round = 0; round < rounds; ++round) {
        for (int side = 0; side < 2; ++side) {
            if ((side + round) % 2 == 0) {
                const Run r = viaBrowserPath(path, records);
                ns.push_back(r.ns);
                bytes.push_back(r.bytes);
                readMs = std::max(readMs, r.readMs);
                sliceMs = std::max(sliceMs, r.sliceMs);
            } else {
                const Run r = viaLeastWork(path, records);
                leastNs.push_back(r.ns);
                leastBytes.push_back(r.bytes);
            }
        }
    }
    return {median(ns), median(bytes), median(leastNs), median(leastBytes), readMs, sliceMs};
}

const char *verdict(bool met)
{
    return met ? "met" : "MISSED";
}
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    std::printf("stream list loaded as the browser does (storage read, tree built from its records in "
                "slices of %d)\nvs the least work (the same blocks read, five strings per record "
                "kept); medians of interleaved rounds\n",
                browserSlice);
    std::printf("goals: per record at 1000000 <= %.1f x the time and the heap at 10000; heap <= %.0f "
                "bytes per record;\n       no turn of the event loop over %.0f ms\n",
                growthLimit, bytesLimit, turnLimitMs);
    bool met = true;
    struct Shape
    {
        const char *name;
        int perFolder;
    };
    for (const Shape shape : {Shape{"one big folder", 0}, Shape{"folders of 50", 50}}) {
        std::printf("\n%s:\n", shape.name);
        Figures small{};
        Figures big{};
        for (int records : {10000, 100000, 1000000}) {
            const QString path = dir.filePath(QStringLiteral("list.res"));
            BenchList::write(path, records, shape.perFolder ? shape.perFolder : records);
            const double mb = QFileInfo(path).size() / 1e6;
            const Figures f = measure(path, records, records >= 1000000 ? 3 : 7);
            QFile::remove(path);
            const bool bytesOk = f.bytes <= bytesLimit;
            met = met && bytesOk;
            std::printf("  %7d records (%5.1f MB): %5.0f ns/record (least work %4.0f: %.2f x), heap %4.0f "
                        "bytes/record (least work %4.0f: %.2f x) %s;\n"
                        "                            read %6.1f ms, longest slice %5.1f ms\n",
                        records, mb, f.ns, f.leastNs, f.ns / f.leastNs, f.bytes, f.leastBytes,
                        f.bytes / f.leastBytes, verdict(bytesOk), f.readMs, f.sliceMs);
            if (records == 10000)
                small = f;
            big = f;
        }
        const double time = big.ns / small.ns;
        const double heap = big.bytes / small.bytes;
        const double turn = std::max(big.readMs, big.sliceMs);
        met = met && time <= growthLimit && heap <= growthLimit && turn <= turnLimitMs;
        std::printf("  growth 1000000/10000 per record: time %.2f %s (least work %.2f), heap %.2f %s "
                    "(least work %.2f)\n",
                    time, verdict(time <= growthLimit), big.leastNs / small.leastNs, heap,
                    verdict(heap <= growthLimit), big.leastBytes / small.leastBytes);
        std::printf("  longest turn at 1000000: %.1f ms (%s) %s\n", turn,
                    big.readMs >= big.sliceMs ? "while the file was read" : "a slice of the tree",
                    verdict(turn <= turnLimitMs));
    }
    return met ? 0 : 1;
}
