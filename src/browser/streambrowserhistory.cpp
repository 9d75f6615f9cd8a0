// What played: every "now playing" title with its station and time, the titles liked, and
// the folders that show them.
#include "streambrowser.h"

#include "player/streamstatus.h"
#include "recorder/recordermanager.h"
#include "storage/checkedsave.h"
#include "common/diagnostics.h"
#include "storage/errorline.h"
#include "storage/reposstorage.h"
#include "storage/settings.h"
#include "storage/titlelist.h"
#include "tree/streamfolder.h"
#include "tree/streamitem.h"

#include <QDir>

namespace {
// Passed to the likes list as its size; the history list gets its size from the HistorySize
// setting instead.
constexpr int maxLikes = 100000;
// What the History folder and a station's information list show at the most.
constexpr int maxListedTitles = 500;
// Rows added by addLastTitlesTo for one station; the History folder goes up to maxListedTitles.
constexpr int infoTitles = 10;
} // namespace

// Creates both lists, which the title and like methods below use without checking, so this has to
// run before any of them.
void StreamBrowser::loadTitleLists()
{
    history = std::make_unique<TitleList>(Settings::current().value(Settings::HistorySize));
    likes = std::make_unique<TitleList>(maxLikes);
    QStringList problems;
    history->load(ReposStorage::userDir() + QStringLiteral("/history.txt"), &problems);
    likes->load(ReposStorage::userDir() + QStringLiteral("/likes.txt"), &problems);
    for (const QString &p : std::as_const(problems))
        Diagnostics::errorLine(QStringLiteral("quivaner: ") + p);
    // Every problem goes to the error output, but the event names just the first. Three problems
    // give the first one with "and 2 more lines"; a single one leaves the detail empty.
    if (!problems.isEmpty())
        reportEvent(problems.first(), problems.size() > 1
                                          ? QStringLiteral("and %1 more lines").arg(problems.size() - 1)
                                          : QString());
}

// Adds a title to the history when it differs from the last one noted, saves the list and rebuilds
// the folder. The title and address remembered here are also what likeCurrentTitle works from.
void StreamBrowser::noteTitle(const QString &text)
{
    const QString title = TitleList::clean(text);
    const QString url = player->getStreamUrl();
    // The address is compared too, so the same title on another station is a new entry. A title
    // that is empty after cleaning leaves the remembered one in place.
    if (title.isEmpty() || (title == lastTitle && url == lastTitleUrl))
        return;
    lastTitle = title;
    lastTitleUrl = url;
    const QString station = player->getStreamName().isEmpty() ? url : player->getStreamName();
    history->add({QDateTime::currentDateTime(), station, url, title});
    QString reason;
    QDir().mkpath(ReposStorage::userDir());
    // The save comes first in the condition, so it is tried for each new title even after a
    // failure was reported; the flag holds back the message, not the attempt.
    if (!history->save(reason) && !historySaveFailed) {
        historySaveFailed = true; // once, not for every title
        reportEvent(QStringLiteral("The history was not saved"), reason);
    }
    // Also reached after a failed save, since the list in memory has the new entry.
    refreshHistoryFolder();
}

void StreamBrowser::likeCurrentTitle()
{
    const QString url = player->getStreamUrl();
    // After a change of station the remembered title still belongs to the old address until
    // noteTitle gets a new one. Without the address check it would be liked under the wrong
    // station.
    if (lastTitle.isEmpty() || lastTitleUrl != url) {
        reportEvent(QStringLiteral("No title to like: the stream has not named one"), QString());
        return;
    }
    // A like is identified by address and title together, so one title can be liked once for each
    // station.
    if (likes->contains(url, lastTitle)) {
        reportEvent(QStringLiteral("Liked already"), lastTitle);
        return;
    }
    const QString station = player->getStreamName().isEmpty() ? url : player->getStreamName();
    likes->add({QDateTime::currentDateTime(), station, url, lastTitle});
    QString reason;
    QDir().mkpath(ReposStorage::userDir());
    if (!likes->save(reason)) {
        reportEvent(QStringLiteral("The like was not saved"), reason);
        return;
    }
    reportEvent(QStringLiteral("Liked"), lastTitle);
    refreshHistoryFolder();
}

