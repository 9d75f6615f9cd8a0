/*
 * Reads a small text file whole into lines and words the messages that name one of those lines, so
 * a loader such as TitleList::load() can report problems by line number.
 */
#include "textlines.h"

#include <QFile>
#include <QFileInfo>

bool readTextLines(const QString &path, qint64 maxSize, QStringList &lines, QString &error)
{
    lines.clear();
    QFile in(path);
    if (!in.exists())
        return true;
    if (!in.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot be read: ") + in.errorString();
        return false;
    }
    // Checked before readAll(), so an oversized file never gets into memory.
    if (in.size() > maxSize) {
        error = QStringLiteral("larger than %1 bytes, not read").arg(maxSize);
        return false;
    }
    // Empty parts are kept, so lines[i] is line i + 1 of the file; "a\n" gives "a" and an empty
    // last line, which callers must expect.
    const QList<QByteArray> raw = in.readAll().split('\n');
    for (const QByteArray &bytes : raw) {
        QString line = QString::fromUtf8(bytes);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        lines.append(line);
    }
    return true;
}

QString textLineProblem(const QString &path, int line, const QString &what)
{
    return QStringLiteral("%1 line %2: %3").arg(QFileInfo(path).fileName()).arg(line).arg(what);
}
