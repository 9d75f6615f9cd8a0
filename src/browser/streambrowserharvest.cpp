// Harvester results, the address from the command line and the player service.
#include "streambrowser.h"

#include "common/diagnostics.h"

#include "recorder/recordermanager.h"

#include "browser/externaluri.h"
#include "browser/streamschemes.h"
#include "harvester/newurl.h"
#include "harvester/playerservice.h"
#include "harvester/streamharvester.h"
#include "player/streamstatus.h"
#include "tree/streamfolder.h"
#include "tree/streamitem.h"

#include <QCoreApplication>
#include <QUrl>

namespace {

// A playlist file names the servers of one stream; a web page, feed or directory names many
// streams. Told by the address alone: the type a server sends is often wrong for these.
bool isPlaylistAddress(const QString &address)
{
    const QString path = QUrl(address).path().toLower();
    for (const char *suffix : {".pls", ".m3u", ".asx", ".xspf"}) {
        if (path.endsWith(QLatin1String(suffix)))
            return true;
    }
    return false;
}

} // namespace

// Starts a harvest and notes whether it is for the chosen station's own playlist. harvesterReady()
// uses the note to decide whether several links are servers of one stream or separate streams. Any
// other address clears the note, so an older one cannot be applied to this harvest.
void StreamBrowser::fetchStationData(const QString &url, const QString &name, const QString &descr,
                                     const QString &handler)
{
    stationPlaylist = (!stationAddress.isEmpty() && url == stationAddress && isPlaylistAddress(url)) ? url : QString();
    harvester->fetchData(url, name, descr, handler);
}

void StreamBrowser::initReady()
{
    // Now the screen hears it: bad schedule lines and times missed while not running.
    recorderManager->loadSchedules(RecorderManager::defaultSchedulePath());
    const QStringList arguments = QCoreApplication::arguments();
    // Argument 0 is the program itself, so the address is the second entry. Further arguments are
    // ignored.
    if (arguments.size() > 1)
        handleExternalURI(arguments.at(1));
}

// Takes both progress and results. What count means depends on type: urls found so far, kilobytes
// received, the index of a failure reason, or the final number of links.
void StreamBrowser::harvesterReady(int type, uint count)
{
    switch (type) {
    case StreamHarvester::LinksFound:
        emit eventHarvesterBusy(true, QStringLiteral("url's found: ") + QString::number(count));
        return;
    case StreamHarvester::Receiving:
        emit eventHarvesterBusy(true, QStringLiteral("received ") + QString::number(count) + QStringLiteral(" KB"));
        return;
    case StreamHarvester::Failed: {
        // Indexed by StreamHarvester::FailReason.
        static const char *const reasons[] = {"invalid url", "no data received", "no url in data",
                                              "parser problem, test parser on commandline",
                                              "too many redirections, given up",
                                              "redirected to an address that is no web page",
                                              "parser took too long and was stopped"};
        // Keeps a reason without a text here from reading past the end of the array. A new
        // FailReason needs its text at the same position.
        if (count < sizeof reasons / sizeof *reasons)
            emit eventHarvesterBusy(false, QString::fromLatin1(reasons[count]));
        return;
    }
    case StreamHarvester::Finished:
        break;
    default:
        return;
    }

    const QList<NewUrl *> &links = harvester->getLinks();
    // Ends the busy display in either case; the empty text means there is nothing to report.
    emit eventHarvesterBusy(false, links.isEmpty() ? QStringLiteral("no url's found") : QStringLiteral(""));
    const uint actual = uint(links.size());
    // A difference is only logged. The decisions below go by the real size of the list.
    if (count != actual)
        Diagnostics::errorLine(QStringLiteral("quivaner: reported and actual urlcounts differ ") + QString::number(count)
                               + QStringLiteral(", ") + QString::number(actual));
    if (actual == 0)
        return;
    // The address is compared as well, because the page that has just finished may not be the
    // playlist noted by fetchStationData().
    const bool stationServers = !stationPlaylist.isEmpty() && harvester->getCurrentUrl() == stationPlaylist;
    // The note is good for one result only, so it is dropped whether or not it matched.
    stationPlaylist.clear();
    // If one entry is not a plain network stream, playStationServers() returns false without
    // starting anything, and the links are listed instead.
    if (actual > 1 && stationServers && playStationServers(links))
        return;
    if (actual > 1) {
        // Listing them interrupts nothing, so a stream that plays goes on.
        listHarvestedLinks();
        return;
    }

    // A stream that plays or starts is not interrupted.
    switch (player->getStatus()) {
    // In these states no stream is being heard, so a single link may start. Reconnecting is among
    // them: the harvested link then replaces the stream that was lost.
    case StreamStatus::NoStream:
    case StreamStatus::Idle:
    case StreamStatus::Stopping:
    case StreamStatus::Stopped:
    case StreamStatus::Reconnecting:
        playHarvestedLink(*links.first());
        break;
    default:
        break;
    }
}

