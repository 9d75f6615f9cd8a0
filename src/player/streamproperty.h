#pragma once

#include <QRegularExpression>
#include <QString>

class StreamParameter;

// One named value that a regular expression pulls out of a parameter's text.
class StreamProperty
{
public:
    StreamProperty(const QString &expressionText, const QString &message, StreamParameter *parameter,
                   const QString &area, const QString &title);

    // The expression's group 1 in the parameter (the fixed message instead of a non-empty
    // result); a clearing read may empty the parameter.
    const QString &getValue(bool clear);

    QString getRegExp() const { return expression.pattern(); }
    bool isValid() const { return expression.isValid(); }
    QString errorString() const { return expression.errorString(); }
    const QString &getArea() const { return area; }
    const QString &getTitle() const { return title; }
    StreamParameter *getParameter() const { return parameter; }

private:
    QRegularExpression expression;
    QString lastValue;
    QString message;
    QString area;
    QString title;
    bool hasMessage;
    StreamParameter *parameter;
};
