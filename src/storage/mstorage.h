#pragma once

#include <QObject>
#include <QString>
#include <QVector>

class GenStorage;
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
    void resetRecordList();
    bool getNextRecord(QVector<QString> &values);
    // Appends a record to the current list and saves it; false with error when it cannot.
    bool appendRecord(const QVector<QString> &values, QString &error);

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

private:
    void deletePrevious();

    GenStorage *current = nullptr;
    GenStorage *previous = nullptr;
    QString name;
    QString owner;
    int paramA;
    int paramB;
    int paramC;
};
