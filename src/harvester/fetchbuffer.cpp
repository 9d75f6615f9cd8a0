#include "fetchbuffer.h"

FetchBuffer::FetchBuffer(const QString &host, const QString &url, const QString &fileName,
                         int requestId, QString &error)
    : requestId(requestId), host(host), url(url), fileName(fileName), file(fileName)
{
    error = QString();
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        stream.setDevice(&file);
        stream.setEncoding(QStringConverter::Utf8);
    } else {
        error = QStringLiteral("cannot open file ") + fileName;
    }
}

FetchBuffer::~FetchBuffer()
{
    closeBuffer();
}

void FetchBuffer::writeData(QString &data)
{
    data = QString(decoder.decode(data.toLatin1()));
    if (file.isOpen())
        stream << data;
}

void FetchBuffer::closeBuffer()
{
    if (file.isOpen()) {
        stream.flush();
        file.close();
    }
}
