#include <QtTest>

#include "player/childprocess.h"

#include <csignal>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// The shell and a helper it forked into the background, as mplayer forks its cache process;
// the shell prints the helper's number.
const QStringList shellWithHelper = {QStringLiteral("-c"), QStringLiteral("sleep 300 & echo $!; wait")};

QByteArray procFile(pid_t pid, const char *name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool alive(pid_t pid)
{
    const QByteArray stat = procFile(pid, "stat");
    const qsizetype close = stat.lastIndexOf(')');
    return close > 0 && stat.size() > close + 2 && stat.at(close + 2) != 'Z';
}

// Live processes but this one whose environment holds `entry`: what a run left behind,
// found by the run's own environment (a guard has its owner's, the children their own).
QList<pid_t> carrying(const QByteArray &entry)
{
    QList<pid_t> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : entries) {
        const pid_t pid = pid_t(name.toLong());
        if (pid <= 0 || pid == ::getpid() || !alive(pid))
            continue;
        if (procFile(pid, "environ").split('\0').contains(entry))
            found << pid;
    }
    return found;
}

QByteArray ownUser()
{
    return "USER=" + qgetenv("USER");
}

pid_t readPid(QProcess &process)
{
    if (!process.canReadLine() && !process.waitForReadyRead(10000))
        return 0;
    return pid_t(process.readLine().trimmed().toLong());
}

// A start time of this process it never had.
QString wrongStart()
{
    return QString::number(::getpid()) + QStringLiteral(":1");
}

} // namespace

