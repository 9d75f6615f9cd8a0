#pragma once

#include <QString>
#include <QVector>

// One stored record: an ordered list of text values. Position and length only remember where
// the loader found the record in its file.
struct Record
{
    Record(int position, int length);

    int position;
    int length;
    QVector<QString> values;
};
