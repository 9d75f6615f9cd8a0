/*
 * Checks Recorder one run at a time, then how RecorderManager holds recorders by name.
 * initTestCase prepares what the tests share: an mplayer config without sound or picture, a short
 * mp3 made by ffmpeg, and a shell script named mplayer in a folder of its own. Which player a test
 * gets depends on PATH, so the tests that want the script, or no player at all, put a PathOverride
 * in place before the Recorder starts. EndlessStream stands in for a radio station where the
 * recording must not end by itself.
 */
#include <QtTest>

#include "recorder/recorder.h"
#include "recorder/recordermanager.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace {

// An endless audio stream on loopback: the same mp3 over and over, a piece every 50 ms.
class EndlessStream : public QObject
{
public:
    // The audio must not be empty, because its size is the divisor when the position wraps.
    explicit EndlessStream(QByteArray audio) : audio(std::move(audio))
    {
        // No port is given, so the system picks a free one; url() asks the server which it was.
        server.listen(QHostAddress::LocalHost);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *client = server.nextPendingConnection();
            ++connections;
            connect(client, &QTcpSocket::readyRead, client, [this, client] {
                request += client->readAll();
                // The request may arrive in pieces, so the answer waits for the blank line that
                // ends the headers. A client already in the list is not answered twice.
                if (!request.contains("\r\n\r\n") || clients.contains(client))
                    return;
                client->write("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n");
                // Only listed clients are sent audio. Tests also read this list to learn whether a
                // player is still connected.
                clients.append(client);
            });
            connect(client, &QTcpSocket::disconnected, this, [this, client] {
                // The socket leaves the list before its deletion, so the pacer cannot write to a
                // deleted one.
                clients.removeAll(client);
                client->deleteLater();
            });
        });
        connect(&pacer, &QTimer::timeout, this, [this] {
            for (QTcpSocket *c : std::as_const(clients)) {
                c->write(this->audio.mid(position, 4096));
            }
            // The last piece is cut short and the position wraps by remainder. With 24000 bytes,
            // the piece at 20480 has 3520 bytes and the next starts at 24576 % 24000 = 576.
            position = (position + 4096) % this->audio.size();
        });
        pacer.start(50);
    }
    QString url() const
    {
        return QStringLiteral("http://127.0.0.1:%1/stream.mp3").arg(server.serverPort());
    }
    int connections = 0;
    QList<QTcpSocket *> clients;

private:
    QByteArray audio;
    QByteArray request;
    qsizetype position = 0;
    // Destroyed before the clients list, which is declared earlier. The sockets are children of
    // the server, and closing them can still run the disconnected handler that edits the list.
    QTcpServer server;
    QTimer pacer;
};

// Runs the code with PATH set to the given folder.
class PathOverride
{
public:
    // Changes the environment of the whole process. The destructor puts the old value back even
    // when a failed check returns early from the test.
    explicit PathOverride(const QString &path) : saved(qgetenv("PATH"))
    {
        qputenv("PATH", QFile::encodeName(path));
    }
    ~PathOverride() { qputenv("PATH", saved); }

private:
    QByteArray saved;
};

} // namespace

