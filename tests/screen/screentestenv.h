#pragma once

// The stream screen as the run entry builds it, in the test's HOME: a repository naming a
// stream list written by the test, a shared directory whose player.xml runs the fake player
// (or the real one), and the source tree's theme.

#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "../tools/fakeplayer/fakeplayerhelper.h"
#include "storage/installpaths.h"
#include "zelvuihelper.h"

namespace ScreenTestEnv {

inline QString userDir()
{
    return QDir::homePath() + QStringLiteral("/.orvane/quivaner");
}

inline QString themeDir()
{
    return QStringLiteral(QUIVANER_SOURCE_DATA "/theme");
}

inline bool writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// Records of five values (folder, name, url, descr, handler); empty values as "[emptystring]".
inline QByteArray streamList(const QList<QStringList> &records)
{
    QByteArray text("\n");
    for (const QStringList &record : records) {
        text += "\n[item]\n";
        for (const QString &value : record)
            text += (value.isEmpty() ? QByteArray("[emptystring]") : value.toUtf8()) + '\n';
    }
    return text;
}

// The user's files: a repository whose active storage is the given list.
inline bool installUserFiles(const QList<QStringList> &records)
{
    if (!QDir().mkpath(userDir()))
        return false;
    const QString list = userDir() + QStringLiteral("/streams.res");
    const QByteArray repository = "\n[item]\n*\nfile\nstreams in homedir\n" + list.toUtf8() + "\n\n";
    return writeFile(userDir() + QStringLiteral("/peercast.conf"), repository)
        && writeFile(list, streamList(records));
}

// The shared directory: player.xml from source with the fake player (or the given program).
inline bool installShared(const QTemporaryDir &shared, const QString &playerXml,
                          const QString &program = FakePlayer::program())
{
    InstallPaths::setSharedDir(shared.path());
    return FakePlayer::writePlayerXml(shared.path(), program, playerXml);
}

inline void useTheme(const QString &dir)
{
    GetZelvUI()->SetThemeDir(dir);
}

} // namespace ScreenTestEnv
