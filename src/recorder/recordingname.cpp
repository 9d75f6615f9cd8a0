/*
 * Turns a station name, a start time and an extension into the path of a new recording file.
 * freePath builds on fileName, which builds on safeStationName, while extensionFor separately
 * picks an extension from the codec or the address. Nothing is kept between calls, and only
 * freePath looks at the disk.
 */
#include "recorder/recordingname.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

namespace {
constexpr int maxStationLength = 100; // a file name holds 255 bytes, with room for UTF-8
}

QString RecordingName::safeStationName(const QString &station)
{
    QString name;
    name.reserve(station.size());
    for (const QChar c : station) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            name += QLatin1Char(' ');
        else if (QStringLiteral("/\\:*?\"<>|").contains(c))
            name += QLatin1Char('_');
        else
            name += c;
    }
    // Folds the blanks put in for control characters with their neighbours: "A", a line break, a
    // tab and "B" give "A B".
    name = name.simplified();
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    if (name.size() > maxStationLength) {
        name.truncate(maxStationLength);
        // The cut counts UTF-16 units and can split a surrogate pair; a lone first half has no
        // valid UTF-8 form.
        if (name.back().isHighSurrogate())
            name.chop(1);
    }
    // The cut may leave a blank at the end. A name with nothing left, such as "...", becomes
    // "Recording".
    name = name.trimmed();
    return name.isEmpty() ? QStringLiteral("Recording") : name;
}

QString RecordingName::fileName(const QString &station, const QDateTime &start, const QString &ext)
{
    return safeStationName(station) + QLatin1Char(' ')
           + start.toString(QStringLiteral("yyyy-MM-dd HH-mm")) + QLatin1Char('.') + ext;
}

QString RecordingName::freePath(const QString &folder, const QString &station,
                                const QDateTime &start, const QString &ext)
{
    const QDir dir(folder);
    const QString plain = fileName(station, start, ext);
    QString path = dir.filePath(plain);
    // The stem loses the extension and its dot, so a taken "Jazz 2024-05-01 20-15.mp3" is followed
    // by "Jazz 2024-05-01 20-15 (2).mp3".
    const QString stem = plain.left(plain.size() - ext.size() - 1);
    for (int n = 2; QFileInfo::exists(path) && n < 1000; ++n)
        path = dir.filePath(QStringLiteral("%1 (%2).%3").arg(stem).arg(n).arg(ext));
    return path;
}

QString RecordingName::extensionFor(const QString &codec, const QString &url, const QString &table)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    if (!codec.isEmpty()) {
        for (const QString &pair : table.split(blanks, Qt::SkipEmptyParts)) {
            const qsizetype eq = pair.indexOf(QLatin1Char('='));
            // Pairs without a codec, "=" or extension are skipped; the codec must match in case
            // too.
            if (eq > 0 && pair.left(eq) == codec && eq + 1 < pair.size())
                return pair.mid(eq + 1);
        }
    }
    static const QStringList known = {QStringLiteral("mp3"), QStringLiteral("ogg"),
                                      QStringLiteral("oga"), QStringLiteral("opus"),
                                      QStringLiteral("aac"), QStringLiteral("m4a"),
                                      QStringLiteral("flac")};
    // Taking the path alone keeps a query out of the suffix: "/live.MP3?id=1" gives "mp3".
    const QString suffix = QFileInfo(QUrl(url).path()).suffix().toLower();
    return known.contains(suffix) ? suffix : QStringLiteral("dump");
}
