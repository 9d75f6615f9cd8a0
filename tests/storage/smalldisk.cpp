/*
 * Mounts a 64 KiB tmpfs over a temporary directory for the lifetime of the object. One filler file
 * uses up the space, and removing it gives the space back.
 */
#include "smalldisk.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QFile>

namespace {
const char fillerName[] = ".filler";
}

SmallDisk::SmallDisk()
{
    if (dir.isValid())
        isMounted = ::mount("tmpfs", QFile::encodeName(dir.path()).constData(), "tmpfs", 0,
                            "size=64k,mode=0755")
            == 0;
}

SmallDisk::~SmallDisk()
{
    // Runs before the member dir removes its directory. MNT_DETACH works even while files there
    // are open.
    if (isMounted)
        ::umount2(QFile::encodeName(dir.path()).constData(), MNT_DETACH);
}

bool SmallDisk::fill()
{
    const int fd = ::open(QFile::encodeName(dir.filePath(fillerName)).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const char block[512] = {};
    // Bounded: the disk holds 64 KiB. Large writes first, then single bytes for the rest.
    for (int i = 0; i < 1024; ++i)
        if (::write(fd, block, sizeof block) < 0)
            break;
    // Only a one-byte write refused with ENOSPC counts as full; other errors leave the result
    // false.
    bool full = false;
    for (int i = 0; i < 4096 && !full; ++i)
        full = ::write(fd, block, 1) < 0 && errno == ENOSPC;
    ::close(fd);
    return full;
}

void SmallDisk::release()
{
    QFile::remove(dir.filePath(fillerName));
}
