#include "config/streamconfig.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "config/configlook.h"
#include "config/folderitem.h"
#include "config/stationitem.h"
#include "config/statusline.h"
#include "storage/recordfields.h"
#include "storage/reposstorage.h"
#include "storage/streamstorage.h"

StreamConfig::StreamConfig(ZelvMainWindow* parent, const char* name, StreamStorage* streams,
                           ReposStorage* repository)
    : ZelvDialog(parent, name, true)
    , m_streams(streams)
    , m_repository(repository)
{
    if (m_streams)
        connect(m_streams, &MStorage::storageEvent, this, &StreamConfig::slotStorageEvent);
    setupView();
    getStationsFromDB();
    setCursor(Qt::ArrowCursor);
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    show();
}

StreamConfig::~StreamConfig()
{
    QApplication::restoreOverrideCursor();
}

void StreamConfig::setupView()
{
    auto* vbox = new QVBoxLayout(this);
    vbox->setContentsMargins(10, 10, 10, 10);

    m_status = new StatusLine(this, 2);
    vbox->addWidget(m_status);

    auto* hbox = new QHBoxLayout;
    hbox->setContentsMargins(0, 0, 0, 0);
    vbox->addLayout(hbox);

    m_tree = new QTreeWidget(this);
    m_tree->setColumnCount(1);
    m_tree->setHeaderLabels({QStringLiteral("Stations")});
    m_tree->setRootIsDecorated(true);
    ConfigLook::apply(m_tree);
    hbox->addWidget(m_tree, 1);

    // The keys go to the list once the dialog runs; the focus it had before comes back after.
    setFocusProxy(m_tree);
}

bool StreamConfig::getStationsFromDB()
{
    if (!m_streams)
        return true;
    m_streams->resetRecordList();
    m_tree->clear();
    QVector<QString> values;
    while (m_streams->getNextRecord(values)) {
        if (values.size() != StreamField::Count)
            continue;
        initStation(values.at(StreamField::Folder), values.at(StreamField::Name), values.at(StreamField::Url),
                    values.at(StreamField::Descr), values.at(StreamField::Handler));
    }
    return true;
}

StationItem* StreamConfig::initStation(const QString& folder, const QString& name,
                                       const QString& url, const QString& descr,
                                       const QString& handler)
{
    FolderItem* folderItem = forceFolder(folder);
    auto* station = new StationItem(folderItem, name);
    station->setValues(folder, name, url, descr, handler);
    m_tree->setCurrentItem(station);
    return station;
}

FolderItem* StreamConfig::forceFolder(const QString& name)
{
    if (FolderItem* existing = getFolderItem(name))
        return existing;
    auto* folder = new FolderItem(m_tree, name);
    folder->setExpanded(true);
    return folder;
}

FolderItem* StreamConfig::getFolderItem(QString name)
{
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_tree->topLevelItem(i);
        if (item->text(0) == name)
            return item->type() == FolderItem::Type ? static_cast<FolderItem*>(item) : nullptr;
    }
    return nullptr;
}

void StreamConfig::reportMessage(const QString& text, bool error)
{
    m_status->showMessage(text, error);
}

void StreamConfig::slotStorageEvent(int /*ident*/, int eventType, bool error)
{
    if (eventType == MStorage::ListLoaded && !error)
        getStationsFromDB();
}
