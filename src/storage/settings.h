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
        SleepFadeSeconds,       // the sleep timer's fade-out before the stream stops
        HistorySize,            // titles the history keeps; the oldest go first
        Speech,                 // 1: rows and titles are spoken (key S)
        Reconnect,              // 1: a network stream that drops is started again; 0: not
        ReconnectTries,         // starts again after a drop before giving up
        ReconnectPauseSeconds,  // the longest pause between two of them (they grow 1, 2, 4 ...)
        StallSeconds,           // a network stream without progress this long has dropped
        Spectrum,               // 1: the spectrum shows while audio plays; 0: no spectrum
        KeyCount
    };
    // Settings with a text value, kept as written (trimmed); an empty text means the default.
    enum TextKey {
        RecordingsFolder, // where recordings go; default the music folder's "Quivaner"
        DirectoryServers, // base addresses of station directory servers, instead of asking DNS
        SpeechFile,       // speech goes into this WAV file instead of the loudspeaker
        TextKeyCount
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

    // Writes "name=value" for key into the file at path, keeping its other lines (a line of that
    // key is replaced, else one is added), through the checked save; reason says why not.
    static bool storeValue(const QString &path, Key key, int value, QString &reason);

    static QString name(Key key);
    static int defaultValue(Key key);

    // The text, or the key's default when none is set.
    QString text(TextKey key) const;
    void setText(TextKey key, const QString &text) { texts[key] = text.trimmed(); }
    static QString name(TextKey key);

private:
    std::array<int, KeyCount> values;
    std::array<QString, TextKeyCount> texts;
};
