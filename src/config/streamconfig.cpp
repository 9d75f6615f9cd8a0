/*
 * Shows the records of a stream storage as a two-level tree, folders above stations, and turns key
 * presses on a row into saved list changes. A select key goes from the event filter to
 * openActions, which checks that the list can be written and opens a popup of actions for the row.
 * The chosen action builds a ListChange, and save hands it to the storage and refills the tree
 * from there, so the tree is not edited in place. As a refill replaces the items, rows are
 * remembered by their values and found again through select.
 */
#include "config/streamconfig.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "config/configlook.h"
#include "config/configpopup.h"
#include "config/folderitem.h"
#include "config/stationitem.h"
#include "config/statusline.h"
#include "storage/listchange.h"
#include "storage/recordfields.h"
#include "storage/reposstorage.h"
#include "storage/streamstorage.h"
#include "zelvmainwindow.h"

namespace {
// Indexed by the StreamField constants, so the order here must stay in step with them; a shifted
// entry would ask for one field and store the answer in another.
const char* const fieldPrompts[] = {"Folder", "Station name", "Address (http://..., or a file)",
                                    "Description", "Handler (a parser's name, empty for none)"};

enum Action {
    EditName,
    EditUrl,
    EditDescr,
    EditHandler,
    MoveUp,
    MoveDown,
    MoveToFolder,
    DeleteStation,
    NewStation,
    NewFolder,
    RenameFolder,
    MoveFolderUp,
    MoveFolderDown,
    DeleteFolder,
    Cancel
};

struct Choice {
    QString text;
    Action action;
};

// Shows the texts in the order of the choices, so the picked index leads straight back to the
// action. A negative index, when nothing was picked, becomes Cancel, which callers let fall
// through to their default case.
int runChoices(ZelvMainWindow* window, const QString& caption, const QList<Choice>& choices)
{
    QStringList texts;
    for (const Choice& c : choices)
        texts << c.text;
    const int picked = ConfigPopup::choose(window, caption, texts);
    return picked < 0 ? Cancel : choices.at(picked).action;
}

const QString keyHelpText = QStringLiteral(
    "Up/Down: choose   Enter: edit, add, move or delete the selected station or folder   "
    "Escape: leave");
} // namespace

StreamConfig::StreamConfig(ZelvMainWindow* parent, const char* name, StreamStorage* streams,
                           ReposStorage* repository)
    : ZelvDialog(parent, name, true)
    , m_streams(streams)
    , m_repository(repository)
{
    if (m_streams)
        connect(m_streams, &MStorage::storageEvent, this, &StreamConfig::slotStorageEvent);
    // The widgets must exist before the first fill, because getStationsFromDB clears m_tree at
    // once.
    setupView();
    getStationsFromDB();
    setCursor(Qt::ArrowCursor);
    // Qt keeps override cursors on a stack: this push is matched by the one restore in the
    // destructor, and without it the arrow would stay on for the whole application.
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    show();
}

StreamConfig::~StreamConfig()
{
    QApplication::restoreOverrideCursor();
}

void StreamConfig::setupView()
{
    auto* vbox = new QVBoxLayout(this);
    vbox->setContentsMargins(10, 10, 10, 10);

    m_status = new StatusLine(this, 2);
    vbox->addWidget(m_status);

    auto* hbox = new QHBoxLayout;
    hbox->setContentsMargins(0, 0, 0, 0);
    vbox->addLayout(hbox);

    m_tree = new QTreeWidget(this);
    m_tree->setColumnCount(1);
    m_tree->setHeaderLabels({QStringLiteral("Stations")});
    m_tree->setRootIsDecorated(true);
    ConfigLook::apply(m_tree);
    hbox->addWidget(m_tree, 1);
    // The filter sees the tree's events before the tree does, which lets eventFilter take the
    // select key.
    m_tree->installEventFilter(this);

    // A remote has no key labels: the keys are named on screen.
    m_help = new QLabel(keyHelpText, this);
    m_help->setWordWrap(true);
    vbox->addWidget(m_help);

    // The keys go to the list once the dialog runs; the focus it had before comes back after.
    setFocusProxy(m_tree);
}

