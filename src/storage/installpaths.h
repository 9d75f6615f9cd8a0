#pragma once

#include <QString>

// Where the installed data of the plug-in lives. The default is the build setting
// QUIVANER_SHARED_DIR; QUIVANER_SHARED_DIR in the environment overrides it, and tests may
// set it directly, so that a build tree runs against its own data/ folder.
class InstallPaths
{
public:
    static QString sharedDir();
    static void setSharedDir(const QString &dir);

    // The program a child's guard runs: the build setting QUIVANER_GUARD_PROGRAM, or
    // QUIVANER_GUARD_PROGRAM in the environment (a build tree's own).
    static QString guardProgram();

    // "<shared>/player.xml"
    static QString playerDescriptionFile();

    // A value that begins with "[shared]/" names a file of the shared folder wherever that is
    // installed: the default list's demo. Gives the value with the folder put in, other values
    // unchanged.
    static QString resolveShared(const QString &value);
};
