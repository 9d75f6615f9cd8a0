/*
 * Holds the theme's icons to one fixed list and tests them from four sides: markup, a 48 pixel
 * rendering, the contents of the folder, and how far the pictures differ from one another. names()
 * drives it: nameRows() turns the list into one data row per icon for plainMarkup and render48,
 * while filesAreTheSet and allDistinct walk it themselves. Pixel tests get their pictures from
 * render(), and init() runs before each row, so a warning fails the row that raised it.
 */
#include <QtTest>

#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QXmlStreamReader>

// The list icons of the default theme, read the way the screen reads them: through the SVG
// image plugin into a small picture. A broken file shows up as a warning, a blank or a solid
// block; a picture copied over another as two equal renderings. Filters, masks and style sheets
// are dropped without a word by Qt's renderer, so the markup itself is checked for them.
class TestIcons : public QObject
{
    Q_OBJECT

    static QString iconDir() { return QStringLiteral(QUIVANER_SOURCE_DATA "/theme/icons"); }

    // The order has to be stable: allDistinct finds the name of a picture by its index here. A
    // name listed twice would fail there, as its two renderings are equal.
    static QStringList names()
    {
        return {QStringLiteral("streampict"),    QStringLiteral("downloadpict"),
                QStringLiteral("urlpict"),       QStringLiteral("unknownpict"),
                QStringLiteral("infopict"),      QStringLiteral("htmlpict"),
                QStringLiteral("scheduledpict"), QStringLiteral("recordingpict"),
                QStringLiteral("recordedpict"),  QStringLiteral("generalpict"),
                QStringLiteral("headerpict"),    QStringLiteral("markedpict"),
                QStringLiteral("emptypict"),     QStringLiteral("leftpict"),
                QStringLiteral("rightpict")};
    }

    static QImage render(const QString &name, int size)
    {
        QImageReader reader(iconDir() + QLatin1Char('/') + name + QStringLiteral(".svg"));
        // Both sides are forced to size, so a drawing that is not square would come out stretched;
        // render48 checks the natural size for that. A failed read gives a null image, and the
        // conversion leaves it null.
        reader.setScaledSize(QSize(size, size));
        return reader.read().convertToFormat(QImage::Format_ARGB32);
    }

    static void nameRows()
    {
        QTest::addColumn<QString>("name");
        for (const QString &name : names())
            QTest::newRow(qPrintable(name)) << name;
    }

private slots:
    void init()
    {
        // The renderer warns about markup it cannot parse.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    }

    void plainMarkup_data() { nameRows(); }

    void plainMarkup()
    {
        QFETCH(QString, name);
        QFile file(iconDir() + QLatin1Char('/') + name + QStringLiteral(".svg"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        static const QStringList elements = {
            QStringLiteral("svg"),  QStringLiteral("g"),        QStringLiteral("path"),
            QStringLiteral("rect"), QStringLiteral("circle"),   QStringLiteral("ellipse"),
            QStringLiteral("line"), QStringLiteral("polyline"), QStringLiteral("polygon"),
            QStringLiteral("defs"), QStringLiteral("linearGradient"), QStringLiteral("stop"),
            QStringLiteral("title"), QStringLiteral("desc")};
        static const QStringList attributes = {
            QStringLiteral("style"), QStringLiteral("class"), QStringLiteral("filter"),
            QStringLiteral("mask"), QStringLiteral("clip-path")};
        QXmlStreamReader xml(&file);
        // readNext() returns Invalid on a parse error, and atEnd() turns true once the end of the
        // document is read. The loop stops in both cases; hasError() below tells them apart.
        while (xml.readNext() != QXmlStreamReader::Invalid && !xml.atEnd()) {
            if (!xml.isStartElement())
                continue;
            const QString tag = xml.name().toString();
            QVERIFY2(elements.contains(tag), qPrintable(QStringLiteral("element ") + tag));
            for (const QXmlStreamAttribute &a : xml.attributes())
                QVERIFY2(!attributes.contains(a.name().toString()),
                         qPrintable(QStringLiteral("attribute ") + a.name().toString()));
        }
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    }

    void render48_data() { nameRows(); }

    void render48()
    {
        QFETCH(QString, name);
        QImageReader reader(iconDir() + QLatin1Char('/') + name + QStringLiteral(".svg"));
        // An empty format means that no image plugin took the file, so a missing SVG plugin fails
        // here and not as a blank picture.
        QCOMPARE(reader.format(), QByteArray("svg"));
        const QSize natural = reader.size();
        QVERIFY2(natural.isValid() && natural.width() == natural.height(),
                 "the picture is not square");

        const QImage image = render(name, 48);
        QVERIFY(!image.isNull());
        QCOMPARE(image.size(), QSize(48, 48));

        int opaque = 0, touched = 0;
        double light = 0;
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 48; ++x) {
                const QRgb p = image.pixel(x, y);
                if (qAlpha(p) > 0)
                    ++touched;
                // Half opaque or more counts as part of the shape, which leaves out faint smoothed
                // edges. touched counts even the faintest pixel, since emptypict must leave none.
                if (qAlpha(p) >= 128) {
                    ++opaque;
                    light += qGray(p);
                }
            }
        }
        if (name == QLatin1String("emptypict")) {
            QCOMPARE(touched, 0);
            return;
        }
        // Bold shapes cover a fair part of the square, but never all of it: the screen's
        // background has to show through.
        const double share = double(opaque) / (48 * 48);
        // Of 2304 pixels, 185 to 1382 must be opaque. This also keeps opaque above zero for the
        // division below, so it has to come first.
        QVERIFY2(share >= 0.08 && share <= 0.6,
                 qPrintable(QStringLiteral("opaque share %1").arg(share)));
        // Light on average, so it reads on the dark screen.
        QVERIFY2(light / opaque >= 128, qPrintable(QStringLiteral("mean grey %1").arg(light / opaque)));
    }

    void filesAreTheSet()
    {
        QStringList expected;
        for (const QString &name : names())
            expected << name + QStringLiteral(".svg");
        expected.sort();
        // Hidden and system entries are listed too, so a stray file of that kind also fails.
        QCOMPARE(QDir(iconDir()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name),
                 expected);
    }

    void allDistinct()
    {
        QList<QImage> images;
        for (const QString &name : names())
            images << render(name, 48);
        for (int i = 0; i < images.size(); ++i) {
            for (int j = i + 1; j < images.size(); ++j) {
                // A pixel differs when just one of the pair is at least half opaque there, or when
                // the greys are more than 64 apart. 2304 / 20 gives 115 such pixels as the least
                // difference. The blank picture can meet that because render48 asks at least 185
                // opaque pixels of the others.
                int differing = 0;
                for (int y = 0; y < 48; ++y)
                    for (int x = 0; x < 48; ++x)
                        if (qAlpha(images[i].pixel(x, y)) / 128 != qAlpha(images[j].pixel(x, y)) / 128
                            || qAbs(qGray(images[i].pixel(x, y)) - qGray(images[j].pixel(x, y))) > 64)
                            ++differing;
                QVERIFY2(differing >= 48 * 48 / 20,
                         qPrintable(names()[i] + QStringLiteral(" looks like ") + names()[j]));
            }
        }
    }
};

QTEST_MAIN(TestIcons)
#include "tst_icons.moc"
