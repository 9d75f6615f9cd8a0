#include "tree/streamfolder.h"

#include "tree/streamitem.h"

StreamFolder::StreamFolder(const QString &name) : StreamObject(name)
{
    setAction(2);
}

StreamItem *StreamFolder::getStreamItem() const
{
    return qobject_cast<StreamItem *>(getObject());
}
