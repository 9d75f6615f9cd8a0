#include "spectrum/sampledir.h"

#include "player/childprocess.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The filter list of the player is split at "," and a filter's options at ":".
bool usableInFilterOption(const QString &path)
{
    return !path.isEmpty() && !path.contains(QLatin1Char(',')) && !path.contains(QLatin1Char(':'))
        && !path.contains(QLatin1Char('='));
}

bool isPrivateDir(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode)
        && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

QString templateIn(const QString &base)
{
    return base + QStringLiteral("/quivaner-samples-XXXXXX");
}

} // namespace

SampleDir::SampleDir()
    : dir(templateIn(baseDir()))
{
    // mkdtemp makes the folder with mode 0700; check rather than trust.
    valid = dir.isValid() && isPrivateDir(dir.path()) && usableInFilterOption(dir.path());
}

QString SampleDir::path() const
{
    return valid ? dir.path() : QString();
}

QString SampleDir::samplePath() const
{
    return valid ? dir.path() + QStringLiteral("/samples") : QString();
}

QString SampleDir::baseDir()
{
    // The run's own folder first: what a crashed run leaves there is removed at the next start.
    const QString run = ChildProcess::runDirectory();
    if (usableInFilterOption(run) && isPrivateDir(run))
        return run;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && usableInFilterOption(runtime) && isPrivateDir(runtime))
        return QDir::cleanPath(runtime);
    const QString temp = QDir::tempPath();
    if (usableInFilterOption(temp))
        return temp;
    return QStringLiteral("/tmp");
}
