/*
 * Checks the data installed with the program: the default stream list, the demo stream and the
 * yp_parser.sh script. Lists pass through loadRecords, which reads them with the program's own
 * StreamStorage and hands back plain value lists plus whatever was printed on standard error, so a
 * rejected record shows up as a warning. The script's output takes the same path: it is saved to a
 * temporary file, loaded and compared as joined text. The data paths come from compile-time
 * macros, and mplayer has to be installed.
 */
#include <QtTest>

#include "stderrcapture.h"
#include "storage/filestorage.h"
#include "storage/installpaths.h"
#include "storage/reposstorage.h"
#include "storage/streamstorage.h"

namespace {
const QString dataDir = QStringLiteral(QUIVANER_SOURCE_DATA);
const QString fixtures = QStringLiteral(QUIVANER_FIXTURES "/storage");
const QString sharedDemo = QStringLiteral("[shared]/demo/");
const QString harvestFolder = QStringLiteral("Directories, Playlists and Feeds");

// Gives no records when selecting, loading or synchronizing fails, and then leaves warnings
// untouched. Empty warnings alone therefore prove nothing; a caller must look at the records too.
QList<QVector<QString>> loadRecords(const QString &path, QString *warnings = nullptr)
{
    StreamStorage streams(QStringLiteral("streams"), QStringLiteral("quivaner"), 2, 0, 1);
    QString error;
    // Capturing starts before the load. Without a warnings pointer the text is dropped when err
    // goes out of scope, which also puts standard error back.
    StderrCapture err;
    if (!streams.selectFileStorage(100, QStringLiteral("default"), path)
        || !streams.loadList(100, error) || !streams.getSynchronized())
        return {};
    if (warnings)
        *warnings = err.text();
    QList<QVector<QString>> records;
    QVector<QString> values;
    streams.resetRecordList();
    while (streams.getNextRecord(values))
        records << values;
    return records;
}

QString dump(const QList<QVector<QString>> &records)
{
    QStringList lines;
    for (const QVector<QString> &values : records)
        lines << QStringList(values.cbegin(), values.cend()).join(QLatin1Char('|'));
    return lines.join(QLatin1Char('\n'));
}
}

