/*
 * Holds number and text settings read from a key=value file, the numbers checked against one table
 * of names, defaults and ranges. load() starts from the defaults and overrides them line by line,
 * so a bad line costs only its own setting. current() loads the default file at first use and
 * keeps the result in one object for the whole process, which setCurrent() replaces. storeValue()
 * changes a number in the file and leaves that object alone.
 */
#include "settings.h"

#include "checkedsave.h"
#include "common/diagnostics.h"
#include "errorline.h"
#include "reposstorage.h"
#include "textlines.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <memory>

namespace {
// Both minimum and maximum are themselves allowed values.
struct KeyInfo {
    const char *name;
    int defaultValue;
    int minimum;
    int maximum;
};

// Indexed by Settings::Key.
const KeyInfo keyInfo[Settings::KeyCount] = {
    {"download_limit_kib", 4096, 16, 1024 * 1024},
    {"download_stall_seconds", 20, 1, 3600},
    {"parser_time_limit_seconds", 20, 1, 3600},
    {"player_watchdog_seconds", 30, 5, 3600},
    {"sleep_fade_seconds", 30, 0, 600},
    {"history_size", 1000, 10, 100000},
    {"speech", 0, 0, 1},
    {"reconnect", 1, 0, 1},
    {"reconnect_tries", 10, 1, 1000},
    {"reconnect_pause_seconds", 30, 1, 3600},
    {"stall_seconds", 15, 1, 3600},
    {"spectrum", 1, 0, 1},
};

// Indexed by Settings::TextKey.
const char *const textKeyNames[Settings::TextKeyCount] = {
    "recordings_folder",
    "directory_servers",
    "speech_file",
};

// A settings file is a handful of lines; anything larger is not ours.
constexpr qint64 maxFileSize = 64 * 1024;

// The holder is built at the first call, so it is ready however early a setting is asked for.
std::unique_ptr<Settings> &currentSettings()
{
    static std::unique_ptr<Settings> settings;
    return settings;
}
} // namespace

Settings::Settings()
{
    for (int k = 0; k < KeyCount; ++k)
        values[k] = keyInfo[k].defaultValue;
}

QString Settings::name(Key key)
{
    return QString::fromLatin1(keyInfo[key].name);
}

int Settings::defaultValue(Key key)
{
    return keyInfo[key].defaultValue;
}

QString Settings::name(TextKey key)
{
    return QString::fromLatin1(textKeyNames[key]);
}

// An empty text counts as not set, so a line "recordings_folder=" gives the default folder again.
QString Settings::text(TextKey key) const
{
    if (!texts[key].isEmpty())
        return texts[key];
    switch (key) {
    case RecordingsFolder: {
        QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
        if (music.isEmpty())
            music = QDir::homePath() + QStringLiteral("/Music");
        return music + QStringLiteral("/Quivaner");
    }
    // These have no default. Naming each key instead of writing "default:" lets the compiler warn
    // when a new key is not handled.
    case DirectoryServers:
    case SpeechFile:
    case TextKeyCount: break;
    }
    return QString();
}

// Pulls a value into range instead of refusing it: 5 for history_size is kept as 10.
void Settings::setValue(Key key, int value)
{
    values[key] = qBound(keyInfo[key].minimum, value, keyInfo[key].maximum);
}

