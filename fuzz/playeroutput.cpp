// Console lines of the outside player, read through the expressions of player.xml. They carry
// texts of the stream's server: titles, names, genres.
#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <cstdint>

#include "player/streamstatus.h"
#include "storage/installpaths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "playeroutput";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    InstallPaths::setSharedDir(QStringLiteral(QUIVANER_SOURCE_DATA));

    StreamStatus status(nullptr);
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const QString &line : text.split(QRegularExpression(QStringLiteral("[\r\n]"))))
        status.parsePlayerOutput(line);
    return 0;
}
