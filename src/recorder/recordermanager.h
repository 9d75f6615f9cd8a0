#pragma once

#include <QDateTime>
#include <QHash>
#include <QSet>

#include <functional>

#include "recorder/schedule.h"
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
    // getItemStatus: whether a recorder of that name is in the manager.
    enum ItemStatus { ItemKnown = 0, ItemUnknown = 2 };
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

    // Schedules: read from the file, checked by the periodic check against the clock. Problems
    // of the file and times missed while the program did not run go out as scheduleEvent.
    void loadSchedules(const QString &path);
    const QList<Schedule> &getSchedules() const { return schedules.entries(); }
    bool addSchedule(const Schedule &schedule, QString &reason);
    bool removeSchedule(int index, QString &reason);
    // For tests: the clock and how often the check runs.
    void setClock(std::function<QDateTime()> clock) { now = std::move(clock); }
    void setCheckInterval(int ms) { timer.setInterval(ms); }
    static QString defaultSchedulePath();
    QObject *getOwner() const { return owner; }

public Q_SLOTS:
    void timerEvent();

Q_SIGNALS:
    void scheduleEvent(QString recName, QString message, bool isScheduled);
    void recorderMessage(QString message);
    // A recording began or ended.
    void recordingsChanged();
    // A scheduled wake-up: play the station now.
    void wakeUp(QString name, QString url);
    // The schedules were changed or ran.
    void schedulesChanged();

protected:
    using QObject::timerEvent;

private:
    QObject *owner;
    StreamStorage *storage;
    QHash<QString, Recorder *> recorders;
    QList<RecordingSession *> recordings; // owned
    QString recordingsFolder;
    QString extensionTable; // read from player.xml on first use
    void checkSchedules();
    void reportMissed();
    bool saveSchedules();
    ScheduleList schedules;
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    QHash<QString, QDateTime> scheduledEnds; // address of a scheduled recording: when it stops
    QSet<QString> stoppedByUser;             // scheduled addresses the user stopped this time
    bool shuttingDown = false;
    QTimer timer;
};
