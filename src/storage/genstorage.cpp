/*
 * Holds what the storage back-ends share: one record list, its state flags and the last error,
 * with plain getters for them. The base loadList only tests the busy count, and the operations
 * that store something refuse with an error, so a back-end overrides the ones it supports. Records
 * are read either by index or one after another, where resetRecordList starts a new pass.
 */
#include "genstorage.h"

#include "storage/changedrecord.h"
#include "common/diagnostics.h"
#include "storage/errorline.h"
#include "storage/record.h"

GenStorage::GenStorage(QString name, int accessType, int paramA, int paramB, int paramC)
    : paramA(paramA)
    , paramB(paramB)
    , paramC(paramC)
    , changedRecord(new ChangedRecord)
    , name(std::move(name))
    , accessType(MStorage::AccessType(accessType))
{
}

GenStorage::~GenStorage()
{
    delete changedRecord;
}

bool GenStorage::loadList(int, QString &error)
{
    if (busy != 0) {
        error = QStringLiteral("storage ") + name + QStringLiteral(" is busy or unavailable");
        return false;
    }
    return true;
}

bool GenStorage::insertRecord(int, const QVector<QString> &, QString &error)
{
    error = QStringLiteral("storage ") + name + QStringLiteral(" cannot store records");
    return false;
}

bool GenStorage::applyChange(const RecordEdit &, QString &error, bool &reloaded)
{
    // Set on refusal too, so the caller can read it whatever the result.
    reloaded = false;
    error = QStringLiteral("storage ") + name + QStringLiteral(" cannot store records");
    return false;
}

bool GenStorage::applyChangeInBackground(int, std::shared_ptr<const RecordEdit>, QString &error)
{
    error = QStringLiteral("storage ") + name + QStringLiteral(" cannot store records");
    return false;
}

// The flag for the first step is kept here, but the position is kept in the given list, so one
// pass must use the same list throughout. At the end values keeps its old content and the flag
// stays false; another pass needs resetRecordList first.
bool GenStorage::getNextRecord(RecordList &records, QVector<QString> &values)
{
    Record *rec;
    if (firstRecord) {
        firstRecord = false;
        rec = records.first();
    } else {
        rec = records.next();
    }
    if (!rec)
        return false;
    values = rec->values;
    return true;
}

// An index without a record gives an empty vector, so check the size before indexing the result.
QVector<QString> GenStorage::getItemValues(int index)
{
    if (const Record *rec = list.at(index))
        return rec->values;
    Diagnostics::errorLine(QStringLiteral("TARGET storage says: No record"));
    return {};
}

// The records and the reading position stay as they are. With busy back at 0, the test in loadList
// passes again.
void GenStorage::resetState()
{
    location.clear();
    lastError.clear();
    synchronized = false;
    changed = false;
    readOnly = false;
    busy = 0;
}

void GenStorage::resetRecordList()
{
    firstRecord = true;
}

RecordList &GenStorage::getRecordList()
{
    return list;
}

QString GenStorage::getName() const
{
    return name;
}

QString GenStorage::getLocation() const
{
    return location;
}

QString GenStorage::getLastError() const
{
    return lastError;
}

bool GenStorage::getReadOnly() const
{
    return readOnly;
}

bool GenStorage::getSynchronized() const
{
    return synchronized;
}

int GenStorage::getBusy() const
{
    return busy;
}

MStorage::AccessType GenStorage::getAccessType() const
{
    return accessType;
}
