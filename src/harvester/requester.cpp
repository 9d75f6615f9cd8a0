/*
 * Fetches a page step by step, driven by the signals of one HttpClient. fetchData checks the
 * address, starts the host step and makes a FetchBuffer; the end of that step sends the GET,
 * readyRead fills the buffer, and slotRequestFinished closes the fetch with fetchReady. A redirect
 * replaces client and buffer and begins again at the host step. The field state tells
 * slotRequestFinished how to read a finish report, and ending whether we cut the fetch short, so a
 * change to either must come before http->abort(), which reports before it returns.
 */
#include "requester.h"

#include "common/diagnostics.h"

#include "player/streamaddress.h"

#include "harvester/fetchbuffer.h"
#include "harvester/httpclient.h"
#include "storage/settings.h"

#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

namespace {
// Less than this in the stall time counts as nothing received.
constexpr qint64 stallBytes = 1024;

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
    : QObject(parent), manager(manager), stallTimer(new QTimer(this))
{
    stallTimer->setSingleShot(true);
    connect(stallTimer, &QTimer::timeout, this, &Requester::stallTimeout);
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
    http = new HttpClient([this] { return network(); }, this);
    connect(http, &HttpClient::requestFinished, this, &Requester::slotRequestFinished);
    connect(http, &HttpClient::dataReadProgress, this, &Requester::slotDataReadProgress);
    connect(http, &HttpClient::readyRead, this, &Requester::slotReadyRead);
    connect(http, &HttpClient::responseHeaderReceived, this,
            &Requester::slotResponseHeaderReceived);
}

QNetworkAccessManager *Requester::network()
{
    if (!manager)
        manager = new QNetworkAccessManager(this);
    return manager;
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

    // A fetch still running is reported as aborted here, before the new one is set up.
    state = Aborting;
    http->abort();
    stallTimer->stop();
    ending = Complete;
    received = 0;

    this->fileName = fileName;

    // Headers an address carries after "|" go with the request, not into its path.
    const StreamAddress address(url);
    userAgent = address.userAgent().toUtf8();
    referrer = address.referrer().toUtf8();
    const QUrl parsed(address.url());
    // A refused address returns false and leaves error untouched; only a failing FetchBuffer fills
    // it.
    if (!parsed.isValid() || parsed.host().isEmpty() || !usableScheme(parsed.scheme()))
        return false;

    dropBuffer();

    scheme = parsed.scheme();
    hostHeader = parsed.host();
    // An explicit port is repeated in the Host header, 8080 as "example.org:8080"; without one the
    // scheme's default serves and the header has the host alone.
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

    // Carries the host step's identifier for now; slotRequestFinished swaps in that of the GET.
    buffer = new FetchBuffer(host, url, fileName, id, error);
    if (error.isEmpty()) {
        limitBytes = qint64(Settings::current().value(Settings::DownloadLimitKiB)) * 1024;
        watch();
        return true;
    }
    // The host step already started still ends, finds no buffer, and stops there without a report.
    dropBuffer();
    return false;
}

void Requester::stop()
{
    stallTimer->stop();
    // The state is left alone, so the abort is reported as an ordinary HTTP error.
    http->abort();
}

void Requester::watch()
{
    // slotReadyRead compares with this mark: 600 bytes leave the clock running, 500 more make
    // 1100, at least 1024, and wind it again.
    watchedAt = received;
    stallTimer->start(Settings::current().value(Settings::DownloadStallSeconds) * 1000);
}

void Requester::stallTimeout()
{
    if (state == Connecting || state == Requesting)
        cutShort(Stalled);
}

void Requester::cutShort(Ending why)
{
    ending = why;
    stallTimer->stop();
    // Reported through slotRequestFinished before this returns.
    http->abort();
}

void Requester::dropBuffer()
{
    delete buffer;
    buffer = nullptr;
}

QString Requester::chunkText(const QByteArray &bytes) const
{
    // Every byte, zero bytes too: UTF-16 pages, compressed and binary bodies are whole only so.
    return QString::fromLatin1(bytes);
}

void Requester::slotRequestFinished(int id, bool error)
{
    stallTimer->stop();
    if (state != Aborting && (ending == CutAtLimit || ending == Stalled)) {
        // Cut short by us: what arrived is the page.
        if (buffer && id == buffer->requestId)
            dropBuffer();
        QString text;
        // A stall with nothing received is a failure; a cut at the limit is a success even with no
        // bytes stored.
        if (received > 0 || ending == CutAtLimit) {
            emit fetchReady(false, text);
        } else {
            text = QStringLiteral("quivaner: nothing received for %1 s")
                       .arg(Settings::current().value(Settings::DownloadStallSeconds));
            emit fetchReady(true, text);
        }
        return;
    }
    if (state == Aborting)
        error = false;
    QString text;
    if (http->hasError() || error)
        text = QStringLiteral("HTTP error: ") + http->errorString();

    if (state == Requesting && !error) {
        if (buffer && id == buffer->requestId && buffer->isOpen()) {
            // The client's reply is still readable during this report, so remaining bytes are
            // written before the buffer goes.
            if (http->bytesAvailable() > 0)
                buffer->writeBytes(http->readAll());
            dropBuffer();
        } else {
            Diagnostics::errorLine(QStringLiteral("no stream feed buffer"));
        }
        emit fetchReady(false, text);
        return;
    }
    // Reached, for instance, when fetchData or a redirect aborts a running step; fetchReady then
    // carries the error flag while getState() is still Aborting.
    if (state == Aborting) {
        failureEnding(id, QStringLiteral("fetch aborted"));
        return;
    }
    if (state == Connecting && !error) {
        if (buffer) {
            state = Requesting;
            QList<QPair<QByteArray, QByteArray>> headers = {
                {"User-Agent", userAgent.isEmpty() ? QByteArray("Mozilla/5.0 (compatible; Quivaner-v0.24)") : userAgent},
                {"Connection", "close"},
                {"Host", hostHeader.toUtf8()},
            };
            if (!referrer.isEmpty())
                headers.append({"Referer", referrer});
            buffer->requestId = http->get(pathAndQuery, headers);
            // The server gets the full stall time anew from the moment the GET is sent.
            watch();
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
    watch();
    if (statusCode < 300 || statusCode > 399)
        return;
    const QString previousUrl = url;
    url = QString::fromUtf8(location);
    QUrl target(url);

    state = Aborting;
    http->abort();

    newClient();
    dropBuffer();

    // The count is tested before it grows: the 21st redirect finds 20 and is followed, the 22nd
    // finds 21 and ends the fetch. An empty or missing Location makes an invalid URL and is
    // refused.
    if (target.isValid() && redirectCount <= 20
        && (target.scheme().isEmpty() || usableScheme(target.scheme()))) {
        // A Location with a host replaces host and port, and keeps the scheme if it names none.
        // One without a host stays on the same server: "next?p=2" sent by "/a/list" becomes
        // "/a/next?p=2".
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
        received = 0;
        watch();
        const int id = http->setHost(scheme, host, port);
        QString err;
        buffer = new FetchBuffer(host, url, fileName, id, err);
        if (!err.isEmpty()) {
            // The abort reports the failed fetch to the listener; the reason itself is printed
            // separately.
            state = Aborting;
            http->abort();
            dropBuffer();
            Diagnostics::outputLine(QStringLiteral("TARGET error: ") + err);
        }
        return;
    }
    stallTimer->stop();
    ending = redirectCount <= 20 ? RedirectRefused : TooManyRedirects;
    QString text = redirectCount <= 20
        ? QStringLiteral("quivaner: redirected to invalid URL")
        : QStringLiteral("quivaner: too much redirections, giving up");
    emit fetchReady(true, text);
}

void Requester::slotReadyRead()
{
    QByteArray bytes = http->readAll();
    if (!buffer) {
        Diagnostics::errorLine(QStringLiteral("no buffer to write to "));
        return;
    }
    // Whatever the page says about its length, no more than the limit is kept.
    const bool full = bytes.size() > limitBytes - received;
    // With 1000 of 1024 bytes stored, a chunk of 100 is cut to 24 and ends the fetch; a chunk of
    // 24 fits, so a page of exactly the limit ends normally.
    if (full)
        bytes.truncate(qMax<qint64>(0, limitBytes - received));
    received += bytes.size();
    // A trickle of a few bytes now and then is a stall too.
    if (received - watchedAt >= stallBytes)
        watch();
    if (buffer->isOpen())
        buffer->writeBytes(bytes);
    else
        Diagnostics::errorLine(QStringLiteral("stream feed buffer not open "));

    // Counted per chunk: a match cut in two is not seen.
    static const QRegularExpression linkLike(QStringLiteral("\\w+://[\\w\\-]+\\.[\\w\\-]+"));
    static const QRegularExpression anchor(QStringLiteral("<a\\s+href"));
    const QString scanned = chunkText(bytes);
    // An anchor with a full address counts twice, once for each pattern; slotDataReadProgress uses
    // the count as a rough measure.
    for (const QRegularExpression *re : {&linkLike, &anchor}) {
        auto it = re->globalMatch(scanned);
        while (it.hasNext()) {
            it.next();
            ++buffer->urlCount;
        }
    }
    // Last, because the cut drops the buffer through slotRequestFinished before it returns, and
    // the loop above still counts in it.
    if (full)
        cutShort(CutAtLimit);
}

void Requester::slotDataReadProgress(int read, int size)
{
    if (!buffer) {
        Diagnostics::errorLine(QStringLiteral("no buffer!"));
        return;
    }
    // Runs after slotReadyRead has counted the same chunk. Past 25000 bytes, no match ends the
    // fetch, and so does more than 50000 bytes per match: 120000 bytes with 2 matches give 60000
    // and stop, with 3 give 40000 and go on.
    if (read > 25000 && (buffer->urlCount == 0 || read / buffer->urlCount > 50000)) {
        Diagnostics::outputLine(QStringLiteral("ABORT fetch: no url's detected"));
        // ending stays Complete here, so the fetch is reported as failed, not as a page cut short.
        http->abort();
        return;
    }
    emit fetchProgress(read, size);
}
