// Recording what plays, and what the screen shows of the running recordings.
#include "streambrowser.h"

#include "browser/streamschemes.h"
#include "player/streamstatus.h"
#include "recorder/recordermanager.h"
#include "recorder/recordingsession.h"

void StreamBrowser::toggleRecording()
{
    const QString url = player->getStreamUrl();
    const QString name = player->getStreamName().isEmpty() ? url : player->getStreamName();
    if (RecordingSession *running = recorderManager->recordingOf(url)) {
        running->stop();
        return; // the manager says when the file is complete
    }
    switch (player->getStatus()) {
    case StreamStatus::Starting:
    case StreamStatus::Buffering:
    case StreamStatus::Playing:
    case StreamStatus::Paused:
        break;
    default:
        reportEvent(QStringLiteral("Nothing to record: play a network stream first"), QString());
        return;
    }
    if (!StreamSchemes::isNetworkStream(url)) {
        reportEvent(QStringLiteral("Not recorded: not a network stream"), url);
        return;
    }
    QString reason;
    RecordingSession *session = recorderManager->startRecording(
        name, url, player->getStreamInfo(StreamStatus::InfoAudioCodec), reason);
    if (!session) {
        reportEvent(QStringLiteral("Not recorded: ") + reason, name);
        return;
    }
    reportEvent(QStringLiteral("Recording ") + name, session->getFile());
}

bool StreamBrowser::isRecording(const QString &url) const
{
    return recorderManager->recordingOf(url) != nullptr;
}

QString StreamBrowser::getRecordingSummary() const
{
    const QList<RecordingSession *> running = recorderManager->getRecordings();
    if (running.isEmpty())
        return QString();
    qint64 longest = 0;
    qint64 bytes = 0;
    for (const RecordingSession *session : running) {
        longest = qMax(longest, session->elapsedMs());
        bytes += session->fileSize();
    }
    const qint64 seconds = longest / 1000;
    QString time = QStringLiteral("%1:%2")
                       .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
                       .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (seconds >= 3600)
        time.prepend(QString::number(seconds / 3600) + QLatin1Char(':'));
    const QString size = bytes >= 1024 * 1024
                             ? QStringLiteral("%1 MB").arg(double(bytes) / (1024 * 1024), 0, 'f', 1)
                             : QStringLiteral("%1 kB").arg(bytes / 1024);
    QString text = QStringLiteral("REC %1  %2").arg(time, size);
    if (running.size() > 1)
        text += QStringLiteral("  (%1)").arg(running.size());
    return text;
}

void StreamBrowser::slotRecordingsChanged()
{
    emit eventRecorderActive(!recorderManager->getRecordings().isEmpty());
}

void StreamBrowser::slotRecorderMessage(QString message)
{
    reportEvent(message, QString());
}
