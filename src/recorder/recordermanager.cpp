#include "recorder/recordermanager.h"

#include "recorder/recorder.h"

RecorderManager::RecorderManager(QObject *owner, StreamStorage *storage)
    : QObject(nullptr), owner(owner), storage(storage), timer(this)
{
    connect(&timer, &QTimer::timeout, this, qOverload<>(&RecorderManager::timerEvent));
    timer.start(10000);
}

RecorderManager::~RecorderManager()
{
    shuttingDown = true;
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
