#include "childprocess.h"

#include "common/diagnostics.h"
#include "player/guardwatch.h"
#include "storage/installpaths.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <new>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

const char ChildProcess::runVariable[] = "QUIVANER_RUN";

namespace {

constexpr int leftoverGraceSteps = 10;

// The write end stays open in this program only (close-on-exec keeps it from every child), so
// the read end, held by each guard, reads EOF the moment this program is gone, however it went.
int lifelineReadEnd()
{
    static const int readEnd = [] {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            std::perror("quivaner: no lifeline for child processes");
            return -1;
        }
        return ends[0];
    }();
    return readEnd;
}

// What runs between fork and exec may only make system calls: another thread may have held a
// lock of the C library or the sanitizer runtime when we were forked, so their fork() and
// exit() could hang here. Hence the raw clone and exit_group.
long rawFork()
{
    return ::syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);
}

// The guard leaves the program's memory for the guard program when it can (a forked copy would
// keep a second copy of each page the program writes from then on); without the program it
// watches from the copy.
[[noreturn]] __attribute__((no_sanitize_address)) void guardGroup(pid_t group, int lifeline, const char *program)
{
    // Out of the group it guards, and of the terminal's session.
    ::setsid();
    ::prctl(PR_SET_NAME, "quivaner-guard", 0, 0, 0);
    struct sigaction plain = {};
    plain.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s)
        ::sigaction(s, &plain, nullptr);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Only the lifeline stays open: a copy of any other descriptor (the child's pipes, the
    // program's sockets) would keep its far end from ever seeing the end.
    if (lifeline != GuardWatch::lifelineFd && ::dup2(lifeline, GuardWatch::lifelineFd) != GuardWatch::lifelineFd)
        GuardWatch::exitNow();
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd)
        ::dup2(null, fd);
    if (::syscall(SYS_close_range, unsigned(GuardWatch::lifelineFd + 1), ~0U, 0U) != 0) {
        for (int fd = GuardWatch::lifelineFd + 1; fd < 65536; ++fd)
            ::close(fd);
    }

    if (program) {
        char number[24];
        char *digits = number + sizeof number;
        *--digits = '\0';
        auto n = static_cast<unsigned long>(group);
        do {
            *--digits = char('0' + n % 10);
            n /= 10;
        } while (n);
        char *const arguments[] = {const_cast<char *>(program), digits, nullptr};
        ::syscall(SYS_execve, program, arguments, environ);
    }
    GuardWatch::watch(group);
}

struct GuardStart
{
    pid_t group;
    int lifeline;
    const char *program;
};

// The middle of the guard's double fork. It shares the child's memory (CLONE_VM) while the
// child waits (CLONE_VFORK), so the guard's is the only fork that copies the program's page
// tables (each copy of a big program's costs about a millisecond of every start).
__attribute__((no_sanitize_address)) int forkGuard(void *start)
{
    const GuardStart guard = *static_cast<const GuardStart *>(start);
    if (rawFork() == 0)
        guardGroup(guard.group, guard.lifeline, guard.program);
    GuardWatch::exitNow();
}

