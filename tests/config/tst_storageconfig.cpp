#include "config/repositoryitem.h"
#include "config/statusline.h"
#include "config/storageconfig.h"
#include "storage/installpaths.h"
#include "storage/reposstorage.h"
#include "storage/selectstorages.h"
#include "storage/storageident.h"
#include "storage/streamstorage.h"
#include "zelvmainwindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTreeWidget>
#include <QtTest>

namespace {
QString repositoryPath()
{
    return ReposStorage::userDir() + "/peercast.conf";
}

bool writeRepository(const QList<QStringList>& records)
{
    QFile file(repositoryPath());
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

QStringList columns(QTreeWidgetItem* item)
{
    return {item->text(0), item->text(1), item->text(2)};
}
} // namespace

// Each case builds the storages the way the settings menu does: a repository (installing the
// user's files when there are none) and the stream storage of its active entry.
class TstStorageConfig : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void initialRepositoryGivesOneLine();
    void recordsFillTheColumns_data();
    void recordsFillTheColumns();
    void streamStorageErrors_data();
    void streamStorageErrors();
    void cursorIsRestored();

private:
    void openStorages();

    std::unique_ptr<StreamStorage> m_streams;
    std::unique_ptr<ReposStorage> m_repository;
};

void TstStorageConfig::initTestCase()
{
    InstallPaths::setSharedDir(QUIVANER_SOURCE_DATA);
    ZelvMainWindow* window = GetZelvMainWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window));
}

void TstStorageConfig::init()
{
    QDir home = QDir::home();
    home.removeRecursively();
    QVERIFY(home.mkpath(".orvane"));
}

void TstStorageConfig::cleanup()
{
    m_streams.reset();
    m_repository.reset();
}

void TstStorageConfig::openStorages()
{
    m_streams = std::make_unique<StreamStorage>("streams", "quivaner", 2, 0, 1);
    m_repository = std::make_unique<ReposStorage>();
    selectStorages(m_repository.get(), m_streams.get(), StorageIdent::Unwatched);
}

void TstStorageConfig::initialRepositoryGivesOneLine()
{
    openStorages();
    StorageConfig dialog(GetZelvMainWindow(), "storage", m_streams.get(), m_repository.get());
    QCOMPARE(dialog.objectName(), QString("storage"));
    QTreeWidget* list = dialog.storageList();
    QCOMPARE(list->columnCount(), 3);
    QCOMPARE(columns(list->headerItem()), (QStringList{"Storage name", "type", "active"}));
    QCOMPARE(list->headerItem()->textAlignment(2) & Qt::AlignHCenter, int(Qt::AlignHCenter));
    QVERIFY(list->rootIsDecorated());

    QCOMPARE(list->topLevelItemCount(), 1);
    auto* line = dynamic_cast<RepositoryItem*>(list->topLevelItem(0));
    QVERIFY(line);
    QCOMPARE(columns(line), (QStringList{"streams in homedir", "file", "*"}));
    QCOMPARE(line->textAlignment(2) & Qt::AlignHCenter, int(Qt::AlignHCenter));
    QCOMPARE(line->getAccessType(), MStorage::FileAccess);
    QCOMPARE(line->getRecord().size(), 9);
    QCOMPARE(line->getRecord().at(3), QDir::homePath() + "/.orvane/quivaner/streams.res");
    QCOMPARE(line->getRecord().at(8), QString());
    QCOMPARE(dialog.statusLine()->text(), QString(" "));

    dialog.reportMessage("storage error: cannot open file for read", true);
    dialog.show();
    QTRY_VERIFY(dialog.isVisible());
    const QString shots = qEnvironmentVariable("QUIVANER_SCREENSHOT_DIR", QUIVANER_BINARY_DIR "/screenshots");
    QDir().mkpath(shots);
    dialog.grab().save(shots + "/storageconfig.png");
}

