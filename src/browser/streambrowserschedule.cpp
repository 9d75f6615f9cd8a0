// Schedules in the browser: the form a station is planned with, the Schedules folder, the
// manager's messages and the wake-up.
#include "streambrowser.h"

#include "browser/streamschemes.h"
#include "player/streamstatus.h"
#include "recorder/recordermanager.h"
#include "recorder/schedule.h"
#include "tree/streamfolder.h"
#include "tree/streamitem.h"

#include <QTimer>

namespace {
// Plans, lists and deletes schedules, and starts the stream of a wake-up. The form is a tree of
// its own: openScheduleForm sets defaults in scheduleForm and builds the rows, handleFormKey
// changes the value of the selected row, and showFormValues writes the values into the row names.
// Saving hands the form to the recorder manager and closes it only on success. The Schedules
// folder mirrors the manager's list by position, which deletion relies on. A wake-up starts the
// player and sets a flag; the volume ramp begins when streamStatusChanged sees the stream play.
constexpr int stepMinutes = 15;
constexpr int maxMinutes = 24 * 60;
// The values are also the row positions in the form's folder, so their order must match the order
// in which openScheduleForm adds the rows and showFormValues lists its texts.
enum FormRow { StartRow, LengthRow, RepeatRow, KindRow };
const QString kVirtual = QStringLiteral("virtual");
} // namespace

void StreamBrowser::openScheduleForm()
{
    StreamItem *item = currentItem();
    const QString url = item ? item->getValue(QStringLiteral("url")) : QString();
    // Opening the form again would store ScheduleForm as previousTreeMode, and closing would then
    // lead back to the form.
    if (treeMode == TreeMode::ScheduleForm)
        return;
    if (!item || url.startsWith(QLatin1Char('-')) || !StreamSchemes::isNetworkStream(url)) {
        reportEvent(QStringLiteral("Only a network stream can be scheduled"), url);
        return;
    }
    scheduleForm = Schedule();
    scheduleForm.name = item->getValueMap().value(QStringLiteral("station"), item->getName());
    scheduleForm.url = url;
    // The next quarter hour.
    const QDateTime now = QDateTime::currentDateTime();
    // The result is later than now, even on a quarter: 10:07 gives 15, 10:15 gives 30 and 10:52
    // gives 60. The minutes are added to the full hour, so 60 carries over to 11:00, and at 23:50
    // to midnight of the next day.
    const int minute = (now.time().minute() / stepMinutes + 1) * stepMinutes;
    scheduleForm.start = QDateTime(now.date(), QTime(now.time().hour(), 0)).addSecs(qint64(minute) * 60);
    scheduleForm.minutes = 60;

    scheduleTree.clearObjectList();
    auto *folder = new StreamFolder(QStringLiteral("schedule"));
    folder->setValue(QStringLiteral("caption"), QStringLiteral("Schedule: ") + scheduleForm.name);
    scheduleTree.addObjectToList(folder);
    for (int row = StartRow; row <= KindRow; ++row)
        (new StreamItem(folder, QString(), QString(), QStringLiteral("Left and Right change it"),
                        QString()))
            ->setAction(FolderAction::NoCommand);
    (new StreamItem(folder, QStringLiteral("save"), QString(), QString(), QString()))->setAction(FolderAction::SaveScheduleForm);
    (new StreamItem(folder, QStringLiteral("cancel"), QString(), QString(), QString()))->setAction(FolderAction::CancelScheduleForm);
    showFormValues();
    currentTree = &scheduleTree;
    // Must be saved before treeMode changes, as closeScheduleForm returns to it.
    previousTreeMode = treeMode;
    treeMode = TreeMode::ScheduleForm;
    emit eventItemTreeSwitchedTo(TreeMode::ScheduleForm);
    emit eventValuesUpdated(ValuesUpdate::FolderList);
}

