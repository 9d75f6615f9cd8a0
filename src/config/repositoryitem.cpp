/*
 * Creates a storage row; its texts and record are set afterwards.
 */
#include "config/repositoryitem.h"

RepositoryItem::RepositoryItem(QTreeWidget* list, MStorage::AccessType type)
    : QTreeWidgetItem(list, Type)
    , m_type(type)
{
}
