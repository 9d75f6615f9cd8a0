#include "config/folderitem.h"
#include "config/stationitem.h"
#include "config/statusline.h"
#include "config/streamconfig.h"
#include "storage/streamstorage.h"
#include "zelvmainwindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

namespace {
// Writes records in the stream-list file format; an empty value becomes [emptystring].
bool writeList(const QString& path, const QList<QStringList>& records)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray text = "\n";
    for (const QStringList& record : records) {
        text += "\n[item]\n";
        for (const QString& value : record)
            text += (value.isEmpty() ? QByteArray("[emptystring]") : value.toUtf8()) + '\n';
    }
    return file.write(text) == text.size();
}

QStringList childNames(QTreeWidgetItem* item)
{
    QStringList names;
    for (int i = 0; i < item->childCount(); ++i)
        names << item->child(i)->text(0);
    return names;
}

QStringList folderNames(QTreeWidget* tree)
{
    QStringList names;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        names << tree->topLevelItem(i)->text(0);
    return names;
}
} // namespace

class TstStreamConfig : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void treeShowsFoldersAndStations();
    void reloadRebuildsTree();
    void failedLoadKeepsTree();
    void statusLineMessages();
    void treeFillsTheDialog();
    void escapeLeavesAndCursorIsRestored();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<StreamStorage> m_streams;
    QString m_list;
};

void TstStreamConfig::initTestCase()
{
    ZelvMainWindow* window = GetZelvMainWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window));
}

void TstStreamConfig::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_list = m_dir->filePath("streams.res");
    m_streams = std::make_unique<StreamStorage>("streams", "quivaner", 2, 0, 1);
}

void TstStreamConfig::cleanup()
{
    m_streams.reset();
    m_dir.reset();
}

void TstStreamConfig::treeShowsFoldersAndStations()
{
    QVERIFY(writeList(m_list, {
        {"Jazz", "Swing FM", "http://swing.example/live", "big bands", ""},
        {"News", "World Service", "http://news.example/ws", "", ""},
        {"Jazz", "Bebop Radio", "http://bebop.example/", "fast", "pls"},
        {"Jazz", "Half record", "http://half.example/", "four values"},
        {"Rock", "Six", "http://six.example/", "d", "h", "extra"},
    }));
    QVERIFY(m_streams->selectFileStorage(1, "test", m_list));
    QString error;
    QVERIFY2(m_streams->loadList(1, error), qPrintable(error));

    StreamConfig dialog(GetZelvMainWindow(), "stream", m_streams.get(), nullptr);
    QCOMPARE(dialog.objectName(), QString("stream"));
    QTreeWidget* tree = dialog.tree();
    QCOMPARE(tree->columnCount(), 1);
    QCOMPARE(tree->headerItem()->text(0), QString("Stations"));
    QVERIFY(tree->rootIsDecorated());

    // The two Jazz records are apart in the list and still share one folder; records without
    // exactly five values are no stations.
    QCOMPARE(folderNames(tree), (QStringList{"Jazz", "News"}));
    FolderItem* jazz = dialog.getFolderItem("Jazz");
    QVERIFY(jazz);
    QCOMPARE(jazz->type(), int(FolderItem::Type));
    QVERIFY(jazz->isExpanded());
    QCOMPARE(childNames(jazz), (QStringList{"Swing FM", "Bebop Radio"}));
    QVERIFY(!dialog.getFolderItem("Rock"));
    QVERIFY(!dialog.getFolderItem("jazz"));

    auto* bebop = dynamic_cast<StationItem*>(jazz->child(1));
    QVERIFY(bebop);
    QCOMPARE(bebop->getFolder(), QString("Jazz"));
    QCOMPARE(bebop->getName(), QString("Bebop Radio"));
    QCOMPARE(bebop->getUrl(), QString("http://bebop.example/"));
    QCOMPARE(bebop->getDescr(), QString("fast"));
    QCOMPARE(bebop->getHandler(), QString("pls"));
    auto* swing = dynamic_cast<StationItem*>(jazz->child(0));
    QVERIFY(swing);
    QCOMPARE(swing->getHandler(), QString());

    // The last station added is the selected one.
    QCOMPARE(tree->currentItem(), bebop);
    QVERIFY(bebop->isSelected());
    QCOMPARE(tree->selectedItems().size(), 1);

    // What the user sees, for a look by eye.
    dialog.reportMessage("Jazz: 2 stations", false);
    QTRY_VERIFY(dialog.isVisible());
    const QString shots = qEnvironmentVariable("QUIVANER_SCREENSHOT_DIR", QUIVANER_BINARY_DIR "/screenshots");
    QDir().mkpath(shots);
    dialog.grab().save(shots + "/streamconfig.png");
}

