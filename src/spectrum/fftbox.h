#pragma once

#include "spectrum/spectrum.h"

#include <QColor>
#include <QPixmap>
#include <QPointer>
#include <QWindow>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <vector>

class QPainter;
class ServerPictures;

extern const QColor fftLow;
extern const QColor fftMid;
extern const QColor fftHigh;

// The spectrum as a row of bars of 20 segments, drawn over a copy of what lies behind the box
// so that it blends into any background. On X the frames are copied by the server from its
// own copies of the dark and the lit box straight into the window, past Qt's backing store;
// Qt paints the box only when it repaints that part of the window itself.
class FFTBox : public QWidget
{
    Q_OBJECT
public:
    static constexpr int segmentsPerBar = 20;

    FFTBox(QWidget *parent, int bars, unsigned x, unsigned y, unsigned width, unsigned height);
    ~FFTBox() override;

    void resetDisplay();
    // While the owner hides the box (a video plays): lets go of its pictures, which it makes
    // again when it shows. Returns the bytes let go.
    qint64 releasePictures();

    int getBarWidth() const { return barWidth; }
    int getBoxWidth() const { return boxWidth; }
    bool isReady() const { return ready; }

public Q_SLOTS:
    void setPercentage(Spectrum *percent);
    void buildFFTBackground();

    // The owner's choice, kept when the box gets ready later and shows itself. A box that is
    // not ready is built when it is to show, after the screen has had time to paint.
    void setVisible(bool visible) override;

Q_SIGNALS:
    // A frame went to the X server by itself: the rows that changed, in the box's coordinates.
    void barsCopied(const QRect &area);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;

private:
    void setPainterCol(QPainter &painter, const QColor &colour);
    int barLeft(int bar) const { return bar * (barWidth + 2) + 1; }
    int barTop(int bar) const; // the first lit row
    void updateChangedBars();
    void uploadPictures();
    QWidget *serverTarget();
    void followWindow(QWidget *target);
    QPixmap backgroundUnder(const QRect &area) const;

    Spectrum *spectrum = nullptr;
    int bars;
    int barWidth;
    int boxWidth;
    static constexpr int firstPaintDelayMs = 1000;
    bool ready = false;
    bool tooLow = false; // too low for a single segment: never built
    bool wanted = true;
    QPixmap background;
    QPixmap segments;
    std::vector<int> shownTops; // per bar, the first lit row last asked for
    QTimer backgroundTimer;
    std::unique_ptr<ServerPictures> serverPictures;
    QPointer<QWindow> exposedWindow; // whose exposures repaint the box
};