class TestChildProcess : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // However the leader ends, nothing of its group stays: not the helper it forked, not the
    // guard watching the group.
    void endingEndsTheGroup_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("script");
        const QString waits = shellWithHelper.last();
        QTest::newRow("terminated") << "terminate" << waits;
        QTest::newRow("killed") << "kill" << waits;
        QTest::newRow("leader ends by itself") << "exit" << "sleep 300 & echo $!";
        // The helper outlives SIGTERM; its owner had cut every connection of the process.
        QTest::newRow("ended by a going owner") << "end" << "(trap '' TERM; exec sleep 300) & echo $!; wait";
    }

    void endingEndsTheGroup()
    {
        QFETCH(QString, how);
        QFETCH(QString, script);
        // The test's runner carries the same environment.
        const QList<pid_t> before = carrying(ownUser());
        ChildProcess child;
        QSignalSpy finished(&child, &QProcess::finished);
        child.start(QStringLiteral("sh"), {"-c", script});
        QVERIFY(child.waitForStarted());
        const pid_t leader = pid_t(child.processId());
        QCOMPARE(child.group(), leader);
        const pid_t helper = readPid(child);
        QVERIFY(helper > 0);
        QVERIFY(alive(helper));
        QCOMPARE(::getpgid(helper), leader);
        QVERIFY(carrying(ownUser()).size() > before.size()); // the guard, at least

        if (how == "terminate")
            child.terminateGroup();
        else if (how == "kill")
            child.killGroup();
        if (how == "end") {
            child.disconnect();
            child.endGroup(3000);
        } else {
            QVERIFY(finished.wait(10000) || finished.size() == 1);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!alive(helper), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(carrying(ownUser()), before, 10000);
    }

    // The owner goes without any teardown: the guard ends the group, helper included.
    // The guard runs the guard program, out of the owner's memory; without the program it
    // watches from its fork of the owner.
    void groupEndsWithItsOwner_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("guardProgram");
        QTest::newRow("SIGKILL") << int(SIGKILL) << true;
        QTest::newRow("crash") << int(SIGSEGV) << true;
        QTest::newRow("SIGTERM, not handled") << int(SIGTERM) << true;
        QTest::newRow("SIGKILL, no guard program") << int(SIGKILL) << false;
    }

    void groupEndsWithItsOwner()
    {
        QFETCH(int, signal);
        QFETCH(bool, guardProgram);
        const QString program = qEnvironmentVariable("QUIVANER_GUARD_PROGRAM");
        QVERIFY2(QFileInfo(program).isExecutable(), "the build's guard program");
        const QByteArray tag = "QV_OWNER_TAG=" + QByteArray::number(::getpid()) + '-' + QTest::currentDataTag();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!guardProgram)
            env.insert(QStringLiteral("QUIVANER_GUARD_PROGRAM"), QDir::temp().filePath(QStringLiteral("no-such-guard")));
        env.insert(QStringLiteral("QV_CHILD_OWNER"), QStringLiteral("1"));
        env.insert(QString::fromLatin1(tag.left(tag.indexOf('='))), QString::fromLatin1(tag.mid(tag.indexOf('=') + 1)));
        QProcess owner;
        owner.setProcessEnvironment(env);
        owner.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(owner.waitForStarted());
        const pid_t leader = readPid(owner);
        const pid_t helper = readPid(owner);
        QVERIFY(leader > 0 && helper > 0);
        QVERIFY(alive(leader) && alive(helper));
        // Whatever the outcome, nothing is left holding on.
        const auto reap = qScopeGuard([leader, helper] {
            ::kill(-leader, SIGKILL);
            ::kill(helper, SIGKILL);
        });
        QList<pid_t> guards = carrying(tag);
        guards.removeAll(pid_t(owner.processId()));
        guards.removeAll(leader);
        guards.removeAll(helper);
        QCOMPARE(guards.size(), 1);
        // The guard may still be on its way into the program.
        const QString expected = QFileInfo(guardProgram ? program : QCoreApplication::applicationFilePath()).canonicalFilePath();
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(QStringLiteral("/proc/%1/exe").arg(guards.first())).canonicalFilePath(), expected, 5000);

        ::kill(pid_t(owner.processId()), signal);
        QVERIFY(owner.waitForFinished(10000));
        QTRY_VERIFY_WITH_TIMEOUT(!alive(leader) && !alive(helper), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(carrying(tag), QList<pid_t>(), 10000);
    }

    // Children carry this run's mark; it names this process and when it started.
    void childrenCarryTheRunMark()
    {
        ChildProcess child;
        child.start(QStringLiteral("sh"), {"-c", "echo \"$QUIVANER_RUN\""});
        QVERIFY(child.waitForFinished(10000));
        const QString mark = QString::fromLatin1(child.readAll().trimmed());
        QCOMPARE(mark, ChildProcess::runId());
        QCOMPARE(mark.section(':', 0, 0), QString::number(::getpid()));
        QVERIFY(mark.section(':', 1).toLongLong() > 0);
    }

    // Only processes of this user marked by a run that is gone are ended.
    void endLeftovers_data()
    {
        QTest::addColumn<QString>("mark");
        QTest::addColumn<bool>("otherUser");
        QTest::addColumn<bool>("ended");
        QTest::newRow("run gone") << "999999999:12345" << false << true;
        QTest::newRow("number reused by another program") << wrongStart() << false << true;
        QTest::newRow("this run") << ChildProcess::runId() << false << false;
        QTest::newRow("another run that still runs") << "parent" << false << false;
        QTest::newRow("not a mark of ours") << "radio:7" << false << false;
        QTest::newRow("run gone, someone else's") << "999999999:12345" << true << false;
    }

    void endLeftovers()
    {
        QFETCH(QString, mark);
        QFETCH(bool, otherUser);
        QFETCH(bool, ended);
        if (otherUser && ::getuid() != 0)
            QSKIP("needs root to start a process as another user");
        if (mark == "parent") {
            // The test's runner: alive, and its start time is what a run would have written.
            QFile stat(QStringLiteral("/proc/%1/stat").arg(::getppid()));
            QVERIFY(stat.open(QIODevice::ReadOnly));
            const QByteArray line = stat.readAll();
            mark = QString::number(::getppid()) + ':'
                + QString::fromLatin1(line.mid(line.lastIndexOf(')') + 2).split(' ').value(19));
        }

        QProcess leftover;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(ChildProcess::runVariable), mark);
        leftover.setProcessEnvironment(env);
        if (otherUser)
            leftover.setChildProcessModifier([] { (void)!::setuid(65534); });
        leftover.start(QStringLiteral("sleep"), {"300"});
        QVERIFY(leftover.waitForStarted());
        const pid_t pid = pid_t(leftover.processId());
        const auto reap = qScopeGuard([&leftover] {
            leftover.kill();
            leftover.waitForFinished(5000);
        });
        // Another program starting at the same time (a test of the frontend beside this one) may
        // be quicker to end it, even before it is seen here: only the outcome counts.
        QTRY_VERIFY_WITH_TIMEOUT((ended && leftover.state() == QProcess::NotRunning)
                                     || procFile(pid, "environ").contains(QByteArray(ChildProcess::runVariable)),
                                 5000);
        ChildProcess::endLeftovers();
        if (ended) {
            QVERIFY(leftover.state() == QProcess::NotRunning || leftover.waitForFinished(5000));
        } else {
            QVERIFY(!leftover.waitForFinished(300));
            QVERIFY(alive(pid));
        }
    }

    // Folders of gone runs are removed; those of running programs, and anything that is not a
    // run's folder, stay.
    void goneRunsFoldersAreRemoved()
    {
        const QString own = ChildProcess::runDirectory();
        QVERIFY(!own.isEmpty());
        QCOMPARE(QFileInfo(own).absolutePath(), qEnvironmentVariable("XDG_RUNTIME_DIR") + "/quivaner");
        struct stat info;
        QCOMPARE(::stat(QFile::encodeName(own).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0700u);
        const QString root = QFileInfo(own).absolutePath();
        QFile stat(QStringLiteral("/proc/%1/stat").arg(::getppid()));
        QVERIFY(stat.open(QIODevice::ReadOnly));
        const QByteArray line = stat.readAll();
        const QString parentStart = QString::fromLatin1(line.mid(line.lastIndexOf(')') + 2).split(' ').value(19));
        const QString running = QStringLiteral("%1-%2").arg(::getppid()).arg(parentStart);
        const QString reused = QStringLiteral("%1-1").arg(::getppid());
        for (const QString &name : {QStringLiteral("999999999-5"), reused, running, QStringLiteral("notes")}) {
            QVERIFY(QDir().mkpath(root + '/' + name + "/samples"));
            QFile file(root + '/' + name + "/samples/block");
            QVERIFY(file.open(QIODevice::WriteOnly));
        }

        ChildProcess::endLeftovers();
        QVERIFY(!QFileInfo::exists(root + "/999999999-5"));
        QVERIFY(!QFileInfo::exists(root + '/' + reused));
        QVERIFY(QFileInfo::exists(root + '/' + running + "/samples/block"));
        QVERIFY(QFileInfo::exists(root + "/notes/samples/block"));
        QVERIFY(QFileInfo(own).isDir());
        QDir(root + '/' + running).removeRecursively();
        QDir(root + "/notes").removeRecursively();
    }

    // The run's folder is private or not there at all.
    void runDirectoryIsPrivate_data()
    {
        QTest::addColumn<QString>("root");
        QTest::addColumn<bool>("made");
        QTest::newRow("made fresh") << "" << true;
        QTest::newRow("a link planted in its place") << "link" << false;
        QTest::newRow("open to others") << "open" << false;
    }

    void runDirectoryIsPrivate()
    {
        QFETCH(QString, root);
        QFETCH(bool, made);
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        const QString place = runtime.filePath("quivaner");
        if (root == "link") {
            QVERIFY(QDir().mkdir(runtime.filePath("elsewhere")));
            QVERIFY(QFile::link(runtime.filePath("elsewhere"), place));
        } else if (root == "open") {
            QVERIFY(QDir().mkdir(place));
            QVERIFY(QFile::setPermissions(place, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                      | QFileDevice::ReadOther | QFileDevice::WriteOther
                                                      | QFileDevice::ExeOther));
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QV_PRINT_RUN_DIRECTORY", "1");
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(program.waitForFinished(20000));
        const QString folder = QString::fromLocal8Bit(program.readAllStandardOutput().trimmed());
        if (made) {
            QCOMPARE(QFileInfo(folder).absolutePath(), place);
            // Taken along when the run ends in order.
            QVERIFY(!QFileInfo::exists(folder));
        } else {
            QCOMPARE(folder, QString());
            QVERIFY(program.readAllStandardError().contains("not a private folder"));
            QVERIFY(QDir(runtime.filePath("elsewhere")).isEmpty());
        }
    }
};

// The owner of groupEndsWithItsOwner: starts a child with a helper, says both numbers, and
// waits to be ended.
static int ownChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ChildProcess child;
    child.start(QStringLiteral("sh"), shellWithHelper);
    if (!child.waitForStarted())
        return 1;
    const pid_t helper = readPid(child);
    std::printf("%lld\n%lld\n", qlonglong(child.processId()), qlonglong(helper));
    std::fflush(stdout);
    QTimer::singleShot(60000, &app, &QCoreApplication::quit);
    const int status = app.exec();
    child.killGroup();
    child.waitForFinished();
    return status;
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("QV_CHILD_OWNER"))
        return ownChild(argc, argv);
    if (qEnvironmentVariableIsSet("QV_PRINT_RUN_DIRECTORY")) {
        QCoreApplication app(argc, argv);
        std::printf("%s\n", qPrintable(ChildProcess::runDirectory()));
        return 0;
    }
    QCoreApplication app(argc, argv);
    TestChildProcess test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_childprocess.moc"
