#include "streamstorage.h"

bool StreamStorage::selectStorage(int ident, QVector<QString> &values)
{
    return selectFileStorage(ident, values.value(2), values.value(3));
}
