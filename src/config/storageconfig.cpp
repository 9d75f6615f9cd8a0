/*
 * Runs the dialog that lists the storages of the repository and changes them. The select key on
 * the list opens a menu for the current row, and most picks become a RepositoryChange that save
 * applies. A successful save, or one that found the repository changed on disk, rebuilds the rows;
 * select then finds the wanted row again by name. Adding a list also checks or creates the file it
 * names. The stream storage serves here as a source of error events for the status line.
 */
#include "config/storageconfig.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "config/configlook.h"
#include "config/configpopup.h"
#include "config/repositoryitem.h"
#include "config/statusline.h"
#include "storage/checkedsave.h"
#include "storage/filestorage.h"
#include "storage/repositorychange.h"
#include "storage/recordfields.h"
#include "storage/reposstorage.h"
#include "storage/storageident.h"
#include "storage/streamstorage.h"
#include "zelvmainwindow.h"

namespace {
// Repository records are padded so every field a storage line may read exists.
const int recordLength = 9;
// Beyond this a file is no stream list a person keeps.
constexpr qint64 kMaxListBytes = 64 * 1024 * 1024;

enum Action { MakeActive, Rename, Remove, AddList, Cancel };

const QString keyHelpText = QStringLiteral(
    "Up/Down: choose   Enter: make active, rename, remove or add a stream list   Escape: leave");

// With the home folder /home/u, " ~/a.res " becomes "/home/u/a.res"; "~bob/a.res" is not expanded.
// Blank input comes back empty, which addList takes as a reason to stop.
QString expandedPath(QString path)
{
    path = path.trimmed();
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        path = QDir::homePath() + path.mid(1);
    return path.isEmpty() ? path : QDir::cleanPath(path);
}

// A file name in the user's folder that no file has yet, as the default of a new list.
QString freeListPath()
{
    const QString dir = ReposStorage::userDir();
    // Counts up from 2 until a name is free: if streams2.res exists, streams3.res is proposed.
    // Nothing is created here.
    for (int n = 2;; ++n) {
        const QString path = dir + QStringLiteral("/streams%1.res").arg(n);
        if (!QFileInfo::exists(path))
            return path;
    }
}

// An existing file that reads as a stream list; error says why not.
bool readableList(const QString& path, QString& error)
{
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable()) {
        error = QStringLiteral("Cannot read the file ") + path;
        return false;
    }
    // The size is tested before loading, so that an oversized file is not read into memory.
    if (info.size() > kMaxListBytes) {
        error = QStringLiteral("The file is too large for a stream list: ") + path;
        return false;
    }
    FileStorage probe(QStringLiteral("probe"), MStorage::FileAccess, 2, 0, 1);
    if (!probe.openFileStorage(0, path) || !probe.loadListFromFile()) {
        error = QStringLiteral("Cannot read the file ") + path;
        return false;
    }
    // No records alone is not an error, so a list that is still empty can be added. No records but
    // skipped lines means that the content was something else.
    if (probe.getRecordList().count() == 0 && probe.getSkippedLines() > 0) {
        error = QStringLiteral("Not a stream list: ") + path;
        return false;
    }
    return true;
}
}

StorageConfig::StorageConfig(ZelvMainWindow* parent, const char* name, StreamStorage* streams,
                             ReposStorage* repository)
    : ZelvDialog(parent, name, true)
    , m_streams(streams)
    , m_repository(repository)
{
    // The slot reads m_streams without a test; that holds because this connection is made just
    // when the pointer is set.
    if (m_streams)
        connect(m_streams, &MStorage::storageEvent, this, &StorageConfig::slotStorageEvent);
    // The view comes first: fillList writes into the list widget made there.
    setupView();
    fillList();
    setCursor(Qt::ArrowCursor);
    QApplication::setOverrideCursor(Qt::ArrowCursor);
}

StorageConfig::~StorageConfig()
{
    // Qt keeps override cursors on a stack, so this must match the one set in the constructor;
    // otherwise the arrow would stay after the dialog has gone.
    QApplication::restoreOverrideCursor();
}

