/*
 * Builds the stream screen and ties it to the running system. The constructor makes the storages,
 * loads the theme, creates the browser and wires its signals, then selects the storages and loads
 * the stream list. LoadWindow parses the theme's containers first, which sets the area rectangles
 * that the constructor hands to the browser, and then fills fields, bars and buttons by name. The
 * rest are helpers that look elements up in a container by name and mostly tolerate a theme that
 * lacks them. The destructor takes the parts down in a fixed order.
 */
#include "sorvyn.h"

#include "common/diagnostics.h"
#include "common/fatalexit.h"
#include "screen/idlepictures.h"

#include "speech/speaker.h"
#include "storage/settings.h"

#include "browser/streambrowser.h"
#include "harvester/requester.h"
#include "spectrum/fftbox.h"
#include "storage/reposstorage.h"
#include "storage/selectstorages.h"
#include "storage/settings.h"
#include "storage/storageident.h"
#include "storage/streamstorage.h"

#include "glyphpictures.h"
#include "layerset.h"
#include "uiimagetype.h"
#include "uistatusbartype.h"
#include "uitextbuttontype.h"
#include "uitexttype.h"
#include "xmlparse.h"

#include <QDomElement>
#include <QTimer>

namespace {
const QString kStatusPanel = QStringLiteral("status_panel");
const QString kDynPanel = QStringLiteral("dyn_panel");
const QString kAudioPanel = QStringLiteral("audio_panel");
const QString kBrowsePanel = QStringLiteral("browse_panel");

// Consecutive text elements PREFIX1, PREFIX2, ... of a container.
int countRows(const LayerSet* set, const QString& prefix)
{
    int n = 0;
    // Counting stops at the first gap or at an element that is no text: item1, item2 and item4
    // give 2, and item4 is ignored.
    while (qobject_cast<UITextType*>(set->GetType(prefix + QString::number(n + 1))))
        ++n;
    return n;
}
} // namespace

// The order of the steps matters: the theme must be loaded before the browser gets its rectangles,
// and the signals must be connected before the storages are selected and the list is loaded.
Sorvyn::Sorvyn(ZelvMainWindow* parent, const char* name)
    : ZelvDialog(parent, name, true)
{
    setFocusPolicy(Qt::StrongFocus);

    // Made before the browser, which is given a raw pointer to the stream storage.
    repository = std::make_unique<ReposStorage>();
    streamStorage = std::make_unique<StreamStorage>(QStringLiteral("streams"), QStringLiteral("quivaner"), 2, 0, 1);

    // Has no parent and is not started here; slotUserMessage starts it when a message needs
    // clearing.
    guardTimer = std::make_unique<QTimer>();
    connect(guardTimer.get(), &QTimer::timeout, this, &Sorvyn::slotGuardInfoField);
    timersTick = new QTimer(this);
    timersTick->setInterval(1000);
    connect(timersTick, &QTimer::timeout, this, &Sorvyn::showTimers);
    idlePictures = new IdlePictures(this);
    idlePictures->addReleaser([this] { return cutBackground(); });
    idlePictures->addReleaser([this] { return releaseIdleTexts(); });
    // The spectrum box is made later, or not at all when the setting is off, so the pointer is
    // tested at each call and not captured here.
    idlePictures->addReleaser([this] { return fftBox ? fftBox->releasePictures() : 0; });
    // The lists' composed ground, the glyphs' pictures and the texts' drawing sheet, made again
    // when next needed.
    idlePictures->addReleaser([this] {
        // The sizes are added up before anything is dropped, as they could not be read afterwards;
        // the sum is what this releaser reports as freed.
        const qint64 bytes = midGround.sizeInBytes() + GlyphPictures::bytesHeld() + UITextType::ReleaseSheet();
        midGround = QImage();
        GlyphPictures::clear();
        return bytes;
    });
    speaker = new Speaker(this);
    connect(speaker, &Speaker::failed, this, [this](QString reason) { reportEvent(reason); });
    const QString speechFile = Settings::current().text(Settings::SpeechFile);
    // With a speech file set, espeak-ng's -w option writes the sound to that file instead of
    // playing it. An empty setting leaves the speaker's own command in place.
    if (!speechFile.isEmpty())
        speaker->setCommand(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), speechFile});
    speechOn = Settings::current().value(Settings::Speech) == 1;
    pendingRestart = false;
    // Fallbacks for a theme without numbered rows. They must be set before LoadWindow, because
    // measureLists replaces them with the counts it finds.
    itemLines = 7;
    folderSlots = 4;
    playerServiceFlag = false;

    theme = std::make_unique<XMLParse>(wmult, hmult);
    QDomElement xmldata;
    theme->LoadTheme(xmldata, QStringLiteral("stream"), QStringLiteral("stream-"));
    LoadWindow(xmldata);
    // The screen is built from it: the parsed document would stay for the screen's life.
    xmldata = QDomElement();
    theme->releaseDocument();
    topInvalid = midInvalid = botInvalid = false;

    loadIconPictures();
    watchElements();

    setNoErase();
    // Qt no longer clears the widget before a paint event, so paintEvent has to cover the whole
    // region it is asked for, or old pixels stay.
    setAttribute(Qt::WA_OpaquePaintEvent, true);

    // The rectangles passed on below were filled by parseContainer during LoadWindow; a container
    // the theme lacks leaves an empty rectangle.
    browser = std::make_unique<StreamBrowser>(this, this, streamStorage.get());
    browser->setVideoRect(videoRect);
    browser->setVideoMaxRect(maxVideoRect);
    browser->setViewerRect(viewerRect);
    browser->setViewerMaxRect(maxViewerRect);
    browser->setItemDisplayFolded(-1, false);
    browser->setFolderDisplayFolded(-1, false);
    // Connected before the list is loaded, so that signals sent during the loading already reach
    // the slots.
    connectBrowser();
    timersTick->start();

    requester = std::make_unique<Requester>();
    connect(requester.get(), &Requester::fetchReady, this, &Sorvyn::slotFetchReady);

    // Needs both the theme, for the box's place, and the browser, which delivers the values.
    createSpectrumBox();

    // Must come before selectStorages, or an event raised while the storages are being selected
    // would be missed.
    connect(streamStorage.get(), &MStorage::storageEvent, this, &Sorvyn::slotStorageEvent);

    repository->checkParsers();
    selectStorages(repository.get(), streamStorage.get(), StorageIdent::StreamScreen);
    QString error;
    // A list that fails to load is logged and the screen still comes up; initReady is called in
    // either case.
    if (!browser->loadStreamList(error))
        Diagnostics::errorLine(error);

    browser->initReady();
}

