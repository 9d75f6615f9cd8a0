#pragma once

#include <QByteArray>
#include <QString>

// Replaces the whole content of a file so that a failed save leaves the old file as it was,
// byte for byte. Every write, the flush and the sync to disk are checked before the new text
// counts as saved.
class CheckedSave
{
public:
    // Writes text over path; mode gives the permission bits, -1 keeps those of the old file.
    // On failure reason says why in plain words and the old file is unchanged.
    static bool replace(const QString &path, const QByteArray &text, QString &reason,
                        int mode = -1);

private:
    // For a folder that allows no new file beside the old one: the text is first saved
    // complete elsewhere, room for it is reserved, and only then is the old file overwritten.
    static bool replaceInPlace(const QString &path, const QByteArray &text, QString &reason);
};