// Rebuilds the whole tree from the storage's records, read from the start after the reset. Every
// item pointer taken earlier is invalid afterwards. With no storage the tree is left as it is.
bool StreamConfig::getStationsFromDB()
{
    if (!m_streams)
        return true;
    m_streams->resetRecordList();
    m_tree->clear();
    QVector<QString> values;
    while (m_streams->getNextRecord(values)) {
        // The five fields are read by index below, so a record of another length must be dropped
        // first.
        if (values.size() != StreamField::Count)
            continue;
        initStation(values.at(StreamField::Folder), values.at(StreamField::Name), values.at(StreamField::Url),
                    values.at(StreamField::Descr), values.at(StreamField::Handler));
    }
    return true;
}

// Adds one station at the end of its folder, making the folder when needed. Records of one folder
// that lie apart in the list therefore end up under a single folder row.
StationItem* StreamConfig::initStation(const QString& folder, const QString& name,
                                       const QString& url, const QString& descr,
                                       const QString& handler)
{
    FolderItem* folderItem = forceFolder(folder);
    auto* station = new StationItem(folderItem, name);
    station->setValues(folder, name, url, descr, handler);
    // Each added station becomes the current one, so after a fill the cursor is on the last record
    // until select moves it.
    m_tree->setCurrentItem(station);
    return station;
}

FolderItem* StreamConfig::forceFolder(const QString& name)
{
    if (FolderItem* existing = getFolderItem(name))
        return existing;
    auto* folder = new FolderItem(m_tree, name);
    folder->setExpanded(true);
    return folder;
}

// Compares the exact text of the top-level rows, case included, and stops at the first match; a
// match that is no FolderItem counts as not found.
FolderItem* StreamConfig::getFolderItem(QString name)
{
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_tree->topLevelItem(i);
        if (item->text(0) == name)
            return item->type() == FolderItem::Type ? static_cast<FolderItem*>(item) : nullptr;
    }
    return nullptr;
}

void StreamConfig::reportMessage(const QString& text, bool error)
{
    m_status->showMessage(text, error);
}

void StreamConfig::slotStorageEvent(int /*ident*/, int eventType, bool error)
{
    // A failed load keeps the rows already shown; other storage events do not touch the tree.
    if (eventType == MStorage::ListLoaded && !error)
        getStationsFromDB();
}

bool StreamConfig::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_tree && ConfigPopup::isSelectKey(mainWindow(), event)) {
        openActions();
        // Consumes the key, so the tree does not act on it as well.
        return true;
    }
    return ZelvDialog::eventFilter(watched, event);
}

void StreamConfig::openActions()
{
    // Checked before any popup opens: the actions end in save, which uses m_streams without a null
    // check.
    if (!writable())
        return;
    QTreeWidgetItem* item = m_tree->currentItem();
    if (item && item->type() == StationItem::Type) {
        stationActions(static_cast<StationItem*>(item));
    } else if (item && item->type() == FolderItem::Type) {
        folderActions(static_cast<FolderItem*>(item)->getName());
    } else {
        // An empty list: a folder is where it starts.
        if (runChoices(mainWindow(), QStringLiteral("The list is empty"),
                       {{QStringLiteral("new folder"), NewFolder}, {QStringLiteral("cancel"), Cancel}})
            == NewFolder)
            newFolder();
    }
}

