/*
 * Holds planned recordings and wake-ups, works out when they are due and stores them in a text
 * file. A Schedule keeps only its first start and a repeat rule; later times are computed on
 * demand by latestStartAtOrBefore, on which runningAt rests. ScheduleList reads lines into entries
 * and writes them back in the same field order, with parseRepeat and repeatText as each other's
 * counterpart. Lines it cannot use are carried along as text, so a save does not lose them.
 */
#include "recorder/schedule.h"

#include "browser/streamschemes.h"
#include "storage/checkedsave.h"
#include "storage/textlines.h"

#include <QFile>
#include <QFileInfo>

namespace {
constexpr qint64 maxFileSize = 1024 * 1024;
// One day, the distance between two daily starts; runningAt looks at the latest start only and
// would not see an older run still going on.
constexpr int maxMinutes = 24 * 60;
const char *const dayNames[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};

// Tabs and line breaks separate fields and entries in the file, so inside a field they become
// blanks. Used on reading and on writing.
QString clean(const QString &field)
{
    QString text = field.left(512);
    for (QChar &c : text)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    return text.trimmed();
}

bool dayMatches(const Schedule &s, const QDate &day)
{
    switch (s.repeat) {
    case Schedule::Once: return day == s.start.date();
    case Schedule::Daily: return true;
    case Schedule::Weekdays: return day.dayOfWeek() <= 5;
    // Qt counts Monday as 1, so Wednesday is day 3 and tests bit 1 << 2, which is 4.
    case Schedule::Weekly: return s.weekDays & (1 << (day.dayOfWeek() - 1));
    }
    return false;
}
} // namespace

// Walks back from the day of "at" over eight days, today included. Eight are needed for a weekly
// schedule: on Monday at 19:00, one set for Mondays at 20:00 last began seven days ago. The first
// start has to match the rule as well: "weekly:mon" with a start on a Wednesday first begins the
// Monday after.
QDateTime Schedule::latestStartAtOrBefore(const QDateTime &at) const
{
    if (!start.isValid() || at < start)
        return QDateTime();
    if (repeat == Once)
        return start;
    // Every repeat begins at the first start's time of day, on a day that matches.
    for (QDate day = at.date(); day >= start.date() && day > at.date().addDays(-8); day = day.addDays(-1)) {
        const QDateTime begin(day, start.time());
        if (begin <= at && begin >= start && dayMatches(*this, day))
            return begin;
    }
    return QDateTime();
}

bool Schedule::runningAt(const QDateTime &at, QDateTime *begin) const
{
    const QDateTime latest = latestStartAtOrBefore(at);
    // The end is exclusive: 60 minutes from 20:00 still run at 20:59:59 but not at 21:00. begin is
    // written only when the answer is true.
    if (!latest.isValid() || at >= endOf(latest))
        return false;
    if (begin)
        *begin = latest;
    return true;
}

QString Schedule::repeatText() const
{
    switch (repeat) {
    case Once: return QStringLiteral("once");
    case Daily: return QStringLiteral("daily");
    case Weekdays: return QStringLiteral("weekdays");
    case Weekly: {
        QStringList days;
        for (int d = 0; d < 7; ++d)
            if (weekDays & (1 << d))
                days << QLatin1String(dayNames[d]);
        return QStringLiteral("weekly:") + days.join(QLatin1Char(','));
    }
    }
    return QString();
}

// The text must match exactly, in lower case. "weekly:mon,wed" gives 1 | 4 = 5, a day named twice
// changes nothing, and "weekly:" without days is refused. On false the outputs may already be
// changed, so they are not to be used.
bool Schedule::parseRepeat(const QString &text, Repeat &repeat, int &weekDays)
{
    weekDays = 0;
    if (text == QLatin1String("once"))
        repeat = Once;
    else if (text == QLatin1String("daily"))
        repeat = Daily;
    else if (text == QLatin1String("weekdays"))
        repeat = Weekdays;
    else if (text.startsWith(QLatin1String("weekly:"))) {
        repeat = Weekly;
        for (const QString &day : text.mid(7).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            int d = 0;
            while (d < 7 && day != QLatin1String(dayNames[d]))
                ++d;
            if (d == 7)
                return false;
            weekDays |= 1 << d;
        }
        return weekDays != 0;
    } else
        return false;
    return true;
}

