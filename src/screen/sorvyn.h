#pragma once

#include "browser/browsercodes.h"
#include "player/playerstate.h"
#include "screen/messageowner.h"
#include "zelvdialog.h"
#include "themepicture.h"
#include "zelvpopupbox.h"

#include <QChar>
#include <QHash>
#include <QImage>
#include <QSet>
#include <QRegion>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>

#include <memory>

class FFTBox;
class IdlePictures;
class LayerSet;
class QDomElement;
class QKeyEvent;
class QPaintEvent;
class QPainter;
class QTimer;
class ReposStorage;
class Requester;
class Speaker;
class StreamBrowser;
class StreamStorage;
class UIImageType;
class UIType;
class UITextButtonType;
class UITextType;
class XMLParse;
class ZelvLineEdit;
class ZelvMainWindow;

// The stream screen: builds the running system, draws the themed status, dynamic and browse
// panels, and turns keys into the browser's key codes.
class Sorvyn : public ZelvDialog
{
    Q_OBJECT

public:
    enum Section { TopSection = 0, MidSection = 1, BotSection = 2, AllSections = 3 };

    Sorvyn(ZelvMainWindow* parent, const char* name);
    ~Sorvyn() override;

    // Theme
    void LoadWindow(QDomElement& window);
    void parseContainer(QDomElement& element, QString& name, QRect& area);
    void loadField(const QString& container, const QString& name, const QString& text);
    void loadBar(const QString& container, const QString& name, int value);
    void loadIconSource(QString container, QString name, ThemePicture& picture);
    void loadUIImageType(UIImageType* image, QChar code);
    UITextType* findTtype(QString name);

    // Sections and lists
    void invalidateSection(Sorvyn::Section section);
    void updateInvalidated();
    void updateTopView();
    void updateMidView();
    void updateBotView();
    void updateBackground();
    void getItemList();
    void getFolderList();
    void loadListFields(const QString& container, const QString& prefix, QStringList& lines,
                        int cursor);
    int getItemLineCount() const { return itemLines; }
    int getFolderSlotCount() const { return folderSlots; }

    // Keys, messages and dialogs
    bool processAction(QString action);
    void reportEvent(QString msg);
    void playerButtonPush(int button);
    QString popParameterBox(QString text, QString label, bool& cancelled);

    // Status display
    void getStreamStatusValues();
    void getStreamPlayValues();
    void checkShowPlayer();
    bool isMuted() const { return muted; }
    // The name the panels show for the playing stream: a station name the player reported
    // stands in for a bare address.
    QString playingStreamTitle();

    // For tests and tools that look at the running screen.
    XMLParse* getTheme() const { return theme.get(); }
    StreamBrowser* getBrowser() const { return browser.get(); }
    FFTBox* getFFTBox() const { return fftBox; }
    const PlayerState& getPlayerState() const { return playerState; }
    int getMessageOwner() const { return messageOwner; }
    bool getPlayerServiceFlag() const { return playerServiceFlag; }
    ZelvPopupBox* getPopup() const { return popup; }
    ZelvLineEdit* getLineEdit() const { return lineEdit; }
    Speaker* getSpeaker() const { return speaker; }
    // The storage dialog while it is open over the screen (key C), else null.
    ZelvDialog* getStorageDialog() const { return storageDialog; }
    bool getSpeechOn() const { return speechOn; }
    QRect getArea(const QString& container) const;
    IdlePictures* getIdlePictures() const { return idlePictures; }

public slots:
    void slotItemTreeSwitchedTo(int itemTreeLoaded);
    void slotVideoStatusChanged(int videoStatus);
    void slotStorageEvent(int ident, int eventType, bool error);
    void slotUserMessage(QString& msg, QString& info);
    void slotGuardInfoField();
    void slotHarvesterBusy(bool busy, QString message);
    void slotPlayerServiceParameter(QString name, QString type, QString value);
    void slotPlayerServiceDataError(QString error);
    void slotValuesUpdated(int updatedType);
    void slotEditString(QString& line, QString label, bool& cancelled);
    void slotPopResponse();
    void slotFetchReady(bool error, QString& data);
    void playerButton1Pushed();
    void playerButton2Pushed();
    void playerButton3Pushed();
    void playerButtonsReset();
    // The recording lamp and the sleep timer's time left, looked at every second.
    void showTimers();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void loadIconPictures();
    void connectBrowser();
    void createSpectrumBox();
    void drawContainer(const QString& container, int firstLayer, int lastLayer, int context = 0);
    // While a video plays and nothing but the status band repaints, the background is kept
    // for the rows of that band only, and made whole again by the first repaint beyond them.
    QRect backgroundStrip() const;
    qint64 cutBackground();
    // While a video shows: the texts' pictures of the panels it hides, and of the others those
    // not drawn since the last look.
    qint64 releaseIdleTexts();
    qint64 releaseTexts(const QString& container, bool idleOnly);
    UIType* bakeBackdrop(QPixmap& rows) const;
    void restoreBackground();
    void setBackgroundQuietly(const QPixmap& picture);
    UIType* composedGround(LayerSet* set, const QPixmap& texture, int context);
    void watchElements();
    void elementChanged(UIType* element);
    void measureLists();
    int listCursorPosition(bool folders, int cursor) const;
    void setOptionalText(const QString& container, const QString& name, const QString& text);
    void showSelectedDetails(int lineCount);
    void showVolume();
    void setMuted(bool on);
    void playerButtonPushed(UITextButtonType* button, const QString& command);
    const ThemePicture& pictureOf(QChar code) const;
    void toggleSpeech();
    void openStorageDialog();
    // Speaks the row the cursor is on when it is not the one spoken last.
    void speakSelected(const QString& name, const QString& descr, bool force = false);

