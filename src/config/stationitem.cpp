/*
 * Creates a station row under its folder and stores its values.
 */
#include "config/stationitem.h"

StationItem::StationItem(QTreeWidgetItem* folder, QString name)
    : QTreeWidgetItem(folder, Type)
    , m_name(std::move(name))
{
    setText(0, m_name);
}

void StationItem::setValues(const QString& folder, const QString& name, const QString& url,
                            const QString& descr, const QString& handler)
{
    // Column 0 keeps its text; a new name is just stored.
    m_folder = folder;
    m_name = name;
    m_url = url;
    m_descr = descr;
    m_handler = handler;
}
