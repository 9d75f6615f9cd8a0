#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// One planned recording or wake-up: a station, when it begins, how long it lasts and how often
// it comes back.
struct Schedule
{
    enum Kind { Record, Play };
    enum Repeat { Once, Daily, Weekdays, Weekly };

    Kind kind = Record;
    QDateTime start;   // the first time it begins
    int minutes = 60;  // how long each time
    Repeat repeat = Once;
    int weekDays = 0;  // for Weekly: bit 1 << (day - 1), Monday is day 1
    QString name;
    QString url;
    QDateTime handled; // the start of the last time it ran or was reported missed

    // The start of the time that covers at, or the latest one that began before at (invalid
    // when none has begun yet).
    QDateTime latestStartAtOrBefore(const QDateTime &at) const;
    QDateTime endOf(const QDateTime &begin) const { return begin.addSecs(qint64(minutes) * 60); }
    // Whether a time of this schedule is under way at "at"; begin gets its start.
    bool runningAt(const QDateTime &at, QDateTime *begin = nullptr) const;

    QString repeatText() const;
    static bool parseRepeat(const QString &text, Repeat &repeat, int &weekDays);
};

// The schedule file: plain text, one schedule a line, fields separated by tabs:
//   kind  start  minutes  repeat  handled  name  address
// "#" lines and lines of another form are kept; the latter are reported with their number.
class ScheduleList
{
public:
    bool load(const QString &path, QStringList *problems = nullptr);
    bool save(QString &reason) const;

    QList<Schedule> &entries() { return list; }
    const QList<Schedule> &entries() const { return list; }
    QString path() const { return file; }
    void setPath(const QString &path) { file = path; }

    // Why the schedule cannot be kept ("" when it can): an address the recorder refuses, a
    // length of nothing, a weekly one without days.
    static QString problemWith(const Schedule &schedule);

private:
    QString file;
    QList<Schedule> list;
    QStringList kept;
};