void TstStreamConfig::reloadRebuildsTree()
{
    QVERIFY(writeList(m_list, {{"Old", "Gone", "http://old.example/", "", ""}}));
    QVERIFY(m_streams->selectFileStorage(1, "test", m_list));
    QString error;
    QVERIFY(m_streams->loadList(1, error));

    StreamConfig dialog(GetZelvMainWindow(), "stream", m_streams.get(), nullptr);
    QCOMPARE(folderNames(dialog.tree()), QStringList{"Old"});

    QVERIFY(writeList(m_list, {
        {"Talk", "First", "http://a.example/", "", ""},
        {"Music", "Second", "http://b.example/", "", ""},
        {"Talk", "Third", "http://c.example/", "", ""},
    }));
    // Any identifier: the dialog follows every load of its storage.
    QVERIFY(m_streams->loadList(42, error));
    QTreeWidget* tree = dialog.tree();
    QCOMPARE(folderNames(tree), (QStringList{"Talk", "Music"}));
    QCOMPARE(childNames(tree->topLevelItem(0)), (QStringList{"First", "Third"}));
    QVERIFY(tree->currentItem());
    QCOMPARE(tree->currentItem()->text(0), QString("Third"));
    QCOMPARE(tree->selectedItems().size(), 1);

    // Opening another list is no load: the tree stays until that list is loaded.
    const QString other = m_dir->filePath("other.res");
    QVERIFY(writeList(other, {{"Else", "Where", "http://e.example/", "", ""}}));
    QVERIFY(m_streams->selectFileStorage(3, "other", other));
    QCOMPARE(folderNames(tree), (QStringList{"Talk", "Music"}));
    QVERIFY(m_streams->loadList(3, error));
    QCOMPARE(folderNames(tree), QStringList{"Else"});
}

void TstStreamConfig::failedLoadKeepsTree()
{
    QVERIFY(writeList(m_list, {{"Kept", "Station", "http://k.example/", "", ""}}));
    QVERIFY(m_streams->selectFileStorage(1, "test", m_list));
    QString error;
    QVERIFY(m_streams->loadList(1, error));
    StreamConfig dialog(GetZelvMainWindow(), "stream", m_streams.get(), nullptr);

    // A load that reports an error leaves what the user sees.
    emit m_streams->storageEvent(1, MStorage::ListLoaded, true);
    emit m_streams->storageEvent(1, MStorage::StorageOpened, false);
    QCOMPARE(folderNames(dialog.tree()), QStringList{"Kept"});
}

void TstStreamConfig::statusLineMessages()
{
    StreamConfig dialog(GetZelvMainWindow(), "stream", m_streams.get(), nullptr);
    StatusLine* status = dialog.statusLine();
    QCOMPARE(status->text(), QString(" "));
    QCOMPARE(status->frameStyle(), int(QFrame::Box | QFrame::Raised));

    dialog.reportMessage("cannot save", true);
    QCOMPARE(status->text(), QString("cannot save"));
    QCOMPARE(status->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    dialog.reportMessage("saved", false);
    QCOMPARE(status->text(), QString("saved"));
    QCOMPARE(status->palette().color(QPalette::WindowText), QColor(0, 0, 0));
    // Black must stand on a light ground, not on the dialog's dark one.
    QVERIFY(status->autoFillBackground());
    QVERIFY(status->palette().color(QPalette::Window).lightness() > 200);

    // One line fits whole, and the line takes no more than that.
    QTRY_VERIFY(dialog.isVisible());
    QVERIFY(status->contentsRect().height() >= status->fontMetrics().height());
    QVERIFY(status->height() < 2 * status->fontMetrics().height());
    QVERIFY(status->isVisible());

    // Without a message there is no empty bar, and the tree takes the room.
    dialog.reportMessage(" ", false);
    QVERIFY(!status->isVisible());
    QTRY_VERIFY(dialog.tree()->geometry().top() < status->fontMetrics().height());
}

void TstStreamConfig::treeFillsTheDialog()
{
    StreamConfig dialog(GetZelvMainWindow(), "stream", m_streams.get(), nullptr);
    QTRY_VERIFY(dialog.isVisible());
    QVERIFY(!dialog.statusLine()->isVisible());
    const QRect tree = dialog.tree()->geometry();
    QVERIFY2(tree.width() > dialog.width() * 9 / 10 && tree.height() > dialog.height() * 9 / 10,
             qPrintable(QStringLiteral("%1x%2 in %3x%4").arg(tree.width()).arg(tree.height())
                            .arg(dialog.width()).arg(dialog.height())));
}

void TstStreamConfig::escapeLeavesAndCursorIsRestored()
{
    QVERIFY(writeList(m_list, {{"A", "B", "http://c.example/", "", ""}}));
    QVERIFY(m_streams->selectFileStorage(1, "test", m_list));
    QString error;
    QVERIFY(m_streams->loadList(1, error));

    QApplication::setOverrideCursor(Qt::BlankCursor);
    {
        StreamConfig dialog(GetZelvMainWindow(), "stream", m_streams.get(), nullptr);
        QCOMPARE(dialog.cursor().shape(), Qt::ArrowCursor);
        QVERIFY(QApplication::overrideCursor());
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::ArrowCursor);

        // The keys reach the tree; Escape there leaves the dialog.
        QWidget* focused = nullptr;
        QTimer::singleShot(100, &dialog, [&focused] {
            focused = QApplication::focusWidget();
            if (focused)
                QTest::keyClick(focused, Qt::Key_Escape);
        });
        QTimer::singleShot(5000, &dialog, [&dialog] { dialog.done(99); });
        QCOMPARE(dialog.exec(), int(ZelvDialog::Rejected));
        QCOMPARE(focused, dialog.tree());
    }
    QVERIFY(QApplication::overrideCursor());
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::BlankCursor);
    QApplication::restoreOverrideCursor();
    QVERIFY(!QApplication::overrideCursor());
}

QTEST_MAIN(TstStreamConfig)
#include "tst_streamconfig.moc"