Sorvyn::~Sorvyn()
{
    // The connections end with the browser, so its signals cannot reach a half-dismantled screen.
    browser.reset();
    streamStorage.reset();
    repository.reset();
    guardTimer.reset();
    delete fftBox;
    // The idle pictures' releaser tests this pointer, so it must not keep the deleted box's
    // address.
    fftBox = nullptr;
    requester.reset();
    // The buttons live in the theme; nothing may reach them once it is gone.
    button1 = button2 = button3 = nullptr;
    theme.reset();
}

// Has to run after the browser is made and before it loads anything. eventEditString passes
// references that slotEditString writes its answer into, so that connection must remain a direct
// call: queued, the answer would come too late for the sender.
void Sorvyn::connectBrowser()
{
    connect(browser.get(), &StreamBrowser::eventItemTreeSwitchedTo, this, &Sorvyn::slotItemTreeSwitchedTo);
    connect(browser.get(), &StreamBrowser::eventHarvesterBusy, this, &Sorvyn::slotHarvesterBusy);
    connect(browser.get(), &StreamBrowser::eventVideoStatusChanged, this, &Sorvyn::slotVideoStatusChanged);
    connect(browser.get(), &StreamBrowser::eventUserMessage, this, &Sorvyn::slotUserMessage);
    // showTimers also runs on each one-second tick; this connection makes the recording lamp react
    // without waiting for the next one.
    connect(browser.get(), &StreamBrowser::eventRecorderActive, this, &Sorvyn::showTimers);
    connect(browser.get(), &StreamBrowser::eventValuesUpdated, this, &Sorvyn::slotValuesUpdated);
    connect(browser.get(), &StreamBrowser::eventEditString, this, &Sorvyn::slotEditString);
    connect(browser.get(), &StreamBrowser::eventPlayerServiceParameter, this,
            &Sorvyn::slotPlayerServiceParameter);
    connect(browser.get(), &StreamBrowser::eventPlayerServiceDataError, this,
            &Sorvyn::slotPlayerServiceDataError);
}

