/*
 * Wires the player, harvester, recorder, player service and storage to one controller, and builds
 * the tree of folders and streams that the screen shows. A load starts in loadStreamList; the
 * storage's ListLoaded event then leads through slotListLoaded to buildListSlice, which fills
 * storageTree one slice per turn of the event loop. Navigation moves the current entry and its
 * cursor row in currentTree and emits eventValuesUpdated. The screen answers by asking for the
 * display lists, and fillDisplayList then brings the cursor row back into range, so the steps
 * themselves need no bounds check.
 */
#include "streambrowser.h"

#include "common/diagnostics.h"

#include "browser/viewerwindow.h"
#include "harvester/playerservice.h"
#include "harvester/streamharvester.h"
#include "player/sleeptimer.h"
#include "player/streamstatus.h"
#include "player/videocontainer.h"
#include "recorder/recordermanager.h"
#include "spectrum/fftconverter.h"
#include "spectrum/sampleobject.h"
#include "storage/errorline.h"
#include "storage/packedvalues.h"
#include "storage/storageident.h"
#include "storage/streamstorage.h"
#include "storage/titlelist.h"
#include "tree/streamfolder.h"
#include "tree/streamitem.h"

#include <QTimer>
#include <QVector>

#include <algorithm>

// The QObject parent is null, so the parent widget does not own the browser; parent serves only
// the video and viewer windows. A null storage is accepted here: its signals stay unconnected and
// loadStreamList reports the error later.
StreamBrowser::StreamBrowser(QWidget *parent, QWidget *keyTarget, StreamStorage *storage)
    : QObject(nullptr)
    , messageText(QStringLiteral(""))
{
    // Row -1 pins nothing: the current entry moves freely over the lines until a caller passes a
    // row of 0 or more.
    setItemDisplayFolded(-1, false);
    setFolderDisplayFolded(-1, false);

    player = new StreamStatus(this);
    fullScreenTimer = new QTimer(this);
    fullScreenTimer->setObjectName(QStringLiteral("fullScreenTimer"));
    fullScreenTimer->setSingleShot(true);
    connect(fullScreenTimer, &QTimer::timeout, this, &StreamBrowser::timerSaysFullScreen);
    harvester = new StreamHarvester();
    lastStatus = StreamStatus::Idle;

    connect(player, &StreamStatus::statusChange, this, &StreamBrowser::streamStatusChanged);
    connect(player, &StreamStatus::pollSignal, this, &StreamBrowser::streamPollEvent);
    connect(player, &StreamStatus::playerProblem, this, &StreamBrowser::streamPlayerProblem);
    connect(player, &StreamStatus::titleArrived, this, &StreamBrowser::noteTitle);
    connect(harvester, &StreamHarvester::fetchStatus, this, &StreamBrowser::harvesterReady);
    connect(harvester, &StreamHarvester::showError, this, &StreamBrowser::harvesterShowError);

    treeMode = previousTreeMode = TreeMode::StreamList;
    currentTree = &storageTree;

    // With a parent widget the video is embedded as a plain child; without one it becomes a window
    // of its own, with the frame of a fixed-size dialog. The viewer below follows the same choice,
    // but is frameless when it has a parent.
    videoContainer = new VideoContainer(parent, "TARGET Video",
                                        parent ? Qt::WindowFlags() : Qt::MSWindowsFixedSizeDialogHint);
    connect(videoContainer, &VideoContainer::statusChange, this, &StreamBrowser::slotVideoStatusChanged);

    viewer = new ViewerWindow(parent, "TARGET Viewer",
                              parent ? Qt::FramelessWindowHint : Qt::MSWindowsFixedSizeDialogHint);

    videoContainer->installEventFilter(this);
    player->setVideoContainer(videoContainer);

    this->keyTarget = keyTarget;
    streamStorage = storage;
    if (streamStorage)
    {
        connect(streamStorage, &MStorage::storageEvent, this, &StreamBrowser::slotStorageEvent);
        connect(streamStorage, &MStorage::changeSaved, this, &StreamBrowser::slotChangeSaved);
    }
    // A single-shot timer of 0 ms fires once the event loop has dealt with what is waiting. Each
    // unfinished slice starts it again, so key presses get their turn between two slices.
    listSliceTimer.setSingleShot(true);
    listSliceTimer.setInterval(0);
    connect(&listSliceTimer, &QTimer::timeout, this, &StreamBrowser::buildListSlice);

    // Custom infos are numbered from 0 without gaps; the first gap ends the count.
    unsigned int n = 0;
    while (player->checkCustomStreamInfoExists(QStringLiteral("StreamCustomEvent") + QString::number(n)))
        ++n;
    // With StreamCustomEvent0 and StreamCustomEvent1 present and StreamCustomEvent2 absent the
    // count is 2 and the valid indexes are 0 and 1; a StreamCustomEvent3 would not be counted.
    customParameterCount = n;

    recorderManager = new RecorderManager(this, storage);
    connect(recorderManager, &RecorderManager::scheduleEvent, this, &StreamBrowser::slotScheduleEvent);
    connect(recorderManager, &RecorderManager::recordingsChanged, this,
            &StreamBrowser::slotRecordingsChanged);
    connect(recorderManager, &RecorderManager::recorderMessage, this,
            &StreamBrowser::slotRecorderMessage);
    connect(recorderManager, &RecorderManager::schedulesChanged, this,
            &StreamBrowser::refreshSchedulesFolder);
    connect(recorderManager, &RecorderManager::wakeUp, this, &StreamBrowser::slotWakeUp);

    createSleepTimer();
    loadTitleLists();

    playerService = new PlayerService();
    connect(playerService, &PlayerService::playerServiceParameter, this,
            &StreamBrowser::slotPlayerServiceParameter);
    connect(harvester, &StreamHarvester::playerServiceParameter, this,
            &StreamBrowser::slotPlayerServiceParameter);
    connect(playerService, &PlayerService::playerServiceDataError, this,
            &StreamBrowser::slotPlayerServiceDataError);

    directory = new DirectoryClient(this);
    connect(directory, &DirectoryClient::answered, this, &StreamBrowser::slotDirectoryAnswered);
}

