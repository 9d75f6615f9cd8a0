// The parser script's output document: what the harvester turns into links, messages and
// player-service values. The script writes what it read from web pages into it.
#include <QCoreApplication>
#include <QString>

#include <cstdint>

#include "harvester/streamharvester.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "parseroutput";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);

    StreamHarvester harvester;
    QString output = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    harvester.externalParserLoadUrl(output);
    return 0;
}