void StorageConfig::setupView()
{
    auto* vbox = new QVBoxLayout(this);
    vbox->setContentsMargins(10, 10, 10, 10);

    m_status = new StatusLine(this, 2);
    vbox->addWidget(m_status);

    auto* hbox = new QHBoxLayout;
    hbox->setContentsMargins(0, 0, 0, 0);
    vbox->addLayout(hbox);

    auto* listBox = new QVBoxLayout;
    listBox->setContentsMargins(0, 0, 0, 0);
    listBox->setSpacing(5);
    hbox->addLayout(listBox);

    m_list = new QTreeWidget(this);
    m_list->setColumnCount(3);
    m_list->setHeaderLabels(
        {QStringLiteral("Storage name"), QStringLiteral("type"), QStringLiteral("active")});
    m_list->headerItem()->setTextAlignment(2, Qt::AlignCenter);
    m_list->setRootIsDecorated(true);
    ConfigLook::apply(m_list);
    // The name column takes the width that the two columns sized to their contents leave over. The
    // last section must not stretch, or it would claim that space as well.
    m_list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_list->header()->setStretchLastSection(false);
    m_list->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_list->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    listBox->addWidget(m_list);
    m_list->installEventFilter(this);

    // A remote has no key labels: the keys are named on screen.
    m_help = new QLabel(keyHelpText, this);
    m_help->setWordWrap(true);
    vbox->addWidget(m_help);

    // The keys go to the list once the dialog runs; the focus it had before comes back after.
    setFocusProxy(m_list);
}

// Rebuilds the rows from the repository's records and puts the cursor on the first one. Clearing
// deletes the old items, so a RepositoryItem pointer taken before this call is invalid after it.
void StorageConfig::fillList()
{
    m_list->clear();
    if (!m_repository)
        return;
    // Rewinds the repository's cursor, which may stand anywhere after an earlier reading.
    m_repository->resetRecordList();
    QVector<QString> values;
    while (m_repository->getNextRecord(values)) {
        // A record of 5 fields grows to 9 with empty strings, so the at() calls below stay in
        // range.
        if (values.size() < recordLength)
            values.resize(recordLength);
        auto* item = new RepositoryItem(m_list, MStorage::FileAccess);
        item->setText(0, values.at(RepositoryField::Name));
        item->setText(1, values.at(RepositoryField::Type));
        item->setText(2, values.at(RepositoryField::Active));
        item->setTextAlignment(2, Qt::AlignCenter);
        item->setRecord(values);
    }
    if (m_list->topLevelItemCount() > 0)
        m_list->setCurrentItem(m_list->topLevelItem(0));
}

void StorageConfig::reportMessage(const QString& text, bool error)
{
    m_status->showMessage(text, error);
}

// Reports just the failures that carry this dialog's ident; events raised for other users of the
// stream storage are passed over.
void StorageConfig::slotStorageEvent(int ident, int /*eventType*/, bool error)
{
    if (ident == StorageIdent::StorageDialog && error)
        reportMessage(QStringLiteral("storage error: ") + m_streams->getLastError(), true);
}

bool StorageConfig::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list && ConfigPopup::isSelectKey(mainWindow(), event)) {
        openActions();
        // The key is used up here, so the tree does not act on it as well.
        return true;
    }
    return ZelvDialog::eventFilter(watched, event);
}

// Builds the menu for the current row, runs it and carries out the pick. Without a current row the
// menu holds just adding and cancelling.
void StorageConfig::openActions()
{
    if (!m_repository || m_repository->getAccessType() == MStorage::NoStorage) {
        reportMessage(QStringLiteral("The repository cannot be changed: it is not open"), true);
        return;
    }
    auto* line = dynamic_cast<RepositoryItem*>(m_list->currentItem());
    QStringList texts;
    QList<Action> actions;
    // Copied: the list is filled again by a save.
    const QString name = line ? line->getRecord().value(RepositoryField::Name) : QString();
    const QString path = line ? line->getRecord().value(RepositoryField::Path) : QString();
    if (line) {
        // The active list can be neither activated again nor removed, so its menu is rename, add
        // and cancel; another row gets five entries.
        if (line->getRecord().value(RepositoryField::Active) != RepositoryChange::activeMark()) {
            texts << QStringLiteral("make this the active list");
            actions << MakeActive;
        }
        texts << QStringLiteral("rename");
        actions << Rename;
        if (line->getRecord().value(RepositoryField::Active) != RepositoryChange::activeMark()) {
            texts << QStringLiteral("remove from the repository");
            actions << Remove;
        }
    }
    texts << QStringLiteral("add a stream list") << QStringLiteral("cancel");
    actions << AddList << Cancel;
    const QString caption = line ? QStringLiteral("Stream list \"%1\"").arg(name) : QStringLiteral("No stream lists");
    const int picked = ConfigPopup::choose(mainWindow(), caption, texts);
    // The two lists are filled in step, so the picked index finds its action: index 1 is AddList
    // on the active row but Rename on another. A cancelled box gives -1, which must not reach
    // at().
    switch (picked < 0 ? Cancel : actions.at(picked)) {
    case MakeActive:
        if (save(RepositoryChange::makeActive(name),
                 QStringLiteral("\"%1\" is the active list; the stream screen shows it when it is entered again").arg(name)))
            select(name);
        break;
    case Rename: {
        QString newName = name;
        // An unchanged name ends here without writing the repository.
        if (!ConfigPopup::askText(mainWindow(), QStringLiteral("New name of the stream list"), newName) || newName == name)
            return;
        if (save(RepositoryChange::rename(name, newName), QStringLiteral("Renamed: ") + newName))
            select(newName);
        break;
    }
    case Remove:
        if (!ConfigPopup::confirm(mainWindow(), QStringLiteral("Remove \"%1\" from the repository? Its file stays.").arg(name),
                                  QStringLiteral("yes, remove \"%1\"").arg(name)))
            return;
        if (save(RepositoryChange::remove(name),
                 QStringLiteral("Removed from the repository: %1 (the file %2 stays)").arg(name, path)))
            select(QString());
        break;
    case AddList: addList(); break;
    case Cancel: break;
    }
}