// Signals are cut first, then the helpers are deleted. The storage is borrowed, so it is only
// disconnected. fullScreenTimer needs no delete here, because it is a child of this object and
// QObject deletes it.
StreamBrowser::~StreamBrowser()
{
    // Nothing we delete may call back into a half-destroyed browser.
    disconnect(player, nullptr, this, nullptr);
    disconnect(harvester, nullptr, this, nullptr);
    disconnect(playerService, nullptr, this, nullptr);
    disconnect(recorderManager, nullptr, this, nullptr);
    sleepTimer.reset();
    if (streamStorage)
        disconnect(streamStorage, nullptr, this, nullptr);

    // The guarded pointers read null once the parent widget has deleted its children, and deleting
    // null does nothing, so either order of destruction works.
    delete videoContainer.data();
    delete viewer.data();
    delete playerService;
    delete recorderManager;
    delete player;
    delete harvester;
    // The converter lets go of the sampler while that object still exists; only then are both
    // deleted.
    if (fftConverter)
        fftConverter->unloadSampler();
    delete sampler;
    delete fftConverter;
}

// The signal takes non-const references, so the texts are first copied into members that outlive
// the call. A directly connected slot receives those members themselves, not copies.
void StreamBrowser::reportEvent(const QString &msg, QString info)
{
    messageText = msg;
    messageInfo = std::move(info);
    emit eventUserMessage(messageText, messageInfo);
}

