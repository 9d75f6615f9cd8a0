#pragma once

#include <QObject>
#include <QString>
#include <QVector>

#include <memory>

class GenStorage;
class ListChange;
class PackedValues;
class RecordEdit;
#include "storage/changedrecord.h"

// The storage front: owns the current back-end (and the one it replaced) and relays its signals.
class MStorage : public QObject
{
    Q_OBJECT
public:
    enum AccessType { NoStorage = 0, FileAccess = 2 };
    // eventType of storageEvent
    enum EventType { StorageOpened = 0, ListLoaded = 1 };

    MStorage(QString name, QString owner, int paramA, int paramB, int paramC);
    ~MStorage() override;

    bool selectFileStorage(int ident, QString name, QString path);
    void linkNewStorage(GenStorage *storage);
    bool loadList(int ident, QString &error);
    // The same with a long list read beside the GUI thread: true once started, storageEvent
    // ListLoaded then gives the result; until then the list stays as it was and every change
    // is refused in plain words.
    bool loadListInBackground(int ident, QString &error);
    bool isLoading() const;
    void resetRecordList();
    bool getNextRecord(QVector<QString> &values);
    // Random access to the list read last, apart from the one first/next cursor, for a reader
    // that takes the list in slices. false, values untouched, outside 0..count-1.
    int getRecordCount() const;
    bool getRecordValues(int index, QVector<QString> &values) const;
    // The same without making strings: the record's packed values, shared, not copied.
    bool getRecordValues(int index, PackedValues &values) const;
    // Lines of text the last read found outside any record (a file that is no stream list).
    int getSkippedLines() const;
    // Puts a record at position in the current list (at the end when outside it) and saves the
    // list atomically; false with error when it cannot.
    bool insertRecord(int position, const QVector<QString> &values, QString &error);
    bool appendRecord(const QVector<QString> &values, QString &error)
    {
        return insertRecord(-1, values, error);
    }

    // Makes one edit to the current list and saves it atomically. A list another program
    // changed meanwhile is read again first and the edit made to it; reloaded tells so.
    bool applyChange(const RecordEdit &change, QString &error, bool &reloaded);
    // The same with the save beside the GUI thread, so a long list never holds the keys: true
    // once started, changeSaved then gives the result; the list in memory is the new one from
    // then on (nothing to read again). Until then the list stays as it was and every other
    // change or load is refused in plain words.
    bool applyChangeInBackground(int ident, std::shared_ptr<const RecordEdit> change, QString &error);
    bool isSaving() const;

    QString getStorageName() const;
    QString getStorageDescription() const;
    QString getLastError() const;
    bool storageReadOnly() const;
    AccessType getAccessType() const;
    bool getSynchronized() const;

Q_SIGNALS:
    void storageEvent(int ident, int eventType, bool error);
    void recordInserted(ChangedRecord *rec);
    void recordUpdated(ChangedRecord *rec);
    void recordRemoved(ChangedRecord *rec);
    void changeSaved(int ident, bool saved, bool reloaded, const QString &error);

private:
    void deletePrevious();
    // A back-end replaced while it still saves or reads is deleted once it is done, so
    // switching lists never waits for it; its save's result is still relayed.
    void retire(GenStorage *storage);

    GenStorage *current = nullptr;
    GenStorage *previous = nullptr;
    QString name;
    QString owner;
    int paramA;
    int paramB;
    int paramC;
};
