// A key press repainted: the stream screen against a bare Qt list of the same rows in a window
// of the same size, side by side in one process on a real X server (run it under Xvfb), the
// order rotated from pair to pair. The time runs from the key's delivery to the end of the
// repaint that it caused, pushed through to the X server (a round trip after the flush).
//
//     bench_keypress [pairs] [presses per side and pair]
//
// Prints each pair and min/median/max of the ratio with "met" or "MISSED"; exit status 1 when
// the median ratio is above the limit.

#include "screen/sorvyn.h"
#include "browser/streambrowser.h"
#include "storage/installpaths.h"

#include "zelvmainwindow.h"
#include "zelvuihelper.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QListWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

// Xlib's header would define KeyPress and KeyRelease as macros.
extern "C" int XSync(Display*, int);

namespace {

constexpr double kLimit = 1.2;
constexpr qint64 kQuietNs = 30'000'000;     // no further repaint this long after the last one
constexpr qint64 kGiveUpNs = 2'000'000'000; // a press that repaints nothing in this time fails
const QSize kWindow(1280, 720);

// Counts the repaints of one top-level window: the time after its last update request.
class CountingApp : public QApplication
{
public:
    using QApplication::QApplication;
    QWidget* watched = nullptr;
    int repaints = 0;

    qint64 keyNs = 0;   // handling the presses
    qint64 paintNs = 0; // painting and flushing what they changed

    bool notify(QObject* receiver, QEvent* event) override
    {
        const bool update = event->type() == QEvent::UpdateRequest && receiver == watched;
        const bool key = event->type() == QEvent::KeyPress;
        if (!update && !key)
            return QApplication::notify(receiver, event);
        QElapsedTimer clock;
        clock.start();
        const bool result = QApplication::notify(receiver, event);
        (update ? paintNs : keyNs) += clock.nsecsElapsed();
        if (update)
            ++repaints;
        return result;
    }
};

Display* xDisplay()
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

bool copyTree(const QString& from, const QString& to)
{
    const QFileInfo info(from);
    if (info.isFile())
        return QFile::copy(from, to);
    QDir().mkpath(to);
    for (const QString& name : QDir(from).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
        if (!copyTree(from + '/' + name, to + '/' + name))
            return false;
    return true;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Waits for the repaints one press causes; the time to the last of them in ms, or -1.
double repaintTime(CountingApp& app, QWidget* window, QWidget* target, int key)
{
    app.watched = window;
    const int before = app.repaints;
    int seen = before;
    QElapsedTimer clock;
    clock.start();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
    qint64 last = -1;
    qint64 lastSeen = 0;
    for (;;) {
        app.processEvents();
        if (app.repaints != seen) {
            seen = app.repaints;
            XSync(xDisplay(), 0);
            last = clock.nsecsElapsed();
            lastSeen = last;
        }
        const qint64 now = clock.nsecsElapsed();
        if (last >= 0 && now - lastSeen > kQuietNs)
            return last / 1e6;
        if (last < 0 && now > kGiveUpNs)
            return -1;
    }
}

void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The median of presses alternating between going down and back up the rows.
double round(CountingApp& app, QWidget* window, QWidget* target, int presses, int rows)
{
    app.keyNs = app.paintNs = 0;
    window->raise();
    window->activateWindow();
    settle(300);
    std::vector<double> times;
    for (int i = 0; i < presses; ++i) {
        const bool down = (i / std::max(1, rows - 1)) % 2 == 0;
        const double t = repaintTime(app, window, target, down ? Qt::Key_Down : Qt::Key_Up);
        if (t < 0) {
            std::fprintf(stderr, "bench_keypress: a key press repainted nothing\n");
            return -1;
        }
        times.push_back(t);
    }
    std::printf("    %s: handling the key %.3f ms, painting %.3f ms (means)\n", window->metaObject()->className(),
                app.keyNs / 1e6 / presses, app.paintNs / 1e6 / presses);
    return median(times);
}

} // namespace

int main(int argc, char** argv)
{
    // The stream screen in a home of its own, as the first start leaves it.
    QTemporaryDir home;
    QTemporaryDir shared;
    if (!home.isValid() || !shared.isValid())
        return 2;
    qputenv("HOME", home.path().toLocal8Bit());
    const QString data = QStringLiteral(QUIVANER_SOURCE_DATA);
    for (const char* name : {"player.xml", "yp_parser.sh", "streams.res", "parsers", "demo"})
        if (!copyTree(data + '/' + name, shared.path() + '/' + name))
            return 2;
    InstallPaths::setSharedDir(shared.path());

    CountingApp app(argc, argv);
    if (!xDisplay()) {
        std::fprintf(stderr, "bench_keypress: needs an X server (xvfb-run)\n");
        return 2;
    }
    const int pairs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    int presses = argc > 2 ? std::max(2, atoi(argv[2])) : 60;

    QDir::home().mkpath(QStringLiteral(".orvane"));
    ZelvMainWindow* main = GetZelvMainWindow();
    main->setFixedSize(kWindow);
    main->show();
    GetZelvUI()->SetThemeDir(data + QStringLiteral("/theme"));
    Sorvyn screen(main, "stream");
    screen.Show();
    settle(500);
    // The first folder holds the demo alone: the next one has a screenful of stations.
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QApplication::sendEvent(&screen, &right);
    settle(200);

    // The same rows the screen shows, in a bare list of the same size.
    QStringList lines;
    bool atTop = false;
    bool atBottom = false;
    screen.getBrowser()->getDisplayItemList(screen.getItemLineCount(), lines, atTop, atBottom);
    QListWidget list;
    for (const QString& line : std::as_const(lines))
        if (line.size() > 1)
            list.addItem(line.mid(1));
    const int rows = list.count();
    if (rows < 2) {
        std::fprintf(stderr, "bench_keypress: the folder has fewer than two rows\n");
        return 2;
    }
    // Whole trips down and back up, so that each round starts on the first row.
    const int trip = 2 * (rows - 1);
    presses = (presses + trip - 1) / trip * trip;
    list.setCurrentRow(0);
    list.setFixedSize(kWindow);
    list.show();
    settle(300);

    std::printf("key press repainted: stream screen vs a bare Qt list of %d rows, %d pairs of %d presses\n",
                rows, pairs, presses);
    std::vector<double> ratios;
    for (int i = 0; i < pairs; ++i) {
        double ours = 0;
        double bare = 0;
        for (int side = 0; side < 2; ++side) {
            if ((side + i) % 2 == 0)
                ours = round(app, screen.window(), &screen, presses, rows);
            else
                bare = round(app, &list, &list, presses, rows);
        }
        if (ours < 0 || bare < 0)
            return 2;
        ratios.push_back(ours / bare);
        std::printf("  pair %d: stream screen %.3f ms, bare list %.3f ms, ratio %.3f\n", i + 1, ours, bare,
                    ours / bare);
        std::fflush(stdout);
    }
    const double mid = median(ratios);
    const bool met = mid <= kLimit;
    std::printf("  %-58s min %6.3f  median %6.3f  max %6.3f  goal <= %.2f  %s\n",
                "goal 6: key press repainted, stream screen / bare Qt list",
                *std::min_element(ratios.begin(), ratios.end()), mid,
                *std::max_element(ratios.begin(), ratios.end()), kLimit, met ? "met" : "MISSED");
    return met ? 0 : 1;
}
