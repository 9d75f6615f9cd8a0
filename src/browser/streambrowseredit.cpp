// The station form: editing, adding, moving and deleting the stations and folders of the
// user's list from the keys.
#include "streambrowser.h"

#include "storage/listchange.h"
#include "storage/playlistfile.h"
#include "storage/recordfields.h"
#include "storage/storageident.h"
#include "storage/streamstorage.h"
#include "tree/streamfolder.h"
#include "tree/streamitem.h"

#include <QDir>
#include <QFileInfo>

#include <cstdlib>

namespace {
// The field rows are the values of the station's record, in its order.
enum FormRow {
    // The values double as indexes: showStationForm() and editStationField() use them on
    // fieldLabels, fieldPrompts and form.values, and loop from FolderField to HandlerField, so the
    // five must stay consecutive.
    FolderField = StreamField::Folder,
    NameField = StreamField::Name,
    UrlField = StreamField::Url,
    DescrField = StreamField::Descr,
    HandlerField = StreamField::Handler,
    // Commands start at 10, clear of the field values, so a row number alone tells a field from a
    // command. The order from here to ExportListRow must match the order in which
    // showStationForm() adds the rows, because formIndex() computes places from it.
    SaveRow = 10,
    CancelRow,
    MoveUpRow,
    MoveDownRow,
    MoveToFolderRow,
    DeleteRow,
    NewStationRow,
    NewFolderRow,
    RenameFolderRow,
    DeleteFolderRow,
    ImportRow,
    ExportFolderRow,
    ExportListRow,
    YesRow,
    NoRow,
    PickNewFolderRow,
    ImportPageRow,
    // Must stay the last and highest value: stationFormRow() takes every number from here up as a
    // picked folder. The fourth folder in the picker, index 3, gets row 103.
    PickedFolderRow = 100 // + the folder's place in the picker
};

// The place of a row in the form: the fields, then the commands in their order.
int formIndex(int row)
{
    // Closes the gap between the fields and the commands. MoveToFolderRow is 14, so with
    // HandlerField at 4 its place is 14 - 10 + 4 + 1 = 9: five fields, save, cancel, move up and
    // move down come before it. It holds for the form of an existing station, which shows all the
    // commands.
    return row < SaveRow ? row : row - SaveRow + HandlerField + 1;
}

// Both arrays are indexed by the field's number and need one entry per field, in the order of
// StreamField.
const char *const fieldLabels[] = {"folder", "name", "address", "description", "handler"};
const char *const fieldPrompts[] = {"Folder", "Station name", "Address (http://..., or a file)",
                                    "Description", "Handler (a parser's name, empty for none)"};

// Builds a record from a tree item so that it can be compared with, or sent as, a stored one. The
// order must be that of StreamField: form.original, the occurrence count and selectStation() all
// compare these vectors as a whole.
QVector<QString> itemValues(StreamItem *item)
{
    return {item->getFolderName(), item->getName(), item->getValue(QStringLiteral("url")),
            item->getValue(QStringLiteral("descr")), item->getValue(QStringLiteral("handler"))};
}

// The form is an ordinary item tree, so each row is a StreamItem whose parent is the form's
// folder. The prefix marks fields and commands differently, and the action is the same for all
// rows.
void addRow(StreamFolder *folder, const QString &text, int row, bool field)
{
    auto *item = new StreamItem(folder, text, QString(), QString(), QString());
    item->setPrefix(field ? QStringLiteral("I") : QStringLiteral(" "));
    // The row's "row" value says which one it is.
    item->setAction(FolderAction::StationFormRow);
    // Kept as text because item values are strings; it is the number stationFormRow() expects, not
    // the place of the row in the folder.
    item->setValue(QStringLiteral("row"), QString::number(row));
}
} // namespace

// Gives the folder names in the order of the list. Two folders may carry the same name; it is
// returned once, since a station's record knows its folder by name only.
QStringList StreamBrowser::storedFolderNames() const
{
    QStringList names;
    for (int i = 0; i < storageTree.getObjectCount(); ++i) {
        StreamObject *folder = storageTree.getObjectAt(i);
        // The folders the program fills itself (recordings, history) hold no stations.
        if (isVirtualFolder(folder))
            continue;
        const QString name = folder->getName();
        if (!names.contains(name))
            names << name;
    }
    return names;
}

