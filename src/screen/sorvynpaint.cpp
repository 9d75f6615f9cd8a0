#include "sorvyn.h"

#include "common/diagnostics.h"
#include "screen/idlepictures.h"

#include "browser/streambrowser.h"
#include "storage/storageident.h"
#include "storage/streamstorage.h"

#include "layerset.h"
#include "uiimagetype.h"
#include "uitexttype.h"
#include "xmlparse.h"
#include "zelvmainwindow.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

qint64 pixels(const QRect& r)
{
    return r.isEmpty() ? 0 : qint64(r.width()) * r.height();
}

// The region's rectangles with the pieces of one rectangle joined again that its bands cut
// apart where something beside it starts or ends: each piece would be a clip of its own, and
// a text under several clips draws all its glyphs for each.
std::vector<QRect> joinedRects(const QRegion& region)
{
    std::vector<QRect> joined;
    for (const QRect& rect : region) {
        auto above = std::find_if(joined.begin(), joined.end(), [&rect](const QRect& r) {
            return r.left() == rect.left() && r.right() == rect.right() && r.bottom() + 1 == rect.top();
        });
        if (above != joined.end())
            above->setBottom(rect.bottom());
        else
            joined.push_back(rect);
    }
    return joined;
}

const QString kBrowsePanel = QStringLiteral("browse_panel");
const QString kStatusPanel = QStringLiteral("status_panel");
const QString kDynPanel = QStringLiteral("dyn_panel");

// The container's picture under all the rest (its first element, an image drawn at order 0 in
// every context) when it can be drawn once onto the background given, which must cover the
// container at a ratio of 1; else null.
UIImageType* groundCard(LayerSet* set, const QPixmap& background)
{
    const std::vector<UIType*> elements = set->GetAllTypes();
    auto* card = elements.empty() ? nullptr : qobject_cast<UIImageType*>(elements.front());
    if (!card || !card->isShown() || card->getOrder() != 0 || card->GetContext() != -1 || card->GetImage().isNull()
        || background.isNull() || !background.rect().contains(set->GetAreaRect())
        || !qFuzzyCompare(background.devicePixelRatio(), 1.0))
        return nullptr;
    return card;
}
} // namespace

void Sorvyn::invalidateSection(Sorvyn::Section section)
{
    switch (section) {
    case MidSection:
        midInvalid = true;
        break;
    case BotSection:
        botInvalid = true;
        break;
    case AllSections:
        topInvalid = midInvalid = botInvalid = true;
        break;
    default:
        topInvalid = true;
        break;
    }
}

void Sorvyn::updateInvalidated()
{
    QRect area;
    if (topInvalid)
        area = area.united(statusRect);
    if (midInvalid)
        area = area.united(dynRect);
    if (botInvalid)
        area = area.united(browseRect);
    // The bands show other elements once the player or the lists come forward.
    if (playerState.getShownMask() != paintedMask) {
        area = area.united(dynRect).united(browseRect);
        paintedMask = playerState.getShownMask();
    }
    if (topInvalid && midInvalid && botInvalid)
        area = maxVideoRect;
    update(area);
    topInvalid = midInvalid = botInvalid = false;
}

void Sorvyn::paintEvent(QPaintEvent* event)
{
    const QRect r = event->rect();
    if (!backgroundStrip().contains(r)) {
        backgroundWanted = true;
        if (backgroundCut)
            restoreBackground();
    }
    QPainter screen(this);
    painter = &screen;
    paintRegion = event->region();
    if (playerState.getShownMask() != paintedMask) {
        // Changed without a word to the screen: the bands follow in the next frame.
        paintedMask = playerState.getShownMask();
        update(dynRect.united(browseRect));
    }
    if (r == maxVideoRect)
        updateBackground();
    if (r.intersects(statusRect))
        updateTopView();
    if (r.intersects(dynRect))
        updateMidView();
    if (r.intersects(browseRect))
        updateBotView();
    painter = nullptr;
    // Watched from the video's first frame on screen: what it drew is the last use until the
    // panels around the video repaint.
    const bool video = playerState.getShownMask() == PlayerState::ShowVideo;
    if (video && !idlePictures->isWatching())
        backgroundWanted = false;
    idlePictures->setWatching(video);
}

