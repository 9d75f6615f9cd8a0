#include "tree/itemtree.h"

#include "tree/streamfolder.h"

ItemTree::ItemTree() : StreamObject(QString(""))
{
}

StreamFolder *ItemTree::getStreamFolder() const
{
    return qobject_cast<StreamFolder *>(getObject());
}