void StreamBrowser::openStationForm()
{
    // Opening twice would overwrite previousTreeMode with the form's own mode, and leaving could
    // then never get back to the list.
    if (inStationForm())
        return;
    if (treeMode != TreeMode::StreamList) {
        reportEvent(QStringLiteral("Only the stations of your own list can be edited"), QString());
        return;
    }
    // The form may open while a save runs (its own save is then refused), not on a list not read yet.
    if (streamStorage && streamStorage->isLoading() && refuseWhileListBusy())
        return;
    // Checked before any state changes, so a refused opening leaves the tree and mode on the
    // screen as they were.
    if (!streamStorage || streamStorage->storageReadOnly()) {
        reportEvent(QStringLiteral("The stream list cannot be changed"),
                    streamStorage ? streamStorage->getStorageDescription() : QString());
        return;
    }
    // Starts from an empty form, so no choice, picker list or streams to store remain from an
    // earlier use.
    form = StationForm();
    StreamItem *item = currentItem();
    if (item) {
        // The record as it is stored now. Updates, moves and deletions look it up by these values,
        // while the user's edits go to form.values.
        form.original = itemValues(item);
        // Which of several equal records this is, counted in the order of the list.
        for (int f = 0; f < storageTree.getObjectCount(); ++f) {
            StreamObject *folder = storageTree.getObjectAt(f);
            bool reached = false;
            for (int i = 0; i < folder->getObjectCount(); ++i) {
                auto *other = qobject_cast<StreamItem *>(folder->getObjectAt(i));
                if (other == item) {
                    reached = true;
                    break;
                }
                if (other && itemValues(other) == form.original)
                    ++form.occurrence;
            }
            if (reached)
                break;
        }
        form.values = form.original;
    } else {
        // Without a station under the cursor the form is for a new one. form.original stays empty,
        // which is how the other methods recognise a new station; only the folder is filled in.
        StreamFolder *folder = storageTree.getStreamFolder();
        form.values = {folder ? folder->getName() : QString(), QString(), QString(), QString(), QString()};
    }
    // leaveStationForm() returns to this mode. It is kept outside the form's own data, so
    // resetting the form does not lose it.
    previousTreeMode = treeMode;
    treeMode = TreeMode::StationForm;
    currentTree = &formTree;
    // For a new station the cursor starts on the name, as the folder is already filled in.
    showStationForm(item ? 0 : NameField);
    emit eventItemTreeSwitchedTo(TreeMode::StationForm);
}

