#pragma once

// Small media files made with ffmpeg at test time, and the player configuration of the
// test's own HOME.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace MediaFixtures {

inline bool ffmpeg(const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("ffmpeg"), QStringList{"-nostdin", "-hide_banner", "-loglevel", "error", "-y"} + arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A stereo MP3 tone of the given length.
inline bool makeTone(const QString &path, int seconds)
{
    return ffmpeg({"-f", "lavfi", "-i", QStringLiteral("sine=frequency=440:duration=%1").arg(seconds), "-ac", "2",
                   "-b:a", "128k", path});
}

// An AVI with MPEG-4 video of the given size and MP2 sound.
inline bool makeVideo(const QString &path, const QString &size, int seconds)
{
    return ffmpeg({"-f", "lavfi", "-i", QStringLiteral("testsrc=size=%1:rate=25:duration=%2").arg(size).arg(seconds),
                   "-f", "lavfi", "-i", QStringLiteral("sine=duration=%1").arg(seconds), "-c:v", "mpeg4", "-c:a",
                   "mp2", "-shortest", path});
}

// mplayer reads $HOME/.mplayer/config: no sound card in tests.
inline bool writeMplayerConfig(const QString &extra = QString())
{
    const QString dir = QDir::homePath() + QStringLiteral("/.mplayer");
    QDir().mkpath(dir);
    QFile file(dir + QStringLiteral("/config"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(QByteArray("ao=null\n") + extra.toUtf8());
    return true;
}

} // namespace MediaFixtures
