// What a list of a million records does to the keys: the longest time the event loop does not
// answer (the longest gap between two turns of a 1 ms timer) while the list loads at the start
// (read on the GUI thread as before, and on a worker now, interleaved), and while one stream is
// stored into it, each step timed. The store runs twice, interleaved:
// as it was (the change and the save on the GUI thread, the list read back by the storage and
// again for the tree) and as it is now (the save beside the GUI thread, the tree built from the
// storage's records). The tree is built in slices through the event loop, as the browser does.
// Goal: no gap over 100 ms.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "benchlist.h"
#include "storage/listchange.h"
#include "storage/packedvalues.h"
#include "storage/storageident.h"
#include "storage/streamstorage.h"
#include "tree/itemtree.h"
#include "tree/itemtreebuilder.h"

namespace {
constexpr int browserSlice = 20000;
constexpr double gapLimitMs = 100;
constexpr int records = 1000000;
constexpr int perFolder = 50;

// The longest gap between two turns of the event loop while it watches, over all and per step.
class GapWatch
{
public:
    GapWatch()
    {
        tick.setInterval(1);
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [this] { note(); });
    }
    void start()
    {
        longest = stepLongest = 0;
        clock.start();
        last = 0;
        tick.start();
    }
    // A gap also ends where a step measured by hand ends.
    void note()
    {
        const qint64 now = clock.nsecsElapsed();
        const qint64 cpu = threadCpuNs();
        if (report && now - last > 30000000) {
            timespec mono;
            clock_gettime(CLOCK_MONOTONIC, &mono);
            std::printf("    [gap %.1f ms, of it %.1f ms on the CPU, ending at %ld.%09ld]\n", (now - last) / 1e6,
                        (cpu - lastCpu) / 1e6, long(mono.tv_sec), long(mono.tv_nsec));
        }
        lastCpu = cpu;
        stepLongest = std::max(stepLongest, now - last);
        longest = std::max(longest, stepLongest);
        last = now;
    }
    // The longest gap of the step that ends here.
    double stepMs()
    {
        note();
        return std::exchange(stepLongest, 0) / 1e6;
    }
    double stopMs()
    {
        note();
        tick.stop();
        return longest / 1e6;
    }

    static qint64 threadCpuNs()
    {
        timespec ts;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    }

private:
    const bool report = qEnvironmentVariableIsSet("BENCH_GAPS");
    qint64 lastCpu = 0;
    QTimer tick;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    qint64 stepLongest = 0;
};

// The tree built from the storage's records a slice per turn of the event loop.
void buildTree(StreamStorage &streams, ItemTree &tree, double &clearMs)
{
    QElapsedTimer t;
    t.start();
    auto builder = std::make_unique<ItemTreeBuilder>(tree);
    clearMs = t.nsecsElapsed() / 1e6;
    QEventLoop loop;
    int position = 0;
    const int count = streams.getRecordCount();
    PackedValues values;
    QTimer slice;
    slice.setSingleShot(true);
    slice.setInterval(0);
    QObject::connect(&slice, &QTimer::timeout, [&] {
        const int end = std::min(count, position + browserSlice);
        for (; position < end && streams.getRecordValues(position, values); ++position)
            builder->addRecord(values);
        if (position < count)
            slice.start();
        else
            loop.quit();
    });
    slice.start();
    loop.exec();
}

struct Step
{
    const char *name;
    double ms;
    double gapMs; // the longest the event loop waited within it
};

void print(const char *what, const std::vector<Step> &steps, double gap)
{
    std::printf("  %s:", what);
    for (const Step &s : steps)
        std::printf(" %s %.0f ms (gap %.0f);", s.name, s.ms, s.gapMs);
    std::printf(" longest gap %.0f ms %s\n", gap, gap <= gapLimitMs ? "met" : "MISSED");
}

