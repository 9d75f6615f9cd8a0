#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

class Recorder;
class RecordingSession;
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

    // Recordings, one per address: started by the user or a schedule, ended by a stop or by
    // a fault, which recorderMessage reports.
    RecordingSession *startRecording(const QString &station, const QString &url,
                                     const QString &codec, QString &reason);
    bool stopRecording(const QString &url);
    RecordingSession *recordingOf(const QString &url) const;
    RecordingSession *recordingOfFile(const QString &file) const;
    QList<RecordingSession *> getRecordings() const { return recordings; }
    // Where new recordings go; the setting unless set here.
    void setRecordingsFolder(const QString &folder) { recordingsFolder = folder; }
    QString getRecordingsFolder() const;
    // Ends every recording and waits for their players, so that the files are complete.
    void stopAll(int timeoutMs);
    QObject *getOwner() const { return owner; }

public Q_SLOTS:
    void timerEvent();

Q_SIGNALS:
    void scheduleEvent(QString recName, QString message, bool isScheduled);
    void recorderMessage(QString message);
    // A recording began or ended.
    void recordingsChanged();

protected:
    using QObject::timerEvent;

private:
    QObject *owner;
    StreamStorage *storage;
    QHash<QString, Recorder *> recorders;
    QList<RecordingSession *> recordings; // owned
    QString recordingsFolder;
    QString extensionTable; // read from player.xml on first use
    bool shuttingDown = false;
    QTimer timer;
};
