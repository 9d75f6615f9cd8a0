#pragma once

#include "zelvdialog.h"

#include <QString>

class FolderItem;
class QTreeWidget;
class ReposStorage;
class StationItem;
class StatusLine;
class StreamStorage;

// The station editor: the active stream list as a tree of folders and their stations. It
// follows the storage: every list load rebuilds the tree.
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

public slots:
    void slotStorageEvent(int ident, int eventType, bool error);

private:
    StreamStorage* m_streams;
    ReposStorage* m_repository;
    QTreeWidget* m_tree = nullptr;
    StatusLine* m_status = nullptr;
};
