#include "recorder/recordermanager.h"

#include "player/playerencap.h"
#include "recorder/recorder.h"
#include "recorder/recordingname.h"
#include "recorder/recordingsession.h"
#include "storage/settings.h"

#include <QDateTime>

namespace {
// What the end of the program waits for each player.
constexpr int shutdownWaitMs = 3000;
}

RecorderManager::RecorderManager(QObject *owner, StreamStorage *storage)
    : QObject(nullptr), owner(owner), storage(storage), timer(this)
{
    connect(&timer, &QTimer::timeout, this, qOverload<>(&RecorderManager::timerEvent));
    timer.start(10000);
}

RecorderManager::~RecorderManager()
{
    shuttingDown = true;
    stopAll(shutdownWaitMs);
    qDeleteAll(recordings);
    recordings.clear();
    qDeleteAll(recorders);
    recorders.clear();
}

bool RecorderManager::addRecorder(Recorder *recorder)
{
    if (!recorder || recorders.contains(recorder->getName()))
        return false;
    recorders.insert(recorder->getName(), recorder);
    return true;
}

int RecorderManager::getItemStatus(QString name)
{
    return recorders.contains(name) ? 0 : 2;
}

void RecorderManager::timerEvent()
{
    // Nothing schedules recordings yet: the walk is where a schedule check would go.
    for (Recorder *recorder : std::as_const(recorders))
        Q_UNUSED(recorder);
}

QString RecorderManager::getRecordingsFolder() const
{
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
    if (extensionTable.isNull()) {
        PlayerEncap encap;
        extensionTable = encap.getPlayerSys(QStringLiteral("recordextensions"));
        if (extensionTable.isNull())
            extensionTable = QStringLiteral("");
    }
    const QString extension = RecordingName::extensionFor(codec, url, extensionTable);
    auto *session = new RecordingSession(station, url, extension, getRecordingsFolder(),
                                         QDateTime::currentDateTime(), this);
    if (!session->start(reason)) {
        delete session;
        return nullptr;
    }
    connect(session, &RecordingSession::notice, this, &RecorderManager::recorderMessage);
    connect(session, &RecordingSession::ended, this, [this, session](QString message, bool) {
        recordings.removeAll(session);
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
    session->stop();
    return true;
}

void RecorderManager::stopAll(int timeoutMs)
{
    const QList<RecordingSession *> running = recordings;
    for (RecordingSession *session : running)
        session->stopAndWait(timeoutMs);
}