// Rebuilds all the rows from the form's state, so it is called again after each change of a value
// or choice. The argument is a place counted from 0 in the folder, not a FormRow number; use
// formIndex() to convert a command.
void StreamBrowser::showStationForm(int row)
{
    formTree.clearObjectList();
    auto *folder = new StreamFolder(form.storing.isEmpty() ? QStringLiteral("edit") : QStringLiteral("store"));
    formTree.addObjectToList(folder);
    const bool isNew = form.original.isEmpty();
    const QString name = form.original.value(StreamField::Name);
    switch (form.choice) {
    case StationForm::ConfirmDelete:
        folder->setValue(QStringLiteral("caption"), QStringLiteral("Delete the station?"));
        addRow(folder, QStringLiteral("yes, delete \"%1\"").arg(name), YesRow, false);
        addRow(folder, QStringLiteral("no, keep it"), NoRow, false);
        break;
    case StationForm::ConfirmDeleteFolder: {
        // Adds up all folders of that name, because the deletion is asked for by name as well.
        int count = 0;
        for (int i = 0; i < storageTree.getObjectCount(); ++i) {
            if (storageTree.getObjectAt(i)->getName() == form.original.value(StreamField::Folder))
                count += storageTree.getObjectAt(i)->getObjectCount();
        }
        folder->setValue(QStringLiteral("caption"), QStringLiteral("Delete the folder?"));
        addRow(folder, QStringLiteral("yes, delete \"%1\" and its %2 stations").arg(form.original.value(StreamField::Folder)).arg(count),
               YesRow, false);
        addRow(folder, QStringLiteral("no, keep it"), NoRow, false);
        break;
    }
    case StationForm::PickFolder: {
        QString caption = QStringLiteral("Move \"%1\" to the folder").arg(name);
        // form.storing holds streams waiting for a folder. When it is empty the picker serves to
        // move the edited station instead; the same rows are shown for both, and stationFormRow()
        // tells the cases apart again.
        if (form.storing.size() == 1)
            caption = QStringLiteral("Store \"%1\" in the folder").arg(form.storing.first().value(1));
        else if (!form.storing.isEmpty())
            caption = QStringLiteral("Store %1 streams in the folder").arg(form.storing.size());
        folder->setValue(QStringLiteral("caption"), caption);
        // The row number carries the index in form.folders, so that list must not change while the
        // picker is shown.
        for (int i = 0; i < form.folders.size(); ++i)
            addRow(folder, form.folders[i], PickedFolderRow + i, false);
        addRow(folder, QStringLiteral("a new folder ..."), PickNewFolderRow, false);
        if (!form.pageLinks.isEmpty())
            addRow(folder, QStringLiteral("all %1 links of this page as a new folder ...").arg(form.pageLinks.size()),
                   ImportPageRow, false);
        addRow(folder, QStringLiteral("cancel"), NoRow, false);
        break;
    }
    case StationForm::NoChoice:
        folder->setValue(QStringLiteral("caption"),
                         isNew ? QStringLiteral("New station") : QStringLiteral("Edit station: ") + name);
        for (int field = FolderField; field <= HandlerField; ++field)
            addRow(folder, QString::fromLatin1(fieldLabels[field]) + QStringLiteral(": ") + form.values.value(field),
                   field, true);
        addRow(folder, QStringLiteral("save"), SaveRow, false);
        addRow(folder, QStringLiteral("cancel"), CancelRow, false);
        // The commands below act on a stored record or its folder, which a new station does not
        // have yet.
        if (!isNew) {
            addRow(folder, QStringLiteral("move up"), MoveUpRow, false);
            addRow(folder, QStringLiteral("move down"), MoveDownRow, false);
            addRow(folder, QStringLiteral("move to another folder"), MoveToFolderRow, false);
            addRow(folder, QStringLiteral("delete station"), DeleteRow, false);
            addRow(folder, QStringLiteral("new station in this folder"), NewStationRow, false);
            addRow(folder, QStringLiteral("new folder"), NewFolderRow, false);
            addRow(folder, QStringLiteral("rename folder"), RenameFolderRow, false);
            addRow(folder, QStringLiteral("delete folder"), DeleteFolderRow, false);
            addRow(folder, QStringLiteral("import a playlist file as a new folder"), ImportRow, false);
            addRow(folder, QStringLiteral("export this folder"), ExportFolderRow, false);
            addRow(folder, QStringLiteral("export the whole list"), ExportListRow, false);
        }
        break;
    }
    // The cursor stays on the row it was on (by its place in the form).
    row = std::clamp(row, 0, folder->getObjectCount() - 1);
    // Both are set together so that the selected row and the row the cursor is drawn on agree.
    folder->setIndex(row);
    folder->setCursorRow(row);
    emit eventValuesUpdated(ValuesUpdate::FolderList);
}

