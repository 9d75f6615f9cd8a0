#pragma once

// The numbers the stream screen and the stream browser exchange. The enums are unscoped so the
// values pass as the plain ints of handlePressedKey, getTreeMode and the browser's signals.

// Key commands: what the screen passes to StreamBrowser::handlePressedKey for a key action.
namespace BrowserKey {
enum Code {
    NoKey = 0, // an action the browser has no command for
    PrevItem = 1,
    NextItem = 2,
    PrevFolder = 3,
    NextFolder = 4,
    Select = 5,
    Escape = 6,
    End = 7,
    FullScreen = 8,
    Pause = 9,
    VolumeDown = 10,
    VolumeUp = 11,
    Mute = 12,
    Forward = 13,
    Rewind = 14,
    Mark = 15,
    StoreMarked = 16,
    Inspect = 17,
    AvDelayDec = 18,
    AvDelayInc = 19,
    Restart = 20, // the player service asks for the running stream again
    Vote = 21,
    Record = 30,
    Sleep = 31,
    Like = 32,
    Schedule = 33,
    EditItem = 40,
    // SELECT while only the video shows: there is no list to select in, so it goes full screen.
    SelectOverVideo = FullScreen,
};
} // namespace BrowserKey

// The tree the browser shows: getTreeMode() and eventItemTreeSwitchedTo(int).
namespace TreeMode {
enum Mode {
    StreamList = 0,
    HarvestedLinks = 1,
    InformationList = 4,
    StationForm = 5,
    ScheduleForm = 6,
};
} // namespace TreeMode

// What changed, in eventValuesUpdated(int): the screen reads that part again.
namespace ValuesUpdate {
enum Kind {
    PlayerStatus = 0,
    PollTick = 1, // the stream's values: time, cache, stability, volume
    FolderList = 2,
    ItemList = 3,
};
} // namespace ValuesUpdate
