#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// A real icecast2 server on a free loopback port, with an ffmpeg source playing a tone as
// MP3, for tests that need a real internet radio stream with ICY titles. Config and logs
// live in a temporary directory of its own. As root, icecast2 must change to another user:
// the server then runs as "nobody".
class IcecastServer
{
public:
    IcecastServer();
    ~IcecastServer();
    IcecastServer(const IcecastServer &) = delete;
    IcecastServer &operator=(const IcecastServer &) = delete;

    // Starts the server and waits until it accepts connections; on a free port, or on the
    // given one (a server that comes back where it was).
    bool start(quint16 port = 0);
    // Starts an ffmpeg source on the mount ("/test.mp3") and waits until the mount is up.
    bool startSource(const QString &mount, const QString &stationName, const QString &genre);
    // Sets the ICY stream title of the mount (the admin "updinfo" request).
    bool setTitle(const QString &mount, const QString &title);
    void stop();

    quint16 port() const { return serverPort; }
    QString url(const QString &mount) const;
    QString lastError() const { return error; }
    QString logDir() const;

private:
    QByteArray adminGet(const QString &pathAndQuery, bool *ok);
    bool fail(const QString &message);

    std::unique_ptr<QTemporaryDir> dir;
    QProcess server;
    QProcess source;
    quint16 serverPort = 0;
    QString sourcePassword;
    QString adminPassword;
    QString error;
};
