#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

class ChildProcess;

// Dumps one stream into a file through the outside player.
class Recorder : public QObject
{
    Q_OBJECT
public:
    Recorder(QObject *owner, QString name, QString url, QString file, QDateTime start,
             QDateTime stop);
    ~Recorder() override;

    void startStream();
    void stopStream();
    void parsePlayerOutput(QString line);

    QString getName() const { return name; }
    QString getUrl() const { return url; }
    QString getFile() const { return file; }
    QDateTime getStart() const { return start; }
    QDateTime getStop() const { return stop; }
    QObject *getOwner() const { return owner; }
    int getState() const { return state; }
    bool getOutputSeen() const { return outputSeen; }
    bool isRunning() const;

public Q_SLOTS:
    void readFromStdout();
    void readFromStderr();
    void streamExited();

private:
    QString name;
    QString url;
    QString file;
    QDateTime start;
    QDateTime stop;
    QObject *owner;
    ChildProcess *process = nullptr;
    int state = 3;
    bool outputSeen = false;
};
