#pragma once

#include <QImage>
#include <QPair>
#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>

// One run of the real orvane-frontend with the real stream plug-in, as a new user meets it: a
// home folder of its own, the plug-in in a plug-in folder, the default theme and a staged copy
// of the shared data whose default stream list names the staged demo file. Records given to the
// constructor open the default list (five values each: folder, name, url, descr, handler).
class FrontendRun
{
public:
    static const QSize window;

    explicit FrontendRun(const QVector<QStringList> &firstRecords = {});
    ~FrontendRun();
    FrontendRun(const FrontendRun &) = delete;
    FrontendRun &operator=(const FrontendRun &) = delete;

    bool isValid() const { return m_valid; }
    QString home() const { return m_dir.filePath(QStringLiteral("home")); }
    QString userDir() const { return home() + QStringLiteral("/.orvane/quivaner"); }
    QString sharedDir() const { return m_dir.filePath(QStringLiteral("shared")); }
    QString demoFile() const { return sharedDir() + QStringLiteral("/demo/welcome.ogg"); }
    QString path(const QString &name) const { return m_dir.filePath(name); }

    bool start(const QStringList &arguments = {});
    qint64 pid() const { return m_process.processId(); }
    // What the frontend wrote to standard error so far.
    QString errors();
    // Waits for the end; the exit code, or a negative number for a crash or a hang.
    int finish();

    // The command line of the frontend's child process running `program`, or an empty list.
    QStringList childCommandLine(const QString &program) const;

private:
    // The process id and command line of that child, or 0 and an empty list.
    QPair<qint64, QStringList> child(const QString &program) const;
    bool stage(const QVector<QStringList> &firstRecords);

    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_errors;
    bool m_valid = false;
};

// Presses keys on the X server as a user does (xdotool), one after another.
bool pressKeys(const QStringList &keys);
// The whole screen of the X server, from its top-left corner (where the frontend's window is).
QImage grabScreen();
// Keeps a screenshot beside the test's build folder, to look at after a failure.
void keepScreenshot(const QString &name);
