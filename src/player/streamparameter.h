#pragma once

#include <QRegularExpression>
#include <QString>

// The raw text collected from the player's output lines under one label.
class StreamParameter
{
public:
    StreamParameter() = default;

    // Takes the text of one output line; returns the status this label reports (0 = none).
    unsigned int setValue(const QString &text);
    void reset();

    void setReportStatus(unsigned int status) { reportStatus = status; }
    void setAppend(bool on) { append = on; }
    void setClear(bool on) { clear = on; }

    // Capture group 1 of the expression in the value, or a null string without a match.
    // A clearing read resets the value when the clear flag is set, match or not.
    QString getValueByRegExp(const QRegularExpression &expression, bool clearRead);

    const QString &getValue() const { return value; }
    unsigned int getReportStatus() const { return reportStatus; }
    bool getAppend() const { return append; }
    bool getClear() const { return clear; }

private:
    QString value;
    QString defaultValue;
    unsigned int reportStatus = 0;
    bool append = false;
    bool clear = false;
};
