#include <QtTest>

#include "storage/packedvalues.h"

// The packed values of a record: what goes in comes out, copies share until one changes.
class TestPackedValues : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void roundTrip_data()
    {
        QTest::addColumn<QVector<QString>>("values");
        QTest::newRow("none") << QVector<QString>{};
        QTest::newRow("null and empty kept apart") << QVector<QString>{QString(), QStringLiteral(""), QString()};
        QTest::newRow("stream record") << QVector<QString>{"Jazz", "FIP", "http://x/fip", "", "pls"};
        QTest::newRow("beyond ASCII") << QVector<QString>{QString::fromUtf8("R\xc3\xa4tsel \xe2\x82\xac \xf0\x9f\x8e\xb5")};
        QTest::newRow("NUL inside") << QVector<QString>{QString(QChar(0)) + "a", QStringLiteral("b")};
        // Lengths that need two and three bytes of length word.
        QTest::newRow("long values") << QVector<QString>{QString(200, 'a'), "x", QString(20000, 'b'), "y"};
        QVector<QString> many;
        for (int i = 0; i < 300; ++i)
            many << QString::number(i);
        QTest::newRow("many values") << many;
    }

    void roundTrip()
    {
        QFETCH(QVector<QString>, values);
        const PackedValues packed(values);
        QCOMPARE(packed.size(), values.size());
        QCOMPARE(packed.isEmpty(), values.isEmpty());
        const QVector<QString> back = packed.toVector();
        QCOMPARE(back, values);
        for (int i = 0; i < values.size(); ++i) {
            QCOMPARE(packed.at(i), values[i]);
            QCOMPARE(packed.at(i).isNull(), values[i].isNull());
            QCOMPARE(back[i].isNull(), values[i].isNull());
            QCOMPARE(packed.isNullAt(i), values[i].isNull());
            QCOMPARE(packed.utf8At(i), QByteArrayView(values[i].toUtf8()));
        }
        QVERIFY(packed.at(-1).isNull());
        QVERIFY(packed.at(values.size()).isNull());
        QVERIFY(packed.utf8At(values.size()).isEmpty());

        // Built one value at a time, with the spare room given back, it is the same.
        PackedValues grown;
        for (const QString &value : values)
            grown.append(value);
        QCOMPARE(grown, packed);
        grown.squeeze();
        QCOMPARE(grown, packed);
        QCOMPARE(grown.toVector(), values);
    }

    // Records compare as their strings do: callers compared vectors of strings, where a null
    // value equals an empty one (a value read from a file against one typed in).
    void equalAsStrings()
    {
        const PackedValues typed(QVector<QString>{QStringLiteral(""), QStringLiteral("file"), QString()});
        PackedValues read;
        read.appendNull();
        read.appendUtf8("file");
        read.appendUtf8("");
        QVERIFY(typed == read);
        QVERIFY(typed == PackedValues(QVector<QString>{QString(), QStringLiteral("file"), QStringLiteral("")}));
        QVERIFY(typed != PackedValues(QVector<QString>{QString(), QStringLiteral("File"), QString()}));
        QVERIFY(typed != PackedValues(QVector<QString>{QString(), QStringLiteral("file")}));
    }

    // A copy shares the block; changing either leaves the other as it was.
    void copiesDetach()
    {
        PackedValues a({"one", "two"});
        PackedValues b = a;
        QCOMPARE(b, a);
        b.append(QStringLiteral("three"));
        QCOMPARE(a.toVector(), QVector<QString>({"one", "two"}));
        QCOMPARE(b.toVector(), QVector<QString>({"one", "two", "three"}));
        PackedValues c = a;
        a = QVector<QString>{"new"};
        QCOMPARE(c.toVector(), QVector<QString>({"one", "two"}));
        QCOMPARE(a.toVector(), QVector<QString>({"new"}));
        PackedValues moved = std::move(c);
        QCOMPARE(moved.size(), 2);
        QVERIFY(a != moved);
        const QVector<QString> converted = moved;
        QCOMPARE(converted.value(1), QStringLiteral("two"));
    }
};

QTEST_GUILESS_MAIN(TestPackedValues)
#include "tst_packedvalues.moc"