// Plays a link directly or, if it names a handler, harvests it in turn; that result comes back
// through harvesterReady().
void StreamBrowser::playHarvestedLink(const NewUrl &link)
{
    // A page decides what it links to: only network streams are played or followed.
    const QString handler = link.valueMap.value(QStringLiteral("handler"));
    if (!StreamSchemes::isNetworkStream(link.url) && !isParserAddress(link.url, handler)) {
        reportEvent(QStringLiteral("Link refused: not a network stream"), link.url);
        return;
    }
    // Copies: fetchData replaces the harvester's current page while it takes them.
    const QString url = link.url;
    const QString name = harvester->getCurrentName();
    const QString descr = harvester->getCurrentDescr();
    if (handler.isEmpty()) {
        // Noted before the player starts, and for each link played here: a link without directory
        // addresses clears those of the station before it.
        noteDirectoryStation(url, link.valueMap.value(QStringLiteral("click")),
                             link.valueMap.value(QStringLiteral("vote")));
        player->initStream(url, name, descr, handler, link.valueMap.value(QStringLiteral("pserv")),
                           link.valueMap.value(QStringLiteral("subtitles")));
    } else {
        // The busy message goes out before the harvest starts, so that it cannot cover a result
        // reported by the harvest.
        emit eventHarvesterBusy(true, QStringLiteral("fetching data"));
        fetchStationData(url, name, descr, handler);
    }
}

// Plays the links as one stream with its alternative servers. All links are checked before the
// player is touched, so false means nothing has happened. The list must not be empty; the caller
// passes at least two links.
bool StreamBrowser::playStationServers(const QList<NewUrl *> &links)
{
    QStringList urls;
    for (const NewUrl *link : links) {
        // An entry that needs its own harvest or service is a stream of its own.
        if (!StreamSchemes::isNetworkStream(link->url) || !link->valueMap.value(QStringLiteral("handler")).isEmpty())
            return false;
        urls << link->url;
    }
    const NewUrl &first = *links.first();
    // Copies: the harvester's page may change while the player takes them.
    const QString name = harvester->getCurrentName();
    // The name and description are those of the page, that is of the station, and not of a single
    // server. The player service and subtitles are taken from the first link.
    const QString descr = harvester->getCurrentDescr();
    player->initStream(urls.takeFirst(), name, descr, QString(), first.valueMap.value(QStringLiteral("pserv")),
                       first.valueMap.value(QStringLiteral("subtitles")), urls);
    return true;
}

// Shows the harvested links as a tree of their own: a folder with the links, then "back" if there
// is an earlier page, then the way back to the stream list, which is always there.
void StreamBrowser::listHarvestedLinks()
{
    harvestTree.clearObjectList();

    // The links first, so they are what the user sees.
    QString page = harvester->getCurrentName();
    // A page without a title is shown by its address.
    if (page.isEmpty())
        page = harvester->getCurrentUrl();
    auto *folder = new StreamFolder(page);
    folder->setValue(QStringLiteral("caption"), QStringLiteral("Links on ") + page);
    folder->setValue(QStringLiteral("descr"), harvester->getCurrentDescr());
    harvestTree.addObjectToList(folder);
    for (const NewUrl *link : harvester->getLinks()) {
        auto *item = new StreamItem(folder, link->name, link->url, link->valueMap.value(QStringLiteral("descr")),
                                    link->valueMap.value(QStringLiteral("handler")));
        // Only values that are present are copied, so an item carries no empty entries for these
        // keys.
        for (const char *key : {"pserv", "subtitles", "logo", "click", "vote"}) {
            const QString value = link->valueMap.value(QLatin1String(key));
            if (!value.isEmpty())
                item->setValue(QLatin1String(key), value);
        }
        // Same "title(stsep)kind(stsep)content" form the information list reads.
        for (const QString &meta : link->meta)
            item->appendContent(meta);
    }
    // Back on a page, the cursor goes to the link chosen there before.
    const int tag = harvester->getCurrentTag();
    // The page may have fewer links than on the last visit, so the remembered place is used only
    // if it still exists. Place 0 needs no setting.
    if (tag > 0 && tag < folder->getObjectCount()) {
        folder->setIndex(tag);
        folder->setCursorRow(tag);
    }

    // The history's last entry is this page; one before it is a page to go back to.
    if (harvester->getHistory().size() > 1) {
        auto *back = new StreamFolder(QStringLiteral("back"));
        back->setValue(QStringLiteral("caption"), QStringLiteral("Back to the previous page"));
        back->setValue(QStringLiteral("descr"), QStringLiteral("Harvests the page before this one again"));
        back->setAction(FolderAction::HarvestBack);
        harvestTree.addObjectToList(back);
    }
    auto *streams = new StreamFolder(QStringLiteral("streams"));
    streams->setValue(QStringLiteral("caption"), QStringLiteral("Back to the stream list"));
    streams->setValue(QStringLiteral("descr"), QStringLiteral("Leaves the harvested links"));
    streams->setAction(FolderAction::BackToStreams);
    harvestTree.addObjectToList(streams);

    // The new tree is ready but not announced. leaveStationForm() restores previousTreeMode, so
    // closing the form leads to the links without disturbing what is being typed.
    if (treeMode == TreeMode::InformationList || inStationForm()) {
        // The information list and the form stay up; leaving them shows the links.
        previousTreeMode = TreeMode::HarvestedLinks;
        return;
    }
    // The tree and mode are set before the signals, so that listeners already find the links.
    currentTree = &harvestTree;
    treeMode = TreeMode::HarvestedLinks;
    emit eventItemTreeSwitchedTo(TreeMode::HarvestedLinks);
    // The folder update lists the items too.
    emit eventValuesUpdated(ValuesUpdate::FolderList);
}

