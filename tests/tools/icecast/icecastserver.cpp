/*
 * Runs a real icecast2 process and an ffmpeg process that feeds it, and controls both from a test.
 * start() prepares a temporary directory, writes the configuration and waits for the port;
 * startSource() and setTitle() then need that running server, its port and its passwords. The
 * waiting methods block the caller with time limits and report failure through fail(), which keeps
 * the text for lastError(). stop() leaves the directory, port and passwords in place, so logs can
 * still be read and the server started again.
 */
#include "icecastserver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace {

QString randomPassword()
{
    // Base 36 gives only digits and lower-case letters, at most 13 of them, so the password needs
    // no escaping in the XML config or in the source URL.
    return QString::number(QRandomGenerator::global()->generate64(), 36);
}

quint16 freePort()
{
    // Binding to port 0 lets the system choose. The probe closes on return, which frees the port
    // for icecast2; 0 means that none was found.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// Asks politely first and kills after five seconds, so one process can hold the caller for about
// ten seconds at worst. A process that is not running is left alone, which makes repeated calls
// harmless.
void stopProcess(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace

IcecastServer::IcecastServer()
    : sourcePassword(randomPassword())
    , adminPassword(randomPassword())
{
}

IcecastServer::~IcecastServer()
{
    // Ends both processes while the temporary directory they write to still exists.
    stop();
}

bool IcecastServer::fail(const QString &message)
{
    // Returns false so that callers can store the message and leave in one statement.
    error = message;
    return false;
}

QString IcecastServer::logDir() const
{
    // Null until start() has created the directory.
    return dir ? dir->filePath(QStringLiteral("log")) : QString();
}

QString IcecastServer::url(const QString &mount) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort).arg(mount);
}

bool IcecastServer::start(quint16 port)
{
    // A further start() replaces the directory, and the old one is removed together with its logs.
    dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/quivaner-icecast-XXXXXX"));
    if (!dir->isValid())
        return fail(QStringLiteral("no temporary directory"));
    QDir().mkpath(logDir());

    // icecast2 refuses to run as root; it changes to "nobody", which must reach its logs.
    QString security;
    if (geteuid() == 0) {
        const passwd *nobody = getpwnam("nobody");
        const group *nogroup = getgrnam("nogroup");
        if (!nobody || !nogroup)
            return fail(QStringLiteral("no user nobody or group nogroup"));
        // QTemporaryDir gives access to its owner only. The others need read and execute
        // permission to get through to the log directory; writing stays with the owner.
        QFile::setPermissions(dir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                               | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                                               | QFileDevice::ReadOther | QFileDevice::ExeOther);
        if (chown(QFile::encodeName(logDir()).constData(), nobody->pw_uid, nogroup->gr_gid) != 0)
            return fail(QStringLiteral("cannot hand the log directory to nobody"));
        security = QStringLiteral("<security><chroot>0</chroot><changeowner><user>nobody</user>"
                                  "<group>nogroup</group></changeowner></security>");
    }

    serverPort = port != 0 ? port : freePort();
    if (serverPort == 0)
        return fail(QStringLiteral("no free port"));
    // Each arg() call fills the lowest-numbered markers left, so the order of the calls matters:
    // passwords into %1 and %2, the port into %3, then the log directory and the security block,
    // which stays empty without root.
    const QString config = QStringLiteral(
        "<icecast><location>loopback</location><admin>test@localhost</admin>"
        "<limits><clients>20</clients><sources>4</sources><queue-size>524288</queue-size>"
        "<client-timeout>30</client-timeout><header-timeout>15</header-timeout>"
        "<source-timeout>10</source-timeout><burst-on-connect>1</burst-on-connect>"
        "<burst-size>65535</burst-size></limits>"
        "<authentication><source-password>%1</source-password><relay-password>%1</relay-password>"
        "<admin-user>admin</admin-user><admin-password>%2</admin-password></authentication>"
        "<hostname>127.0.0.1</hostname>"
        "<listen-socket><port>%3</port><bind-address>127.0.0.1</bind-address></listen-socket>"
        // Titles go out as UTF-8, as many stations send them (the default for MP3 is Latin-1,
        // which turns every other character into an XML character reference).
        "<mount type=\"default\"><charset>UTF-8</charset></mount>"
        "<fileserve>1</fileserve>"
        "<paths><basedir>/usr/share/icecast2</basedir><logdir>%4</logdir>"
        "<webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot></paths>"
        "<logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog><loglevel>3</loglevel></logging>"
        "%5</icecast>\n")
                               .arg(sourcePassword, adminPassword)
                               .arg(serverPort)
                               .arg(logDir(), security);
    const QString configPath = dir->filePath(QStringLiteral("icecast.xml"));
    QFile file(configPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0)
        return fail(QStringLiteral("cannot write the config"));
    // Flushes the text to disk before icecast2 reads it.
    file.close();

    server.setProcessChannelMode(QProcess::MergedChannels);
    server.setStandardOutputFile(dir->filePath(QStringLiteral("icecast.out")));
    server.start(QStringLiteral("icecast2"), {QStringLiteral("-c"), configPath});
    if (!server.waitForStarted(5000))
        return fail(QStringLiteral("icecast2 does not start: ") + server.errorString());

    // A started process does not listen yet, so the port is tried until a connection succeeds or
    // ten seconds have passed.
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        if (server.state() == QProcess::NotRunning)
            return fail(QStringLiteral("icecast2 ended; see ") + dir->path());
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, serverPort);
        if (probe.waitForConnected(200))
            return true;
        QThread::msleep(100);
    }
    return fail(QStringLiteral("icecast2 does not listen"));
}