void StreamConfig::stationActions(StationItem* station)
{
    const QList<Choice> choices{
        {QStringLiteral("name: ") + station->getName(), EditName},
        {QStringLiteral("address: ") + station->getUrl(), EditUrl},
        {QStringLiteral("description: ") + station->getDescr(), EditDescr},
        {QStringLiteral("handler: ") + station->getHandler(), EditHandler},
        {QStringLiteral("move up"), MoveUp},
        {QStringLiteral("move down"), MoveDown},
        {QStringLiteral("move to another folder"), MoveToFolder},
        {QStringLiteral("delete station"), DeleteStation},
        {QStringLiteral("new station in this folder"), NewStation},
        {QStringLiteral("new folder"), NewFolder},
        {QStringLiteral("cancel"), Cancel},
    };
    // Values and occurrence number are taken before the popup runs, since station may be gone when
    // it returns; below this point only the copies are used.
    const QVector<QString> values = valuesOf(station);
    const int which = occurrence(station);
    // Where the cursor goes after a deletion: the station that takes its place, or the next folder.
    const int place = station->parent() ? station->parent()->indexOfChild(station) : -1;
    const int folderPlace = m_tree->indexOfTopLevelItem(station->parent());
    const int action = runChoices(mainWindow(), QStringLiteral("Station \"%1\"").arg(station->getName()), choices);
    switch (action) {
    case EditName: editField(values, which, StreamField::Name); break;
    case EditUrl: editField(values, which, StreamField::Url); break;
    case EditDescr: editField(values, which, StreamField::Descr); break;
    case EditHandler: editField(values, which, StreamField::Handler); break;
    case MoveUp:
    case MoveDown:
        // The offset is -1 for one step up and 1 for one step down; the cursor then follows the
        // station by its values.
        if (save(ListChange::move(values, which, action == MoveUp ? -1 : 1),
                 action == MoveUp ? QStringLiteral("Moved up: ") + values[StreamField::Name]
                                  : QStringLiteral("Moved down: ") + values[StreamField::Name]))
            select(values, which);
        break;
    case MoveToFolder: moveToFolder(values, which); break;
    case DeleteStation: {
        if (!ConfigPopup::confirm(mainWindow(), QStringLiteral("Delete the station?"),
                                  QStringLiteral("yes, delete \"%1\"").arg(values[StreamField::Name])))
            return;
        // Only the folder name is passed, so select skips the station search and goes by place.
        // With three stations and the last deleted, place 2 is cut to 1, the new last row. If the
        // folder went with its only station, folderPlace decides.
        if (save(ListChange::remove(values, which), QStringLiteral("Station deleted: ") + values[StreamField::Name]))
            select({values[StreamField::Folder]}, 0, place, folderPlace);
        break;
    }
    case NewStation: newStation(values[StreamField::Folder]); break;
    case NewFolder: newFolder(); break;
    default: break;
    }
}

void StreamConfig::folderActions(const QString& folder)
{
    const QList<Choice> choices{
        {QStringLiteral("rename folder"), RenameFolder},
        {QStringLiteral("move folder up"), MoveFolderUp},
        {QStringLiteral("move folder down"), MoveFolderDown},
        {QStringLiteral("new station in this folder"), NewStation},
        {QStringLiteral("new folder"), NewFolder},
        {QStringLiteral("delete folder"), DeleteFolder},
        {QStringLiteral("cancel"), Cancel},
    };
    const int action = runChoices(mainWindow(), QStringLiteral("Folder \"%1\"").arg(folder), choices);
    switch (action) {
    case RenameFolder: {
        QString name = folder;
        // An unchanged name ends here, without a save.
        if (!ConfigPopup::askText(mainWindow(), QStringLiteral("New name of the folder"), name) || name == folder)
            return;
        // The rebuilt tree knows the folder only by its new name, so that is what gets selected.
        if (save(ListChange::renameFolder(folder, name), QStringLiteral("Folder renamed: ") + name))
            select({name}, 0);
        break;
    }
    case MoveFolderUp:
    case MoveFolderDown:
        if (save(ListChange::moveFolder(folder, action == MoveFolderUp ? -1 : 1),
                 action == MoveFolderUp ? QStringLiteral("Moved up: ") + folder
                                        : QStringLiteral("Moved down: ") + folder))
            select({folder}, 0);
        break;
    case NewStation: newStation(folder); break;
    case NewFolder: newFolder(); break;
    case DeleteFolder: {
        FolderItem* item = getFolderItem(folder);
        const int count = item ? item->childCount() : 0;
        // Row and station count are read while the folder is still in the tree; the row tells
        // select where to put the cursor once it is gone.
        const int place = item ? m_tree->indexOfTopLevelItem(item) : -1;
        if (!ConfigPopup::confirm(mainWindow(), QStringLiteral("Delete the folder?"),
                                  QStringLiteral("yes, delete \"%1\" and its %2 stations").arg(folder).arg(count)))
            return;
        // Empty values mean no folder to look for: the cursor goes to the folder that moved into
        // this row, or to the last one when the bottom folder was deleted.
        if (save(ListChange::removeFolder(folder), QStringLiteral("Folder deleted: ") + folder))
            select({}, 0, -1, place);
        break;
    }
    default: break;
    }
}

