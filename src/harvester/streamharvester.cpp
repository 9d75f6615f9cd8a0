/*
 * Downloads a page, runs the parser script on it and turns the XML the script prints into a list
 * of NewUrl links. fetchData starts a harvest; signals then carry it through slotfetchReady,
 * externalParserStart and externalParserExited, and fetchStatus reports how it went. One parser is
 * held at a time: a replaced one is marked abandoned, and the new harvest waits in startPending
 * until that process has ended. The flags busy, cancelling, parserAbandoned, parserTimedOut and
 * parserTooLarge tell the later callbacks which harvest an event belongs to and how to end it.
 */
#include "streamharvester.h"

#include "common/diagnostics.h"

#include "harvester/harvesterevent.h"
#include "harvester/newurl.h"
#include "harvester/parserprocess.h"
#include "harvester/parserxml.h"
#include "harvester/requester.h"
#include "harvester/utf8redecoder.h"
#include "storage/reposstorage.h"
#include "storage/settings.h"

#include <QDomDocument>
#include <QDomElement>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

// Static, so one lock serves every harvester. parserExited, goBack and setTagOnCurrent hold it
// while they change history; it is not recursive, so it must be released before a signal goes out.
QMutex StreamHarvester::mutex;

namespace {
const QString dashes(37, QLatin1Char('-'));
// How long a replaced parser may take to end after it was asked to, before it is killed.
constexpr int abandonGraceMs = 2000;
// Parser output beyond this is no list of links; the parser is stopped there.
constexpr qsizetype maxParserOutputChars = 32 * 1024 * 1024;
// Used in the error message only. externalParserStart spells the script name out again, so a
// rename has to touch both.
const QString parserScript = QStringLiteral("stream.pl");
}

StreamHarvester::StreamHarvester(QObject *parent)
    : QObject(parent),
      parserDir(ReposStorage::parserDir()),
      requester(std::make_unique<Requester>()), parserClock(new QTimer(this))
{
    connect(requester.get(), &Requester::fetchReady, this, &StreamHarvester::slotfetchReady);
    connect(requester.get(), &Requester::fetchProgress, this, &StreamHarvester::slotFetchProgress);
    // Starting a running timer restarts it, so this one clock can measure a parser's time limit
    // and later, once that parser is abandoned, its grace period.
    parserClock->setSingleShot(true);
    connect(parserClock, &QTimer::timeout, this, &StreamHarvester::parserClockRang);
}

StreamHarvester::~StreamHarvester()
{
    // The requester goes first, so that no finished download can start another parser behind the
    // cleanup below.
    requester.reset();
    if (parser) {
        parser->shutdown();
        delete parser;
    }
    delete currentLink;
    qDeleteAll(links);
    qDeleteAll(history);
}

void StreamHarvester::fetchData(QString url, QString name, QString descr, QString handler)
{
    currentUrl = url;
    currentName = name;
    currentDescr = descr;
    currentHandler = handler;
    currentTag = 0;
    // A parser of an earlier page may still run, whether that harvest downloaded or not.
    abandonParser();
    // A harvest that was still waiting for its parser is superseded here. The new one sets the
    // flag itself if it finds the old process still running.
    startPending = false;
    if (busy)
        stopFetch();
    else
        startFetch();
}

void StreamHarvester::stop()
{
    // Unlike cancel, nothing is marked as abandoned: the end of the download or of the parser
    // still arrives in the usual slots and is reported there.
    requester->stop();
    externalParserTerminate();
    if (startPending) {
        // Its parser never ran; it ends as a stopped parser would.
        startPending = false;
        busy = false;
        emit fetchStatus(Failed, ParserProblem);
    }
}

bool StreamHarvester::cancel()
{
    // Worked out before the calls below reset these fields. An abandoned parser does not count, as
    // it belongs to a harvest that was already replaced.
    const bool running = busy || startPending || (parser && !parserAbandoned);
    // The requester may signal from within stop(); while this is set, slotfetchReady returns at
    // once and no failure is reported.
    cancelling = true;
    requester->stop();
    cancelling = false;
    abandonParser();
    startPending = false;
    busy = false;
    return running;
}

void StreamHarvester::stopFetch()
{
    abandonParser();
    startFetch();
}

