/*
 * Runs a helper program that fetches a stream and serves it on a loopback port. start() picks the
 * port, launches the process and polls until something listens there; only then does ready() give
 * out the address. Failures before that moment pass through fail(), which drops the process first
 * and emits failed() later from the event loop. A process that ends after serving is kept, so
 * reachedEnd() can read how it exited; that must happen before stop() or endAndWait() lets go of
 * it.
 */
#include "streamrelay.h"

#include "childprocess.h"
#include "streamaddress.h"

#include <QFile>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTimer>

namespace {

constexpr int pollMs = 50;
constexpr int killDelayMs = 3000;
constexpr qsizetype maxLineBytes = 1024;
const QString loopback = QStringLiteral("127.0.0.1");

// Whether a socket listens on 127.0.0.1:port. Looked up in the kernel's table rather than by
// connecting: the relay serves a single client, and a test connection would be that one.
bool listensOnLoopback(quint16 port)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    // The table shows the address as a hexadecimal number in little-endian byte order, so 127
    // comes last, and the port as four digits: 8080 is looked up as 0100007F:1F90, port 80 as
    // 0100007F:0050.
    const QByteArray local = "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    const QList<QByteArray> lines = table.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // sl local_address rem_address st; 0A is LISTEN.
        if (fields.size() > 3 && fields.at(1) == local && fields.at(3) == "0A")
            return true;
    }
    return false;
}

} // namespace

bool StreamRelay::Description::appliesTo(const QString &address) const
{
    // Matched without the header suffix, so an expression ending in $ still fits an address that
    // carries request headers.
    return isValid() && applies.match(StreamAddress(address).url()).hasMatch();
}

