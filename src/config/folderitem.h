#pragma once

#include <QString>
#include <QTreeWidgetItem>

// A top-level entry of the station tree: one folder of the stream list.
class FolderItem : public QTreeWidgetItem
{
public:
    enum { Type = QTreeWidgetItem::UserType + 1 };

    FolderItem(QTreeWidget* tree, QString name);

    QString getName() const { return m_name; }

private:
    QString m_name;
};
