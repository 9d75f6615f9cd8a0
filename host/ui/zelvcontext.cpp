/*
 * Holds the one host context that plug-ins reach through gContext, and turns away plug-ins whose
 * version does not match the library's.
 */
#include "zelvcontext.h"

#include "zelvmainwindow.h"
#include "zelvpopupbox.h"

#include <QStringList>

#include <cstdio>

namespace {
ZelvContext s_context;
}

ZelvContext* gContext = &s_context;

const char* ZelvContext::libraryVersion()
{
    // The third part is never compared, so a plug-in built for "0.24.3" matches and one for
    // "0.25.x" does not.
    return "0.24.x";
}

bool ZelvContext::versionsCompatible(const QString& libVersion, const QString& pluginVersion)
{
    const QStringList lib = libVersion.split(QLatin1Char('.'));
    const QStringList plugin = pluginVersion.split(QLatin1Char('.'));
    // Fewer than two parts, or an empty one in the library's version, never counts as a match.
    if (lib.size() < 2 || plugin.size() < 2 || lib.at(0).isEmpty() || lib.at(1).isEmpty())
        return false;
    return lib.at(0) == plugin.at(0) && lib.at(1) == plugin.at(1);
}

bool ZelvContext::TestPopupVersion(const QString& name, const QString& libVersion,
                                   const QString& pluginVersion)
{
    if (versionsCompatible(libVersion, pluginVersion))
        return true;
    const QString text =
        QStringLiteral("The plug-in %1 was built for version %2 of the frontend, but this is "
                       "version %3. Please rebuild the plug-in.")
            .arg(name, pluginVersion, libVersion);
    // Also written to stderr, before the popup is opened.
    std::fprintf(stderr, "%s\n", qPrintable(text));
    std::fflush(stderr);
    ZelvPopupBox::showOkPopup(GetMainWindow(), QStringLiteral("Plug-in version"), text);
    return false;
}

ZelvMainWindow* ZelvContext::GetMainWindow() const
{
    return GetZelvMainWindow();
}
