// Replies of web servers as the requester meets them: status line, headers (a Location
// among them) and body, in chunks, for the first request and for every redirect. The replies
// come from a network access manager of this target's own, so no socket is involved.
#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdint>
#include <cstring>

#include "fuzzinput.h"
#include "harvester/requester.h"

namespace {

// The input is cut into at most this many replies, the last one keeping what remains of it,
// further separators included.
constexpr int maxReplies = 4;
constexpr qsizetype chunkBytes = 1500;

// Named codes win over the ranges below: 404 gives ContentNotFoundError, 418 falls through to
// UnknownContentError. Everything outside 400 to 599 counts as no error, so a 302 ends like a 200
// and its Location header is left for the requester to act on.
QNetworkReply::NetworkError errorOfStatus(int status)
{
    switch (status) {
    case 401: return QNetworkReply::AuthenticationRequiredError;
    case 403: return QNetworkReply::ContentAccessDenied;
    case 404: return QNetworkReply::ContentNotFoundError;
    case 405: return QNetworkReply::ContentOperationNotPermittedError;
    case 409: return QNetworkReply::ContentConflictError;
    case 410: return QNetworkReply::ContentGoneError;
    case 500: return QNetworkReply::InternalServerError;
    case 501: return QNetworkReply::OperationNotImplementedError;
    case 503: return QNetworkReply::ServiceUnavailableError;
    default: break;
    }
    if (status >= 400 && status < 500)
        return QNetworkReply::UnknownContentError;
    if (status >= 500 && status < 600)
        return QNetworkReply::UnknownServerError;
    return QNetworkReply::NoError;
}

// A reply that plays back one server response: the header first, then the body in chunks,
// then the end; abort() finishes at once, as Qt's own replies do.
class CannedReply : public QNetworkReply
{
public:
    CannedReply(const QNetworkRequest &request, const QByteArray &response, QObject *parent)
        : QNetworkReply(parent)
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(QNetworkAccessManager::GetOperation);
        // Unbuffered sends each read straight to readData(), so readPos alone tells what the
        // reader has taken.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);

        // The header ends at the first CRLF blank line, or failing that at the first bare LF one.
        // In "HTTP/1.1 200 OK\n\nhi" the second search finds 15 and the body starts at 17. With
        // neither, the whole response is header and the body stays empty.
        qsizetype end = response.indexOf("\r\n\r\n");
        qsizetype bodyStart = end + 4;
        if (end < 0) {
            end = response.indexOf("\n\n");
            bodyStart = end + 2;
        }
        if (end < 0) {
            end = response.size();
            bodyStart = end;
        }
        pending = response.mid(bodyStart);
        // Splitting at LF leaves a CR on each line, which trimmed() takes off here and for the
        // headers below.
        const QList<QByteArray> lines = response.left(end).split('\n');
        const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
        bool ok = false;
        status = statusLine.value(1).toInt(&ok);
        // Status 0 marks a response without a usable status line; step() then fails it before any
        // header or body is announced.
        if (!statusLine.value(0).startsWith("HTTP/") || !ok || status < 100 || status > 999) {
            status = 0;
            return;
        }
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines.at(i).indexOf(':');
            // Skips lines with no colon as well as those whose name would be empty.
            if (colon <= 0)
                continue;
            const QByteArray name = lines.at(i).left(colon).trimmed();
            const QByteArray value = lines.at(i).mid(colon + 1).trimmed();
            setRawHeader(name, value);
            // Text that is no number becomes 0. The length is not compared with the body, so the
            // two may disagree.
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                setHeader(QNetworkRequest::ContentLengthHeader, value.toLongLong());
        }
    }

    // The zero timer lets createRequest() return the reply before its first signal. With the reply
    // as context, a pending step is dropped when the reply is destroyed.
    void start() { QTimer::singleShot(0, this, [this] { step(); }); }

    void abort() override
    {
        if (isFinished())
            return;
        finish(QNetworkReply::OperationCanceledError, QStringLiteral("Operation canceled"));
    }

    qint64 bytesAvailable() const override
    {
        return body.size() - readPos + QNetworkReply::bytesAvailable();
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // Bytes taken stay in body and only readPos moves. An empty read gives 0 while more may
        // arrive, and -1 for the end once the reply has finished.
        const qint64 n = qMin<qint64>(maxSize, body.size() - readPos);
        if (n <= 0)
            return isFinished() ? -1 : 0;
        memcpy(data, body.constData() + readPos, size_t(n));
        readPos += n;
        return n;
    }

private:
    // Does one stage per event and then queues the next. A body of 4000 bytes takes five steps:
    // the header, chunks of 1500, 1500 and 1000, and the end.
    void step()
    {
        if (isFinished())
            return;
        if (status == 0) {
            finish(QNetworkReply::ProtocolFailure, QStringLiteral("Invalid HTTP response"));
            return;
        }
        if (!headerSent) {
            headerSent = true;
            setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
            emit metaDataChanged();
        } else if (!pending.isEmpty()) {
            // The chunk must be in body before readyRead(), since a slot may read at once.
            body.append(pending.left(chunkBytes));
            pending.remove(0, chunkBytes);
            emit readyRead();
        } else {
            const QNetworkReply::NetworkError code = errorOfStatus(status);
            finish(code, code == NoError ? QString() : QStringLiteral("Server replied %1").arg(status));
            return;
        }
        // A slot of the signals above may have called abort(); a finished reply must not be queued
        // again.
        if (!isFinished())
            start();
    }

    void finish(QNetworkReply::NetworkError code, const QString &text)
    {
        // Set before the signals, so that a slot calling abort() returns early and finished() is
        // emitted only once.
        setFinished(true);
        if (code != QNetworkReply::NoError) {
            setError(code, text);
            emit errorOccurred(code);
        }
        emit finished();
    }

    QByteArray pending;
    QByteArray body;
    qint64 readPos = 0;
    int status = 0;
    bool headerSent = false;
};

// Serves the replies of one input in turn; past them the server is gone.
class CannedManager : public QNetworkAccessManager
{
public:
    QList<QByteArray> replies;
    int served = 0;

protected:
    QNetworkReply *createRequest(Operation, const QNetworkRequest &request, QIODevice *) override
    {
        // An empty response has no status line, so a request past the last reply ends in
        // ProtocolFailure.
        const QByteArray response = served < replies.size() ? replies.at(served) : QByteArray();
        ++served;
        auto *reply = new CannedReply(request, response, this);
        reply->start();
        return reply;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The application keeps a reference to argc and lives across runs, so its arguments are static
    // too.
    static int argc = 1;
    static char name[] = "httpresponse";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir dir;

    // Declared outside the block below so that it outlives the requester using it; it is also the
    // parent of the replies.
    CannedManager manager;
    manager.replies = fuzzinput::parts(data, size, maxReplies);
    {
        Requester requester(nullptr, &manager);
        bool done = false;
        QObject::connect(&requester, &Requester::fetchReady, [&done](bool error, QString &) {
            // A redirect first ends the running request as aborted; only the last end counts.
            if (!error)
                done = true;
        });
        QString error;
        if (requester.fetchData(QStringLiteral("http://127.0.0.1:8080/list/page.html"),
                                dir.filePath(QStringLiteral("list.xml")), error)) {
            // Every step of a reply is one posted event; replies and redirects are bounded.
            for (int i = 0; i < 400 && !done; ++i)
                QCoreApplication::processEvents();
        }
    }
    // processEvents() leaves deleteLater() requests pending when no event loop runs, so they are
    // carried out here rather than piling up from run to run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
