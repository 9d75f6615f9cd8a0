#pragma once

#include <QDateTime>
#include <QString>

// How a recording is named: "<station> <YYYY-MM-DD HH-MM>.<ext>" in the recordings folder.
class RecordingName
{
public:
    // The station's name made fit for a file name: separators and the characters other
    // systems refuse become "_", control characters blanks, a leading dot is dropped, and long names are cut.
    static QString safeStationName(const QString &station);
    static QString fileName(const QString &station, const QDateTime &start, const QString &ext);
    // A path in folder that does not exist yet: " (2)", " (3)" ... before the extension when
    // the plain name is taken.
    static QString freePath(const QString &folder, const QString &station, const QDateTime &start,
                            const QString &ext);
    // The extension for the audio codec the player named, using the table "codec=ext ..." of
    // player.xml; without a codec the address's own extension when it is a known audio one,
    // else "dump".
    static QString extensionFor(const QString &codec, const QString &url, const QString &table);
};
