/*
 * Forks a child that runs a check without root's rights and hands back its exit status.
 */
#include "asnobody.h"

#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

int runAsNobody(const std::function<int()> &check)
{
    // Text still buffered would be copied into the child and could be printed twice.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        // The group goes first: without root, setgid() would be refused.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(250);
        const int rc = check();
        std::fflush(stderr);
        ::_exit(rc);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}
