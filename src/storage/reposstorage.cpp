#include "reposstorage.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "storage/errorline.h"
#include "storage/installpaths.h"
#include "storage/streamstorage.h"

namespace {
const char repositoryName[] = "/peercast.conf";
const char markerName[] = "/parserupdate0.24_done";
}

ReposStorage::ReposStorage()
    : MStorage(QString(), QString(), 2, 2, 2)
{
    const QString dir = userDir();
    const QString repository = dir + QLatin1String(repositoryName);
    if (QFileInfo::exists(repository))
        return;

    // One level only: the frontend's own folder is expected to exist.
    QDir(QDir::homePath()).mkdir(QStringLiteral(".orvane/quivaner"));
    if (!createStorageRepos(repository, QString::fromLocal8Bit(qgetenv("HOME")))) {
        writeErrorLine(QStringLiteral("error: cannot create ") + repository);
        QCoreApplication::exit(-1);
    }
    installDefault(QStringLiteral("streams.res"));
    installDefault(QStringLiteral("yp_parser.sh"));
}

QString ReposStorage::userDir()
{
    return QDir::homePath() + QStringLiteral("/.orvane/quivaner");
}

void ReposStorage::installDefault(const QString &fileName)
{
    const QString to = userDir() + QLatin1Char('/') + fileName;
    if (QFileInfo::exists(to))
        return;
    const QString from = InstallPaths::sharedDir() + QLatin1Char('/') + fileName;
    if (!copyFile(from, to)) {
        writeErrorLine(QStringLiteral("error: cannot copy file ") + from + QStringLiteral(" to ")
                       + to);
        QCoreApplication::exit(-1);
    }
}

bool ReposStorage::createStorageRepos(const QString &path, const QString &home)
{
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    const QByteArray text = "\n[item]\n*\nfile\nstreams in homedir\n" + home.toLocal8Bit()
        + "/.orvane/quivaner/streams.res\n\n";
    return out.write(text) == text.size() && out.commit();
}

bool ReposStorage::copyFile(const QString &from, const QString &to)
{
    // The source is opened before the old copy goes, so an unreadable source costs nothing.
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    QFile::remove(to);
    QFile target(to);
    if (!target.open(QIODevice::ReadWrite))
        return false;
    char block[1024];
    bool ok = true;
    for (;;) {
        const qint64 n = source.read(block, sizeof block);
        if (n <= 0)
            break;
        if (target.write(block, n) != n) {
            ok = false;
            break;
        }
    }
    ok = target.flush() && ok;
    source.close();
    target.close();
    // Scripts must stay executable.
    struct stat st;
    if (::stat(QFile::encodeName(from).constData(), &st) == 0)
        ::chmod(QFile::encodeName(to).constData(), st.st_mode & 0777);
    return ok;
}

bool ReposStorage::copyFiles(const QString &from, const QString &to)
{
    const QDir source(from);
    const QFileInfoList entries = source.entryInfoList(
        QDir::Dirs | QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        const QString target = to + QLatin1Char('/') + entry.fileName();
        if (entry.isDir()) {
            QDir().mkdir(target);
            copyFiles(entry.filePath(), target);
        } else if (entry.fileName() != QLatin1String("list.xml")) {
            copyFile(entry.filePath(), target);
        }
    }
    return true;
}

bool ReposStorage::checkParsers()
{
    const QString dir = userDir();
    const QString parsers = dir + QStringLiteral("/parsers");
    QDir().mkdir(parsers);

    const QString marker = dir + QLatin1String(markerName);
    if (!QFileInfo::exists(marker)) {
        copyFiles(InstallPaths::sharedDir() + QStringLiteral("/parsers"), parsers);
        QFile file(marker);
        const QByteArray text =
            "this file stops quivaner version 0.24 from updating the ./parsers directory\n";
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.flush())
            writeErrorLine(QStringLiteral("Quivaner error: cannot create file ")
                           + QString::fromLocal8Bit(qgetenv("HOME"))
                           + QStringLiteral("/.orvane/quivaner") + QLatin1String(markerName));
    }
    QDir().mkdir(dir + QStringLiteral("/cache"));
    return true;
}

bool ReposStorage::openRepository()
{
    if (!selectFileStorage(0, QStringLiteral("storage"), userDir() + QLatin1String(repositoryName))) {
        writeErrorLine(QStringLiteral("quivaner: cannot open default storage file "
                                      "$HOME/.orvane/quivaner/peercast.conf"));
        QCoreApplication::exit(-1);
    }
    QString error;
    if (loadList(0, error)) {
        resetRecordList();
        return true;
    }
    writeErrorLine(error);
    return false;
}

bool ReposStorage::getDefaultRepository(QVector<QString> &values)
{
    if (!openRepository())
        return false;
    QVector<QString> record;
    while (getNextRecord(record)) {
        if (record.value(0) != QLatin1String("*"))
            continue;
        if (record.size() < 4)
            return false;
        values = record;
        return true;
    }
    return false;
}

bool ReposStorage::getStorageValuesByName(QVector<QString> &values, const QString &name)
{
    resetRecordList();
    while (getNextRecord(values)) {
        if (values.value(2) == name)
            break;
    }
    return values.size() > 3 && values.value(2) == name;
}

bool ReposStorage::openStorage(StreamStorage *storage, int ident, QVector<QString> &values,
                               QString &error)
{
    error.clear();
    if (!storage) {
        error = QStringLiteral("could not open storage ") + values.value(2);
        return false;
    }
    if (values.value(1) == QLatin1String("file"))
        storage->selectFileStorage(ident, values.value(2), values.value(3));
    return true;
}
