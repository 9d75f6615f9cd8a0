/*
 * Turns M3U, PLS, XSPF and OPML text into a list of streams, and lists of folders into M3U or
 * OPML. Reading checks the size, picks the format by suffix or else by the first bytes, and runs
 * one parser, which stops at the first address ListChange::usableAddress refuses. The parsers fill
 * a list local to parse, so the caller's entries change only when the whole text was read and held
 * a stream. Writing builds the text in memory and hands it to CheckedSave.
 */
#include "storage/playlistfile.h"

#include "storage/checkedsave.h"
#include "storage/listchange.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <map>

namespace {
QString lineError(qint64 line, const QString &what)
{
    return QStringLiteral("line %1: %2").arg(line).arg(what);
}

// An address as the list keeps it: a relative path becomes the file beside the playlist.
QString resolved(const QString &url, const QString &baseDir)
{
    // A colon anywhere passes for a scheme or a drive letter, and the text is kept. Without one,
    // music/a.mp3 with baseDir /home/u becomes /home/u/music/a.mp3; an empty baseDir leaves it
    // relative.
    const QString trimmed = url.trimmed();
    if (!trimmed.contains(QLatin1Char(':')) && !QFileInfo(trimmed).isAbsolute() && !baseDir.isEmpty())
        return QDir(baseDir).absoluteFilePath(trimmed);
    return trimmed;
}

bool parseM3U(const QByteArray &text, const QString &baseDir, QList<PlaylistFile::Entry> &entries,
              QString &error)
{
    const QList<QByteArray> lines = text.split('\n');
    QString name;
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = QString::fromUtf8(lines[i]).trimmed();
        if (line.isEmpty())
            continue;
        if (line.startsWith(QLatin1Char('#'))) {
            if (line.startsWith(QLatin1String("#EXTINF:"), Qt::CaseInsensitive)) {
                // The first comma ends the length, so #EXTINF:-1,News, live gives the name "News,
                // live". Without a comma an earlier name is dropped.
                const qsizetype comma = line.indexOf(QLatin1Char(','));
                name = comma < 0 ? QString() : line.mid(comma + 1).trimmed();
            }
            continue;
        }
        const QString url = resolved(line, baseDir);
        if (!ListChange::usableAddress(url)) {
            error = lineError(i + 1, QStringLiteral("not an address or an existing file: ") + line.left(80));
            return false;
        }
        // With no title the last part of the path serves: an address ending in /live.mp3 is named
        // live.mp3.
        entries.append({name.isEmpty() ? QFileInfo(url).fileName() : name, url, QString()});
        // Otherwise the next address without an #EXTINF line would take this title.
        name.clear();
    }
    return true;
}

bool parsePLS(const QByteArray &text, const QString &baseDir, QList<PlaylistFile::Entry> &entries,
              QString &error)
{
    const QList<QByteArray> lines = text.split('\n');
    static const QRegularExpression entryKey(QStringLiteral("^(File|Title|Length)(\\d{1,6})$"),
                                             QRegularExpression::CaseInsensitiveOption);
    // Keyed by the number in the key, so FileN and TitleN meet in one entry whatever their order
    // in the text, and gaps in the numbers do no harm.
    std::map<int, PlaylistFile::Entry> numbered;
    bool header = false;
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = QString::fromUtf8(lines[i]).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (!header) {
            if (line.compare(QLatin1String("[playlist]"), Qt::CaseInsensitive) != 0) {
                error = lineError(i + 1, QStringLiteral("a PLS file starts with [playlist]"));
                return false;
            }
            header = true;
            continue;
        }
        // Split at the first =, so an address ending in ?id=5 keeps its own. A line that starts
        // with = has an empty key and is refused like one without any =.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0) {
            error = lineError(i + 1, QStringLiteral("not of the form key=value"));
            return false;
        }
        const QRegularExpressionMatch m = entryKey.match(line.left(eq).trimmed());
        if (!m.hasMatch())
            continue; // NumberOfEntries, Version
        const QString value = line.mid(eq + 1).trimmed();
        // Made on first mention, even by a Length line; entries left without an address are
        // dropped below. A repeated File or Title key overwrites the earlier value. The pattern
        // allows six digits at most, so toInt cannot overflow.
        PlaylistFile::Entry &entry = numbered[m.captured(2).toInt()];
        const QString key = m.captured(1).toLower();
        if (key == QLatin1String("file")) {
            entry.url = resolved(value, baseDir);
            if (!ListChange::usableAddress(entry.url)) {
                error = lineError(i + 1, QStringLiteral("not an address or an existing file: ") + value.left(80));
                return false;
            }
        } else if (key == QLatin1String("title")) {
            entry.name = value;
        }
    }
    // The map goes by rising number: File10 comes after File2, wherever the lines stood.
    for (auto &[number, entry] : numbered) {
        if (entry.url.isEmpty())
            continue;
        if (entry.name.isEmpty())
            entry.name = QFileInfo(entry.url).fileName();
        entries.append(entry);
    }
    return true;
}

