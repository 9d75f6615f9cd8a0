/*
 * Finds the shared libraries of one folder, loads and initialises them one after another, and
 * keeps those that pass both steps for lookup by name. A failure adds a message to m_errors and
 * the next file is tried.
 */
#include "pluginfolder.h"

#include <QDir>

QString PluginFolder::defaultFolder()
{
    const QString env = qEnvironmentVariable("ORVANE_PLUGIN_DIR");
    // An empty variable counts the same as an unset one.
    return env.isEmpty() ? QStringLiteral(ORVANE_PLUGIN_DIR) : env;
}

PluginFolder::PluginFolder(const QString& folder)
    : m_folder(folder)
{
}

void PluginFolder::loadAll(const char* libraryVersion)
{
    const QDir dir(m_folder);
    if (!dir.exists()) {
        m_errors << QStringLiteral("The plug-in folder %1 does not exist.").arg(m_folder);
        return;
    }
    const QStringList files =
        dir.entryList({QStringLiteral("*.so")}, QDir::Files | QDir::Readable, QDir::Name);
    if (files.isEmpty())
        m_errors << QStringLiteral("There are no plug-ins in %1.").arg(m_folder);
    for (const QString& file : files) {
        auto plugin = std::make_unique<FrontendPlugin>(dir.filePath(file));
        if (!plugin->load()) {
            m_errors << QStringLiteral("The plug-in %1 could not be loaded: %2")
                            .arg(plugin->path(), plugin->errorString());
            continue;
        }
        if (!plugin->init(libraryVersion)) {
            m_errors << QStringLiteral("The plug-in %1 was not started: %2")
                            .arg(plugin->path(), plugin->errorString());
            continue;
        }
        // The vector holds pointers, so a FrontendPlugin* handed out by plugin() stays valid when
        // the vector grows.
        m_plugins.push_back(std::move(plugin));
    }
}

FrontendPlugin* PluginFolder::plugin(const QString& name) const
{
    // If "libx.so" and "x.so" both load, both are named "x" and the one loaded first is returned.
    for (const auto& p : m_plugins)
        if (p->name() == name)
            return p.get();
    return nullptr;
}
