// Key commands, folder commands, marking and storing streams.
#include "streambrowser.h"

#include "harvester/streamharvester.h"
#include "player/streamstatus.h"
#include "player/videocontainer.h"
#include "storage/errorline.h"
#include "storage/streamstorage.h"
#include "tree/streamfolder.h"
#include "tree/streamitem.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QVector>

#include <cstdio>

namespace {
// The identifier of the main screen's requests on the stream storage: a failed reload after
// storing is then shown like a failed load of its own.
constexpr int streamStorageIdent = 100;
} // namespace

bool StreamBrowser::handlePressedKey(int code)
{
    if (treeMode == 6 && handleFormKey(code))
        return true;
    if (inStationForm()) {
        switch (code) {
        case 6:
            // Out of a question back to the form, out of the form back to the list.
            // The store picker has no form behind it.
            if (form.choice != StationForm::NoChoice && form.storing.isEmpty()) {
                form.choice = StationForm::NoChoice;
                showStationForm(0);
            } else {
                leaveStationForm();
            }
            return true;
        case 15: // rows of the form are not streams to mark, store or inspect
        case 16:
        case 17:
        case EditItemKey:
            return true;
        default:
            break;
        }
    }
    switch (code) {
    case 1: itemPrev(1); break;
    case 2: itemNext(1); break;
    case 3: folderPrev(); break;
    case 4: folderNext(); break;
    case 5: checkFolderCommand(); break;
    case 6:
        switch (player->getStatus()) {
        case StreamStatus::Idle:
        case StreamStatus::Stopped:
        case StreamStatus::NoStream:
        case StreamStatus::Failed:
            // Nothing to stop: from harvested links it goes back to the stream list.
            if (treeMode != 1)
                return false;
            setHarvestMode();
            break;
        default:
            player->stopStream();
        }
        break;
    case 7:
        player->stopStream();
        harvester->stop();
        break;
    case 8: player->toggleFullScreen(false); break;
    case 9: player->issueCommand(StreamStatus::Pause); break;
    case 10: player->issueCommand(StreamStatus::VolumeDown); break;
    case 11: player->issueCommand(StreamStatus::VolumeUp); break;
    case 12: player->issueCommand(StreamStatus::Mute); break;
    case 13: player->issueCommand(StreamStatus::Forward); break;
    case 14: player->issueCommand(StreamStatus::Rewind); break;
    case 15: markStreamItem(); break;
    case 16: storeMarkedStreams(); break;
    case 17: setInfoMode(true); break;
    case 18: player->issueCommand(StreamStatus::AvDelayDec); break;
    case 19: player->issueCommand(StreamStatus::AvDelayInc); break;
    case 21: voteForPlayingStation(); break;
    case EditItemKey: openStationForm(); break;
    case 20: {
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
    case 30: toggleRecording(); break;
    case 31: cycleSleepTimer(); break;
    case 32: likeCurrentTitle(); break;
    case 33: openScheduleForm(); break;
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
    return object ? int(object->getAction()) : 0;
}

void StreamBrowser::checkFolderCommand()
{
    StreamObject *object = selectedObject();
    if (!object)
        return;
    const QString name = object->getName();
    switch (object->getAction()) {
    case 1: initStream(); break;
    case 3:
        emit eventHarvesterBusy(true, QStringLiteral("fetching data"));
        if (!harvester->goBack()) {
            // Nothing is fetched, so nothing would end the busy state.
            emit eventHarvesterBusy(false, QStringLiteral(""));
            setHarvestMode();
        }
        break;
    case 4: setHarvestMode(); break;
    case 6: setInfoMode(false); break;
    case 7: storeStationInFolder(name); break;
    case 8: storeSiteInFolder(name); break;
    case 9: storeLinkInFolder(name); break;
    case 11: showHtmlViewer(); break;
    case 40: exportLikes(); break;
    case 41: deleteSelectedSchedule(); break;
    case 42: saveScheduleForm(); break;
    case 43: closeScheduleForm(); break;
    case StationFormRowAction: stationFormRow(object->getValue(QStringLiteral("row")).toInt()); break;
    default: break;
    }
}

void StreamBrowser::markStreamItem()
{
    if (StreamItem *item = currentItem()) {
        item->toggleMarked();
        emit eventValuesUpdated(3);
    }
}

void StreamBrowser::setHarvestMode()
{
    // A harvest begun from the links is not wanted once they are left: its result would bring
    // them back.
    if (harvester->cancel())
        emit eventHarvesterBusy(false, QStringLiteral("harvest cancelled"));
    currentTree = &storageTree;
    treeMode = 0;
    emit eventItemTreeSwitchedTo(0);
    emit eventValuesUpdated(2);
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
        std::fprintf(stderr, "quivaner: cannot find folder %s to store item\n",
                     escapedText(folder).toLocal8Bit().constData());
        std::fflush(stderr);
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
    // After the last record of that folder name, so the item joins the later folder of the name
    // instead of opening a new folder at the end of the list.
    int position = -1;
    QVector<QString> values;
    streamStorage->resetRecordList();
    for (int index = 0; streamStorage->getNextRecord(values); ++index) {
        if (!values.isEmpty() && values.first() == folder)
            position = index + 1;
    }
    QString error;
    if (!streamStorage->insertRecord(position, record, error)) {
        reportEvent(QStringLiteral("Could not store the stream"), error);
        return;
    }
    // The reload's list-loaded event rebuilds the tree with the new item in it.
    if (!streamStorage->loadList(streamStorageIdent, error))
        reportEvent(error, QStringLiteral(""));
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
        handlePressedKey(7);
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
    emit eventValuesUpdated(3);
    if (error)
        reportEvent(errorMessage, QStringLiteral(""));
}
