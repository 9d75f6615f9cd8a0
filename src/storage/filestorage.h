#pragma once

#include <QByteArray>
#include <QFile>
#include <QTimer>

#include <memory>

class QThread;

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
    bool loadListInBackground(int ident, QString &error) override;
    bool loading() const override;
    void closeStorage() override;
    bool insertRecord(int position, const QVector<QString> &values, QString &error) override;
    bool applyChange(const RecordEdit &change, QString &error, bool &reloaded) override;
    bool applyChangeInBackground(int ident, std::shared_ptr<const RecordEdit> change,
                                 QString &error) override;
    bool saving() const override;

    bool openFileStorage(int ident, QString path);
    bool loadListFromFile();
    bool saveListToFile(RecordList &records);

    // A value the file format can hold so that it reads back the same.
    static bool storableValue(const QString &value);

private:
    // What one read of a list file found; records it still holds are deleted with it.
    struct ListRead
    {
        QList<Record *> records;
        int skippedLines = 0;
        QByteArray digest;
        ~ListRead();
    };
    // Reads the records from where file stands; false on a read error. Touches nothing of a
    // storage but the validator's check, so it runs on a worker too.
    static bool readRecords(QIODevice &file, RecordList &validator, ListRead &read);
    void warnWhenNoRecords() const;
    struct LoadJob;
    void finishLoad(int ident, std::shared_ptr<LoadJob> job);
    // Hands records to the slices that delete them.
    void discard(QList<Record *> records);
    struct SaveJob;
    // Takes the result of a background save on the GUI thread.
    void finishSave(int ident, std::shared_ptr<SaveJob> job);
    // The text of the reopened file is the one just written.
    void adoptWritten(const QByteArray &digest);
    // Refuses a change while one is being saved; false then, with error.
    bool refuseWhileSaving(QString &error) const;
    // Writes the records over the file; true once the new text is on the disk. A failed write
    // leaves the file as it was, sets the last error and gives the system's reason.
    bool writeList(RecordList &records, QString &reason, QByteArray *digest = nullptr);
    // True when the file no longer holds what was read from it last.
    bool changedOnDisk() const;
    // Reads the file again when it changed on disk; reloaded tells whether it did.
    bool reloadWhenChanged(bool &reloaded, QString &error);

    // Of the text read last, to tell a change made by another program.
    QByteArray loadedDigest;

    QFile file;
    QThread *saver = nullptr;
    QThread *loader = nullptr;
    // The records a background save replaced, deleted a slice at a time.
    QList<Record *> discarded;
    QTimer discardTimer;
    void discardSlice();
};
