#include "playerservice.h"

#include "harvester/parserprocess.h"
#include "harvester/parserxml.h"
#include "harvester/utf8redecoder.h"

#include <QDomDocument>
#include <QDomElement>

#include <cstdio>

namespace {
const QString marker = QStringLiteral("</screen>");
}

PlayerService::PlayerService(QObject *parent)
    : QObject(parent),
      parserDir(QString::fromLocal8Bit(qgetenv("HOME")) + QStringLiteral("/.orvane/quivaner/parsers/"))
{
}

PlayerService::~PlayerService()
{
    if (service) {
        service->shutdown();
        delete service;
    }
}

bool PlayerService::connectService(QString handler, QString argument)
{
    lastError.clear();
    if (service) {
        std::fputs("quivaner: running Player Service already running\n", stdout);
        std::fflush(stdout);
        service->write(argument.toUtf8());
        return true;
    }
    handler = QStringLiteral("stream.pl");
    pending.clear();

    service = new ParserProcess(parserDir, this);
    argument.replace(QLatin1Char('"'), QLatin1Char('\''));
    while (argument.endsWith(QLatin1Char('\\')))
        argument.chop(1);
    connect(service, &QProcess::readyReadStandardOutput, this, &PlayerService::externalParserRead);
    connect(service, &QProcess::finished, this, &PlayerService::externalParserExited);

    if (!service->launch({parserDir + QStringLiteral("stream.pl"),
                          QLatin1Char('"') + argument + QLatin1Char('"')})) {
        lastError = QStringLiteral("Could not start Player Service parser: ") + handler;
        // Never ran, so no exit will come; dropped, a later call tries again.
        service->disconnect(this);
        service->deleteLater();
        service = nullptr;
        return false;
    }
    return true;
}

void PlayerService::disconnectService()
{
    lastError.clear();
    externalParserTerminate();
}

bool PlayerService::sendToService(QString text)
{
    if (!service)
        return false;
    service->write(text.toUtf8());
    return true;
}

void PlayerService::externalParserTerminate()
{
    if (service)
        service->terminateIfRunning();
}

void PlayerService::externalParserRead()
{
    if (!service)
        return;
    pending += service->takeLines(false);
    const qsizetype i = pending.indexOf(marker, 0, Qt::CaseInsensitive);
    if (i < 0)
        return;
    screen = pending.left(i + marker.size());
    pending.remove(0, i + marker.size());
    if (!parseScreen())
        emit playerServiceDataError(lastError);
}

void PlayerService::invalidOutput()
{
    lastError = QStringLiteral("could not read Player Service output");
    errText(QStringLiteral("quivaner: invalid Player Service parser output\n"));
}

bool PlayerService::parseScreen()
{
    QDomDocument document;
    bool tooDeep = false;
    const bool read = readParserDocument(screen, document, &tooDeep);
    if (!read && tooDeep) {
        lastError = QStringLiteral("could not read Player Service output");
        errText(QStringLiteral("quivaner: Player Service output nested deeper than %1 levels, not read\n")
                    .arg(maxParserDocumentDepth));
        return false;
    }
    if (!read) {
        lastError = QStringLiteral("could not read Player Service output");
        const QString dashes(37, QLatin1Char('-'));
        errText(QStringLiteral("quivaner: could not read Player Service parser output: \n") + dashes
                + QLatin1Char('\n') + screen + QLatin1Char('\n') + dashes + QLatin1Char('\n'));
        return false;
    }
    const QDomElement root = document.documentElement();
    for (QDomNode node = root.firstChild(); !node.isNull(); node = node.nextSibling()) {
        const QDomElement field = node.toElement();
        if (field.isNull() || field.tagName() != QLatin1String("field")) {
            invalidOutput();
            return false;
        }
        bool hasName, hasType;
        const QString name = firstValue(field, QStringLiteral("name"), &hasName);
        const QString type = firstValue(field, QStringLiteral("type"), &hasType);
        if (!hasName || !hasType) {
            invalidOutput();
            continue;
        }
        emit playerServiceParameter(name, type,
                                    Utf8Redecoder::redecode(firstValue(field, QStringLiteral("value"))));
    }
    return true;
}

void PlayerService::externalParserExited()
{
    if (!service || sender() != service)
        return;
    pending += service->takeLines(true);
    if (!pending.isEmpty()) {
        screen = pending;
        pending.clear();
        parseScreen();
    }
    // It is still delivering this notification.
    service->disconnect(this);
    service->deleteLater();
    service = nullptr;
}
