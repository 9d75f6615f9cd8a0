#include "common/heaptrim.h"

#include <QFile>
#include <QtTest>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * 4096 : -1;
}
} // namespace

class TstHeapTrim : public QObject
{
    Q_OBJECT

private slots:
    void freedPagesUnderUsedOnesGoBack();
};

// What a start-up frees lies below blocks still in use: the allocator keeps those pages until
// it is told to hand them back.
void TstHeapTrim::freedPagesUnderUsedOnesGoBack()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the sanitizer's allocator keeps its own pages");
#endif
    constexpr size_t kBlock = 32 * 1024; // below the allocator's threshold for a mapping of its own
    constexpr int kBlocks = 2048;        // 64 MB
    std::vector<void*> blocks;
    for (int i = 0; i < kBlocks; ++i) {
        blocks.push_back(std::malloc(kBlock));
        QVERIFY(blocks.back());
        std::memset(blocks.back(), 1, kBlock);
    }
    void* above = std::malloc(64); // keeps the heap's top where it is
    QVERIFY(above);
    std::memset(above, 1, 64);
    for (void* block : blocks)
        std::free(block);
    const qint64 freed = residentBytes();
    HeapTrim::returnFreedMemory();
    const qint64 trimmed = residentBytes();
    std::free(above);
    QVERIFY2(freed - trimmed > qint64(kBlocks) * qint64(kBlock) / 4,
             qPrintable(QStringLiteral("resident %1 MB before, %2 MB after").arg(freed >> 20).arg(trimmed >> 20)));
}

QTEST_GUILESS_MAIN(TstHeapTrim)
#include "tst_heaptrim.moc"
