#include "frontendmenu.h"
#include "pluginfolder.h"
#include "quitsignals.h"
#include "zelvcontext.h"
#include "zelvmainwindow.h"
#include "zelvuihelper.h"

#include <QApplication>
#include <QDir>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {
// ORVANE_WINDOW=1280x720 asks for a window of that size instead of the full screen.
bool windowSize(QSize& size)
{
    const QString value = qEnvironmentVariable("ORVANE_WINDOW").trimmed();
    if (value.isEmpty())
        return false;
    const QRegularExpression pattern(QStringLiteral("^([0-9]{2,5})x([0-9]{2,5})$"));
    const QRegularExpressionMatch m = pattern.match(value);
    if (!m.hasMatch() || m.captured(1).toInt() < 160 || m.captured(2).toInt() < 120) {
        std::fprintf(stderr,
                     "orvane-frontend: ORVANE_WINDOW must be WIDTHxHEIGHT (at least 160x120), "
                     "e.g. 1280x720, not \"%s\"\n",
                     qPrintable(value));
        std::exit(2);
    }
    size = QSize(m.captured(1).toInt(), m.captured(2).toInt());
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("orvane-frontend"));
    // Logout, shutdown or Ctrl+C end the program as Quit does: the plug-ins' screens close and
    // stop what they run.
    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::received, &app, [](int signal) {
        const char* name = signal == SIGTERM ? "SIGTERM" : signal == SIGINT ? "SIGINT" : "SIGHUP";
        std::fprintf(stderr, "orvane-frontend: ending on %s\n", name);
        QCoreApplication::exit(0);
    });
    // The frontend's own folder in the home directory; plug-ins keep their files below it.
    if (!QDir::home().mkpath(QStringLiteral(".orvane")))
        std::fprintf(stderr, "orvane-frontend: cannot create %s\n",
                     qPrintable(QDir::home().filePath(QStringLiteral(".orvane"))));

    QSize size;
    const bool windowed = windowSize(size);
    ZelvMainWindow window;
    if (windowed) {
        window.setFixedSize(size);
        window.show();
    } else {
        // The size must be known before the first screen is built: its theme is scaled to it.
        if (QScreen* screen = QGuiApplication::primaryScreen())
            window.setGeometry(screen->geometry());
        window.setCursor(Qt::BlankCursor);
        window.showFullScreen();
    }
    window.activateWindow();

    PluginFolder plugins(PluginFolder::defaultFolder());
    FrontendMenu menu(&window, &plugins);
    QObject::connect(&menu, &FrontendMenu::quitRequested, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    if (!menu.show()) {
        std::fprintf(stderr, "orvane-frontend: cannot find the main menu's theme in %s\n",
                     qPrintable(GetZelvUI()->GetThemeDir()));
        return 1;
    }

    // Plug-ins start once the window is up: a version popup needs a screen to appear on.
    QTimer::singleShot(0, &menu, [&] {
        plugins.loadAll(ZelvContext::libraryVersion());
        if (!plugins.errors().isEmpty())
            menu.report(plugins.errors());
        // An address on the command line is the stream plug-in's to play (it reads it itself).
        if (QCoreApplication::arguments().size() > 1)
            menu.runPlugin(QStringLiteral("quivaner"));
    });
    return app.exec();
}
