/*
 * Prepares a perl child process and turns its output into text. The constructor sets directory and
 * environment, which must precede launch or begin, since a process takes both at its start;
 * destruction goes through shutdown.
 */
#include "parserprocess.h"

#include "harvester/directoryclient.h"
#include "storage/settings.h"

#include <QProcessEnvironment>

ParserProcess::ParserProcess(const QString &workingDirectory, QObject *parent) : ChildProcess(parent)
{
    setWorkingDirectory(workingDirectory);
    // Its standard error goes where ours goes; nobody reads it.
    setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The parser asks the station directory itself: as us, and at the servers chosen.
    QProcessEnvironment environment = processEnvironment(); // with the run's mark
    environment.insert(QStringLiteral("QUIVANER_USER_AGENT"), QString::fromLatin1(DirectoryClient::userAgent()));
    const QString servers = Settings::current().text(Settings::DirectoryServers);
    // With no servers chosen the variable stays as it was.
    if (!servers.isEmpty())
        environment.insert(QStringLiteral("QUIVANER_DIRECTORY_SERVERS"), servers);
    setProcessEnvironment(environment);
}

ParserProcess::~ParserProcess()
{
    shutdown();
}

bool ParserProcess::launch(const QStringList &arguments)
{
    begin(arguments);
    return waitForStarted(10000);
}

void ParserProcess::begin(const QStringList &arguments)
{
    start(QStringLiteral("perl"), arguments);
}

QString ParserProcess::takeLines(bool rest)
{
    QString text;
    // Without rest, a partial line waits in the process until its end arrives, so no UTF-8
    // character is split between two calls. The lines "ab\r\n" and "cd\n" give "abcd".
    while (canReadLine() || (rest && bytesAvailable() > 0)) {
        QByteArray line = readLine();
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        text += QString::fromUtf8(line);
    }
    return text;
}

void ParserProcess::terminateIfRunning()
{
    if (state() != QProcess::NotRunning)
        terminateGroup();
}

void ParserProcess::shutdown()
{
    // Cut before the wait, so owners get no finished() for a process they are dropping.
    disconnect();
    endGroup(3000);
}