// XSPF tracks (location, title, annotation) or OPML outlines (url or xmlUrl, text).
bool parseXml(const QByteArray &text, PlaylistFile::Format format, const QString &baseDir,
              QList<PlaylistFile::Entry> &entries, QString &error)
{
    QXmlStreamReader xml(text);
    const bool xspf = format == PlaylistFile::XSPF;
    bool rootSeen = false;
    PlaylistFile::Entry track;
    // Name of the element opened last, cleared at any end tag, so text that follows a closed
    // element is not added to a field.
    QString field;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QString tag = xml.name().toString().toLower();
            if (!rootSeen) {
                rootSeen = true;
                if (tag != (xspf ? QLatin1String("playlist") : QLatin1String("opml"))) {
                    error = lineError(xml.lineNumber(), QStringLiteral("not an %1 file").arg(xspf ? "XSPF" : "OPML"));
                    return false;
                }
                continue;
            }
            if (xspf) {
                // Also drops text gathered outside a track, such as the playlist's own title.
                if (tag == QLatin1String("track"))
                    track = {};
                field = tag;
            } else if (tag == QLatin1String("outline")) {
                const auto attributes = xml.attributes();
                QString url = attributes.value(QStringLiteral("url")).toString();
                if (url.isEmpty())
                    url = attributes.value(QStringLiteral("xmlUrl")).toString();
                // Its inner outlines arrive as start elements of their own, so nesting is
                // flattened and the folder's name is not kept.
                if (url.isEmpty())
                    continue; // a folder of outlines
                url = resolved(url, baseDir);
                if (!ListChange::usableAddress(url)) {
                    error = lineError(xml.lineNumber(), QStringLiteral("not an address or an existing file: ") + url.left(80));
                    return false;
                }
                QString name = attributes.value(QStringLiteral("text")).toString().simplified();
                if (name.isEmpty())
                    name = attributes.value(QStringLiteral("title")).toString().simplified();
                entries.append({name.isEmpty() ? url : name, url,
                                attributes.value(QStringLiteral("description")).toString().simplified()});
            }
        } else if (xspf && xml.isCharacters() && !xml.isWhitespace()) {
            const QString value = xml.text().toString().simplified();
            // Added rather than set, as the reader may hand over the text of one element in
            // several pieces.
            if (field == QLatin1String("location"))
                track.url += value;
            else if (field == QLatin1String("title"))
                track.name += value;
            else if (field == QLatin1String("annotation"))
                track.descr += value;
        } else if (xspf && xml.isEndElement()) {
            // The address is checked here, once the whole text of location is gathered. A track
            // without one is left out without an error.
            if (xml.name().toString().toLower() == QLatin1String("track") && !track.url.isEmpty()) {
                track.url = resolved(track.url, baseDir);
                if (!ListChange::usableAddress(track.url)) {
                    error = lineError(xml.lineNumber(), QStringLiteral("not an address or an existing file: ") + track.url.left(80));
                    return false;
                }
                if (track.name.isEmpty())
                    track.name = QFileInfo(track.url).fileName();
                entries.append(track);
            }
            field.clear();
        }
    }
    // atEnd is also true after an error, so malformed XML ends the loop and shows up here.
    if (xml.hasError()) {
        error = lineError(xml.lineNumber(), xml.errorString());
        return false;
    }
    return true;
}
} // namespace

PlaylistFile::Format PlaylistFile::formatOf(const QString &path, const QByteArray &text)
{
    // A known suffix wins over the content. Otherwise the start of the text decides: a list.txt
    // beginning with [playlist] is PLS, while bare addresses with no #EXTM3U line are Unknown.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("m3u") || suffix == QLatin1String("m3u8"))
        return M3U;
    if (suffix == QLatin1String("pls"))
        return PLS;
    if (suffix == QLatin1String("xspf"))
        return XSPF;
    if (suffix == QLatin1String("opml"))
        return OPML;
    const QByteArray start = text.left(512).trimmed().toLower();
    if (start.startsWith("[playlist]"))
        return PLS;
    // Searched for rather than expected first, since an XML declaration or a comment may precede
    // the root.
    if (start.contains("<opml"))
        return OPML;
    if (start.contains("<playlist"))
        return XSPF;
    if (start.startsWith("#extm3u"))
        return M3U;
    return Unknown;
}