void StreamBrowser::exportLikes()
{
    const QString folder = recorderManager->getRecordingsFolder();
    const QString path = folder + QStringLiteral("/liked titles.txt");
    QString reason;
    // If the folder cannot be made, the write is skipped and the reason stays empty, so the
    // message names the folder instead.
    if (!QDir().mkpath(folder) || !CheckedSave::replace(path, likes->exportText(), reason)) {
        reportEvent(QStringLiteral("The liked titles were not written"),
                    reason.isEmpty() ? folder : reason);
        return;
    }
    reportEvent(QStringLiteral("Liked titles written"), path);
}

// Turns the history entries for one address into lines such as "2024-05-01 21:30  Some title",
// which addLastTitlesTo puts into rows.
QStringList StreamBrowser::getLastTitles(const QString &url, int count) const
{
    QStringList out;
    for (const TitleList::Entry &e : history->latest(count, url))
        out << e.at.toString(QStringLiteral("yyyy-MM-dd HH:mm")) + QStringLiteral("  ") + e.title;
    return out;
}

void StreamBrowser::addLastTitlesTo(StreamFolder *information, const QString &url)
{
    if (url.isEmpty())
        return;
    for (const QString &line : getLastTitles(url, infoTitles)) {
        auto *row = new StreamItem(information, QStringLiteral("played: ") + line, QString(),
                                   QStringLiteral("history"), QString());
        row->setPrefix(QStringLiteral("I"));
        // checkFolderCommand has no case for this action, so selecting the row does nothing.
        row->setAction(FolderAction::NoCommand);
    }
}

// Builds the folder anew from both lists, keeping the selected position. It runs after a new title
// and after a saved like, so the rows and their marks follow the lists.
void StreamBrowser::refreshHistoryFolder()
{
    if (listBuilder)
        return; // added once the list is complete
    const QList<TitleList::Entry> played = history->latest(maxListedTitles);
    // The last argument tells whether there is anything to show; likes alone are enough, as they
    // bring the export row.
    StreamFolder *folder = virtualFolder(QStringLiteral("history"), QStringLiteral("History"),
                                         !played.isEmpty() || !likes->entries().isEmpty());
    if (!folder)
        return;
    // Read before the rows are cleared, to be put back once the new ones are in.
    const int index = folder->getIndex();
    folder->clearObjectList();
    folder->setValue(QStringLiteral("caption"), QStringLiteral("What played, newest first"));
    // This row goes in before the titles, so with likes present the newest title is the second
    // row.
    if (!likes->entries().isEmpty()) {
        auto *exporter = new StreamItem(folder, QStringLiteral("export the liked titles as text"),
                                        QString(),
                                        QStringLiteral("%1 liked titles, written to the recordings folder")
                                            .arg(likes->entries().size()),
                                        QString());
        exporter->setPrefix(QStringLiteral(">"));
        exporter->setAction(FolderAction::ExportLikes);
    }
    for (const TitleList::Entry &e : played) {
        auto *item = new StreamItem(folder, e.title, e.url,
                                    e.station + QStringLiteral(", ")
                                        + e.at.toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                                    QString());
        // The mark uses the same address and title pair as likeCurrentTitle, so a new like shows
        // up at the next rebuild.
        item->setPrefix(likes->contains(e.url, e.title) ? QStringLiteral("!") : QStringLiteral("~"));
        item->setValue(QStringLiteral("station"), e.station); // what plays is the station
    }
    // The new list can be shorter than the old position: 12 with 10 rows becomes 9.
    folder->setIndex(qMin(index, folder->getObjectCount() - 1));
    emit eventValuesUpdated(ValuesUpdate::FolderList);
}
