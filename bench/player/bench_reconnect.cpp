// How long a listener waits: from the server's return to audio again, and from the first
// server's failure to the second server's audio, each against a bare start of the player on
// the same stream. Audio means the status "playing". Real icecast2, real mplayer, loopback.
#include "icecastserver.h"
#include "player/streamstatus.h"
#include "storage/installpaths.h"
#include "storage/settings.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int rounds = 3;
const QString mount = QStringLiteral("/bench.mp3");

// Polls the status while running the event loop, so the player's timers and signals keep working.
// A status already reached returns true at once. One that is entered and left within a single
// processEvents call is not noticed.
bool waitFor(StreamStatus &player, StreamStatus::Status status, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (player.getStatus() != status) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Each round ends here, so that the next initStream starts from Idle and not from a stream still
// closing down.
bool stop(StreamStatus &player)
{
    player.stopStream();
    return waitFor(player, StreamStatus::Idle, 15000);
}

// Sorts its own copy, so the caller's order stays. With three rounds the middle one counts: 310,
// 290 and 400 give 310. An even count would give the upper of the two middle values, an empty list
// 0.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// Port 0 lets the system pick a free port. The probe stops listening when it is destroyed on
// return, which leaves an address where a connection is refused. An empty string means that no
// port could be had.
QString closedAddress()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return QString();
    return QStringLiteral("http://127.0.0.1:%1/bench.mp3").arg(probe.serverPort());
}

// Returns false so that run() can report and leave in one statement.
bool fail(const char *what)
{
    std::fprintf(stderr, "bench_reconnect: %s\n", what);
    return false;
}

bool run()
{
    IcecastServer radio;
    if (!radio.start() || !radio.startSource(mount, QStringLiteral("Bench Radio"), QStringLiteral("Sine")))
        return fail(qPrintable(radio.lastError()));
    // One player serves all three series, so each round must bring it back to Idle.
    StreamStatus player(nullptr);
    std::vector<double> bare, back, mirror;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer clock;
        clock.start();
        player.initStream(radio.url(mount), QStringLiteral("Bench"), QString(), QString(), QString(), QString());
        if (!waitFor(player, StreamStatus::Playing, 20000))
            return fail("no bare start");
        bare.push_back(clock.elapsed());
        if (!stop(player))
            return fail("no stop");
    }
    for (int round = 0; round < rounds; ++round) {
        player.initStream(radio.url(mount), QStringLiteral("Bench"), QString(), QString(), QString(), QString());
        if (!waitFor(player, StreamStatus::Playing, 20000))
            return fail("no start before the drop");
        // Read before the stop, because the server has to come back on the same port: the player
        // still holds the old address.
        const quint16 port = radio.port();
        radio.stop();
        if (!waitFor(player, StreamStatus::Reconnecting, 20000))
            return fail("no reconnect");
        if (!radio.start(port) || !radio.startSource(mount, QStringLiteral("Bench Radio"), QStringLiteral("Sine")))
            return fail(qPrintable(radio.lastError()));
        // Started only once the server and its source are up, so their own start is not part of
        // the wait.
        QElapsedTimer clock;
        clock.start();
        if (!waitFor(player, StreamStatus::Playing, 30000))
            return fail("no audio after the return");
        back.push_back(clock.elapsed());
        if (!stop(player))
            return fail("no stop");
    }
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer clock;
        bool failedOnce = false;
        // A slot catches the failure at the moment it is signalled, where polling with waitFor
        // could miss a brief NoStream. failedOnce keeps a later NoStream from restarting the
        // clock.
        QObject::connect(&player, &StreamStatus::statusChange, &player, [&] {
            if (!failedOnce && player.getStatus() == StreamStatus::NoStream) {
                failedOnce = true;
                clock.start();
            }
        });
        player.initStream(closedAddress(), QStringLiteral("Bench"), QString(), QString(), QString(), QString(),
                          {radio.url(mount)});
        // Without a recorded failure the clock was never started, so playing alone is not enough.
        if (!waitFor(player, StreamStatus::Playing, 30000) || !failedOnce)
            return fail("the second server did not play");
        mirror.push_back(clock.elapsed());
        // The lambda refers to this round's clock and failedOnce, so it must be gone before they
        // are.
        QObject::disconnect(&player, &StreamStatus::statusChange, &player, nullptr);
        if (!stop(player))
            return fail("no stop");
    }
    // The yardstick for both ratios: a bare start of 1200 ms and a return of 1800 ms print as 1.50
    // x.
    const double b = median(bare);
    std::printf("bare start to audio:               %6.0f ms (median of %d)\n", b, rounds);
    std::printf("server back to audio:              %6.0f ms, %.2f x a bare start\n", median(back), median(back) / b);
    std::printf("first server failed to second's audio: %6.0f ms, %.2f x a bare start\n", median(mirror),
                median(mirror) / b);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // The player needs no sound card here, and reads its settings from a home of its own.
    QTemporaryDir home;
    // Set before anything looks up the home directory, the player process included.
    qputenv("HOME", home.path().toLocal8Bit());
    QDir(home.path()).mkpath(QStringLiteral(".mplayer"));
    QFile config(home.filePath(QStringLiteral(".mplayer/config")));
    if (!config.open(QIODevice::WriteOnly) || config.write("ao=null\nvo=null\n") < 0)
        return 2;
    // Closing flushes the buffered text, so that mplayer finds the complete file when it starts.
    config.close();
    QCoreApplication app(argc, argv);
    InstallPaths::setSharedDir(QStringLiteral(QUIVANER_SOURCE_DATA));
    Settings settings;
    settings.setValue(Settings::ReconnectPauseSeconds, 1);
    settings.setValue(Settings::ReconnectTries, 100);
    // Made current before run() creates the player.
    Settings::setCurrent(settings);
    return run() ? 0 : 1;
}