// Carries out the row the user chose. Depending on form.choice only some rows are on the screen,
// but each has its own number, so no row needs the choice to be recognised; YesRow reads it to
// learn what is being confirmed.
void StreamBrowser::stationFormRow(int row)
{
    if (row >= FolderField && row <= HandlerField) {
        editStationField(row);
        return;
    }
    // Must come before the next test: with streams waiting to be stored, a picked folder is their
    // destination and not a move of the edited station.
    if (row >= PickedFolderRow && !form.storing.isEmpty()) {
        storeStreamsIn(form.folders.value(row - PickedFolderRow));
        return;
    }
    if (row >= PickedFolderRow) {
        const QString target = form.folders.value(row - PickedFolderRow);
        // A move to another folder is an update of the same record in which only the folder
        // differs. The new values are also the selection, so the cursor follows the station. If
        // the change fails, the form stays open on the picker.
        QVector<QString> moved = form.original;
        moved[StreamField::Folder] = target;
        applyListChange(ListChange::update(form.original, form.occurrence, moved), moved, 0,
                        [this] { leaveStationForm(); });
        return;
    }
    switch (row) {
    case SaveRow: saveStationForm(); break;
    case CancelRow: leaveStationForm(); break;
    case MoveUpRow:
    case MoveDownRow:
        // The form stays, so a station can be moved several places in a row.
        applyListChange(ListChange::move(form.original, form.occurrence, row == MoveUpRow ? -1 : 1),
                        form.original, 0, {});
        break;
    case MoveToFolderRow:
        openFolderPicker();
        break;
    case DeleteRow:
        form.choice = StationForm::ConfirmDelete;
        showStationForm(1); // on "no": a slip of the finger deletes nothing
        break;
    case DeleteFolderRow:
        form.choice = StationForm::ConfirmDeleteFolder;
        showStationForm(1);
        break;
    case YesRow: {
        // Read before form.choice is reset below, as the choice is the only sign of whether a
        // folder or a station is to be deleted.
        const bool folder = form.choice == StationForm::ConfirmDeleteFolder;
        // Taken before the change, since the tree is rebuilt afterwards and the station's old
        // place would be lost.
        const int place = storageTree.getStreamFolder() ? storageTree.getStreamFolder()->getIndex() : 0;
        const ListChange change = folder ? ListChange::removeFolder(form.original.value(StreamField::Folder))
                                         : ListChange::remove(form.original, form.occurrence);
        // The cursor goes to the station that took its place, or to the folder's neighbour.
        const QVector<QString> select{folder ? QString() : form.original.value(StreamField::Folder)};
        // Back to the normal rows before the change is tried, so that a failure shows the fields
        // again and not the question.
        form.choice = StationForm::NoChoice;
        // Copied for the message: the callback may run only after a background save, when the form
        // may hold something else.
        const QString what = folder ? form.original.value(StreamField::Folder) : form.original.value(StreamField::Name);
        applyListChange(
            change, select, folder ? 0 : place,
            [this, folder, what] {
                reportEvent(folder ? QStringLiteral("Folder deleted") : QStringLiteral("Station deleted"), what);
                leaveStationForm();
            },
            [this] {
                // The failure may be reported after the form has been left; without this test the
                // rows would be built and announced with another tree on the screen.
                if (inStationForm())
                    showStationForm(0);
            });
        break;
    }
    case NoRow:
        // While storing streams there is no station form behind the picker to return to, so
        // cancelling ends the form. Otherwise "no" only goes back to the fields.
        if (!form.storing.isEmpty()) {
            leaveStationForm();
            break;
        }
        form.choice = StationForm::NoChoice;
        showStationForm(0);
        break;
    case ImportPageRow: importHarvestedPage(); break;
    case PickNewFolderRow: {
        QString name;
        bool cancelled = false;
        emit eventEditString(name, QStringLiteral("Name of the new folder"), cancelled);
        // The text comes back through the signal's arguments, so the answer is there when emit
        // returns. The form may have been closed while the user was typing, and then its data must
        // not be used.
        if (!inStationForm())
            break;
        if (!form.storing.isEmpty()) {
            if (!cancelled && !name.trimmed().isEmpty())
                storeStreamsIn(name);
            break;
        }
        // No usable name: back to the normal rows, with the cursor on "move to another folder",
        // where the picker was opened.
        if (cancelled || name.trimmed().isEmpty()) {
            form.choice = StationForm::NoChoice;
            showStationForm(formIndex(MoveToFolderRow));
            return;
        }
        QVector<QString> moved = form.original;
        // Naming a new folder is enough to create it, as a folder exists through the records that
        // name it.
        moved[StreamField::Folder] = name.trimmed();
        applyListChange(ListChange::update(form.original, form.occurrence, moved), moved, 0,
                        [this] { leaveStationForm(); });
        break;
    }
    case NewStationRow: newStationInFolder(form.original.value(StreamField::Folder)); break;
    case NewFolderRow: askNewFolder(); break;
    case RenameFolderRow: askRenameFolder(); break;
    case ImportRow: importPlaylist(); break;
    case ExportFolderRow: exportStations(true); break;
    case ExportListRow: exportStations(false); break;
    default: break;
    }
}