// True means only that the load was started, not that the tree is filled: the records arrive later
// through slotListLoaded. On false, error holds the reason.
bool StreamBrowser::loadStreamList(QString &error)
{
    if (!streamStorage) {
        error = QStringLiteral("no storage active");
        return false;
    }
    // What waited for the list shown so far is not done to the next one.
    pendingEdit = PendingEdit();
    pendingStore = PendingStore();
    if (!streamStorage->loadListInBackground(StorageIdent::StreamScreen, error))
        return false;
    // The progress message appears only if the storage is still reading after the call.
    if (streamStorage->isLoading())
        reportEvent(QStringLiteral("Loading the stream list"), QStringLiteral("reading the file"));
    return true;
}

// Events that carry an error are dropped, so a failed load does not touch the tree from here. The
// storage ident is not looked at.
void StreamBrowser::slotStorageEvent(int, int eventType, bool error)
{
    if (error)
        return;
    if (eventType == MStorage::ListLoaded)
        slotListLoaded();
}

void StreamBrowser::slotListLoaded()
{
    // A reload while a long list is still being built starts it again.
    streamStorage->resetRecordList();
    // Replacing the builder drops a half-built one, and the position and the error flag must be
    // reset with it. The first slice runs at once, without waiting for the timer.
    listBuilder = std::make_unique<ItemTreeBuilder>(storageTree);
    listPosition = 0;
    listErrors = false;
    buildListSlice();
}

void StreamBrowser::buildListSlice()
{
    // The timer may fire with no list under construction: when a reload interrupts a long list and
    // finishes in its first slice, the earlier timer start is still due. The builder is null by
    // then and the turn does nothing.
    if (!listBuilder || !streamStorage)
        return;
    const int count = streamStorage->getRecordCount();
    // With 45000 records the slices end at 20000, 40000 and 45000: two turns restart the timer and
    // the third finishes the list.
    const int end = std::min(count, listPosition + kRecordsPerSlice);
    PackedValues record;
    for (; listPosition < end && streamStorage->getRecordValues(listPosition, record); ++listPosition) {
        // The tree shares the storage's record: the list is held once.
        if (listBuilder->addRecord(record))
            continue;
        // A record the builder refuses is printed and left out; the loop then moves on to the next
        // one, so a bad record does not stop the load.
        const QVector<QString> values = record.toVector();
        // Values come from a file: shown escaped, so they cannot act on the terminal.
        Diagnostics::errorLine(QStringLiteral("stream properties mismatch (received %1 out of 5):").arg(values.size()));
        for (int i = 0; i < values.size(); ++i)
            Diagnostics::errorLine(QStringLiteral("prop%1: ").arg(i) + escapedText(values[i]));
        // Kept across slices, since the user is told only once the last slice is done.
        listErrors = true;
    }

    // Sent after every slice, so the screen can show the folders read so far.
    emit eventValuesUpdated(ValuesUpdate::FolderList);
    // A long list goes on between the keys, so the screen never freezes while it loads.
    if (listPosition < count) {
        reportEvent(QStringLiteral("Loading the stream list"),
                    QStringLiteral("%1 of %2 streams").arg(listPosition).arg(count));
        listSliceTimer.start();
        return;
    }
    // Only a list that took several slices showed progress messages that "Stream list loaded" has
    // to replace. Exactly 20000 records fit in one slice and count as not sliced.
    const bool sliced = count > kRecordsPerSlice;
    // Dropping the builder marks the build as finished. The folders the program fills itself are
    // refreshed only now, so that they follow all folders of the list.
    listBuilder.reset();
    refreshRecordingsFolder();
    refreshHistoryFolder();
    refreshSchedulesFolder();
    // The wanted station may sit in any slice, so the selection waits for the whole tree. The flag
    // is cleared first, so that the request is served once.
    if (selectionPending) {
        selectionPending = false;
        selectStation(pendingSelection, pendingFallbackFolder, pendingFallbackRow);
    }
    // One message at most, the most serious first. An empty list without skipped lines is not
    // reported.
    if (listErrors)
        reportEvent(QStringLiteral("Errors in stream storage. Run from command line to see details"),
                    QStringLiteral(""));
    else if (count == 0 && streamStorage->getSkippedLines() > 0)
        reportEvent(QStringLiteral("The stream list holds no records"),
                    escapedText(streamStorage->getStorageDescription()));
    else if (sliced)
        reportEvent(QStringLiteral("Stream list loaded"), QStringLiteral("%1 streams").arg(count));
}