void StreamHarvester::startFetch()
{
    // A handler that starts with '*' skips the download: the parser is started straight away, or
    // waits in startPending while an abandoned one is still ending.
    if (currentHandler.startsWith(QLatin1Char('*'))) {
        processExited();
        return;
    }
    QString error;
    if (requester->fetchData(currentUrl, parserDir + QStringLiteral("list.xml"), error)) {
        busy = true;
        emit fetchStatus(Receiving, 0);
    } else {
        emit fetchStatus(Failed, InvalidUrl);
    }
}

void StreamHarvester::slotFetchProgress(int read, int)
{
    // Counted in whole KiB: 10000 read is reported as 9.
    emit fetchStatus(Receiving, uint(read / 1024));
}

void StreamHarvester::slotfetchReady(bool error, QString &text)
{
    if (cancelling)
        return;
    // Kept for resolveLink, which completes links beginning with '/' from these two.
    serverHost = requester->getHostHeader();
    serverScheme = requester->getScheme();
    if (!error) {
        // A page cut at the limit or stalled midway can still arrive as a success: the user gets a
        // message and the parser works on the part that came.
        reportCutShort(false);
        processExited();
        return;
    }
    if (text == QLatin1String("fetch aborted")) {
        // A request aborted for a redirect or a new fetch is no failure of the harvest: the
        // requester goes on at once. Only an abort that nothing follows ends it.
        // A redirect that failed on its own has been reported already.
        const int ends = downloadEnds;
        // Runs on a later turn of the event loop. If a follow-up request has begun by then, the
        // state is no longer Aborting; if a failure was reported meanwhile, downloadEnds has moved
        // past the copy in ends.
        QTimer::singleShot(0, this, [this, ends] {
            if (ends == downloadEnds && requester->getState() == Requester::Aborting)
                downloadFailed(DownloadFailed);
        });
        return;
    }
    switch (requester->getEnding()) {
    case Requester::TooManyRedirects:
        downloadFailed(TooManyRedirects);
        return;
    case Requester::RedirectRefused:
        downloadFailed(RedirectRefused);
        return;
    case Requester::Stalled:
        // Adds the message only; the harvest still ends in downloadFailed below.
        reportCutShort(true);
        break;
    default:
        break;
    }
    downloadFailed(text == QLatin1String("fetch stopped") ? FetchStopped : DownloadFailed);
}

void StreamHarvester::reportCutShort(bool error)
{
    const Settings &settings = Settings::current();
    switch (requester->getEnding()) {
    case Requester::CutAtLimit:
        emit showError(QStringLiteral("Page larger than %1 KiB: only its beginning is harvested")
                           .arg(settings.value(Settings::DownloadLimitKiB)),
                       currentUrl);
        break;
    case Requester::Stalled:
        emit showError(error ? QStringLiteral("Nothing received for %1 s: download given up")
                                   .arg(settings.value(Settings::DownloadStallSeconds))
                             : QStringLiteral("Page stalled for %1 s: what came is harvested")
                                   .arg(settings.value(Settings::DownloadStallSeconds)),
                       currentUrl);
        break;
    default:
        break;
    }
}

void StreamHarvester::downloadFailed(uint reason)
{
    ++downloadEnds;
    busy = false;
    emit fetchStatus(Failed, reason);
}

void StreamHarvester::processExited()
{
    // Reads the current fields at the moment of the call, so a start that had to wait for an old
    // parser runs for the page requested last.
    externalParserStart(currentUrl, currentHandler, currentName);
}

void StreamHarvester::parserExited(int count)
{
    mutex.lock();
    // Pages with no link or a single one are not recorded, so goBack never returns to them.
    if (count > 1) {
        auto *entry = new NewUrl(currentUrl, currentName);
        entry->valueMap[QStringLiteral("descr")] = currentDescr;
        entry->valueMap[QStringLiteral("handler")] = currentHandler;
        history.append(entry);
        // The oldest entry sits at the front: adding a 51st page deletes the first.
        if (history.size() > 50)
            delete history.takeFirst();
    }
    busy = false;
    // Released before the signal, because a directly connected slot may call goBack or
    // setTagOnCurrent, which take the same lock.
    mutex.unlock();
    emit fetchStatus(Finished, uint(count));
}

