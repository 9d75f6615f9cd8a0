/*
 * Runs one fetch at a time over Qt's network access and relays it as signals. setHost stores where
 * to go and reports back from the event loop; get builds its URL from those stored values, so it
 * must come after. The handlers of a reply's signals first check that the sender is the current
 * m_reply, so a replaced reply goes unheard. Host steps and GETs draw identifiers from one
 * counter, which lets a listener match a report to its step.
 */
#include "httpclient.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

namespace {
// What Qt may hold of a reply before we read it; we read every chunk as it comes.
constexpr qint64 readBufferBytes = 64 * 1024;

QList<QSslCertificate> &extraCaCertificates()
{
    // Shared by the whole process; get reads it for each https request, so a change reaches later
    // requests, not running ones.
    static QList<QSslCertificate> certificates;
    return certificates;
}
}

void HttpClient::setExtraCaCertificates(const QList<QSslCertificate> &certificates)
{
    extraCaCertificates() = certificates;
}

HttpClient::HttpClient(std::function<QNetworkAccessManager *()> manager, QObject *parent)
    : QObject(parent), m_manager(std::move(manager))
{
}

HttpClient::~HttpClient()
{
    if (m_reply) {
        // Disconnected first, because abort() emits finished at once and would run onFinished on
        // an object being destroyed.
        m_reply->disconnect(this);
        m_reply->abort();
        delete m_reply;
    }
}

int HttpClient::setHost(const QString &scheme, const QString &host, quint16 port)
{
    m_scheme = scheme;
    m_host = host;
    m_port = port;
    m_errorString.clear();
    // Identifiers start at 1, which leaves 0 free to mean that no host step is pending.
    const int id = m_nextId++;
    m_hostStepId = id;
    // The host step ends from the event loop, as a request of its own.
    QTimer::singleShot(0, this, [this, id] { hostStepDone(id); });
    return id;
}

void HttpClient::hostStepDone(int id)
{
    // The timer outlives an abort or a newer setHost; its identifier no longer matches then, so an
    // aborted step is not reported twice.
    if (m_hostStepId != id)
        return;
    m_hostStepId = 0;
    emit requestFinished(id, false);
}

int HttpClient::get(const QString &pathAndQuery,
                    const QList<QPair<QByteArray, QByteArray>> &headers)
{
    QUrl url;
    url.setScheme(m_scheme);
    url.setHost(m_host);
    url.setPort(m_port);
    const QString target = pathAndQuery.isEmpty() ? QStringLiteral("/") : pathAndQuery;
    // Joined in encoded form so that the query and existing escapes survive: "/a%2Fb?c=1" keeps
    // its %2F and its question mark.
    url = QUrl::fromEncoded(url.toEncoded() + target.toLatin1());

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // HTTP/2 would drop the Connection header and reshape the exchange.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    for (const auto &h : headers)
        request.setRawHeader(h.first, h.second);
    // The page arrives as sent, so byte counts see the real data.
    request.setRawHeader("Accept-Encoding", "identity");
    if (m_scheme == QLatin1String("https") && !extraCaCertificates().isEmpty()) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(extraCaCertificates());
        request.setSslConfiguration(ssl);
    }

    m_errorString.clear();
    m_received = 0;
    m_total = 0;
    m_headerSeen = false;
    m_replyId = m_nextId++;
    m_reply = m_manager()->get(request);
    m_reply->setReadBufferSize(readBufferBytes);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &HttpClient::onMetaData);
    connect(m_reply, &QNetworkReply::readyRead, this, &HttpClient::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &HttpClient::onFinished);
    return m_replyId;
}

void HttpClient::abort()
{
    // A pending host step has no reply to abort; it is cleared before the report, so a listener
    // may start a new step from inside it.
    if (m_hostStepId) {
        const int id = m_hostStepId;
        m_hostStepId = 0;
        m_errorString = QStringLiteral("Request aborted");
        emit requestFinished(id, true);
        return;
    }
    if (m_reply && m_reply->isRunning())
        m_reply->abort();  // finishes synchronously, through onFinished
}

qint64 HttpClient::bytesAvailable() const
{
    return m_reply ? m_reply->bytesAvailable() : 0;
}

QByteArray HttpClient::readAll()
{
    return m_reply ? m_reply->readAll() : QByteArray();
}

void HttpClient::onMetaData()
{
    QNetworkReply *reply = m_reply;
    // metaDataChanged can come more than once; the listener gets one header report per GET.
    if (sender() != reply || m_headerSeen)
        return;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return;
    m_headerSeen = true;
    m_total = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    emit responseHeaderReceived(status.toInt(), reply->rawHeader("Location"));
}

void HttpClient::onReadyRead()
{
    QNetworkReply *reply = m_reply;
    if (sender() != reply)
        return;
    const qint64 before = reply->bytesAvailable();
    emit readyRead();
    if (m_reply != reply)
        return;  // replaced or aborted meanwhile
    // Counts what the listener took, not what arrived: with 5000 bytes waiting and all of them
    // read, m_received grows by 5000. Bytes left unread count once a later readyRead takes them.
    m_received += before - reply->bytesAvailable();
    emit dataReadProgress(int(qMin<qint64>(m_received, INT_MAX)), int(qMin<qint64>(m_total, INT_MAX)));
}

void HttpClient::onFinished()
{
    QNetworkReply *reply = m_reply;
    if (sender() != reply)
        return;
    const int id = m_replyId;
    const QNetworkReply::NetworkError code = reply->error();
    const bool hasStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    // An HTTP status such as 404 is a page like any other, as long as it arrived.
    const bool failed = code != QNetworkReply::NoError && !(hasStatus && isHttpStatusError(code));
    m_errorString = failed ? reply->errorString() : QString();
    // The reply stays readable for the finish report; it goes when the next request starts.
    reply->deleteLater();
    emit requestFinished(id, failed);
    // A listener that called get during the report has put a new reply here, which must stay.
    if (m_reply == reply)
        m_reply = nullptr;
}

// Qt maps HTTP statuses to these error ranges: 404 becomes ContentNotFoundError, inside the first,
// and 400 becomes ProtocolInvalidOperationError. A connection lost mid-page has a status but an
// error outside them, so onFinished reports it as failed.
bool HttpClient::isHttpStatusError(int networkError)
{
    return (networkError >= QNetworkReply::ContentAccessDenied
            && networkError <= QNetworkReply::UnknownContentError)
        || (networkError >= QNetworkReply::ProtocolInvalidOperationError
            && networkError <= QNetworkReply::ProtocolInvalidOperationError)
        || (networkError >= QNetworkReply::InternalServerError
            && networkError <= QNetworkReply::UnknownServerError);
}