void TstStorageConfig::recordsFillTheColumns_data()
{
    QTest::addColumn<QStringList>("record");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("kept");

    const QStringList ten{"", "file", "ten", "/tmp/ten.res", "5", "6", "7", "8", "9", "10"};
    QTest::newRow("three values")
        << QStringList{"x", "file", "three"} << QStringList{"three", "file", "x"}
        << QStringList{"x", "file", "three", "", "", "", "", "", ""};
    QTest::newRow("eight values padded")
        << QStringList{"", "file", "eight", "/tmp/e.res", "5", "6", "7", "8"}
        << QStringList{"eight", "file", ""}
        << QStringList{"", "file", "eight", "/tmp/e.res", "5", "6", "7", "8", ""};
    QTest::newRow("ten values kept") << ten << QStringList{"ten", "file", ""} << ten;
}

void TstStorageConfig::recordsFillTheColumns()
{
    QFETCH(QStringList, record);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, kept);

    QVERIFY(QDir::home().mkpath(".orvane/quivaner"));
    const QStringList active{"*", "file", "mine", QDir::homePath() + "/mine.res"};
    QVERIFY(writeRepository({active, record}));
    openStorages();
    StorageConfig dialog(GetZelvMainWindow(), "storage", m_streams.get(), m_repository.get());

    QTreeWidget* list = dialog.storageList();
    QCOMPARE(list->topLevelItemCount(), 2);
    QCOMPARE(columns(list->topLevelItem(0)), (QStringList{"mine", "file", "*"}));
    auto* line = dynamic_cast<RepositoryItem*>(list->topLevelItem(1));
    QVERIFY(line);
    QCOMPARE(columns(line), shown);
    QCOMPARE(line->getRecord(), QVector<QString>(kept.begin(), kept.end()));
}

void TstStorageConfig::streamStorageErrors_data()
{
    QTest::addColumn<int>("ident");
    QTest::addColumn<QString>("status");
    QTest::newRow("103 is reported") << 103 << "storage error: cannot open file for read";
    QTest::newRow("others are not") << 104 << " ";
}

void TstStorageConfig::streamStorageErrors()
{
    QFETCH(int, ident);
    QFETCH(QString, status);

    openStorages();
    StorageConfig dialog(GetZelvMainWindow(), "storage", m_streams.get(), m_repository.get());
    QVERIFY(!m_streams->selectFileStorage(ident, "gone", QDir::homePath() + "/no/such/dir/x.res"));
    QCOMPARE(dialog.statusLine()->text(), status);
    if (ident == 103)
        QCOMPARE(dialog.statusLine()->palette().color(QPalette::WindowText), QColor(255, 0, 0));

    // Events without an error say nothing.
    dialog.reportMessage(" ", false);
    QString error;
    QVERIFY(m_streams->selectFileStorage(103, "fine", QDir::homePath() + "/fine.res"));
    QVERIFY(m_streams->loadList(StorageIdent::StorageDialog, error));
    QCOMPARE(dialog.statusLine()->text(), QString(" "));
}

void TstStorageConfig::cursorIsRestored()
{
    openStorages();
    QApplication::setOverrideCursor(Qt::BlankCursor);
    {
        StorageConfig dialog(GetZelvMainWindow(), "storage", m_streams.get(), m_repository.get());
        QCOMPARE(dialog.cursor().shape(), Qt::ArrowCursor);
        QVERIFY(QApplication::overrideCursor());
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::ArrowCursor);

        QTimer::singleShot(100, &dialog, [] {
            if (QWidget* w = QApplication::focusWidget())
                QTest::keyClick(w, Qt::Key_Escape);
        });
        QTimer::singleShot(5000, &dialog, [&dialog] { dialog.done(99); });
        QCOMPARE(dialog.exec(), int(ZelvDialog::Rejected));
    }
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::BlankCursor);
    QApplication::restoreOverrideCursor();
    QVERIFY(!QApplication::overrideCursor());
}

QTEST_MAIN(TstStorageConfig)
#include "tst_storageconfig.moc"
