#pragma once

#include <QString>
#include <QtGlobal>

// The face of the plug-in towards the host: three C entry points, plus the functions behind
// them (exported too, with C++ names).
extern "C" {
// 0 when the host accepts this plug-in's version (keys and jump point are registered then),
// -1 when it refuses it.
Q_DECL_EXPORT int zelvplugin_init(const char* libVersion);
// Shows the stream screen until the user leaves it; always 0.
Q_DECL_EXPORT int zelvplugin_run();
// Shows the settings menu; always 0.
Q_DECL_EXPORT int zelvplugin_config();
}

// Shows the stream screen modally; also the callback of the jump point.
Q_DECL_EXPORT void runStream();
// Puts the settings menu on the host's main stack.
Q_DECL_EXPORT void runMenu(QString themeDir, QString& menuFile);
// Registers the jump point and the key actions of the context "Stream".
Q_DECL_EXPORT void setupKeys();
// Selection callback of the settings menu: opens the dialog the selection names.
Q_DECL_EXPORT void MyCallback(void* data, QString& selection);