bool StreamHarvester::goBack()
{
    mutex.lock();
    // The last entry is the page being left. With A, B, C in history, C is deleted here and B
    // taken below; harvesting B appends it again, which gives A, B. With A alone, A is deleted and
    // nothing is fetched.
    if (!history.isEmpty())
        delete history.takeLast();
    if (history.isEmpty()) {
        mutex.unlock();
        return false;
    }
    NewUrl *previous = history.takeLast();
    currentUrl = previous->url;
    currentName = previous->name;
    currentDescr = previous->valueMap.value(QStringLiteral("descr"));
    currentHandler = previous->valueMap.value(QStringLiteral("handler"));
    const int tag = previous->tag;
    delete previous;
    mutex.unlock();

    fetchData(currentUrl, currentName, currentDescr, currentHandler);
    // Has to follow fetchData, which sets the tag to 0.
    currentTag = tag;
    return true;
}

void StreamHarvester::setTagOnCurrent(int tag)
{
    QMutexLocker locker(&mutex);
    // Kept in the history entry, not in currentTag; goBack copies it there when it returns to the
    // page. With an empty history the tag is dropped.
    if (!history.isEmpty())
        history.last()->tag = tag;
}

void StreamHarvester::send(QString name, int value)
{
    // An unknown name leaves 0, which customEvent ignores.
    int type = 0;
    if (name == QLatin1String("linkcount"))
        type = HarvesterEvent::LinkCount;
    else if (name == QLatin1String("result"))
        type = HarvesterEvent::Result;
    HarvesterEvent event(type, value);
    // Called directly, not posted: when send returns, the slots connected directly to fetchStatus
    // have already run.
    customEvent(&event);
}

void StreamHarvester::customEvent(QEvent *event)
{
    const int type = int(event->type());
    if (type != HarvesterEvent::Result && type != HarvesterEvent::LinkCount)
        return;
    const int value = static_cast<HarvesterEvent *>(event)->value();
    if (type == HarvesterEvent::Result)
        parserExited(value);
    else
        emit fetchStatus(LinksFound, uint(value));
}

void StreamHarvester::clearLinks()
{
    // Pointers obtained through getLinks become invalid here, which happens each time a parser is
    // about to start.
    qDeleteAll(links);
    links.clear();
}

// Parser process

void StreamHarvester::externalParserStart(QString url, QString /*handler: always the one script*/, QString name)
{
    if (parser) {
        // The parser of a page left behind: this one runs once that one has ended.
        if (parserAbandoned)
            startPending = true;
        return;
    }
    parserUrl = url;
    linkCount = 0;
    delete currentLink;
    currentLink = nullptr;
    clearLinks();
    parserOutput.clear();

    parser = new ParserProcess(parserDir, this);
    // The name is wrapped in double quotes below, so its own become single ones: Radio "One" is
    // passed as "Radio 'One'".
    name.replace(QLatin1Char('"'), QLatin1Char('\''));
    const QStringList arguments = {
        parserDir + QStringLiteral("stream.pl"),
        QStringLiteral("list.xml"),
        QLatin1Char('"') + url + QLatin1Char('"'),
        QLatin1Char('"') + name + QLatin1Char('"'),
    };
    // Connected before begin, so that a start that fails at once still reaches parserError.
    connect(parser, &QProcess::readyReadStandardOutput, this, &StreamHarvester::externalParserRead);
    connect(parser, &QProcess::finished, this, &StreamHarvester::externalParserExited);
    connect(parser, &QProcess::errorOccurred, this, &StreamHarvester::parserError);

    parserAbandoned = false;
    parserTimedOut = false;
    parserTooLarge = false;
    baseUrl = baseUrlFor(parserUrl);
    // The setting is in seconds, the timer in milliseconds: 30 becomes 30000.
    parserClock->start(Settings::current().value(Settings::ParserTimeLimitSeconds) * 1000);
    // Not waited for: how the start went arrives as a signal, and the screen goes on meanwhile.
    parser->begin(arguments);
}

void StreamHarvester::parserError(QProcess::ProcessError error)
{
    // A crash or a kill ends in finished() as well; only a start that failed does not.
    if (error != QProcess::FailedToStart || !parser || sender() != parser)
        return;
    Diagnostics::error(QStringLiteral("error starting parser ") + parserScript + QLatin1Char('\n'));
    // Without it gone no harvest could start again.
    const bool abandoned = parserAbandoned;
    // Must come before processExited, since externalParserStart starts nothing while parser is
    // set.
    dropParser();
    parserAbandoned = false;
    if (abandoned) {
        // Its harvest was replaced: the one that waits for it runs now.
        if (startPending) {
            startPending = false;
            processExited();
        }
        return;
    }
    busy = false;
    emit fetchStatus(Failed, ParserProblem);
}

