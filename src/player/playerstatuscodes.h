#pragma once

// The statuses of the player: what StreamStatus is in, and what a status word in the player's
// output stands for (read by PlayerEncap, which holds no window). StreamStatus inherits them, so
// StreamStatus::Playing names the same value.
class PlayerStatusCodes
{
public:
    enum Status {
        NoStatus = 0,
        Idle = 1,
        Starting = 2,
        VideoInit = 3,
        Buffering = 4,
        Playing = 5,
        Paused = 6,
        Stopping = 7,
        Stopped = 8,
        Failed = 9,
        NoStream = 10,
        Reconnecting = 11 // a stream that dropped waits to be started again
    };
};