void Sorvyn::createSpectrumBox()
{
    // Without the spectrum nothing reads the samples, and nothing draws them.
    if (Settings::current().value(Settings::Spectrum) == 0)
        return;
    // Stays like this when the theme has no "fft" element. The sizes below then come out as -1 - 0
    // + 1 = 0, and the box is made with no extent.
    QRect area(0, 0, 0, 0); // left 0, top 0, right -1, bottom -1
    if (LayerSet* dyn = theme->GetSet(kDynPanel)) {
        if (UIType* fft = dyn->GetType(QStringLiteral("fft")))
            area = fft->GetArea();
    }
    // QRect's right edge is left + width - 1, hence the + 1: left 10 and width 200 give right 209,
    // and 209 - 10 + 1 = 200.
    const int width = area.right() - area.left() + 1;
    const int height = area.bottom() - area.top() + 1;
    // The qMax calls come before the casts, because a negative number turned into unsigned would
    // wrap round to a huge one.
    fftBox = new FFTBox(this, 20, unsigned(qMax(0, area.left())), unsigned(qMax(0, area.top())),
                        unsigned(qMax(0, width)), unsigned(qMax(0, height)));
    connect(browser.get(), &StreamBrowser::eventFFTReady, fftBox, &FFTBox::setPercentage);
    browser->enableFFT(20);
}

void Sorvyn::loadIconPictures()
{
    LayerSet* icons = theme->GetSet(QStringLiteral("myicons"));
    if (!icons)
        return;
    // Pairs each element name in "myicons" with the member that receives its picture; a new icon
    // needs a line here and, if a code selects it, a case in pictureOf.
    const struct {
        const char* name;
        ThemePicture* picture;
    } table[] = {
        {"streampict", &streamPict},       {"downloadpict", &downloadPict},
        {"urlpict", &urlPict},             {"unknownpict", &unknownPict},
        {"infopict", &infoPict},           {"htmlpict", &htmlPict},
        {"scheduledpict", &scheduledPict}, {"recordingpict", &recordingPict},
        {"recordedpict", &recordedPict},   {"generalpict", &generalPict},
        {"headerpict", &headerPict},       {"markedpict", &markedPict},
        {"emptypict", &emptyPict},         {"leftpict", &leftPict},
        {"rightpict", &rightPict},
    };
    for (const auto& entry : table) {
        // An icon that is missing or of another type is skipped without a message, and its member
        // stays an empty picture.
        if (auto* image = qobject_cast<UIImageType*>(icons->GetType(QLatin1String(entry.name))))
            *entry.picture = image->GetPicture();
    }
}

// Works in two passes: the loop parses the containers, and only then can the fields, bars and
// buttons in them be found. Elements other than font and container end the process, so a misspelt
// tag in the theme is fatal.
void Sorvyn::LoadWindow(QDomElement& window)
{
    for (QDomNode child = window.firstChild(); !child.isNull(); child = child.nextSibling()) {
        QDomElement e = child.toElement();
        // Comments and blank text between the tags are nodes too, but not elements.
        if (e.isNull())
            continue;
        if (e.tagName() == QLatin1String("font")) {
            theme->parseFont(e);
        } else if (e.tagName() == QLatin1String("container")) {
            QString name;
            QRect area;
            parseContainer(e, name, area);
        } else {
            Diagnostics::errorLine(QStringLiteral("Unknown element: ") + e.tagName());
            FatalExit::endProcess(FatalExit::ThemeElement);
        }
    }

    // Start texts, replaced as values arrive. A field the theme lacks is logged by loadField and
    // the loading goes on.
    loadField(kStatusPanel, QStringLiteral("statuslabel"), QStringLiteral("status"));
    loadField(kStatusPanel, QStringLiteral("timelabel"), QStringLiteral("time"));
    loadField(kStatusPanel, QStringLiteral("cachelabel"), QStringLiteral("cache"));
    loadField(kStatusPanel, QStringLiteral("stabilitylabel"), QStringLiteral("stability"));
    loadField(kStatusPanel, QStringLiteral("playlabel"), QStringLiteral("player"));
    loadField(kStatusPanel, QStringLiteral("harvestlabel"), QStringLiteral("harvester"));

    loadBar(kStatusPanel, QStringLiteral("playled"), 0);
    loadBar(kStatusPanel, QStringLiteral("harvestled"), 0);
    // Filled once and then hidden: this lamp is switched by showing and hiding it, whereas the
    // other two leds start at 0.
    loadBar(kStatusPanel, QStringLiteral("recled"), 100);
    if (LayerSet* status = theme->GetSet(kStatusPanel)) {
        if (UIType* lamp = status->GetType(QStringLiteral("recled")))
            lamp->SetShown(false);
    }
    loadBar(kStatusPanel, QStringLiteral("cachebar"), 0);
    loadBar(kStatusPanel, QStringLiteral("stabilitybar"), 0);
    loadBar(kDynPanel, QStringLiteral("volumebar"), 0);
    lastVolume = 0;
    muted = false;
    volumeKnown = false;
    showVolume();
    measureLists();

    // Cleared first, so that a theme without the audio panel or one of its buttons leaves null;
    // the code that uses the buttons tests for that.
    button1 = button2 = button3 = nullptr;
    if (LayerSet* audio = theme->GetSet(kAudioPanel)) {
        button1 = qobject_cast<UITextButtonType*>(audio->GetType(QStringLiteral("button1")));
        button2 = qobject_cast<UITextButtonType*>(audio->GetType(QStringLiteral("button2")));
        button3 = qobject_cast<UITextButtonType*>(audio->GetType(QStringLiteral("button3")));
    }
    if (button1) {
        // Stays hidden until the player service sends a text for it, see
        // slotPlayerServiceParameter.
        button1->hide();
        connect(button1, &UITextButtonType::pushed, this, &Sorvyn::playerButton1Pushed);
    }
    if (button2) {
        button2->hide();
        connect(button2, &UITextButtonType::pushed, this, &Sorvyn::playerButton2Pushed);
    }
    if (button3) {
        button3->hide();
        connect(button3, &UITextButtonType::pushed, this, &Sorvyn::playerButton3Pushed);
    }
}

