#pragma once

// A browser as the main screen builds it: a screen widget as parent and key target, a stream
// storage on a list file in the test's HOME, and a player description that runs the fake player.

#include <QDir>
#include <QFile>
#include <QList>
#include <QObject>
#include <QPair>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

#include "../tools/fakeplayer/fakeplayerhelper.h"
#include "browser/streambrowser.h"
#include "storage/installpaths.h"
#include "storage/settings.h"
#include "storage/storageident.h"
#include "storage/streamstorage.h"

namespace BrowserTestEnv {

// Stream-list file: records of values, empty values written as "[emptystring]".
inline bool writeStreamList(const QString &path, const QList<QStringList> &records)
{
    QByteArray text("\n");
    for (const QStringList &record : records) {
        text += "\n[item]\n";
        for (const QString &value : record)
            text += (value.isEmpty() ? QByteArray("[emptystring]") : value.toLocal8Bit()) + '\n';
    }
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// The fake player's streams end by themselves; tests not about reconnecting see them end.
inline Settings settingsWithoutReconnect()
{
    Settings settings;
    settings.setValue(Settings::Reconnect, 0);
    return settings;
}

inline QString homePath(const QString &name)
{
    return QDir::homePath() + QLatin1Char('/') + name;
}

// The shared directory with the browser tests' player.xml naming the fake player.
inline bool installPlayerXml(const QTemporaryDir &shared)
{
    InstallPaths::setSharedDir(shared.path());
    return FakePlayer::writePlayerXml(shared.path(), FakePlayer::program(),
                                      QStringLiteral(QUIVANER_FIXTURES "/browser/player.xml"));
}

inline QString transcript(const char *name)
{
    return QStringLiteral(QUIVANER_FIXTURES "/browser/") + QLatin1String(name) + QStringLiteral(".transcript");
}

// Every eventUserMessage as (msg, info).
struct Messages : QObject
{
    QList<QPair<QString, QString>> received;
    void attach(StreamBrowser *browser)
    {
        connect(browser, &StreamBrowser::eventUserMessage, this,
                [this](QString &msg, QString &info) { received.append({msg, info}); });
    }
    QStringList texts() const
    {
        QStringList out;
        for (const auto &m : received)
            out << m.first;
        return out;
    }
};

struct Rig
{
    QWidget screen;
    StreamStorage storage{QStringLiteral("streams"), QStringLiteral("quivaner"), 2, 0, 1};
    std::unique_ptr<StreamBrowser> browser;
    Messages messages;
    QString listPath;

    explicit Rig(const QList<QStringList> &records, const QString &file = QStringLiteral("streams.res"))
        : listPath(homePath(file))
    {
        writeStreamList(listPath, records);
        storage.selectFileStorage(100, QStringLiteral("test"), listPath);
        browser = std::make_unique<StreamBrowser>(&screen, &screen, &storage);
        messages.attach(browser.get());
        QString error;
        storage.loadList(StorageIdent::StreamScreen, error);
    }
    ~Rig() { browser.reset(); }

    QStringList folders(int lines = 10)
    {
        QStringList list;
        bool top = false, bottom = false;
        browser->getDisplayFolderList(lines, list, top, bottom);
        return list;
    }
    QStringList items(int lines = 10, int *row = nullptr)
    {
        QStringList list;
        bool top = false, bottom = false;
        const int r = browser->getDisplayItemList(lines, list, top, bottom);
        if (row)
            *row = r;
        return list;
    }
};

inline QStringList record(const QString &folder, const QString &name, const QString &url = QStringLiteral("http://radio.test/x"),
                          const QString &descr = QStringLiteral("d"), const QString &handler = QString())
{
    return {folder, name, url, descr, handler};
}

} // namespace BrowserTestEnv
