#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

class Recorder;
class StreamStorage;

// Holds recorders by name; their schedule is checked periodically.
class RecorderManager : public QObject
{
    Q_OBJECT
public:
    RecorderManager(QObject *owner, StreamStorage *storage);
    ~RecorderManager() override;

    // Takes the recorder into the manager, which deletes it when it goes; false when the name
    // is taken already.
    bool addRecorder(Recorder *recorder);
    int getItemStatus(QString name);
    StreamStorage *getStorage() const { return storage; }
    QObject *getOwner() const { return owner; }

public Q_SLOTS:
    void timerEvent();

Q_SIGNALS:
    void scheduleEvent(QString recName, QString message, bool isScheduled);
    void recorderMessage(QString message);

protected:
    using QObject::timerEvent;

private:
    QObject *owner;
    StreamStorage *storage;
    QHash<QString, Recorder *> recorders;
    bool shuttingDown = false;
    QTimer timer;
};
