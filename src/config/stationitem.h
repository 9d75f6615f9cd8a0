/*
 * Declares the tree row that carries a station's values, so that they can be read back from the
 * row.
 */
#pragma once

#include <QString>
#include <QTreeWidgetItem>

// A station beneath its folder entry, with the five values of its stream-list record.
class StationItem : public QTreeWidgetItem
{
public:
    // Differs from the folder's and the storage's type, so type() tells the rows apart.
    enum { Type = QTreeWidgetItem::UserType + 2 };

    // Sets the name alone; the other values stay empty until setValues.
    StationItem(QTreeWidgetItem* folder, QString name);

    void setValues(const QString& folder, const QString& name, const QString& url,
                   const QString& descr, const QString& handler);

    QString getFolder() const { return m_folder; }
    QString getName() const { return m_name; }
    QString getUrl() const { return m_url; }
    QString getDescr() const { return m_descr; }
    QString getHandler() const { return m_handler; }

private:
    QString m_folder;
    QString m_name;
    QString m_url;
    QString m_descr;
    QString m_handler;
};
