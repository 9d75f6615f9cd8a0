#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>

#include "spectrum/spectrum.h"
#include "tree/itemtree.h"
#include "tree/itemtreebuilder.h"

class FFTConverter;
class NewUrl;
class PlayerService;
class QEvent;
class QWidget;
class RecorderManager;
class SampleObject;
class StreamFolder;
class StreamHarvester;
class StreamItem;
class StreamStatus;
class StreamStorage;
class QTimer;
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
    bool eventFilter(QObject *watched, QEvent *event) override;

    QString getHarvestedLink();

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
    void timerSaysFullScreen();
    void slotScheduleEvent(QString recName, QString errorMessage, bool isScheduled);
    void handleExternalURI(QString uri);
    void slotDownloadFinished(QString url, bool error, QString errorMessage);
    void slotPlayerServiceParameter(QString name, QString type, QString value);
    void slotPlayerServiceDataError(QString error);
    void slotVideoStatusChanged(int videoStatus);

private:
    int fillDisplayList(StreamObject *object, int lines, bool folded, int fixedRow, QStringList &list,
                        bool &atTop, bool &atBottom);
    StreamItem *currentItem() const;
    StreamObject *selectedObject() const;
    void streamUndetected();
    void harvestItem(StreamItem *item, const QString &url);
    void playHarvestedLink(const NewUrl &link);
    void listHarvestedLinks();
    ItemTree *treeOfMode(int mode);
    // Adds the next slice of the loaded list to the storage tree.
    void buildListSlice();

    StreamStatus *player = nullptr;
    StreamHarvester *harvester = nullptr;
    StreamStorage *streamStorage = nullptr; // borrowed
    RecorderManager *recorderManager = nullptr;
    ItemTree storageTree;
    ItemTree infoTree;
    ItemTree harvestTree; // the links of the page harvested last, while listed
    ItemTree *currentTree = nullptr;
    int treeMode = 0; // 0 storage list, 1 harvested links, 4 information list
    int previousTreeMode = 0;
    unsigned int customParameterCount = 0;
    QString messageText;
    QString messageInfo;
    bool playedItemMarked = false;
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

    // Records added to the storage tree per turn of the event loop.
    static constexpr int kRecordsPerSlice = 20000;
    std::unique_ptr<ItemTreeBuilder> listBuilder; // while a loaded list is being built
    int listPosition = 0;
    bool listErrors = false;
    QTimer listSliceTimer;
};

// A copy of the text, percent-encoded for use inside an address.
QString urlenc(QString text);