// The cursor row may run past the last line here; fillDisplayList corrects it. In a list of 10
// lines, a step from row 9 gives row 10, which is brought back to 9, so the cursor stays on the
// bottom line while the entries move.
void StreamBrowser::itemNext(unsigned int count)
{
    if (StreamFolder *folder = currentTree->getStreamFolder()) {
        for (unsigned int i = 0; i < count; ++i) {
            folder->nextObject(itemDisplayFolded);
            folder->setCursorRow(folder->getCursorRow() + 1);
        }
    }
    emit eventValuesUpdated(ValuesUpdate::ItemList);
}

// The mirror of itemNext: a step up from row 0 gives -1, which the next display raises to 0.
void StreamBrowser::itemPrev(unsigned int count)
{
    if (StreamFolder *folder = currentTree->getStreamFolder()) {
        for (unsigned int i = 0; i < count; ++i) {
            folder->prevObject(itemDisplayFolded);
            folder->setCursorRow(folder->getCursorRow() - 1);
        }
    }
    emit eventValuesUpdated(ValuesUpdate::ItemList);
}

void StreamBrowser::folderNext()
{
    currentTree->nextObject(folderDisplayFolded);
    currentTree->setCursorRow(currentTree->getCursorRow() + 1);
    // Done before the signal, so that the screen reads the refreshed content of a folder the
    // program fills itself.
    refreshCurrentVirtualFolder();
    emit eventValuesUpdated(ValuesUpdate::FolderList);
}

void StreamBrowser::folderPrev()
{
    currentTree->prevObject(folderDisplayFolded);
    currentTree->setCursorRow(currentTree->getCursorRow() - 1);
    refreshCurrentVirtualFolder();
    emit eventValuesUpdated(ValuesUpdate::FolderList);
}

// A row of 0 or more pins the current entry to that line and the entries move past it; -1 releases
// it.
void StreamBrowser::setFolderDisplayFolded(int row, bool folded)
{
    folderDisplayRow = row;
    folderDisplayFolded = folded;
}

void StreamBrowser::setItemDisplayFolded(int row, bool folded)
{
    itemDisplayRow = row;
    itemDisplayFolded = folded;
}

// Chooses the line of the current entry, lets the object lay itself out around it, then collects
// the lines. A null string stands for a line without an entry. Folded lists keep it as null,
// pinned lists turn it into an empty line so that the pinned row keeps its place, and other lists
// drop it, so they may come out shorter than lines.
int StreamBrowser::fillDisplayList(StreamObject *object, int lines, bool folded, int fixedRow,
                                   QStringList &list, bool &atTop, bool &atBottom)
{
    int row = object->getCursorRow();
    if (fixedRow >= 0) {
        row = fixedRow;
    } else {
        if (row < 0)
            row = 0;
        if (row >= lines)
            row = lines - 1;
    }

    object->resetDisplaySize(folded, lines, row, atTop, atBottom);
    for (int i = 0; i < lines; ++i) {
        const QString line = object->getNextDisplayStr();
        if (folded)
            list.append(line);
        else if (fixedRow >= 0)
            list.append(line.isNull() ? QStringLiteral("") : line);
        else if (!line.isNull())
            list.append(line);
    }

    // Rows past the end of a short list cannot hold the cursor.
    if (row >= list.size())
        row = int(list.size()) - 1;
    // The corrected row is written back for the next step to start from. With 10 lines, three
    // entries and row 7 it becomes 2; an empty list gives -1.
    object->setCursorRow(row);
    return row;
}

int StreamBrowser::getDisplayFolderList(int lines, QStringList &list, bool &atTop, bool &atBottom)
{
    list.clear();
    return fillDisplayList(currentTree, lines, folderDisplayFolded, folderDisplayRow, list, atTop, atBottom);
}

