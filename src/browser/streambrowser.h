#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

#include "browser/browsercodes.h"
#include "harvester/directoryclient.h"
#include "recorder/schedule.h"
#include "spectrum/spectrum.h"
#include "tree/folderaction.h"
#include "tree/itemtree.h"
#include "tree/itemtreebuilder.h"

class FFTConverter;
class ListChange;
class MStorage;
class NewUrl;
class PlayerService;
class QEvent;
class QWidget;
class RecorderManager;
class SampleObject;
class SleepTimer;
class StreamFolder;
class StreamHarvester;
class StreamItem;
class StreamStatus;
class StreamStorage;
class QTimer;
class TitleList;
class VideoContainer;
class ViewerWindow;

// The controller between the stream storage, the item trees, the player, the harvester, the
// player service and the spectrum pipeline. It never draws: the screen listens to its signals
// and reads its getters.
class StreamBrowser : public QObject
{
    Q_OBJECT

public:
    enum Parameter {
        StreamName = 0,
        StreamDescr = 1,
        StreamUrl = 2,
        StreamStatusText = 3,
        AudioFormat = 4,
        AudioChannels = 5,
        AudioRate = 6,
        AudioBitrate = 7,
        VideoFormat = 8,
        VideoCodec = 9,
        VideoFps = 10,
        VideoBitrate = 11,
        StreamLength = 12,
        StreamTime = 13,
        StreamCache = 14,
        StreamStability = 15,
        StreamVolume = 16
    };

    StreamBrowser(QWidget *parent, QWidget *keyTarget, StreamStorage *storage);
    ~StreamBrowser() override;

    void initReady();
    // Reads the storage's current list, a long one beside the keys, and says so meanwhile;
    // false, with error, when it cannot be started.
    bool loadStreamList(QString &error);

    // Navigation (current tree)
    void itemNext(unsigned int count);
    void itemPrev(unsigned int count);
    void folderNext();
    void folderPrev();

    // Display lists; the result is the row of the current entry in list.
    int getDisplayFolderList(int lines, QStringList &list, bool &atTop, bool &atBottom);
    int getDisplayItemList(int lines, QStringList &list, bool &atTop, bool &atBottom);
    void setFolderDisplayFolded(int row, bool folded);
    void setItemDisplayFolded(int row, bool folded);

    QString getCurrentFolderCaption();
    // The current entry's place in its folder, from 1, and the folder's size; 0 and 0 when
    // there is no folder or it is empty.
    void getCurrentItemPosition(int &position, int &count) const;
    bool getCurrentObjectDetails(QString &name, QString &text, QString &descr, bool folderOnly);
    bool getCurrentStreamObjectDetails(QString &folder, QString &name, QString &url, QString &descr,
                                       QString &handler, QStringList &content, QString &pserv);
    int getTreeMode() const { return treeMode; }
    // The current item of the shown tree, or null.
    StreamItem *getCurrentStreamItem() const { return currentItem(); }

    void reportEvent(const QString &msg, QString info);

    // Playing
    void initStream();
    QString getStreamParameter(Parameter parameter);
    unsigned int getStreamCustomParameterCount() const { return customParameterCount; }
    QString getStreamCustomParameter(unsigned int index, QString &area, QString &title);
    void setVideoRect(QRect &rect);
    void setVideoMaxRect(QRect &rect);
    void showVideo();
    void hideVideo();
    void enableFFT(int points);
    void samplerActive(bool on);
    bool videoShows() const;
    bool isSampling() const { return sampler != nullptr; }

    // Information list and viewer
    void setInfoMode(bool on);
    void showHtmlViewer();
    void showViewer(QString &text);
    void hideViewer();
    void setViewerRect(QRect &rect);
    void setViewerMaxRect(QRect &rect);

