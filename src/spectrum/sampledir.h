#pragma once

#include <QString>
#include <QTemporaryDir>

// A folder that only this user can enter, made fresh for one player run and removed with this
// object. The player's export filter writes the sample file into it: under a predictable name
// in a shared folder anyone could plant a link (the player follows it and overwrites its
// target) or a FIFO (the player crashes) there.
class SampleDir
{
public:
    SampleDir();
    SampleDir(const SampleDir &) = delete;
    SampleDir &operator=(const SampleDir &) = delete;

    bool isValid() const { return valid; }
    QString path() const;
    // The sample file inside; empty when no folder could be made.
    QString samplePath() const;

    // The run's private folder, else $XDG_RUNTIME_DIR when it is a private folder of ours, else
    // the temporary folder.
    static QString baseDir();

private:
    QTemporaryDir dir;
    bool valid = false;
};
