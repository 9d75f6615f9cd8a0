#pragma once

#include <QObject>
#include <QString>
#include <QVector>

#include <memory>

#include "storage/mstorage.h"
#include "storage/recordlist.h"

#include "storage/changedrecord.h"

class RecordEdit;

// A storage back-end: one record list with its state flags, last error and event signal.
class GenStorage : public QObject
{
    Q_OBJECT
public:
    GenStorage(QString name, int accessType, int paramA, int paramB, int paramC);
    ~GenStorage() override;

    virtual QString getStorageDescription() const = 0;
    // The shared busy test; a subclass reads its list when this returns true.
    virtual bool loadList(int ident, QString &error);
    // The same with the read beside the GUI thread where it takes long: true once started (or
    // done), storageEvent ListLoaded then tells the result. Until then the list stays as it was
    // and every change is refused in plain words.
    virtual bool loadListInBackground(int ident, QString &error) { return loadList(ident, error); }
    // A list is being read in the background.
    virtual bool loading() const { return false; }
    virtual void closeStorage() = 0;
    // Puts a record at position (at the end when outside the list) and stores the list; this
    // kind of storage cannot.
    virtual bool insertRecord(int position, const QVector<QString> &values, QString &error);
    // Makes the change to the list and stores it; a list changed on disk meanwhile is read
    // again first and the change made to what it holds now (reloaded then says so).
    virtual bool applyChange(const RecordEdit &change, QString &error, bool &reloaded);
    // The same, with the save made beside the GUI thread: true once started, then changeSaved
    // tells the result. The list stays as it was until then, and takes no other change.
    virtual bool applyChangeInBackground(int ident, std::shared_ptr<const RecordEdit> change,
                                         QString &error);
    // A change is being saved in the background.
    virtual bool saving() const { return false; }

    bool getNextRecord(RecordList &list, QVector<QString> &values);
    QVector<QString> getItemValues(int index);
    void resetState();
    void resetRecordList();

    RecordList &getRecordList();
    QString getName() const;
    QString getLocation() const;
    QString getLastError() const;
    bool getReadOnly() const;
    bool getSynchronized() const;
    int getBusy() const;
    // Lines of text the last read found outside any record.
    int getSkippedLines() const { return skippedLines; }
    MStorage::AccessType getAccessType() const;

Q_SIGNALS:
    void storageEvent(int ident, int eventType, bool error);
    void recordInserted(ChangedRecord *rec);
    void recordUpdated(ChangedRecord *rec);
    void recordRemoved(ChangedRecord *rec);
    // A change given to applyChangeInBackground is done: saved, or not with error in plain
    // words; reloaded when the list changed on disk was read again first.
    void changeSaved(int ident, bool saved, bool reloaded, const QString &error);

protected:
    RecordList list;
    int paramA;
    int paramB;
    int paramC;
    bool firstRecord = true;
    ChangedRecord *changedRecord;
    QString location;
    bool readOnly = false;
    QString name;
    bool synchronized = false;
    bool changed = false;
    int busy = 0;
    int skippedLines = 0;
    QString lastError;
    MStorage::AccessType accessType;
};