    // Keys and folder commands
    bool handlePressedKey(int code);
    void checkFolderCommand();
    int getCurrentFolderAction();
    void markStreamItem();
    void setHarvestMode();
    void storeItemInFolder(QString folder, QString name, QString url, QString descr, QString handler);
    void storeLinkInFolder(QString folder);
    void storeSiteInFolder(QString folder);
    void storeStationInFolder(QString folder);
    // Y: a picker of folders for the marked streams (or the one at hand: the selected row, a
    // stream opened from the command line while it plays); addresses the folder has already
    // are left out.
    void storeMarkedStreams();
    // Votes for the playing station of the directory; the answer is reported.
    void voteForPlayingStation();
    bool eventFilter(QObject *watched, QEvent *event) override;

    QString getHarvestedLink();

    // Recording: R starts a recording of the playing network stream, or stops it.
    void toggleRecording();
    bool isRecording(const QString &url) const;
    // "REC 12:34  5.2 MB" while any recording runs, else "".
    QString getRecordingSummary() const;
    RecorderManager *getRecorderManager() const { return recorderManager; }

    // Sleep timer: each call steps through 15, 30, 60, 90 minutes and off.
    void cycleSleepTimer();
    // "sleep 29:41" while the timer runs, "sleep: fading" at its end, else "".
    QString getSleepSummary() const;
    // For tests: the length of a minute and of the fade.
    void setSleepTiming(int minuteMs, int fadeMs);
    SleepTimer *getSleepTimer() const { return sleepTimer.get(); }

    // What played: L likes the title that plays; the History folder lists the titles.
    void likeCurrentTitle();
    void exportLikes();
    // "yyyy-MM-dd HH:mm  title" of the station's last titles, newest first.
    QStringList getLastTitles(const QString &url, int count) const;

    // Schedules: T opens the form for the selected station; arrows change it.
    void openScheduleForm();
    // For tests: how fast a wake-up's volume rises.
    void setWakeRise(int stepMs, int steps) { wakeStepMs = stepMs; wakeSteps = steps; }

    // The station form (TreeMode::StationForm): a station of the user's list as rows of fields
    // and commands, driven by Up/Down/Enter/Escape.
    // The older names of its tree mode, its key code and the folder action of its rows.
    enum { StationFormMode = TreeMode::StationForm };
    enum { EditItemKey = BrowserKey::EditItem, StationFormRowAction = FolderAction::StationFormRow };
    void openStationForm();
    bool inStationForm() const { return treeMode == TreeMode::StationForm; }

public slots:
    void signalPlayerService(QString command);

signals:
    void eventItemTreeSwitchedTo(int itemTreeLoaded);
    void eventHarvesterBusy(bool busy, QString message);
    void eventVideoStatusChanged(int videoStatus);
    void eventUserMessage(QString &msg, QString &info);
    void eventValuesUpdated(int eventUpdatedType);
    void eventFFTReady(Spectrum *spectrum);
    void eventRecorderActive(bool active);
    void eventEditString(QString &line, QString label, bool &cancelled);
    void eventPlayerServiceParameter(QString name, QString type, QString value);
    void eventPlayerServiceDataError(QString error);

private slots:
    void streamStatusChanged();
    void streamPollEvent();
    void streamPlayerProblem(int end, const QString &message);
    void harvesterReady(int type, uint count);
    void harvesterShowError(QString line1, QString line2);
    void slotStorageEvent(int ident, int eventType, bool error);
    void slotFFTReady(SpectrumValues *values);
    void slotListLoaded();
    void slotChangeSaved(int ident, bool saved, bool reloaded, const QString &error);
    void timerSaysFullScreen();
    void slotScheduleEvent(QString recName, QString errorMessage, bool isScheduled);
    void slotRecordingsChanged();
    void slotRecorderMessage(QString message);
    void noteTitle(const QString &title);
    void slotWakeUp(QString name, QString url);
    void handleExternalURI(QString uri);
    void slotDownloadFinished(QString url, bool error, QString errorMessage);
    void slotPlayerServiceParameter(QString name, QString type, QString value);
    void slotPlayerServiceDataError(QString error);
    void slotVideoStatusChanged(int videoStatus);
    void slotDirectoryAnswered(DirectoryClient::Request request, bool ok, QString message);

private:
    int fillDisplayList(StreamObject *object, int lines, bool folded, int fixedRow, QStringList &list,
                        bool &atTop, bool &atBottom);
    StreamItem *currentItem() const;
    StreamObject *selectedObject() const;
    void streamUndetected();
    void harvestItem(StreamItem *item, const QString &url);
    void playHarvestedLink(const NewUrl &link);
    // The servers of one station: true when they were started.
    bool playStationServers(const QList<NewUrl *> &links);
    // Harvests url; when it is the playlist that is a stored station's own address, its
    // entries are that station's servers.
    void fetchStationData(const QString &url, const QString &name, const QString &descr, const QString &handler);
    void listHarvestedLinks();
    // A station of the directory starts playing: its click is counted, its vote kept.
    void noteDirectoryStation(const QString &url, const QString &click, const QString &vote);
    // A parser's own address, harvested without download ("*" handler).
    static bool isParserAddress(const QString &url, const QString &handler);
    ItemTree *treeOfMode(int mode);
    // The folders the program fills itself, after those of the list; kind tells them apart
    // from a stored folder of the same name.
    StreamFolder *virtualFolder(const QString &kind, const QString &name, bool create);
    static bool isVirtualFolder(StreamObject *folder);
    void refreshRecordingsFolder();
    void refreshCurrentVirtualFolder();
    void loadTitleLists();
    void refreshHistoryFolder();
    void addLastTitlesTo(StreamFolder *information, const QString &url);
    void showFormValues();
    bool handleFormKey(int code);
    void saveScheduleForm();
    void closeScheduleForm();
    void refreshSchedulesFolder();
    void deleteSelectedSchedule();
    void riseVolumeAfterWakeUp();
    void createSleepTimer();
    void connectSleepTimer();
    void restoreVolumeAfterSleep();
    // Adds the next slice of the loaded list to the storage tree.
    void buildListSlice();