// Edits a copy of one field and passes the old values with their occurrence number to the change,
// which is how the storage is told which station is meant. Cancelling or leaving the text as it
// was saves nothing.
void StreamConfig::editField(const QVector<QString>& values, int which, int field)
{
    QVector<QString> changed = values;
    if (!ConfigPopup::askText(mainWindow(), QString::fromLatin1(fieldPrompts[field]), changed[field])
        || changed == values)
        return;
    // The edited station may now equal others, and its number among them is not known, so -1 takes
    // the last match.
    if (save(ListChange::update(values, which, changed), QStringLiteral("Saved: ") + changed[StreamField::Name]))
        select(changed, -1);
}

void StreamConfig::moveToFolder(const QVector<QString>& values, int which)
{
    QStringList folders;
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        const QString name = m_tree->topLevelItem(i)->text(0);
        if (name != values[StreamField::Folder])
            folders << name;
    }
    // The two extra entries follow the folders, so the index tells them apart: with three other
    // folders, 0 to 2 are folders, 3 is the new folder and 4 is cancel.
    const QStringList choices = folders + QStringList{QStringLiteral("a new folder ..."), QStringLiteral("cancel")};
    const int picked = ConfigPopup::choose(mainWindow(), QStringLiteral("Move \"%1\" to the folder").arg(values[StreamField::Name]),
                                           choices);
    if (picked < 0 || picked == choices.size() - 1)
        return;
    // For the new folder entry the index is past the end and value() gives an empty string, which
    // is the text the prompt starts with.
    QString target = folders.value(picked);
    if (picked == folders.size()
        && (!ConfigPopup::askText(mainWindow(), QStringLiteral("Name of the new folder"), target)
            || target.trimmed().isEmpty()))
        return;
    QVector<QString> moved = values;
    moved[StreamField::Folder] = target;
    if (save(ListChange::update(values, which, moved),
             QStringLiteral("Moved to \"%1\": ").arg(target) + values[StreamField::Name]))
        select(moved, -1);
}

// Fills in the given folder and asks for the other four fields in StreamField order. Values may be
// half filled after a cancel, so callers must drop them on false.
bool StreamConfig::askStation(const QString& folder, QVector<QString>& values)
{
    values = {folder, QString(), QString(), QString(), QString()};
    for (int field = StreamField::Name; field <= StreamField::Handler; ++field) {
        if (!ConfigPopup::askText(mainWindow(), QString::fromLatin1(fieldPrompts[field]), values[field]))
            return false;
    }
    return true;
}

void StreamConfig::newStation(const QString& folder)
{
    QVector<QString> values;
    if (!askStation(folder, values))
        return;
    if (save(ListChange::add(values), QStringLiteral("Station added: ") + values[StreamField::Name]))
        select(values, -1);
}

