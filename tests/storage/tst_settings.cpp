/*
 * Checks reading settings.conf, writing a single value back into it, and the settings object the
 * whole process shares. Each file test writes a small file into a temporary folder, loads it, and
 * compares the values together with the list of reported problems. Values that are missing or
 * wrong are expected to fall back to the defaults, and numbers set from the program are clamped to
 * their range. Storing a value has to leave the user's other lines alone.
 */
#include <QtTest>

#include "storage/settings.h"

// The settings file is written by hand: every line is judged alone, and whatever is wrong
// leaves the default in force and is reported with its line number.
class TestSettings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void reading_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("downloadLimit");
        QTest::addColumn<int>("parserLimit");
        QTest::addColumn<QStringList>("problems");

        // The defaults are asked from Settings, so the rows stay valid when a default changes.
        const int dl = Settings::defaultValue(Settings::DownloadLimitKiB);
        const int pl = Settings::defaultValue(Settings::ParserTimeLimitSeconds);
        QTest::newRow("empty") << QByteArray() << dl << pl << QStringList();
        // Blanks around the key and the value are dropped, a carriage return does not spoil the
        // number, and the last line needs no line break.
        QTest::newRow("values, blanks, comments, CR LF")
            << QByteArray("# mine\r\n  download_limit_kib = 512\r\n\nparser_time_limit_seconds=7")
            << 512 << 7 << QStringList();
        // The key is skipped without a report, and the line after it still counts.
        QTest::newRow("unknown key is no fault") << QByteArray("volume_step=3\nparser_time_limit_seconds=9\n")
                                                 << dl << 9 << QStringList();
        QTest::newRow("not a number") << QByteArray("download_limit_kib=lots\n") << dl << pl
                                      << QStringList{QStringLiteral(
                                             "settings.conf line 1: download_limit_kib must be a "
                                             "whole number from 16 to 1048576")};
        QTest::newRow("out of range") << QByteArray("\nparser_time_limit_seconds=0\n") << dl << pl
                                      << QStringList{QStringLiteral(
                                             "settings.conf line 2: parser_time_limit_seconds must "
                                             "be a whole number from 1 to 3600")};
        // A line without a key is the same fault as one without an equals sign, and the first
        // fault does not end the reading.
        QTest::newRow("no equals sign") << QByteArray("download_limit_kib 512\n=3\n") << dl << pl
                                        << QStringList{QStringLiteral("settings.conf line 1: not of the form key=value"),
                                                       QStringLiteral("settings.conf line 2: not of the form key=value")};
    }
    void reading()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, downloadLimit);
        QFETCH(int, parserLimit);
        QFETCH(QStringList, problems);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.conf"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(file);
        // Closing writes out the buffered text before load opens the file by its path.
        f.close();

        QStringList found;
        const Settings s = Settings::load(path, &found);
        QCOMPARE(s.value(Settings::DownloadLimitKiB), downloadLimit);
        QCOMPARE(s.value(Settings::ParserTimeLimitSeconds), parserLimit);
        QCOMPARE(found, problems);
    }

    void textSetting()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.conf"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The blanks at both ends of the value must go, while the one after the comma belongs to
        // the text and stays.
        f.write("directory_servers =  http://127.0.0.1:1, http://127.0.0.1:2 \ndownload_limit_kib=64\n");
        f.close();
        QStringList found;
        const Settings s = Settings::load(path, &found);
        QCOMPARE(s.text(Settings::DirectoryServers), QStringLiteral("http://127.0.0.1:1, http://127.0.0.1:2"));
        QCOMPARE(s.value(Settings::DownloadLimitKiB), 64);
        QCOMPARE(found, QStringList());
        QCOMPARE(Settings().text(Settings::DirectoryServers), QString());
    }

    // A missing file is the normal case and is not reported, whereas a file that is too large is
    // refused with one message.
    void missingAndOversizedFiles()
    {
        QTemporaryDir dir;
        QStringList found;
        Settings s = Settings::load(dir.filePath(QStringLiteral("none")), &found);
        QVERIFY(found.isEmpty());
        QCOMPARE(s.value(Settings::PlayerWatchdogSeconds), Settings::defaultValue(Settings::PlayerWatchdogSeconds));

        const QString big = dir.filePath(QStringLiteral("settings.conf"));
        QFile f(big);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The 102400 signs form one long comment, which is no fault in itself, so the single
        // problem must come from the size.
        f.write(QByteArray(100 * 1024, '#'));
        f.close();
        s = Settings::load(big, &found);
        QCOMPARE(found.size(), 1);
        QVERIFY(found.first().contains(QLatin1String("not read")));
    }

    void recordingsFolder()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.conf"));
        // Replaces the whole file and clears the problems, so each call shows the result of its
        // own text alone.
        auto loadText = [&](const QByteArray &text, QStringList &found) {
            QFile f(path);
            f.open(QIODevice::WriteOnly | QIODevice::Truncate);
            f.write(text);
            f.close();
            found.clear();
            return Settings::load(path, &found).text(Settings::RecordingsFolder);
        };
        QStringList found;
        // The default depends on the machine, so only its last folder is checked here, and the
        // later cases compare with the value itself.
        const QString fallback = Settings().text(Settings::RecordingsFolder);
        QVERIFY(fallback.endsWith(QLatin1String("/Quivaner")));
        QCOMPARE(loadText("recordings_folder = /srv/my records \n", found), QStringLiteral("/srv/my records"));
        QVERIFY(found.isEmpty());
        QCOMPARE(loadText("recordings_folder=\n", found), fallback);
        // A relative path is rejected with a message, and the default stays in force.
        QCOMPARE(loadText("recordings_folder=records\n", found), fallback);
        QCOMPARE(found, QStringList{QStringLiteral("settings.conf line 1: recordings_folder must be an absolute path")});
    }

    // A value the program keeps (speech on and off) is written into the user's file: the
    // other lines stay as the user wrote them, a line of the key is replaced.
    void storeValue_data()
    {
        QTest::addColumn<QByteArray>("before"); // "<none>" for no file
        QTest::addColumn<int>("value");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("no file") << QByteArray("<none>") << 1 << QByteArray("speech=1\n");
        // The user's last line has no line break, so one has to be added, or the new setting would
        // be glued to the number 512.
        QTest::newRow("added after the user's lines")
            << QByteArray("# mine\ndownload_limit_kib=512") << 1 << QByteArray("# mine\ndownload_limit_kib=512\nspeech=1\n");
        // The first line of the key takes the new value. The second one is emptied but keeps its
        // line break, so the lines after it keep their numbers.
        QTest::newRow("replaced in place, twice written once")
            << QByteArray("speech = 1\n# note\nspeech=1\nvolume_step=3\n") << 0
            << QByteArray("speech=0\n# note\n\nvolume_step=3\n");
        // Speech is either 0 or 1, so 7 is written as 1.
        QTest::newRow("clamped") << QByteArray("") << 7 << QByteArray("speech=1\n");
    }

    void storeValue()
    {
        QFETCH(QByteArray, before);
        QFETCH(int, value);
        QFETCH(QByteArray, after);
        QTemporaryDir dir;
        const QString path = dir.filePath("settings.conf");
        // The block ends the life of the file object, which closes the file before storeValue
        // opens the same path.
        if (before != "<none>") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(before) == before.size());
        }
        QString reason;
        QVERIFY2(Settings::storeValue(path, Settings::Speech, value, reason), qPrintable(reason));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), after);
        QStringList problems;
        // Reading the file back shows that load accepts what storeValue wrote. For the value 7 the
        // expected result is qBound(0, 7, 1), which is 1.
        QCOMPARE(Settings::load(path, &problems).value(Settings::Speech), qBound(0, value, 1));
        QCOMPARE(problems, QStringList());
    }

    void storeValueFails()
    {
        QString reason;
        // The folder does not exist and storeValue does not create it, so the call fails even for
        // root and must give a reason.
        QVERIFY(!Settings::storeValue("/nonexistent-folder/settings.conf", Settings::Speech, 1, reason));
        QVERIFY(!reason.isEmpty());
    }

    void currentIsReplaceableAndClamped()
    {
        Settings s;
        s.setValue(Settings::DownloadStallSeconds, -5);
        // Unlike a wrong line in the file, which brings back the default, a number set by the
        // program is moved to the nearest limit: -5 becomes 1.
        QCOMPARE(s.value(Settings::DownloadStallSeconds), 1);
        s.setValue(Settings::DownloadStallSeconds, 3);
        Settings::setCurrent(s);
        QCOMPARE(Settings::current().value(Settings::DownloadStallSeconds), 3);
    }
};

// The tests need an application object but no window system, so they also run without a display.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
