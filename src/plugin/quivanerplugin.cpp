#include "plugin/quivanerplugin.h"

#include <memory>

#include <QTimer>

#include "config/storageconfig.h"
#include "config/streamconfig.h"
#include "player/childprocess.h"
#include "screen/sorvyn.h"
#include "common/diagnostics.h"
#include "storage/errorline.h"
#include "storage/reposstorage.h"
#include "storage/selectstorages.h"
#include "storage/storageident.h"
#include "storage/streamstorage.h"
#include "zelvcontext.h"
#include "zelvmainwindow.h"
#include "zelvscreenstack.h"
#include "zelvthemedmenu.h"
#include "zelvuihelper.h"

namespace {
const char pluginName[] = "quivaner";
const char pluginVersion[] = "0.24.20110505-1";
}

extern "C" {

int zelvplugin_init(const char* libVersion)
{
    if (!gContext->TestPopupVersion(QString::fromLatin1(pluginName),
                                    QString::fromLatin1(libVersion),
                                    QString::fromLatin1(pluginVersion)))
        return -1;
    // Players of a run that crashed would play on, unseen, next to ours. Swept once the event
    // loop runs, after an address given at start has its player: the sweep reads all of /proc,
    // and only ends processes of runs that are gone, never one that carries this run's mark.
    QTimer::singleShot(0, [] { ChildProcess::endLeftovers(); });
    setupKeys();
    return 0;
}

int zelvplugin_run()
{
    runStream();
    return 0;
}

int zelvplugin_config()
{
    QString menuFile = QStringLiteral("streamconfigmenu.xml");
    runMenu(GetZelvUI()->GetThemeDir(), menuFile);
    return 0;
}

} // extern "C"

void runStream()
{
    GetZelvUI()->AddCurrentLocation(QString::fromLatin1(pluginName));
    // The location is popped while the screen still exists: its teardown is no longer "in" it.
    Sorvyn screen(GetZelvMainWindow(), "stream");
    screen.exec();
    GetZelvUI()->RemoveCurrentLocation();
}

void runMenu(QString themeDir, QString& menuFile)
{
    ZelvScreenStack* stack = GetZelvMainWindow()->GetMainStack();
    auto* menu = new ZelvThemedMenu(themeDir, menuFile, stack, QStringLiteral("stream menu"), false,
                                    nullptr);
    menu->setCallback(MyCallback, nullptr);
    menu->setKillable();
    if (menu->foundTheme()) {
        // The stack owns the menu from now on and calls back for each selection.
        stack->AddScreen(menu, true);
        return;
    }
    Diagnostics::errorLine(QStringLiteral("Couldn't find theme ") + themeDir);
    // Never shown, so nothing else would ever free it.
    delete menu;
}

void MyCallback(void* /*data*/, QString& selection)
{
    const QString choice = selection.toLower();
    auto streams = std::make_unique<StreamStorage>(QStringLiteral("streams"),
                                                   QString::fromLatin1(pluginName), 2, 0, 1);
    auto repository = std::make_unique<ReposStorage>();
    selectStorages(repository.get(), streams.get(), StorageIdent::Unwatched);
    QString error;
    if (!streams->loadList(StorageIdent::Unwatched, error))
        Diagnostics::errorLine(error);

    if (choice == QLatin1String("stream_config")) {
        StreamConfig dialog(GetZelvMainWindow(), "stream", streams.get(), repository.get());
        dialog.exec();
    } else if (choice == QLatin1String("storage_config")) {
        StorageConfig dialog(GetZelvMainWindow(), "storage", streams.get(), repository.get());
        dialog.exec();
    }

    // The dialogs borrowed both; the stream list goes first, the repository after it.
    streams.reset();
    repository.reset();
}
