#pragma once

#include <QList>
#include <QString>
#include <QVector>

// One edit of the records of a storage file, applied to the records as they are on disk at
// the time of the save (see FileStorage::applyChange), so it names what it touches by value.
class RecordEdit
{
public:
    using Values = QVector<QString>;

    virtual ~RecordEdit() = default;

    // Changes records; false, records untouched and error in plain words, when the change
    // cannot be made to them.
    virtual bool apply(QList<Values> &records, QString &error) const = 0;
};
