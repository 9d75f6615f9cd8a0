#pragma once

#include "frontendplugin.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// The plug-ins of one folder, loaded and initialised in the order of their file names.
class PluginFolder
{
public:
    // ORVANE_PLUGIN_DIR from the environment, else the folder the frontend was built for.
    static QString defaultFolder();

    explicit PluginFolder(const QString& folder);

    // Loads every "*.so"; what fails is kept in errors() and skipped.
    void loadAll(const char* libraryVersion);

    FrontendPlugin* plugin(const QString& name) const;
    QStringList errors() const { return m_errors; }
    QString folder() const { return m_folder; }

private:
    QString m_folder;
    std::vector<std::unique_ptr<FrontendPlugin>> m_plugins;
    QStringList m_errors;
};
