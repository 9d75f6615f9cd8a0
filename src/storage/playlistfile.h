#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// Playlist files in and out of the stream list: M3U, PLS, XSPF and OPML are read into entries,
// a folder or the whole list is written as M3U or OPML. Files come from outside: they are read
// up to a bound, and a file that is not a playlist is refused whole, saying which line.
class PlaylistFile
{
public:
    enum Format { Unknown, M3U, PLS, XSPF, OPML };

    struct Entry
    {
        QString name;
        QString url;
        QString descr;
    };
    // A folder's name and its entries, in the order of the list.
    using Folder = QPair<QString, QList<Entry>>;

    static constexpr qint64 kMaxFileSize = 4 * 1024 * 1024;

    // By the name's extension, else by the first bytes of the text.
    static Format formatOf(const QString &path, const QByteArray &text);
    // Every entry of a file, or false with error ("line 3: ...") and no entries. Relative
    // paths count from the file's folder (baseDir).
    static bool parse(const QByteArray &text, Format format, const QString &baseDir,
                      QList<Entry> &entries, QString &error);
    static bool read(const QString &path, QList<Entry> &entries, QString &error);

    static QByteArray toM3U(const QList<Folder> &folders);
    static QByteArray toOPML(const QString &title, const QList<Folder> &folders);
    // Written through the checked save: .opml as OPML, anything else as M3U.
    static bool write(const QString &path, const QString &title, const QList<Folder> &folders,
                      QString &error);
};
