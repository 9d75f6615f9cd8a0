#pragma once

#include "zelvdialog.h"

#include <QString>

class QLabel;
class QTreeWidget;
class RecordEdit;
class RepositoryItem;
class ReposStorage;
class StatusLine;
class StreamStorage;

// The storages the repository knows, one line each: name, type and the active marker. Enter
// on a line offers to make it the active list, rename it, remove it from the repository (its
// file stays) or add a stream list; each change is saved to the repository at once.
class StorageConfig : public ZelvDialog
{
    Q_OBJECT

public:
    StorageConfig(ZelvMainWindow* parent, const char* name, StreamStorage* streams,
                  ReposStorage* repository);
    ~StorageConfig() override;

    void setupView();
    void reportMessage(const QString& text, bool error);

    QTreeWidget* storageList() const { return m_list; }
    StatusLine* statusLine() const { return m_status; }
    QLabel* keyHelp() const { return m_help; }

    // The actions of the selected line, as Enter opens them.
    void openActions();

public slots:
    void slotStorageEvent(int ident, int eventType, bool error);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fillList();
    void addList();
    // Saves the change, fills the list again and says what happened; false when not saved.
    bool save(const RecordEdit& change, const QString& done);
    void select(const QString& name);

    StreamStorage* m_streams;
    ReposStorage* m_repository;
    QTreeWidget* m_list = nullptr;
    StatusLine* m_status = nullptr;
    QLabel* m_help = nullptr;
};