class TestDefaultData : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void defaultListIsComplete()
    {
        QString warnings;
        const QList<QVector<QString>> records =
            loadRecords(dataDir + QStringLiteral("/streams.res"), &warnings);
        QCOMPARE(warnings, QString());
        QVERIFY(!records.isEmpty());

        QStringList folders;
        QSet<QString> urls;
        int radio = 0;
        int video = 0;
        int templates = 0;
        int directories = 0;
        for (const QVector<QString> &r : records) {
            QCOMPARE(r.size(), 5);
            const QString &folder = r[0];
            const QString &url = r[2];
            QVERIFY2(!r[1].isEmpty() && !r[3].isEmpty(), qPrintable(r[1]));
            QVERIFY2(!urls.contains(url), qPrintable(url));
            urls.insert(url);
            // The browser starts a new folder at every change of the folder value.
            if (folders.isEmpty() || folders.last() != folder) {
                // Only a change of folder gets here, so a folder already in the list means its
                // records are split. The order A, A, B passes, while A, B, A fails at the second
                // A.
                QVERIFY2(!folders.contains(folder), qPrintable(folder));
                folders << folder;
            }
            if (folder == QLatin1String("Radio Browser")) {
                // Browsed by the parser itself, without download.
                QVERIFY2(url.startsWith(QLatin1String("radiobrowser://")) && r[4] == QLatin1String("*radiobrowser"),
                         qPrintable(url));
                ++directories;
                continue;
            }
            if (folder == harvestFolder) {
                QVERIFY2(!r[4].isEmpty() && !r[4].startsWith(QLatin1Char('*')), qPrintable(r[1]));
                // An address template the user fills in; one at the very start is not asked.
                const QRegularExpressionMatch t =
                    QRegularExpression(QStringLiteral("<:(.*?)::(.*?):>")).match(url);
                if (url.contains(QStringLiteral("<:"))) {
                    QVERIFY2(t.hasMatch() && t.capturedStart() > 0 && !t.captured(1).isEmpty()
                                 && !t.captured(2).isEmpty(),
                             qPrintable(url));
                    ++templates;
                }
                continue;
            }
            // Radio Browser and harvest records have left the loop body by now; for the remaining
            // folders the fifth value must be empty.
            QVERIFY2(r[4].isEmpty(), qPrintable(r[1]));
            if (folder == QLatin1String("Demo")) {
                QVERIFY(url.startsWith(sharedDemo));
                // The prefix is cut off and the rest looked up in the source tree:
                // "[shared]/demo/x.ogg" must exist as demo/x.ogg below dataDir.
                QVERIFY2(QFileInfo::exists(dataDir + "/demo/" + url.mid(sharedDemo.size())),
                         qPrintable(url));
            } else {
                QVERIFY2(url.startsWith(QLatin1String("http://"))
                             || url.startsWith(QLatin1String("https://")),
                         qPrintable(url));
                ++(folder == QLatin1String("Video") ? video : radio);
            }
        }
        // Lower bounds, so the list can grow without a change here. Demo records count neither as
        // radio nor as video.
        QVERIFY(radio >= 30);
        QVERIFY(directories >= 5);
        QVERIFY(video >= 1);
        QVERIFY(templates >= 1);
        QVERIFY(folders.contains(QStringLiteral("Demo")));
        QVERIFY(folders.contains(harvestFolder));
    }

    // The shipped list is in the writer's own layout: saving it changes no byte.
    void defaultListIsInWrittenLayout()
    {
        // The save goes to a copy, so the list in the source tree stays as the reference for the
        // byte comparison.
        QTemporaryDir dir;
        const QString copy = dir.filePath(QStringLiteral("streams.res"));
        QVERIFY(QFile::copy(dataDir + QStringLiteral("/streams.res"), copy));
        FileStorage storage(QStringLiteral("s"), MStorage::FileAccess, 2, 0, 1);
        QString error;
        QVERIFY(storage.openFileStorage(0, copy) && storage.loadList(0, error));
        QVERIFY(storage.saveListToFile(storage.getRecordList()));
        QFile a(copy), b(dataDir + QStringLiteral("/streams.res"));
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        QCOMPARE(a.readAll(), b.readAll());
    }

    // Needs a writable home folder, since the first start puts its list there. The shared folder
    // has to be set before ReposStorage is built, and the Demo address must then come back as a
    // real path below dataDir, not with the "[shared]" prefix.
    void demoPlaysInMplayer()
    {
        // As a first start installs it, with this tree as the shared folder.
        QVERIFY(QDir().mkpath(QDir::homePath() + QStringLiteral("/.orvane")));
        InstallPaths::setSharedDir(dataDir);
        { ReposStorage firstStart; }
        const QList<QVector<QString>> records =
            loadRecords(QDir::homePath() + QStringLiteral("/.orvane/quivaner/streams.res"));
        QString demo;
        for (const QVector<QString> &r : records)
            if (r[0] == QLatin1String("Demo"))
                demo = r[2];
        QCOMPARE(demo, dataDir + QStringLiteral("/demo/welcome.ogg"));
        QProcess player;
        // The null drivers need neither sound card nor display, and "-noconfig all" keeps the
        // user's own settings out. "-endpos 1" stops after one second of play, but ID_LENGTH from
        // "-identify" still tells the length of the whole file, which is what the 5 to 60 second
        // range below checks.
        player.start(QStringLiteral("mplayer"),
                     {"-nolirc", "-noconfig", "all", "-ao", "null", "-vo", "null", "-identify",
                      "-endpos", "1", demo});
        QVERIFY(player.waitForFinished(30000));
        const QString out = QString::fromLocal8Bit(player.readAllStandardOutput());
        QCOMPARE(player.exitCode(), 0);
        QVERIFY2(out.contains(QStringLiteral("Starting playback")), qPrintable(out));
        const QRegularExpressionMatch length =
            QRegularExpression(QStringLiteral("ID_LENGTH=([0-9.]+)")).match(out);
        QVERIFY2(length.hasMatch(), qPrintable(out));
        QVERIFY(length.captured(1).toDouble() > 5.0);
        QVERIFY(length.captured(1).toDouble() < 60.0);
    }

    void ypParser_data()
    {
        // Exit code 0 goes with records, 1 with a search that finds nothing and 2 with a bad
        // argument or a missing file. A trailing "|" in the expected text is an empty fifth value;
        // "pls" or "m3u" there marks an address that is itself a playlist. A station without a
        // name gets its address as the name.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("records");
        QTest::newRow("directory, grouped by genre")
            << QStringList{"yp.xml"} << 0
            << "Icecast: Jazz|Jazz & Blues FM|http://jazz.example.org:8000/live.mp3|"
               "audio/mpeg, 128 kbit/s, jazz blues|\n"
               "Icecast: Jazz|https://jazz.example.net/smooth|https://jazz.example.net/smooth|Jazz|\n"
               "Icecast: Rock|Rock Hard|http://rock.example.org/stream.ogg|"
               "application/ogg, 96 kbit/s, Rock|";
        QTest::newRow("directory, genre filter, one folder, limit")
            << QStringList{"-f", "Found", "-g", "BLUES", "-n", "5", "yp.xml"} << 0
            << "Found|Jazz & Blues FM|http://jazz.example.org:8000/live.mp3|"
               "audio/mpeg, 128 kbit/s, jazz blues|";
        QTest::newRow("limit") << QStringList{"-n", "1", "yp.xml"} << 0
                               << "Icecast: Jazz|Jazz & Blues FM|http://jazz.example.org:8000/"
                                  "live.mp3|audio/mpeg, 128 kbit/s, jazz blues|";
        QTest::newRow("PLS playlist")
            << QStringList{"-f", "Mine", "playlist.pls"} << 0
            << "Mine|First stream|http://a.example/one|from a PLS playlist|\n"
               "Mine|http://b.example/more.pls|http://b.example/more.pls|from a PLS playlist|pls";
        QTest::newRow("M3U playlist")
            << QStringList{"playlist.m3u"} << 0
            << "Imported|Radio X|http://x.example/s?x=1|from an M3U playlist|\n"
               "Imported|mms://m.example/live|mms://m.example/live|from an M3U playlist|\n"
               "Imported|http://y.example/y.m3u|http://y.example/y.m3u|from an M3U playlist|m3u";
        QTest::newRow("nothing found") << QStringList{"-g", "polka", "yp.xml"} << 1 << QString();
        QTest::newRow("bad limit") << QStringList{"-n", "x", "yp.xml"} << 2 << QString();
        QTest::newRow("missing file") << QStringList{"nothing.xml"} << 2 << QString();
    }

    void ypParser()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, records);
        QProcess script;
        // The rows name their input files without a folder, so the script has to start in the
        // fixtures folder.
        script.setWorkingDirectory(fixtures);
        script.start(dataDir + QStringLiteral("/yp_parser.sh"), arguments);
        QVERIFY(script.waitForFinished(20000));
        QCOMPARE(script.exitCode(), exitCode);
        QTemporaryDir dir;
        const QString list = dir.filePath(QStringLiteral("out.res"));
        QFile out(list);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(script.readAllStandardOutput());
        out.close();
        QString warnings;
        // In the rows that fail, the list file is empty and loads as no records, which dump turns
        // into the expected empty text.
        QCOMPARE(dump(loadRecords(list, &warnings)), records);
        QCOMPARE(warnings, QString());
    }
};

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestDefaultData)
#include "tst_defaultdata.moc"
