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
    overrideDir() = dir;
}

QString InstallPaths::playerDescriptionFile()
{
    return sharedDir() + QStringLiteral("/player.xml");
}
