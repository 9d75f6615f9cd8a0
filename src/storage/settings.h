#pragma once

#include <QString>
#include <QStringList>

#include <array>

// The user's limits and choices, read from "settings.conf" in the config folder: one
// "key=value" a line, '#' starts a comment line. Every setting has a default, so the program
// runs without the file; a bad line is reported with its number and leaves its default.
class Settings
{
public:
    enum Key {
        DownloadLimitKiB,       // what one harvest downloads at the most
        DownloadStallSeconds,   // a download that receives nothing this long is ended
        ParserTimeLimitSeconds, // a parser or player-service run is killed after this
        PlayerWatchdogSeconds,  // a playing player silent and without progress this long hangs
        Spectrum,               // 1: the spectrum shows while audio plays; 0: no spectrum
        KeyCount
    };

    Settings(); // every setting at its default

    // Reads path; problems get one line per bad line ("settings.conf line 3: ...").
    static Settings load(const QString &path, QStringList *problems = nullptr);
    // "<config folder>/settings.conf"
    static QString defaultPath();

    // The settings in force: loaded from defaultPath() on first use (problems go to standard
    // error once); tests may set their own.
    static const Settings &current();
    static void setCurrent(const Settings &settings);

    int value(Key key) const { return values[key]; }
    // Out of range values are clamped to the key's range.
    void setValue(Key key, int value);

    static QString name(Key key);
    static int defaultValue(Key key);

private:
    std::array<int, KeyCount> values;
};
