#include "checkedsave.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

namespace {
QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

bool writeAllAt(int fd, const QByteArray &text)
{
    qint64 done = 0;
    while (done < text.size()) {
        const ssize_t n = ::pwrite(fd, text.constData() + done, size_t(text.size() - done), done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        done += n;
    }
    return true;
}

bool readAll(int fd, QByteArray &text)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return false;
    text.resize(qsizetype(st.st_size));
    qint64 done = 0;
    while (done < text.size()) {
        const ssize_t n = ::pread(fd, text.data() + done, size_t(text.size() - done), done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        done += n;
    }
    text.resize(done);
    return true;
}

// The content of fd is text, with its size, on the disk.
bool putContent(int fd, const QByteArray &text)
{
    return writeAllAt(fd, text) && ::ftruncate(fd, off_t(text.size())) == 0 && ::fsync(fd) == 0;
}
}

bool CheckedSave::replace(const QString &path, const QByteArray &text, QString &reason, int mode)
{
    reason.clear();
    QSaveFile out(path);
    // Writing straight into the old file could cut it in the middle: that case is ours.
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly)) {
        if (QFileInfo::exists(path))
            return replaceInPlace(path, text, reason);
        reason = out.errorString();
        return false;
    }
    // Qt buffers: only the flush and the sync tell whether the disk took the text.
    if (out.write(text) != text.size() || !out.flush()) {
        reason = out.errorString();
        out.cancelWriting();
        return false;
    }
    if (::fsync(out.handle()) != 0 && errno != EINVAL) {
        reason = systemError(errno);
        out.cancelWriting();
        return false;
    }
    if (mode >= 0)
        ::fchmod(out.handle(), mode_t(mode));
    if (!out.commit()) {
        reason = out.errorString();
        return false;
    }
    return true;
}

bool CheckedSave::replaceInPlace(const QString &path, const QByteArray &text, QString &reason)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        reason = systemError(errno);
        return false;
    }
    QByteArray old;
    if (!readAll(fd, old)) {
        reason = systemError(errno);
        ::close(fd);
        return false;
    }

    // The new text complete elsewhere first, so that it exists whatever happens below.
    QTemporaryFile copy(QDir::tempPath() + QLatin1Char('/') + QFileInfo(path).fileName()
                        + QStringLiteral(".XXXXXX"));
    if (!copy.open() || copy.write(text) != text.size() || !copy.flush()
        || ::fsync(copy.handle()) != 0) {
        reason = QStringLiteral("no room for a copy of the new text in ") + QDir::tempPath();
        ::close(fd);
        return false;
    }

    // Reserving the room first means the overwrite cannot run out of it half way.
    if (text.size() > old.size()) {
        const int rc = ::posix_fallocate(fd, 0, off_t(text.size()));
        if (rc != 0) {
            ::ftruncate(fd, off_t(old.size()));
            reason = systemError(rc);
            ::close(fd);
            return false;
        }
    }
    if (putContent(fd, text)) {
        ::close(fd);
        return true;
    }
    reason = systemError(errno);
    if (!putContent(fd, old)) {
        // The old text could not be put back either: keep the new one where the user finds it.
        copy.setAutoRemove(false);
        reason += QStringLiteral("; the new text is kept in ") + copy.fileName();
    }
    ::close(fd);
    return false;
}
