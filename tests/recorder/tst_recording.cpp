/*
 * Records a live icecast stream with mplayer through RecorderManager and checks what is left on
 * disk and which message reports the end. One IcecastServer and its source, started in
 * initTestCase, serve all the recording tests, so a title set in one test is still there in the
 * next. The manager hands out a RecordingSession, which tells of titles, size and elapsed time
 * while events are processed; the end arrives as a recorderMessage. The finished audio is then
 * read back by identify() and the cue sheet by cueTracks(). File names, extensions and cue times
 * are checked without any stream.
 */
#include <QtTest>

#include "icecastserver.h"
#include "smalldisk.h"
#include "recorder/cuesheet.h"
#include "recorder/recordermanager.h"
#include "recorder/recordingname.h"
#include "recorder/recordingsession.h"
#include "storage/installpaths.h"

namespace {

// What mplayer says of a file: its ID_ lines.
QMap<QString, QString> identify(const QString &file)
{
    QProcess mplayer;
    mplayer.start(QStringLiteral("mplayer"),
                  {QStringLiteral("-really-quiet"), QStringLiteral("-identify"),
                   QStringLiteral("-frames"), QStringLiteral("0"), QStringLiteral("-ao"),
                   QStringLiteral("null"), QStringLiteral("-vo"), QStringLiteral("null"), file});
    // Blocks until mplayer exits. If it could not start, the map is empty, and the callers'
    // comparisons fail on the missing values.
    mplayer.waitForFinished(30000);
    QMap<QString, QString> ids;
    for (const QByteArray &line : mplayer.readAllStandardOutput().split('\n')) {
        const qsizetype eq = line.indexOf('=');
        // Splits at the first equals sign, so "ID_LENGTH=5.20" gives the key "ID_LENGTH" and the
        // value "5.20", and a value may itself contain an equals sign.
        if (line.startsWith("ID_") && eq > 0)
            ids.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)).trimmed());
    }
    return ids;
}

// INDEX offsets of the cue sheet's tracks, in seconds, by title.
QMap<QString, double> cueTracks(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    QMap<QString, double> tracks;
    QString title;
    // The four spaces limit the match to lines inside a track; a TITLE without that indent is
    // passed over.
    static const QRegularExpression titleLine(QStringLiteral("^    TITLE \"(.*)\"$"));
    static const QRegularExpression indexLine(QStringLiteral("^    INDEX 01 (\\d+):(\\d\\d):(\\d\\d)$"));
    for (const QString &line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        if (auto m = titleLine.match(line); m.hasMatch())
            title = m.captured(1);
        // A track's TITLE comes before its INDEX, so the title is carried over to this line. The
        // last field counts frames, 75 to the second: 01:01:37 is 61 + 37/75, about 61.49 seconds.
        // A title that occurs twice keeps its later offset.
        if (auto m = indexLine.match(line); m.hasMatch())
            tracks.insert(title, m.captured(1).toInt() * 60 + m.captured(2).toInt()
                                     + m.captured(3).toInt() / 75.0);
    }
    return tracks;
}

} // namespace

