/*
 * Sets up the user's folder on the first start and afterwards finds the storage to open. The
 * constructor writes a repository with one active list and copies the default files, but does
 * nothing once a repository with content exists. checkParsers() fills the parsers folder and
 * leaves a marker file that keeps later starts from copying again. For reading, openRepository()
 * loads the records and rewinds to the first; getDefaultRepository() calls it itself, while
 * getStorageValuesByName() walks what is already loaded. openStorage() takes values laid out as in
 * such a record.
 */
#include "reposstorage.h"

#include "common/fatalexit.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "storage/checkedsave.h"
#include "common/diagnostics.h"
#include "storage/errorline.h"
#include "storage/installpaths.h"
#include "storage/recordfields.h"
#include "storage/storageident.h"
#include "storage/streamstorage.h"

namespace {
const char repositoryName[] = "/peercast.conf";
const char markerName[] = "/parserupdate0.24_done";

// An empty file is what a start that met a full disk left behind: it holds nothing to keep.
bool missingOrEmpty(const QString &path)
{
    const QFileInfo info(path);
    return !info.exists() || (info.isFile() && info.size() == 0);
}
}

ReposStorage::ReposStorage()
    : MStorage(QString(), QString(), 2, 2, 2)
{
    const QString dir = userDir();
    const QString repository = dir + QLatin1String(repositoryName);
    // A repository with content ends the work here, so default files deleted later are not put
    // back by this constructor.
    if (!missingOrEmpty(repository))
        return;

    // One level only: the frontend's own folder is expected to exist.
    QDir(QDir::homePath()).mkdir(QStringLiteral(".orvane/quivaner"));
    bool complete = createStorageRepos(repository, QString::fromLocal8Bit(qgetenv("HOME")));
    if (!complete) {
        Diagnostics::errorLine(QStringLiteral("error: cannot create ") + repository);
        FatalExit::requestQuitForInstallation();
    }
    // The call stands before "&& complete" so that it runs even after an earlier step failed; the
    // other way round, one failure would skip the remaining files.
    complete = installDefault(QStringLiteral("streams.res")) && complete;
    complete = installDefault(QStringLiteral("yp_parser.sh")) && complete;
    // The repository says the installation is done: without it the next start tries again.
    if (!complete)
        QFile::remove(repository);
}

QString ReposStorage::userDir()
{
    return QDir::homePath() + QStringLiteral("/.orvane/quivaner");
}

QString ReposStorage::parserDir()
{
    return userDir() + QStringLiteral("/parsers/");
}

// Reads the shared file whole, adapts it if it is a list, and saves it with the permission bits of
// the source. A failed read and a failed save end alike: a logged line, a request to quit and
// false.
bool ReposStorage::installDefault(const QString &fileName)
{
    const QString to = userDir() + QLatin1Char('/') + fileName;
    // A file with content may hold the user's own changes and is never overwritten.
    if (!missingOrEmpty(to))
        return true;
    const QString from = InstallPaths::sharedDir() + QLatin1Char('/') + fileName;
    QByteArray data;
    int mode = -1;
    if (readSource(from, data, mode)) {
        // The default list names the shared folder's files for the folder in use here.
        if (fileName.endsWith(QLatin1String(".res")))
            data = withSharedDir(data);
        QString reason;
        if (CheckedSave::replace(to, data, reason, mode))
            return true;
    }
    Diagnostics::errorLine(QStringLiteral("error: cannot copy file ") + from + QStringLiteral(" to ") + to);
    FatalExit::requestQuitForInstallation();
    return false;
}

