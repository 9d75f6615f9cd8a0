// Storing streams into the user's list with Y: the marked ones, or the one at hand, into a
// folder picked from a list; and a harvested page's links as a folder of their own.
#include "streambrowser.h"

#include "player/streamstatus.h"
#include "tree/folderaction.h"
#include "storage/listchange.h"
#include "storage/storageident.h"
#include "storage/streamstorage.h"
#include "tree/streamfolder.h"
#include "tree/streamitem.h"

#include <QSet>

#include <memory>
#include <utility>

namespace {
bool isPlayable(StreamItem *item)
{
    return item && item->getAction() == FolderAction::PlayStream && !item->getValue(QStringLiteral("url")).trimmed().isEmpty();
}

// A stream as a record without a folder yet. Names and descriptions from a page or a player
// may hold line breaks, which a record cannot: they become spaces.
QVector<QString> streamValues(const QString &name, const QString &url, const QString &descr, const QString &handler)
{
    const QString address = url.trimmed();
    const QString shown = name.simplified();
    return {QString(), shown.isEmpty() ? address : shown, address, descr.simplified(), handler.trimmed()};
}

QVector<QString> streamValues(StreamItem *item)
{
    return streamValues(item->getName(), item->getValue(QStringLiteral("url")), item->getValue(QStringLiteral("descr")),
                        item->getValue(QStringLiteral("handler")));
}

QString countText(int count)
{
    return count == 1 ? QStringLiteral("1 stream") : QStringLiteral("%1 streams").arg(count);
}
} // namespace

QList<QVector<QString>> StreamBrowser::streamsToStore() const
{
    QList<QVector<QString>> streams;
    // The page's links are its first folder; the others are commands.
    const int folders = treeMode == TreeMode::HarvestedLinks ? std::min(1, currentTree->getObjectCount()) : currentTree->getObjectCount();
    for (int f = 0; f < folders; ++f) {
        StreamObject *folder = currentTree->getObjectAt(f);
        for (int i = 0; i < folder->getObjectCount(); ++i) {
            auto *item = qobject_cast<StreamItem *>(folder->getObjectAt(i));
            if (isPlayable(item) && item->isMarked())
                streams.append(streamValues(item));
        }
    }
    if (!streams.isEmpty())
        return streams;

    // Nothing marked: a stream opened from the command line while it plays, else the row.
    const bool external = !externalAddress.isEmpty() && player->getStreamUrl() == externalAddress;
    switch (player->getStatus()) {
    case StreamStatus::Idle:
    case StreamStatus::Stopped:
    case StreamStatus::NoStream:
    case StreamStatus::Failed:
        break;
    default:
        if (external) {
            // Named by its address, as it plays (E renames it): the player's custom values are
            // the screen's to read, once each.
            streams.append(streamValues(player->getStreamName(), externalAddress, QString(), QString()));
            return streams;
        }
    }
    if (isPlayable(currentItem()))
        streams.append(streamValues(currentItem()));
    return streams;
}

void StreamBrowser::storeMarkedStreams()
{
    if (treeMode != TreeMode::StreamList && treeMode != TreeMode::HarvestedLinks) {
        reportEvent(QStringLiteral("Nothing to store"), QStringLiteral("streams of a list or harvested links can be stored, with Y"));
        return;
    }
    if (!streamStorage || streamStorage->storageReadOnly()) {
        reportEvent(QStringLiteral("The stream list cannot be changed"),
                    streamStorage ? streamStorage->getStorageDescription() : QString());
        return;
    }
    if (refuseWhileListBusy())
        return;
    const QList<QVector<QString>> streams = streamsToStore();
    if (streams.isEmpty()) {
        reportEvent(QStringLiteral("Nothing to store"), QStringLiteral("no stream chosen"));
        return;
    }
    form = StationForm();
    form.storing = streams;
    if (treeMode == TreeMode::HarvestedLinks && harvestTree.getObjectCount() > 0) {
        StreamObject *page = harvestTree.getObjectAt(0);
        form.pageName = page->getName();
        QStringList seen;
        for (int i = 0; i < page->getObjectCount(); ++i) {
            auto *item = qobject_cast<StreamItem *>(page->getObjectAt(i));
            if (!isPlayable(item))
                continue;
            const QVector<QString> values = streamValues(item);
            if (seen.contains(values[2]))
                continue;
            seen << values[2];
            form.pageLinks.append(values);
        }
    }
    form.folders = storedFolderNames();
    form.choice = StationForm::PickFolder;
    previousTreeMode = treeMode;
    treeMode = TreeMode::StationForm;
    currentTree = &formTree;
    showStationForm(0);
    emit eventItemTreeSwitchedTo(TreeMode::StationForm);
}

