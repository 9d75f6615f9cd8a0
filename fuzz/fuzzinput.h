// Helpers of the fuzz targets: one Qt application per process, and inputs made of parts.
#pragma once

#include <QByteArray>
#include <QList>

#include <cstddef>
#include <cstdint>

namespace fuzzinput {

// The line that separates the parts of an input holding several files or replies.
inline const QByteArray &separator()
{
    static const QByteArray line("\n=====\n");
    return line;
}

// At most maxParts parts; the last one holds the rest, separators included.
inline QList<QByteArray> parts(const uint8_t *data, size_t size, int maxParts)
{
    const QByteArray all = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    QList<QByteArray> result;
    qsizetype from = 0;
    while (result.size() < maxParts - 1) {
        const qsizetype at = all.indexOf(separator(), from);
        if (at < 0)
            break;
        result.append(all.mid(from, at - from));
        from = at + separator().size();
    }
    result.append(all.mid(from));
    return result;
}

} // namespace fuzzinput
