#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSslCertificate>

#include <functional>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

// One HTTP client as the requester sees it: a host step (setHost) followed by one GET, each
// with an identifier and a requestFinished report, and abort() reporting the running step as
// finished with an error before it returns. Built on QNetworkAccessManager without automatic
// redirects, so the requester sees every 3xx itself.
class HttpClient : public QObject
{
    Q_OBJECT
public:
    // The manager is asked for when the first GET goes out: most runs never fetch a page, and
    // a manager's making runs much of the network library.
    explicit HttpClient(std::function<QNetworkAccessManager *()> manager, QObject *parent = nullptr);
    ~HttpClient() override;

    int setHost(const QString &scheme, const QString &host, quint16 port);
    int get(const QString &pathAndQuery, const QList<QPair<QByteArray, QByteArray>> &headers);
    void abort();

    bool hasError() const { return !m_errorString.isEmpty(); }
    QString errorString() const { return m_errorString; }
    qint64 bytesAvailable() const;
    QByteArray readAll();

    // CA certificates trusted in addition to the system's (tests use a CA of their own).
    static void setExtraCaCertificates(const QList<QSslCertificate> &certificates);

signals:
    void requestFinished(int id, bool error);
    void dataReadProgress(int read, int size);
    void readyRead();
    void responseHeaderReceived(int statusCode, const QByteArray &location);

private:
    void hostStepDone(int id);
    void onMetaData();
    void onReadyRead();
    void onFinished();
    static bool isHttpStatusError(int networkError);

    std::function<QNetworkAccessManager *()> m_manager;
    QPointer<QNetworkReply> m_reply;
    int m_replyId = 0;
    int m_hostStepId = 0;
    int m_nextId = 1;
    QString m_scheme;
    QString m_host;
    quint16 m_port = 0;
    qint64 m_received = 0;
    qint64 m_total = 0;
    bool m_headerSeen = false;
    QString m_errorString;
};
