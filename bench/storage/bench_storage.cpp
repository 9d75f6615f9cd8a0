// Loading a stream list through the storage front and reading back every record's values,
// against the least work on the same file (leastwork.h).
// Goals: at most 3 times the least work per record, and linear growth (per-record time at
// 100 000 records no more than 1.2 times that at 10 000).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QVector>

#include <algorithm>
#include <cstdio>

#include "benchlist.h"
#include "leastwork.h"
#include "storage/streamstorage.h"

namespace {
const int folderSize = 50; // 100 000 records in 2 000 folders

// Both sides in alternating rounds whose order turns, so that they see the same machine; the
// best round of each counts, in nanoseconds per record. The count keeps the work from being
// dropped.
template <typename A, typename B>
void interleaved(A storageSide, B linesSide, int records, double &storage, double &lines)
{
    storage = lines = 1e300;
    for (int round = 0; round < 7; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            const int side = (turn + round) % 2;
            QElapsedTimer t;
            t.start();
            const long long seen = side == 0 ? storageSide() : linesSide();
            const double ns = double(t.nsecsElapsed()) / records;
            if (seen != records)
                qFatal("read %lld of %d", seen, records);
            double &best = side == 0 ? storage : lines;
            best = std::min(best, ns);
        }
    }
}

long long viaStorage(const QString &path)
{
    StreamStorage streams(QStringLiteral("streams"), QStringLiteral("quivaner"), 2, 0, 1);
    QString error;
    if (!streams.selectFileStorage(100, QStringLiteral("bench"), path) || !streams.loadList(100, error))
        return -1;
    streams.resetRecordList();
    QVector<QString> values;
    long long count = 0;
    while (streams.getNextRecord(values))
        count += values.size() == 5;
    return count;
}

// The least a loader must do (leastwork.h): the same blocks, the same strings.
long long viaLines(const QString &path)
{
    long long items = 0;
    LeastWork::read(path, [&](LeastWork::Values &values) { items += !values[2].isEmpty(); });
    return items;
}
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    std::printf("stream list load through StreamStorage vs the least work: the same blocks read into\n"
                "one buffer, the same strings made (best of 7 interleaved rounds)\n");
    std::printf("goals: ratio <= 3.00; per-record time at 100000 <= 1.20 x that at 10000\n");
    double perRecord[2] = {0, 0};
    bool met = true;
    int row = 0;
    for (int records : {10000, 100000}) {
        const QString path = dir.filePath(QStringLiteral("list-%1.res").arg(records));
        BenchList::write(path, records, folderSize);
        double storage = 0;
        double lines = 0;
        interleaved([&] { return viaStorage(path); }, [&] { return viaLines(path); }, records, storage, lines);
        perRecord[row++] = storage;
        const bool ok = storage / lines <= 3.0;
        met = met && ok;
        std::printf("%6d records (%d folders): storage %8.1f ns/record, lines %8.1f ns/record, "
                    "ratio %.2f %s\n",
                    records, records / folderSize, storage, lines, storage / lines,
                    ok ? "(goal met)" : "(goal MISSED)");
    }
    const double growth = perRecord[1] / perRecord[0];
    met = met && growth <= 1.2;
    std::printf("growth 100000/10000 per record: %.2f %s\n", growth,
                growth <= 1.2 ? "(goal met)" : "(goal MISSED)");
    return met ? 0 : 1;
}
