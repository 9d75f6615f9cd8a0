/*
 * Keeps one parser process alive and converses with it in screens of XML. connectService starts
 * it, or writes to the one already running; output collects in pending until a closing screen tag,
 * then parseScreen emits a signal per field. Each request winds answerClock unless it is running,
 * and a completed screen stops it. If the clock runs out, overdue bars further reading and the
 * process is killed. Once the process has ended, externalParserExited clears service, and
 * connectService can start anew.
 */
#include "playerservice.h"

#include "common/diagnostics.h"

#include "harvester/parserprocess.h"
#include "harvester/parserxml.h"
#include "harvester/utf8redecoder.h"
#include "storage/reposstorage.h"
#include "storage/settings.h"

#include <QDomDocument>
#include <QDomElement>
#include <QTimer>

namespace {
const QString marker = QStringLiteral("</screen>");
}

PlayerService::PlayerService(QObject *parent)
    : QObject(parent),
      parserDir(ReposStorage::parserDir()),
      answerClock(new QTimer(this))
{
    answerClock->setSingleShot(true);
    connect(answerClock, &QTimer::timeout, this, &PlayerService::answerOverdue);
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
        Diagnostics::outputLine(QStringLiteral("quivaner: running Player Service already running"));
        // The argument goes to standard input as it is, without the quoting used for a start.
        service->write(argument.toUtf8());
        expectAnswer();
        return true;
    }
    handler = QStringLiteral("stream.pl");
    pending.clear();
    overdue = false;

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
    expectAnswer();
    return true;
}

void PlayerService::disconnectService()
{
    lastError.clear();
    // Asked to end, it owes no answer.
    answerClock->stop();
    externalParserTerminate();
}

bool PlayerService::sendToService(QString text)
{
    if (!service)
        return false;
    service->write(text.toUtf8());
    expectAnswer();
    return true;
}

// A second command sent while one is waiting does not extend the deadline: with a limit of 20 s
// and no screen in between, commands at 0 s and 15 s both face the end at 20 s.
void PlayerService::expectAnswer()
{
    // The oldest request without a screen sets the deadline.
    if (!answerClock->isActive())
        answerClock->start(Settings::current().value(Settings::ParserTimeLimitSeconds) * 1000);
}

void PlayerService::answerOverdue()
{
    if (!service)
        return;
    lastError = QStringLiteral("Player Service did not answer within %1 s and was stopped")
                    .arg(Settings::current().value(Settings::ParserTimeLimitSeconds));
    Diagnostics::error(QStringLiteral("quivaner: ") + lastError + QLatin1Char('\n'));
    // Whatever it said so far is no screen; it is not read at the exit either.
    pending.clear();
    // Set before the kill, so the read and exit handlers skip output that still arrives.
    overdue = true;
    emit playerServiceDataError(lastError);
    service->kill();
}

// Only asks; service stays set, and isRunning() true, until the exit is reported.
void PlayerService::externalParserTerminate()
{
    if (service)
        service->terminateIfRunning();
}

void PlayerService::externalParserRead()
{
    if (!service || overdue)
        return;
    pending += service->takeLines(false);
    const qsizetype i = pending.indexOf(marker, 0, Qt::CaseInsensitive);
    if (i < 0)
        return;
    answerClock->stop();
    // The tag has 9 characters: "<screen></screen><s" has it at 8, so the first 17 become the
    // screen and "<s" waits in pending.
    screen = pending.left(i + marker.size());
    pending.remove(0, i + marker.size());
    if (!parseScreen())
        emit playerServiceDataError(lastError);
}

void PlayerService::invalidOutput()
{
    lastError = QStringLiteral("could not read Player Service output");
    Diagnostics::error(QStringLiteral("quivaner: invalid Player Service parser output\n"));
}

bool PlayerService::parseScreen()
{
    QDomDocument document;
    bool tooDeep = false;
    const bool read = readParserDocument(screen, document, &tooDeep);
    if (!read && tooDeep) {
        lastError = QStringLiteral("could not read Player Service output");
        Diagnostics::error(QStringLiteral("quivaner: Player Service output nested deeper than %1 levels, not read\n")
                               .arg(maxParserDocumentDepth));
        return false;
    }
    if (!read) {
        lastError = QStringLiteral("could not read Player Service output");
        const QString dashes(37, QLatin1Char('-'));
        Diagnostics::error(QStringLiteral("quivaner: could not read Player Service parser output: \n") + dashes
                           + QLatin1Char('\n') + screen + QLatin1Char('\n') + dashes + QLatin1Char('\n'));
        return false;
    }
    const QDomElement root = document.documentElement();
    for (QDomNode node = root.firstChild(); !node.isNull(); node = node.nextSibling()) {
        const QDomElement field = node.toElement();
        if (field.isNull() || field.tagName() != QLatin1String("field")) {
            // A child that is no field ends the reading, though fields before it have already been
            // signalled.
            invalidOutput();
            return false;
        }
        bool hasName, hasType;
        const QString name = firstValue(field, QStringLiteral("name"), &hasName);
        const QString type = firstValue(field, QStringLiteral("type"), &hasType);
        if (!hasName || !hasType) {
            invalidOutput();
            // One incomplete field is skipped and the rest still count; the result stays true.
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
    answerClock->stop();
    // An unfinished last line counts now, as nothing more will come.
    if (!overdue)
        pending += service->takeLines(true);
    // Text without a closing tag is tried as a screen too; a failure shows in lastError and the
    // log, without a signal.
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
