/*
 * Gives a folder its default action and narrows the current child by qobject_cast, which also
 * passes a null child on as null.
 */
#include "tree/streamfolder.h"

#include "tree/folderaction.h"
#include "tree/streamitem.h"

StreamFolder::StreamFolder(const QString &name) : StreamObject(name)
{
    setAction(FolderAction::PlainFolder);
}

StreamItem *StreamFolder::getStreamItem() const
{
    return qobject_cast<StreamItem *>(getObject());
}
