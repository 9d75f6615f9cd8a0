#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

// A harvested link, or a page in the harvester's history.
class NewUrl : public QObject
{
public:
    NewUrl(const QString &url, const QString &name);

    QString url;
    QString name;
    QString protocol;
    int port = -1;
    QString type;
    QString resolution;
    int tag = 0;
    QStringList meta;
    QMap<QString, QString> valueMap;
};
