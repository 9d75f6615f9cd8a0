/*
 * Stores the text of a label, replacing or appending, and hands out parts by expression.
 */
#include "streamparameter.h"

unsigned int StreamParameter::setValue(const QString &text)
{
    if (!append) {
        value = text;
    } else {
        // No line break before the first text, so the value never starts with an empty line.
        if (value != defaultValue)
            value += QLatin1Char('\n');
        value += text;
    }
    return reportStatus;
}

void StreamParameter::reset()
{
    value = defaultValue;
}

QString StreamParameter::getValueByRegExp(const QRegularExpression &expression, bool clearRead)
{
    const QRegularExpressionMatch match = expression.match(value);
    const QString result = match.hasMatch() ? match.captured(1) : QString();
    if (clearRead && clear)
        reset();
    return result;
}
