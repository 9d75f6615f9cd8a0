#include "spectrum/sampleobject.h"

#include "common/diagnostics.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads up to len bytes at offset; fewer when the file is shorter at this moment.
qint64 readAt(int fd, void *buffer, qint64 len, qint64 offset)
{
    qint64 done = 0;
    while (done < len) {
        const ssize_t r = ::pread(fd, static_cast<char *>(buffer) + done, size_t(len - done),
                                  off_t(offset + done));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        done += r;
    }
    return done;
}

} // namespace

SampleObject::SampleObject(const QString &path, QObject *parent)
    : QObject(parent), timer(this), path(path), area(std::make_unique<commArea>()),
      staging(std::make_unique<char[]>(commArea::headerBytes + sizeof(commArea::samples)))
{
    connect(&timer, &QTimer::timeout, this, &SampleObject::checkSamples);
    if (!openSampleFile())
        return;
    lastCounter = 1;
    timer.start(100);
}

SampleObject::~SampleObject()
{
    if (fd >= 0)
        ::close(fd);
}

// The player writes the file, so it is outside input: follow no link, block on no FIFO, and
// accept only a regular file of our own user.
bool SampleObject::openSampleFile()
{
    const QByteArray name = QFile::encodeName(path);
    fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        Diagnostics::warning(QStringLiteral("cannot open ") + path);
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        Diagnostics::warning(QStringLiteral("cannot stat ") + path);
    } else if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        Diagnostics::warning(QStringLiteral("cannot open ") + path);
    } else {
        return true;
    }
    ::close(fd);
    fd = -1;
    return false;
}

void SampleObject::checkSamples()
{
    if (fd < 0)
        return;
    // The header and the samples in one call, as many as the last block held: the block's
    // size hardly ever changes, and the counter changes with nearly every poll. They land in
    // a staging copy, so that the block handed out stays whole when nothing new came.
    const qint64 guess = std::clamp<qint64>(area->size, 0, qint64(sizeof area->samples));
    ssize_t got;
    do
        got = ::pread(fd, staging.get(), size_t(commArea::headerBytes + guess), 0);
    while (got < 0 && errno == EINTR);
    if (got < 0)
        got = 0;
    char header[commArea::headerBytes] = {};
    std::memcpy(header, staging.get(), size_t(std::min<qint64>(got, sizeof header)));
    quint64 counter;
    std::memcpy(&counter, header + 8, sizeof counter);
    if (counter == lastCounter)
        return;
    lastCounter = counter;

    std::memcpy(&area->channels, header, sizeof area->channels);
    std::memcpy(&area->size, header + 4, sizeof area->size);
    area->counter = counter;
    area->available = 0;
    const qint64 wanted = std::clamp<qint64>(area->size, 0, qint64(sizeof area->samples));
    if (got >= commArea::headerBytes && wanted > 0) {
        qint64 held = std::min(qint64(got) - commArea::headerBytes, wanted);
        std::memcpy(area->samples, staging.get() + commArea::headerBytes, size_t(held));
        // A short read means the file ends there; a bigger block than the last one is read on.
        if (held == guess && held < wanted)
            held += readAt(fd, reinterpret_cast<char *>(area->samples) + held, wanted - held,
                           commArea::headerBytes + held);
        area->available = qint32(held);
    }
    emit sampleReady(area.get());
}
