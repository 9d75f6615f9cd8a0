#include "speech/speaker.h"

#include "player/childprocess.h"

Speaker::Speaker(QObject *parent) : QObject(parent) {}

Speaker::~Speaker()
{
    // The one speaking and those cut but not yet reaped: none outlives the screen.
    const QList<ChildProcess *> children = findChildren<ChildProcess *>(Qt::FindDirectChildrenOnly);
    for (ChildProcess *process : children) {
        process->disconnect(this);
        if (process->state() != QProcess::NotRunning) {
            process->killGroup();
            process->waitForFinished(2000);
        }
    }
}

void Speaker::setCommand(const QString &newProgram, const QStringList &newArguments)
{
    program = newProgram;
    arguments = newArguments;
}

bool Speaker::isSpeaking() const
{
    return speaking && speaking->state() != QProcess::NotRunning;
}

void Speaker::stop()
{
    if (!speaking)
        return;
    ChildProcess *old = speaking;
    speaking = nullptr;
    old->disconnect(this);
    if (old->state() == QProcess::NotRunning) {
        old->deleteLater();
        return;
    }
    // Gone once it has been reaped; nothing waits for that.
    connect(old, &QProcess::finished, old, &QObject::deleteLater);
    old->killGroup();
}

void Speaker::say(const QString &text)
{
    stop();
    const QString words = text.simplified().left(kMaxTextLength);
    if (words.isEmpty())
        return;
    // Its own group with a guard, as every child: nothing of it outlives the program.
    auto *process = new ChildProcess(this);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart || process != speaking)
            return;
        emit failed(QStringLiteral("Speech cannot start: ") + program + QStringLiteral(" is not installed"));
        speaking = nullptr;
        process->deleteLater();
    });
    connect(process, &QProcess::finished, this, [this, process] {
        if (process != speaking)
            return;
        speaking = nullptr;
        process->deleteLater();
        emit finished();
    });
    speaking = process;
    process->start(program, arguments);
    // Queued until the program runs; a program that never starts drops it.
    process->write(words.toUtf8() + '\n');
    process->closeWriteChannel();
}
