#pragma once

#include <QString>

// Sends standard error into a temporary file while it lives; text() gives what was written.
class StderrCapture
{
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture &) = delete;
    StderrCapture &operator=(const StderrCapture &) = delete;

    // Stops capturing (once) and returns everything written meanwhile.
    QString text();

private:
    void restore();

    int savedFd = -1;
    int fileFd = -1;
    QString captured;
};
