/*
 * Writes received bytes to a file that is emptied on opening and closed at the latest by the
 * destructor.
 */
#include "fetchbuffer.h"

FetchBuffer::FetchBuffer(const QString &host, const QString &url, const QString &fileName,
                         int requestId, QString &error)
    : requestId(requestId), host(host), url(url), fileName(fileName), file(fileName)
{
    error = QString();
    // A failed open is reported only through error; the object stays usable, and later writes do
    // nothing.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        error = QStringLiteral("cannot open file ") + fileName;
}

FetchBuffer::~FetchBuffer()
{
    closeBuffer();
}

void FetchBuffer::writeBytes(const QByteArray &data)
{
    if (file.isOpen())
        file.write(data);
}

void FetchBuffer::writeData(QString &data)
{
    writeBytes(data.toLatin1());
}

void FetchBuffer::closeBuffer()
{
    if (file.isOpen())
        file.close();
}
