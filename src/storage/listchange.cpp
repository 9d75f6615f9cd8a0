/*
 * Describes one edit of a station list as a value and carries it out later: a factory function
 * fills in a ListChange, and apply makes it on the list it is given. A station is found by its
 * complete values and an occurrence number, not by an index, so the change still fits a list that
 * was read again in between, or fails with a message when its target is gone. Each case of apply
 * finishes its checks before it alters the list, so a false result leaves the records as they
 * were.
 */
#include "storage/listchange.h"

#include "storage/filestorage.h"
#include "storage/recordfields.h"

#include <QFileInfo>
#include <QStringList>
#include <QUrl>

#include <algorithm>

namespace {

// The first value of a record is its folder. A record without values belongs to no folder, and the
// test for that has to come before first().
bool hasFolder(const ListChange::Values &record, const QString &folder)
{
    return !record.isEmpty() && record.first() == folder;
}

// The index of the given equal record, -1 when the list has fewer of them.
int findStation(const QList<ListChange::Values> &records, const ListChange::Values &station,
                int occurrence)
{
    int seen = 0;
    for (int i = 0; i < records.size(); ++i) {
        // seen goes up only for equal records, so occurrence counts from 0: with equal records at
        // 2 and 5, occurrence 1 gives 5.
        if (records[i] == station && seen++ == occurrence)
            return i;
    }
    return -1;
}

// Where a new record of the folder goes: after its last record, else at the end.
int endOfFolder(const QList<ListChange::Values> &records, const QString &folder)
{
    // Searching from the back finds the last block when a folder is scattered over the list. For
    // folders A, A, B a new record of A goes to index 2, one of C to index 3.
    for (int i = int(records.size()) - 1; i >= 0; --i) {
        if (hasFolder(records[i], folder))
            return i + 1;
    }
    return int(records.size());
}

QString goneText(const ListChange::Values &station)
{
    return QStringLiteral("The station \"%1\" is no longer in the list").arg(station.value(StreamField::Name));
}
} // namespace

ListChange ListChange::update(const Values &station, int occurrence, const Values &values)
{
    ListChange c(UpdateStation);
    c.station = station;
    c.occurrence = occurrence;
    c.values = values;
    return c;
}

ListChange ListChange::add(const Values &values)
{
    ListChange c(AddStation);
    c.values = values;
    return c;
}

ListChange ListChange::addFolder(const QList<Values> &stations)
{
    ListChange c(AddFolder);
    c.stations = stations;
    // The first station names the folder; apply refuses the change when another station differs
    // from it.
    c.folder = stations.isEmpty() ? QString() : stations.first().value(StreamField::Folder);
    return c;
}

ListChange ListChange::remove(const Values &station, int occurrence)
{
    ListChange c(RemoveStation);
    c.station = station;
    c.occurrence = occurrence;
    return c;
}

ListChange ListChange::move(const Values &station, int occurrence, int step)
{
    ListChange c(MoveStation);
    c.station = station;
    c.occurrence = occurrence;
    c.values = station;
    // Only the direction counts: -5 becomes -1, and 3 becomes 1. apply relies on this, as it swaps
    // the station with its direct neighbour.
    c.step = step < 0 ? -1 : 1;
    return c;
}

ListChange ListChange::renameFolder(const QString &folder, const QString &newName)
{
    ListChange c(RenameFolder);
    c.folder = folder;
    c.newName = newName;
    return c;
}

ListChange ListChange::removeFolder(const QString &folder)
{
    ListChange c(RemoveFolder);
    c.folder = folder;
    return c;
}

ListChange ListChange::moveFolder(const QString &folder, int step)
{
    ListChange c(MoveFolder);
    c.folder = folder;
    c.step = step < 0 ? -1 : 1;
    return c;
}

ListChange ListChange::store(const QString &folder, const QList<Values> &stations)
{
    ListChange c(StoreStations);
    c.folder = folder;
    // Each station is a copy, so the caller's list keeps its own folder names. An empty station
    // has no folder value to set; it is passed on as it is, and checkStation refuses it in apply.
    for (Values station : stations) {
        if (!station.isEmpty())
            station[StreamField::Folder] = folder;
        c.stations.append(station);
    }
    return c;
}

ListChange ListChange::insert(const Values &record)
{
    ListChange c(InsertRecord);
    c.values = record;
    return c;
}

