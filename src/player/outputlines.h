#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Cuts the player's console output into lines: at ESC, CR and LF, with the rest of a terminal
// code ("[K" after ESC) stripped. What follows the last line end waits for the next chunk.
class OutputLines
{
public:
    // The lines completed by chunk; with flush also the unfinished rest (the player ended).
    QStringList take(const QByteArray &chunk, bool flush);
    void clear() { tail.clear(); }
    qsizetype pendingBytes() const { return tail.size(); }
    // What waits for its line end, as text.
    QString pendingLine() const { return decode(tail); }

    // UTF-8 when the bytes are valid UTF-8, else Windows-1252 (stations send either).
    static QString decode(const QByteArray &bytes);

    // A line longer than this without a line end is handed on as it is (floods, binary junk).
    static constexpr qsizetype maxTailBytes = 4096;

private:
    QByteArray tail;
};
