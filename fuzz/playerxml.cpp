// The player description file: settings, commands, options and the filters whose
// expressions read the player's output. The filters then read real console lines.
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>

#include "fuzzinput.h"
#include "player/streamstatus.h"
#include "storage/installpaths.h"

namespace {

const char *const consoleLines[] = {
    "Playing http://127.0.0.1:8000/stream.",
    "Connecting to server 127.0.0.1[127.0.0.1]: 8000...",
    "Name   : Quivaner test radio",
    "Genre  : Test",
    "ICY Info: StreamTitle='Artist - Title';StreamUrl='';",
    "Cache fill: 12.34% (40448 bytes)",
    "Starting playback...",
    "AUDIO: 44100 Hz, 2 ch, s16le, 128.0 kbit/9.07% (ratio: 16000->176400)",
    "VIDEO:  [H264]  640x360  24bpp  25.000 fps    0.0 kbps ( 0.0 kbyte/s)",
    "A:   1.5 V:   1.4 A-V:  0.010 ct:  0.000  37/ 37  1%  0%  0.3% 0 0 12%",
    "Exiting... (End of file)",
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "playerxml";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir dir;
    // The comma expression runs setSharedDir() as part of a static's initialisation, so it happens
    // on the first input alone and later inputs reuse the same folder.
    static const bool shared = (InstallPaths::setSharedDir(dir.path()), true);
    (void)shared;

    // Every input overwrites the same player.xml. Truncate matters here: without it a short input
    // would keep the tail of a longer one before it.
    QFile file(dir.filePath(QStringLiteral("player.xml")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    // Closing flushes the buffered bytes to disk, so the description is complete before the
    // StreamStatus below exists.
    file.close();

    // A new object for each input keeps what one description set up in it from reaching the next.
    StreamStatus status(nullptr);
    for (const char *line : consoleLines)
        status.parsePlayerOutput(QString::fromLatin1(line));
    return 0;
}
