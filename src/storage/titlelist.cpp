/*
 * Keeps a bounded list of titles, oldest first, and moves it between memory and a tab-separated
 * file. load() sorts the lines into list, for valid titles, and kept, for comments and lines of
 * another form; save() writes both to the path that load() or setPath() stored. load() and add()
 * pass the text fields through clean(), on which the file format relies. add() changes memory
 * alone, so a title lasts only once save() has run.
 */
#include "storage/titlelist.h"

#include "storage/checkedsave.h"
#include "storage/textlines.h"

#include <QFile>
#include <QFileInfo>

namespace {
// A title file is small; anything much larger is not ours to read whole.
constexpr qint64 maxFileSize = 16 * 1024 * 1024;
constexpr int maxFieldLength = 512;
constexpr int maxKeptLines = 1000;
} // namespace

QString TitleList::clean(const QString &field)
{
    // Tabs and line feeds are control characters; left in, they would split a field or a line at
    // the next load. Trimming comes last because it also removes the spaces put in at either end.
    QString text = field.left(maxFieldLength);
    for (QChar &c : text) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    }
    return text.trimmed();
}

bool TitleList::load(const QString &path, QStringList *problems)
{
    // Set before reading, so after a failed load path() names this file while the list is empty.
    file = path;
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
            if (kept.size() < maxKeptLines)
                kept.append(line);
            continue;
        }
        // Any count other than four leaves entry.at invalid, so the test below treats the line as
        // one of another form.
        const QStringList fields = line.split(QLatin1Char('\t'));
        Entry entry;
        if (fields.size() == 4) {
            entry.at = QDateTime::fromString(fields[0], Qt::ISODate);
            entry.station = clean(fields[1]);
            entry.url = clean(fields[2]);
            entry.title = clean(fields[3]);
        }
        if (!entry.at.isValid() || entry.title.isEmpty()) {
            problem(i + 1, QStringLiteral("not of the form time, station, address, title (kept as it is)"));
            if (kept.size() < maxKeptLines)
                kept.append(line);
            continue;
        }
        list.append(entry);
    }
    // The oldest stand in front: with maxEntries 3, five loaded titles leave the last three.
    while (list.size() > maxEntries)
        list.removeFirst();
    return true;
}

bool TitleList::save(QString &reason) const
{
    QByteArray text;
    // Comments that stood between titles move to the top of the file here.
    for (const QString &line : kept)
        text += line.toUtf8() + '\n';
    for (const Entry &e : list)
        text += (e.at.toString(Qt::ISODate) + QLatin1Char('\t') + e.station + QLatin1Char('\t')
                 + e.url + QLatin1Char('\t') + e.title)
                    .toUtf8()
                + '\n';
    return CheckedSave::replace(file, text, reason);
}

void TitleList::add(const Entry &entry)
{
    Entry e{entry.at, clean(entry.station), clean(entry.url), clean(entry.title)};
    if (e.title.isEmpty())
        return;
    list.append(e);
    while (list.size() > maxEntries)
        list.removeFirst();
}

// Compares exactly with stored fields, which went through clean(); a caller holding raw text, say
// with a tab in it, must clean it first to get a match.
bool TitleList::contains(const QString &url, const QString &title) const
{
    for (const Entry &e : list)
        if (e.url == url && e.title == title)
            return true;
    return false;
}

QList<TitleList::Entry> TitleList::latest(int count, const QString &url) const
{
    QList<Entry> out;
    // For titles A, B, C with addresses u1, u2, u1, latest(2, "u1") walks from the back and gives
    // C, A. A count of zero or less gives an empty list.
    for (auto it = list.crbegin(); it != list.crend() && out.size() < count; ++it)
        if (url.isEmpty() || it->url == url)
            out.append(*it);
    return out;
}

// Leaves out the address and the seconds and uses spaces for tabs, so load() would not read this
// text back as titles.
QByteArray TitleList::exportText() const
{
    QByteArray text;
    for (const Entry &e : list)
        text += (e.at.toString(QStringLiteral("yyyy-MM-dd HH:mm")) + QStringLiteral("  ") + e.station
                 + QStringLiteral("  ") + e.title)
                    .toUtf8()
                + '\n';
    return text;
}
