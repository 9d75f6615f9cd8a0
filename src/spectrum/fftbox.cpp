#include "spectrum/fftbox.h"

#include "common/diagnostics.h"
#include "common/fatalexit.h"
#include "player/x11functions.h"
#include "spectrum/serverpictures.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

const QColor fftLow(7, 153, 0);
const QColor fftMid(208, 211, 0);
const QColor fftHigh(239, 237, 237);

FFTBox::FFTBox(QWidget *parent, int bars, unsigned x, unsigned y, unsigned width,
               unsigned height)
    : QWidget(parent), bars(bars), backgroundTimer(this)
{
    if (bars > 100) {
        Diagnostics::warning(QStringLiteral("gauge supports 100 bars max"));
        FatalExit::endProcess(FatalExit::SpectrumSettings);
    }
    barWidth = bars > 0 ? (int(width) - 2 * bars + 2) / bars : 1;
    if (barWidth < 1)
        barWidth = 1;
    boxWidth = bars * barWidth + 2 * bars - 1;
    setGeometry(int(x), int(y), boxWidth, int(height));
    // The box covers itself with its background copy: a frame must not repaint the screen
    // under it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    shownTops.assign(std::size_t(qMax(0, bars)), int(height));
    QWidget::setVisible(false);

    // Give the screen time to paint itself before its content is copied.
    backgroundTimer.setSingleShot(true);
    connect(&backgroundTimer, &QTimer::timeout, this, &FFTBox::buildFFTBackground);
    backgroundTimer.start(firstPaintDelayMs);
}

FFTBox::~FFTBox() = default;

void FFTBox::setPercentage(Spectrum *percent)
{
    spectrum = percent;
    updateChangedBars();
}

void FFTBox::resetDisplay()
{
    if (spectrum)
        for (qint32 &v : spectrum->values)
            v = 0;
    updateChangedBars();
}

int FFTBox::barTop(int bar) const
{
    const int H = height();
    if (!spectrum)
        return H;
    // Whole pixels of the height in 64-bit integers: 100 reaches the top for every height,
    // and no level can overflow.
    const qint64 e = qint64((*spectrum)[bar]) * H / 100;
    return e < 0 ? H : e > H ? 0 : int(H - e);
}

// Ten frames a second: only the bars whose height changed are drawn again, and a frame that
// changes nothing draws nothing.
void FFTBox::updateChangedBars()
{
    QWidget *target = serverTarget();
    const QPoint offset = target ? mapTo(target, QPoint(0, 0)) : QPoint();
    const int H = height();
    QRect dirty;
    for (std::size_t i = 0; i < shownTops.size(); ++i) {
        const int top = barTop(int(i));
        const int shown = shownTops[i];
        if (top == shown)
            continue;
        shownTops[i] = top;
        if (!target) {
            const int from = qMin(top, shown);
            dirty |= QRect(barLeft(int(i)), from, barWidth, H - from);
            continue;
        }
        // Only the rows between the old top and the new one change; the bottom row stays lit.
        const bool rising = top < shown;
        const int end = rising ? shown : qMin(top, H - 1);
        const QRect rows(barLeft(int(i)), qMin(top, shown), barWidth, end - qMin(top, shown));
        if (rows.isEmpty())
            continue;
        serverPictures->copy(rising ? ServerPictures::Lit : ServerPictures::Dark, rows, offset);
        dirty |= rows;
    }
    if (dirty.isEmpty())
        return;
    if (target) {
        serverPictures->flush();
        emit barsCopied(dirty);
    } else {
        update(dirty);
    }
}

// The widget whose X window the server copies a frame into: the box's own once it has one
// (a native sibling, say a video, gives every widget beside it a window), else the nearest
// ancestor's. nullptr when Qt has to paint the frame: where something else of the window
// lies over the box (a popup, a video), Qt composes the two.
QWidget *FFTBox::serverTarget()
{
    if (!serverPictures || !isVisible())
        return nullptr;
    const QWidget *top = window();
    QRect area = rect();
    for (const QWidget *w = this; w != top; w = w->parentWidget()) {
        const QWidget *parent = w->parentWidget();
        area.translate(w->pos());
        if (!parent->rect().contains(area))
            return nullptr;
        const QObjectList &siblings = parent->children();
        for (qsizetype i = siblings.indexOf(const_cast<QWidget *>(w)) + 1; i < siblings.size(); ++i) {
            const auto *sibling = qobject_cast<const QWidget *>(siblings.at(i));
            if (sibling && !sibling->isWindow() && !sibling->isHidden()
                && sibling->geometry().intersects(area))
                return nullptr;
        }
    }
    QWidget *target = internalWinId() ? this : nativeParentWidget();
    if (!target || !target->windowHandle() || !serverPictures->setWindow(target->internalWinId()))
        return nullptr;
    followWindow(target);
    return target;
}