void StreamBrowser::showFormValues()
{
    StreamFolder *folder = scheduleTree.getStreamFolder();
    if (!folder)
        return;
    const QString texts[] = {
        QStringLiteral("start: ") + scheduleForm.start.toString(QStringLiteral("ddd yyyy-MM-dd HH:mm")),
        QStringLiteral("length: %1 minutes").arg(scheduleForm.minutes),
        QStringLiteral("repeat: ") + scheduleForm.repeatText(),
        QStringLiteral("kind: ") + (scheduleForm.kind == Schedule::Play ? QStringLiteral("play (wake-up)")
                                                                : QStringLiteral("record")),
    };
    for (int row = StartRow; row <= KindRow; ++row)
        folder->getObjectAt(row)->setName(texts[row]);
    emit eventValuesUpdated(ValuesUpdate::ItemList);
}

// True means the form has used the key; false leaves it to the caller. NextFolder steps the
// selected value forward, PrevFolder back.
bool StreamBrowser::handleFormKey(int code)
{
    if (code == BrowserKey::Escape) {
        closeScheduleForm();
        return true;
    }
    if (code != BrowserKey::PrevFolder && code != BrowserKey::NextFolder)
        return false;
    StreamFolder *folder = scheduleTree.getStreamFolder();
    const int row = folder ? folder->getIndex() : -1;
    const int step = code == BrowserKey::NextFolder ? 1 : -1;
    switch (row) {
    case StartRow:
        scheduleForm.start = scheduleForm.start.addSecs(qint64(step) * stepMinutes * 60);
        // A step back into the past is undone: at 10:07, going back from 10:15 gives 10:00, which
        // is put forward to 10:15 again.
        if (scheduleForm.start < QDateTime::currentDateTime())
            scheduleForm.start = scheduleForm.start.addSecs(qint64(stepMinutes) * 60);
        // The weekday bit follows the start, so a step past midnight must move it too. Qt counts
        // Monday as 1, so Monday is bit 0 and Wednesday is 1 << 2 = 4.
        if (scheduleForm.repeat == Schedule::Weekly)
            scheduleForm.weekDays = 1 << (scheduleForm.start.date().dayOfWeek() - 1);
        break;
    case LengthRow:
        scheduleForm.minutes = qBound(stepMinutes, scheduleForm.minutes + step * stepMinutes, maxMinutes);
        break;
    case RepeatRow: {
        // Adding 3 modulo 4 is a step back without a negative remainder: from 0 it gives 3, from 2
        // it gives 1.
        const int next = (int(scheduleForm.repeat) + (step > 0 ? 1 : 3)) % 4;
        scheduleForm.repeat = Schedule::Repeat(next);
        scheduleForm.weekDays = scheduleForm.repeat == Schedule::Weekly ? 1 << (scheduleForm.start.date().dayOfWeek() - 1) : 0;
        break;
    }
    case KindRow:
        scheduleForm.kind = scheduleForm.kind == Schedule::Play ? Schedule::Record : Schedule::Play;
        break;
    default:
        return true; // save and cancel have no values
    }
    showFormValues();
    return true;
}

void StreamBrowser::saveScheduleForm()
{
    QString reason;
    if (!recorderManager->addSchedule(scheduleForm, reason)) {
        reportEvent(QStringLiteral("Not scheduled: ") + reason, scheduleForm.name);
        return;
    }
    reportEvent(QStringLiteral("Scheduled: %1 %2").arg(scheduleForm.kind == Schedule::Play ? QStringLiteral("wake-up with")
                                                                                  : QStringLiteral("recording of"),
                                                        scheduleForm.name),
                scheduleForm.start.toString(QStringLiteral("ddd yyyy-MM-dd HH:mm")) + QStringLiteral(", ")
                    + scheduleForm.repeatText());
    closeScheduleForm();
}

void StreamBrowser::closeScheduleForm()
{
    if (treeMode != TreeMode::ScheduleForm)
        return;
    treeMode = previousTreeMode;
    currentTree = treeOfMode(treeMode);
    emit eventItemTreeSwitchedTo(treeMode);
    emit eventValuesUpdated(ValuesUpdate::FolderList);
    emit eventValuesUpdated(ValuesUpdate::ItemList);
}