// Lets the user edit one field and writes the result to form.values only. Nothing reaches the
// storage until saveStationForm().
void StreamBrowser::editStationField(int field)
{
    QString line = form.values.value(field);
    bool cancelled = false;
    emit eventEditString(line, QString::fromLatin1(fieldPrompts[field]), cancelled);
    if (cancelled || !inStationForm())
        return;
    form.values[field] = line.trimmed();
    // An unusable address is reported at once but stays in the field, so the user can correct it
    // without typing it again. An empty address is not reported here. checkStation() is called for
    // its error text.
    if (field == UrlField && !form.values[field].isEmpty() && !ListChange::usableAddress(form.values[field])) {
        QString error;
        ListChange::checkStation(form.values, error);
        reportEvent(error, form.values[field]);
    }
    showStationForm(field);
}

void StreamBrowser::saveStationForm()
{
    const bool isNew = form.original.isEmpty();
    const ListChange change = isNew ? ListChange::add(form.values)
                                    : ListChange::update(form.original, form.occurrence, form.values);
    // Nothing was edited, so nothing is written. A new station never ends here: its original is an
    // empty vector, while its values have five entries.
    if (form.values == form.original) {
        leaveStationForm();
        return;
    }
    const QString name = form.values.value(StreamField::Name);
    // The edited values serve as the selection too, so the cursor lands on the station even if its
    // folder was changed. On failure the form stays open with what was typed.
    applyListChange(change, form.values, 0, [this, isNew, name] {
        reportEvent(isNew ? QStringLiteral("Station added") : QStringLiteral("Station saved"), name);
        leaveStationForm();
    });
}

void StreamBrowser::leaveStationForm()
{
    // Callbacks of a finished save call this too, and by then the form may already be closed.
    // Running on would switch the user away from the tree now shown.
    if (!inStationForm())
        return;
    form = StationForm();
    formTree.clearObjectList();
    // The mode and the tree are restored before the signals go out, so that listeners read the
    // list that is shown again. The mode may have become the harvested links while the form was
    // open.
    treeMode = previousTreeMode;
    currentTree = treeOfMode(treeMode);
    emit eventItemTreeSwitchedTo(treeMode);
    emit eventValuesUpdated(ValuesUpdate::FolderList);
}

// Turns the open form into one for a new station. Dropping form.original makes saveStationForm()
// add a record instead of changing the old one.
void StreamBrowser::newStationInFolder(const QString &folder)
{
    form = StationForm();
    form.values = {folder, QString(), QString(), QString(), QString()};
    showStationForm(NameField);
}

void StreamBrowser::askNewFolder()
{
    QString name;
    bool cancelled = false;
    emit eventEditString(name, QStringLiteral("Name of the new folder"), cancelled);
    if (cancelled || !inStationForm())
        return;
    if (name.trimmed().isEmpty()) {
        reportEvent(QStringLiteral("The folder name is empty"), QString());
        return;
    }
    // A folder exists through its stations: the first one is asked for at once.
    newStationInFolder(name.trimmed());
}

