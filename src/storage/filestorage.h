#pragma once

#include <QByteArray>
#include <QFile>

#include "storage/genstorage.h"

// The file back-end: keeps a storage file open and reads its records into the list.
class FileStorage : public GenStorage
{
    Q_OBJECT
public:
    FileStorage(QString name, int accessType, int paramA, int paramB, int paramC);
    ~FileStorage() override;

    QString getStorageDescription() const override;
    bool loadList(int ident, QString &error) override;
    void closeStorage() override;
    bool insertRecord(int position, const QVector<QString> &values, QString &error) override;
    bool applyChange(const RecordEdit &change, QString &error, bool &reloaded) override;

    bool openFileStorage(int ident, QString path);
    bool loadListFromFile();
    bool saveListToFile(RecordList &records);

    // A value the file format can hold so that it reads back the same.
    static bool storableValue(const QString &value);

private:
    // Writes the records over the file; true once the new text is on the disk. A failed write
    // leaves the file as it was, sets the last error and gives the system's reason.
    bool writeList(RecordList &records, QString &reason);
    // True when the file no longer holds what was read from it last.
    bool changedOnDisk() const;
    // Reads the file again when it changed on disk; reloaded tells whether it did.
    bool reloadWhenChanged(bool &reloaded, QString &error);

    // Of the text read last, to tell a change made by another program.
    QByteArray loadedDigest;

    QFile file;
};
