/*
 * Keeps the running recordings and the schedules that start them. A timer calls checkSchedules(),
 * which compares each schedule with the present time, starts or retries recordings, emits wake-ups
 * and stops recordings whose end has passed. Sessions are looked up by stream address, which also
 * keys scheduledEnds and stoppedByUser, so one address has at most one recording. When a session
 * ends, its handler takes it off the list and notes whether the user stopped it. Changes to the
 * schedules are saved at once.
 */
#include "recorder/recordermanager.h"

#include "player/playerencap.h"
#include "recorder/recorder.h"
#include "recorder/recordingname.h"
#include "recorder/recordingsession.h"
#include "storage/reposstorage.h"
#include "storage/settings.h"

#include <QDir>
#include <QFileInfo>

#include <QDateTime>

namespace {
// What the end of the program waits for each player.
constexpr int shutdownWaitMs = 3000;
}

RecorderManager::RecorderManager(QObject *owner, StreamStorage *storage)
    : QObject(nullptr), owner(owner), storage(storage), timer(this)
{
    connect(&timer, &QTimer::timeout, this, qOverload<>(&RecorderManager::timerEvent));
    // Schedules are checked every ten seconds, so a start or an end can come that much late.
    timer.start(10000);
}

RecorderManager::~RecorderManager()
{
    // Set before the sessions are stopped, so that their end is not announced and no new recording
    // begins.
    shuttingDown = true;
    stopAll(shutdownWaitMs);
    // Frees the sessions still listed; those whose end was handled have left the list and were
    // handed to deleteLater().
    qDeleteAll(recordings);
    recordings.clear();
    qDeleteAll(recorders);
    recorders.clear();
}

// On true the manager owns the recorder and deletes it at the end; on false, for null or a name
// already taken, it stays with the caller.
bool RecorderManager::addRecorder(Recorder *recorder)
{
    if (!recorder || recorders.contains(recorder->getName()))
        return false;
    recorders.insert(recorder->getName(), recorder);
    return true;
}

int RecorderManager::getItemStatus(QString name)
{
    return recorders.contains(name) ? ItemKnown : ItemUnknown;
}

void RecorderManager::timerEvent()
{
    checkSchedules();
}

QString RecorderManager::defaultSchedulePath()
{
    return ReposStorage::userDir() + QStringLiteral("/schedules.txt");
}

void RecorderManager::loadSchedules(const QString &path)
{
    QStringList problems;
    schedules.load(path, &problems);
    for (const QString &problem : std::as_const(problems))
        emit scheduleEvent(QString(), problem, true);
    // Runs right after loading, so times that passed while the program was off are reported before
    // the timer's next check.
    reportMissed();
    emit schedulesChanged();
}

bool RecorderManager::saveSchedules()
{
    QString reason;
    // The folder may not exist yet at the first save.
    QDir().mkpath(QFileInfo(schedules.path()).absolutePath());
    if (schedules.save(reason))
        return true;
    emit scheduleEvent(QString(), QStringLiteral("The schedules were not saved: ") + reason, true);
    return false;
}

void RecorderManager::reportMissed()
{
    const QDateTime at = now();
    bool changed = false;
    for (Schedule &s : schedules.entries()) {
        const QDateTime latest = s.latestStartAtOrBefore(at);
        // Skips a schedule that has not begun yet, one whose latest start was already dealt with,
        // and one still under way, which checkSchedules() will start. For a recording from 08:00
        // to 09:00, loading at 08:30 reports nothing, loading at 10:00 reports it missed.
        if (!latest.isValid() || (s.handled.isValid() && s.handled >= latest) || at < s.endOf(latest))
            continue;
        emit scheduleEvent(s.name, QStringLiteral("Missed while not running: %1 %2 at %3")
                                       .arg(s.kind == Schedule::Play ? QStringLiteral("wake-up with")
                                                                     : QStringLiteral("recording of"),
                                            s.name, latest.toString(QStringLiteral("yyyy-MM-dd HH:mm"))),
                           true);
        // Marks this start as dealt with, so the same miss is not reported again.
        s.handled = latest;
        changed = true;
    }
    if (changed)
        saveSchedules();
}

bool RecorderManager::addSchedule(const Schedule &schedule, QString &reason)
{
    reason = ScheduleList::problemWith(schedule);
    if (!reason.isEmpty())
        return false;
    // Without an earlier loadSchedules() there is no path yet, and saving needs one.
    if (schedules.path().isEmpty())
        schedules.setPath(defaultSchedulePath());
    schedules.entries().append(schedule);
    if (!saveSchedules()) {
        // Takes the new entry back out, so the list in memory matches what was saved before.
        schedules.entries().removeLast();
        reason = QStringLiteral("not saved");
        return false;
    }
    emit schedulesChanged();
    // A schedule whose time has already begun starts now instead of at the next timer tick.
    checkSchedules();
    return true;
}

bool RecorderManager::removeSchedule(int index, QString &reason)
{
    if (index < 0 || index >= schedules.entries().size()) {
        reason = QStringLiteral("no such schedule");
        return false;
    }
    const Schedule gone = schedules.entries().takeAt(index);
    if (!saveSchedules()) {
        // Put back at its old index, because callers address schedules by position.
        schedules.entries().insert(index, gone);
        reason = QStringLiteral("not saved");
        return false;
    }
    // A recording it started goes on until the user stops it.
    scheduledEnds.remove(gone.url);
    emit schedulesChanged();
    return true;
}

