#pragma once

#include <QString>
#include <QVector>

// Payload of the record signals of a storage: a record before and after a change.
struct ChangedRecord
{
    void resetState();

    bool changed = false;
    int index = 0;
    QVector<QString> oldValues;
    QVector<QString> newValues;
};