void StreamHarvester::abandonParser()
{
    // A second call does not restart the grace period, so a quick series of fetches cannot put off
    // the kill.
    if (!parser || parserAbandoned)
        return;
    // Set before the process is asked to end, so that its remaining output is ignored and its exit
    // brings no status report.
    parserAbandoned = true;
    parser->terminateIfRunning();
    parserClock->start(abandonGraceMs);
}

void StreamHarvester::parserClockRang()
{
    if (!parser)
        return;
    // Only a parser of the current harvest has exceeded its limit; for an abandoned one the grace
    // is over, and it is killed without a message.
    if (!parserAbandoned) {
        parserTimedOut = true;
        Diagnostics::error(QStringLiteral("quivaner: parser ran longer than %1 s and was killed\n")
                               .arg(Settings::current().value(Settings::ParserTimeLimitSeconds)));
    }
    // Ends through externalParserExited like any exit.
    parser->kill();
}

// Leaves parserAbandoned and the two limit flags as they are: callers read them first and clear
// them afterwards.
void StreamHarvester::dropParser()
{
    parserClock->stop();
    // It is still delivering its exit notification.
    parser->disconnect(this);
    parser->deleteLater();
    parser = nullptr;
    delete currentLink;
    currentLink = nullptr;
}

QString StreamHarvester::baseUrlFor(const QString &pageUrl)
{
    const qsizetype s = pageUrl.lastIndexOf(QLatin1Char('/'));
    const qsizetype d = pageUrl.lastIndexOf(QLatin1Char('.'));
    if (s < d && s > 0 && pageUrl.at(s - 1) != QLatin1Char('/'))
        return pageUrl.left(s);
    return pageUrl;
}

void StreamHarvester::externalParserRead()
{
    if (!parser || parserAbandoned || parserTooLarge)
        return;
    parserOutput += parser->takeLines(false);
    // An endless line waits in the process's buffer, so that counts too.
    if (parserOutput.size() + parser->bytesAvailable() > maxParserOutputChars) {
        // Set before the kill, so that later reads return early and externalParserExited does not
        // try to load the output.
        parserTooLarge = true;
        parserOutput.clear();
        Diagnostics::error(QStringLiteral("quivaner: parser output larger than %1 MiB, parser stopped\n")
                               .arg(maxParserOutputChars / (1024 * 1024)));
        parser->kill();
    }
}

void StreamHarvester::externalParserExited()
{
    if (!parser || sender() != parser)
        return;
    if (parserAbandoned) {
        dropParser();
        parserAbandoned = false;
        if (startPending) {
            startPending = false;
            processExited();
        }
        return;
    }
    if (parserTimedOut || parserTooLarge) {
        // Output cut off by the kill is no document.
        const bool slow = parserTimedOut;
        dropParser();
        parserTimedOut = parserTooLarge = false;
        busy = false;
        // ParserTooSlow explains itself, while an oversized output shares ParserProblem with other
        // failures and so gets its own message.
        if (!slow)
            emit showError(QStringLiteral("Parser output too large: not read"), currentUrl);
        emit fetchStatus(Failed, slow ? ParserTooSlow : ParserProblem);
        return;
    }
    parserOutput += parser->takeLines(true);
    // Success depends on whether the output can be loaded; the exit code is not looked at.
    const bool ok = externalParserLoadUrl(parserOutput);
    // Dropped before the result goes out: a listener that starts the next harvest on Finished
    // would otherwise abandon, and then wait for, a process that has already ended.
    dropParser();
    if (ok) {
        send(QStringLiteral("result"), linkCount);
    } else {
        busy = false;
        emit fetchStatus(Failed, ParserProblem);
    }
}

void StreamHarvester::externalParserTerminate()
{
    if (parser)
        parser->terminateIfRunning();
}

// Parser output