    // Station form
    struct StationForm
    {
        enum Choice { NoChoice, ConfirmDelete, ConfirmDeleteFolder, PickFolder };
        QVector<QString> original; // the station as stored; empty for a new one
        int occurrence = 0;        // which of several equal records it is
        QVector<QString> values;   // as edited
        Choice choice = NoChoice;
        QStringList folders;       // offered by the folder picker
        // The picker stores these streams (folder values empty) instead of moving a station.
        QList<QVector<QString>> storing;
        QList<QVector<QString>> pageLinks; // a harvested page's links, offered as a new folder
        QString pageName;
    };
    void showStationForm(int row);
    void stationFormRow(int row);
    void editStationField(int field);
    void saveStationForm();
    void leaveStationForm();
    void newStationInFolder(const QString &folder);
    void askNewFolder();
    void askRenameFolder();
    void openFolderPicker();
    void importPlaylist();
    void exportStations(bool folderOnly);
    // Makes the change, rebuilds the list and puts the cursor on select (folder, values);
    // false, and the user told why, when the change was refused.
    bool applyListChange(const ListChange &change, const QVector<QString> &select, int fallbackRow);
    // The same with a long list saved beside the keys: done runs once the change is saved,
    // failed once it was not (the user told why either way).
    void applyListChange(const ListChange &change, const QVector<QString> &select, int fallbackRow,
                         std::function<void()> done, std::function<void()> failed = {});
    // A long list is saved, and read, beside the keys.
    bool longList() const;
    // Tells the user the list is being read or saved, when it is: true then.
    bool refuseWhileListBusy();
    void selectStation(const QVector<QString> &values, int fallbackFolder, int fallbackRow);
    QStringList storedFolderNames() const;
    QList<QVector<QString>> streamsToStore() const;
    void storeStreamsIn(const QString &folder);
    // The place after the last record of a folder in the storage (-1 when it has none), and
    // the addresses stored in it.
    static int storedFolderEnd(const MStorage &storage, const QString &folder, QSet<QString> *urls = nullptr);
    void importHarvestedPage();