// Fills data and mode for installDefault() and copyFile(). On false, data may hold a part of the
// file and must not be used.
bool ReposStorage::readSource(const QString &from, QByteArray &data, int &mode)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    data.clear();
    char block[1024];
    for (;;) {
        const qint64 n = source.read(block, sizeof block);
        // A read error in mid-file has to differ from the end of the file, or a cut-off copy would
        // be saved as a whole one.
        if (n < 0)
            return false;
        if (n == 0)
            break;
        data.append(block, n);
    }
    // Asks the open file rather than its name, so the bits belong to the bytes just read. The mask
    // drops the file type: 0100755 becomes 0755. The mode is -1 when the bits cannot be had.
    struct stat st;
    mode = ::fstat(source.handle(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    return true;
}

// Splitting and joining at the same character keeps all other lines byte for byte, a final line
// break included.
QByteArray ReposStorage::withSharedDir(const QByteArray &list)
{
    QList<QByteArray> lines = list.split('\n');
    for (QByteArray &line : lines)
        if (line.startsWith("[shared]/"))
            line = InstallPaths::resolveShared(QString::fromLocal8Bit(line)).toLocal8Bit();
    return lines.join('\n');
}

bool ReposStorage::createStorageRepos(const QString &path, const QString &home)
{
    // One record, its values in the order of RepositoryField: mark, type, name, path. The "*"
    // makes it the active list, which getDefaultRepository() looks for. For the home /home/a the
    // path is /home/a/.orvane/quivaner/streams.res.
    const QByteArray text = "\n[item]\n*\nfile\nstreams in homedir\n" + home.toLocal8Bit()
        + "/.orvane/quivaner/streams.res\n\n";
    QString reason;
    return CheckedSave::replace(path, text, reason);
}

bool ReposStorage::copyFile(const QString &from, const QString &to)
{
    // The old copy is replaced only once the whole new one is on the disk; scripts keep their
    // permission bits, so they stay executable.
    QByteArray data;
    int mode = -1;
    QString reason;
    return readSource(from, data, mode) && CheckedSave::replace(to, data, reason, mode);
}

// Copies a folder tree, going into each subfolder in turn. One failed file does not stop the rest,
// but makes the result false. Files in the target with the same names are replaced, others stay.
bool ReposStorage::copyFiles(const QString &from, const QString &to)
{
    const QDir source(from);
    // Links are left out, so the walk cannot leave the tree or run in a circle through one.
    const QFileInfoList entries = source.entryInfoList(
        QDir::Dirs | QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot, QDir::Name);
    bool all = true;
    for (const QFileInfo &entry : entries) {
        const QString target = to + QLatin1Char('/') + entry.fileName();
        if (entry.isDir()) {
            // mkdir also gives false for a folder that is there already, so its result is not
            // used.
            QDir().mkdir(target);
            all = copyFiles(entry.filePath(), target) && all;
        } else if (entry.fileName() != QLatin1String("list.xml")) {
            all = copyFile(entry.filePath(), target) && all;
        }
    }
    return all;
}

bool ReposStorage::checkParsers()
{
    const QString dir = userDir();
    // parserDir() ends in "/", which cleanPath() takes off; copyFiles() adds its own.
    const QString parsers = QDir::cleanPath(parserDir());
    // A parsers folder that is gone or empty leaves nothing to harvest with: install it again.
    QDir().mkdir(parsers);
    // Hidden and system entries count too: a folder with only a hidden file in it is not empty.
    const bool noParsers = QDir(parsers).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System
                                                  | QDir::NoDotAndDotDot);

    const QString marker = dir + QLatin1String(markerName);
    if (noParsers || !QFileInfo::exists(marker)) {
        // Copies that failed (a full disk) are tried again at the next start: no marker then.
        if (!copyFiles(InstallPaths::sharedDir() + QStringLiteral("/parsers"), parsers)) {
            Diagnostics::errorLine(QStringLiteral("Quivaner error: cannot copy the parsers to ") + parsers);
        } else {
            // Only the presence of the marker is tested, so the text is just for a person who
            // opens it.
            const QByteArray text =
                "this file stops quivaner version 0.24 from updating the ./parsers directory\n";
            QString reason;
            if (!CheckedSave::replace(marker, text, reason))
                Diagnostics::errorLine(QStringLiteral("Quivaner error: cannot create file ")
                                       + QString::fromLocal8Bit(qgetenv("HOME"))
                                       + QStringLiteral("/.orvane/quivaner") + QLatin1String(markerName));
        }
    }
    QDir().mkdir(dir + QStringLiteral("/cache"));
    return true;
}

bool ReposStorage::openRepository()
{
    if (!selectFileStorage(StorageIdent::Unwatched, QStringLiteral("storage"), userDir() + QLatin1String(repositoryName))) {
        Diagnostics::errorLine(QStringLiteral("quivaner: cannot open default storage file "
                                      "$HOME/.orvane/quivaner/peercast.conf"));
        FatalExit::requestQuitForInstallation();
    }
    QString error;
    if (loadList(StorageIdent::Unwatched, error)) {
        // Starts the walk over, so the next getNextRecord() gives the first record.
        resetRecordList();
        return true;
    }
    Diagnostics::errorLine(error);
    return false;
}

bool ReposStorage::getDefaultRepository(QVector<QString> &values)
{
    if (!openRepository())
        return false;
    QVector<QString> record;
    while (getNextRecord(record)) {
        if (record.value(RepositoryField::Active) != QLatin1String("*"))
            continue;
        // The first marked record decides: if it is too short, no later one is tried.
        if (record.size() < RepositoryField::Needed)
            return false;
        values = record;
        return true;
    }
    return false;
}

// Does not load anything itself, so openRepository() must have succeeded before.
bool ReposStorage::getStorageValuesByName(QVector<QString> &values, const QString &name)
{
    resetRecordList();
    while (getNextRecord(values)) {
        if (values.value(RepositoryField::Name) == name)
            break;
    }
    // The loop also ends when the records run out, so the name is tested again, along with the
    // length that openStorage() needs to find a path.
    return values.size() >= RepositoryField::Needed && values.value(RepositoryField::Name) == name;
}

bool ReposStorage::openStorage(StreamStorage *storage, int ident, QVector<QString> &values,
                               QString &error)
{
    // Cleared first, so that a message from an earlier call is not taken for one of this call.
    error.clear();
    if (!storage) {
        error = QStringLiteral("could not open storage ") + values.value(RepositoryField::Name);
        return false;
    }
    if (values.value(RepositoryField::Type) == QLatin1String("file"))
        storage->selectFileStorage(ident, values.value(RepositoryField::Name), values.value(RepositoryField::Path));
    return true;
}