// Looser than checkStation: any record of three or more storable values will do, blank ones
// included. The minimum size is also what lets apply call first() on the record.
bool ListChange::storableRecord(const Values &record, QString &error)
{
    if (record.size() < 3) {
        error = QStringLiteral("cannot save: a record needs at least 3 values");
        return false;
    }
    if (!std::all_of(record.cbegin(), record.cend(), &FileStorage::storableValue)) {
        error = QStringLiteral("cannot save: a value holds a line break or is \"[item]\" or "
                               "\"[emptystring]\"");
        return false;
    }
    return true;
}

bool ListChange::usableAddress(const QString &url)
{
    const QString address = url.trimmed();
    if (address.isEmpty())
        return false;
    // A plain path is tested before the text is parsed as a URL, since it has no scheme and would
    // be refused below. It must name an existing file, not a folder, so the answer depends on the
    // disk at the time of the call.
    if (QFileInfo(address).isAbsolute())
        return QFileInfo(address).isFile();
    const QUrl parsed(address, QUrl::TolerantMode);
    // One letter is a drive, not a scheme.
    if (!parsed.isValid() || parsed.scheme().size() < 2)
        return false;
    if (parsed.isLocalFile())
        return QFileInfo(parsed.toLocalFile()).isFile();
    const QString path = parsed.path();
    return !parsed.host().isEmpty() || (!path.isEmpty() && path != QLatin1String("/"));
}

bool ListChange::checkStation(const Values &values, QString &error)
{
    // The exact size comes first because the tests below index the fields directly.
    if (values.size() != StreamField::Count) {
        error = QStringLiteral("A station needs a folder, a name, an address, a description and a handler");
        return false;
    }
    if (!std::all_of(values.cbegin(), values.cend(), &FileStorage::storableValue)) {
        error = QStringLiteral("cannot save: a value holds a line break or is \"[item]\" or "
                               "\"[emptystring]\"");
        return false;
    }
    // Trimming is for the test only; a name with blanks around it is accepted and stored with
    // them.
    if (values[StreamField::Folder].trimmed().isEmpty()) {
        error = QStringLiteral("The folder name is empty");
        return false;
    }
    if (values[StreamField::Name].trimmed().isEmpty()) {
        error = QStringLiteral("The station name is empty");
        return false;
    }
    if (values[StreamField::Url].trimmed().isEmpty()) {
        error = QStringLiteral("The address is empty");
        return false;
    }
    if (!usableAddress(values[StreamField::Url])) {
        error = QStringLiteral("Not an address: it needs a scheme and a place, as in "
                               "http://host/stream, or the path of an existing file");
        return false;
    }
    return true;
}

