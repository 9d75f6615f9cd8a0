#include "externaluri.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace {

// Enough of a file to tell a media file from a text list.
constexpr qint64 sniffBytes = 64 * 1024;

// Media files hold NUL and other control bytes early on; a list of addresses holds none.
bool looksLikeText(const QByteArray &head)
{
    for (const char c : head) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == 0x7f || (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r' && byte != '\f'))
            return false;
    }
    return true;
}

} // namespace

ExternalUri::ExternalUri(const QString &uri)
{
    const QUrl url(uri);
    const QString scheme = url.scheme();
    // Without a scheme the address is a local path.
    if (scheme == QLatin1String("file")) {
        localFile = true;
        readLocalFile(url.toLocalFile());
    } else if (scheme.isEmpty() || !url.isValid()) {
        localFile = true;
        readLocalFile(uri);
    } else {
        address = uri;
    }
}

void ExternalUri::readLocalFile(const QString &path)
{
    QFile file(path);
    if (path.isEmpty() || !QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        result = CannotOpen;
        return;
    }
    if (!looksLikeText(file.peek(sniffBytes))) {
        // The absolute path also keeps a name beginning with "-" from reading as an option.
        address = QFileInfo(path).absoluteFilePath();
        return;
    }
    while (!file.atEnd()) {
        const QString line = QString::fromLocal8Bit(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (address.isEmpty())
            address = line;
        else
            skipped.append(line);
    }
    if (address.isEmpty())
        result = NoAddress;
}
