#pragma once

#include "tree/streamobject.h"

class StreamItem;

// A folder of the stream tree; its children are stream items.
class StreamFolder : public StreamObject
{
    Q_OBJECT
public:
    explicit StreamFolder(const QString &name);

    // The current child when it is a stream item, else null.
    StreamItem *getStreamItem() const;
};
