// Key commands, folder commands, marking and storing streams.
#include "streambrowser.h"

#include "common/diagnostics.h"

#include "harvester/streamharvester.h"
#include "player/streamstatus.h"
#include "player/videocontainer.h"
#include "storage/errorline.h"
#include "storage/listchange.h"
#include "storage/packedvalues.h"
#include "storage/recordfields.h"
#include "storage/storageident.h"
#include "storage/streamstorage.h"
#include "tree/streamfolder.h"
#include "tree/streamitem.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QSet>
#include <QVector>

// The place after the last record of a folder in the storage (-1 when it has none), and the
// addresses stored in it. The folder is found by its bytes, so the other records of a long
// list cost no strings.
int StreamBrowser::storedFolderEnd(const MStorage &storage, const QString &folder, QSet<QString> *urls)
{
    const QByteArray wanted = folder.toUtf8();
    // A name read from bytes that were no UTF-8 is only found by its text.
    const bool byText = folder.contains(QChar::ReplacementCharacter);
    int position = -1;
    PackedValues values;
    const int count = storage.getRecordCount();
    for (int index = 0; index < count && storage.getRecordValues(index, values); ++index) {
        if (values.isEmpty()
            || (byText ? values.at(StreamField::Folder) != folder : values.utf8At(StreamField::Folder) != wanted))
            continue;
        position = index + 1;
        if (urls && values.size() > StreamField::Url)
            urls->insert(values.at(StreamField::Url));
    }
    return position;
}

bool StreamBrowser::handlePressedKey(int code)
{
    if (treeMode == TreeMode::ScheduleForm && handleFormKey(code))
        return true;
    if (inStationForm() && pendingEdit.change && (code == BrowserKey::Escape || code == BrowserKey::Select)) {
        // The form's answer to the change comes once it is saved.
        reportEvent(QStringLiteral("The stream list is still being saved"), QStringLiteral("try again in a moment"));
        return true;
    }
    if (inStationForm()) {
        switch (code) {
        case BrowserKey::Escape:
            // Out of a question back to the form, out of the form back to the list.
            // The store picker has no form behind it.
            if (form.choice != StationForm::NoChoice && form.storing.isEmpty()) {
                form.choice = StationForm::NoChoice;
                showStationForm(0);
            } else {
                leaveStationForm();
            }
            return true;
        case BrowserKey::Mark: // rows of the form are not streams to mark, store or inspect
        case BrowserKey::StoreMarked:
        case BrowserKey::Inspect:
        case BrowserKey::EditItem:
            return true;
        default:
            break;
        }
    }
    switch (code) {
    case BrowserKey::PrevItem: itemPrev(1); break;
    case BrowserKey::NextItem: itemNext(1); break;
    case BrowserKey::PrevFolder: folderPrev(); break;
    case BrowserKey::NextFolder: folderNext(); break;
    case BrowserKey::Select: checkFolderCommand(); break;
    case BrowserKey::Escape:
        switch (player->getStatus()) {
        case StreamStatus::Idle:
        case StreamStatus::Stopped:
        case StreamStatus::NoStream:
        case StreamStatus::Failed:
            // Nothing to stop: from harvested links it goes back to the stream list.
            if (treeMode != TreeMode::HarvestedLinks)
                return false;
            setHarvestMode();
            break;
        default:
            player->stopStream();
        }
        break;
    case BrowserKey::End:
        player->stopStream();
        harvester->stop();
        break;
    case BrowserKey::FullScreen: player->toggleFullScreen(false); break;
    case BrowserKey::Pause: player->issueCommand(StreamStatus::Pause); break;
    case BrowserKey::VolumeDown: player->issueCommand(StreamStatus::VolumeDown); break;
    case BrowserKey::VolumeUp: player->issueCommand(StreamStatus::VolumeUp); break;
    case BrowserKey::Mute: player->issueCommand(StreamStatus::Mute); break;
    case BrowserKey::Forward: player->issueCommand(StreamStatus::Forward); break;
    case BrowserKey::Rewind: player->issueCommand(StreamStatus::Rewind); break;
    case BrowserKey::Mark: markStreamItem(); break;
    case BrowserKey::StoreMarked: storeMarkedStreams(); break;
    case BrowserKey::Inspect: setInfoMode(true); break;
    case BrowserKey::AvDelayDec: player->issueCommand(StreamStatus::AvDelayDec); break;
    case BrowserKey::AvDelayInc: player->issueCommand(StreamStatus::AvDelayInc); break;
    case BrowserKey::Vote: voteForPlayingStation(); break;
    case BrowserKey::EditItem: openStationForm(); break;
    case BrowserKey::Restart: {
        // Copies: initStream keeps them as the requested values while the old player stops.
        const QString url = player->getStreamUrl();
        const QString name = player->getStreamName();
        const QString descr = player->getStreamDescr();
        const QString handler = player->getStreamHandler();
        const QString pserv = player->getStreamPServ();
        const QString subs = player->getStreamSubs();
        player->initStream(url, name, descr, handler, pserv, subs);
        break;
    }
    case BrowserKey::Record: toggleRecording(); break;
    case BrowserKey::Sleep: cycleSleepTimer(); break;
    case BrowserKey::Like: likeCurrentTitle(); break;
    case BrowserKey::Schedule: openScheduleForm(); break;
    default:
        return false;
    }
    return true;
}