// Rewrites only the lines of this key; comments, unknown keys and the order of the lines are kept.
// A missing file is started with this one line.
bool Settings::storeValue(const QString &path, Key key, int value, QString &reason)
{
    // load() refuses numbers out of range, so the value is bounded before it is written.
    value = qBound(keyInfo[key].minimum, value, keyInfo[key].maximum);
    QByteArray text;
    QFile file(path);
    if (file.exists()) {
        if (file.size() > maxFileSize) {
            reason = QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(maxFileSize);
            return false;
        }
        if (!file.open(QIODevice::ReadOnly)) {
            reason = file.errorString();
            return false;
        }
        text = file.readAll();
        file.close();
    }
    const QByteArray name(keyInfo[key].name);
    const QByteArray line = name + '=' + QByteArray::number(value);
    QList<QByteArray> lines = text.split('\n');
    // A final line break gives an empty last piece, which would grow into a blank line at each
    // save: "speech=0\n" splits into "speech=0" and "", and is written back as "speech=1\n".
    if (!text.isEmpty() && text.endsWith('\n'))
        lines.removeLast();
    // Splitting an empty text still gives one empty piece, which would put a blank line first.
    if (text.isEmpty())
        lines.clear();
    bool replaced = false;
    for (QByteArray &l : lines) {
        const QByteArray trimmed = l.trimmed();
        const qsizetype eq = trimmed.indexOf('=');
        // A commented line such as "# speech=1" does not match, as its part before "=" is "#
        // speech".
        if (eq > 0 && trimmed.left(eq).trimmed() == name) {
            // load() lets the last line of a key win, so later duplicates are blanked; left alone,
            // one would override the new value.
            if (!replaced)
                l = line;
            else
                l.clear();
            replaced = true;
        }
    }
    if (!replaced)
        lines.append(line);
    QByteArray result = lines.join('\n');
    result += '\n';
    const bool fresh = !QFileInfo::exists(path);
    return CheckedSave::replace(path, result, reason, fresh ? 0644 : -1);
}

QString Settings::defaultPath()
{
    return ReposStorage::userDir() + QStringLiteral("/settings.conf");
}

Settings Settings::load(const QString &path, QStringList *problems)
{
    Settings settings;
    auto problem = [&](int line, const QString &what) {
        if (problems)
            problems->append(textLineProblem(path, line, what));
    };

    QStringList lines;
    QString error;
    if (!readTextLines(path, maxFileSize, lines, error)) {
        problem(0, error);
        return settings;
    }
    for (int i = 0; i < lines.size(); ++i) {
        const int number = i + 1;
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // Only the first "=" separates, so a text value may contain more of them. At position 0
        // there is no key, which is refused like a missing "=".
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0) {
            problem(number, QStringLiteral("not of the form key=value"));
            continue;
        }
        const QString key = line.left(eq).trimmed();
        const QString text = line.mid(eq + 1).trimmed();
        int t = 0;
        while (t < TextKeyCount && key != QLatin1String(textKeyNames[t]))
            ++t;
        if (t < TextKeyCount) {
            // A relative path would depend on the folder the program was started in.
            if ((t == RecordingsFolder || t == SpeechFile) && !text.isEmpty() && !QDir::isAbsolutePath(text)) {
                problem(number, QStringLiteral("%1 must be an absolute path").arg(key));
                continue;
            }
            settings.texts[t] = text;
            continue;
        }
        int k = 0;
        while (k < KeyCount && key != QLatin1String(keyInfo[k].name))
            ++k;
        if (k == KeyCount)
            continue; // a setting of another version: kept in the file, not ours to judge
        bool ok = false;
        const int value = text.toInt(&ok);
        // A refused number leaves what was there before: the default, or the value of an earlier
        // valid line.
        if (!ok || value < keyInfo[k].minimum || value > keyInfo[k].maximum) {
            problem(number, QStringLiteral("%1 must be a whole number from %2 to %3")
                                .arg(key).arg(keyInfo[k].minimum).arg(keyInfo[k].maximum));
            continue;
        }
        settings.values[k] = value;
    }
    return settings;
}

// Problems in the file are logged at this first load only. The reference holds until the next
// setCurrent(), which destroys the object behind it, so callers should not keep it.
const Settings &Settings::current()
{
    std::unique_ptr<Settings> &settings = currentSettings();
    if (!settings) {
        QStringList problems;
        settings = std::make_unique<Settings>(load(defaultPath(), &problems));
        for (const QString &p : problems)
            Diagnostics::errorLine(QStringLiteral("quivaner: ") + p);
    }
    return *settings;
}

void Settings::setCurrent(const Settings &settings)
{
    // The copy is made before the old object goes, so passing in current() itself works. Called
    // before the first current(), this keeps the default file from being read.
    currentSettings() = std::make_unique<Settings>(settings);
}