bool ListChange::apply(QList<Values> &records, QString &error) const
{
    switch (changeKind) {
    case AddStation: {
        if (!checkStation(values, error))
            return false;
        records.insert(endOfFolder(records, values[StreamField::Folder]), values);
        return true;
    }
    case AddFolder: {
        if (stations.isEmpty()) {
            error = QStringLiteral("Nothing to add");
            return false;
        }
        // Names are compared exactly, so "Rock" and "rock" are two folders.
        if (std::any_of(records.cbegin(), records.cend(), [this](const Values &r) { return hasFolder(r, folder); })) {
            error = QStringLiteral("A folder named \"%1\" exists already").arg(folder);
            return false;
        }
        // All stations are checked before the first is added, so a bad one in the middle does not
        // leave half a folder behind.
        for (const Values &station : stations) {
            if (station.value(StreamField::Folder) != folder) {
                error = QStringLiteral("The stations are not of one folder");
                return false;
            }
            if (!checkStation(station, error)) {
                error = station.value(StreamField::Name) + QStringLiteral(": ") + error;
                return false;
            }
        }
        records.append(stations);
        return true;
    }
    case InsertRecord:
        if (!storableRecord(values, error))
            return false;
        records.insert(endOfFolder(records, values.first()), values);
        return true;
    case StoreStations: {
        // Cleared before any check, so after a failure the counts do not show the result of an
        // earlier run.
        stored = 0;
        leftOut = 0;
        if (folder.trimmed().isEmpty()) {
            error = QStringLiteral("The folder name is empty");
            return false;
        }
        // Starts with the addresses the folder already holds and grows with each station taken, so
        // repeats within the new stations are left out too. With a in the folder and a, b, b to
        // store, one station is stored and two are left out.
        QStringList addresses;
        for (const Values &record : std::as_const(records)) {
            if (hasFolder(record, folder))
                addresses.append(record.value(2));
        }
        QList<Values> added;
        int skipped = 0;
        for (const Values &station : stations) {
            if (!checkStation(station, error)) {
                error = station.value(1) + QStringLiteral(": ") + error;
                return false;
            }
            if (addresses.contains(station[2])) {
                ++skipped;
                continue;
            }
            addresses.append(station[2]);
            added.append(station);
        }
        // Taken once, before inserting; at + i then keeps the given order, so three stations from
        // index 4 land at 4, 5 and 6. When every station was left out, nothing is inserted and the
        // change still succeeds.
        const int at = endOfFolder(records, folder);
        for (int i = 0; i < added.size(); ++i)
            records.insert(at + i, added[i]);
        stored = int(added.size());
        leftOut = skipped;
        return true;
    }
    case UpdateStation: {
        if (!checkStation(values, error))
            return false;
        const int at = findStation(records, station, occurrence);
        if (at < 0) {
            error = goneText(station);
            return false;
        }
        // Within the same folder the station keeps its place in the list.
        if (values[StreamField::Folder] == station[StreamField::Folder]) {
            records[at] = values;
        } else {
            // Into the other folder's block, so the folder is not split in two.
            records.removeAt(at);
            // The end is looked up after the removal, so the index fits the shorter list: moving
            // A1 of A1, A2, B1 to folder B leaves A2, B1 and inserts at 2.
            records.insert(endOfFolder(records, values[StreamField::Folder]), values);
        }
        return true;
    }
    case RemoveStation: {
        const int at = findStation(records, station, occurrence);
        if (at < 0) {
            error = goneText(station);
            return false;
        }
        records.removeAt(at);
        return true;
    }
    case MoveStation: {
        const int at = findStation(records, station, occurrence);
        if (at < 0) {
            error = goneText(station);
            return false;
        }
        const int to = at + step;
        // The neighbour must be of the same folder. In A1, A2, B1 a step down from A2 meets B1 and
        // is refused, even if more stations of A follow further on.
        if (to < 0 || to >= records.size() || !hasFolder(records[to], station.value(StreamField::Folder))) {
            error = step < 0 ? QStringLiteral("Already the first station of its folder")
                             : QStringLiteral("Already the last station of its folder");
            return false;
        }
        records.swapItemsAt(at, to);
        return true;
    }
    case RenameFolder: {
        if (newName.trimmed().isEmpty()) {
            error = QStringLiteral("The folder name is empty");
            return false;
        }
        if (!FileStorage::storableValue(newName)) {
            error = QStringLiteral("cannot save: a value holds a line break or is \"[item]\" or "
                                   "\"[emptystring]\"");
            return false;
        }
        // Without the first test, renaming a folder to its present name would find the folder
        // itself and be refused.
        if (newName != folder
            && std::any_of(records.cbegin(), records.cend(),
                           [this](const Values &r) { return hasFolder(r, newName); })) {
            error = QStringLiteral("A folder named \"%1\" exists already").arg(newName);
            return false;
        }
        bool found = false;
        // Goes through the whole list, as the records of a folder need not stand together.
        for (Values &record : records) {
            if (hasFolder(record, folder)) {
                record[StreamField::Folder] = newName;
                found = true;
            }
        }
        if (!found) {
            error = QStringLiteral("The folder \"%1\" is no longer in the list").arg(folder);
            return false;
        }
        return true;
    }
    case MoveFolder: {
        // Folders in the order they first appear; the records follow the new order, each
        // folder in one block, the stations of a folder in their order.
        QStringList order;
        // For folders A, B, A, C the order is A, B, C. Moving B up makes it B, A, C, and the
        // sorted records then run B, A, A, C.
        for (const Values &record : std::as_const(records)) {
            if (!order.contains(record.value(0)))
                order << record.value(0);
        }
        const int at = int(order.indexOf(folder));
        if (at < 0) {
            error = QStringLiteral("The folder \"%1\" is no longer in the list").arg(folder);
            return false;
        }
        const int to = at + step;
        if (to < 0 || to >= order.size()) {
            error = step < 0 ? QStringLiteral("Already the first folder") : QStringLiteral("Already the last folder");
            return false;
        }
        order.swapItemsAt(at, to);
        // The sort must be stable, as stations of one folder compare equal and would otherwise
        // lose their order. Each folder name is in order, so indexOf finds a place for every
        // record.
        std::stable_sort(records.begin(), records.end(), [&order](const Values &a, const Values &b) {
            return order.indexOf(a.value(0)) < order.indexOf(b.value(0));
        });
        return true;
    }
    case RemoveFolder: {
        // A count of 0 means that no record matched, so the list is unchanged when the error is
        // returned.
        const auto removed = records.removeIf([this](const Values &r) { return hasFolder(r, folder); });
        if (removed == 0) {
            error = QStringLiteral("The folder \"%1\" is no longer in the list").arg(folder);
            return false;
        }
        return true;
    }
    }
    // Reached only by a kind that has no case above, since each case returns; error is not set
    // here.
    return false;
}
