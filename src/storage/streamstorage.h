#pragma once

#include "storage/mstorage.h"

// The front that holds the stream list in use.
class StreamStorage : public MStorage
{
    Q_OBJECT
public:
    using MStorage::MStorage;

    // Opens the file of a repository record (name at 2, path at 3).
    bool selectStorage(int ident, QVector<QString> &values);
};
