#pragma once

// Helpers for tests that run the fake player (fakeplayer.pl) or the real one through a
// test copy of player.xml.

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QString>
#include <QStringList>

namespace FakePlayer {

inline QString toolsDir()
{
    return QDir::cleanPath(QStringLiteral(QUIVANER_FIXTURES "/../tools"));
}

inline QString program()
{
    return toolsDir() + QStringLiteral("/fakeplayer/fakeplayer.pl");
}

inline QString transcript(const QString &name)
{
    return QStringLiteral(QUIVANER_FIXTURES "/player/") + name + QStringLiteral(".transcript");
}

// Writes sharedDir/player.xml: the shipped file (or the given one) with the system setting
// "player" replaced by the given program. Returns false when the source cannot be read.
inline bool writePlayerXml(const QString &sharedDir, const QString &playerProgram,
                           const QString &source = QStringLiteral(QUIVANER_SOURCE_DATA "/player.xml"))
{
    QFile in(source);
    QDomDocument document;
    if (!in.open(QIODevice::ReadOnly) || !document.setContent(&in))
        return false;
    const QDomElement system = document.documentElement().elementsByTagName(QStringLiteral("system")).item(0).toElement();
    for (QDomElement item = system.firstChildElement(); !item.isNull(); item = item.nextSiblingElement()) {
        if (item.firstChildElement(QStringLiteral("name")).text() != QLatin1String("player"))
            continue;
        QDomElement value = item.firstChildElement(QStringLiteral("value"));
        while (value.hasChildNodes())
            value.removeChild(value.firstChild());
        value.appendChild(document.createTextNode(playerProgram));
    }
    QFile out(sharedDir + QStringLiteral("/player.xml"));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    out.write(document.toByteArray());
    return true;
}

// The fake player's log: lines "start PID", "arg X", "stdin X", "signal TERM", "exit N".
inline QStringList readLog(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The values of the log lines with the given key ("arg", "stdin", ...).
inline QStringList logValues(const QStringList &log, const QString &key)
{
    QStringList values;
    const QString prefix = key + QLatin1Char(' ');
    for (const QString &line : log) {
        if (line.startsWith(prefix))
            values << line.mid(prefix.size());
        else if (line == key)
            values << QString();
    }
    return values;
}

} // namespace FakePlayer
