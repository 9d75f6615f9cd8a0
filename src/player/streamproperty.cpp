/*
 * Reads through to the parameter on each call, keeping only the last result.
 */
#include "streamproperty.h"

#include "streamparameter.h"

StreamProperty::StreamProperty(const QString &expressionText, const QString &message,
                               StreamParameter *parameter, const QString &area, const QString &title)
    : expression(expressionText)
    , message(message)
    , area(area)
    , title(title)
    , hasMessage(!message.isEmpty())
    , parameter(parameter)
{
}

const QString &StreamProperty::getValue(bool clear)
{
    lastValue = parameter->getValueByRegExp(expression, clear);
    // An empty result stays empty, so the message appears only when the expression captured
    // something.
    if (hasMessage && !lastValue.isEmpty())
        lastValue = message;
    return lastValue;
}
