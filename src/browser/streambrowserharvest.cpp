// Harvester results, the address from the command line and the player service.
#include "streambrowser.h"

#include "browser/externaluri.h"
#include "browser/streamschemes.h"
#include "harvester/newurl.h"
#include "harvester/playerservice.h"
#include "harvester/streamharvester.h"
#include "player/streamstatus.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

void logLine(const QString &line)
{
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace

void StreamBrowser::initReady()
{
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() > 1)
        handleExternalURI(arguments.at(1));
}

void StreamBrowser::harvesterReady(int type, uint count)
{
    switch (type) {
    case 1:
        emit eventHarvesterBusy(true, QStringLiteral("url's found: ") + QString::number(count));
        return;
    case 2:
        emit eventHarvesterBusy(true, QStringLiteral("received ") + QString::number(count) + QStringLiteral(" KB"));
        return;
    case 3: {
        static const char *const reasons[] = {"invalid url", "no data received", "no url in data",
                                              "parser problem, test parser on commandline"};
        if (count < 4)
            emit eventHarvesterBusy(false, QString::fromLatin1(reasons[count]));
        return;
    }
    case 0:
        break;
    default:
        return;
    }

    const QList<NewUrl *> &links = harvester->getLinks();
    emit eventHarvesterBusy(false, links.isEmpty() ? QStringLiteral("no url's found") : QStringLiteral(""));
    const uint actual = uint(links.size());
    if (count != actual)
        logLine(QStringLiteral("quivaner: reported and actual urlcounts differ ") + QString::number(count)
                + QStringLiteral(", ") + QString::number(actual));
    if (actual != 1)
        return; // several links stay with the harvester for the user to choose from

    // A stream that plays or starts is not interrupted.
    switch (player->getStatus()) {
    case StreamStatus::NoStream:
    case StreamStatus::Idle:
    case StreamStatus::Stopping:
    case StreamStatus::Stopped:
        playHarvestedLink(*links.first());
        break;
    default:
        break;
    }
}

void StreamBrowser::playHarvestedLink(const NewUrl &link)
{
    // A page decides what it links to: only network streams are played or followed.
    if (!StreamSchemes::isNetworkStream(link.url)) {
        reportEvent(QStringLiteral("Link refused: not a network stream"), link.url);
        return;
    }
    // Copies: fetchData replaces the harvester's current page while it takes them.
    const QString url = link.url;
    const QString name = harvester->getCurrentName();
    const QString descr = harvester->getCurrentDescr();
    const QString handler = link.valueMap.value(QStringLiteral("handler"));
    if (handler.isEmpty()) {
        player->initStream(url, name, descr, handler, link.valueMap.value(QStringLiteral("pserv")),
                           link.valueMap.value(QStringLiteral("subtitles")));
    } else {
        emit eventHarvesterBusy(true, QStringLiteral("fetching data"));
        harvester->fetchData(url, name, descr, handler);
    }
}

void StreamBrowser::harvesterShowError(QString line1, QString line2)
{
    reportEvent(line1, line2);
}

QString StreamBrowser::getHarvestedLink()
{
    return harvester->getCurrentName();
}

void StreamBrowser::handleExternalURI(QString uri)
{
    const ExternalUri external(uri);
    switch (external.getResult()) {
    case ExternalUri::CannotOpen:
        reportEvent(QStringLiteral("cannot open ") + uri, QStringLiteral(""));
        return;
    case ExternalUri::NoAddress:
        reportEvent(QStringLiteral("no stream address in ") + uri, QStringLiteral(""));
        return;
    case ExternalUri::Play:
        break;
    }
    for (const QString &other : external.getSkipped())
        logLine(QStringLiteral("quivaner: external uri list, not played: ") + other);

    const QString address = external.getAddress();
    player->appendLastPlayedConsole(QStringLiteral("received external uri ") + address);
    player->initStream(address, address, QStringLiteral("external url"), QStringLiteral(""),
                       QStringLiteral(""), QStringLiteral(""));
}

void StreamBrowser::signalPlayerService(QString command)
{
    if (player->getStreamPServ().isEmpty())
        return;
    if (!playerService->sendToService(command))
        reportEvent(QStringLiteral("Player Service not running"), QStringLiteral(""));
}

void StreamBrowser::slotPlayerServiceParameter(QString name, QString type, QString value)
{
    emit eventPlayerServiceParameter(name, type, value);
}

void StreamBrowser::slotPlayerServiceDataError(QString error)
{
    emit eventPlayerServiceDataError(error);
}
