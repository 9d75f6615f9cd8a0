#pragma once

#include "tree/streamobject.h"

class StreamFolder;

// The root of a stream tree; its children are folders.
class ItemTree : public StreamObject
{
    Q_OBJECT
public:
    ItemTree();

    // The current child when it is a folder, else null.
    StreamFolder *getStreamFolder() const;
};
