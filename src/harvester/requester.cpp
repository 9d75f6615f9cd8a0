#include "requester.h"

#include "harvester/fetchbuffer.h"
#include "harvester/httpclient.h"

#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QUrl>

#include <cstdio>

namespace {
void errLine(const char *text)
{
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
}

void outLine(const QString &text)
{
    std::fprintf(stdout, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stdout);
}

bool usableScheme(const QString &scheme)
{
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}
}

void Requester::setExtraCaCertificates(const QList<QSslCertificate> &certificates)
{
    HttpClient::setExtraCaCertificates(certificates);
}

Requester::Requester(QObject *parent, QNetworkAccessManager *manager)
    : QObject(parent), manager(manager ? manager : new QNetworkAccessManager(this))
{
    newClient();
}

Requester::~Requester()
{
    // Nothing may report into a half-destroyed requester.
    http->disconnect(this);
    delete http;
    delete buffer;
}

void Requester::newClient()
{
    if (http) {
        // Its notification may be the one being handled right now.
        http->disconnect(this);
        http->deleteLater();
    }
    http = new HttpClient(manager, this);
    connect(http, &HttpClient::requestFinished, this, &Requester::slotRequestFinished);
    connect(http, &HttpClient::dataReadProgress, this, &Requester::slotDataReadProgress);
    connect(http, &HttpClient::readyRead, this, &Requester::slotReadyRead);
    connect(http, &HttpClient::responseHeaderReceived, this,
            &Requester::slotResponseHeaderReceived);
}

quint16 Requester::defaultPort(const QString &scheme)
{
    return scheme == QLatin1String("https") ? 443 : 80;
}

bool Requester::fetchData(QString url, QString fileName, QString &error)
{
    port = 0;
    host.clear();
    this->url.clear();
    this->fileName.clear();
    hostHeader.clear();
    pathAndQuery.clear();
    redirectCount = 0;

    state = Aborting;
    http->abort();

    this->fileName = fileName;

    const QUrl parsed(url);
    if (!parsed.isValid() || parsed.host().isEmpty() || !usableScheme(parsed.scheme()))
        return false;

    dropBuffer();

    scheme = parsed.scheme();
    hostHeader = parsed.host();
    if (parsed.port() == -1) {
        port = defaultPort(scheme);
    } else {
        port = quint16(parsed.port());
        hostHeader += QLatin1Char(':') + QString::number(port);
    }
    pathAndQuery = QString::fromLatin1(parsed.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority
                                                        | QUrl::RemoveFragment));
    host = parsed.host();
    this->url = url;

    state = Connecting;
    const int id = http->setHost(scheme, host, port);

    buffer = new FetchBuffer(host, url, fileName, id, error);
    if (error.isEmpty())
        return true;
    dropBuffer();
    return false;
}

void Requester::stop()
{
    http->abort();
}

void Requester::dropBuffer()
{
    delete buffer;
    buffer = nullptr;
}

QString Requester::chunkText(const QByteArray &bytes) const
{
    const int zero = bytes.indexOf('\0');
    return QString::fromLatin1(zero < 0 ? bytes : bytes.left(zero));
}

void Requester::slotRequestFinished(int id, bool error)
{
    if (state == Aborting)
        error = false;
    QString text;
    if (http->hasError() || error)
        text = QStringLiteral("HTTP error: ") + http->errorString();

    if (state == Requesting && !error) {
        if (buffer && id == buffer->requestId && buffer->isOpen()) {
            if (http->bytesAvailable() > 0) {
                QString rest = chunkText(http->readAll());
                buffer->writeData(rest);
            }
            dropBuffer();
        } else {
            errLine("no stream feed buffer");
        }
        emit fetchReady(false, text);
        return;
    }
    if (state == Aborting) {
        failureEnding(id, QStringLiteral("fetch aborted"));
        return;
    }
    if (state == Connecting && !error) {
        if (buffer) {
            state = Requesting;
            const QList<QPair<QByteArray, QByteArray>> headers = {
                {"User-Agent", "Mozilla/5.0 (compatible; Quivaner-v0.24)"},
                {"Connection", "close"},
                {"Host", hostHeader.toUtf8()},
            };
            buffer->requestId = http->get(pathAndQuery, headers);
        }
        return;
    }
    if (!error)
        return;
    failureEnding(id, text);
}

void Requester::failureEnding(int id, QString text)
{
    if (buffer && id == buffer->requestId)
        dropBuffer();
    emit fetchReady(true, text);
}

void Requester::slotResponseHeaderReceived(int statusCode, const QByteArray &location)
{
    if (statusCode < 300 || statusCode > 399)
        return;
    const QString previousUrl = url;
    url = QString::fromUtf8(location);
    QUrl target(url);

    state = Aborting;
    http->abort();

    newClient();
    dropBuffer();

    if (target.isValid() && redirectCount <= 20
        && (target.scheme().isEmpty() || usableScheme(target.scheme()))) {
        if (!target.host().isEmpty()) {
            scheme = target.scheme().isEmpty() ? scheme : target.scheme();
            hostHeader = target.host();
            host = target.host();
            if (target.port() == -1) {
                port = defaultPort(scheme);
            } else {
                port = quint16(target.port());
                hostHeader += QLatin1Char(':') + QString::number(port);
            }
        } else if (!target.path().startsWith(QLatin1Char('/'))) {
            // A relative Location counts from the page that sent it.
            target = QUrl(previousUrl).resolved(target);
        }
        pathAndQuery = QString::fromLatin1(
            target.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment));

        state = Connecting;
        ++redirectCount;
        const int id = http->setHost(scheme, host, port);
        QString err;
        buffer = new FetchBuffer(host, url, fileName, id, err);
        if (!err.isEmpty()) {
            state = Aborting;
            http->abort();
            dropBuffer();
            outLine(QStringLiteral("TARGET error: ") + err);
        }
        return;
    }
    QString text = redirectCount <= 20
        ? QStringLiteral("quivaner: redirected to invalid URL")
        : QStringLiteral("quivaner: too much redirections, giving up");
    emit fetchReady(true, text);
}

void Requester::slotReadyRead()
{
    const QByteArray bytes = http->readAll();
    QString text = chunkText(bytes);
    if (!buffer) {
        errLine("no buffer to write to ");
        return;
    }
    if (buffer->isOpen())
        buffer->writeData(text);
    else
        errLine("stream feed buffer not open ");

    // Counted per chunk: a match cut in two is not seen.
    static const QRegularExpression linkLike(QStringLiteral("\\w+://[\\w\\-]+\\.[\\w\\-]+"));
    static const QRegularExpression anchor(QStringLiteral("<a\\s+href"));
    const QString scanned = chunkText(bytes);
    for (const QRegularExpression *re : {&linkLike, &anchor}) {
        auto it = re->globalMatch(scanned);
        while (it.hasNext()) {
            it.next();
            ++buffer->urlCount;
        }
    }
}

void Requester::slotDataReadProgress(int read, int size)
{
    if (!buffer) {
        errLine("no buffer!");
        return;
    }
    if (read > 25000 && (buffer->urlCount == 0 || read / buffer->urlCount > 50000)) {
        outLine(QStringLiteral("ABORT fetch: no url's detected"));
        http->abort();
        return;
    }
    emit fetchProgress(read, size);
}