QRect Sorvyn::backgroundStrip() const
{
    return QRect(0, 0, width(), statusRect.bottom() + 1);
}

qint64 Sorvyn::cutBackground()
{
    const bool wanted = std::exchange(backgroundWanted, false);
    if (wanted || backgroundCut || playerState.getShownMask() != PlayerState::ShowVideo)
        return 0;
    const QBrush brush = palette().brush(QPalette::Window);
    if (brush.style() != Qt::TexturePattern)
        return 0;
    QPixmap whole = brush.texture();
    const QRect strip = backgroundStrip().intersected(whole.rect());
    if (strip.isEmpty() || strip == whole.rect())
        return 0;
    // At the origin, as the whole was: the band's rectangles are copied from the same place.
    QPixmap rows = whole.copy(strip);
    bakedBackdrop = bakeBackdrop(rows);
    const qint64 bytes = qint64(whole.width()) * (whole.height() - rows.height()) * whole.depth() / 8;
    whole = QPixmap();
    mainWindow()->releaseBackground();
    setBackgroundQuietly(rows);
    backgroundCut = true;
    return bytes;
}

qint64 Sorvyn::releaseIdleTexts()
{
    if (playerState.getShownMask() != PlayerState::ShowVideo)
        return 0;
    // The lists and the audio panel are hidden behind the video; of the rest, what was not
    // drawn since the last look is drawn seldom (the status band draws its own each second).
    const QString hidden[] = {kBrowsePanel, QStringLiteral("audio_panel")};
    const QString shown[] = {kStatusPanel, kDynPanel, QStringLiteral("video_panel")};
    qint64 bytes = 0;
    for (const QString& name : hidden)
        bytes += releaseTexts(name, false);
    for (const QString& name : shown)
        bytes += releaseTexts(name, true);
    return bytes;
}

qint64 Sorvyn::releaseTexts(const QString& container, bool idleOnly)
{
    LayerSet* set = theme->GetSet(container);
    if (!set)
        return 0;
    qint64 bytes = 0;
    for (UIType* element : set->GetAllTypes()) {
        if (auto* text = qobject_cast<UITextType*>(element))
            bytes += idleOnly ? text->ReleasePictureIfIdle() : text->ReleasePicture();
    }
    return bytes;
}

// The status band's backdrop drawn into its rows of the background: while they are all that is
// kept of it, the backdrop's own picture need not be. The backdrop, or null when it cannot be.
UIType* Sorvyn::bakeBackdrop(QPixmap& rows) const
{
    LayerSet* set = theme->GetSet(kStatusPanel);
    if (!set)
        return nullptr;
    UIImageType* card = groundCard(set, rows);
    if (!card)
        return nullptr;
    const QRect area = set->GetAreaRect();
    QPainter ground(&rows);
    ground.translate(area.topLeft());
    card->Draw(&ground, 0, 0);
    // Kept in the rows now: that drawing was its last use.
    card->GetPicture().forgetUse();
    return card;
}

void Sorvyn::restoreBackground()
{
    backgroundCut = false;
    bakedBackdrop = nullptr;
    setBackgroundQuietly(mainWindow()->background(size()));
}

void Sorvyn::setBackgroundQuietly(const QPixmap& picture)
{
    QPalette pal = palette();
    pal.setBrush(QPalette::Window, QBrush(picture));
    // The same pixels either way: a palette change would draw the whole screen again.
    // Updates are off for the change only, not through setUpdatesEnabled(), which asks for
    // that repaint when they come back on.
    const bool off = testAttribute(Qt::WA_UpdatesDisabled);
    setAttribute(Qt::WA_UpdatesDisabled, true);
    setPalette(pal);
    setAttribute(Qt::WA_UpdatesDisabled, off);
}

