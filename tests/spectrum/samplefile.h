#pragma once

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include <cmath>
#include <cstring>

// Test helpers for the player's sample file: a 16-byte header (channels, size in bytes,
// counter) and then the samples of each channel one after another.
namespace samplefile {

// In the test's own HOME, as the player's is in a folder of its own.
inline QString path()
{
    return QDir::homePath() + QStringLiteral("/samples");
}

inline QByteArray header(qint32 channels, qint32 size, quint64 counter)
{
    QByteArray bytes(16, '\0');
    std::memcpy(bytes.data(), &channels, 4);
    std::memcpy(bytes.data() + 4, &size, 4);
    std::memcpy(bytes.data() + 8, &counter, 8);
    return bytes;
}

// A whole file: the header and `size` bytes of samples, taken from `samples` and zero after.
inline QByteArray file(qint32 channels, qint32 size, quint64 counter,
                       const QVector<qint16> &samples = {})
{
    QByteArray bytes = header(channels, size, counter);
    QByteArray data(qMax(size, 0), '\0');
    const qint64 copied = qMin<qint64>(data.size(), samples.size() * 2);
    if (copied > 0)
        std::memcpy(data.data(), samples.constData(), size_t(copied));
    return bytes + data;
}

// `count` samples of a sine of `cycles` periods per 512 samples.
inline QVector<qint16> sine(double cycles, double amplitude, int count = 512)
{
    QVector<qint16> s(count);
    for (int i = 0; i < count; ++i)
        s[i] = qint16(std::lround(amplitude * std::sin(2 * M_PI * cycles * i / 512)));
    return s;
}

} // namespace samplefile
