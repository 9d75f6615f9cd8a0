/*
 * Steers the fake parser through environment variables and files under HOME, and reads back what
 * it logged. installFakeParser() has to succeed before a harvest can reach the script; resetFake()
 * then clears switches and logs between tests, setOutput() sets what the next runs print, and
 * calls() tells how they were invoked. The variables belong to the whole process, and a child gets
 * them as they stand when it starts.
 */
#pragma once

#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

// The user's parser directory in the test's own HOME, with the fake parser script as stream.pl.
namespace HarvesterTestEnv {

inline QString parserDir()
{
    return QString::fromLocal8Bit(qgetenv("HOME")) + QStringLiteral("/.orvane/quivaner/parsers/");
}

inline bool writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

// A file that cannot be opened gives the same empty array as an empty one, so calls() returns no
// entries before the first run.
inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool installFakeParser()
{
    if (!QDir().mkpath(parserDir()))
        return false;
    // QFile::copy() does not overwrite, so a script from an earlier run would make the copy fail.
    QFile::remove(parserDir() + QStringLiteral("stream.pl"));
    if (!QFile::copy(QStringLiteral(QUIVANER_FIXTURES "/harvester/fake-stream.pl"),
                     parserDir() + QStringLiteral("stream.pl")))
        return false;
    qputenv("QV_FAKE_DIR", parserDir().toLocal8Bit());
    return true;
}

inline void resetFake()
{
    for (const char *name : {"QV_FAKE_SLEEP", "QV_FAKE_FAIL", "QV_FAKE_ECHO_LIST", "QV_FAKE_OUTPUT",
                             "QV_FAKE_SERVICE_OUT", "QV_FAKE_FLOOD", "QV_FAKE_FLOOD_LINES"})
        qunsetenv(name);
    QFile::remove(parserDir() + QStringLiteral("calls.log"));
    QFile::remove(parserDir() + QStringLiteral("input.log"));
}

// Makes the fake print this document on its next harvests.
inline bool setOutput(const QByteArray &document)
{
    const QString path = parserDir() + QStringLiteral("out.xml");
    qputenv("QV_FAKE_OUTPUT", path.toLocal8Bit());
    return writeFile(path, document);
}

// One entry per call of the fake: working directory, script path, then the arguments.
inline QList<QStringList> calls()
{
    QList<QStringList> out;
    const QList<QByteArray> lines = readFile(parserDir() + QStringLiteral("calls.log")).split('\n');
    // Splitting after the final newline leaves an empty piece, which must not count as a call.
    for (const QByteArray &line : lines)
        if (!line.isEmpty())
            out.append(QString::fromUtf8(line).split(QLatin1Char('\t')));
    return out;
}

inline QByteArray itemsDocument(int count, const QByteArray &prefix = "http://radio.test/s")
{
    QByteArray doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<streams>\n";
    for (int i = 0; i < count; ++i)
        doc += "  <item>\n    <name>Stream " + QByteArray::number(i) + "</name>\n    <url>" + prefix
               + QByteArray::number(i) + "</url>\n  </item>\n";
    return doc + "</streams>\n";
}

}
