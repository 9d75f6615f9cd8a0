/*
 * Wraps one shared library whose entry points are looked up by name. The calls build on each
 * other: load() resolves the functions, init() offers the host's version and marks the plug-in
 * ready, and run() and config() reach the library only after that. A failed load or a refusal
 * leaves its reason in m_error.
 */
#include "frontendplugin.h"

#include <QFileInfo>

FrontendPlugin::FrontendPlugin(const QString& path)
    : m_library(path)
    , m_name(nameOfFile(path))
{
    // Plug-ins are never unloaded: the screens they leave on the stack run their code.
    m_library.setLoadHints(QLibrary::PreventUnloadHint);
}

QString FrontendPlugin::nameOfFile(const QString& path)
{
    QString name = QFileInfo(path).fileName();
    if (name.startsWith(QLatin1String("lib")))
        name.remove(0, 3);
    // Cuts at the first dot, so "libquivaner.so.1" also becomes "quivaner".
    const int dot = name.indexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

bool FrontendPlugin::load()
{
    if (!m_library.load()) {
        m_error = m_library.errorString();
        return false;
    }
    m_init = reinterpret_cast<InitFunction>(m_library.resolve("zelvplugin_init"));
    m_run = reinterpret_cast<EntryFunction>(m_library.resolve("zelvplugin_run"));
    m_config = reinterpret_cast<EntryFunction>(m_library.resolve("zelvplugin_config"));
    // Collects every absent entry point before failing, so one message names them all.
    QStringList missing;
    if (!m_init)
        missing << QStringLiteral("zelvplugin_init");
    if (!m_run)
        missing << QStringLiteral("zelvplugin_run");
    if (!m_config)
        missing << QStringLiteral("zelvplugin_config");
    if (!missing.isEmpty()) {
        m_error = QStringLiteral("it lacks the entry point(s) %1").arg(missing.join(QStringLiteral(", ")));
        return false;
    }
    return true;
}

bool FrontendPlugin::init(const char* libraryVersion)
{
    if (!m_init)
        return false;
    // Zero means the plug-in accepts the version; any other value is a refusal and leaves m_ready
    // false.
    if (m_init(libraryVersion) != 0) {
        m_error = QStringLiteral("it refused this frontend's version %1")
                      .arg(QString::fromLatin1(libraryVersion));
        return false;
    }
    m_ready = true;
    return true;
}

int FrontendPlugin::run()
{
    return m_ready ? m_run() : -1;
}

int FrontendPlugin::config()
{
    return m_ready ? m_config() : -1;
}
