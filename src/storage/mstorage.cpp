/*
 * Passes list calls on to one current back-end and relays its signals, so receivers stay connected
 * to the same object while lists come and go. Selecting a list makes a new back-end current and
 * keeps an idle old one in previous until the next selection or load. A back-end still reading or
 * saving leaves both pointers and is deleted when done. A list has to be selected before loads and
 * changes, which otherwise fail with an error text.
 */
#include "mstorage.h"

#include "storage/filestorage.h"
#include "storage/record.h"

MStorage::MStorage(QString name, QString owner, int paramA, int paramB, int paramC)
    : name(std::move(name))
    , owner(std::move(owner))
    , paramA(paramA)
    , paramB(paramB)
    , paramC(paramC)
{
}

MStorage::~MStorage()
{
    // A retired back-end is in neither pointer; as a child of this object it is deleted by
    // QObject's destructor.
    delete current;
    delete previous;
}

void MStorage::retire(GenStorage *storage)
{
    // Cuts the relays made in linkNewStorage, so a late read result does not reach receivers as if
    // it were the new list's, and a save's result is not sent twice beside the lambda below.
    disconnect(storage, nullptr, this, nullptr);
    if (storage->saving()) {
        connect(storage, &GenStorage::changeSaved, this,
                [this, storage](int ident, bool saved, bool reloaded, const QString &error) {
                    // Deletion waits for the event loop, as storage is still inside its own emit
                    // here and error may refer to its data.
                    storage->deleteLater();
                    emit changeSaved(ident, saved, reloaded, error);
                });
    } else {
        // A read of a list no longer shown is of use to nobody.
        connect(storage, &GenStorage::storageEvent, storage, &QObject::deleteLater);
    }
}

void MStorage::deletePrevious()
{
    if (previous && (previous->saving() || previous->loading())) {
        retire(previous);
        previous = nullptr;
        return;
    }
    // The back-end may be the one emitting the event whose receiver caused this; it only
    // returns from its emit afterwards, so deleting it here is safe.
    delete previous;
    previous = nullptr;
}

bool MStorage::selectFileStorage(int ident, QString name, QString path)
{
    // Must come before previous is overwritten, or the back-end held there would lose the pointer
    // it is deleted through.
    deletePrevious();
    previous = current;
    // Events of a list no longer current would be taken for the new one's.
    if (previous && (previous->saving() || previous->loading())) {
        retire(previous);
        previous = nullptr;
    }
    current = nullptr;
    auto *storage = new FileStorage(std::move(name), FileAccess, paramA, paramB, paramC);
    // Linked before it is opened, so an event sent during the opening is relayed too. The new
    // back-end stays current even when opening returns false; the old one is not put back.
    linkNewStorage(storage);
    return storage->openFileStorage(ident, std::move(path));
}

// Overwrites current without deleting it, so the caller first moves the old back-end to previous
// or retires it, as selectFileStorage does. Null leaves no storage selected.
void MStorage::linkNewStorage(GenStorage *storage)
{
    current = storage;
    if (!storage)
        return;
    storage->setParent(this);
    connect(storage, &GenStorage::storageEvent, this, &MStorage::storageEvent);
    connect(storage, &GenStorage::recordInserted, this, &MStorage::recordInserted);
    connect(storage, &GenStorage::recordUpdated, this, &MStorage::recordUpdated);
    connect(storage, &GenStorage::recordRemoved, this, &MStorage::recordRemoved);
    connect(storage, &GenStorage::changeSaved, this, &MStorage::changeSaved);
}

bool MStorage::loadList(int ident, QString &error)
{
    if (!current) {
        error = QStringLiteral("no storage active");
        return false;
    }
    deletePrevious();
    return current->loadList(ident, error);
}

bool MStorage::loadListInBackground(int ident, QString &error)
{
    if (!current) {
        error = QStringLiteral("no storage active");
        return false;
    }
    deletePrevious();
    return current->loadListInBackground(ident, error);
}

bool MStorage::isLoading() const
{
    return current && current->loading();
}

void MStorage::resetRecordList()
{
    if (current)
        current->resetRecordList();
}

bool MStorage::getNextRecord(QVector<QString> &values)
{
    return current && current->getNextRecord(current->getRecordList(), values);
}

int MStorage::getRecordCount() const
{
    return current ? current->getRecordList().count() : 0;
}

int MStorage::getSkippedLines() const
{
    return current ? current->getSkippedLines() : 0;
}

bool MStorage::getRecordValues(int index, QVector<QString> &values) const
{
    const Record *rec = current ? current->getRecordList().at(index) : nullptr;
    if (!rec)
        return false;
    values = rec->values;
    return true;
}

bool MStorage::getRecordValues(int index, PackedValues &values) const
{
    const Record *rec = current ? current->getRecordList().at(index) : nullptr;
    if (!rec)
        return false;
    values = rec->values;
    return true;
}

bool MStorage::insertRecord(int position, const QVector<QString> &values, QString &error)
{
    if (!current) {
        error = QStringLiteral("no storage active");
        return false;
    }
    return current->insertRecord(position, values, error);
}

bool MStorage::applyChange(const RecordEdit &change, QString &error, bool &reloaded)
{
    reloaded = false;
    if (!current) {
        error = QStringLiteral("no storage active");
        return false;
    }
    return current->applyChange(change, error, reloaded);
}

bool MStorage::applyChangeInBackground(int ident, std::shared_ptr<const RecordEdit> change, QString &error)
{
    if (!current) {
        error = QStringLiteral("no storage active");
        return false;
    }
    return current->applyChangeInBackground(ident, std::move(change), error);
}

bool MStorage::isSaving() const
{
    // Asks the current back-end alone: a retired one may still be saving, and its changeSaved
    // still arrives.
    return current && current->saving();
}

QString MStorage::getStorageName() const
{
    return current ? current->getName() : QStringLiteral("warning: no storage selected");
}

QString MStorage::getStorageDescription() const
{
    return current ? current->getStorageDescription()
                   : QStringLiteral("TARGET storage warning: no storage selected");
}

QString MStorage::getLastError() const
{
    return current ? current->getLastError() : QString();
}

bool MStorage::storageReadOnly() const
{
    // False with no storage selected as well, so false alone does not mean the list can be
    // written.
    return current && current->getReadOnly();
}

MStorage::AccessType MStorage::getAccessType() const
{
    return current ? current->getAccessType() : NoStorage;
}

bool MStorage::getSynchronized() const
{
    return current && current->getSynchronized();
}
