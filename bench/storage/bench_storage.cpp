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
#include <cstring>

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

// Both sides in alternating rounds, so that they see the same machine; the best round of
// each counts, in nanoseconds per record. The checksum keeps the work from being dropped.
template <typename A, typename B>
void interleaved(A storageSide, B linesSide, int records, double &storage, double &lines)
{
    storage = lines = 1e300;
    for (int round = 0; round < 7; ++round) {
        for (int side = 0; side < 2; ++side) {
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

// The least a loader must do: read every line into one reused buffer and make the five values
// of each record as strings.
long long viaLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    char line[4096];
    QVector<QString> values;
    long long items = 0;
    int field = -1;
    for (;;) {
        const qint64 n = f.readLine(line, sizeof line);
        if (n <= 0)
            break;
        const qint64 len = n > 0 && line[n - 1] == '\n' ? n - 1 : n;
        if (len == 6 && std::memcmp(line, "[item]", 6) == 0) {
            values.clear();
            field = 0;
            continue;
        }
        if (field < 0)
            continue;
        values.append(QString::fromUtf8(line, int(len)));
        if (++field == 5) {
            items += values.size() == 5;
            field = -1;
        }
    }
    return items;
}
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    std::printf("stream list load through StreamStorage vs reading the lines into one buffer and making\n"
                "the same strings (best of 7 interleaved rounds)\n");
    std::printf("goals: ratio <= 3.00; per-record time at 100000 <= 1.20 x that at 10000\n");
    double perRecord[2] = {0, 0};
    bool met = true;
    int row = 0;
    for (int records : {10000, 100000}) {
        const QString path = dir.filePath(QStringLiteral("list-%1.res").arg(records));
        writeList(path, records);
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