// Without a folder the result is 0 with an empty list, and atTop and atBottom keep their old
// values. The result is therefore an index into list only when list is not empty.
int StreamBrowser::getDisplayItemList(int lines, QStringList &list, bool &atTop, bool &atBottom)
{
    list.clear();
    StreamFolder *folder = currentTree->getStreamFolder();
    if (!folder)
        return 0;
    return fillDisplayList(folder, lines, itemDisplayFolded, itemDisplayRow, list, atTop, atBottom);
}

QString StreamBrowser::getCurrentFolderCaption()
{
    StreamFolder *folder = currentTree->getStreamFolder();
    return folder ? folder->getValue(QStringLiteral("caption")) : QStringLiteral("");
}

void StreamBrowser::getCurrentItemPosition(int &position, int &count) const
{
    position = count = 0;
    StreamFolder *folder = currentTree->getStreamFolder();
    if (!folder || folder->getObjectCount() == 0)
        return;
    count = folder->getObjectCount();
    // An index outside the folder is pulled to its nearest end: index 4 of 12 gives position 5,
    // index -1 gives 1. The clamp needs a count of at least 1, which the return above ensures.
    position = std::clamp(folder->getIndex(), 0, count - 1) + 1;
}

// Any other mode number, including 2 and 3, falls back to the storage tree, so the result is never
// null.
ItemTree *StreamBrowser::treeOfMode(int mode)
{
    switch (mode) {
    case TreeMode::HarvestedLinks: return &harvestTree;
    case TreeMode::InformationList: return &infoTree;
    case TreeMode::StationForm: return &formTree;
    case TreeMode::ScheduleForm: return &scheduleTree;
    default: return &storageTree;
    }
}

// Goes through currentTree, so the item belongs to whichever tree is shown. Callers must expect
// null.
StreamItem *StreamBrowser::currentItem() const
{
    StreamFolder *folder = currentTree->getStreamFolder();
    return folder ? folder->getStreamItem() : nullptr;
}

// The folder's values are set first and the item's overwrite them, so a folder without a current
// item still yields its own details, even when folderOnly is false. text is then the caption
// rather than a url, and the return value does not tell the two apart.
bool StreamBrowser::getCurrentObjectDetails(QString &name, QString &text, QString &descr, bool folderOnly)
{
    StreamFolder *folder = currentTree->getStreamFolder();
    if (!folder)
        return false;
    name = folder->getName();
    text = folder->getValue(QStringLiteral("caption"));
    descr = folder->getValue(QStringLiteral("descr"));
    if (folderOnly)
        return true;
    if (StreamItem *item = folder->getStreamItem()) {
        name = item->getName();
        text = item->getValue(QStringLiteral("url"));
        descr = item->getValue(QStringLiteral("descr"));
    }
    return true;
}

// True says only that there is a folder. Without a current item every output, folder included, is
// left as the caller passed it, so callers should hand in empty values.
bool StreamBrowser::getCurrentStreamObjectDetails(QString &folder, QString &name, QString &url,
                                                  QString &descr, QString &handler,
                                                  QStringList &content, QString &pserv)
{
    StreamFolder *current = currentTree->getStreamFolder();
    if (!current)
        return false;
    if (StreamItem *item = current->getStreamItem()) {
        folder = current->getName();
        name = item->getName();
        url = item->getValue(QStringLiteral("url"));
        descr = item->getValue(QStringLiteral("descr"));
        handler = item->getValue(QStringLiteral("handler"));
        content = item->getContentList();
        pserv = item->getValue(QStringLiteral("pserv"));
    }
    return true;
}

// The error text becomes the message and the recording's name its detail. An event with an empty
// text is not reported, and the last argument is ignored.
void StreamBrowser::slotScheduleEvent(QString recName, QString errorMessage, bool)
{
    // What the schedules did, and what went wrong with them.
    if (!errorMessage.isEmpty())
        reportEvent(errorMessage, recName);
}
