#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// A list of "now playing" titles with their station and time, in a plain text file: the
// history of what played, or the titles the user liked. One title a line,
//   <ISO time> TAB <station> TAB <address> TAB <title>
// oldest first. Lines starting with "#" and lines of another form are kept as they are; the
// latter are reported with their number. The list is bounded: the oldest titles go first.
class TitleList
{
public:
    struct Entry
    {
        QDateTime at;
        QString station;
        QString url;
        QString title;
    };

    explicit TitleList(int maxEntries) : maxEntries(maxEntries) {}

    // Reads the file; problems get one line each ("history.txt line 3: ..."). A missing file
    // is an empty list.
    bool load(const QString &path, QStringList *problems = nullptr);
    // Saves the whole list through a checked replace; false with a reason on failure, the old
    // file then unchanged.
    bool save(QString &reason) const;

    void add(const Entry &entry);
    bool contains(const QString &url, const QString &title) const;
    const QList<Entry> &entries() const { return list; }
    // Newest first, at most count, of one address (all when url is empty).
    QList<Entry> latest(int count, const QString &url = QString()) const;
    QString path() const { return file; }
    void setPath(const QString &path) { file = path; }

    // "2026-12-24 20:03  Station  Artist - Song" a line, oldest first: for reading or sharing.
    QByteArray exportText() const;

    static QString clean(const QString &field);

private:
    int maxEntries;
    QString file;
    QList<Entry> list;
    QStringList kept; // comments and lines of another form, written first
};