StreamObject *StreamBrowser::selectedObject() const
{
    StreamFolder *folder = currentTree->getStreamFolder();
    if (!folder)
        return nullptr;
    if (StreamItem *item = folder->getStreamItem())
        return item;
    return folder;
}

int StreamBrowser::getCurrentFolderAction()
{
    StreamObject *object = selectedObject();
    return object ? int(object->getAction()) : FolderAction::NoCommand;
}

void StreamBrowser::checkFolderCommand()
{
    StreamObject *object = selectedObject();
    if (!object)
        return;
    const QString name = object->getName();
    switch (object->getAction()) {
    case FolderAction::PlayStream: initStream(); break;
    case FolderAction::HarvestBack:
        emit eventHarvesterBusy(true, QStringLiteral("fetching data"));
        if (!harvester->goBack()) {
            // Nothing is fetched, so nothing would end the busy state.
            emit eventHarvesterBusy(false, QStringLiteral(""));
            setHarvestMode();
        }
        break;
    case FolderAction::BackToStreams: setHarvestMode(); break;
    case FolderAction::LeaveInformation: setInfoMode(false); break;
    case FolderAction::StoreStation: storeStationInFolder(name); break;
    case FolderAction::StoreSite: storeSiteInFolder(name); break;
    case FolderAction::StoreLink: storeLinkInFolder(name); break;
    case FolderAction::ShowViewer: showHtmlViewer(); break;
    case FolderAction::ExportLikes: exportLikes(); break;
    case FolderAction::DeleteSchedule: deleteSelectedSchedule(); break;
    case FolderAction::SaveScheduleForm: saveScheduleForm(); break;
    case FolderAction::CancelScheduleForm: closeScheduleForm(); break;
    case FolderAction::StationFormRow: stationFormRow(object->getValue(QStringLiteral("row")).toInt()); break;
    default: break;
    }
}

void StreamBrowser::markStreamItem()
{
    if (StreamItem *item = currentItem()) {
        item->toggleMarked();
        emit eventValuesUpdated(ValuesUpdate::ItemList);
    }
}

void StreamBrowser::setHarvestMode()
{
    // A harvest begun from the links is not wanted once they are left: its result would bring
    // them back.
    if (harvester->cancel())
        emit eventHarvesterBusy(false, QStringLiteral("harvest cancelled"));
    currentTree = &storageTree;
    treeMode = TreeMode::StreamList;
    emit eventItemTreeSwitchedTo(TreeMode::StreamList);
    emit eventValuesUpdated(ValuesUpdate::FolderList);
}

void StreamBrowser::storeStationInFolder(QString folder)
{
    storeItemInFolder(folder, player->getLastPlayedName(), player->getLastPlayedUrl(),
                      player->getLastPlayedDescr(), player->getLastPlayedHandler());
}