// In the child, before exec. The middle runs on middleStack, which the parent made.
__attribute__((no_sanitize_address)) void prepareChild(int lifeline, const char *guardProgram, char *middleStack,
                                                       size_t stackSize)
{
    ::setpgid(0, 0);
    // Should no guard come about, the player itself still goes with us.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM, 0, 0, 0);
    if (lifeline < 0 || !middleStack)
        return;
    GuardStart start = {pid_t(::syscall(SYS_getpid)), lifeline, guardProgram};
    // Forked twice: the guard is nobody's child to wait for, and ends by itself with the group.
    const int middle = ::clone(forkGuard, middleStack + stackSize, CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
    if (middle > 0) {
        int status;
        while (::syscall(SYS_wait4, pid_t(middle), &status, 0, nullptr) < 0 && errno == EINTR) {
        }
    }
}

// Field 22 of /proc/PID/stat, the start time, or an empty text.
QByteArray startTime(const QString &pid)
{
    QFile file(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = file.read(4096);
    // "pid (comm) state ppid ...": the name may hold anything, the last ")" ends it.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return {};
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // fields[0] is field 3 (state).
    return fields.size() > 19 ? fields.at(19) : QByteArray();
}

char processState(const QString &pid)
{
    QFile file(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = file.read(4096);
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && line.size() > close + 2 ? line.at(close + 2) : 0;
}

// The run mark in the environment of a process of ours, or an empty text.
QByteArray runMark(const QString &pid)
{
    struct stat info;
    const QByteArray dir = QByteArrayLiteral("/proc/") + pid.toLatin1();
    if (::stat(dir.constData(), &info) != 0 || info.st_uid != ::getuid())
        return {};
    QFile file(QString::fromLatin1(dir) + QStringLiteral("/environ"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray key = QByteArray(ChildProcess::runVariable) + '=';
    // An environment is bounded by the kernel's argument limit. Read in small steps: a buffer
    // of the whole limit for each process on the machine slows every start.
    QByteArray text;
    char chunk[16384];
    for (qint64 n; text.size() < 4 * 1024 * 1024 && (n = file.read(chunk, sizeof chunk)) > 0;)
        text.append(chunk, n);
    // Looked up in place: the machine's every process has tens of entries.
    for (qsizetype at = 0; at < text.size();) {
        qsizetype end = text.indexOf('\0', at);
        if (end < 0)
            end = text.size();
        if (end - at >= key.size() && std::memcmp(text.constData() + at, key.constData(), size_t(key.size())) == 0)
            return text.mid(at + key.size(), end - at - key.size());
        at = end + 1;
    }
    return {};
}

bool allDigits(const QByteArray &text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool runAlive(const QByteArray &pid, const QByteArray &start)
{
    const QString number = QString::fromLatin1(pid);
    return startTime(number) == start && processState(number) != 'Z';
}

// Marked by us ("PID:START"), not by this run, and that run is gone.
bool isLeftover(const QString &pid, const QByteArray &ownMark)
{
    const QByteArray mark = runMark(pid);
    const qsizetype colon = mark.indexOf(':');
    if (colon < 0 || mark == ownMark)
        return false;
    const QByteArray owner = mark.left(colon);
    const QByteArray start = mark.mid(colon + 1);
    return allDigits(owner) && allDigits(start) && !runAlive(owner, start);
}

// Ours alone: a real folder (no link), owned by us, closed to everyone else.
bool privateFolder(const QByteArray &path)
{
    struct stat info;
    return ::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid()
        && (info.st_mode & 077) == 0;
}

QString runsRoot(bool make)
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray root = runtime.isEmpty() ? "/tmp/quivaner-" + QByteArray::number(::getuid())
                                              : runtime + "/quivaner";
    if (make ? ::mkdir(root.constData(), 0700) != 0 && errno != EEXIST : ::access(root.constData(), F_OK) != 0)
        return {};
    if (!privateFolder(root)) {
        Diagnostics::errorLine(QStringLiteral("quivaner: ") + QString::fromLocal8Bit(root)
                               + QStringLiteral(" is not a private folder of this user; not used"));
        return {};
    }
    return QString::fromLocal8Bit(root);
}

// Run folders are named "PID-START" after the run's mark.
QString folderName(const QString &mark)
{
    return QString(mark).replace(QLatin1Char(':'), QLatin1Char('-'));
}

void removeGoneRunFolders(const QString &root)
{
    const QString own = folderName(ChildProcess::runId());
    const QStringList entries = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString &entry : entries) {
        const QByteArray name = entry.toLatin1();
        const qsizetype dash = name.indexOf('-');
        if (entry == own || dash < 0 || !allDigits(name.left(dash)) || !allDigits(name.mid(dash + 1))
            || runAlive(name.left(dash), name.mid(dash + 1)))
            continue;
        if (!QDir(root + QLatin1Char('/') + entry).removeRecursively())
            Diagnostics::errorLine(QStringLiteral("quivaner: cannot remove ") + root + QLatin1Char('/') + entry);
    }
}

} // namespace

ChildProcess::ChildProcess(QObject *parent) : QProcess(parent)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(runVariable), runId());
    setProcessEnvironment(environment);
    const int lifeline = lifelineReadEnd();
    // Named here: the child may only make system calls.
    static const QByteArray guardProgram = InstallPaths::guardProgram().toLocal8Bit();
    middleStack.reset(new (std::nothrow) char[middleStackSize]);
    setChildProcessModifier([this, lifeline] {
        prepareChild(lifeline, guardProgram.isEmpty() ? nullptr : guardProgram.constData(), middleStack.get(),
                     middleStackSize);
        if (outputFd >= 0) {
            ::dup2(outputFd, STDOUT_FILENO);
            ::dup2(outputFd, STDERR_FILENO);
        }
    });
    connect(this, &QProcess::started, this, [this] { groupId = pid_t(processId()); });
    // Whatever the leader left in its group has lost its purpose.
    connect(this, &QProcess::finished, this, &ChildProcess::killRemains);
}

ChildProcess::~ChildProcess()
{
    // The leader itself, if it still runs, is QProcess's (which says so, loudly).
    killRemains();
}

void ChildProcess::killRemains()
{
    // Once the leader is collected its number may go to another process: signalled once only.
    if (groupId > 0)
        ::kill(-groupId, SIGKILL);
    groupId = 0;
}

void ChildProcess::endGroup(int graceMs)
{
    if (state() != QProcess::NotRunning) {
        terminateGroup();
        if (!waitForFinished(graceMs)) {
            killGroup();
            waitForFinished(graceMs);
        }
    }
    // An owner may have cut every connection, this object's own among them.
    killRemains();
}

void ChildProcess::terminateGroup()
{
    signalGroup(SIGTERM);
}

void ChildProcess::killGroup()
{
    signalGroup(SIGKILL);
}

void ChildProcess::signalGroup(int signal)
{
    const pid_t group = groupId > 0 ? groupId : pid_t(processId());
    if (group <= 0)
        return;
    // Without a group of its own (setpgid failed), the process alone.
    if (::kill(-group, signal) != 0 && errno == ESRCH && state() != QProcess::NotRunning)
        ::kill(group, signal);
}

QString ChildProcess::runId()
{
    static const QString id = [] {
        const QString self = QString::number(::getpid());
        return self + QLatin1Char(':') + QString::fromLatin1(startTime(self));
    }();
    return id;
}

QString ChildProcess::runDirectory()
{
    static const QString folder = []() -> QString {
        const QString root = runsRoot(true);
        if (root.isEmpty())
            return {};
        const QByteArray path = (root + QLatin1Char('/') + folderName(runId())).toLocal8Bit();
        if ((::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) || !privateFolder(path))
            return {};
        // A run that ends in order takes its folder along; a crashed one's goes at the next start.
        qAddPostRoutine([] {
            const QString folder = ChildProcess::runDirectory();
            if (!folder.isEmpty())
                QDir(folder).removeRecursively();
        });
        return QString::fromLocal8Bit(path);
    }();
    return folder;
}

int ChildProcess::endLeftovers()
{
    const QString root = runsRoot(false);
    if (!root.isEmpty())
        removeGoneRunFolders(root);

    const QByteArray own = runId().toLatin1();
    QStringList found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QString &entry : entries) {
        bool number = false;
        entry.toLong(&number);
        if (number && isLeftover(entry, own))
            found << entry;
    }
    if (found.isEmpty())
        return 0;
    Diagnostics::errorLine(QStringLiteral("quivaner: ending %1 processes an earlier run left behind").arg(found.size()));
    // Each is looked at again right before a signal: its number may belong to another by now.
    for (const QString &pid : std::as_const(found)) {
        if (isLeftover(pid, own))
            ::kill(pid_t(pid.toLong()), SIGTERM);
    }
    for (int i = 0; i < leftoverGraceSteps; ++i) {
        bool left = false;
        for (const QString &pid : std::as_const(found))
            left = left || (processState(pid) != 0 && processState(pid) != 'Z');
        if (!left)
            break;
        QThread::msleep(100);
    }
    for (const QString &pid : std::as_const(found)) {
        if (isLeftover(pid, own))
            ::kill(pid_t(pid.toLong()), SIGKILL);
    }
    return int(found.size());
}
