#pragma once

#include <QProcess>
#include <QString>

#include <sys/types.h>

#include <memory>

// A child process (player, recorder, parser, service) in a process group of its own. Ending it
// ends the whole group, helpers it forked included (mplayer's cache process). A watchdog outside
// the group ends the group when this program dies without a chance to (SIGKILL, a crash), and
// every child carries this run's mark in its environment, so that a later run can tell what a
// dead run left behind.
class ChildProcess : public QProcess
{
    Q_OBJECT
public:
    // The environment variable holding the mark.
    static const char runVariable[];

    explicit ChildProcess(QObject *parent = nullptr);
    ~ChildProcess() override;

    // SIGTERM / SIGKILL to the whole group while any of it is left.
    void terminateGroup();
    void killGroup();
    // For owners that go away: SIGTERM, up to graceMs for the leader to end, then SIGKILL, and
    // waits for it; what is left of the group is killed.
    void endGroup(int graceMs);
    pid_t group() const { return groupId; }
    // The child's standard output and error go to this descriptor instead (-1: to us as usual).
    void setOutputDescriptor(int fd) { outputFd = fd; }

    // "PID:START" of this program, START being its start time in clock ticks since boot: a pid
    // alone may be reused by the time a later run looks.
    static QString runId();
    // A folder of this run's own for files that must not outlive it (mode 0700), in
    // $XDG_RUNTIME_DIR/quivaner or else /tmp/quivaner-UID; made on first use. Empty when no
    // private place can be had (the parent is someone else's, or open to others).
    static QString runDirectory();
    // Ends the processes of this user that carry the mark of a run that no longer exists, and
    // removes such runs' folders; returns how many processes it found. Marks of running
    // programs (a second frontend) are left alone.
    static int endLeftovers();

private:
    void signalGroup(int signal);
    void killRemains();

    pid_t groupId = 0;
    int outputFd = -1;
    // Made here, not in the child, which may only make system calls.
    static constexpr size_t middleStackSize = 32 * 1024;
    std::unique_ptr<char[]> middleStack;
};
