/*
 * Turns raw console bytes into text lines: take() adds each chunk to the bytes kept in tail, cuts
 * at line ends, and passes each piece to decode(). Cutting comes before decoding, so a character
 * split between two chunks is normally whole again when decoded. Chunks must arrive in order,
 * since tail carries over.
 */
#include "outputlines.h"

#include <QStringDecoder>

namespace {

bool isLineEnd(char c)
{
    return c == '\x1b' || c == '\r' || c == '\n';
}

// Windows-1252 differs from Latin-1 only in 0x80..0x9f; the five bytes it leaves undefined
// keep their Latin-1 meaning.
const char16_t windows1252High[32] = {
    0x20ac, 0x0081, 0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021,
    0x02c6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008d, 0x017d, 0x008f,
    0x0090, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014,
    0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0x009d, 0x017e, 0x0178};

} // namespace

QString OutputLines::decode(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    // One byte gives one character here, so the failed UTF-8 text is resized and overwritten; byte
    // 0x80 takes entry 0, 0x20ac.
    text.resize(bytes.size());
    QChar *out = text.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uchar c = uchar(bytes.at(i));
        out[i] = (c >= 0x80 && c < 0xa0) ? QChar(windows1252High[c - 0x80]) : QChar(c);
    }
    return text;
}

QStringList OutputLines::take(const QByteArray &chunk, bool flush)
{
    // Zero bytes are dropped one by one: the line ends after them still count.
    tail += chunk;
    if (chunk.contains('\0'))
        tail.removeIf([](char c) { return c == '\0'; });

    QList<QByteArray> pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i < tail.size(); ++i) {
        if (isLineEnd(tail.at(i))) {
            // Empty pieces are skipped, so CR LF ends one line, not two.
            if (i > start)
                pieces.append(tail.mid(start, i - start));
            start = i + 1;
        }
    }
    tail.remove(0, start);
    if (flush || tail.size() > maxTailBytes) {
        if (!tail.isEmpty())
            pieces.append(tail);
        tail.clear();
    }

    QStringList lines;
    lines.reserve(pieces.size());
    for (QByteArray &piece : pieces) {
        // ESC was the cut, so "\x1b[Kabc" arrives as "[Kabc" and becomes "abc"; a bare "[K" still
        // yields an empty line.
        if (piece.startsWith('['))
            piece.remove(0, 2);
        lines.append(decode(piece));
    }
    return lines;
}
