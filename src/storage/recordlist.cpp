/*
 * Keeps a back-end's records in order and owns each of them until it is removed, cleared or handed
 * back. One cursor walks the list, and edits shift it so that it stays on its record.
 */
#include "recordlist.h"

#include "record.h"
#include "common/diagnostics.h"
#include "storage/errorline.h"

#include <utility>

RecordList::~RecordList()
{
    qDeleteAll(records);
}

int RecordList::count() const
{
    return int(records.size());
}

void RecordList::clear()
{
    qDeleteAll(records);
    records.clear();
    cursor = -1;
}

// Two values are rejected with a logged line, three are enough; null is rejected without one.
bool RecordList::validateItem(Record *rec)
{
    if (!rec)
        return false;
    if (rec->values.size() >= 3)
        return true;
    Diagnostics::errorLine(QStringLiteral("TARGET storage warning: missing properties (has %1 out of 3/4 "
                                  "properties). Record rejected.")
                       .arg(rec->values.size()));
    return false;
}

void RecordList::append(Record *rec)
{
    records.append(rec);
}

void RecordList::insert(int index, Record *rec)
{
    if (index < 0 || index > records.size()) {
        records.append(rec);
        return;
    }
    records.insert(index, rec);
    // The record under the cursor has moved up one place, so the cursor follows it.
    if (cursor >= index)
        ++cursor;
}

void RecordList::removeAt(int index)
{
    if (index < 0 || index >= records.size())
        return;
    delete records.takeAt(index);
    // With the cursor at 3, removing index 1 puts it at 2, on the same record.
    if (cursor >= index)
        --cursor;
}

Record *RecordList::at(int index) const
{
    return index >= 0 && index < records.size() ? records.at(index) : nullptr;
}

QList<Record *> RecordList::replaceAll(QList<Record *> replacement)
{
    cursor = -1;
    // Nothing is deleted here: the old records now belong to the caller.
    return std::exchange(records, std::move(replacement));
}

QList<const Record *> RecordList::snapshot() const
{
    return QList<const Record *>(records.cbegin(), records.cend());
}

Record *RecordList::first()
{
    cursor = 0;
    return current();
}

Record *RecordList::next()
{
    if (cursor < 0 || cursor >= records.size())
        return nullptr;
    // May step to count(), where current() gives null and further calls stay.
    ++cursor;
    return current();
}

Record *RecordList::current() const
{
    return cursor >= 0 && cursor < records.size() ? records.at(cursor) : nullptr;
}