// Renames the folder for all its stations in one change, while the form stays open on the station
// it was editing.
void StreamBrowser::askRenameFolder()
{
    const QString old = form.original.value(StreamField::Folder);
    QString name = old;
    bool cancelled = false;
    emit eventEditString(name, QStringLiteral("New name of the folder"), cancelled);
    if (cancelled || !inStationForm() || name.trimmed() == old)
        return;
    name = name.trimmed();
    // The station's record as it will read after the renaming; with the old folder name the cursor
    // would not find it in the rebuilt tree.
    QVector<QString> select = form.original;
    select[StreamField::Folder] = name;
    applyListChange(ListChange::renameFolder(old, name), select, 0, [this, old, name] {
        // The form's keys wait while the list is saved: it is still the form of that folder.
        if (inStationForm()) {
            // The stored record now carries the new name. With the old one left here, the next
            // save, move or deletion would look for a record that is gone.
            form.original[StreamField::Folder] = name;
            // A folder the user has typed into the field but not saved yet is kept. Only an
            // untouched field follows the renaming.
            if (form.values.value(StreamField::Folder) == old)
                form.values[StreamField::Folder] = name;
        }
        reportEvent(QStringLiteral("Folder renamed"), name);
        if (inStationForm())
            showStationForm(formIndex(RenameFolderRow));
    });
}

void StreamBrowser::openFolderPicker()
{
    form.folders = storedFolderNames();
    // The station's own folder is left out, as moving it there would change nothing.
    form.folders.removeAll(form.original.value(StreamField::Folder));
    form.choice = StationForm::PickFolder;
    showStationForm(0);
}

// Makes the change and waits for it. The result is true only if it was stored; the tree may be
// rebuilt in either case.
bool StreamBrowser::applyListChange(const ListChange &change, const QVector<QString> &select, int fallbackRow)
{
    if (!streamStorage) {
        reportEvent(QStringLiteral("Could not save the stream list"), QStringLiteral("no storage active"));
        return false;
    }
    QString error;
    bool reloaded = false;
    const bool done = streamStorage->applyChange(change, error, reloaded);
    // A refused change can still have made the storage read a newer file. The tree must follow
    // then as well, or it would show records the storage no longer has.
    if (done || reloaded) {
        // The list on the screen becomes what the file holds now.
        pendingSelection = select;
        // These are set before slotListLoaded() rebuilds the tree. The folder index in particular
        // has to be read while the old tree still stands.
        pendingFallbackRow = fallbackRow;
        pendingFallbackFolder = storageTree.getIndex();
        selectionPending = true;
        // The storage holds what it wrote or read: the tree is built from that, not read again.
        slotListLoaded();
    }
    if (!done) {
        reportEvent(QStringLiteral("Not saved: ") + error, QString());
        return false;
    }
    if (reloaded)
        reportEvent(QStringLiteral("The list had been changed on disk: your change was made to the new list"),
                    QString());
    return true;
}

bool StreamBrowser::longList() const
{
    // A short list is saved in a few milliseconds, and its texts come at once as before.
    return streamStorage && streamStorage->getRecordCount() > kRecordsPerSlice;
}

// True means the action must be dropped, and that the user has been told why. Without a storage it
// returns false and says nothing, so callers have to test for that themselves.
bool StreamBrowser::refuseWhileListBusy()
{
    if (!streamStorage)
        return false;
    if (streamStorage->isLoading()) {
        reportEvent(QStringLiteral("The stream list is still being loaded"), QStringLiteral("try again in a moment"));
        return true;
    }
    if (streamStorage->isSaving()) {
        reportEvent(QStringLiteral("The stream list is still being saved"), QStringLiteral("try again in a moment"));
        return true;
    }
    return false;
}

