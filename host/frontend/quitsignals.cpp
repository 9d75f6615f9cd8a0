/*
 * Carries signals from the handler to the event loop through a pipe: the handler writes one byte,
 * the notifier wakes, and readPipe() emits received() for each byte.
 */
#include "quitsignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace {
const int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
int g_pipe[2] = {-1, -1};

void onSignal(int signal)
{
    // write() may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // A full pipe already holds a request to quit.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &number, 1);
    errno = saved;
}
} // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent)
{
    // The pipe outlives the object and is reused by a later one. Non-blocking mode keeps the
    // handler from stalling and lets readPipe() stop once the pipe is empty.
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("orvane-frontend: signals will end the program at once");
        return;
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::readPipe);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : kSignals)
        ::sigaction(s, &action, nullptr);
}

QuitSignals::~QuitSignals()
{
    // From here on a signal ends the program the ordinary way.
    struct sigaction plain = {};
    plain.sa_handler = SIG_DFL;
    for (int s : kSignals)
        ::sigaction(s, &plain, nullptr);
}

void QuitSignals::readPipe()
{
    unsigned char number;
    while (::read(g_pipe[0], &number, 1) == 1)
        emit received(number);
}
