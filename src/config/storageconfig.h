#pragma once

#include "zelvdialog.h"

#include <QString>

class QTreeWidget;
class ReposStorage;
class StatusLine;
class StreamStorage;

// The storages the repository knows, one line each: name, type and the active marker.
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

public slots:
    void slotStorageEvent(int ident, int eventType, bool error);

private:
    void fillList();

    StreamStorage* m_streams;
    ReposStorage* m_repository;
    QTreeWidget* m_list = nullptr;
    StatusLine* m_status = nullptr;
};
