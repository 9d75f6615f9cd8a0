/*
 * Points descriptor 2 at an unlinked temporary file; the first text() call, or destruction, puts
 * the old descriptor back and reads the file into captured.
 */
#include "stderrcapture.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include <QByteArray>

StderrCapture::StderrCapture()
{
    std::fflush(stderr);
    char name[] = "/tmp/qv-stderr-XXXXXX";
    fileFd = ::mkstemp(name);
    ::unlink(name);
    savedFd = ::dup(STDERR_FILENO);
    ::dup2(fileFd, STDERR_FILENO);
}

StderrCapture::~StderrCapture()
{
    restore();
}

void StderrCapture::restore()
{
    // savedFd is -1 after the first run, so a later text() or the destructor keeps the captured
    // text and closes nothing twice.
    if (savedFd < 0)
        return;
    std::fflush(stderr);
    ::dup2(savedFd, STDERR_FILENO);
    ::close(savedFd);
    savedFd = -1;
    QByteArray data;
    ::lseek(fileFd, 0, SEEK_SET);
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fileFd, buf, sizeof buf)) > 0)
        data.append(buf, n);
    ::close(fileFd);
    fileFd = -1;
    captured = QString::fromLocal8Bit(data);
}

QString StderrCapture::text()
{
    restore();
    return captured;
}
