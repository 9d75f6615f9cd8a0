/*
 * Passes a repository record's name and path to selectFileStorage(); a field beyond the end of a
 * short record arrives as a null string.
 */
#include "streamstorage.h"

#include "storage/recordfields.h"

bool StreamStorage::selectStorage(int ident, QVector<QString> &values)
{
    return selectFileStorage(ident, values.value(RepositoryField::Name), values.value(RepositoryField::Path));
}
