#pragma once

// The least a loader of a stream list must do, the baseline of the list benchmarks: the file
// read in the blocks the storage reads into one reused buffer, split into lines, and the five
// values of each record made as strings ("[emptystring]" a null one).
#include <QFile>
#include <QString>

#include <array>
#include <cstring>
#include <vector>

namespace LeastWork {
constexpr qint64 readBlock = 64 * 1024;
using Values = std::array<QString, 5>;

// Calls take(values) for each record; gives the number of records, -1 when unreadable.
template <typename Take>
long long read(const QString &path, Take take)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    static char buffer[readBlock];
    QByteArray carry;
    Values values;
    int field = -1;
    long long records = 0;
    auto finish = [&] {
        if (field >= 3) {
            take(values);
            ++records;
        }
        values = Values();
        field = -1;
    };
    auto takeLine = [&](const char *p, qsizetype n) {
        if (n > 0 && p[n - 1] == '\r')
            --n;
        if (n == 0)
            return;
        if (n == 6 && std::memcmp(p, "[item]", 6) == 0) {
            finish();
            field = 0;
        } else if (field >= 0 && field < 5) {
            if (!(n == 13 && std::memcmp(p, "[emptystring]", 13) == 0))
                values[size_t(field)] = QString::fromUtf8(p, n);
            ++field;
        }
    };
    for (;;) {
        const qint64 n = f.read(buffer, sizeof buffer);
        if (n <= 0)
            break;
        const char *p = buffer;
        const char *const end = buffer + n;
        while (p < end) {
            const auto *nl = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
            if (!nl) {
                carry.append(p, end - p);
                break;
            }
            if (carry.isEmpty()) {
                takeLine(p, nl - p);
            } else {
                carry.append(p, nl - p);
                takeLine(carry.constData(), carry.size());
                carry.clear();
            }
            p = nl + 1;
        }
    }
    if (!carry.isEmpty())
        takeLine(carry.constData(), carry.size());
    finish();
    return records;
}
}
