#include "parserprocess.h"

ParserProcess::ParserProcess(const QString &workingDirectory, QObject *parent) : ChildProcess(parent)
{
    setWorkingDirectory(workingDirectory);
    // Its standard error goes where ours goes; nobody reads it.
    setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

ParserProcess::~ParserProcess()
{
    shutdown();
}

bool ParserProcess::launch(const QStringList &arguments)
{
    start(QStringLiteral("perl"), arguments);
    return waitForStarted(10000);
}

QString ParserProcess::takeLines(bool rest)
{
    QString text;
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
    disconnect();
    endGroup(3000);
}
