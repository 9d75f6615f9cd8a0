#pragma once

#include <QString>

class ZelvMainWindow;

// The host's context as plug-ins see it.
class ZelvContext
{
public:
    // The version of the host library, handed to every plug-in's init entry.
    static const char* libraryVersion();
    // Compatible when both versions agree in their first two dot-separated parts.
    static bool versionsCompatible(const QString& libVersion, const QString& pluginVersion);

    // False (after telling the user in a popup) when the plug-in was built for another host.
    bool TestPopupVersion(const QString& name, const QString& libVersion,
                          const QString& pluginVersion);
    ZelvMainWindow* GetMainWindow() const;
};

extern ZelvContext* gContext;
