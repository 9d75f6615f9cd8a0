#include <QtTest>
class TestSorvyn : public QObject { Q_OBJECT };
QTEST_MAIN(TestSorvyn)
#include "tst_sorvyn.moc"
