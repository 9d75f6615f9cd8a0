/*
 * Checks the reading of M3U, PLS, XSPF and OPML playlists, the writing of M3U and OPML, and the
 * adding of records as a new folder. The reading cases write a small text with file(), parse it
 * with PlaylistFile::read() and compare the entries in the one-line form made by words(), or the
 * error text when the input is refused. Exports go the other way and are then read by the same
 * reader. The folder import works on records in memory and needs no file.
 */
#include <QtTest>

#include "storage/listchange.h"
#include "storage/playlistfile.h"

namespace {
// Entries as "name=url" words.
QString words(const QList<PlaylistFile::Entry> &entries)
{
    // Entries are joined by a blank and no entries give "", which is also what the table holds for
    // a refused file.
    QStringList out;
    for (const PlaylistFile::Entry &e : entries)
        out << e.name + QLatin1Char('=') + e.url;
    return out.join(QLatin1Char(' '));
}
} // namespace

class TestPlaylistFile : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;

    // Returns the full path, or a null string when the text could not be written in full. The file
    // is closed on return, so the path can be passed straight on to the reader.
    QString file(const QString &name, const QByteArray &text)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size())
            return QString();
        return path;
    }

private Q_SLOTS:
    void read_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("entries"); // "" when refused
        QTest::addColumn<QString>("error");

        // The #EXTINF title names only the address that follows it; the second address has none
        // and takes its last part, "rock.mp3". CRLF line ends and blank lines are accepted.
        QTest::newRow("m3u") << "a.m3u" << QByteArray("#EXTM3U\r\n#EXTINF:-1,Jazz FM\r\nhttp://h/jazz\r\n\r\nhttp://h/rock.mp3\n")
                             << "Jazz FM=http://h/jazz rock.mp3=http://h/rock.mp3" << "";
        QTest::newRow("m3u, bad line") << "b.m3u" << QByteArray("#EXTM3U\nhttp://h/ok\nthis is no address\n") << ""
                                       << "line 3: not an address or an existing file: this is no address";
        // Entries come in the order of their numbers, not of their lines: File2 stands first in
        // the text but second in the result. File1 has no title and is named after the end of its
        // address.
        QTest::newRow("pls") << "c.pls"
                             << QByteArray("[playlist]\nNumberOfEntries=2\nFile2=http://h/two\nTitle2=Two\nFile1=http://h/one\nVersion=2\n")
                             << "one=http://h/one Two=http://h/two" << "";
        QTest::newRow("pls without header") << "d.pls" << QByteArray("File1=http://h/one\n") << ""
                                            << "line 1: a PLS file starts with [playlist]";
        QTest::newRow("pls, not key=value") << "e.pls" << QByteArray("[playlist]\nFile1=http://h/one\ngarbage\n") << ""
                                            << "line 3: not of the form key=value";
        QTest::newRow("xspf") << "f.xspf"
                              << QByteArray("<?xml version=\"1.0\"?>\n<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\"><trackList>\n"
                                            "<track><location>http://h/x</location><title>X &amp; Y</title></track>\n"
                                            "</trackList></playlist>\n")
                              << "X & Y=http://h/x" << "";
        // The text after the line number is the message of Qt's XML reader, so this row depends on
        // its wording.
        QTest::newRow("xspf, broken xml") << "g.xspf" << QByteArray("<playlist><trackList>\n<track>\n</playlist>\n") << ""
                                          << "line 3: Opening and ending tag mismatch.";
        // Nested outlines come out as one flat list. "Jazz" has no address and gives no entry,
        // while both url and xmlUrl count as one.
        QTest::newRow("opml") << "h.opml"
                              << QByteArray("<opml version=\"2.0\"><body><outline text=\"Jazz\">\n"
                                            "<outline type=\"audio\" text=\"Blue\" url=\"http://h/blue\"/>\n"
                                            "<outline type=\"link\" text=\"Feed\" xmlUrl=\"http://h/feed.xml\"/>\n"
                                            "</outline></body></opml>\n")
                              << "Blue=http://h/blue Feed=http://h/feed.xml" << "";
        // Well-formed XML, so it is the root element that gets the file refused.
        QTest::newRow("opml root missing") << "i.opml" << QByteArray("<html><body/></html>") << ""
                                           << "line 1: not an OPML file";
        QTest::newRow("no stream") << "j.m3u" << QByteArray("#EXTM3U\n") << "" << "the playlist holds no stream";
        QTest::newRow("not a playlist") << "k.txt" << QByteArray("hello\n") << ""
                                        << "not a playlist (M3U, PLS, XSPF or OPML)";
        // This name has no extension, so the [playlist] header alone has to identify the format.
        QTest::newRow("known by its content") << "l" << QByteArray("[playlist]\nFile1=http://h/one\n") << "one=http://h/one" << "";
    }

    void read()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, text);
        QFETCH(QString, entries);
        QFETCH(QString, error);
        const QString path = file(name, text);
        QList<PlaylistFile::Entry> found;
        QString message;
        // An empty error column means that the read must succeed. The entries are compared in both
        // cases, so a refused read must leave the list empty.
        QCOMPARE(PlaylistFile::read(path, found, message), error.isEmpty());
        QCOMPARE(message, error);
        QCOMPARE(words(found), entries);
    }

    // A relative path in a playlist is the file beside it, taken only when it exists.
    void relativeFiles()
    {
        // Has to exist before the playlist is read, since the reader looks for it on disk.
        QVERIFY(!file("song.ogg", "x").isEmpty());
        QList<PlaylistFile::Entry> found;
        QString error;
        QVERIFY(PlaylistFile::read(file("local.m3u", "song.ogg\n"), found, error));
        QCOMPARE(words(found), "song.ogg=" + dir.filePath("song.ogg"));
        QVERIFY(!PlaylistFile::read(file("gone.m3u", "gone.ogg\n"), found, error));
        QVERIFY(error.startsWith("line 1: "));
    }

    void oversized()
    {
        QList<PlaylistFile::Entry> found;
        QString error;
        // The header adds 8 bytes to a filler of exactly the maximum size, so the file is just 8
        // bytes over the limit.
        const QByteArray big = "#EXTM3U\n" + QByteArray(PlaylistFile::kMaxFileSize, '#');
        QVERIFY(!PlaylistFile::read(file("big.m3u", big), found, error));
        QVERIFY(error.endsWith("is larger than 4 MiB"));
    }

    // What is exported reads back the same, in both formats; names with markup or line
    // breaks cannot break the file.
    void exportReadsBack_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("m3u") << "out.m3u";
        QTest::newRow("opml") << "out.opml";
    }

    void exportReadsBack()
    {
        QFETCH(QString, name);
        // The samples put markup characters into a name and an address and a line break into
        // another name. The break comes back as a blank, "World Service". The third value,
        // "smooth", is not part of what words() compares.
        const QList<PlaylistFile::Folder> folders{
            {"Jazz", {{"Blue <&> \"notes\"", "http://h/blue?a=1&b=2", "smooth"}, {"Cool", "http://h/cool", ""}}},
            {"News", {{"World\nService", "http://h/world", ""}}}};
        const QString path = dir.filePath(name);
        QString error;
        QVERIFY2(PlaylistFile::write(path, "My streams", folders, error), qPrintable(error));
        QList<PlaylistFile::Entry> found;
        QVERIFY2(PlaylistFile::read(path, found, error), qPrintable(error));
        QCOMPARE(words(found), QStringLiteral("Blue <&> \"notes\"=http://h/blue?a=1&b=2 Cool=http://h/cool "
                                              "World Service=http://h/world"));
        // For M3U the exact bytes are checked too: the folders are flattened, "smooth" is left
        // out, and quotes and angle brackets stand unescaped.
        if (name.endsWith("m3u")) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray("#EXTM3U\n#EXTINF:-1,Blue <&> \"notes\"\nhttp://h/blue?a=1&b=2\n"
                                             "#EXTINF:-1,Cool\nhttp://h/cool\n#EXTINF:-1,World Service\nhttp://h/world\n"));
        }
        // The parent folder does not exist, so the file cannot be created. Only the start of the
        // message is checked, as the rest is the reason for the failure.
        QVERIFY(!PlaylistFile::write("/nonexistent-folder/x.m3u", "t", folders, error));
        QVERIFY(error.startsWith("cannot write /nonexistent-folder/x.m3u: "));
    }

    void importAsFolder()
    {
        QList<ListChange::Values> records{{"Jazz", "a", "http://h/a", "", ""}};
        QString error;
        const QList<ListChange::Values> folder{{"Imported", "x", "http://h/x", "", ""}, {"Imported", "y", "http://h/y", "", ""}};
        QVERIFY(ListChange::addFolder(folder).apply(records, error));
        QCOMPARE(records.size(), 3);
        // The first call has created the folder "Imported", so the same change is now refused by
        // name.
        QVERIFY(!ListChange::addFolder(folder).apply(records, error));
        QCOMPARE(error, QStringLiteral("A folder named \"Imported\" exists already"));
        // Each record's address is checked as well, and the message starts with the name of the
        // record at fault. The count below is still 3, so neither refusal added anything.
        QVERIFY(!ListChange::addFolder({{"New", "x", "nowhere", "", ""}}).apply(records, error));
        QVERIFY(error.startsWith("x: Not an address"));
        QCOMPARE(records.size(), 3);
    }
};

QTEST_GUILESS_MAIN(TestPlaylistFile)
#include "tst_playlistfile.moc"