// Exposures of the window the frames go into make Qt paint the box anew. A window new to the
// frames is painted anew at once: Qt's copy of the box may be old, and its first exposure may
// have come before this.
void FFTBox::followWindow(QWidget *target)
{
    QWindow *handle = target->windowHandle();
    if (!handle || exposedWindow == handle)
        return;
    if (exposedWindow)
        exposedWindow->removeEventFilter(this);
    exposedWindow = handle;
    exposedWindow->installEventFilter(this);
    update();
}

bool FFTBox::event(QEvent *event)
{
    // Made native (a native sibling appeared): from now on the frames go into this window.
    if (event->type() == QEvent::WinIdChange && serverPictures && internalWinId())
        followWindow(this);
    return QWidget::event(event);
}

void FFTBox::uploadPictures()
{
    QWidget *target = internalWinId() ? this : nativeParentWidget();
    if (!target || !target->internalWinId() || devicePixelRatioF() != 1.0)
        return;
    serverPictures = ServerPictures::upload(target->internalWinId(), background.toImage(),
                                            segments.toImage());
    if (serverPictures)
        followWindow(target);
}

// What lies behind the box. On X it is read back from the screen: the screen draws only the
// elements that changed, so a rendering of the parent alone can leave holes where its
// ancestors' background shows.
QPixmap FFTBox::backgroundUnder(const QRect &area) const
{
    QWidget *parent = parentWidget();
    QWidget *native = parent->internalWinId() ? parent : parent->nativeParentWidget();
    const bool onX11 = x11AppDisplay() != nullptr;
    if (onX11 && native && native->windowHandle() && native->windowHandle()->isExposed()) {
        const QPoint at = parent->mapTo(native, area.topLeft());
        const QPixmap shown = native->screen()->grabWindow(native->internalWinId(), at.x(), at.y(),
                                                           area.width(), area.height());
        if (shown.size() == area.size())
            return shown;
    }
    return parent->grab(area);
}

bool FFTBox::eventFilter(QObject *watched, QEvent *event)
{
    // Qt's backing store holds an old frame of the box: what the server shows again must be
    // painted anew, not copied from there.
    if (watched == exposedWindow && event->type() == QEvent::Expose)
        update();
    return QWidget::eventFilter(watched, event);
}

void FFTBox::setPainterCol(QPainter &painter, const QColor &colour)
{
    painter.setPen(colour);
    painter.setBrush(QBrush(colour, Qt::SolidPattern));
}

void FFTBox::buildFFTBackground()
{
    // A hidden box is built when it is shown: what lies behind it now may be a video.
    if (ready || tooLow || !wanted)
        return;
    const int boxHeight = height();
    const int f = (boxHeight - 38) / segmentsPerBar;
    if (f < 1) {
        Diagnostics::warning(QStringLiteral("Sorvyn: fft window not large enough"));
        tooLow = true;
        return;
    }
    const QRect area(x(), y(), boxWidth, boxHeight);
    if (parentWidget()) {
        background = backgroundUnder(area);
    } else {
        background = QPixmap(area.size());
        background.fill(Qt::transparent);
    }
    segments = background.copy();

    QPainter painter(&segments);
    for (int i = 0; i < bars; ++i) {
        const int left = barLeft(i);
        for (int k = 0; k < segmentsPerBar; ++k) {
            setPainterCol(painter, k < 5 ? fftLow : k < 10 ? fftMid : fftHigh);
            const int bottom = boxHeight - 1 - k * (f + 2);
            const int top = bottom - f + 1;
            // A 1-pixel pen adds a pixel to the right and bottom: this covers left..right,
            // top..bottom inclusive.
            painter.drawRect(left, top, barWidth - 1, bottom - top);
        }
    }
    painter.end();
    uploadPictures();

    ready = true;
    // A video may have started before the box was ready: its owner hid it then.
    QWidget::setVisible(wanted);
}

void FFTBox::setVisible(bool visible)
{
    wanted = visible;
    QWidget::setVisible(visible);
    if (!ready && visible && !tooLow && !backgroundTimer.isActive())
        backgroundTimer.start(firstPaintDelayMs);
}

qint64 FFTBox::releasePictures()
{
    if (!ready || wanted)
        return 0;
    const auto bytesOf = [](const QPixmap &p) { return qint64(p.width()) * p.height() * p.depth() / 8; };
    const qint64 bytes = bytesOf(background) + bytesOf(segments);
    background = QPixmap();
    segments = QPixmap();
    serverPictures.reset();
    ready = false;
    return bytes;
}

void FFTBox::paintEvent(QPaintEvent *event)
{
    if (!ready)
        return;
    const QRect area = event->rect();
    const int H = height();
    QPainter painter(this);
    painter.drawPixmap(area.topLeft(), background, area);
    // The lit part of each bar and the bottom row come from the segment picture.
    const QRect bottomRow = QRect(0, H - 1, boxWidth, 1) & area;
    if (!bottomRow.isEmpty())
        painter.drawPixmap(bottomRow.topLeft(), segments, bottomRow);
    for (int i = 0; i < bars; ++i) {
        const int top = barTop(i);
        const QRect lit = QRect(barLeft(i), top, barWidth, H - top) & area;
        if (!lit.isEmpty())
            painter.drawPixmap(lit.topLeft(), segments, lit);
    }
}
