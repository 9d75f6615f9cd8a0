/*
 * Works out at run time where the shared data and the guard program are. A directory set by the
 * program goes before the environment, which goes before the build setting; an empty value counts
 * as not set at each step.
 */
#include "installpaths.h"

#include <QByteArray>

namespace {
QString &overrideDir()
{
    static QString dir;
    return dir;
}
}

QString InstallPaths::sharedDir()
{
    if (!overrideDir().isEmpty())
        return overrideDir();
    const QByteArray env = qgetenv("QUIVANER_SHARED_DIR");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    return QStringLiteral(QUIVANER_SHARED_DIR);
}

void InstallPaths::setSharedDir(const QString &dir)
{
    // An empty dir takes the override away again.
    overrideDir() = dir;
}

QString InstallPaths::guardProgram()
{
    const QByteArray env = qgetenv("QUIVANER_GUARD_PROGRAM");
    return env.isEmpty() ? QStringLiteral(QUIVANER_GUARD_PROGRAM) : QString::fromLocal8Bit(env);
}

QString InstallPaths::playerDescriptionFile()
{
    return sharedDir() + QStringLiteral("/player.xml");
}

QString InstallPaths::resolveShared(const QString &value)
{
    static const QLatin1String placeholder("[shared]/");
    if (!value.startsWith(placeholder))
        return value;
    const QString dir = sharedDir();
    // A folder name that would break the line it is put into is not used.
    if (dir.contains(QLatin1Char('\n')) || dir.contains(QLatin1Char('\r')))
        return value;
    // The placeholder has 9 characters and mid(8) keeps its slash: "[shared]/a.xml" with the
    // folder /opt/q gives "/opt/q/a.xml".
    return dir + value.mid(placeholder.size() - 1);
}
