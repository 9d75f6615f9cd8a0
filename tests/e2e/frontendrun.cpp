/*
 * Stages a private home, shared folder and plug-in folder in a temporary directory and runs the
 * frontend in it as a child process. The constructor does the staging and sets the environment;
 * check isValid() before start(), then use finish() to wait for the exit code. Child processes are
 * found through /proc, so this part is tied to Linux. The free functions send keys to the X server
 * and take pictures of its screen, whatever process owns the windows there.
 */
#include "frontendrun.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include <csignal>
#include <sys/types.h>

// Used twice: it is passed to the frontend as the window size, here "1024x768", and it cuts the
// kept screenshots down to that area.
const QSize FrontendRun::window(1024, 768);

namespace {
const QString kFrontend = QStringLiteral(QUIVANER_BINARY_DIR "/host/frontend/orvane-frontend");
const QString kSourceData = QStringLiteral(QUIVANER_SOURCE_DATA);

// Visits files and makes their folders as needed, so empty folders are not copied. A file at
// from/a/b lands at to/a/b. QFile::copy does not overwrite, so an existing target ends the copy
// with false and leaves what was copied so far.
bool copyTree(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(file);
        if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !QFile::copy(file, target))
            return false;
    }
    return true;
}

// An empty value needs its marker to keep its place among the lines: {"Jazz", ""} becomes a blank
// line, "[item]", "Jazz" and "[emptystring]".
QByteArray storageRecord(const QStringList &values)
{
    QByteArray text = "\n[item]\n";
    for (const QString &v : values)
        text += (v.isEmpty() ? QStringLiteral("[emptystring]") : v).toUtf8() + '\n';
    return text;
}
} // namespace

FrontendRun::FrontendRun(const QVector<QStringList> &firstRecords)
{
    m_valid = m_dir.isValid() && stage(firstRecords);
    // Starts from the test's own environment, because the frontend still needs things like DISPLAY
    // and PATH; the inserts replace single entries.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home());
    env.insert(QStringLiteral("QUIVANER_SHARED_DIR"), sharedDir());
    env.insert(QStringLiteral("ORVANE_PLUGIN_DIR"), path(QStringLiteral("plugins")));
    env.insert(QStringLiteral("ORVANE_THEME_DIR"), kSourceData + QStringLiteral("/theme"));
    env.insert(QStringLiteral("ORVANE_WINDOW"),
               QStringLiteral("%1x%2").arg(window.width()).arg(window.height()));
    m_process.setProcessEnvironment(env);
}

// Has work to do when the process still runs, as after a time-out in finish() or a test that
// returned early. The screenshot has to come before the kill, while the window is still there.
FrontendRun::~FrontendRun()
{
    if (m_process.state() != QProcess::NotRunning) {
        // What the screen showed when the test gave up.
        if (QTest::currentTestFailed()) {
            QString name = QString::fromLatin1(QTest::currentTestFunction());
            if (QTest::currentDataTag())
                name += QLatin1Char('-') + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
            keepScreenshot(name + QStringLiteral("-failed"));
            qInfo().noquote() << "orvane-frontend's standard error:" << errors();
        }
        // A player left behind by a killed frontend would play on for good.
        for (const QString &program : {QStringLiteral("mplayer"), QStringLiteral("perl")}) {
            // This must happen before the frontend is killed, since its children then get another
            // parent and child() no longer finds them. A result of 0 must not reach kill(), where
            // it would mean the whole process group of the test.
            if (const qint64 player = child(program).first)
                ::kill(pid_t(player), SIGKILL);
        }
        m_process.kill();
        // Waits until the process is gone, because the temporary folder it works in is removed
        // right after this.
        m_process.waitForFinished(10000);
    }
}

