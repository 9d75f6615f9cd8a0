#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

// Tells the station directory that one of its stations is played (a click) or liked (a vote).
// Each request is bounded in time and size, and ends in exactly one answered().
class DirectoryClient : public QObject
{
    Q_OBJECT
public:
    enum Request { Click, Vote };

    static constexpr int timeoutMs = 8000;
    static constexpr qint64 maxAnswerBytes = 64 * 1024;

    explicit DirectoryClient(QObject *parent = nullptr);

    // "Quivaner/<version>": the directory asks its clients to name themselves.
    static QByteArray userAgent();

    // False (and no answer) when the address is no http(s) address.
    bool send(Request request, const QString &url);

signals:
    // ok: the directory accepted it; message: its own words, or why it failed.
    void answered(DirectoryClient::Request request, bool ok, QString message);

private:
    void finished(QNetworkReply *reply, Request request);

    QNetworkAccessManager *network = nullptr;
};
