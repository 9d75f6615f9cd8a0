#include "settings.h"

#include "errorline.h"
#include "reposstorage.h"

#include <QFile>
#include <QFileInfo>

#include <memory>

namespace {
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
    {"spectrum", 1, 0, 1},
};

// A settings file is a handful of lines; anything larger is not ours.
constexpr qint64 maxFileSize = 64 * 1024;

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

void Settings::setValue(Key key, int value)
{
    values[key] = qBound(keyInfo[key].minimum, value, keyInfo[key].maximum);
}

QString Settings::defaultPath()
{
    return ReposStorage::userDir() + QStringLiteral("/settings.conf");
}

Settings Settings::load(const QString &path, QStringList *problems)
{
    Settings settings;
    const QString fileName = QFileInfo(path).fileName();
    auto problem = [&](int line, const QString &what) {
        if (problems)
            problems->append(QStringLiteral("%1 line %2: %3").arg(fileName).arg(line).arg(what));
    };

    QFile file(path);
    if (!file.exists())
        return settings;
    if (!file.open(QIODevice::ReadOnly)) {
        problem(0, QStringLiteral("cannot be read: ") + file.errorString());
        return settings;
    }
    if (file.size() > maxFileSize) {
        problem(0, QStringLiteral("larger than %1 bytes, not read").arg(maxFileSize));
        return settings;
    }
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const int number = i + 1;
        const QString line = QString::fromUtf8(lines[i]).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0) {
            problem(number, QStringLiteral("not of the form key=value"));
            continue;
        }
        const QString key = line.left(eq).trimmed();
        const QString text = line.mid(eq + 1).trimmed();
        int k = 0;
        while (k < KeyCount && key != QLatin1String(keyInfo[k].name))
            ++k;
        if (k == KeyCount)
            continue; // a setting of another version: kept in the file, not ours to judge
        bool ok = false;
        const int value = text.toInt(&ok);
        if (!ok || value < keyInfo[k].minimum || value > keyInfo[k].maximum) {
            problem(number, QStringLiteral("%1 must be a whole number from %2 to %3")
                                .arg(key).arg(keyInfo[k].minimum).arg(keyInfo[k].maximum));
            continue;
        }
        settings.values[k] = value;
    }
    return settings;
}

const Settings &Settings::current()
{
    std::unique_ptr<Settings> &settings = currentSettings();
    if (!settings) {
        QStringList problems;
        settings = std::make_unique<Settings>(load(defaultPath(), &problems));
        for (const QString &p : problems)
            writeErrorLine(QStringLiteral("quivaner: ") + p);
    }
    return *settings;
}

void Settings::setCurrent(const Settings &settings)
{
    currentSettings() = std::make_unique<Settings>(settings);
}