void StreamBrowser::refreshSchedulesFolder()
{
    if (listBuilder)
        return;
    const QList<Schedule> &list = recorderManager->getSchedules();
    StreamFolder *folder = virtualFolder(QStringLiteral("schedules"), QStringLiteral("Schedules"), !list.isEmpty());
    if (!folder)
        return;
    const int index = folder->getIndex();
    folder->clearObjectList();
    folder->setValue(QStringLiteral("caption"), QStringLiteral("Planned recordings and wake-ups; Enter twice deletes"));
    for (int i = 0; i < list.size(); ++i) {
        const Schedule &s = list.at(i);
        auto *item = new StreamItem(folder,
                                    (s.kind == Schedule::Play ? QStringLiteral("wake-up: ") : QStringLiteral("record: ")) + s.name,
                                    s.url,
                                    s.start.toString(QStringLiteral("ddd yyyy-MM-dd HH:mm")) + QStringLiteral(", %1 minutes, ").arg(s.minutes)
                                        + s.repeatText(),
                                    QString());
        item->setPrefix(QStringLiteral("S"));
        item->setAction(FolderAction::DeleteSchedule);
        // The position in the manager's list, which deleteSelectedSchedule passes to
        // removeSchedule. It holds only until that list changes, so the folder must be rebuilt
        // then.
        item->setValue(QStringLiteral("schedule"), QString::number(i));
    }
    folder->setIndex(qMin(index, folder->getObjectCount() - 1));
    // The rows may now stand for other schedules, so a first Enter from before the rebuild must
    // not count as confirmation.
    pendingDelete = -1;
    emit eventValuesUpdated(ValuesUpdate::FolderList);
}

void StreamBrowser::deleteSelectedSchedule()
{
    StreamItem *item = currentItem();
    if (!item)
        return;
    const int index = item->getValueMap().value(QStringLiteral("schedule")).toInt();
    // The first Enter only remembers the position; a second on the same schedule deletes it. Enter
    // on another one starts over with that one.
    if (pendingDelete != index) {
        pendingDelete = index;
        reportEvent(QStringLiteral("Press Enter again to delete this schedule"), item->getName());
        return;
    }
    pendingDelete = -1;
    QString reason;
    const QString name = item->getName();
    if (!recorderManager->removeSchedule(index, reason))
        reportEvent(QStringLiteral("Not deleted: ") + reason, name);
    else
        reportEvent(QStringLiteral("Schedule deleted"), name);
}

void StreamBrowser::slotWakeUp(QString name, QString url)
{
    // The volume rises from low; a video goes full screen.
    player->initStream(url, name, QString(), QString(), QString(), QString());
    wakeRising = true;
    reportEvent(QStringLiteral("Good morning: ") + name, url);
}

// Called at each start of play, but acts once per wake-up. The ramp begins at 5 and grows by at
// least 1 per tick up to the volume the player reports; an unknown volume, or one below 20, is
// replaced by 80, so the stream does not stay nearly silent.
void StreamBrowser::riseVolumeAfterWakeUp()
{
    if (!wakeRising)
        return;
    wakeRising = false;
    bool known = false;
    int target = player->getStreamInfo(StreamStatus::InfoVolume).toInt(&known);
    if (!known || target < 20)
        target = 80;
    auto *ramp = new QTimer(this);
    // Shared, since the timer's function still changes the level after this method has returned.
    auto level = std::make_shared<int>(5);
    player->setVolume(*level);
    connect(ramp, &QTimer::timeout, this, [this, ramp, level, target] {
        *level = qMin(target, *level + qMax(1, target / wakeSteps));
        player->setVolume(*level);
        // Any status but Playing ends the ramp too, so a pause during the rise leaves the volume
        // at the level reached.
        if (*level >= target || player->getStatus() != StreamStatus::Playing)
            ramp->deleteLater();
    });
    ramp->start(wakeStepMs);
    player->toggleFullScreen(true);
}