// Recordings of a real icecast2 stream by the real mplayer: the file, its cue sheet, and what
// ends a recording.
class TestRecording : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        InstallPaths::setSharedDir(QStringLiteral(QUIVANER_SOURCE_DATA));
        QVERIFY(QDir::home().mkpath(".mplayer"));
        QFile config(QDir::home().filePath(".mplayer/config"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write("ao=null\nvo=null\n");
        // Closing writes the settings out before any mplayer is started.
        config.close();
        QVERIFY2(radio.start(), qPrintable(radio.lastError()));
        QVERIFY2(radio.startSource(mount, QStringLiteral("Record Radio"), QStringLiteral("Sine")),
                 qPrintable(radio.lastError()));
    }

    void names_data()
    {
        QTest::addColumn<QString>("station");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "Jazz FM" << "Jazz FM 2026-03-05 07-09.mp3";
        QTest::newRow("separators and quotes") << "AC/DC: \"Live\" <1|2>?*\\"
                                               << "AC_DC_ _Live_ _1_2____ 2026-03-05 07-09.mp3";
        // Leading dots, which would hide the file, are dropped, and the run of newline and tab
        // becomes a single space.
        QTest::newRow("hidden, control") << "..radio\n\tone" << "radio one 2026-03-05 07-09.mp3";
        QTest::newRow("nothing left") << "  ..  " << "Recording 2026-03-05 07-09.mp3";
    }
    void names()
    {
        QFETCH(QString, station);
        QFETCH(QString, expected);
        // The 41 seconds do not appear in the name, and the time is written with a hyphen instead
        // of a colon.
        const QDateTime at(QDate(2026, 3, 5), QTime(7, 9, 41));
        QCOMPARE(RecordingName::fileName(station, at, "mp3"), expected);
        // size() counts UTF-16 units, while file systems commonly limit a name to 255 bytes. Each
        // of these letters takes two bytes in UTF-8: at most 129 units, 21 of them the ASCII date
        // and extension, make 108 * 2 + 21 = 237 bytes.
        QVERIFY(RecordingName::fileName(QString(300, QChar(0x00e9)), at, "mp3").size() < 130);
    }

    void extensions_data()
    {
        QTest::addColumn<QString>("codec");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        QTest::newRow("mp3 codec") << "mpg123" << "http://r.example/live" << "mp3";
        // A known codec wins over the suffix in the address.
        QTest::newRow("vorbis codec") << "ffvorbis" << "http://r.example/live.mp3" << "ogg";
        // The suffix is used when the codec tells nothing; the query is left out and the case is
        // lowered.
        QTest::newRow("address suffix") << "" << "http://r.example/live.OPUS?x=1" << "opus";
        QTest::newRow("unknown") << "ffsomething" << "http://r.example/live.php" << "dump";
    }
    void extensions()
    {
        QFETCH(QString, codec);
        QFETCH(QString, url);
        QFETCH(QString, expected);
        // The last argument is the table of codecs, as codec=extension pairs separated by spaces.
        QCOMPARE(RecordingName::extensionFor(codec, url, "mpg123=mp3 ffvorbis=ogg"), expected);
    }

    void cueTimes()
    {
        QCOMPARE(CueSheet::indexTime(0), QStringLiteral("00:00:00"));
        // 61500 ms is 1 minute, 1 second and 500 ms; the rest makes 500 * 75 / 1000 = 37.5 frames,
        // cut to 37.
        QCOMPARE(CueSheet::indexTime(61500), QStringLiteral("01:01:37"));
        // Minutes run on past 59 and past two digits, as a cue time has no hours.
        QCOMPARE(CueSheet::indexTime(qint64(125) * 60000), QStringLiteral("125:00:00"));
        // Double quotes inside the text would end the quoted string early, so they become single
        // ones. A line break becomes one space, which keeps the entry on its line.
        QCOMPARE(CueSheet::quoted("He said \"hi\"\r\nbye"), QStringLiteral("\"He said 'hi' bye\""));
    }

    // The file plays back and the cue sheet has each title at about the time it began.
    void recordsWithTitles()
    {
        QTemporaryDir folder;
        RecorderManager manager(nullptr, nullptr);
        manager.setRecordingsFolder(folder.filePath("records"));
        // Set before the recording starts, so that this title belongs to offset 0.
        QVERIFY(radio.setTitle(mount, "First Artist - First Song"));
        QSignalSpy titles(&manager, &RecorderManager::recordingsChanged);
        QString reason;
        RecordingSession *session =
            manager.startRecording("Record/Radio", radio.url(mount), "mpg123", reason);
        QVERIFY2(session, qPrintable(reason));
        QSignalSpy heard(session, &RecordingSession::titleStarted);
        QVERIFY(heard.wait(20000));
        QCOMPARE(heard.last().first().toString(), QStringLiteral("First Artist - First Song"));
        // Puts a clear distance between the two titles; the lower bound of 2.5 seconds checked
        // below relies on it.
        QTRY_VERIFY_WITH_TIMEOUT(session->elapsedMs() > 3000, 10000);
        QVERIFY(radio.setTitle(mount, "Second Artist - Second Song"));
        QVERIFY(heard.wait(20000));
        // Read after the second title was heard, so it is an upper bound for that title's offset
        // in the cue sheet.
        const qint64 secondAt = session->elapsedMs();
        QTRY_VERIFY_WITH_TIMEOUT(session->elapsedMs() > secondAt + 2000, 10000);

        // Both paths are fetched while the session is running, because the manager drops it from
        // its list when the recording ends.
        const QString file = session->getFile();
        const QString cue = session->getCueFile();
        // The slash in the station's name must become an underscore, not a subfolder.
        QVERIFY(file.startsWith(folder.filePath("records/Record_Radio ")));
        QVERIFY(file.endsWith(".mp3"));
        QCOMPARE(cue, file.chopped(3) + "cue");
        QVERIFY(session->fileSize() > 0);

        // The spy has to exist before the stop, or the message could be missed.
        QSignalSpy messages(&manager, &RecorderManager::recorderMessage);
        QVERIFY(manager.stopRecording(radio.url(mount)));
        QVERIFY(messages.wait(10000));
        QCOMPARE(messages.first().first().toString(), QStringLiteral("Recording Record/Radio saved"));
        QVERIFY(manager.getRecordings().isEmpty());

        const QMap<QString, QString> ids = identify(file);
        QCOMPARE(ids.value("ID_AUDIO_CODEC"), QStringLiteral("mpg123"));
        QVERIFY2(ids.value("ID_LENGTH").toDouble() > 3, qPrintable(ids.value("ID_LENGTH")));

        const QMap<QString, double> tracks = cueTracks(cue);
        // QMap returns its keys sorted, which here matches the order of play. The comparison also
        // rules out any further title.
        QCOMPARE(tracks.keys(), QStringList({"First Artist - First Song", "Second Artist - Second Song"}));
        QCOMPARE(tracks.value("First Artist - First Song"), 0.0);
        const double second = tracks.value("Second Artist - Second Song");
        QVERIFY2(second > 2.5 && second <= secondAt / 1000.0 + 0.1, qPrintable(QString::number(second)));
        QFile sheet(cue);
        QVERIFY(sheet.open(QIODevice::ReadOnly));
        const QByteArray text = sheet.readAll();
        // The sheet keeps the station's name as given, slash included, while FILE holds the bare
        // file name without its folder.
        QVERIFY(text.contains("PERFORMER \"Record/Radio\"\n"));
        QVERIFY(text.contains("FILE \"" + QFileInfo(file).fileName().toUtf8() + "\" MP3\n"));
    }

    // Two stations at once, each into its own file; the end of the manager ends both cleanly.
    void twoAtOnceAndShutdown()
    {
        IcecastServer other; // a server carries one source
        QVERIFY2(other.start(), qPrintable(other.lastError()));
        QVERIFY2(other.startSource(otherMount, QStringLiteral("Other Radio"), QStringLiteral("Sine")),
                 qPrintable(other.lastError()));
        QTemporaryDir folder;
        QString first, second;
        {
            // The inner block ends the manager while both recordings are running, so its
            // destruction has to finish the files that are examined afterwards.
            RecorderManager manager(nullptr, nullptr);
            manager.setRecordingsFolder(folder.path());
            QString reason;
            RecordingSession *a = manager.startRecording("A", radio.url(mount), "mpg123", reason);
            RecordingSession *b = manager.startRecording("B", other.url(otherMount), "", reason);
            QVERIFY(a && b);
            // The address decides what counts as the same recording; a different name does not
            // help.
            QVERIFY(!manager.startRecording("A again", radio.url(mount), "", reason));
            QCOMPARE(reason, QStringLiteral("already recording"));
            first = a->getFile();
            second = b->getFile();
            QTRY_VERIFY_WITH_TIMEOUT(a->fileSize() > 16000 && b->fileSize() > 16000, 20000);
        }
        QVERIFY(identify(first).value("ID_LENGTH").toDouble() > 0.5);
        QVERIFY(identify(second).value("ID_LENGTH").toDouble() > 0.5);
        QVERIFY(second.endsWith(".mp3")); // from the address
    }

    void refusedAddresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("option") << "-dumpfile";
        QTest::newRow("local file") << "/etc/passwd";
        QTest::newRow("file scheme") << "file:///etc/passwd";
    }
    void refusedAddresses()
    {
        QFETCH(QString, url);
        QTemporaryDir folder;
        RecorderManager manager(nullptr, nullptr);
        manager.setRecordingsFolder(folder.path());
        QString reason;
        QVERIFY(!manager.startRecording("x", url, "", reason));
        QCOMPARE(reason, QStringLiteral("not a network stream"));
        // The refusal must come before anything is created in the folder.
        QVERIFY(QDir(folder.path()).isEmpty());
    }

    // A folder taken away while it is written stops that recorder with a message.
    void folderVanishes()
    {
        QTemporaryDir folder;
        RecorderManager manager(nullptr, nullptr);
        // A subfolder is used, so that it can be removed while the temporary folder around it
        // remains.
        manager.setRecordingsFolder(folder.filePath("gone"));
        QString reason;
        RecordingSession *session = manager.startRecording("V", radio.url(mount), "", reason);
        QVERIFY(session);
        // Shortens the time between the session's checks. On Linux a process can go on writing to
        // a file that has been removed, so the player need not notice the loss.
        session->setCheckInterval(100);
        QTRY_VERIFY_WITH_TIMEOUT(session->fileSize() > 0, 20000);
        QSignalSpy messages(&manager, &RecorderManager::recorderMessage);
        QVERIFY(QDir(folder.filePath("gone")).removeRecursively());
        QVERIFY(messages.wait(10000));
        QCOMPARE(messages.first().first().toString(),
                 QStringLiteral("Recording V stopped: the recordings folder is gone"));
        QVERIFY(manager.getRecordings().isEmpty());
    }

    // A full disk ends the recording with a message; what was written stays and plays.
    void diskFull()
    {
        // Declared before the manager and so destroyed after it, which keeps the disk there until
        // the manager has gone.
        SmallDisk disk;
        if (!disk.mounted())
            QSKIP("a small tmpfs cannot be mounted here (needs root)");
        RecorderManager manager(nullptr, nullptr);
        manager.setRecordingsFolder(disk.path());
        QString reason;
        RecordingSession *session = manager.startRecording("Full", radio.url(mount), "", reason);
        QVERIFY2(session, qPrintable(reason));
        const QString file = session->getFile();
        QSignalSpy messages(&manager, &RecorderManager::recorderMessage);
        // Nothing asks for a stop here; the message has to come from the disk filling up within 30
        // seconds.
        QVERIFY(messages.wait(30000));
        QCOMPARE(messages.first().first().toString(),
                 QStringLiteral("Recording Full stopped: the disk is full"));
        QVERIFY(QFileInfo(file).size() > 16000);
        QVERIFY(identify(file).value("ID_AUDIO_CODEC") == QLatin1String("mpg123"));
    }

private:
    IcecastServer radio;
    // The .mp3 suffix matters: recordings started with an empty codec take their extension from
    // the address.
    const QString mount = QStringLiteral("/record.mp3");
    const QString otherMount = QStringLiteral("/other.mp3");
};

// No GUI is needed, but the application object is: processes, sockets and timers depend on its
// event loop.
QTEST_GUILESS_MAIN(TestRecording)
#include "tst_recording.moc"