// Short lists are saved before this returns and longer ones in the background, where finishEdit()
// calls the callbacks later. Callers therefore put everything that depends on the result into the
// callbacks, and capture by value what these need.
void StreamBrowser::applyListChange(const ListChange &change, const QVector<QString> &select, int fallbackRow,
                                    std::function<void()> done, std::function<void()> failed)
{
    if (!longList()) {
        if (applyListChange(change, select, fallbackRow)) {
            // Either callback may be empty, as for moving up and down; calling an empty
            // std::function would throw.
            if (done)
                done();
        } else if (failed) {
            failed();
        }
        return;
    }
    // The caller's change is usually a temporary. The shared copy lives as long as the background
    // save or pendingEdit needs it.
    auto shared = std::make_shared<ListChange>(change);
    QString error;
    // longList() is only true with a storage, so the pointer is valid here. A false result means
    // the save did not start, so the failure is handled at once and pendingEdit is left alone.
    if (!streamStorage->applyChangeInBackground(StorageIdent::StreamScreen, shared, error)) {
        reportEvent(QStringLiteral("Not saved: ") + error, QString());
        if (failed)
            failed();
        return;
    }
    // Keeps what finishEdit() needs to restore the cursor, word a failure and call back.
    pendingEdit = {shared, select, true, fallbackRow, QStringLiteral("Not saved: "), std::move(done), std::move(failed)};
    reportEvent(QStringLiteral("Saving the stream list"), QString());
}

void StreamBrowser::finishEdit(bool saved, bool reloaded, const QString &error)
{
    // Emptied before anything else runs, because a callback may start the next edit and fill
    // pendingEdit again; clearing it afterwards would lose that one.
    const PendingEdit edit = std::exchange(pendingEdit, PendingEdit());
    // While the storage is loading again, the tree is not rebuilt here.
    if ((saved || reloaded) && !streamStorage->isLoading()) {
        // The list on the screen becomes what the file holds now.
        selectionPending = edit.selectAfter;
        pendingSelection = edit.select;
        pendingFallbackRow = edit.fallbackRow;
        pendingFallbackFolder = storageTree.getIndex();
        slotListLoaded();
    }
    if (!saved) {
        // A text such as "Not saved: " is a beginning that the error completes on the first line.
        // Other texts are whole sentences and get the error as the second line.
        if (edit.failText.startsWith(QLatin1String("Not saved")))
            reportEvent(edit.failText + error, QString());
        else
            reportEvent(edit.failText, error);
        if (edit.failed)
            edit.failed();
        return;
    }
    if (reloaded)
        reportEvent(QStringLiteral("The list had been changed on disk: your change was made to the new list"),
                    QString());
    if (edit.done)
        edit.done();
}

// Puts the cursor on the station with exactly these values, else on the fallback row in the folder
// of that name, else on the fallback folder. A vector with only the folder name is allowed and
// skips the search for a station.
void StreamBrowser::selectStation(const QVector<QString> &values, int fallbackFolder, int fallbackRow)
{
    const QString folderName = values.value(StreamField::Folder);
    int folderIndex = -1;
    int itemIndex = -1;
    for (int f = 0; f < storageTree.getObjectCount() && itemIndex < 0; ++f) {
        StreamObject *folder = storageTree.getObjectAt(f);
        if (folder->getName() != folderName)
            continue;
        // Of two folders of one name, the one where the user was.
        if (folderIndex < 0 || std::abs(f - fallbackFolder) < std::abs(folderIndex - fallbackFolder))
            folderIndex = f;
        // With folders of one name at 1 and 6 and the user in 5, folder 6 is nearer (1 against 4)
        // and is taken. An exact match of the station overrides this, and ends the outer loop
        // through itemIndex.
        for (int i = 0; i < folder->getObjectCount(); ++i) {
            auto *item = qobject_cast<StreamItem *>(folder->getObjectAt(i));
            if (item && values.size() == StreamField::Count && itemValues(item) == values) {
                folderIndex = f;
                itemIndex = i;
                break;
            }
        }
    }
    // The folder is gone, for example deleted. If it was the last of five, index 4 is limited to
    // 3, the new last folder, and the cursor goes to its first station.
    if (folderIndex < 0) {
        folderIndex = std::clamp(fallbackFolder, 0, std::max(0, storageTree.getObjectCount() - 1));
        itemIndex = 0;
    } else if (itemIndex < 0) {
        itemIndex = fallbackRow;
    }
    if (storageTree.getObjectCount() == 0)
        return;
    storageTree.setIndex(folderIndex);
    storageTree.setCursorRow(folderIndex);
    StreamObject *folder = storageTree.getObjectAt(folderIndex);
    // After the last of eight stations is deleted, the fallback row 7 is limited to 6. An empty
    // folder gives 0.
    itemIndex = std::clamp(itemIndex, 0, std::max(0, folder->getObjectCount() - 1));
    folder->setIndex(itemIndex);
    folder->setCursorRow(itemIndex);
    // With the form or another tree on the screen, the place is only remembered in the stream list
    // and shows when the user returns to it.
    if (currentTree == &storageTree)
        emit eventValuesUpdated(ValuesUpdate::FolderList);
}