// Draws the part of the container inside the paint event's region. The backing store
// already composes the frame off screen, so no half-drawn panel shows.
void Sorvyn::drawContainer(const QString& container, int firstLayer, int lastLayer, int context)
{
    LayerSet* set = theme->GetSet(container);
    if (!set || !painter)
        return;
    const QRect area = set->GetAreaRect();
    if (area.width() <= 0 || area.height() <= 0)
        return;
    const QRegion clip = paintRegion.intersected(area);
    if (clip.isEmpty())
        return;
    // One rectangle at a time: under a clip of several rectangles the raster engine fills and
    // blends span by span, handing tall fills to its worker threads, which costs more than the
    // drawing itself. Elements are cached pictures, so one drawn twice is cheap.
    const QBrush background = palette().brush(QPalette::Window);
    const QPixmap texture = background.style() == Qt::TexturePattern ? background.texture() : QPixmap();
    UIType* card = container == kDynPanel ? composedGround(set, texture, context) : nullptr;
    UIType* baked = container == kStatusPanel && backgroundCut ? bakedBackdrop : nullptr;
    const std::vector<UIType*> elements = card || baked ? set->GetAllTypes() : std::vector<UIType*>();
    QPainter& p = *painter;
    for (const QRect& rect : joinedRects(clip)) {
        p.save();
        p.setClipRect(rect);
        const bool fromGround = card && midGroundArea.contains(rect);
        const bool fromTexture = !fromGround && !texture.isNull() && texture.rect().contains(rect);
        if (fromGround) {
            p.drawImage(rect.topLeft(), midGround, rect.translated(-midGroundArea.topLeft()));
        } else if (fromTexture) {
            p.drawPixmap(rect, texture, rect);
        } else {
            p.setBrushOrigin(0, 0);
            p.fillRect(rect, background);
        }
        // What the ground or the background already holds is not drawn over again.
        UIType* drawnBelow = fromGround ? card : fromTexture ? baked : nullptr;
        p.translate(area.topLeft());
        const QRegion within(rect.translated(-area.topLeft()));
        for (int layer = firstLayer; layer <= lastLayer; ++layer) {
            if (layer != 0 || !drawnBelow) {
                set->Draw(&p, layer, context, within);
                continue;
            }
            for (UIType* element : elements)
                if (element != drawnBelow)
                    element->Draw(&p, layer, context, within);
        }
        p.restore();
    }
}

// The card under the middle column while the lists show, drawn once onto the background; the
// card, or null (and the picture dropped) when there is none to compose.
UIType* Sorvyn::composedGround(LayerSet* set, const QPixmap& texture, int context)
{
    UIImageType* card = context == int(PlayerState::ShowBrowser) ? groundCard(set, texture) : nullptr;
    const QRect area = set->GetAreaRect();
    if (!card) {
        midGround = QImage();
        return nullptr;
    }
    const qint64 cardKey = card->GetImage().cacheKey();
    if (midGround.isNull() || midGroundArea != area || midGroundTexture != texture.cacheKey() || midGroundCard != cardKey
        || midGroundCardArea != card->GetArea()) {
        midGround = QImage(area.size(), QImage::Format_RGB32);
        QPainter ground(&midGround);
        ground.drawPixmap(QPoint(0, 0), texture, area);
        card->Draw(&ground, 0, context);
        midGroundArea = area;
        midGroundTexture = texture.cacheKey();
        midGroundCard = cardKey;
        midGroundCardArea = card->GetArea();
    }
    return card;
}

void Sorvyn::watchElements()
{
    for (const char* name : {"status_panel", "dyn_panel", "browse_panel", "audio_panel", "video_panel", "maxvideo"}) {
        LayerSet* set = theme->GetSet(QString::fromLatin1(name));
        if (!set)
            continue;
        for (UIType* element : set->GetAllTypes()) {
            elementAreas.insert(element, element->GetArea());
            connect(element, &UIType::requestUpdate, this, [this, element] { elementChanged(element); });
        }
    }
}

