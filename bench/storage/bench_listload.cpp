// Loading a big stream list as the browser does: the storage reads the file, the records become
// the folders and items of the tree. Time and heap per record for 100 000 to 1 000 000 records in
// 20 folders (so a folder grows with the list, which is what made building quadratic before).
// Goals: linear growth, i.e. the time and the heap per record at 1 000 000 records no more than
// 1.3 and 1.1 times those at 100 000.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <malloc.h>

#include <cstdio>

#include "storage/packedvalues.h"
#include "storage/streamstorage.h"
#include "tree/itemtree.h"
#include "tree/itemtreebuilder.h"

namespace {
const int folders = 20;

void writeList(const QString &path, int records)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    const int perFolder = records / folders;
    QByteArray text("\n");
    for (int i = 0; i < records; ++i) {
        const QByteArray n = QByteArray::number(i);
        text += "\n[item]\nFolder " + QByteArray::number(i / perFolder) + "\nStation " + n
            + "\nhttp://stream.example.org:8000/live/" + n + ".mp3\nA station of the list, " + n
            + "\n" + (i % 3 ? "[emptystring]" : "pls") + "\n";
        if (text.size() > (1 << 24)) {
            f.write(text);
            text.clear();
        }
    }
    f.write(text);
}

size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

struct Figures
{
    double nsPerRecord;
    double bytesPerRecord;
    double readShare; // of the time, the storage's read of the file
    double storageShare; // of the heap, the storage's records
};

Figures load(const QString &path, int records)
{
    const size_t before = heapInUse();
    QElapsedTimer t;
    t.start();
    StreamStorage streams(QStringLiteral("streams"), QStringLiteral("quivaner"), 2, 0, 1);
    QString error;
    if (!streams.selectFileStorage(100, QStringLiteral("bench"), path)
        || !streams.loadList(100, error))
        qFatal("cannot load %s", qPrintable(path));
    const double readNs = double(t.nsecsElapsed());
    const size_t afterRead = heapInUse();
    ItemTree tree;
    ItemTreeBuilder builder(tree);
    PackedValues values;
    int built = 0;
    for (int i = 0; streams.getRecordValues(i, values); ++i)
        built += builder.addRecord(values);
    const double ns = double(t.nsecsElapsed());
    const size_t after = heapInUse();
    if (built != records || tree.getObjectCount() != folders)
        qFatal("built %d of %d records in %d folders", built, records, tree.getObjectCount());
    return {ns / records, double(after - before) / records, readNs / ns,
            double(afterRead - before) / double(after - before)};
}
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    std::printf("big stream list loaded: storage read and tree built (%d folders)\n", folders);
    std::printf("goals: per record at 1000000 <= 1.30 x the time and <= 1.10 x the heap at 100000\n");
    Figures first{0, 0, 0, 0};
    Figures last{0, 0, 0, 0};
    for (int records : {100000, 300000, 1000000}) {
        const QString path = dir.filePath(QStringLiteral("list-%1.res").arg(records));
        writeList(path, records);
        const qint64 size = QFileInfo(path).size();
        const Figures f = load(path, records);
        QFile::remove(path);
        std::printf("%8d records (%6.1f MB): %6.2f s (read %2.0f%%), %5.0f ns/record, heap %7.1f MB "
                    "(storage %2.0f%%), %5.0f bytes/record\n",
                    records, size / 1e6, f.nsPerRecord * records / 1e9, f.readShare * 100,
                    f.nsPerRecord, f.bytesPerRecord * records / 1e6, f.storageShare * 100,
                    f.bytesPerRecord);
        if (records == 100000)
            first = f;
        last = f;
    }
    const double time = last.nsPerRecord / first.nsPerRecord;
    const double heap = last.bytesPerRecord / first.bytesPerRecord;
    std::printf("growth 1000000/100000 per record: time %.2f %s, heap %.2f %s\n", time,
                time <= 1.3 ? "(goal met)" : "(goal MISSED)", heap,
                heap <= 1.1 ? "(goal met)" : "(goal MISSED)");
    return 0;
}
