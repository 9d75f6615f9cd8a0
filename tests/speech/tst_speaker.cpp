#include <QtTest>

#include <QtEndian>

#include "player/childprocess.h"
#include "speech/speaker.h"

#include <csignal>
#include <unistd.h>

namespace {
// The largest sample of a 16-bit PCM WAV file; -1 when it is no such file.
int loudestSample(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray wav = file.readAll();
    if (wav.size() < 44 || !wav.startsWith("RIFF") || wav.mid(8, 4) != "WAVE")
        return -1;
    // The chunks after the header: "fmt " first, then "data".
    qsizetype at = 12;
    int bits = 0;
    while (at + 8 <= wav.size()) {
        const QByteArray id = wav.mid(at, 4);
        const quint32 size = qFromLittleEndian<quint32>(wav.constData() + at + 4);
        const qsizetype body = at + 8;
        if (id == "fmt " && body + 16 <= wav.size())
            bits = qFromLittleEndian<quint16>(wav.constData() + body + 14);
        if (id == "data") {
            if (bits != 16)
                return -1;
            // espeak-ng leaves the size open when it writes to a file it cannot seek back in.
            const qsizetype end = size == 0 || size == 0xffffffffu ? wav.size()
                                                                   : std::min<qsizetype>(wav.size(), body + size);
            int loudest = 0;
            for (qsizetype i = body; i + 1 < end; i += 2)
                loudest = std::max(loudest, std::abs(int(qFromLittleEndian<qint16>(wav.constData() + i))));
            return loudest;
        }
        at = body + size + (size & 1);
    }
    return -1;
}
} // namespace

class TestSpeaker : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!QStandardPaths::findExecutable("espeak-ng").isEmpty(), "espeak-ng is not installed");
    }

    // The text is spoken, never read as options: a text that looks like one is spoken too.
    void speaksToFile_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("words") << "Radio Paradise, eclectic music";
        QTest::newRow("looks like an option") << "--version";
        QTest::newRow("line breaks and umlauts") << "Bayern 3\nMünchen";
    }

    void speaksToFile()
    {
        QFETCH(QString, text);
        const QString wav = dir.filePath(QStringLiteral("%1.wav").arg(QTest::currentDataTag()));
        Speaker speaker;
        speaker.setCommand("espeak-ng", {"-w", wav});
        QSignalSpy finished(&speaker, &Speaker::finished);
        speaker.say(text);
        QVERIFY(speaker.isSpeaking());
        QVERIFY(finished.wait(30000));
        QVERIFY(!speaker.isSpeaking());
        QVERIFY2(loudestSample(wav) > 1000, qPrintable(QString::number(loudestSample(wav))));
    }

    // The next utterance cuts the one still speaking: the first never ends by itself and the
    // second is spoken whole.
    void nextCutsTheFirst()
    {
        const QString first = dir.filePath("first.wav");
        const QString second = dir.filePath("second.wav");
        Speaker speaker;
        QSignalSpy finished(&speaker, &Speaker::finished);
        // Slow enough that it cannot be over before the next one comes.
        speaker.setCommand("espeak-ng", {"-s", "80", "-w", first});
        speaker.say(QString("a very long description of a station ").repeated(20));
        speaker.setCommand("espeak-ng", {"-w", second});
        speaker.say("Jazz radio");
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.count(), 1);
        QVERIFY(loudestSample(second) > 1000);
        QVERIFY(!speaker.isSpeaking());
    }

    void stopCuts()
    {
        Speaker speaker;
        QSignalSpy finished(&speaker, &Speaker::finished);
        speaker.setCommand("espeak-ng", {"-s", "80", "-w", dir.filePath("stopped.wav")});
        speaker.say(QString("words ").repeated(100));
        speaker.stop();
        QVERIFY(!speaker.isSpeaking());
        // An empty text cuts too and says nothing.
        speaker.say("one");
        speaker.say(QString());
        QVERIFY(!speaker.isSpeaking());
        QVERIFY(finished.isEmpty());
    }

    // An utterance runs in a group of its own with the run's mark, like every child, and a cut
    // ends the whole group: here a speech program that left a helper running.
    void cutEndsTheGroup_data()
    {
        QTest::addColumn<bool>("byDestruction");
        QTest::newRow("next utterance") << false;
        QTest::newRow("speaker destroyed") << true;
    }

    void cutEndsTheGroup()
    {
        QFETCH(bool, byDestruction);
        const QString pidFile = dir.filePath(QStringLiteral("helper-%1.pid").arg(QTest::currentDataTag()));
        auto speaker = std::make_unique<Speaker>();
        speaker->setCommand("sh", {"-c", "sleep 60 & echo $! > '" + pidFile + "'; cat > /dev/null; wait"});
        speaker->say("words");
        auto helperPid = [&pidFile] {
            QFile file(pidFile);
            return file.open(QIODevice::ReadOnly) ? pid_t(file.readAll().trimmed().toLong()) : pid_t(0);
        };
        QTRY_VERIFY(helperPid() > 0);
        const pid_t helper = helperPid();
        QVERIFY(helper > 0);
        auto *child = speaker->findChild<ChildProcess *>();
        QVERIFY(child);
        const pid_t leader = pid_t(child->processId());
        QCOMPARE(::getpgid(leader), leader);
        QCOMPARE(::getpgid(helper), leader);
        // The pid is written as the helper is forked: its environment reads empty until its exec is done.
        auto helperEnvironment = [helper] {
            QFile environ(QStringLiteral("/proc/%1/environ").arg(helper));
            return environ.open(QIODevice::ReadOnly) ? environ.readAll() : QByteArray();
        };
        QTRY_VERIFY(helperEnvironment().contains(QByteArray(ChildProcess::runVariable) + '=' + ChildProcess::runId().toLatin1()));

        if (byDestruction) {
            speaker.reset();
        } else {
            speaker->setCommand("true", {});
            speaker->say("next");
        }
        // Gone, or a zombie waiting for whoever adopted it.
        auto gone = [helper] {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(helper));
            return !stat.open(QIODevice::ReadOnly) || stat.readAll().contains(") Z ");
        };
        QTRY_VERIFY(gone());
    }

    void missingProgram()
    {
        Speaker speaker;
        speaker.setCommand(dir.filePath("no-such-speaker"), {});
        QSignalSpy failed(&speaker, &Speaker::failed);
        speaker.say("hello");
        QVERIFY(failed.wait(10000));
        QVERIFY(failed.first().first().toString().startsWith("Speech cannot start: "));
        QVERIFY(!speaker.isSpeaking());
    }
};

QTEST_GUILESS_MAIN(TestSpeaker)
#include "tst_speaker.moc"
