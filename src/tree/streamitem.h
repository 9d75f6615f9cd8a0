#pragma once

#include <QStringList>

#include <memory>

#include "tree/streamobject.h"

class StreamFolder;

// A stream of a folder. The folder given at construction owns the item from birth.
class StreamItem : public StreamObject
{
    Q_OBJECT
public:
    StreamItem(StreamFolder *folder, const QString &name, const QString &url,
               const QString &descr, const QString &handler);
    // The same from a stream-list record of five values, which the item shares, not copies.
    StreamItem(StreamFolder *folder, const PackedValues &record);

    StreamFolder *getFolder() const { return folder; }
    // The folder's name, or a null string without a folder.
    QString getFolderName() const;

    // Attached texts: meta data of a stream, or the content a viewer row shows.
    const QStringList &getContentList() const;
    void appendContent(const QString &text);

private:
    std::unique_ptr<QStringList> contentList; // most items have none
    StreamFolder *folder; // back reference, not owning
};
