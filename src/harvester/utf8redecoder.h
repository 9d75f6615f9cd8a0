#pragma once

#include <QString>

// Parser output values are decoded as UTF-8 once more, which repairs text whose UTF-8 bytes were
// taken as 8-bit characters. Text that is not of that form is kept as it is.
class Utf8Redecoder
{
public:
    static QString redecode(const QString &text);
};
