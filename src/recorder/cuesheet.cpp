/*
 * Writes a cue sheet piece by piece: open() truncates the file and writes the head, then each
 * addTitle() call adds a numbered track. Both clean their texts through quoted() and write through
 * append(), which flushes, so tracks already added do not wait in the buffer for the recording to
 * end.
 */
#include "recorder/cuesheet.h"

#include <QFileInfo>

namespace {
constexpr int maxTextLength = 256;
}

QString CueSheet::indexTime(qint64 offsetMs)
{
    if (offsetMs < 0)
        offsetMs = 0;
    // Rounds down to a whole frame: 61500 ms gives 4612 frames, which is 01:01:37.
    const qint64 frames = offsetMs * 75 / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(frames / (75 * 60), 2, 10, QLatin1Char('0'))
        .arg((frames / 75) % 60, 2, 10, QLatin1Char('0'))
        .arg(frames % 75, 2, 10, QLatin1Char('0'));
}

QString CueSheet::quoted(const QString &text)
{
    QString clean;
    for (const QChar c : text) {
        // A double quote inside the text would end the cue string early, so it becomes an
        // apostrophe.
        if (c == QLatin1Char('"'))
            clean += QLatin1Char('\'');
        else if (c.category() == QChar::Other_Control)
            clean += QLatin1Char(' ');
        else
            clean += c;
    }
    // Collapses the spaces left by control characters before cutting, so they do not use up the
    // length.
    clean = clean.simplified().left(maxTextLength);
    return QLatin1Char('"') + clean + QLatin1Char('"');
}

bool CueSheet::open(const QString &path, const QString &audioFile, const QString &station,
                    const QDateTime &start, QString &reason)
{
    file.setFileName(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        reason = file.errorString();
        return false;
    }
    const QString name = QFileInfo(audioFile).fileName();
    // The comparison is case-sensitive, and any other ending is declared as WAVE.
    const QString type = name.endsWith(QLatin1String(".mp3")) ? QStringLiteral("MP3")
                                                              : QStringLiteral("WAVE");
    const QString head = QStringLiteral("REM DATE %1\nREM RECORDED %2\nPERFORMER %3\nTITLE %4\n"
                                        "FILE %5 %6\n")
                             .arg(start.toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                                  start.toString(Qt::ISODate), quoted(station),
                                  quoted(QFileInfo(audioFile).completeBaseName()), quoted(name),
                                  type);
    return append(head.toUtf8(), reason);
}

bool CueSheet::addTitle(const QString &title, qint64 offsetMs, const QDateTime &at,
                        QString &reason)
{
    if (!file.isOpen()) {
        reason = QStringLiteral("the cue sheet is not open");
        return false;
    }
    ++tracks;
    // The texts go in with one multi-argument arg() call, so a title that contains "%3" is not
    // taken for a placeholder.
    const QString track = QStringLiteral("  TRACK %1 AUDIO\n    TITLE %2\n    REM STARTED %3\n"
                                         "    INDEX 01 %4\n")
                              .arg(tracks, 2, 10, QLatin1Char('0'))
                              .arg(quoted(title), at.toString(Qt::ISODate),
                                   indexTime(tracks == 1 ? 0 : offsetMs));
    return append(track.toUtf8(), reason);
}

bool CueSheet::append(const QByteArray &text, QString &reason)
{
    if (file.write(text) != text.size() || !file.flush()) {
        reason = file.errorString();
        return false;
    }
    return true;
}
