#include "tree/itemtreebuilder.h"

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
        folder = new StreamFolder(values[0]);
        folder->setValue(QStringLiteral("caption"), QStringLiteral("Available P2P streams"));
        tree.addObjectToList(folder);
    }
    new StreamItem(folder, values[1], values[2], values[3], values[4]);
    return true;
}