StreamRelay::Description StreamRelay::describe(const QMap<QString, QString> &settings)
{
    Description d;
    d.program = settings.value(QStringLiteral("program")).trimmed();
    d.applies.setPattern(settings.value(QStringLiteral("applies")));
    d.applies.setPatternOptions(QRegularExpression::CaseInsensitiveOption);
    d.arguments = settings.value(QStringLiteral("arguments")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    d.playerOptions = settings.value(QStringLiteral("playeroptions")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    d.userAgentOption = settings.value(QStringLiteral("useragent")).trimmed();
    d.referrerOption = settings.value(QStringLiteral("referrer")).trimmed();
    d.finite.setPattern(settings.value(QStringLiteral("finite")));
    d.recordExtension = settings.value(QStringLiteral("recordextension")).trimmed();
    bool ok = false;
    const int seconds = settings.value(QStringLiteral("startseconds")).toInt(&ok);
    // Anything but a positive number keeps the default, and long waits are capped: "0" or "abc"
    // gives 20 seconds, "5000" gives 600.
    if (ok && seconds > 0)
        d.startSeconds = qMin(seconds, 600);
    const uint port = settings.value(QStringLiteral("port")).toUInt(&ok);
    if (ok && port < 65536)
        d.port = quint16(port);
    return d;
}

StreamRelay::StreamRelay(Description description, QObject *parent)
    : QObject(parent)
    , desc(std::move(description))
{
    pollTimer = new QTimer(this);
    pollTimer->setInterval(pollMs);
    connect(pollTimer, &QTimer::timeout, this, &StreamRelay::checkListening);
}

StreamRelay::~StreamRelay()
{
    stop();
}

QString StreamRelay::listenUrl() const
{
    return QStringLiteral("http://%1:%2/").arg(loopback).arg(port);
}

QStringList StreamRelay::buildArguments(const QString &address) const
{
    const StreamAddress parts(address);
    QStringList result;
    for (const QString &argument : desc.arguments) {
        // A token counts only as a whole argument; %url inside a longer word is passed on
        // unchanged. Values become list items of their own, so a user agent with spaces stays one
        // argument.
        if (argument == QLatin1String("%headers")) {
            if (!parts.userAgent().isEmpty() && !desc.userAgentOption.isEmpty())
                result << desc.userAgentOption << parts.userAgent();
            if (!parts.referrer().isEmpty() && !desc.referrerOption.isEmpty())
                result << desc.referrerOption << parts.referrer();
        } else if (argument == QLatin1String("%url")) {
            result << parts.url();
        } else if (argument == QLatin1String("%listen")) {
            result << listenUrl();
        } else {
            result << argument;
        }
    }
    return result;
}

void StreamRelay::start(const QString &address)
{
    // Still set after the helper has ended by itself, so a new start needs stop() or endAndWait()
    // first.
    if (process)
        return;
    served = false;
    isFinite = false;
    lastLine.clear();
    partial.clear();
    port = desc.port;
    // Bound and let go again: the port may be taken by another program before the relay binds
    // it, and then the relay fails to start and says so.
    QTcpServer probe;
    // With port 0 the system chooses; serverPort() below tells which one it took.
    if (!probe.listen(QHostAddress(loopback), port)) {
        fail(NoPort, QStringLiteral("HLS relay: no free port on %1").arg(loopback));
        return;
    }
    port = probe.serverPort();
    probe.close();

    process = new ChildProcess(this);
    process->setProcessChannelMode(QProcess::MergedChannels);
    connect(process, &QProcess::readyReadStandardOutput, this, &StreamRelay::readOutput);
    connect(process, &QProcess::finished, this, &StreamRelay::processEnded);
    connect(process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // No finished signal follows a failed start, so it is reported here; a later crash arrives
        // through processEnded().
        if (error == QProcess::FailedToStart)
            fail(CannotRun, QStringLiteral("HLS relay: %1 cannot be run (is it installed?)").arg(desc.program));
    });
    startClock.start();
    process->start(desc.program, buildArguments(address));
    pollTimer->start();
}

void StreamRelay::readOutput()
{
    if (!process)
        return;
    partial += process->readAllStandardOutput();
    for (;;) {
        qsizetype end = -1;
        for (qsizetype i = 0; i < partial.size(); ++i) {
            // A bare carriage return ends a line too; the empty line that "\r\n" leaves is skipped
            // below.
            if (partial.at(i) == '\n' || partial.at(i) == '\r') {
                end = i;
                break;
            }
        }
        if (end < 0) {
            // A line without end is cut rather than kept growing.
            if (partial.size() > maxLineBytes)
                partial = partial.right(maxLineBytes);
            return;
        }
        const QString line = QString::fromUtf8(partial.left(qMin(end, maxLineBytes))).trimmed();
        partial.remove(0, end + 1);
        if (line.isEmpty())
            continue;
        lastLine = line;
        // An empty expression would match every line, so it is ruled out first. Once set, the flag
        // holds until the next start().
        if (!isFinite && desc.finite.isValid() && !desc.finite.pattern().isEmpty() && desc.finite.match(line).hasMatch())
            isFinite = true;
    }
}

void StreamRelay::checkListening()
{
    // If the launch fails within process->start(), the process is dropped before the timer starts;
    // the first tick then ends the polling.
    if (!process || served) {
        pollTimer->stop();
        return;
    }
    if (listensOnLoopback(port)) {
        pollTimer->stop();
        served = true;
        emit ready(listenUrl());
        return;
    }
    if (startClock.elapsed() >= qint64(desc.startSeconds) * 1000)
        fail(StartTimeout, QStringLiteral("HLS relay: not ready after %1 s").arg(desc.startSeconds));
}

void StreamRelay::processEnded()
{
    readOutput();
    // The last line may lack its end; the added newline makes readOutput() take it, so lastLine
    // can name the reason.
    if (!partial.isEmpty()) {
        partial += '\n';
        readOutput();
    }
    pollTimer->stop();
    if (!served) {
        fail(InputFailed, lastLine.isEmpty() ? QStringLiteral("HLS relay: the stream cannot be read")
                                             : QStringLiteral("HLS relay: the stream cannot be read (%1)").arg(lastLine));
    }
}

void StreamRelay::fail(Failure failure, const QString &message)
{
    stop();
    // Told from the event loop: the owner may delete the relay on the news.
    QMetaObject::invokeMethod(this, [this, failure, message] { emit failed(failure, message); },
                              Qt::QueuedConnection);
}

bool StreamRelay::isRunning() const
{
    return process && process->state() != QProcess::NotRunning;
}

qint64 StreamRelay::processId() const
{
    return process ? process->processId() : 0;
}

bool StreamRelay::reachedEnd(int waitMs)
{
    if (!process || !served || !isFinite)
        return false;
    // The state is asked first because waitForFinished() also returns false for a process that has
    // already ended. The wait may run processEnded(), which leaves the process in place since
    // served is set.
    if (process->state() != QProcess::NotRunning && !process->waitForFinished(waitMs))
        return false;
    return process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
}

void StreamRelay::stop()
{
    pollTimer->stop();
    if (!process)
        return;
    ChildProcess *ending = process;
    process = nullptr;
    // Cut off before the termination, so the end asked for here does not come back through
    // processEnded() as a failed input.
    disconnect(ending, nullptr, this, nullptr);
    if (ending->state() == QProcess::NotRunning) {
        ending->deleteLater();
        return;
    }
    // It goes by itself once it has ended; what is left of its group is killed.
    ending->setParent(nullptr);
    connect(ending, &QProcess::finished, ending, &QObject::deleteLater);
    ending->terminateGroup();
    QPointer<ChildProcess> guard(ending);
    QTimer::singleShot(killDelayMs, ending, [guard] {
        if (guard)
            guard->killGroup();
    });
}

void StreamRelay::endAndWait(int graceMs)
{
    pollTimer->stop();
    if (!process)
        return;
    disconnect(process, nullptr, this, nullptr);
    process->endGroup(graceMs);
    // Deleted directly, since deleteLater() would need an event loop.
    delete process;
    process = nullptr;
}
