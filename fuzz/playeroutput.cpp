// Console lines of the outside player, read through the expressions of player.xml. They carry
// texts of the stream's server: titles, names, genres.
#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <cstdint>

#include "player/outputlines.h"
#include "player/streamstatus.h"
#include "storage/installpaths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "playeroutput";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    InstallPaths::setSharedDir(QStringLiteral(QUIVANER_SOURCE_DATA));

    // The bytes go through the player's own line splitter and decoder, in two reads.
    StreamStatus status(nullptr);
    OutputLines splitter;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype half = bytes.size() / 2;
    for (const QString &line : splitter.take(bytes.left(half), false))
        status.parsePlayerOutput(line);
    for (const QString &line : splitter.take(bytes.mid(half), true))
        status.parsePlayerOutput(line);
    return 0;
}
