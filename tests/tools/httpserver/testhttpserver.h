#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

#include <functional>

class QTcpSocket;

// A small HTTP/1.1 server on loopback for tests. Routes map a request path (without query) to a
// canned response; the body is sent in timed parts, optionally repeated without end (bounded by
// maxBytes, or until the client goes away). With setTls() every connection is HTTPS.
class TestHttpServer : public QTcpServer
{
    Q_OBJECT
public:
    struct Request
    {
        QByteArray method;
        QByteArray target;  // as sent: path and query
        QByteArray version;
        QList<QPair<QByteArray, QByteArray>> headers;  // in the order sent
        QByteArray rawHead;  // request line and headers as received
        quint16 localPort = 0;
        bool tls = false;

        // Value of the first header of that name (case-insensitive), or a null array.
        QByteArray header(const QByteArray &name) const;
        int headerCount(const QByteArray &name) const;
    };

    struct Part
    {
        QByteArray data;
        int delayMs = 0;  // wait before this part is written
    };

    struct Response
    {
        int status = 200;
        QByteArray reason = "OK";
        QList<QPair<QByteArray, QByteArray>> headers;
        QList<Part> parts;
        bool contentLength = true;  // send Content-Length; otherwise the body ends when we close
        bool endless = false;       // repeat the last part until maxBytes or the client leaves
        qint64 maxBytes = 8 * 1024 * 1024;
        bool holdOpen = false;      // after the body, keep the connection open (client must leave)
        qint64 declaredLength = -1; // a Content-Length to claim instead of the real one
        int lifetimeMs = 60000;     // the server drops the connection after this, whatever it does

        // Hostile servers, each ending by itself (maxBytes, lifetimeMs).
        // A link every chunkBytes, without end.
        static Response endlessLinks(int chunkBytes = 1024);
        // One byte every intervalMs.
        static Response trickle(int intervalMs);
        // Sends body, claims more, and then sends nothing.
        static Response shortOfLength(const QByteArray &body, qint64 claimed);

        static Response page(const QByteArray &body, const QByteArray &contentType = "text/html");
        static Response redirect(const QByteArray &location, int status = 302);
    };

    using Handler = std::function<Response(const Request &)>;

    explicit TestHttpServer(QObject *parent = nullptr);
    ~TestHttpServer() override;

    // Listens on 127.0.0.1; port 0 picks a free one. False when the port is taken.
    bool start(quint16 port = 0);
    quint16 port() const { return serverPort(); }
    // "http://127.0.0.1:<port>" (or https), without a trailing slash.
    QString baseUrl() const;

    bool setTls(const QSslCertificate &certificate, const QSslKey &key);
    bool setTlsFromFiles(const QString &certificatePem, const QString &keyPem);

    void route(const QByteArray &path, const Response &response);
    void route(const QByteArray &path, Handler handler);

    QList<Request> requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }
    // Bytes of bodies written so far over all connections.
    qint64 bodyBytesSent() const { return m_bodyBytesSent; }
    int openConnections() const { return m_connections; }

signals:
    void requestReceived(const TestHttpServer::Request &request);
    void clientGone();

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    struct Connection;
    void onReadyRead(Connection *c);
    void respond(Connection *c, const Request &request);
    void writeNext(Connection *c);
    void finish(Connection *c);

    QHash<QByteArray, Handler> m_routes;
    QList<Request> m_requests;
    QSslCertificate m_certificate;
    QSslKey m_key;
    qint64 m_bodyBytesSent = 0;
    int m_connections = 0;
};

Q_DECLARE_METATYPE(TestHttpServer::Request)