// Accepts the addresses that are no network streams but may still be followed. Both signs are
// needed: a handler that starts with "*" and one of the two known prefixes. An "icecast:" address
// with another handler is refused.
bool StreamBrowser::isParserAddress(const QString &url, const QString &handler)
{
    if (!handler.startsWith(QLatin1Char('*')))
        return false;
    return url.startsWith(QLatin1String("icecast:"), Qt::CaseInsensitive)
        || url.startsWith(QLatin1String("radiobrowser:"), Qt::CaseInsensitive);
}

// Remembers which stream the vote address belongs to. The click is sent at once, as the station is
// about to play; the vote address is only kept until the user asks to vote.
void StreamBrowser::noteDirectoryStation(const QString &url, const QString &click, const QString &vote)
{
    // A stream without either address has nothing to vote for, and the previous station's vote
    // must not remain available.
    if (click.isEmpty() && vote.isEmpty()) {
        directoryStreamUrl.clear();
        directoryVoteUrl.clear();
        return;
    }
    directoryStreamUrl = url;
    directoryVoteUrl = vote;
    if (!click.isEmpty() && !directory->send(DirectoryClient::Click, click))
        Diagnostics::errorLine(QStringLiteral("quivaner: directory click address refused: ") + click);
}

// Votes only for the stream now playing. Every state but the five listed counts as playing, so a
// stream that is reconnecting can still get a vote.
void StreamBrowser::voteForPlayingStation()
{
    const int status = player->getStatus();
    const bool playing = status != StreamStatus::Idle && status != StreamStatus::Stopped && status != StreamStatus::Stopping
                         && status != StreamStatus::NoStream && status != StreamStatus::Failed;
    // The address comparison is needed because streams started elsewhere, such as by
    // handleExternalURI(), do not clear the vote address. Without it the vote would go to the
    // station played before.
    if (!playing || directoryVoteUrl.isEmpty() || player->getStreamUrl() != directoryStreamUrl) {
        reportEvent(QStringLiteral("Nothing to vote for"), QStringLiteral("only a playing station of the directory gets a vote"));
        return;
    }
    // False means the request was not sent. Otherwise the outcome arrives later in
    // slotDirectoryAnswered().
    if (!directory->send(DirectoryClient::Vote, directoryVoteUrl)) {
        reportEvent(QStringLiteral("Vote not sent"), QStringLiteral("the directory gave no usable address"));
        return;
    }
    reportEvent(QStringLiteral("Voting for ") + player->getStreamName(), QStringLiteral(""));
}

void StreamBrowser::slotDirectoryAnswered(DirectoryClient::Request request, bool ok, QString message)
{
    if (request == DirectoryClient::Click) {
        // Counting is the directory's business; the user is not troubled with it.
        if (!ok)
            Diagnostics::errorLine(QStringLiteral("quivaner: directory click not counted: ") + message);
        return;
    }
    reportEvent(ok ? QStringLiteral("Vote counted") : QStringLiteral("Vote not counted"), message);
}

void StreamBrowser::harvesterShowError(QString line1, QString line2)
{
    reportEvent(line1, line2);
}

// Returns the name of the harvested page, not an address.
QString StreamBrowser::getHarvestedLink()
{
    return harvester->getCurrentName();
}

// Plays an address given from outside, such as on the command line. Unlike a harvested link, it
// starts even if a stream is already playing.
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
        Diagnostics::errorLine(QStringLiteral("quivaner: external uri list, not played: ") + other);

    const QString address = external.getAddress();
    // The stream no longer comes from a chosen station. With this empty, fetchStationData() cannot
    // take a later harvest for that station's playlist.
    stationAddress.clear();
    externalAddress = address;
    player->appendLastPlayedConsole(QStringLiteral("received external uri ") + address);
    // Nothing is known about the stream but its address, so that serves as its name too.
    player->initStream(address, address, QStringLiteral("external url"), QStringLiteral(""),
                       QStringLiteral(""), QStringLiteral(""));
}

void StreamBrowser::signalPlayerService(QString command)
{
    // Only a stream that names a player service can receive commands. For others the command is
    // dropped without a message, as nothing has failed.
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
