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
constexpr int formMode = 5;
constexpr int stepMinutes = 15;
constexpr int maxMinutes = 24 * 60;
// Folder actions of the form and of the Schedules folder.
constexpr unsigned int saveAction = 42;
constexpr unsigned int cancelAction = 43;
constexpr unsigned int deleteAction = 41;
enum FormRow { StartRow, LengthRow, RepeatRow, KindRow };
const QString kVirtual = QStringLiteral("virtual");
} // namespace

void StreamBrowser::openScheduleForm()
{
    StreamItem *item = currentItem();
    const QString url = item ? item->getValue(QStringLiteral("url")) : QString();
    if (treeMode == formMode)
        return;
    if (!item || url.startsWith(QLatin1Char('-')) || !StreamSchemes::isNetworkStream(url)) {
        reportEvent(QStringLiteral("Only a network stream can be scheduled"), url);
        return;
    }
    form = Schedule();
    form.name = item->getValueMap().value(QStringLiteral("station"), item->getName());
    form.url = url;
    // The next quarter hour.
    const QDateTime now = QDateTime::currentDateTime();
    const int minute = (now.time().minute() / stepMinutes + 1) * stepMinutes;
    form.start = QDateTime(now.date(), QTime(now.time().hour(), 0)).addSecs(qint64(minute) * 60);
    form.minutes = 60;

    formTree.clearObjectList();
    auto *folder = new StreamFolder(QStringLiteral("schedule"));
    folder->setValue(QStringLiteral("caption"), QStringLiteral("Schedule: ") + form.name);
    formTree.addObjectToList(folder);
    for (int row = StartRow; row <= KindRow; ++row)
        (new StreamItem(folder, QString(), QString(), QStringLiteral("Left and Right change it"),
                        QString()))
            ->setAction(0);
    (new StreamItem(folder, QStringLiteral("save"), QString(), QString(), QString()))->setAction(saveAction);
    (new StreamItem(folder, QStringLiteral("cancel"), QString(), QString(), QString()))->setAction(cancelAction);
    showFormValues();
    currentTree = &formTree;
    previousTreeMode = treeMode;
    treeMode = formMode;
    emit eventItemTreeSwitchedTo(formMode);
    emit eventValuesUpdated(2);
}

void StreamBrowser::showFormValues()
{
    StreamFolder *folder = formTree.getStreamFolder();
    if (!folder)
        return;
    const QString texts[] = {
        QStringLiteral("start: ") + form.start.toString(QStringLiteral("ddd yyyy-MM-dd HH:mm")),
        QStringLiteral("length: %1 minutes").arg(form.minutes),
        QStringLiteral("repeat: ") + form.repeatText(),
        QStringLiteral("kind: ") + (form.kind == Schedule::Play ? QStringLiteral("play (wake-up)")
                                                                : QStringLiteral("record")),
    };
    for (int row = StartRow; row <= KindRow; ++row)
        folder->getObjectAt(row)->setName(texts[row]);
    emit eventValuesUpdated(3);
}

bool StreamBrowser::handleFormKey(int code)
{
    if (code == 6) { // Escape
        closeScheduleForm();
        return true;
    }
    if (code != 3 && code != 4)
        return false;
    StreamFolder *folder = formTree.getStreamFolder();
    const int row = folder ? folder->getIndex() : -1;
    const int step = code == 4 ? 1 : -1;
    switch (row) {
    case StartRow:
        form.start = form.start.addSecs(qint64(step) * stepMinutes * 60);
        if (form.start < QDateTime::currentDateTime())
            form.start = form.start.addSecs(qint64(stepMinutes) * 60);
        if (form.repeat == Schedule::Weekly)
            form.weekDays = 1 << (form.start.date().dayOfWeek() - 1);
        break;
    case LengthRow:
        form.minutes = qBound(stepMinutes, form.minutes + step * stepMinutes, maxMinutes);
        break;
    case RepeatRow: {
        const int next = (int(form.repeat) + (step > 0 ? 1 : 3)) % 4;
        form.repeat = Schedule::Repeat(next);
        form.weekDays = form.repeat == Schedule::Weekly ? 1 << (form.start.date().dayOfWeek() - 1) : 0;
        break;
    }
    case KindRow:
        form.kind = form.kind == Schedule::Play ? Schedule::Record : Schedule::Play;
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
    if (!recorderManager->addSchedule(form, reason)) {
        reportEvent(QStringLiteral("Not scheduled: ") + reason, form.name);
        return;
    }
    reportEvent(QStringLiteral("Scheduled: %1 %2").arg(form.kind == Schedule::Play ? QStringLiteral("wake-up with")
                                                                                  : QStringLiteral("recording of"),
                                                        form.name),
                form.start.toString(QStringLiteral("ddd yyyy-MM-dd HH:mm")) + QStringLiteral(", ")
                    + form.repeatText());
    closeScheduleForm();
}

void StreamBrowser::closeScheduleForm()
{
    if (treeMode != formMode)
        return;
    treeMode = previousTreeMode;
    currentTree = treeOfMode(treeMode);
    emit eventItemTreeSwitchedTo(treeMode);
    emit eventValuesUpdated(2);
    emit eventValuesUpdated(3);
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
        item->setAction(deleteAction);
        item->setValue(QStringLiteral("schedule"), QString::number(i));
    }
    folder->setIndex(qMin(index, folder->getObjectCount() - 1));
    pendingDelete = -1;
    emit eventValuesUpdated(2);
}

void StreamBrowser::deleteSelectedSchedule()
{
    StreamItem *item = currentItem();
    if (!item)
        return;
    const int index = item->getValueMap().value(QStringLiteral("schedule")).toInt();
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
    auto level = std::make_shared<int>(5);
    player->setVolume(*level);
    connect(ramp, &QTimer::timeout, this, [this, ramp, level, target] {
        *level = qMin(target, *level + qMax(1, target / wakeSteps));
        player->setVolume(*level);
        if (*level >= target || player->getStatus() != StreamStatus::Playing)
            ramp->deleteLater();
    });
    ramp->start(wakeStepMs);
    player->toggleFullScreen(true);
}
