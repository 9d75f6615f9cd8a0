#pragma once

#include <QTimer>

#include <memory>
#include <vector>

#include "tree/streamobject.h"

class StreamFolder;

// The root of a stream tree; its children are folders.
class ItemTree : public StreamObject
{
    Q_OBJECT
public:
    ItemTree();
    ~ItemTree() override;

    // The current child when it is a folder, else null.
    StreamFolder *getStreamFolder() const;

    // Empties the tree at once, but deletes its objects a slice at a time through the event
    // loop: a million items take longer to delete than a key may wait.
    void clearObjectListInSlices();

private:
    void deleteSlice();

    std::vector<std::unique_ptr<StreamObject>> doomed;
    QTimer doomTimer;
};
