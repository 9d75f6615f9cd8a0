#pragma once

#include <cerrno>
#include <csignal>
#include <ctime>

#include <poll.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

// What a guard does, in system calls only: it may run in a fork of a program with other
// threads, where the C library's locks can be held by threads that are gone.
namespace GuardWatch {

// The read end of the lifeline: end-of-file there means the program that started the group
// is gone, however it went.
constexpr int lifelineFd = 3;
constexpr int pollMs = 500;
constexpr int graceSteps = 20; // of 100 ms, between SIGTERM and SIGKILL

[[noreturn]] inline void exitNow()
{
    ::syscall(SYS_exit_group, 0);
    for (;;) {
    }
}

inline bool groupGone(pid_t group)
{
    return ::kill(-group, 0) != 0 && errno == ESRCH;
}

// Ends by itself once the group is empty; when the lifeline ends first, SIGTERM to the group,
// up to two seconds for it to go, then SIGKILL.
[[noreturn]] inline void watch(pid_t group)
{
    for (;;) {
        struct pollfd lifeline = {lifelineFd, POLLIN, 0};
        const int ready = ::poll(&lifeline, 1, pollMs);
        if (ready > 0 || (ready < 0 && errno != EINTR))
            break;
        if (groupGone(group))
            exitNow();
    }
    ::kill(-group, SIGTERM);
    const struct timespec step = {0, 100 * 1000 * 1000};
    for (int i = 0; i < graceSteps && !groupGone(group); ++i)
        ::nanosleep(&step, nullptr);
    ::kill(-group, SIGKILL);
    exitNow();
}

} // namespace GuardWatch
