#pragma once

// Reading what the fake player logged: one "start PID" line per run, then its arguments.

#include <QStringList>

#include "../tools/fakeplayer/fakeplayerhelper.h"

namespace PlayerLog {

// The address (last argument) of every run, in order.
inline QStringList startedUrls(const QString &path)
{
    QStringList urls;
    QString last;
    bool inRun = false;
    for (const QString &line : FakePlayer::readLog(path)) {
        if (line.startsWith(QLatin1String("start "))) {
            if (inRun)
                urls << last;
            inRun = true;
            last.clear();
        } else if (line.startsWith(QLatin1String("arg "))) {
            last = line.mid(4);
        }
    }
    if (inRun)
        urls << last;
    return urls;
}

inline QStringList stdinLines(const QString &path)
{
    return FakePlayer::logValues(FakePlayer::readLog(path), QStringLiteral("stdin"));
}

} // namespace PlayerLog
