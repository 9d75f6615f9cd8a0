#pragma once

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <memory>

// The player's console output through a pipe of our own. The player prints a status line
// about a hundred times a second; reading each one would wake the program as often. After a
// read the pipe is left alone for a short gate, so the lines arrive in batches; a line after a
// quiet spell, or after a command, is read at once.
class PlayerPipe : public QObject
{
    Q_OBJECT
public:
    // A multiple of 100 ms: Qt's coarse timers round it to whole tenths of a second, where the
    // spectrum's poll and the 1 s ticks wake the program anyway, so a read costs no wake-up of
    // its own.
    static constexpr int gateMs = 300;

    explicit PlayerPipe(QObject *parent = nullptr);
    ~PlayerPipe() override;

    bool open();
    // For the child: the end its standard output and error go to. The parent closes it once the
    // child runs.
    int writeEnd() const { return writeFd; }
    void closeWriteEnd();
    // What is waiting, at most limit bytes; starts the gate.
    QByteArray read(qint64 limit);
    bool atEnd() const { return ended; }
    // The next output is read at once: the answer to a command should not wait for the gate.
    void openGate();

signals:
    void readyRead();

private:
    void reopenGate();

    int readFd = -1;
    int writeFd = -1;
    bool ended = false;
    std::unique_ptr<QSocketNotifier> notifier;
    QTimer gate;
};
