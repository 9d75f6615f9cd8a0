#pragma once

#include <QString>
#include <QTreeWidgetItem>
#include <QVector>

#include "storage/mstorage.h"

// One storage of the repository in the storage list, with a copy of its repository record.
class RepositoryItem : public QTreeWidgetItem
{
public:
    enum { Type = QTreeWidgetItem::UserType + 3 };

    RepositoryItem(QTreeWidget* list, MStorage::AccessType type);

    MStorage::AccessType getAccessType() const { return m_type; }
    void setRecord(const QVector<QString>& record) { m_record = record; }
    const QVector<QString>& getRecord() const { return m_record; }

private:
    MStorage::AccessType m_type;
    QVector<QString> m_record;
};
