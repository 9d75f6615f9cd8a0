/*
 * Builds a stream's node either from separate strings, which go into the value map, or from a
 * packed record that the base class reads on demand. Either way the item joins its folder and gets
 * the play action.
 */
#include "tree/streamitem.h"

#include "tree/folderaction.h"
#include "tree/streamfolder.h"

StreamItem::StreamItem(StreamFolder *folder, const QString &name, const QString &url,
                       const QString &descr, const QString &handler)
    : StreamObject(name), folder(folder)
{
    setValue(QStringLiteral("url"), url);
    setValue(QStringLiteral("descr"), descr);
    setValue(QStringLiteral("handler"), handler);
    // From here the folder deletes the item, so it must come from new and must not be deleted
    // directly; without a folder the caller owns it.
    if (folder)
        folder->addObjectToList(this);
    setAction(FolderAction::PlayStream);
}

StreamItem::StreamItem(StreamFolder *folder, const PackedValues &record)
    : StreamObject(record), folder(folder)
{
    if (folder)
        folder->addObjectToList(this);
    setAction(FolderAction::PlayStream);
}

QString StreamItem::getFolderName() const
{
    return folder ? folder->getName() : QString();
}

const QStringList &StreamItem::getContentList() const
{
    // One shared empty list lets the method return a reference without allocating a list for each
    // item that has no texts.
    static const QStringList none;
    return contentList ? *contentList : none;
}

void StreamItem::appendContent(const QString &text)
{
    if (!contentList)
        contentList = std::make_unique<QStringList>();
    contentList->append(text);
}
