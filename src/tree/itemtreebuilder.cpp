#include "tree/itemtreebuilder.h"

#include "storage/packedvalues.h"

#include "tree/itemtree.h"
#include "tree/streamfolder.h"
#include "tree/streamitem.h"

ItemTreeBuilder::ItemTreeBuilder(ItemTree &tree) : tree(tree)
{
    tree.clearObjectList();
}

bool ItemTreeBuilder::addRecord(const QVector<QString> &values)
{
    if (values.size() != 5)
        return false;
    if (!folder || values[0] != folder->getName()) {
        folderBytes = values[0].toUtf8();
        folder = new StreamFolder(values[0]);
        folder->setValue(QStringLiteral("caption"), QStringLiteral("Available P2P streams"));
        tree.addObjectToList(folder);
    }
    new StreamItem(folder, values[1], values[2], values[3], values[4]);
    return true;
}

bool ItemTreeBuilder::addRecord(const PackedValues &values)
{
    if (values.size() != 5)
        return false;
    // The folder's bytes are compared, so a record of the same folder makes no string.
    const QByteArrayView name = values.utf8At(0);
    if (!folder || (name != folderBytes && values.at(0) != folder->getName())) {
        folder = new StreamFolder(values.at(0));
        folder->setValue(QStringLiteral("caption"), QStringLiteral("Available P2P streams"));
        tree.addObjectToList(folder);
        folderBytes = name.toByteArray();
    }
    new StreamItem(folder, values);
    return true;
}