void StreamBrowser::storeStreamsIn(const QString &folder)
{
    const QString name = folder.trimmed();
    const QList<QVector<QString>> streams = form.storing;

    // Nothing to write when the list on hand has every address in that folder already.
    QSet<QString> there;
    storedFolderEnd(*streamStorage, name, &there);
    bool allThere = !name.isEmpty();
    for (const QVector<QString> &stream : streams)
        allThere = allThere && there.contains(stream.value(2));
    if (allThere) {
        leaveStationForm();
        reportEvent(streams.size() == 1 ? QStringLiteral("Nothing stored: the stream was in %1 already").arg(name)
                                        : QStringLiteral("Nothing stored: all %1 streams were in %2 already")
                                              .arg(streams.size())
                                              .arg(name),
                    QString());
        return;
    }

    // A long list takes a while to save: it is saved beside the keys, and the picker stays
    // until the streams are on disk, so a failed save can go to another folder.
    auto change = std::make_shared<ListChange>(ListChange::store(name, streams));
    QString error;
    if (!streamStorage->applyChangeInBackground(StorageIdent::StreamScreen, change, error)) {
        reportEvent(QStringLiteral("Not saved: ") + error, QString());
        return;
    }
    QVector<QString> first = streams.first();
    first[0] = name;
    pendingStore = {change, streams, first, previousTreeMode};
    reportEvent(QStringLiteral("Saving the stream list"), QStringLiteral("storing in %1").arg(name));
}

void StreamBrowser::slotChangeSaved(int ident, bool saved, bool reloaded, const QString &error)
{
    if (ident != StorageIdent::StreamScreen)
        return;
    if (pendingEdit.change) {
        finishEdit(saved, reloaded, error);
        return;
    }
    if (!pendingStore.change) {
        // The save of a list no longer shown: only its failure is news.
        if (!saved)
            reportEvent(QStringLiteral("Not saved: ") + error, QString());
        return;
    }
    const PendingStore store = std::exchange(pendingStore, PendingStore());
    if ((saved || reloaded) && !streamStorage->isLoading()) {
        // The list on the screen becomes what the file holds now.
        pendingSelection = store.select;
        pendingFallbackRow = 0;
        pendingFallbackFolder = storageTree.getIndex();
        selectionPending = true;
        slotListLoaded();
    }
    if (!saved) {
        reportEvent(QStringLiteral("Not saved: ") + error, QString());
        return;
    }
    // Marks have done their job once their streams are stored; one set meanwhile stays.
    QSet<QString> stored;
    for (const QVector<QString> &stream : store.streams)
        stored.insert(stream.value(2));
    ItemTree *from = treeOfMode(store.fromMode);
    for (int f = 0; f < from->getObjectCount(); ++f) {
        StreamObject *list = from->getObjectAt(f);
        for (int i = 0; i < list->getObjectCount(); ++i) {
            auto *item = qobject_cast<StreamItem *>(list->getObjectAt(i));
            if (item && item->isMarked() && stored.contains(streamValues(item).value(2)))
                item->toggleMarked();
        }
    }
    if (inStationForm() && form.storing == store.streams)
        leaveStationForm();
    const QString name = store.select.value(0);
    const int count = store.change->storedCount();
    const int already = store.change->leftOutCount();
    QString text = count == 1 && store.streams.size() == 1
        ? QStringLiteral("Stored \"%1\" in %2").arg(store.streams.first().value(1), name)
        : QStringLiteral("Stored %1 in %2").arg(countText(count), name);
    if (already > 0)
        text += already == 1 ? QStringLiteral(" (1 was there already)")
                             : QStringLiteral(" (%1 were there already)").arg(already);
    reportEvent(text, reloaded ? QStringLiteral("the list had been changed on disk: the streams went into the new list")
                               : QString());
}

void StreamBrowser::importHarvestedPage()
{
    QString name = form.pageName;
    bool cancelled = false;
    emit eventEditString(name, QStringLiteral("Name of the new folder"), cancelled);
    if (cancelled || !inStationForm())
        return;
    name = name.trimmed();
    if (name.isEmpty()) {
        reportEvent(QStringLiteral("The folder name is empty"), QString());
        return;
    }
    QList<QVector<QString>> stations = form.pageLinks;
    for (QVector<QString> &station : stations)
        station[0] = name;
    const QString text = QStringLiteral("Imported %1 in the new folder %2").arg(countText(int(stations.size())), name);
    applyListChange(ListChange::addFolder(stations), stations.first(), 0, [this, text] {
        leaveStationForm();
        reportEvent(text, QString());
    });
}
