/*
 * Sends clicks and votes to a station directory as HTTP GET requests and turns each JSON reply
 * into an answered() signal. send checks the address, sets the limits and starts the request;
 * finished then sorts the outcome into cancelled, refused, unreadable or answered.
 */
#include "directoryclient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

DirectoryClient::DirectoryClient(QObject *parent) : QObject(parent)
{
}

QByteArray DirectoryClient::userAgent()
{
    return QByteArrayLiteral("Quivaner/" QUIVANER_VERSION);
}

bool DirectoryClient::send(Request request, const QString &url)
{
    const QUrl address(url);
    if (!address.isValid() || (address.scheme() != QLatin1String("http") && address.scheme() != QLatin1String("https"))
        || address.host().isEmpty())
        return false;
    QNetworkRequest r(address);
    r.setHeader(QNetworkRequest::UserAgentHeader, userAgent());
    // Redirects are not followed: a 301 reaches finished as a status other than 200 and is
    // reported as a failure.
    r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    r.setTransferTimeout(timeoutMs);
    // Made with the first request: a manager's making runs much of the network library.
    if (!network)
        network = new QNetworkAccessManager(this);
    QNetworkReply *reply = network->get(r);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > maxAnswerBytes && reply->isRunning()) {
            // Set before abort(), which emits finished() at once; the mark is what tells this
            // abort from a timeout.
            reply->setProperty("tooLarge", true);
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, request] { finished(reply, request); });
    return true;
}

void DirectoryClient::finished(QNetworkReply *reply, Request request)
{
    // The reply is still emitting its signal here, so it is deleted later, from the event loop.
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Tested first, because an aborted reply may already carry status 200.
    if (reply->error() == QNetworkReply::OperationCanceledError) {
        emit answered(request, false, reply->property("tooLarge").toBool()
                                          ? QStringLiteral("the directory's answer is too large")
                                          : QStringLiteral("the directory did not answer in time"));
        return;
    }
    if (reply->error() != QNetworkReply::NoError || status != 200) {
        // Status is 0 when no HTTP answer came, as with a failed connection; the network's own
        // error text is used then.
        emit answered(request, false, status > 0 ? QStringLiteral("the directory answered %1").arg(status)
                                                 : reply->errorString());
        return;
    }
    // Bytes that are not a JSON object give an empty object, which the test for "ok" then catches.
    const QJsonObject answer = QJsonDocument::fromJson(reply->read(maxAnswerBytes)).object();
    if (!answer.contains(QLatin1String("ok"))) {
        emit answered(request, false, QStringLiteral("the directory's answer cannot be read"));
        return;
    }
    const QJsonValue ok = answer.value(QLatin1String("ok"));
    // Some servers write the flag as the text "true".
    const bool accepted = ok.isBool() ? ok.toBool() : ok.toString() == QLatin1String("true");
    emit answered(request, accepted, answer.value(QLatin1String("message")).toString().left(200));
}
