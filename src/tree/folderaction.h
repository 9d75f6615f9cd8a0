#pragma once

// The action code of a tree object: what the browser's folder command does when the object is
// selected. Unscoped, so the values stay the plain numbers of StreamObject::getAction.
namespace FolderAction {
enum Code {
    NoCommand = 0, // rows that only show something
    PlayStream = 1, // the default of every item
    PlainFolder = 2, // the default of every folder: nothing to run
    HarvestBack = 3, // harvest the page before again
    BackToStreams = 4, // leave the harvested links for the stream list
    LeaveInformation = 6,
    StoreStation = 7,
    StoreSite = 8,
    StoreLink = 9,
    ShowViewer = 11,
    ExportLikes = 40,
    DeleteSchedule = 41, // on the second Enter
    SaveScheduleForm = 42,
    CancelScheduleForm = 43,
    StationFormRow = 50,
};
} // namespace FolderAction
