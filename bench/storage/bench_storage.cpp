// Loading a stream list through the storage front against plain line reading of the same file.
// Goals: at most 3 times the line reading per record, and linear growth (per-record time at
// 100 000 records no more than 1.2 times that at 10 000).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QVector>

#include <algorithm>
#include <cstdio>

#include "storage/streamstorage.h"

namespace {
const int folderSize = 50; // 100 000 records in 2 000 folders

void writeList(const QString &path, int records)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    QByteArray text("\n");
    for (int i = 0; i < records; ++i) {
        const QByteArray n = QByteArray::number(i);
        text += "\n[item]\nFolder " + QByteArray::number(i / folderSize) + "\nStation " + n
            + "\nhttp://stream.example.org:8000/live/" + n + ".mp3\nA station of the list, "
            + n + "\n" + (i % 3 ? "[emptystring]" : "pls") + "\n";
    }
    f.write(text);
}

// Nanoseconds for the best of a few runs; the checksum keeps the work from being dropped.
template <typename F>
double best(F run, int records)
{
    double bestNs = 1e300;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer t;
        t.start();
        const long long seen = run();
        const double ns = double(t.nsecsElapsed());
        if (seen != records)
            qFatal("read %lld of %d", seen, records);
        bestNs = std::min(bestNs, ns);
    }
    return bestNs / records;
}

double viaStorage(const QString &path, int records)
{
    return best(
        [&]() -> long long {
            StreamStorage streams(QStringLiteral("streams"), QStringLiteral("quivaner"), 2, 0, 1);
            QString error;
            if (!streams.selectFileStorage(100, QStringLiteral("bench"), path)
                || !streams.loadList(100, error))
                return -1;
            streams.resetRecordList();
            QVector<QString> values;
            long long count = 0;
            while (streams.getNextRecord(values))
                count += values.size() == 5;
            return count;
        },
        records);
}

double viaReadLine(const QString &path, int records)
{
    return best(
        [&]() -> long long {
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly))
                return -1;
            long long items = 0;
            while (!f.atEnd())
                items += f.readLine() == "[item]\n";
            return items;
        },
        records);
}
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    std::printf("stream list load through StreamStorage vs QFile::readLine (best of 5)\n");
    std::printf("goals: ratio <= 3.00; per-record time at 100000 <= 1.20 x that at 10000\n");
    double perRecord[2] = {0, 0};
    int row = 0;
    for (int records : {10000, 100000}) {
        const QString path = dir.filePath(QStringLiteral("list-%1.res").arg(records));
        writeList(path, records);
        const double storage = viaStorage(path, records);
        const double lines = viaReadLine(path, records);
        perRecord[row++] = storage;
        std::printf("%6d records (%d folders): storage %8.1f ns/record, readLine %8.1f ns/record, "
                    "ratio %.2f %s\n",
                    records, records / folderSize, storage, lines, storage / lines,
                    storage / lines <= 3.0 ? "(goal met)" : "(goal MISSED)");
    }
    const double growth = perRecord[1] / perRecord[0];
    std::printf("growth 100000/10000 per record: %.2f %s\n", growth,
                growth <= 1.2 ? "(goal met)" : "(goal MISSED)");
    return 0;
}
