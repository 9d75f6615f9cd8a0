/*
 * Appends records to a tree, opening a new folder when the folder name differs from that of the
 * record before. The tree owns the folders and items; the builder just remembers the current
 * folder, so the tree must not be cleared while records are still being added.
 */
#include "tree/itemtreebuilder.h"

#include "storage/packedvalues.h"

#include "storage/recordfields.h"
#include "tree/itemtree.h"
#include "tree/streamfolder.h"
#include "tree/streamitem.h"

ItemTreeBuilder::ItemTreeBuilder(ItemTree &tree) : tree(tree)
{
    tree.clearObjectListInSlices();
}

bool ItemTreeBuilder::addRecord(const QVector<QString> &values)
{
    if (values.size() != StreamField::Count)
        return false;
    if (!folder || values[StreamField::Folder] != folder->getName()) {
        // Kept in step with folder, so that string records and packed records can be mixed.
        folderBytes = values[StreamField::Folder].toUtf8();
        folder = new StreamFolder(values[StreamField::Folder]);
        folder->setValue(QStringLiteral("caption"), QStringLiteral("Available P2P streams"));
        tree.addObjectToList(folder);
    }
    // Not a leak: the constructor adds the item to the folder, which then owns it.
    new StreamItem(folder, values[StreamField::Name], values[StreamField::Url], values[StreamField::Descr],
                   values[StreamField::Handler]);
    return true;
}

bool ItemTreeBuilder::addRecord(const PackedValues &values)
{
    if (values.size() != StreamField::Count)
        return false;
    // The folder's bytes are compared, so a record of the same folder makes no string.
    const QByteArrayView name = values.utf8At(StreamField::Folder);
    // Strings are made and compared only when the bytes differ; a new folder needs both
    // comparisons to fail.
    if (!folder || (name != folderBytes && values.at(StreamField::Folder) != folder->getName())) {
        folder = new StreamFolder(values.at(StreamField::Folder));
        folder->setValue(QStringLiteral("caption"), QStringLiteral("Available P2P streams"));
        tree.addObjectToList(folder);
        // name is a view that owns no bytes, so they are copied to outlive this record.
        folderBytes = name.toByteArray();
    }
    new StreamItem(folder, values);
    return true;
}