// Asks for a file and a name, tries the entry, checks or creates the file, and saves the entry
// last. A cancelled box leaves before anything is changed.
void StorageConfig::addList()
{
    QString path = freeListPath();
    if (!ConfigPopup::askText(mainWindow(), QStringLiteral("File of the stream list (a new or an existing one; ~/ is your home)"), path))
        return;
    path = expandedPath(path);
    if (path.isEmpty())
        return;
    // A relative path is taken from the user's folder, not from the process's working directory:
    // "jazz.res" lands beside the proposed default.
    if (!QFileInfo(path).isAbsolute())
        path = QDir(ReposStorage::userDir()).absoluteFilePath(path);
    // Drops just the last suffix for the proposed name: "my.radio.res" gives "my.radio".
    QString name = QFileInfo(path).completeBaseName();
    if (!ConfigPopup::askText(mainWindow(), QStringLiteral("Name of the stream list"), name))
        return;

    // Checked before a new file is made, so a refused list leaves nothing behind.
    QList<RecordEdit::Values> records;
    QVector<QString> values;
    m_repository->resetRecordList();
    while (m_repository->getNextRecord(values))
        records << values;
    QString error;
    // The change is tried on a copy of the records, so a refusal leaves the repository as it was;
    // save applies the change again to the real one.
    if (!RepositoryChange::add(name, path).apply(records, error)) {
        reportMessage(QStringLiteral("Not saved: ") + error, true);
        return;
    }

    // Remembered now, because after the file is created the disk can no longer tell a new file
    // from an old one. The message and the clean-up below depend on it.
    const bool exists = QFileInfo::exists(path);
    if (exists) {
        if (!readableList(path, error)) {
            reportMessage(QStringLiteral("Not added: ") + error, true);
            return;
        }
    } else {
        // A missing folder is reported, not created, so a mistyped path does not leave folders
        // behind.
        if (!QFileInfo(QFileInfo(path).absolutePath()).isDir()) {
            reportMessage(QStringLiteral("Not added: the folder %1 does not exist").arg(QFileInfo(path).absolutePath()), true);
            return;
        }
        QString reason;
        if (!CheckedSave::replace(path, QByteArrayLiteral("\n"), reason)) {
            reportMessage(QStringLiteral("Not added: cannot create %1: %2").arg(path, reason), true);
            return;
        }
    }
    if (save(RepositoryChange::add(name, path),
             (exists ? QStringLiteral("Added the list %1 (%2)") : QStringLiteral("Added a new, empty list %1 (%2)")).arg(name, path))) {
        select(name);
        return;
    }
    // The file made for it holds nothing yet: it goes with the failed entry.
    if (!exists)
        QFile::remove(path);
}

// Applies one change to the repository and reports the outcome in the status line. Returns true
// when it was saved, and the caller then sets the cursor.
bool StorageConfig::save(const RecordEdit& change, const QString& done)
{
    QString error;
    bool reloaded = false;
    const bool saved = m_repository->applyChange(change, error, reloaded);
    // A reload can come with a failed save too, and then the rows are just as outdated. If neither
    // happened, the rows and the cursor stay as they are.
    if (saved || reloaded)
        fillList();
    if (!saved) {
        reportMessage(QStringLiteral("Not saved: ") + error, true);
        return false;
    }
    reportMessage(reloaded ? done + QStringLiteral(" (the repository had been changed on disk and was read again)") : done,
                  false);
    return true;
}

// Moves the cursor to the first row with this name; without a match it stays where it is.
void StorageConfig::select(const QString& name)
{
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        if (m_list->topLevelItem(i)->text(0) == name) {
            m_list->setCurrentItem(m_list->topLevelItem(i));
            return;
        }
    }
}
