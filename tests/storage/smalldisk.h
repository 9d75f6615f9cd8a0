#pragma once

#include <QString>
#include <QTemporaryDir>

// A tmpfs of 64 KiB mounted on a temporary folder while it lives, so that a test can fill a
// disk. Mounting needs root; mounted() says whether it worked, so the test can skip.
class SmallDisk
{
public:
    SmallDisk();
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool mounted() const { return isMounted; }
    QString path() const { return dir.path(); }
    QString filePath(const QString &name) const { return dir.filePath(name); }

    // Takes every free byte with a filler file; true once a write met a full disk.
    bool fill();
    // Gives the room of the filler back.
    void release();

private:
    QTemporaryDir dir;
    bool isMounted = false;
};