void RecorderManager::checkSchedules()
{
    if (shuttingDown)
        return;
    const QDateTime at = now();
    bool changed = false;
    for (Schedule &s : schedules.entries()) {
        QDateTime begin;
        if (!s.runningAt(at, &begin))
            continue;
        // The handled field holds the last start dealt with. A different begin means a new
        // occurrence; the same one means an earlier check has already seen it.
        const bool fresh = s.handled != begin;
        if (fresh) {
            s.handled = begin;
            changed = true;
            // A stop by the user counts for one occurrence only: stopping Monday's recording does
            // not prevent Tuesday's.
            stoppedByUser.remove(s.url);
        }
        if (s.kind == Schedule::Play) {
            // A wake-up is sent once for each occurrence, not at every check while its time lasts.
            if (fresh)
                emit wakeUp(s.name, s.url);
            continue;
        }
        // Leaves alone a stream that is already being recorded, whoever started it, and one the
        // user stopped during this occurrence.
        if (recordingOf(s.url) || stoppedByUser.contains(s.url))
            continue;
        // Not fresh and not recording: its player died, so it is tried again until the end.
        QString reason;
        RecordingSession *session = startRecording(s.name, s.url, QString(), reason);
        if (!session) {
            emit scheduleEvent(s.name, QStringLiteral("Scheduled recording of %1 failed: %2").arg(s.name, reason), true);
            continue;
        }
        const QDateTime end = s.endOf(begin);
        if (!scheduledEnds.contains(s.url) || scheduledEnds.value(s.url) < end)
            scheduledEnds.insert(s.url, end); // overlapping times of one station: the later end
        emit scheduleEvent(s.name, QString::fromLatin1(fresh ? "Scheduled recording of %1 started"
                                                              : "Scheduled recording of %1 started again")
                                       .arg(s.name),
                           true);
    }
    for (auto it = scheduledEnds.begin(); it != scheduledEnds.end();) {
        if (at >= it.value()) {
            stopRecording(it.key());
            it = scheduledEnds.erase(it);
        } else {
            ++it;
        }
    }
    // A single time that is over is done with.
    for (int i = schedules.entries().size() - 1; i >= 0; --i) {
        // Goes from the back, so that removing an entry does not shift those still to be looked
        // at.
        const Schedule &s = schedules.entries().at(i);
        // The handled test keeps an entry that has been neither started nor reported as missed.
        if (s.repeat == Schedule::Once && s.handled.isValid() && at >= s.endOf(s.start)) {
            schedules.entries().removeAt(i);
            changed = true;
        }
    }
    // Writes the file only after a change, as this runs at every tick.
    if (changed) {
        saveSchedules();
        emit schedulesChanged();
    }
}

QString RecorderManager::getRecordingsFolder() const
{
    // A folder set on this manager takes precedence over the one in the settings.
    return recordingsFolder.isEmpty() ? Settings::current().text(Settings::RecordingsFolder)
                                      : recordingsFolder;
}

RecordingSession *RecorderManager::recordingOf(const QString &url) const
{
    for (RecordingSession *session : recordings)
        if (session->getUrl() == url)
            return session;
    return nullptr;
}

RecordingSession *RecorderManager::recordingOfFile(const QString &file) const
{
    for (RecordingSession *session : recordings)
        if (session->getFile() == file)
            return session;
    return nullptr;
}

RecordingSession *RecorderManager::startRecording(const QString &station, const QString &url,
                                                  const QString &codec, QString &reason)
{
    if (shuttingDown)
        return nullptr;
    if (recordingOf(url)) {
        reason = QStringLiteral("already recording");
        return nullptr;
    }
    // A null table means it was not looked up yet. A lookup that finds nothing is stored as a
    // non-null string, so it is not repeated for each recording.
    if (extensionTable.isNull()) {
        PlayerEncap encap;
        extensionTable = encap.getPlayerSys(QStringLiteral("recordextensions"));
        if (extensionTable.isNull())
            extensionTable = QStringLiteral("");
    }
    const QString extension = RecordingName::extensionFor(codec, url, extensionTable);
    auto *session = new RecordingSession(station, url, extension, getRecordingsFolder(),
                                         QDateTime::currentDateTime(), this);
    // Connected only after a successful start: a failed one is reported through reason, and the
    // session is deleted here before anyone knows of it.
    if (!session->start(reason)) {
        delete session;
        return nullptr;
    }
    connect(session, &RecordingSession::notice, this, &RecorderManager::recorderMessage);
    connect(session, &RecordingSession::ended, this, [this, session](QString message, bool failed) {
        // A scheduled recording the user stopped stays stopped; one that failed is tried again.
        if (!failed && scheduledEnds.contains(session->getUrl())) {
            stoppedByUser.insert(session->getUrl());
            scheduledEnds.remove(session->getUrl());
        }
        recordings.removeAll(session);
        // The session is still emitting its signal here, so it must not be deleted directly.
        session->deleteLater();
        if (!shuttingDown) {
            emit recorderMessage(message);
            emit recordingsChanged();
        }
    });
    recordings.append(session);
    emit recordingsChanged();
    return session;
}

bool RecorderManager::stopRecording(const QString &url)
{
    RecordingSession *session = recordingOf(url);
    if (!session)
        return false;
    // Only asks for the stop; the session leaves the list when its ended signal is handled.
    session->stop();
    return true;
}

void RecorderManager::stopAll(int timeoutMs)
{
    // Loops over a copy, since a session that ends during the wait is removed from recordings by
    // its handler.
    const QList<RecordingSession *> running = recordings;
    // The sessions are stopped one after another, each with the full timeout: three that hang
    // could take about 9 seconds at 3000 ms.
    for (RecordingSession *session : running)
        session->stopAndWait(timeoutMs);
}
