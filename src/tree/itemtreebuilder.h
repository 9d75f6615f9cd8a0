#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

class PackedValues;

class ItemTree;
class StreamFolder;

// Turns stream-list records into the folders and items of a tree, one record at a time, so a
// long list can be built in slices. The records of one folder follow each other; a folder name
// that comes back after another folder opens a second folder of that name. Each record costs
// the same however long the list is.
class ItemTreeBuilder
{
public:
    // Starts on an emptied tree.
    explicit ItemTreeBuilder(ItemTree &tree);

    // Adds a record of five values (folder, name, url, descr, handler); false, and nothing
    // added, for any other number of values.
    bool addRecord(const QVector<QString> &values);
    // The same for a packed record, whose values the item shares instead of copying them.
    bool addRecord(const PackedValues &values);

private:
    ItemTree &tree;
    StreamFolder *folder = nullptr;
    QByteArray folderBytes; // the current folder's name as a packed record holds it
};
