/*
 * Registers the plug-in with the host: first a jump point that opens the stream screen through
 * runStream(), then one key binding for each row of a constant table, all under the context
 * "Stream". A new action needs just a new row.
 */
#include "plugin/quivanerplugin.h"

#include "zelvmainwindow.h"

namespace {
struct KeyAction
{
    const char* action;
    const char* description;
    // In the host's key-list syntax: keys separated by commas, an empty item is the comma.
    const char* keys;
};

// The strings carry C++ escapes: MUTE reaches the host as |,\,F9, so it is bound to the bar, the
// backslash and F9.
const KeyAction keyActions[] = {
    {"PAUSE", "Pause stream", "P"},
    {"VOLDN", "Volume down", "[,{,F10"},
    {"VOLUP", "Volume up", "],},F11"},
    {"AVINC", "Delay video", "-"},
    {"AVDEC", "Delay audio", "+"},
    {"MUTE", "mute", "|,\\,F9"},
    {"END", "Stop stream", "O,End"},
    {"FULLSCREEN", "toggle fullscreen", "F"},
    {"FORWARD", "forward", ">,."},
    {"REWIND", "rewind", "<,,"},
    {"MARK", "mark stream", "M"},
    {"STOREMARKED", "store marked streams", "Y"},
    {"INSPECT", "display detailed information", "I"},
    {"VOTE", "vote for the playing directory station", "V"},
    {"SPEECH", "Toggle Speech Synthesizer", "S"},
    {"EDITITEM", "Edit Stream Item", "E"},
    {"CONFIG", "Config Peercast", "C"},
    {"RECORD", "Record the playing stream", "R"},
    {"SLEEP", "Sleep timer: 15, 30, 60, 90 minutes, off", "Z"},
    {"LIKE", "Like the title that plays", "L"},
    {"SCHEDULE", "Schedule a recording or wake-up of the station", "T"},
};
} // namespace

void setupKeys()
{
    ZelvMainWindow* window = GetZelvMainWindow();
    window->RegisterJump(QStringLiteral("Sorvyn"), QStringLiteral("AV stream plugin"), QString(),
                         runStream, true, QString());
    const QString context = QStringLiteral("Stream");
    // The texts are converted as Latin-1, so a row must not hold characters outside that set.
    for (const KeyAction& key : keyActions)
        window->RegisterKey(context, QString::fromLatin1(key.action),
                            QString::fromLatin1(key.description), QString::fromLatin1(key.keys));
}
