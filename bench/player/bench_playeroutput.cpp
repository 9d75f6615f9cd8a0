// What a player that prints without end costs: the fake player floods its output before it
// ends (the status is never "playing", so every line goes to the console text). Prints the
// program's growth in resident memory and the rate at which the output is read.
#include "fakeplayerhelper.h"
#include "player/streamstatus.h"
#include "storage/installpaths.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

// The second field of statm counts resident pages, so it is multiplied by the page size: 5000
// pages of 4096 bytes give 20480000. An unreadable or short file gives 0.
qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * ::sysconf(_SC_PAGESIZE) : 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qint64 floodBytes = 200LL * 1024 * 1024;
    const qint64 goalBytes = 64LL * 1024 * 1024;

    QTemporaryDir shared;
    InstallPaths::setSharedDir(shared.path());
    if (!FakePlayer::writePlayerXml(shared.path(), FakePlayer::program())) {
        std::fprintf(stderr, "bench_playeroutput: cannot write player.xml\n");
        return 2;
    }
    // The fake player's settings travel through the environment, so they are in place before
    // initStream below.
    qputenv("FAKEPLAYER_TRANSCRIPT", FakePlayer::transcript(QStringLiteral("missing")).toLocal8Bit());
    qputenv("FAKEPLAYER_MODE", "flood=" + QByteArray::number(floodBytes));
    qunsetenv("FAKEPLAYER_LOG");

    StreamStatus player(nullptr);
    // Taken once the player object exists, so its construction is not counted as growth.
    const qint64 before = residentBytes();
    qint64 largest = before;
    QTimer sampler;
    // The timer fires only while app.exec() runs, at best every 20 ms; a peak that rises and falls
    // between two ticks goes unseen.
    QObject::connect(&sampler, &QTimer::timeout, [&] { largest = std::max(largest, residentBytes()); });
    sampler.start(20);
    // Either of these two statuses ends the event loop, and with it the measured time.
    QObject::connect(&player, &StreamStatus::statusChange, &app, [&] {
        if (player.getStatus() == StreamStatus::NoStream || player.getStatus() == StreamStatus::Stopped)
            app.quit();
    });
    // Bounds the run at five minutes should neither status arrive.
    QTimer::singleShot(300000, &app, &QCoreApplication::quit);
    QElapsedTimer clock;
    clock.start();
    player.initStream(QStringLiteral("http://127.0.0.1:1/flood"), QStringLiteral("Flood"), QString(), QString(),
                      QString(), QString());
    app.exec();
    const double seconds = clock.elapsed() / 1000.0;
    // One more sample catches growth since the last tick.
    largest = std::max(largest, residentBytes());

    // Cannot be negative, because largest starts at before and only rises.
    const qint64 growth = largest - before;
    std::printf("player output read: %lld MiB in %.1f s (%.0f MiB/s)\n", floodBytes >> 20, seconds,
                double(floodBytes >> 20) / seconds);
    std::printf("console text kept: %lld characters\n", qint64(player.getLastPlayedConsole().size()));
    std::printf("resident memory grew by %.1f MiB at the most (goal: under %lld MiB)\n",
                double(growth) / (1024 * 1024), goalBytes >> 20);
    return growth < goalBytes ? 0 : 1;
}
