/*
 * Packs characters up to 0xff back into bytes and decodes those as UTF-8: "Ã©", bytes C3 A9,
 * becomes "é".
 */
#include "utf8redecoder.h"

#include <QStringDecoder>

QString Utf8Redecoder::redecode(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() > 0xff)
            return text;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(text.toLatin1());
    return decoder.hasError() ? text : decoded;
}
