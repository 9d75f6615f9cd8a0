/*
 * Serves canned HTTP/1.1 responses to test clients, with one request per connection. Each accepted
 * socket gets a Connection that carries its state through the whole exchange: onReadyRead()
 * gathers bytes until the head is complete, respond() picks the route and writes the head, and
 * writeNext() sends the body part by part through timers until finish() closes. It all runs on the
 * event loop, so a test must keep that loop running. Routes and the certificate are looked up when
 * a connection or request arrives, so set them before the client connects.
 */
#include "testhttpserver.h"

#include <QFile>
#include <QSslSocket>
#include <QTimer>

// Per-connection state, owned by (and destroyed with) its socket.
struct TestHttpServer::Connection : QObject
{
    // Being a child of the socket, it also serves as context for the timers below: they are
    // dropped when it is destroyed and never see a dangling pointer.
    explicit Connection(QTcpSocket *s) : QObject(s), socket(s) {}
    QTcpSocket *socket;
    QByteArray in;
    Response response;
    int nextPart = 0;
    qint64 bodySent = 0;
    bool responding = false;
    // Set once, by whichever of the disconnect handler and the lifetime timer comes first, so that
    // m_connections is decremented and clientGone() emitted only once.
    bool gone = false;
};

QByteArray TestHttpServer::Request::header(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return QByteArray();
}

int TestHttpServer::Request::headerCount(const QByteArray &name) const
{
    int n = 0;
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            ++n;
    return n;
}

TestHttpServer::Response TestHttpServer::Response::page(const QByteArray &body,
                                                        const QByteArray &contentType)
{
    Response r;
    r.headers.append({"Content-Type", contentType});
    r.parts.append({body, 0});
    return r;
}

TestHttpServer::Response TestHttpServer::Response::redirect(const QByteArray &location, int status)
{
    Response r;
    r.status = status;
    r.reason = "Found";
    r.headers.append({"Location", location});
    r.parts.append({"<html>moved</html>", 0});
    return r;
}

TestHttpServer::Response TestHttpServer::Response::endlessLinks(int chunkBytes)
{
    Response r;
    r.endless = true;
    QByteArray chunk = "<a href=\"http://radio.test/endless.mp3\">more</a>\n";
    // The link line has 49 bytes and the final newline one more, so 1024 gives 974 filler bytes.
    // Below 50 the filler is empty and the chunk stays at 50 bytes.
    chunk += QByteArray(qMax(0, chunkBytes - int(chunk.size()) - 1), 'z') + '\n';
    r.parts.append({chunk, 0});
    return r;
}

TestHttpServer::Response TestHttpServer::Response::trickle(int intervalMs)
{
    Response r;
    r.endless = true;
    r.contentLength = false;
    // Sent once: only the last part repeats, so the client gets one link and then single bytes.
    r.parts.append({"<a href=\"http://radio.test/slow.mp3\">slow</a>\n", 0});
    r.parts.append({"z", intervalMs});
    return r;
}

TestHttpServer::Response TestHttpServer::Response::shortOfLength(const QByteArray &body, qint64 claimed)
{
    Response r = page(body);
    r.declaredLength = claimed;
    // Without this finish() would close the connection and the client would see the end at once
    // instead of waiting for the missing bytes.
    r.holdOpen = true;
    return r;
}

TestHttpServer::TestHttpServer(QObject *parent) : QTcpServer(parent)
{
    // Lets a Request travel as a signal argument through queued connections and QSignalSpy.
    qRegisterMetaType<TestHttpServer::Request>();
}

TestHttpServer::~TestHttpServer() = default;

bool TestHttpServer::start(quint16 port)
{
    return listen(QHostAddress::LocalHost, port);
}

QString TestHttpServer::baseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(m_certificate.isNull() ? QStringLiteral("http") : QStringLiteral("https"))
        .arg(serverPort());
}

bool TestHttpServer::setTls(const QSslCertificate &certificate, const QSslKey &key)
{
    // Nothing is stored on failure, so an earlier pair stays in force. A non-null m_certificate is
    // what switches both baseUrl() and new connections to TLS.
    if (certificate.isNull() || key.isNull())
        return false;
    m_certificate = certificate;
    m_key = key;
    return true;
}

bool TestHttpServer::setTlsFromFiles(const QString &certificatePem, const QString &keyPem)
{
    QFile c(certificatePem), k(keyPem);
    if (!c.open(QIODevice::ReadOnly) || !k.open(QIODevice::ReadOnly))
        return false;
    return setTls(QSslCertificate(c.readAll(), QSsl::Pem), QSslKey(k.readAll(), QSsl::Rsa, QSsl::Pem));
}

void TestHttpServer::route(const QByteArray &path, const Response &response)
{
    // Wraps the fixed response in a handler, so respond() knows one kind of route only. A second
    // route for the same path replaces the first.
    m_routes.insert(path, [response](const Request &) { return response; });
}

void TestHttpServer::route(const QByteArray &path, Handler handler)
{
    m_routes.insert(path, std::move(handler));
}