QString ScheduleList::problemWith(const Schedule &s)
{
    // The same address test as in RecordingSession::start, so an entry that could not be recorded
    // is refused here already.
    if (s.url.startsWith(QLatin1Char('-')) || !StreamSchemes::isNetworkStream(s.url))
        return QStringLiteral("not a network stream");
    if (!s.start.isValid())
        return QStringLiteral("no start time");
    if (s.minutes < 1 || s.minutes > maxMinutes)
        return QStringLiteral("the length must be 1 to %1 minutes").arg(maxMinutes);
    if (s.repeat == Schedule::Weekly && s.weekDays == 0)
        return QStringLiteral("weekly without days");
    return QString();
}

bool ScheduleList::load(const QString &path, QStringList *problems)
{
    file = path;
    // Emptied before reading, so a failed load leaves no entries of an earlier file.
    list.clear();
    kept.clear();
    auto problem = [&](int line, const QString &what) {
        if (problems)
            problems->append(textLineProblem(path, line, what));
    };
    QStringList lines;
    QString error;
    if (!readTextLines(path, maxFileSize, lines, error)) {
        problem(0, error);
        return false;
    }
    for (int i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        if (line.trimmed().isEmpty())
            continue;
        if (line.startsWith(QLatin1Char('#'))) {
            kept.append(line);
            continue;
        }
        const QStringList f = line.split(QLatin1Char('\t'));
        Schedule s;
        QString why;
        bool ok = false;
        // Empty fields count too, so an entry that has not run yet still has seven, with nothing
        // in the fifth.
        if (f.size() != 7) {
            why = QStringLiteral("not seven fields separated by tabs");
        } else if (f[0] != QLatin1String("record") && f[0] != QLatin1String("play")) {
            why = QStringLiteral("the kind must be record or play");
        } else {
            s.kind = f[0] == QLatin1String("play") ? Schedule::Play : Schedule::Record;
            s.start = QDateTime::fromString(f[1], Qt::ISODate);
            s.minutes = f[2].toInt(&ok);
            // Not checked: an empty or unreadable time gives an invalid QDateTime, which save()
            // writes as an empty field.
            s.handled = QDateTime::fromString(f[4], Qt::ISODate);
            s.name = clean(f[5]);
            s.url = clean(f[6]);
            if (!ok)
                why = QStringLiteral("the length is not a number of minutes");
            else if (!Schedule::parseRepeat(f[3], s.repeat, s.weekDays))
                why = QStringLiteral("the repeat must be once, daily, weekdays or weekly:mon,tue,...");
            else
                why = problemWith(s);
        }
        if (!why.isEmpty()) {
            // i counts from 0, the reported line numbers from 1. The line is kept unchanged and is
            // therefore reported again at the next load.
            problem(i + 1, why + QStringLiteral(" (kept as it is)"));
            kept.append(line);
            continue;
        }
        list.append(s);
    }
    return true;
}

bool ScheduleList::save(QString &reason) const
{
    QByteArray text;
    // Kept lines go out first, so comments that stood between schedules move to the top of the
    // file.
    for (const QString &line : kept)
        text += line.toUtf8() + '\n';
    for (const Schedule &s : list) {
        const QStringList fields{s.kind == Schedule::Play ? QStringLiteral("play") : QStringLiteral("record"),
                                 s.start.toString(Qt::ISODate), QString::number(s.minutes),
                                 s.repeatText(), s.handled.toString(Qt::ISODate), clean(s.name),
                                 clean(s.url)};
        text += fields.join(QLatin1Char('\t')).toUtf8() + '\n';
    }
    return CheckedSave::replace(file, text, reason);
}
