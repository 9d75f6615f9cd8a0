#include "spectrum/fftbox.h"

#include <QDebug>
#include <QPainter>
#include <QRegion>

#include <cstdlib>

const QColor fftLow(7, 153, 0);
const QColor fftMid(208, 211, 0);
const QColor fftHigh(239, 237, 237);

FFTBox::FFTBox(QWidget *parent, int bars, unsigned x, unsigned y, unsigned width,
               unsigned height)
    : QWidget(parent), bars(bars), backgroundTimer(this)
{
    if (bars > 100) {
        qWarning("gauge supports 100 bars max");
        std::exit(-1);
    }
    barWidth = bars > 0 ? (int(width) - 2 * bars + 2) / bars : 1;
    if (barWidth < 1)
        barWidth = 1;
    boxWidth = bars * barWidth + 2 * bars - 1;
    setGeometry(int(x), int(y), boxWidth, int(height));
    QWidget::setVisible(false);

    // Give the screen time to paint itself before its content is copied.
    backgroundTimer.setSingleShot(true);
    connect(&backgroundTimer, &QTimer::timeout, this, &FFTBox::buildFFTBackground);
    backgroundTimer.start(1000);
}

void FFTBox::setPercentage(Spectrum *percent)
{
    spectrum = percent;
    update();
}

void FFTBox::resetDisplay()
{
    if (spectrum)
        for (qint32 &v : spectrum->values)
            v = 0;
    update();
}

void FFTBox::setPainterCol(QPainter &painter, const QColor &colour)
{
    painter.setPen(colour);
    painter.setBrush(QBrush(colour, Qt::SolidPattern));
}

void FFTBox::buildFFTBackground()
{
    if (ready)
        return;
    const int boxHeight = height();
    const int f = (boxHeight - 38) / segmentsPerBar;
    if (f < 1) {
        qWarning("Sorvyn: fft window not large enough");
        return;
    }
    const QRect area(x(), y(), boxWidth, boxHeight);
    if (parentWidget()) {
        background = parentWidget()->grab(area);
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

    mask = QBitmap(boxWidth, boxHeight);
    mask.fill(Qt::color0);
    composite = QPixmap(boxWidth, boxHeight);
    ready = true;
    // A video may have started before the box was ready: its owner hid it then.
    QWidget::setVisible(wanted);
}

void FFTBox::setVisible(bool visible)
{
    wanted = visible;
    QWidget::setVisible(visible);
}

void FFTBox::paintEvent(QPaintEvent *)
{
    if (!ready)
        return;
    const int H = height();
    mask.fill(Qt::color0);
    QPainter maskPainter(&mask);
    maskPainter.setPen(Qt::color1);
    maskPainter.setBrush(Qt::color1);
    if (spectrum) {
        for (int i = 0; i < bars; ++i) {
            // Whole pixels of the height in 64-bit integers: 100 reaches the top for every
            // height, and no level can overflow.
            const qint64 e = qint64((*spectrum)[i]) * H / 100;
            const int top = e < 0 ? H : e > H ? 0 : int(H - e);
            if (top < H)
                maskPainter.fillRect(barLeft(i), top, barWidth, H - top, Qt::color1);
        }
    }
    maskPainter.drawLine(0, H - 1, boxWidth - 1, H - 1);
    maskPainter.end();

    // A clip keeps the segment picture intact; setting the mask on it would erase for good
    // every pixel that was ever unlit.
    QPainter compositePainter(&composite);
    compositePainter.drawPixmap(0, 0, background);
    compositePainter.setClipRegion(QRegion(mask));
    compositePainter.drawPixmap(0, 0, segments);
    compositePainter.end();

    QPainter(this).drawPixmap(0, 0, composite);
}