bool PlaylistFile::parse(const QByteArray &text, Format format, const QString &baseDir,
                         QList<Entry> &entries, QString &error)
{
    QList<Entry> found;
    bool ok = false;
    switch (format) {
    case M3U: ok = parseM3U(text, baseDir, found, error); break;
    case PLS: ok = parsePLS(text, baseDir, found, error); break;
    case XSPF:
    case OPML: ok = parseXml(text, format, baseDir, found, error); break;
    case Unknown:
        error = QStringLiteral("not a playlist (M3U, PLS, XSPF or OPML)");
        return false;
    }
    if (!ok)
        return false;
    // Text that parses but yields nothing counts as a failure, such as an M3U of comments alone.
    if (found.isEmpty()) {
        error = QStringLiteral("the playlist holds no stream");
        return false;
    }
    entries = found;
    return true;
}

bool PlaylistFile::read(const QString &path, QList<Entry> &entries, QString &error)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read ") + path;
        return false;
    }
    if (file.size() > kMaxFileSize) {
        error = QStringLiteral("%1 is larger than %2 MiB").arg(path).arg(kMaxFileSize / (1024 * 1024));
        return false;
    }
    // One byte past the limit, so a file that grew since the size check, or reports a size too
    // small, is noticed rather than cut: kMaxFileSize bytes pass, one more is refused.
    const QByteArray text = file.read(kMaxFileSize + 1);
    if (text.size() > kMaxFileSize) {
        error = QStringLiteral("%1 is larger than %2 MiB").arg(path).arg(kMaxFileSize / (1024 * 1024));
        return false;
    }
    return parse(text, formatOf(path, text), QFileInfo(path).absolutePath(), entries, error);
}

QByteArray PlaylistFile::toM3U(const QList<Folder> &folders)
{
    QByteArray text("#EXTM3U\n");
    // Folder names and descriptions are not written: the streams of the folders simply follow one
    // another. parseM3U reads back the name and the address.
    for (const Folder &folder : folders) {
        for (const Entry &entry : folder.second) {
            // One line each: a line break would start an entry of its own.
            text += "#EXTINF:-1," + entry.name.simplified().toUtf8() + '\n';
            text += entry.url.simplified().toUtf8() + '\n';
        }
    }
    return text;
}

QByteArray PlaylistFile::toOPML(const QString &title, const QList<Folder> &folders)
{
    QByteArray text;
    QXmlStreamWriter xml(&text);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("opml"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("2.0"));
    xml.writeStartElement(QStringLiteral("head"));
    xml.writeTextElement(QStringLiteral("title"), title);
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("body"));
    for (const Folder &folder : folders) {
        xml.writeStartElement(QStringLiteral("outline"));
        // An outline with no url, which parseXml takes for a folder and passes over to the
        // stations inside.
        xml.writeAttribute(QStringLiteral("text"), folder.first);
        for (const Entry &entry : folder.second) {
            // Takes the attributes written next and needs no end call, so the writeEndElement
            // after the loop closes the folder.
            xml.writeEmptyElement(QStringLiteral("outline"));
            xml.writeAttribute(QStringLiteral("type"), QStringLiteral("audio"));
            xml.writeAttribute(QStringLiteral("text"), entry.name);
            xml.writeAttribute(QStringLiteral("url"), entry.url);
            if (!entry.descr.isEmpty())
                xml.writeAttribute(QStringLiteral("description"), entry.descr);
        }
        xml.writeEndElement();
    }
    xml.writeEndDocument();
    return text;
}

bool PlaylistFile::write(const QString &path, const QString &title, const QList<Folder> &folders,
                         QString &error)
{
    // Decided by the suffix alone, in either case of letters; any other than opml gets M3U text.
    const bool opml = QFileInfo(path).suffix().compare(QLatin1String("opml"), Qt::CaseInsensitive) == 0;
    const QByteArray text = opml ? toOPML(title, folders) : toM3U(folders);
    QString reason;
    if (!CheckedSave::replace(path, text, reason, QFileInfo::exists(path) ? -1 : 0644)) {
        error = QStringLiteral("cannot write ") + path + QStringLiteral(": ") + reason;
        return false;
    }
    return true;
}