// The theme decides how many rows and slots the lists have and where they lie; the cursors
// follow the rows as laid out, so any row height works.
void Sorvyn::measureLists()
{
    // While these are false, listCursorPosition uses its fixed steps. They become true only if the
    // theme has both the cursor image and at least one row or slot.
    itemRowsFromTheme = folderSlotsFromTheme = false;
    LayerSet* set = theme->GetSet(kBrowsePanel);
    if (!set)
        return;
    const int items = countRows(set, QStringLiteral("item"));
    const int folders = countRows(set, QStringLiteral("folder"));
    // A count of 0 keeps the constructor's default, so the lists never end up with no rows.
    if (items > 0)
        itemLines = items;
    if (folders > 0)
        folderSlots = folders;
    if (auto* cursor = qobject_cast<UIImageType*>(set->GetType(QStringLiteral("item_cursor"))); cursor && items > 0) {
        // With at least one row counted, item1 is known to exist and needs no null test. Example:
        // a cursor at y 38 and item1 at top 40 give an offset of -2, so for a row at top 96 the
        // cursor goes to 94.
        itemCursorOffset = cursor->GetPosition().y() - set->GetType(QStringLiteral("item1"))->GetRelativeArea().top();
        itemRowsFromTheme = true;
    }
    // The same for the folders, which lie side by side, so x and the left edge count here.
    if (auto* cursor = qobject_cast<UIImageType*>(set->GetType(QStringLiteral("folder_cursor"))); cursor && folders > 0) {
        folderCursorOffset = cursor->GetPosition().x() - set->GetType(QStringLiteral("folder1"))->GetRelativeArea().left();
        folderSlotsFromTheme = true;
    }
}

// Gives x for a folder and y for an item. The cursor counts from 0 but the theme's names from 1,
// so cursor 2 looks for "item3".
int Sorvyn::listCursorPosition(bool folders, int cursor) const
{
    LayerSet* set = theme->GetSet(kBrowsePanel);
    const QString row = (folders ? QStringLiteral("folder") : QStringLiteral("item")) + QString::number(cursor + 1);
    UIType* element = set ? set->GetType(row) : nullptr;
    if (folders) {
        if (folderSlotsFromTheme && element)
            return element->GetRelativeArea().left() + folderCursorOffset;
        // Fixed step when no slot can be used: cursor 2 with wmult 1.5 gives 2 * 188 * 1.5 = 564.
        return int(float(cursor) * 188.0f * wmult);
    }
    if (itemRowsFromTheme && element)
        return element->GetRelativeArea().top() + itemCursorOffset;
    // The first row starts at 42 and the rows are 28 apart, both scaled: cursor 2 with hmult 1.5
    // gives 63 + 84 = 147. The fraction is cut off, not rounded.
    return int(42.0f * hmult + float(cursor) * 28.0f * hmult);
}

// The theme does the parsing and returns name and area through the references; here the area is
// kept under the container's name, in any letter case. Other containers are parsed as well, but
// their area is not kept.
void Sorvyn::parseContainer(QDomElement& element, QString& name, QRect& area)
{
    int context = -1;
    theme->parseContainer(element, name, context, area);
    const QString key = name.toLower();
    if (key == QLatin1String("status_panel"))
        statusRect = area;
    else if (key == QLatin1String("dyn_panel"))
        dynRect = area;
    else if (key == QLatin1String("browse_panel"))
        browseRect = area;
    else if (key == QLatin1String("video"))
        videoRect = area;
    else if (key == QLatin1String("maxvideo"))
        maxVideoRect = area;
    else if (key == QLatin1String("viewer"))
        viewerRect = area;
    else if (key == QLatin1String("maxviewer"))
        maxViewerRect = area;
}

