#include <QtTest>

#include "storage/installpaths.h"

// The shared directory decides which player.xml and which parser scripts run: the order of
// its sources must hold (explicit setting, then environment, then build default).
class TestInstallPaths : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void precedence()
    {
        qunsetenv("QUIVANER_SHARED_DIR");
        QCOMPARE(InstallPaths::sharedDir(), QStringLiteral(QUIVANER_SHARED_DIR));
        qputenv("QUIVANER_SHARED_DIR", "/tmp/from-env");
        QCOMPARE(InstallPaths::sharedDir(), QStringLiteral("/tmp/from-env"));
        InstallPaths::setSharedDir(QStringLiteral("/tmp/explicit"));
        QCOMPARE(InstallPaths::playerDescriptionFile(), QStringLiteral("/tmp/explicit/player.xml"));
        InstallPaths::setSharedDir(QString());
        QCOMPARE(InstallPaths::sharedDir(), QStringLiteral("/tmp/from-env"));
    }
};

QTEST_GUILESS_MAIN(TestInstallPaths)
#include "tst_installpaths.moc"
