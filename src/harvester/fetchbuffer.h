#pragma once

#include <QFile>
#include <QString>
#include <QStringDecoder>
#include <QTextStream>

// The file sink of one request: the target file, written as UTF-8, and the count of link-like
// text seen in the received data.
class FetchBuffer
{
public:
    FetchBuffer(const QString &host, const QString &url, const QString &fileName, int requestId,
                QString &error);
    ~FetchBuffer();
    FetchBuffer(const FetchBuffer &) = delete;
    FetchBuffer &operator=(const FetchBuffer &) = delete;

    // data holds received bytes as 8-bit characters; they are taken as UTF-8 and written.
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
    QTextStream stream;
    // Keeps a character cut between two chunks whole.
    QStringDecoder decoder{QStringDecoder::Utf8};
};