// Asks for the folder name, then for its first station, and saves both as one change; cancelling
// at any prompt leaves the list as it was.
void StreamConfig::newFolder()
{
    QString name;
    if (!ConfigPopup::askText(mainWindow(), QStringLiteral("Name of the new folder"), name)
        || name.trimmed().isEmpty())
        return;
    // A folder exists through its stations: it starts with one.
    if (getFolderItem(name)) {
        reportMessage(QStringLiteral("Not saved: A folder named \"%1\" exists already").arg(name), true);
        return;
    }
    QVector<QString> values;
    if (!askStation(name, values))
        return;
    if (save(ListChange::addFolder({values}), QStringLiteral("Folder added: ") + name))
        select(values, -1);
}

// Needs a storage that is present, has an access type and is not read-only; otherwise the reason
// goes to the status line.
bool StreamConfig::writable()
{
    if (m_streams && m_streams->getAccessType() != MStorage::NoStorage && !m_streams->storageReadOnly())
        return true;
    reportMessage(QStringLiteral("The stream list cannot be changed: ")
                      + (m_streams ? m_streams->getStorageDescription() : QStringLiteral("no storage active")),
                  true);
    return false;
}

// Callers must have passed writable(). On true the tree has already been rebuilt, so select can
// search it right away; on false the error is shown and callers leave the cursor alone.
bool StreamConfig::save(const ListChange& change, const QString& done)
{
    QString error;
    bool reloaded = false;
    const bool saved = m_streams->applyChange(change, error, reloaded);
    // The tree shows what the file holds now, whether the change went in or not.
    if (saved || reloaded)
        getStationsFromDB();
    if (!saved) {
        reportMessage(QStringLiteral("Not saved: ") + error, true);
        return false;
    }
    // A reload from disk matters more to the user than the usual text, so done is not shown then.
    reportMessage(reloaded ? QStringLiteral("The list had been changed on disk: your change was made to the new list")
                           : done,
                  false);
    return true;
}

// The order must match the StreamField indexes, as these values are compared with and sent as
// storage records.
QVector<QString> StreamConfig::valuesOf(StationItem* station)
{
    return {station->getFolder(), station->getName(), station->getUrl(), station->getDescr(),
            station->getHandler()};
}

// Counts the equal stations above this one in its folder, from 0. For rows A, B, A, A the last A
// gets 2.
int StreamConfig::occurrence(StationItem* station)
{
    QTreeWidgetItem* folder = station->parent();
    const QVector<QString> values = valuesOf(station);
    int count = 0;
    for (int i = 0; folder && i < folder->indexOfChild(station); ++i) {
        QTreeWidgetItem* other = folder->child(i);
        if (other->type() == StationItem::Type && valuesOf(static_cast<StationItem*>(other)) == values)
            ++count;
    }
    return count;
}

void StreamConfig::select(const QVector<QString>& values, int which, int place, int folderPlace)
{
    QTreeWidgetItem* target = nullptr;
    FolderItem* folder = values.isEmpty() ? nullptr : getFolderItem(values.first());
    // Five values describe a station; a shorter list names just a folder.
    if (folder && values.size() == 5) {
        int seen = 0;
        for (int i = 0; i < folder->childCount(); ++i) {
            QTreeWidgetItem* child = folder->child(i);
            if (child->type() != StationItem::Type || valuesOf(static_cast<StationItem*>(child)) != values)
                continue;
            target = child;
            // Counting from 0, this stops at the wanted match. With -1 it never stops, and with
            // too few matches it runs out, so target is then the last match found.
            if (seen++ == which)
                break;
        }
    }
    if (!target && folder && place >= 0 && folder->childCount() > 0)
        target = folder->child(std::min(place, folder->childCount() - 1));
    if (!target && folder)
        target = folder;
    if (!target && folderPlace >= 0 && m_tree->topLevelItemCount() > 0)
        target = m_tree->topLevelItem(std::min(folderPlace, m_tree->topLevelItemCount() - 1));
    if (!target && m_tree->topLevelItemCount() > 0)
        target = m_tree->topLevelItem(0);
    if (target)
        m_tree->setCurrentItem(target);
}