// The counterpart of parseContainer: a name added there must be added here too. An unknown name
// and a container the theme lacks both give an empty rectangle.
QRect Sorvyn::getArea(const QString& container) const
{
    const QString key = container.toLower();
    if (key == QLatin1String("status_panel"))
        return statusRect;
    if (key == QLatin1String("dyn_panel"))
        return dynRect;
    if (key == QLatin1String("browse_panel"))
        return browseRect;
    if (key == QLatin1String("video"))
        return videoRect;
    if (key == QLatin1String("maxvideo"))
        return maxVideoRect;
    if (key == QLatin1String("viewer"))
        return viewerRect;
    if (key == QLatin1String("maxviewer"))
        return maxViewerRect;
    return QRect();
}

// Sets the text and nothing more: marking the section for repainting is left to the caller. A
// missing container or field is logged, for fields that may be absent there is setOptionalText.
void Sorvyn::loadField(const QString& container, const QString& name, const QString& text)
{
    LayerSet* set = theme->GetSet(container);
    if (!set) {
        Diagnostics::errorLine(QStringLiteral("Sorvyn: container ") + container + QStringLiteral(" not found"));
        return;
    }
    auto* field = qobject_cast<UITextType*>(set->GetType(name));
    if (!field) {
        Diagnostics::errorLine(QStringLiteral("Sorvyn: UITextType ") + name + QStringLiteral(" not found"));
        return;
    }
    field->SetText(text);
}

// For the fields a theme may leave out without being incomplete.
void Sorvyn::setOptionalText(const QString& container, const QString& name, const QString& text)
{
    LayerSet* set = theme->GetSet(container);
    if (auto* field = set ? qobject_cast<UITextType*>(set->GetType(name)) : nullptr)
        field->SetText(text);
}

// Values are percentages, as the total is fixed at 100. A missing container passes silently, a
// missing bar is logged.
void Sorvyn::loadBar(const QString& container, const QString& name, int value)
{
    LayerSet* set = theme->GetSet(container);
    if (!set)
        return;
    auto* bar = qobject_cast<UIStatusBarType*>(set->GetType(name));
    if (!bar) {
        Diagnostics::errorLine(QStringLiteral("Sorvyn: UIStatusBarType ") + name + QStringLiteral(" not found"));
        return;
    }
    // An unchanged bar is left alone, which saves a refresh when the same value is reported again
    // and again.
    if (bar->GetTotal() == 100 && bar->GetUsed() == value)
        return;
    bar->SetTotal(100);
    bar->SetUsed(value);
    bar->refresh();
}

void Sorvyn::loadIconSource(QString container, QString name, ThemePicture& picture)
{
    LayerSet* set = theme->GetSet(container);
    if (!set)
        return;
    if (auto* image = qobject_cast<UIImageType*>(set->GetType(name))) {
        image->SetImage(picture);
        image->show();
    }
}

// Maps a list row's one-character code to its icon, case-sensitively: 'R' is the recording
// picture, 'r' falls through to the general one. The result refers to a member, so it must not
// outlive the screen.
const ThemePicture& Sorvyn::pictureOf(QChar code) const
{
    switch (code.unicode()) {
    case '~': return streamPict;
    case 'D': return downloadPict;
    case '_': return urlPict;
    case '-': return unknownPict;
    case 'I': return infoPict;
    case 'H': return htmlPict;
    case 'S': return scheduledPict;
    case 'R': return recordingPict;
    case '#': return recordedPict;
    case '>': return headerPict;
    case '!': return markedPict;
    // A default-made QChar is 0 and counts as blank. It still gets a picture, so the one shown
    // before in that row is replaced.
    case ' ':
    case 'E':
    case 0: return emptyPict;
    default: return generalPict;
    }
}

void Sorvyn::loadUIImageType(UIImageType* image, QChar code)
{
    // Null is accepted, so a caller can pass on the result of a failed lookup or cast.
    if (!image)
        return;
    image->SetImage(pictureOf(code));
    image->show();
}

UITextType* Sorvyn::findTtype(QString name)
{
    LayerSet* status = theme->GetSet(kStatusPanel);
    if (!status)
        return nullptr;
    // The status panel is searched first, so a name present in both panels means the field there.
    if (auto* field = qobject_cast<UITextType*>(status->GetType(name)))
        return field;
    LayerSet* audio = theme->GetSet(kAudioPanel);
    if (!audio)
        return nullptr;
    return qobject_cast<UITextType*>(audio->GetType(name));
}
