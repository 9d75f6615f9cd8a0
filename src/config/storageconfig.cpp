#include "config/storageconfig.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "config/configlook.h"
#include "config/repositoryitem.h"
#include "config/statusline.h"
#include "storage/recordfields.h"
#include "storage/reposstorage.h"
#include "storage/storageident.h"
#include "storage/streamstorage.h"

namespace {
// Repository records are padded so every field a storage line may read exists.
const int recordLength = 9;
}

StorageConfig::StorageConfig(ZelvMainWindow* parent, const char* name, StreamStorage* streams,
                             ReposStorage* repository)
    : ZelvDialog(parent, name, true)
    , m_streams(streams)
    , m_repository(repository)
{
    if (m_streams)
        connect(m_streams, &MStorage::storageEvent, this, &StorageConfig::slotStorageEvent);
    setupView();
    fillList();
    setCursor(Qt::ArrowCursor);
    QApplication::setOverrideCursor(Qt::ArrowCursor);
}

StorageConfig::~StorageConfig()
{
    QApplication::restoreOverrideCursor();
}

void StorageConfig::setupView()
{
    auto* vbox = new QVBoxLayout(this);
    vbox->setContentsMargins(10, 10, 10, 10);

    m_status = new StatusLine(this, 2);
    vbox->addWidget(m_status);

    auto* hbox = new QHBoxLayout;
    hbox->setContentsMargins(0, 0, 0, 0);
    vbox->addLayout(hbox);

    auto* listBox = new QVBoxLayout;
    listBox->setContentsMargins(0, 0, 0, 0);
    listBox->setSpacing(5);
    hbox->addLayout(listBox);

    m_list = new QTreeWidget(this);
    m_list->setColumnCount(3);
    m_list->setHeaderLabels(
        {QStringLiteral("Storage name"), QStringLiteral("type"), QStringLiteral("active")});
    m_list->headerItem()->setTextAlignment(2, Qt::AlignCenter);
    m_list->setRootIsDecorated(true);
    ConfigLook::apply(m_list);
    m_list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_list->header()->setStretchLastSection(false);
    m_list->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_list->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    listBox->addWidget(m_list);

    // The keys go to the list once the dialog runs; the focus it had before comes back after.
    setFocusProxy(m_list);
}

void StorageConfig::fillList()
{
    if (!m_repository)
        return;
    m_repository->resetRecordList();
    QVector<QString> values;
    while (m_repository->getNextRecord(values)) {
        if (values.size() < recordLength)
            values.resize(recordLength);
        auto* item = new RepositoryItem(m_list, MStorage::FileAccess);
        item->setText(0, values.at(RepositoryField::Name));
        item->setText(1, values.at(RepositoryField::Type));
        item->setText(2, values.at(RepositoryField::Active));
        item->setTextAlignment(2, Qt::AlignCenter);
        item->setRecord(values);
    }
    if (m_list->topLevelItemCount() > 0)
        m_list->setCurrentItem(m_list->topLevelItem(0));
}

void StorageConfig::reportMessage(const QString& text, bool error)
{
    m_status->showMessage(text, error);
}

void StorageConfig::slotStorageEvent(int ident, int /*eventType*/, bool error)
{
    if (ident == StorageIdent::StorageDialog && error)
        reportMessage(QStringLiteral("storage error: ") + m_streams->getLastError(), true);
}