    std::unique_ptr<XMLParse> theme;
    // Where each element was last drawn: a moved cursor clears its old place too.
    QHash<const UIType*, QRect> elementAreas;
    // Changed while the screen was not shown: their places are learnt when it shows.
    QSet<UIType*> unseenChanges;
    QPainter* painter = nullptr; // while a paint event runs
    QRegion paintRegion;
    int paintedMask = -1; // what the middle and bottom bands were last drawn in full for
    // The middle column's ground while the lists show: the background with the card on it,
    // copied where each repaint would copy the background and blend the card. About 1 MB, so
    // it is dropped whenever the lists are not shown.
    QImage midGround;
    QRect midGroundArea;
    qint64 midGroundTexture = 0;
    qint64 midGroundCard = 0;
    QRect midGroundCardArea;

    QRect statusRect;
    QRect dynRect;
    QRect browseRect;
    QRect videoRect;
    QRect maxVideoRect;
    QRect viewerRect;
    QRect maxViewerRect;

    bool topInvalid = false;
    bool midInvalid = false;
    bool botInvalid = false;

    PlayerState playerState;

    ThemePicture streamPict;
    ThemePicture downloadPict;
    ThemePicture urlPict;
    ThemePicture unknownPict;
    ThemePicture infoPict;
    ThemePicture htmlPict;
    ThemePicture scheduledPict;
    ThemePicture recordingPict;
    ThemePicture recordedPict;
    ThemePicture generalPict;
    ThemePicture headerPict;
    ThemePicture markedPict;
    ThemePicture emptyPict;
    ThemePicture leftPict;
    ThemePicture rightPict;

    // Deleted by ~Sorvyn in a fixed order, the browser first as it uses the storage. The
    // spectrum box is a child widget, deleted there by hand to keep its place in that order.
    std::unique_ptr<ReposStorage> repository;
    std::unique_ptr<StreamStorage> streamStorage;
    std::unique_ptr<StreamBrowser> browser;
    FFTBox* fftBox = nullptr;
    std::unique_ptr<Requester> requester;
    std::unique_ptr<QTimer> guardTimer;
    QTimer* timersTick = nullptr; // a child, as the speaker is
    IdlePictures* idlePictures = nullptr; // a child
    bool backgroundCut = false;    // the palette holds the status band's rows only
    bool backgroundWanted = false; // drawn beyond them since the last sweep
    UIType* bakedBackdrop = nullptr; // the status band's, drawn into those rows
    QString shownRecording;
    QString shownSleep;

    bool pendingRestart = false;
    int itemLines = 7;
    int folderSlots = 4;
    int messageOwner = MessageOwner::Nobody;
    bool harvestMode = false;
    int currentItemTree = TreeMode::StreamList;
    bool playerServiceFlag = false;
    int lastVolume = 0;
    bool muted = false;
    bool volumeKnown = false;
    QString stationName;

    // The cursors go onto the theme's rows and slots, this far from the row's top or the
    // slot's left edge (as the theme placed them); without rows the old fixed steps apply.
    int itemCursorOffset = 0;
    int folderCursorOffset = 0;
    bool itemRowsFromTheme = false;
    bool folderSlotsFromTheme = false;

    UITextButtonType* button1 = nullptr;
    UITextButtonType* button2 = nullptr;
    UITextButtonType* button3 = nullptr;

    Speaker* speaker = nullptr;
    QPointer<ZelvDialog> storageDialog;
    bool speechOn = false;
    QString lastSpokenRow;
    QString lastSpokenTitle;

    QPointer<ZelvPopupBox> popup;
    ZelvLineEdit* lineEdit = nullptr;
    QObject* popResponder = nullptr;
};
