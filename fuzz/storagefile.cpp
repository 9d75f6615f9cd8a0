// A stream list or repository file as the file back-end reads it.
#include <QCoreApplication>
#include <QTemporaryFile>
#include <QVector>

#include <cstdint>

#include "storage/filestorage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "storagefile";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);

    QTemporaryFile file;
    if (!file.open())
        return 0;
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    // Closing flushes the bytes but keeps the file and its name until the QTemporaryFile is
    // destroyed. As storage is declared later, it is destroyed first, while the file still exists.
    file.close();

    FileStorage storage(QStringLiteral("fuzz"), 2, 0, 0, 0);
    if (!storage.openFileStorage(0, file.fileName()))
        return 0;
    QString error;
    storage.loadList(0, error);
    QVector<QString> values;
    // Ends when getNextRecord() returns false; the records themselves are not looked at.
    while (storage.getNextRecord(storage.getRecordList(), values))
        (void)values;
    return 0;
}
