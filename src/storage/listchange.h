#pragma once

#include "storage/recordedit.h"

// One edit of a stream list. It names the station it touches by its values (and which of
// several equal records it is), not by a position, so it can be applied again to a list that
// was changed on disk in the meantime. Records hold folder, name, url, descr and handler.
class ListChange : public RecordEdit
{
public:
    enum Kind {
        UpdateStation,
        AddStation,
        AddFolder,
        RemoveStation,
        MoveStation,
        RenameFolder,
        RemoveFolder,
        MoveFolder,
        StoreStations,
        InsertRecord
    };

    static ListChange update(const Values &station, int occurrence, const Values &values);
    // At the end of the folder named by values, or at the end of the list.
    static ListChange add(const Values &values);
    // A folder that does not exist yet, with its stations, at the end of the list.
    static ListChange addFolder(const QList<Values> &stations);
    static ListChange remove(const Values &station, int occurrence);
    // step -1 moves the station up in its folder, +1 down.
    static ListChange move(const Values &station, int occurrence, int step);
    static ListChange renameFolder(const QString &folder, const QString &newName);
    static ListChange removeFolder(const QString &folder);
    // step -1 moves the whole folder before the folder above it, +1 after the one below.
    static ListChange moveFolder(const QString &folder, int step);
    // Streams kept in folder (made at the end of the list when there is none), after its last
    // record; an address the folder holds already, or that came earlier in stations, is left
    // out. The folder value of each station is replaced by folder.
    static ListChange store(const QString &folder, const QList<Values> &stations);

    // A record as given (at least folder, name and address), after the last record of its
    // folder or at the end of the list; only checked to read back the same.
    static ListChange insert(const Values &record);
    // The check insert's record gets, for a caller that refuses it before a save.
    static bool storableRecord(const Values &record, QString &error);

    // Changes records; false, records untouched and error in plain words, when the change
    // cannot be made to them.
    bool apply(QList<Values> &records, QString &error) const override;

    Kind kind() const { return changeKind; }
    // The station as it is after the change (empty for removals and folder changes).
    const Values &result() const { return values; }
    // After a store was applied: how many streams it added and how many it left out.
    int storedCount() const { return stored; }
    int leftOutCount() const { return leftOut; }

    // A station the list can hold and the player can use; error says why not.
    static bool checkStation(const Values &values, QString &error);
    // An address with a scheme and a place, or an existing local file.
    static bool usableAddress(const QString &url);

private:
    ListChange(Kind kind) : changeKind(kind) {}

    Kind changeKind;
    Values station;
    int occurrence = 0;
    Values values;
    int step = 0;
    QString folder;
    QString newName;
    QList<Values> stations;
    // Set by apply, which the storage calls on a const change.
    mutable int stored = 0;
    mutable int leftOut = 0;
};
