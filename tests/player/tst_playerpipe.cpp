#include <QtTest>

#include "player/playerpipe.h"

#include <unistd.h>

class TestPlayerPipe : public QObject
{
    Q_OBJECT

    static void put(PlayerPipe &pipe, const QByteArray &bytes)
    {
        QCOMPARE(::write(pipe.writeEnd(), bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
    }

private Q_SLOTS:
    // What the player writes arrives whole and in order, also what comes while the gate is
    // shut; a read takes no more than it is allowed, and the end of the player is seen.
    void everythingArrivesInOrder()
    {
        PlayerPipe pipe;
        QVERIFY(pipe.open());
        QSignalSpy ready(&pipe, &PlayerPipe::readyRead);
        put(pipe, "A:   1.0\r");
        QVERIFY(ready.wait());
        QCOMPARE(pipe.read(1 << 20), QByteArray("A:   1.0\r"));

        put(pipe, "A:   1.1\r");
        put(pipe, "A:   1.2\r"); // while the gate is shut
        QTRY_COMPARE(ready.count(), 2);
        QCOMPARE(pipe.read(9), QByteArray("A:   1.1\r"));
        QCoreApplication::processEvents(); // a full read is followed at once, not after the gate
        QCOMPARE(ready.count(), 3);
        QCOMPARE(pipe.read(1 << 20), QByteArray("A:   1.2\r"));
        QVERIFY(!pipe.atEnd());

        // A command was sent: its answer does not wait for the gate.
        put(pipe, "ANS_volume=50\n");
        pipe.openGate();
        QCoreApplication::processEvents(); // one pass, far less than the gate
        QCOMPARE(ready.count(), 4);
        QCOMPARE(pipe.read(1 << 20), QByteArray("ANS_volume=50\n"));

        // A player that floods its output is read on without pauses, lest its writes block.
        ready.clear();
        put(pipe, QByteArray(20000, 'x'));
        QTRY_COMPARE(ready.count(), 1);
        QCOMPARE(pipe.read(1 << 20).size(), 20000);
        put(pipe, "y");
        QCoreApplication::processEvents();
        QCOMPARE(ready.count(), 2);
        QCOMPARE(pipe.read(1 << 20), QByteArray("y"));
        ready.clear();

        pipe.closeWriteEnd(); // the player is gone
        QTRY_VERIFY(ready.count() >= 1);
        QCOMPARE(pipe.read(1 << 20), QByteArray());
        QVERIFY(pipe.atEnd());
    }
};

QTEST_GUILESS_MAIN(TestPlayerPipe)
#include "tst_playerpipe.moc"