namespace {
// "~/" is the home folder: typed on a remote, a full path is long.
QString expandedPath(const QString &typed)
{
    const QString path = typed.trimmed();
    // Cutting only the "~" keeps the slash, so "~/a.m3u" becomes the home path followed by
    // "/a.m3u". A path such as "~other/a.m3u" is left as typed.
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}
} // namespace

// Asks for the file, reads it, then asks for a folder name, and adds all entries as one change. A
// file that cannot be read is reported before the second question.
void StreamBrowser::importPlaylist()
{
    QString path;
    bool cancelled = false;
    emit eventEditString(path, QStringLiteral("Playlist file to import (M3U, PLS, XSPF or OPML)"), cancelled);
    if (cancelled || !inStationForm() || path.trimmed().isEmpty())
        return;
    path = expandedPath(path);
    QList<PlaylistFile::Entry> entries;
    QString error;
    if (!PlaylistFile::read(path, entries, error)) {
        reportEvent(QStringLiteral("Not imported: ") + error, path);
        return;
    }
    // The suggested name is the file name without its last suffix: "my.list.m3u" gives "my.list".
    QString name = QFileInfo(path).completeBaseName();
    emit eventEditString(name, QStringLiteral("Name of the new folder"), cancelled);
    if (cancelled || !inStationForm())
        return;
    name = name.trimmed();
    QList<QVector<QString>> stations;
    // The entries carry no handler, so that field stays empty. All stations get the same folder
    // name, which is what makes them one folder.
    for (const PlaylistFile::Entry &entry : std::as_const(entries))
        stations.append({name, entry.name, entry.url, entry.descr, QString()});
    const int count = int(stations.size());
    applyListChange(ListChange::addFolder(stations), stations.first(), 0, [this, count, name] {
        reportEvent(QStringLiteral("Imported %1 stations").arg(count), name);
        leaveStationForm();
    });
}

// Writes what the tree shows, not what is being typed in the form. With folderOnly, folders are
// chosen by name, so several of the same name are all exported.
void StreamBrowser::exportStations(bool folderOnly)
{
    const QString folderName = form.original.value(StreamField::Folder);
    QString path = folderOnly ? QStringLiteral("~/%1.m3u").arg(folderName) : QStringLiteral("~/streams.opml");
    bool cancelled = false;
    emit eventEditString(path, QStringLiteral("Export to (a .m3u or an .opml file)"), cancelled);
    if (cancelled || !inStationForm() || path.trimmed().isEmpty())
        return;
    path = expandedPath(path);
    QList<PlaylistFile::Folder> folders;
    int count = 0;
    for (int f = 0; f < storageTree.getObjectCount(); ++f) {
        StreamObject *folder = storageTree.getObjectAt(f);
        if (folderOnly && folder->getName() != folderName)
            continue;
        PlaylistFile::Folder out{folder->getName(), {}};
        for (int i = 0; i < folder->getObjectCount(); ++i) {
            if (auto *item = qobject_cast<StreamItem *>(folder->getObjectAt(i)))
                out.second.append({item->getName(), item->getValue(QStringLiteral("url")),
                                   item->getValue(QStringLiteral("descr"))});
        }
        // Counts the stations over all exported folders, for the message at the end.
        count += int(out.second.size());
        folders.append(out);
    }
    QString error;
    if (!PlaylistFile::write(path, folderOnly ? folderName : QStringLiteral("Quivaner streams"), folders, error)) {
        reportEvent(QStringLiteral("Not exported: ") + error, QString());
        return;
    }
    reportEvent(QStringLiteral("Exported %1 stations").arg(count), path);
}
