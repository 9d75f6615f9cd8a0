#include "playerpipe.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {
// Far more than a player's status lines between two reads, well below a pipe's 64 KiB.
constexpr qint64 busyBytes = 16 * 1024;
} // namespace

PlayerPipe::PlayerPipe(QObject *parent)
    : QObject(parent), gate(this)
{
    gate.setSingleShot(true);
    gate.setInterval(gateMs);
    connect(&gate, &QTimer::timeout, this, &PlayerPipe::reopenGate);
}

PlayerPipe::~PlayerPipe()
{
    notifier.reset();
    if (readFd >= 0)
        ::close(readFd);
    closeWriteEnd();
}

bool PlayerPipe::open()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    // Only our end is non-blocking: the player's writes must wait, not fail, when we lag.
    if (::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK) != 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    readFd = fds[0];
    writeFd = fds[1];
    notifier = std::make_unique<QSocketNotifier>(readFd, QSocketNotifier::Read);
    connect(notifier.get(), &QSocketNotifier::activated, this, [this] {
        notifier->setEnabled(false);
        emit readyRead();
    });
    return true;
}

void PlayerPipe::closeWriteEnd()
{
    if (writeFd >= 0)
        ::close(writeFd);
    writeFd = -1;
}

QByteArray PlayerPipe::read(qint64 limit)
{
    QByteArray data;
    if (readFd < 0 || ended)
        return data;
    char block[16384];
    while (data.size() < limit) {
        const ssize_t n = ::read(readFd, block, size_t(std::min<qint64>(sizeof block, limit - data.size())));
        if (n > 0) {
            data.append(block, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0) {
            ended = true;
            notifier->setEnabled(false);
            return data;
        }
        break; // nothing more waiting
    }
    if (data.size() >= std::min<qint64>(limit, busyBytes)) {
        // A player that prints this much between two reads is read on without a pause: a
        // full pipe would block its writes.
        gate.stop();
        notifier->setEnabled(true);
    } else {
        notifier->setEnabled(false);
        if (!gate.isActive())
            gate.start();
    }
    return data;
}

void PlayerPipe::openGate()
{
    gate.stop();
    reopenGate();
}

void PlayerPipe::reopenGate()
{
    if (notifier && !ended)
        notifier->setEnabled(true);
}