class TestRecorder : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(QDir::home().mkpath(".mplayer"));
        QFile config(QDir::home().filePath(".mplayer/config"));
        // WriteOnly truncates, so an mplayer config already in this home folder is replaced.
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write("ao=null\nvo=null\n");
        mp3 = dir.filePath("tone.mp3");
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", {"-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                "sine=frequency=440:duration=3", "-c:a", "libmp3lame", "-b:a",
                                "64k", mp3});
        QVERIFY(ffmpeg.waitForFinished(30000));
        QCOMPARE(ffmpeg.exitCode(), 0);

        // A stand-in player that logs its arguments and says one line.
        fakeDir = dir.filePath("fake");
        QVERIFY(QDir().mkpath(fakeDir));
        QFile fake(fakeDir + "/mplayer");
        QVERIFY(fake.open(QIODevice::WriteOnly));
        fake.write(("#!/bin/sh\nprintf '%s\\n' \"$@\" > " + dir.filePath("args.log")
                    + "\nprintf 'dump|starting\\r\\n'\n").toLocal8Bit());
        // Closing flushes the script; Linux also refuses to execute a file that is still open for
        // writing.
        fake.close();
        fake.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner
                            | QFileDevice::ExeOwner);
    }
    // Runs before each test and makes any warning fail it. A test that expects a warning has to
    // announce it with ignoreMessage first.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }

    // A file has an end, so the player exits by itself and the state becomes Ended without
    // stopStream. The dump is a plain copy of the bytes, hence the equal sizes.
    void dumpsLocalFile()
    {
        const QString out = dir.filePath("local-dump.mp3");
        Recorder recorder(this, "local", mp3, out, QDateTime::currentDateTime(),
                          QDateTime::currentDateTime().addSecs(60));
        QCOMPARE(recorder.getState(), Recorder::NotEnded);
        recorder.startStream();
        QVERIFY(recorder.isRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!recorder.isRunning(), 20000);
        QVERIFY(recorder.getOutputSeen());
        QCOMPARE(recorder.getState(), Recorder::Ended);
        QCOMPARE(QFileInfo(out).size(), QFileInfo(mp3).size());
    }

    // The stream has no end, so only stopStream can finish this run. The state must stay
    // StopRequested after the process has gone, which tells a requested stop from a player that
    // ended by itself.
    void stopsByTermination()
    {
        QFile source(mp3);
        QVERIFY(source.open(QIODevice::ReadOnly));
        EndlessStream stream(source.readAll());
        const QString out = dir.filePath("stream-dump.mp3");
        Recorder recorder(nullptr, "stream", stream.url(), out, {}, {});
        recorder.startStream();
        QVERIFY(recorder.isRunning());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(out).size() > 8192, 20000);
        const qint64 first = QFileInfo(out).size();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(out).size() > first, 10000); // the file grows
        recorder.stopStream();
        QCOMPARE(recorder.getState(), Recorder::StopRequested);
        QTRY_VERIFY_WITH_TIMEOUT(!recorder.isRunning(), 10000);
        QCOMPARE(recorder.getState(), Recorder::StopRequested);
        QTRY_VERIFY_WITH_TIMEOUT(stream.clients.isEmpty(), 5000);
    }

    // Once the recorder is deleted, the closed connection on the server's side is the remaining
    // sign that the player has ended.
    void deletingAsksThePlayerToEnd()
    {
        QFile source(mp3);
        QVERIFY(source.open(QIODevice::ReadOnly));
        EndlessStream stream(source.readAll());
        auto *recorder = new Recorder(nullptr, "stream", stream.url(),
                                      dir.filePath("deleted-dump.mp3"), {}, {});
        recorder->startStream();
        QTRY_VERIFY_WITH_TIMEOUT(!stream.clients.isEmpty(), 20000);
        delete recorder;
        QTRY_VERIFY_WITH_TIMEOUT(stream.clients.isEmpty(), 10000);
        QTest::qWait(200); // the released process object goes by deferred deletion
    }

    void argumentsAndOutput()
    {
        // The script still runs with nothing else on PATH: its interpreter has an absolute path
        // and printf is built into the usual shells.
        PathOverride path(fakeDir);
        Recorder recorder(nullptr, "args", "http://example.invalid/a b", "/tmp/x y.mp3", {}, {});
        recorder.startStream();
        QTRY_VERIFY_WITH_TIMEOUT(!recorder.isRunning(), 10000);
        QFile log(dir.filePath("args.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        // The script prints one argument per line, so an address or path split at its space would
        // show up as an extra line.
        QCOMPARE(QString::fromLocal8Bit(log.readAll()).split('\n', Qt::SkipEmptyParts),
                 QStringList({"http://example.invalid/a b", "-dumpstream", "-dumpfile",
                              "/tmp/x y.mp3"}));
        QVERIFY(recorder.getOutputSeen());
        QCOMPARE(recorder.getState(), Recorder::Ended);
    }

    void addressTakenForAnOption()
    {
        // An earlier test leaves this log behind, and its absence is the proof here that no player
        // ran.
        QFile::remove(dir.filePath("args.log"));
        PathOverride path(fakeDir);
        QTest::ignoreMessage(QtWarningMsg,
                             "Recorder: refusing a stream address that begins with \"-\"");
        Recorder recorder(nullptr, "option", "-dumpfile", dir.filePath("o.mp3"), {}, {});
        recorder.startStream();
        QVERIFY(!recorder.isRunning());
        QCOMPARE(recorder.getState(), Recorder::NotEnded);
        // Gives a player started by mistake time to write its log before the check.
        QTest::qWait(300);
        QVERIFY(!QFile::exists(dir.filePath("args.log")));
    }

    void playerThatCannotStart()
    {
        PathOverride path("");
        QTest::ignoreMessage(QtWarningMsg, "error starting player");
        Recorder recorder(nullptr, "none", mp3, dir.filePath("none.mp3"), {}, {});
        recorder.startStream();
        QVERIFY(!recorder.isRunning());
        QCOMPARE(recorder.getState(), Recorder::NotEnded);
        QVERIFY(!recorder.getOutputSeen());
        // With no process running, a stop must not turn the state into StopRequested.
        recorder.stopStream();
        QCOMPARE(recorder.getState(), Recorder::NotEnded);
    }

    void managerHoldsRecordersByName()
    {
        auto *manager = new RecorderManager(this, nullptr);
        auto *timer = manager->findChild<QTimer *>();
        QVERIFY(timer && timer->isActive() && !timer->isSingleShot());
        QCOMPARE(timer->interval(), 10000);
        QCOMPARE(manager->getItemStatus("news"), RecorderManager::ItemUnknown);
        // The QPointer turns null when the recorder is destroyed, which shows below that the
        // manager takes its recorders with it.
        QPointer<Recorder> news = new Recorder(manager, "news", mp3, "/tmp/n.mp3", {}, {});
        QVERIFY(manager->addRecorder(news));
        auto *other = new Recorder(manager, "news", mp3, "/tmp/m.mp3", {}, {});
        // A name can be held once. The refused recorder is deleted here, and the first stays
        // registered.
        QVERIFY(!manager->addRecorder(other));
        delete other;
        QCOMPARE(manager->getItemStatus("news"), RecorderManager::ItemKnown);
        QCOMPARE(manager->getItemStatus("News"), RecorderManager::ItemUnknown);
        // A recorder with no start or end time must survive the periodic check.
        manager->timerEvent();
        QVERIFY(news);
        delete manager;
        QVERIFY(!news);
    }

private:
    QTemporaryDir dir;
    QString mp3;
    QString fakeDir;
};

QTEST_GUILESS_MAIN(TestRecorder)
#include "tst_recorder.moc"
