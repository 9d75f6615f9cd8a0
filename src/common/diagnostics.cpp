/*
 * Converts text to local 8-bit bytes and writes it to a standard stream, or passes it to Qt's
 * message handling.
 */
#include "common/diagnostics.h"

#include <QtGlobal>

#include <cstdio>

namespace {
void put(std::FILE *stream, const QString &text, bool lineEnd)
{
    QByteArray bytes = text.toLocal8Bit();
    if (lineEnd)
        bytes += '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}
} // namespace

namespace Diagnostics {

void errorLine(const QString &text)
{
    put(stderr, text, true);
}

void error(const QString &text)
{
    put(stderr, text, false);
}

void outputLine(const QString &text)
{
    put(stdout, text, true);
}

void warning(const QString &text)
{
    // The text is an argument, not the format, so "50%" prints unchanged.
    qWarning("%s", text.toLocal8Bit().constData());
}

} // namespace Diagnostics
