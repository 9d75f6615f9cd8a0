/*
 * Passes the repository's active record on to the stream storage. With a null argument or no
 * usable active record, streams is left untouched.
 */
#include "selectstorages.h"

#include <QVector>

#include "common/diagnostics.h"
#include "storage/errorline.h"
#include "storage/reposstorage.h"
#include "storage/streamstorage.h"

void selectStorages(ReposStorage *repository, StreamStorage *streams, int ident)
{
    QVector<QString> record;
    if (!repository || !streams || !repository->getDefaultRepository(record))
        return;
    if (!streams->selectStorage(ident, record))
        Diagnostics::errorLine(QStringLiteral("Sorvyn: cannot open default stream repository"));
}