// A changed row, text or lamp is drawn again on its own, not with its whole panel.
void Sorvyn::elementChanged(UIType* element)
{
    // A screen not shown has nothing on it to draw again, and it is drawn whole when it shows:
    // the place a text takes is not worth its layout (and the font set's loading) until then.
    if (!isVisible()) {
        unseenChanges.insert(element);
        return;
    }
    QRect& shown = elementAreas[element];
    const QRect now = element->GetDrawnArea();
    // Old and new text mostly overlap: one rectangle around both is one clip and one image to
    // the X server, where the two make up to three of each.
    const QRect both = shown.united(now);
    const qint64 apart = pixels(shown) + pixels(now) - pixels(shown.intersected(now));
    if (pixels(both) * 4 <= apart * 5)
        update(both);
    else
        update(QRegion(shown).united(now));
    shown = now;
}

void Sorvyn::showEvent(QShowEvent* event)
{
    for (UIType* element : std::as_const(unseenChanges))
        elementAreas[element] = element->GetDrawnArea();
    unseenChanges.clear();
    ZelvDialog::showEvent(event);
}

void Sorvyn::hideEvent(QHideEvent* event)
{
    midGround = QImage();
    ZelvDialog::hideEvent(event);
}

void Sorvyn::updateTopView()
{
    drawContainer(kStatusPanel, 0, 8);
}

void Sorvyn::updateMidView()
{
    // The middle band changes with what the bottom one shows: elements with the context 1
    // show while browsing, 2 while a stream plays, 4 while a video plays in the preview.
    // Browsing over a playing stream is browsing: the lists' bit would otherwise match none.
    const int mask = playerState.getShownMask();
    drawContainer(QStringLiteral("dyn_panel"), 0, 1,
                  (mask & PlayerState::ShowBrowser) ? int(PlayerState::ShowBrowser) : mask);
}

void Sorvyn::updateBotView()
{
    const int mask = playerState.getShownMask();
    if (mask == PlayerState::ShowPlayer)
        drawContainer(QStringLiteral("audio_panel"), 0, 8);
    else if (mask == PlayerState::ShowVideo)
        drawContainer(QStringLiteral("video_panel"), 0, 8);
    else
        drawContainer(kBrowsePanel, 0, 8);
}

void Sorvyn::updateBackground()
{
    drawContainer(QStringLiteral("maxvideo"), 0, 8);
}

void Sorvyn::getItemList()
{
    QStringList lines;
    bool atTop = false;
    bool atBottom = false;
    const int cursor = browser->getDisplayItemList(itemLines, lines, atTop, atBottom);
    const QString caption = browser->getCurrentFolderCaption();
    if (harvestMode) {
        loadField(kBrowsePanel, QStringLiteral("browse_title"), QString());
        loadField(kBrowsePanel, QStringLiteral("harvest_title"), caption);
    } else {
        loadField(kBrowsePanel, QStringLiteral("browse_title"), caption);
        loadField(kBrowsePanel, QStringLiteral("harvest_title"), QString());
    }
    loadListFields(kBrowsePanel, QStringLiteral("item"), lines, cursor);

    // Where the user is in a folder longer than the list.
    int position = 0;
    int count = 0;
    browser->getCurrentItemPosition(position, count);
    setOptionalText(kBrowsePanel, QStringLiteral("itemposition"),
                    count > itemLines ? QStringLiteral("%1 / %2").arg(position).arg(count) : QString());
    showSelectedDetails(int(lines.size()));
}

void Sorvyn::showSelectedDetails(int lineCount)
{
    QString name;
    QString address;
    QString descr;
    if (!browser->getCurrentObjectDetails(name, address, descr, lineCount == 0)) {
        name.clear();
        address.clear();
        descr.clear();
    } else if (browser->getTreeMode() == TreeMode::InformationList || browser->inStationForm()) {
        // A line of the information list: all of it, as the row may have cut it off, under
        // the list's caption (which names the stream).
        QString folder;
        QString caption;
        QString folderDescr;
        browser->getCurrentObjectDetails(folder, caption, folderDescr, true);
        descr = name;
        name = caption;
        address.clear();
    }
    speakSelected(name, descr);
    setOptionalText(kDynPanel, QStringLiteral("selected_name"), name);
    setOptionalText(kDynPanel, QStringLiteral("selected_descr"), descr);
    setOptionalText(kDynPanel, QStringLiteral("selected_url"), address);
}