void TestHttpServer::incomingConnection(qintptr descriptor)
{
    QTcpSocket *socket;
    if (!m_certificate.isNull()) {
        auto *ssl = new QSslSocket(this);
        ssl->setLocalCertificate(m_certificate);
        ssl->setPrivateKey(m_key);
        socket = ssl;
    } else {
        socket = new QTcpSocket(this);
    }
    // A socket that cannot adopt the descriptor is not counted yet, so it can simply be deleted.
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    ++m_connections;
    auto *c = new Connection(socket);
    connect(socket, &QTcpSocket::readyRead, this, [this, c] { onReadyRead(c); });
    connect(socket, &QTcpSocket::disconnected, this, [this, c] {
        if (c->gone)
            return;
        c->gone = true;
        --m_connections;
        // Deferred, because this runs inside a signal of that very socket.
        c->socket->deleteLater();
        emit clientGone();
    });
    if (auto *ssl = qobject_cast<QSslSocket *>(socket)) {
        // A client that refuses our certificate just goes away.
        connect(ssl, &QSslSocket::sslErrors, ssl, [ssl] { ssl->abort(); });
        ssl->startServerEncryption();
    }
}

void TestHttpServer::onReadyRead(Connection *c)
{
    c->in += c->socket->readAll();
    if (c->responding)
        return;  // one request per connection; we always close afterwards
    // The head may arrive in several pieces; until the blank line is there, the bytes just wait in
    // the buffer.
    const int end = c->in.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    Request r;
    r.rawHead = c->in.left(end + 4);
    const QList<QByteArray> lines = c->in.left(end).split('\n');
    // value() yields an empty array for a missing field, so a malformed request line cannot index
    // out of range.
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    r.method = first.value(0);
    r.target = first.value(1);
    r.version = first.value(2);
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const int colon = line.indexOf(':');
        if (colon > 0)
            r.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    r.localPort = c->socket->localPort();
    r.tls = qobject_cast<QSslSocket *>(c->socket) != nullptr;
    c->responding = true;
    // Recorded before the signal, so a slot already finds the request in requests(); the route's
    // handler runs after both.
    m_requests.append(r);
    emit requestReceived(r);
    respond(c, r);
}

void TestHttpServer::respond(Connection *c, const Request &request)
{
    // The route for "/list" also answers "/list?page=2"; the handler still sees the full target.
    QByteArray path = request.target;
    const int q = path.indexOf('?');
    if (q >= 0)
        path.truncate(q);
    const auto it = m_routes.constFind(path);
    if (it == m_routes.constEnd()) {
        c->response = Response::page("not found");
        c->response.status = 404;
        c->response.reason = "Not Found";
    } else {
        // Kept in the connection because the timers of writeNext() read it long after this method
        // has returned.
        c->response = it.value()(request);
    }
    const Response &resp = c->response;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(resp.status) + ' ' + resp.reason + "\r\n";
    for (const auto &h : resp.headers)
        head += h.first + ": " + h.second + "\r\n";
    // A claimed length wins, even zero. Otherwise the parts are summed, and an endless body gets
    // no length at all.
    if (resp.declaredLength >= 0) {
        head += "Content-Length: " + QByteArray::number(resp.declaredLength) + "\r\n";
    } else if (resp.contentLength && !resp.endless) {
        qint64 length = 0;
        for (const Part &p : resp.parts)
            length += p.data.size();
        head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    }
    head += "Connection: close\r\n\r\n";
    c->socket->write(head);
    QTimer::singleShot(resp.lifetimeMs, c, [this, c] {
        if (c->gone)
            return;
        c->socket->abort();
        // abort() normally runs the disconnect handler before it returns, which sets the flag;
        // this branch does the same bookkeeping if it did not.
        if (!c->gone) {
            c->gone = true;
            --m_connections;
            c->socket->deleteLater();
            emit clientGone();
        }
    });
    writeNext(c);
}

void TestHttpServer::writeNext(Connection *c)
{
    if (c->gone)
        return;
    const Response &resp = c->response;
    if (c->nextPart >= resp.parts.size()) {
        // Steps back to the last part: with two parts the index goes 0, 1, 1, 1 and so on.
        // maxBytes is checked between parts, so the body can exceed it by less than one part.
        if (resp.endless && !resp.parts.isEmpty() && c->bodySent < resp.maxBytes)
            c->nextPart = int(resp.parts.size()) - 1;
        else {
            finish(c);
            return;
        }
    }
    const Part &part = resp.parts.at(c->nextPart);
    auto send = [this, c] {
        if (c->gone)
            return;
        const Part &p = c->response.parts.at(c->nextPart);
        c->socket->write(p.data);
        // Counts bytes handed to the socket, which may be more than the client has received.
        c->bodySent += p.data.size();
        m_bodyBytesSent += p.data.size();
        ++c->nextPart;
        writeNext(c);
    };
    if (part.delayMs > 0)
        QTimer::singleShot(part.delayMs, c, send);
    else
        // Through the event loop, so an endless body never blocks the test.
        QTimer::singleShot(0, c, send);
}

void TestHttpServer::finish(Connection *c)
{
    if (c->response.holdOpen)
        return;
    c->socket->flush();
    // Closes only after the data still waiting in the socket has been written.
    c->socket->disconnectFromHost();
}
