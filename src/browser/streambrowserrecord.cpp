// Recording what plays, and what the screen shows of the running recordings.
#include "streambrowser.h"

#include "browser/streamschemes.h"
#include "player/streamstatus.h"
#include "recorder/recordermanager.h"
#include "recorder/recordingsession.h"
#include "tree/streamfolder.h"
#include "tree/streamitem.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

// Starts and stops the recording of what the player plays, and turns the recorder manager's state
// into a status line and a folder of the stored tree. The address of the playing stream is the key
// to its session, so the same call stops a running recording or starts a new one.
// slotRecordingsChanged rebuilds the folder from the files on disk and reports whether a recording
// runs. That folder is found by a value stored in it, which virtualFolder sets when it creates
// one.
void StreamBrowser::toggleRecording()
{
    const QString url = player->getStreamUrl();
    const QString name = player->getStreamName().isEmpty() ? url : player->getStreamName();
    // Looked up before the player's status is checked, so a running recording can be stopped
    // whatever that status is.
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

// The time is that of the longest recording, the size the sum of them all. 3,725,000 ms gives 3725
// s, so minutes and seconds read 02:05 and the hour is put in front: 1:02:05. No recording gives a
// null string.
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
    // 1,572,864 bytes show as 1.5 MB; below 1 MB whole kilobytes are cut, not rounded, so 2047
    // bytes show as 1 kB.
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
    refreshRecordingsFolder();
    emit eventRecorderActive(!recorderManager->getRecordings().isEmpty());
}

void StreamBrowser::slotRecorderMessage(QString message)
{
    reportEvent(message, QString());
}

namespace {
// A listing of the recordings folder is bounded, whatever lies there.
constexpr int maxListedRecordings = 500;
const QString kVirtual = QStringLiteral("virtual");
} // namespace

// Matches the stored kind, not the name, so a user's folder that is also called Recordings is not
// taken for it. With create false a missing folder gives nullptr, and callers must check for it.
StreamFolder *StreamBrowser::virtualFolder(const QString &kind, const QString &name, bool create)
{
    for (int i = 0; i < storageTree.getObjectCount(); ++i) {
        auto *folder = qobject_cast<StreamFolder *>(storageTree.getObjectAt(i));
        if (folder && folder->getValueMap().value(kVirtual) == kind)
            return folder;
    }
    if (!create)
        return nullptr;
    auto *folder = new StreamFolder(name);
    folder->setValue(kVirtual, kind);
    storageTree.addObjectToList(folder);
    return folder;
}

bool StreamBrowser::isVirtualFolder(StreamObject *folder)
{
    return folder && folder->getValueMap().contains(kVirtual);
}

void StreamBrowser::refreshRecordingsFolder()
{
    if (listBuilder)
        return; // added once the list is complete
    QDir dir(recorderManager->getRecordingsFolder());
    QFileInfoList files;
    if (dir.exists()) {
        for (const QFileInfo &info : dir.entryInfoList(QDir::Files | QDir::Readable)) {
            if (info.suffix() != QLatin1String("cue"))
                files.append(info);
        }
    }
    // Created only when there is a file to list; an existing folder is still refreshed when the
    // last file is gone, and then ends up empty.
    StreamFolder *folder = virtualFolder(QStringLiteral("recordings"), QStringLiteral("Recordings"),
                                         !files.isEmpty());
    if (!folder)
        return;
    // The start is in the name; a file named otherwise goes by its own times.
    static const QRegularExpression stamp(
        QStringLiteral(" (\\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d)(?: \\(\\d+\\))?$"));
    // "Jazz 2024-05-01 18-30 (2).mp3" yields 2024-05-01 18:30. Digits that form no date, such as
    // month 13, fail isValid and fall through to the birth time, or to the last change where no
    // birth time is available.
    auto started = [](const QFileInfo &info) {
        const QRegularExpressionMatch m = stamp.match(info.completeBaseName());
        if (m.hasMatch()) {
            const QDateTime at = QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd HH-mm"));
            if (at.isValid())
                return at;
        }
        const QDateTime birth = info.birthTime();
        return birth.isValid() ? birth : info.lastModified();
    };
    // Newest first, so the cut below drops the oldest files.
    std::sort(files.begin(), files.end(), [&](const QFileInfo &a, const QFileInfo &b) {
        return started(a) > started(b);
    });
    if (files.size() > maxListedRecordings)
        files.erase(files.begin() + maxListedRecordings, files.end());

    // The row is read before the list is cleared and put back once it is filled, limited to the
    // last row: row 7 of a list now 5 long becomes 4. An empty list gives -1.
    const int index = folder->getIndex();
    folder->clearObjectList();
    folder->setValue(QStringLiteral("caption"), QStringLiteral("Recordings in ") + dir.path());
    for (const QFileInfo &info : std::as_const(files)) {
        const bool running = recorderManager->recordingOfFile(info.absoluteFilePath()) != nullptr;
        const QString size = QStringLiteral("%1 MB").arg(double(info.size()) / (1024 * 1024), 0, 'f', 1);
        auto *item = new StreamItem(folder, info.completeBaseName(), info.absoluteFilePath(),
                                    (running ? QStringLiteral("recording, ") : QString()) + size,
                                    QString());
        item->setPrefix(running ? QStringLiteral("R") : QStringLiteral("#"));
        item->setAction(FolderAction::PlayStream);
    }
    folder->setIndex(qMin(index, folder->getObjectCount() - 1));
    emit eventValuesUpdated(ValuesUpdate::FolderList);
}

// Does nothing unless the stored tree is current and stands on the recordings folder; the
// schedules folder is not rebuilt here.
void StreamBrowser::refreshCurrentVirtualFolder()
{
    if (currentTree != &storageTree)
        return;
    StreamFolder *folder = storageTree.getStreamFolder();
    if (!folder)
        return;
    // What the program fills itself is shown as it is now.
    if (folder->getValueMap().value(kVirtual) == QLatin1String("recordings"))
        refreshRecordingsFolder();
}