void StreamBrowser::storeSiteInFolder(QString folder)
{
    storeItemInFolder(folder, harvester->getCurrentName(), harvester->getCurrentUrl(),
                      harvester->getCurrentDescr(), harvester->getCurrentHandler());
}

void StreamBrowser::storeLinkInFolder(QString folder)
{
    StreamItem *item = currentItem();
    if (!item) {
        reportEvent(QStringLiteral("No link to save"), QStringLiteral(""));
        return;
    }
    storeItemInFolder(folder, item->getName(), item->getValue(QStringLiteral("url")),
                      item->getValue(QStringLiteral("descr")), item->getValue(QStringLiteral("handler")));
}

void StreamBrowser::storeItemInFolder(QString folder, QString name, QString url, QString descr,
                                      QString handler)
{
    if (!qobject_cast<StreamFolder *>(storageTree.findObject(folder))) {
        Diagnostics::errorLine(QStringLiteral("quivaner: cannot find folder ") + escapedText(folder)
                               + QStringLiteral(" to store item"));
        return;
    }
    if (url.isEmpty()) {
        reportEvent(QStringLiteral("No url specified"), QStringLiteral(""));
        return;
    }
    const QVector<QString> record{folder, name, url, descr, handler};
    if (!streamStorage) {
        reportEvent(QStringLiteral("Could not store the stream"), QStringLiteral("no storage active"));
        return;
    }
    if (refuseWhileListBusy())
        return;
    QString error;
    if (longList()) {
        // Refused at once when it cannot be stored, as below.
        if (!ListChange::storableRecord(record, error)) {
            reportEvent(QStringLiteral("Could not store the stream"), error);
            return;
        }
        auto change = std::make_shared<ListChange>(ListChange::insert(record));
        if (!streamStorage->applyChangeInBackground(StorageIdent::StreamScreen, change, error)) {
            reportEvent(QStringLiteral("Could not store the stream"), error);
            return;
        }
        pendingEdit = {change, {}, false, 0, QStringLiteral("Could not store the stream"), {}, {}};
        reportEvent(QStringLiteral("Saving the stream list"), QStringLiteral("storing in %1").arg(folder));
        return;
    }
    // After the last record of that folder name, so the item joins the later folder of the name
    // instead of opening a new folder at the end of the list.
    const int position = storedFolderEnd(*streamStorage, folder);
    if (!streamStorage->insertRecord(position, record, error)) {
        reportEvent(QStringLiteral("Could not store the stream"), error);
        return;
    }
    // The storage holds what it wrote: the tree is built from that, nothing is read again.
    slotListLoaded();
}

bool StreamBrowser::eventFilter(QObject *watched, QEvent *event)
{
    if (!watched)
        return false;
    switch (event->type()) {
    case QEvent::KeyPress:
        // P is the player's own pause key: it must reach neither the player nor the screen.
        if (static_cast<QKeyEvent *>(event)->key() != Qt::Key_P && keyTarget)
            QCoreApplication::sendEvent(keyTarget, event);
        // Accepted, or Qt would hand it on to the window's parent: the screen a second time.
        event->accept();
        return true;
    case QEvent::Close:
        handlePressedKey(BrowserKey::End);
        return true;
    default:
        return false;
    }
}

void StreamBrowser::slotDownloadFinished(QString url, bool error, QString errorMessage)
{
    const QString prefix = error ? QStringLiteral("D") : QStringLiteral("#");
    for (int f = 0; f < currentTree->getObjectCount(); ++f) {
        StreamObject *folder = currentTree->getObjectAt(f);
        for (int i = 0; i < folder->getObjectCount(); ++i) {
            auto *item = qobject_cast<StreamItem *>(folder->getObjectAt(i));
            if (item && item->getValue(QStringLiteral("url")) == url)
                item->setPrefix(prefix);
        }
    }
    emit eventValuesUpdated(ValuesUpdate::ItemList);
    if (error)
        reportEvent(errorMessage, QStringLiteral(""));
}
