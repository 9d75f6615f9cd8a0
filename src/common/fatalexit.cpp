/*
 * Ends the process directly or asks Qt's event loop to leave.
 */
#include "common/fatalexit.h"

#include <QCoreApplication>

#include <cstdlib>

namespace FatalExit {

void endProcess(Status status)
{
    std::exit(int(status));
}

void requestQuitForInstallation()
{
    QCoreApplication::exit(-1);
}

} // namespace FatalExit
