#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QStringList>

// The text of records in the list file format (stream lists and the repository alike): an
// empty value becomes [emptystring].
inline QByteArray listText(const QList<QStringList>& records)
{
    QByteArray text = "\n";
    for (const QStringList& record : records) {
        text += "\n[item]\n";
        for (const QString& value : record)
            text += (value.isEmpty() ? QByteArray("[emptystring]") : value.toUtf8()) + '\n';
    }
    return text;
}

inline QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

inline bool writeFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}
