#pragma once

// The ends the plug-in takes when its configuration leaves it unusable. The reason has been
// written to standard error before.
namespace FatalExit {

// Exit statuses of the process.
enum Status {
    SpectrumSettings = -1, // a spectrum of more bars or points than it can have, an odd window
    ThemeElement = 0,      // a theme window holding something other than a font or a container
};

// Ends the process at once with that status. Used where going on would draw or compute
// nonsense: nothing of the plug-in can be shown right.
[[noreturn]] void endProcess(Status status);

// Asks the application to leave its event loop with -1 when the first-run installation fails
// (the repository file cannot be made, a default file cannot be copied, the repository cannot
// be opened). The caller goes on; the loop ends when control returns to it.
void requestQuitForInstallation();

} // namespace FatalExit
