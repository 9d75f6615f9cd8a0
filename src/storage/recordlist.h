#pragma once

#include <QList>

struct Record;

// The owning list of a storage back-end. It deletes its records when they are removed, when it
// is cleared and when it is destroyed, and it carries the one first/next cursor of its back-end.
class RecordList
{
public:
    RecordList() = default;
    RecordList(const RecordList &) = delete;
    RecordList &operator=(const RecordList &) = delete;
    virtual ~RecordList();

    virtual int count() const;
    virtual void clear();

    // Decides whether a record read from a file is kept; the caller deletes a rejected one.
    virtual bool validateItem(Record *rec);

    void append(Record *rec);
    // Takes the record at index; an index outside 0..count() appends.
    void insert(int index, Record *rec);
    // Removes and deletes the record at index.
    void removeAt(int index);
    Record *at(int index) const;
    // The records as they are now, shared until the list changes.
    QList<const Record *> snapshot() const;
    // Takes these records in place of the ones it holds, which it hands back to be deleted.
    QList<Record *> replaceAll(QList<Record *> replacement);

    // The cursor: first() restarts it; next() moves on and gives null past the last record.
    Record *first();
    Record *next();
    Record *current() const;

private:
    QList<Record *> records;
    qsizetype cursor = -1;
};