    ItemTree formTree;
    StationForm form;
    // Where the cursor goes once the list being built is complete.
    QVector<QString> pendingSelection;
    int pendingFallbackRow = 0;
    int pendingFallbackFolder = 0;
    bool selectionPending = false;
    // A store being saved beside the GUI thread, finished by slotChangeSaved.
    struct PendingStore
    {
        std::shared_ptr<ListChange> change;
        QList<QVector<QString>> streams;
        QVector<QString> select;
        int fromMode = 0;
    };
    PendingStore pendingStore;
    // A change of the station form, the page import or the F keys saved beside the GUI
    // thread, finished by slotChangeSaved.
    struct PendingEdit
    {
        std::shared_ptr<ListChange> change;
        QVector<QString> select;
        bool selectAfter = true;
        int fallbackRow = 0;
        QString failText;
        std::function<void()> done;
        std::function<void()> failed;
    };
    PendingEdit pendingEdit;
    void finishEdit(bool saved, bool reloaded, const QString &error);

    StreamStatus *player = nullptr;
    StreamHarvester *harvester = nullptr;
    StreamStorage *streamStorage = nullptr; // borrowed
    RecorderManager *recorderManager = nullptr;
    ItemTree storageTree;
    ItemTree infoTree;
    ItemTree harvestTree; // the links of the page harvested last, while listed
    ItemTree *currentTree = nullptr;
    int treeMode = TreeMode::StreamList;
    int previousTreeMode = TreeMode::StreamList;
    unsigned int customParameterCount = 0;
    QString messageText;
    QString messageInfo;
    bool playedItemMarked = false;
    QString stationAddress;  // the stored station's own address played last, templates aside
    QString externalAddress; // the address given from the command line, played last
    QString stationPlaylist; // the harvest under way of a station's own playlist, or empty
    QTimer *fullScreenTimer = nullptr; // a marked stream's switch to full screen, owned
    QWidget *keyTarget = nullptr; // borrowed
    bool itemDisplayFolded = false;
    int itemDisplayRow = -1;
    bool folderDisplayFolded = false;
    int folderDisplayRow = -1;
    SampleObject *sampler = nullptr;
    FFTConverter *fftConverter = nullptr;
    // Guarded: both are children of the parent widget, which may go first.
    QPointer<VideoContainer> videoContainer;
    QPointer<ViewerWindow> viewer;
    QRect viewerRect;
    QRect viewerMaxRect;
    int lastStatus = 1;
    PlayerService *playerService = nullptr;
    std::unique_ptr<SleepTimer> sleepTimer;
    std::unique_ptr<TitleList> history;
    std::unique_ptr<TitleList> likes;
    QString lastTitle;    // the last "now playing" title noted
    QString lastTitleUrl; // and the stream it came from
    bool historySaveFailed = false;
    ItemTree scheduleTree; // the schedule form, while it shows
    Schedule scheduleForm;
    int pendingDelete = -1; // the schedule a first Enter asked to delete
    bool wakeRising = false;
    int wakeStepMs = 1000; // a wake-up's volume rises over about 30 s
    int wakeSteps = 30;
    int fadeFromVolume = -1;   // the volume the sleep fade started from
    int volumeAfterSleep = -1; // given back to the next stream after a sleep

    // Records added to the storage tree per turn of the event loop.
    static constexpr int kRecordsPerSlice = 20000;
    std::unique_ptr<ItemTreeBuilder> listBuilder; // while a loaded list is being built
    int listPosition = 0;
    bool listErrors = false;
    QTimer listSliceTimer;
    DirectoryClient *directory = nullptr;
    QString directoryStreamUrl; // the directory station played last, and its vote address
    QString directoryVoteUrl;
};

// A copy of the text, percent-encoded for use inside an address.
QString urlenc(QString text);
