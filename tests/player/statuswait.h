#pragma once

#include <QtTest>

#include "player/streamstatus.h"

namespace StatusWait {

// The status now, or the next change to it. Watched through the signal: a status that comes
// and goes within one turn of the event loop (stopped, then idle or starting again) is still
// seen, where polling getStatus() can miss it.
inline bool reached(StreamStatus *player, int status, int timeout)
{
    if (player->getStatus() == status)
        return true;
    bool seen = false;
    const QMetaObject::Connection watch = QObject::connect(player, &StreamStatus::statusChange, player, [&] {
        seen = seen || player->getStatus() == status;
    });
    const bool came = QTest::qWaitFor([&] { return seen; }, timeout);
    QObject::disconnect(watch);
    return came;
}

} // namespace StatusWait