bool StreamHarvester::externalParserLoadUrl(QString &output)
{
    QDomDocument document;
    bool tooDeep = false;
    const bool read = readParserDocument(output, document, &tooDeep);
    // Too deep a nesting is shown to the user; other unreadable output goes to the diagnostics
    // only, in full.
    if (!read && tooDeep) {
        Diagnostics::error(QStringLiteral("quivaner: parser output nested deeper than %1 levels, not read\n")
                               .arg(maxParserDocumentDepth));
        emit showError(QStringLiteral("Parser output nested too deeply"), currentUrl);
        return false;
    }
    if (!read) {
        Diagnostics::error(QStringLiteral("quivaner: could not read parser output: \n") + dashes
                           + QLatin1Char('\n') + output + QLatin1Char('\n') + dashes + QLatin1Char('\n'));
        return false;
    }
    const QDomElement root = document.documentElement();
    for (QDomNode node = root.firstChild(); !node.isNull(); node = node.nextSibling()) {
        const QDomElement element = node.toElement();
        // A node that is no element gets an empty tag and so ends in the last branch, which
        // rejects the document.
        const QString tag = element.isNull() ? QString() : element.tagName();
        if (tag == QLatin1String("error")) {
            // The script's own error is shown but does not fail the harvest: items beside it are
            // still stored.
            emit showError(firstValue(element, QStringLiteral("line1")),
                           firstValue(element, QStringLiteral("line2")));
        } else if (tag == QLatin1String("field")) {
            bool hasName, hasType;
            const QString name = firstValue(element, QStringLiteral("name"), &hasName);
            const QString type = firstValue(element, QStringLiteral("type"), &hasType);
            if (hasName && hasType)
                emit playerServiceParameter(
                    name, type, Utf8Redecoder::redecode(firstValue(element, QStringLiteral("value"))));
        } else if (tag == QLatin1String("item")) {
            bool hasName, hasUrl;
            firstValue(element, QStringLiteral("name"), &hasName);
            firstValue(element, QStringLiteral("url"), &hasUrl);
            // An item that lacks one of the two is skipped, and the rest of the document is still
            // read.
            if (hasName && hasUrl) {
                buildLink(element);
                storeParserUrl();
            }
        } else {
            Diagnostics::error(QStringLiteral("quivaner: invalid parser output\n"));
            return false;
        }
    }
    return true;
}

void StreamHarvester::buildLink(const QDomElement &item)
{
    const QString url = firstValue(item, QStringLiteral("url"));
    delete currentLink;
    currentLink = new NewUrl(url, firstValue(item, QStringLiteral("name")));
    // Each key is both the element's name in the item and its key in valueMap.
    for (const char *key : {"descr", "handler", "pserv", "subtitles", "logo", "click", "vote"}) {
        const QString name = QString::fromLatin1(key);
        currentLink->valueMap[name] = firstValue(item, name);
    }
    QString resolution;
    const QString resolved = resolveLink(url, baseUrl, serverScheme, serverHost, resolution);
    const QUrl parsed(resolved);
    currentLink->protocol = parsed.scheme();
    // QUrl gives -1 when the address names no port.
    currentLink->port = parsed.port();
    currentLink->type = QStringLiteral("stream");
    currentLink->resolution = resolution;
    currentLink->url = resolved;

    const QDomNodeList metas = item.elementsByTagName(QStringLiteral("meta"));
    for (int i = 0; i < metas.size(); ++i) {
        const QDomElement meta = metas.item(i).toElement();
        const QString name = firstValue(meta, QStringLiteral("name"));
        if (name.isEmpty())
            continue;
        // The parts keep a fixed order of name, viewer, content, as in codec(stsep)mpv(stsep)mp3,
        // so a reader can split them by position.
        currentLink->meta.append(name + QStringLiteral("(stsep)")
                                 + firstValue(meta, QStringLiteral("viewer")) + QStringLiteral("(stsep)")
                                 + firstValue(meta, QStringLiteral("content")));
    }
}

QString StreamHarvester::resolveLink(const QString &link, const QString &base,
                                     const QString &serverScheme, const QString &serverHost,
                                     QString &resolution)
{
    resolution = QStringLiteral("absolute");
    if (link.contains(QLatin1String("://")))
        return link;
    if (link.startsWith(QLatin1Char('/')))
        return serverScheme + QStringLiteral("://") + serverHost + link;
    resolution = QStringLiteral("relative");
    // One pass per rule, over the whole string.
    static const QRegularExpression parentStep(QStringLiteral("[^/]+/\\.\\./"));
    static const QRegularExpression hereStep(QStringLiteral("\\./"));
    QString url = base + QLatin1Char('/') + link;
    url.remove(parentStep);
    url.remove(hereStep);
    url.replace(QLatin1String("///"), QLatin1String("/"));
    return url;
}

void StreamHarvester::storeParserUrl()
{
    if (currentLink) {
        if (currentLink->name.isEmpty())
            currentLink->name = currentLink->url;
        links.append(currentLink);
        ++linkCount;
    }
    // The list owns the link now. Without this, the next buildLink or dropParser would delete it
    // while it is still in links.
    currentLink = nullptr;
}