// Stops at the first step that fails; the constructor keeps the result for isValid().
bool FrontendRun::stage(const QVector<QStringList> &firstRecords)
{
    // The installed layout of the shared folder, from the source tree.
    const QString shared = sharedDir();
    // The demo folder comes first, and with it the shared folder, because QFile::copy does not
    // create folders.
    if (!QDir().mkpath(shared + QStringLiteral("/demo"))
        || !QFile::copy(kSourceData + QStringLiteral("/player.xml"), shared + QStringLiteral("/player.xml"))
        || !QFile::copy(kSourceData + QStringLiteral("/yp_parser.sh"), shared + QStringLiteral("/yp_parser.sh"))
        || !QFile::copy(kSourceData + QStringLiteral("/demo/welcome.ogg"), demoFile())
        || !copyTree(kSourceData + QStringLiteral("/parsers"), shared + QStringLiteral("/parsers")))
        return false;

    // The default list names the demo in the shared folder, which the first start puts in:
    // here, the stage.
    QFile source(kSourceData + QStringLiteral("/streams.res"));
    if (!source.open(QIODevice::ReadOnly))
        return false;
    const QByteArray list = source.readAll();
    // The line breaks on both sides make this match a whole line. A default list that no longer
    // names the demo this way fails the staging here, not later in some test.
    if (!list.contains("\n[shared]/demo/welcome.ogg\n"))
        return false;
    QByteArray first;
    for (const QStringList &record : firstRecords)
        first += storageRecord(record);
    QFile staged(shared + QStringLiteral("/streams.res"));
    // The given records go in front, so they open the list. Comparing the count also catches a
    // short write and the -1 of a failed one.
    if (!staged.open(QIODevice::WriteOnly) || staged.write(first + list) != first.size() + list.size())
        return false;
    staged.close();

    if (!QDir().mkpath(path(QStringLiteral("plugins")))
        || !QFile::copy(QStringLiteral(TST_QUIVANER_PLUGIN), path(QStringLiteral("plugins/libquivaner.so"))))
        return false;

    // No sound card on a test machine: the player plays into nothing, at the pace of the media.
    if (!QDir().mkpath(home() + QStringLiteral("/.mplayer")))
        return false;
    QFile config(home() + QStringLiteral("/.mplayer/config"));
    return config.open(QIODevice::WriteOnly) && config.write("ao=null\n") > 0;
}

// True means that the process runs, not that its window is up yet.
bool FrontendRun::start(const QStringList &arguments)
{
    m_process.start(kFrontend, arguments);
    return m_process.waitForStarted(10000);
}

// Reading empties the process's buffer, so the text is collected in a member and a later call
// still returns all of it.
QString FrontendRun::errors()
{
    m_errors += QString::fromLocal8Bit(m_process.readAllStandardError());
    return m_errors;
}

// -1000 stands for a process still running after a minute, which is left to the destructor, and
// -2000 for a crash.
int FrontendRun::finish()
{
    // The state is asked first because waitForFinished() also returns false for a process that has
    // already ended.
    if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(60000))
        return -1000;
    errors();
    if (m_process.exitCode() != 0 || m_process.exitStatus() != QProcess::NormalExit)
        qInfo().noquote() << "orvane-frontend's standard error:" << m_errors;
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -2000;
}

QStringList FrontendRun::childCommandLine(const QString &program) const
{
    return child(program).second;
}

QPair<qint64, QStringList> FrontendRun::child(const QString &program) const
{
    const QString parent = QString::number(m_process.processId());
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        // A process can end between the listing and this line; it is then passed over.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (comm) state ppid ...": the name may hold blanks, the last ")" ends it.
        const QString line = QString::fromLocal8Bit(stat.readAll());
        const int close = line.lastIndexOf(QLatin1Char(')'));
        // For "12 (a b) S 7 1" the last bracket is at 7, so the text from 9 on splits into "S",
        // "7" and "1", and the parent is field 1.
        const QStringList fields = line.mid(close + 2).split(QLatin1Char(' '));
        if (close < 0 || fields.size() < 2 || fields.at(1) != parent)
            continue;
        QFile cmdline(QStringLiteral("/proc/") + entry + QStringLiteral("/cmdline"));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        QByteArray raw = cmdline.readAll();
        // Each argument ends with a zero byte, so without this cut the split would add an empty
        // argument at the end.
        if (raw.endsWith('\0'))
            raw.chop(1);
        QStringList args;
        for (const QByteArray &arg : raw.split('\0'))
            args << QString::fromLocal8Bit(arg);
        // The folder is ignored, so "/usr/bin/perl" matches "perl". A script started through its
        // interpreter is found by the interpreter's name.
        if (!args.isEmpty() && QFileInfo(args.first()).fileName() == program)
            return {entry.toLongLong(), args};
    }
    return {0, {}};
}

// Gives up at the first key that fails, so the keys after it are not sent.
bool pressKeys(const QStringList &keys)
{
    for (const QString &key : keys) {
        QProcess xdotool;
        xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("key"), key});
        if (!xdotool.waitForFinished(10000) || xdotool.exitCode() != 0)
            return false;
        // One key at a time, as a person types: each is handled before the next comes.
        QTest::qWait(200);
    }
    return true;
}

// One fixed pixel format lets pictures be compared whatever the depth of the screen.
QImage grabScreen()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

void keepScreenshot(const QString &name)
{
    const QString dir = QStringLiteral(QUIVANER_BINARY_DIR "/tests/e2e/screenshots");
    QDir().mkpath(dir);
    grabScreen().copy(QRect(QPoint(0, 0), FrontendRun::window)).save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}
