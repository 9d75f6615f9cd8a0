// quivaner-guard GROUP: what a child's guard runs once it has left the program's memory. A
// forked copy of the program would keep a second copy of every page the program writes while
// the child plays; this holds a few pages of its own. Descriptor 3 is the lifeline.
#include "player/guardwatch.h"

int main(int argc, char **argv)
{
    if (argc != 2 || !argv[1][0])
        return 2;
    long group = 0;
    for (const char *c = argv[1]; *c; ++c) {
        if (*c < '0' || *c > '9' || group > 1000000000L)
            return 2;
        group = group * 10 + (*c - '0');
    }
    if (group <= 1)
        return 2;
    GuardWatch::watch(pid_t(group));
}
