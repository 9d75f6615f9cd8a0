#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

class PluginFolder;
class ZelvMainWindow;
class ZelvThemedMenu;

// The main menu: runs plug-ins, opens their settings, quits when it is closed.
class FrontendMenu : public QObject
{
    Q_OBJECT

public:
    FrontendMenu(ZelvMainWindow* window, PluginFolder* plugins);

    // Puts the menu on the main stack; false when its theme is missing.
    bool show();
    void runPlugin(const QString& name);
    void configurePlugin(const QString& name);
    // Shown under the entries and written to the log.
    void report(const QStringList& problems);

signals:
    void quitRequested();

private:
    void onSelected(const QString& action);

    ZelvMainWindow* m_window;
    PluginFolder* m_plugins;
    QPointer<ZelvThemedMenu> m_menu;
    QStringList m_problems;
};
