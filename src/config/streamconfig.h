#pragma once

#include "zelvdialog.h"

#include <QString>
#include <QVector>

class FolderItem;
class ListChange;
class QLabel;
class QTreeWidget;
class ReposStorage;
class StationItem;
class StatusLine;
class StreamStorage;

// The station editor: the active stream list as a tree of folders and their stations. It
// follows the storage: every list load rebuilds the tree. Enter on a row offers what can be
// done with it (edit, add, move, delete); each change is saved to the list at once.
class StreamConfig : public ZelvDialog
{
    Q_OBJECT

public:
    StreamConfig(ZelvMainWindow* parent, const char* name, StreamStorage* streams,
                 ReposStorage* repository);
    ~StreamConfig() override;

    void setupView();
    // Always true: records that are no stations are skipped.
    bool getStationsFromDB();
    StationItem* initStation(const QString& folder, const QString& name, const QString& url,
                             const QString& descr, const QString& handler);
    FolderItem* forceFolder(const QString& name);
    FolderItem* getFolderItem(QString name);
    void reportMessage(const QString& text, bool error);

    QTreeWidget* tree() const { return m_tree; }
    StatusLine* statusLine() const { return m_status; }
    QLabel* keyHelp() const { return m_help; }

    // The actions of the selected row, as Enter opens them.
    void openActions();

public slots:
    void slotStorageEvent(int ident, int eventType, bool error);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void stationActions(StationItem* station);
    void folderActions(const QString& folder);
    // Stations are named by their values: the tree may be built again while a popup runs.
    void editField(const QVector<QString>& values, int which, int field);
    void moveToFolder(const QVector<QString>& values, int which);
    void newStation(const QString& folder);
    void newFolder();
    // Asks for the values of a new station of folder, in turn; false when cancelled.
    bool askStation(const QString& folder, QVector<QString>& values);
    // Saves the change, rebuilds the tree and says what happened; false when not saved.
    bool save(const ListChange& change, const QString& done);
    bool writable();
    // Which of several equal stations of its folder it is.
    static int occurrence(StationItem* station);
    static QVector<QString> valuesOf(StationItem* station);
    // The given equal station (-1: the last one), else its folder's row at place, else the
    // folder, else the folder at folderPlace, else the first row.
    void select(const QVector<QString>& values, int which, int place = -1, int folderPlace = -1);

    StreamStorage* m_streams;
    ReposStorage* m_repository;
    QTreeWidget* m_tree = nullptr;
    StatusLine* m_status = nullptr;
    QLabel* m_help = nullptr;
};
