#pragma once

#include "player/childprocess.h"

#include <QString>
#include <QStringList>

// "perl" on a parser script in the parser directory, with standard input and output connected
// and standard error left alone. Knows at once whether it started, hands out complete output
// lines, and is never destroyed while it runs.
class ParserProcess : public ChildProcess
{
    Q_OBJECT
public:
    ParserProcess(const QString &workingDirectory, QObject *parent);
    ~ParserProcess() override;

    // Waits until perl runs; false when it cannot be started.
    bool launch(const QStringList &arguments);
    // Starts perl without waiting: a start that fails is told by errorOccurred(FailedToStart),
    // after which no finished() follows.
    void begin(const QStringList &arguments);
    // The complete lines received so far, line ends removed, each decoded as UTF-8 and joined
    // without separator; with rest also an unfinished last line.
    QString takeLines(bool rest);
    void terminateIfRunning();
    // For owners that go away: stop reporting, ask it to end, and wait for it.
    void shutdown();
};