ListChange storeOne(int n)
{
    const QString url = QStringLiteral("http://stored.example.org/%1").arg(n);
    return ListChange::store(QStringLiteral("Folder 7"),
                             {{QString(), QStringLiteral("Stored %1").arg(n), url, QString(), QString()}});
}
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.res"));
    BenchList::write(path, records, perFolder);
    std::printf("a list of %d records (folders of 50): the longest the event loop does not answer,\n"
                "goal at most %.0f ms; each store puts one stream into a folder near the top\n",
                records, gapLimitMs);
    GapWatch watch;
    bool met = true;

    // The start: the storage reads the list, the tree is built in slices. As before the read
    // was one call on the GUI thread; now a worker reads it while the event loop goes on. Two
    // rounds of each, their order turning.
    StreamStorage streams(QStringLiteral("streams"), QStringLiteral("quivaner"), 2, 0, 1);
    ItemTree tree;
    for (int round = 0; round < 2; ++round) {
        for (int side = 0; side < 2; ++side) {
            const bool background = (side + round) % 2 == 1;
            watch.start();
            QElapsedTimer t;
            t.start();
            QString error;
            if (!streams.selectFileStorage(StorageIdent::StreamScreen, QStringLiteral("bench"), path))
                qFatal("cannot open %s", qPrintable(path));
            if (!background) {
                if (!streams.loadList(StorageIdent::StreamScreen, error))
                    qFatal("cannot load %s", qPrintable(path));
            } else {
                BenchList::loadInBackground(streams, StorageIdent::StreamScreen, path);
            }
            const double readMs = t.nsecsElapsed() / 1e6;
            const double readGap = watch.stepMs();
            t.restart();
            double clearMs = 0;
            buildTree(streams, tree, clearMs);
            const double treeGap = watch.stepMs();
            const double gap = watch.stopMs();
            print(background ? "start, now   " : "start, before",
                  {{background ? "read beside" : "read", readMs, readGap}, {"tree in slices", t.nsecsElapsed() / 1e6, treeGap}},
                  gap);
            if (background)
                met = met && gap <= gapLimitMs;
        }
    }

    const int rounds = 3;
    for (int round = 0; round < rounds; ++round) {
        for (int side = 0; side < 2; ++side) {
            const bool background = (side + round) % 2 == 1;
            const int n = round * 2 + side;
            watch.start();
            QElapsedTimer t;
            t.start();
            std::vector<Step> steps;
            if (!background) {
                // As before: the change and the checked save on the GUI thread, then the file
                // read again, by the storage after its save and once more for the tree.
                QString error;
                bool reloaded = false;
                if (!streams.applyChange(storeOne(n), error, reloaded))
                    qFatal("store failed: %s", qPrintable(error));
                steps.push_back({"change and save", t.nsecsElapsed() / 1e6, watch.stepMs()});
                t.restart();
                if (!streams.loadList(StorageIdent::StreamScreen, error))
                    qFatal("cannot load: %s", qPrintable(error));
                // The storage used to read its file back after each save as well.
                steps.push_back({"read (twice before)", 2 * t.nsecsElapsed() / 1e6, watch.stepMs()});
            } else {
                auto change = std::make_shared<ListChange>(storeOne(n));
                QString error;
                QEventLoop loop;
                bool saved = false;
                auto done = QObject::connect(&streams, &MStorage::changeSaved,
                                             [&](int, bool ok, bool, const QString &) {
                                                 saved = ok;
                                                 loop.quit();
                                             });
                if (!streams.applyChangeInBackground(StorageIdent::StreamScreen, change, error))
                    qFatal("store refused: %s", qPrintable(error));
                loop.exec();
                QObject::disconnect(done);
                if (!saved)
                    qFatal("store failed");
                steps.push_back({"save beside", t.nsecsElapsed() / 1e6, watch.stepMs()});
            }
            t.restart();
            double clearMs = 0;
            buildTree(streams, tree, clearMs);
            steps.push_back({"tree in slices", t.nsecsElapsed() / 1e6, watch.stepMs()});
            const double gap = watch.stopMs();
            print(background ? "store, now   " : "store, before", steps, gap);
            if (background)
                met = met && gap <= gapLimitMs;
        }
    }
    return met ? 0 : 1;
}
