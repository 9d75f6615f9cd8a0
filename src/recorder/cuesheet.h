#pragma once

#include <QDateTime>
#include <QFile>
#include <QString>

// The cue sheet beside a recording: one track for every "now playing" title, with the offset
// into the recording at which it began. Tracks are appended as the titles arrive, so the sheet
// is usable however the recording ends.
class CueSheet
{
public:
    // Writes the head of the sheet; false with a reason when the file cannot be written.
    bool open(const QString &path, const QString &audioFile, const QString &station,
              const QDateTime &start, QString &reason);
    // Appends a track; the first one always begins at 00:00:00, as its title was playing when
    // the recording began.
    bool addTitle(const QString &title, qint64 offsetMs, const QDateTime &at, QString &reason);
    int trackCount() const { return tracks; }

    // "mm:ss:ff" with 75 frames a second; minutes go past 99 for long recordings.
    static QString indexTime(qint64 offsetMs);
    // A title as a cue string: no quotes or line breaks, bounded.
    static QString quoted(const QString &text);

private:
    bool append(const QByteArray &text, QString &reason);

    QFile file;
    int tracks = 0;
};
