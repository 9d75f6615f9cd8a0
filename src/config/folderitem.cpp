/*
 * Creates a top-level tree row that shows its folder's name.
 */
#include "config/folderitem.h"

FolderItem::FolderItem(QTreeWidget* tree, QString name)
    : QTreeWidgetItem(tree, Type)
    , m_name(std::move(name))
{
    setText(0, m_name);
}
