// Links as web pages write them, resolved against the page they were found on, and the tests
// that decide whether a link may be played; a local address list as given from outside.
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdint>

#include "browser/externaluri.h"
#include "browser/streamschemes.h"
#include "fuzzinput.h"
#include "harvester/streamharvester.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "linkresolution";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir dir;

    // link, the address of the page, the host of its server
    const QList<QByteArray> parts = fuzzinput::parts(data, size, 3);
    const QString link = QString::fromUtf8(parts.value(0));
    const QString base = StreamHarvester::baseUrlFor(
        QString::fromUtf8(parts.value(1, "http://127.0.0.1:8080/list/page.html")));
    const QString host = QString::fromUtf8(parts.value(2, "127.0.0.1:8080"));

    QString resolution;
    const QString resolved = StreamHarvester::resolveLink(link, base, QStringLiteral("http"), host,
                                                          resolution);
    const QUrl parsed(resolved);
    (void)parsed.scheme();
    (void)parsed.port();
    const bool network = StreamSchemes::isNetworkStream(resolved);
    // A stream address needs a scheme, and one of the player's network schemes.
    if (network && !StreamSchemes::networkSchemes().contains(StreamSchemes::schemeOf(resolved)))
        __builtin_trap();

    // An address with a scheme passes as it is; anything else would name a local file.
    if (!StreamSchemes::schemeOf(link).isEmpty())
        (void)ExternalUri(link).getAddress();

    const QString list = dir.filePath(QStringLiteral("list.m3u"));
    QFile file(list);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(reinterpret_cast<const char *>(data), qint64(size));
        file.close();
        const ExternalUri uri(list);
        (void)uri.getSkipped();
    }
    return 0;
}