void Sorvyn::getFolderList()
{
    QStringList lines;
    bool atTop = false;
    bool atBottom = false;
    const int cursor = browser->getDisplayFolderList(folderSlots, lines, atTop, atBottom);
    loadListFields(kBrowsePanel, QStringLiteral("folder"), lines, cursor);
    loadIconSource(kBrowsePanel, QStringLiteral("folder_left"), atTop ? emptyPict : leftPict);
    loadIconSource(kBrowsePanel, QStringLiteral("folder_right"), atBottom ? emptyPict : rightPict);
}

void Sorvyn::loadListFields(const QString& container, const QString& prefix, QStringList& lines,
                            int cursor)
{
    LayerSet* set = theme->GetSet(container);
    if (!set) {
        Diagnostics::errorLine(QStringLiteral("Sorvyn: container ") + container + QStringLiteral(" not found"));
        return;
    }
    const bool folders = prefix == QLatin1String("folder");
    const QString imagePrefix = prefix + QStringLiteral("_image");
    const QString cursorName = prefix + QStringLiteral("_cursor");

    bool cursorOnText = false;
    int n = 1;
    for (QString line : std::as_const(lines)) {
        const QString number = QString::number(n);
        if (auto* image = qobject_cast<UIImageType*>(set->GetType(imagePrefix + number))) {
            const QChar code = line.isEmpty() ? QChar(0) : line.at(0);
            line.remove(0, 1);
            loadUIImageType(image, code);
        }
        if (n == cursor + 1)
            cursorOnText = !line.trimmed().isEmpty();
        if (auto* text = qobject_cast<UITextType*>(set->GetType(prefix + number)))
            text->SetText(line);
        else
            Diagnostics::errorLine(QStringLiteral("Sorvyn: UITextType ") + prefix + number + QStringLiteral(" not found"));

        if (auto* mark = qobject_cast<UIImageType*>(set->GetType(cursorName))) {
            if (folders)
                mark->SetPositionX(listCursorPosition(true, cursor));
            else
                mark->SetPositionY(listCursorPosition(false, cursor));
        } else {
            Diagnostics::errorLine(QStringLiteral("Sorvyn: UIImageType ") + cursorName + QStringLiteral(" not found"));
        }
        ++n;
    }
    // A highlight over nothing (an empty folder, a blank row) looks like a fault.
    if (auto* mark = qobject_cast<UIImageType*>(set->GetType(cursorName)))
        mark->SetShown(cursorOnText);

    const int size = folders ? folderSlots : itemLines;
    for (; n <= size; ++n) {
        const QString number = QString::number(n);
        if (auto* text = qobject_cast<UITextType*>(set->GetType(prefix + number)))
            text->SetText(QString());
        if (auto* image = qobject_cast<UIImageType*>(set->GetType(imagePrefix + number)))
            loadUIImageType(image, QChar(' '));
    }
}

void Sorvyn::slotItemTreeSwitchedTo(int itemTreeLoaded)
{
    harvestMode = itemTreeLoaded == TreeMode::HarvestedLinks;
    currentItemTree = itemTreeLoaded;
    invalidateSection(MidSection);
    loadBar(kStatusPanel, QStringLiteral("harvestled"), harvestMode ? 50 : 0);
}

void Sorvyn::slotVideoStatusChanged(int videoStatus)
{
    playerState.videoStatusChanged(PlayerState::VideoStatus(videoStatus));
    invalidateSection(BotSection);
    invalidateSection(MidSection);
    updateInvalidated();
}

void Sorvyn::slotStorageEvent(int ident, int /*eventType*/, bool error)
{
    if (ident != StorageIdent::StreamScreen)
        return;
    if (error)
        reportEvent(streamStorage->getLastError());
}