bool IcecastServer::startSource(const QString &mount, const QString &stationName, const QString &genre)
{
    // Needs a successful start() first: the directory, port and password used here come from
    // there.
    source.setProcessChannelMode(QProcess::MergedChannels);
    source.setStandardOutputFile(dir->filePath(QStringLiteral("ffmpeg.out")));
    // With -re ffmpeg reads the tone at its natural speed, so the mount behaves like a live
    // station; without it the audio would be sent as fast as it can be encoded. The sine source
    // has no duration and so plays until the process is stopped.
    source.start(QStringLiteral("ffmpeg"),
                 {"-nostdin", "-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                  "sine=frequency=440:sample_rate=44100", "-ac", "2", "-c:a", "libmp3lame", "-b:a", "128k",
                  "-content_type", "audio/mpeg", "-ice_name", stationName, "-ice_genre", genre, "-f", "mp3",
                  QStringLiteral("icecast://source:%1@127.0.0.1:%2%3").arg(sourcePassword).arg(serverPort).arg(mount)});
    if (!source.waitForStarted(5000))
        return fail(QStringLiteral("ffmpeg does not start: ") + source.errorString());
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        // The event loop in adminGet() lets QProcess notice between rounds that ffmpeg has ended.
        if (source.state() == QProcess::NotRunning)
            return fail(QStringLiteral("ffmpeg ended; see ") + dir->path());
        bool ok = false;
        const QByteArray mounts = adminGet(QStringLiteral("/admin/listmounts"), &ok);
        // The quotes are part of the search, so "/test.mp3" does not match a longer mount name
        // that begins the same way.
        if (ok && mounts.contains(QByteArray("mount=\"") + mount.toUtf8() + '"'))
            return true;
        QThread::msleep(100);
    }
    return fail(QStringLiteral("the mount does not come up"));
}

bool IcecastServer::setTitle(const QString &mount, const QString &title)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("mount"), mount);
    query.addQueryItem(QStringLiteral("mode"), QStringLiteral("updinfo"));
    query.addQueryItem(QStringLiteral("charset"), QStringLiteral("UTF-8"));
    // Encoded beforehand because QUrlQuery leaves a plus sign as it is, and a server may read that
    // as a space: "A+B" goes out as "A%2BB".
    query.addQueryItem(QStringLiteral("song"), QString::fromLatin1(QUrl::toPercentEncoding(title)));
    bool ok = false;
    const QByteArray answer =
        adminGet(QStringLiteral("/admin/metadata?") + query.toString(QUrl::FullyEncoded), &ok);
    // A successful HTTP reply is not enough; the body must confirm the update too.
    if (!ok || !answer.contains("<return>1</return>"))
        return fail(QStringLiteral("metadata update refused: ") + QString::fromUtf8(answer));
    return true;
}

QByteArray IcecastServer::adminGet(const QString &pathAndQuery, bool *ok)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(url(QString()) + pathAndQuery));
    // Set directly, so the credentials go with the first request and no challenge is needed.
    request.setRawHeader("Authorization",
                         "Basic " + QStringLiteral("admin:%1").arg(adminPassword).toUtf8().toBase64());
    QNetworkReply *reply = manager.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Bounds the wait to five seconds. The loop is the timer's context, so a late timer cannot
    // touch a loop that is gone.
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    *ok = reply->isFinished() && reply->error() == QNetworkReply::NoError;
    // The body is returned for an HTTP error as well, and setTitle() puts it into its message;
    // after a timeout it is empty.
    const QByteArray body = reply->isFinished() ? reply->readAll() : QByteArray();
    if (!reply->isFinished())
        reply->abort();
    delete reply;
    return body;
}

void IcecastServer::stop()
{
    // The source goes first, while the server it is connected to is still running.
    stopProcess(source);
    stopProcess(server);
}
