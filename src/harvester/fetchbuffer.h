#pragma once

#include <QFile>
#include <QString>

// The file sink of one request: the target file and the count of link-like text seen in the
// received data.
class FetchBuffer
{
public:
    FetchBuffer(const QString &host, const QString &url, const QString &fileName, int requestId,
                QString &error);
    ~FetchBuffer();
    FetchBuffer(const FetchBuffer &) = delete;
    FetchBuffer &operator=(const FetchBuffer &) = delete;

    // Received bytes, stored byte for byte: the parser decodes the page by its own charset, and
    // taking a Latin-1 page as UTF-8 here would turn its accented letters into replacement
    // characters.
    void writeBytes(const QByteArray &data);
    // The same for bytes held as 8-bit characters.
    void writeData(QString &data);
    void closeBuffer();

    bool isOpen() const { return file.isOpen(); }

    int urlCount = 0;
    int requestId;
    QString host;
    QString url;
    QString fileName;

private:
    QFile file;
};
