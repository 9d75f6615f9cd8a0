#pragma once

#include <QLibrary>
#include <QString>

// One plug-in library and its three entry points.
class FrontendPlugin
{
public:
    explicit FrontendPlugin(const QString& path);

    // "libquivaner.so" -> "quivaner".
    static QString nameOfFile(const QString& path);

    // Loads the library and finds the entry points; errorString() says why not.
    bool load();
    // zelvplugin_init with the host's library version; false when the plug-in refuses.
    bool init(const char* libraryVersion);
    int run();
    int config();

    QString name() const { return m_name; }
    QString path() const { return m_library.fileName(); }
    bool isReady() const { return m_ready; }
    QString errorString() const { return m_error; }

private:
    typedef int (*InitFunction)(const char*);
    typedef int (*EntryFunction)();

    QLibrary m_library;
    QString m_name;
    QString m_error;
    InitFunction m_init = nullptr;
    EntryFunction m_run = nullptr;
    EntryFunction m_config = nullptr;
    bool m_ready = false;
};
