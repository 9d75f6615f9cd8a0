#include "glyphpictures.h"
#include "layerset.h"
#include "uiimagetype.h"
#include "uistatusbartype.h"
#include "uitextbuttontype.h"
#include "uitexttype.h"
#include "xmlparse.h"

#include <QDomElement>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QtTest>

namespace {
// Walks a window the way a screen does: fonts, then containers, noting container areas.
void loadWindow(XMLParse& theme, QDomElement& window, QMap<QString, QRect>& areas)
{
    for (QDomNode n = window.firstChild(); !n.isNull(); n = n.nextSibling()) {
        QDomElement e = n.toElement();
        if (e.isNull())
            continue;
        if (e.tagName() == "font") {
            theme.parseFont(e);
        } else if (e.tagName() == "container") {
            QString name;
            int context = 0;
            QRect area;
            theme.parseContainer(e, name, context, area);
            areas.insert(name, area);
        } else {
            QFAIL(qPrintable("unexpected element " + e.tagName()));
        }
    }
}

// Writes bytes to the file name in dir; false when it cannot.
bool writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    QFile file(dir.filePath(name));
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The container "box" of the theme window NAME in dir (files NAME-ui.xml and what it names);
// null when the window does not load.
const LayerSet* loadBox(XMLParse& theme, const QString& dir, const QString& name)
{
    theme.SetThemeDir(dir);
    QDomElement window;
    if (!theme.LoadTheme(window, name, name + "-"))
        return nullptr;
    QMap<QString, QRect> areas;
    loadWindow(theme, window, areas);
    return theme.GetSet("box");
}

QImage drawLayers(const LayerSet* set, const QList<int>& layers, int context = 0)
{
    const QRect area = set->GetAreaRect();
    QImage image(area.size(), QImage::Format_ARGB32);
    image.fill(Qt::black);
    QPainter p(&image);
    for (int layer : layers)
        set->Draw(&p, layer, context);
    return image;
}

QList<int> allLayers()
{
    return {0, 1, 2, 3, 4, 5, 6, 7, 8};
}
} // namespace

class TstZelvTheme : public QObject
{
    Q_OBJECT

private slots:
    void areasAreScaled_data();
    void areasAreScaled();
    void missingThingsAreNull();
    void layersAreDrawnInOrder();
    void hiddenAndOtherContextsAreNotDrawn();
    void statusBarShowsItsShare();
    void textButtonPushesOnce();
    void badElementsAreReportedAndSkipped();
    void defaultThemeIsComplete();
    void multiLineTextStaysInItsArea_data();
    void multiLineTextStaysInItsArea();
    void changedTextIsDrawnAnew_data();
    void changedTextIsDrawnAnew();
    void wrappedLinesSitWhereSingleLinesWould_data();
    void wrappedLinesSitWhereSingleLinesWould();
    void drawnAreaHoldsTheLinesOnly_data();
    void drawnAreaHoldsTheLinesOnly();
    void pictureIsReadWhenFirstWanted();
    void undrawnPictureIsLetGoAndDrawsAgainTheSame();
    void glyphPicturesDrawAsTheEngine_data();
    void glyphPicturesDrawAsTheEngine();

private:
    void load(XMLParse& theme, QMap<QString, QRect>& areas);
};

void TstZelvTheme::load(XMLParse& theme, QMap<QString, QRect>& areas)
{
    theme.SetThemeDir(TST_HOST_FIXTURES);
    QDomElement window;
    QVERIFY(theme.LoadTheme(window, "test", "test-"));
    QCOMPARE(window.attribute("name"), QString("test"));
    loadWindow(theme, window, areas);
}

void TstZelvTheme::areasAreScaled_data()
{
    QTest::addColumn<float>("wmult");
    QTest::addColumn<float>("hmult");
    QTest::addColumn<QRect>("panel");
    QTest::addColumn<QRect>("caption");
    QTest::addColumn<QSize>("icon");
    QTest::addColumn<int>("fontSize");

    QTest::newRow("800x600") << 1.0f << 1.0f << QRect(100, 50, 200, 100) << QRect(110, 70, 100, 30)
                             << QSize(16, 16) << 20;
    QTest::newRow("1920x1080") << 2.4f << 1.8f << QRect(240, 90, 480, 180)
                               << QRect(264, 126, 240, 54) << QSize(38, 29) << 36;
}

void TstZelvTheme::areasAreScaled()
{
    QFETCH(float, wmult);
    QFETCH(float, hmult);
    QFETCH(QRect, panel);
    QFETCH(QRect, caption);
    QFETCH(QSize, icon);
    QFETCH(int, fontSize);

    XMLParse theme(wmult, hmult);
    QMap<QString, QRect> areas;
    load(theme, areas);
    QCOMPARE(areas.value("Panel"), panel);
    QCOMPARE(areas.value("icons"), QRect());

    LayerSet* set = theme.GetSet("Panel");
    QVERIFY(set);
    QCOMPARE(set->GetAreaRect(), panel);
    UIType* text = set->GetType("caption");
    QVERIFY(text);
    // Areas are read on the screen and drawn relative to the container.
    QCOMPARE(text->GetArea(), caption);
    QCOMPARE(text->GetRelativeArea(), caption.translated(-panel.topLeft()));
    auto* image = dynamic_cast<UIImageType*>(set->GetType("icon"));
    QVERIFY(image);
    QCOMPARE(image->GetImage().size(), icon);
    QCOMPARE(image->GetPosition(), QPoint(qRound(150 * wmult), qRound(60 * hmult)));

    // A picture that keeps its shape fills its area's height on a wide screen and leaves the
    // sides transparent.
    auto* square = dynamic_cast<UIImageType*>(theme.GetSet("icons")->GetType("square"));
    QVERIFY(square);
    const QImage kept = square->GetImage().toImage();
    QCOMPARE(kept.size(), QSize(qRound(20 * wmult), qRound(20 * hmult)));
    const int side = kept.height();
    const int margin = (kept.width() - side) / 2;
    QCOMPARE(kept.pixelColor(kept.width() / 2, kept.height() / 2), QColor(Qt::red));
    QCOMPARE(kept.pixelColor(margin, 0), QColor(Qt::red));
    QCOMPARE(kept.pixelColor(margin + side - 1, side - 1), QColor(Qt::red));
    if (margin > 0) {
        QCOMPARE(kept.pixelColor(margin - 1, side / 2).alpha(), 0);
        QCOMPARE(kept.pixelColor(margin + side, side / 2).alpha(), 0);
    }

    const ZelvFont* big = theme.GetFont("big");
    QVERIFY(big);
    QCOMPARE(big->face.pixelSize(), fontSize);
    QCOMPARE(big->color, QColor("#ff0000"));
    QVERIFY(big->shadowColor.isValid());
    QVERIFY(theme.GetFont("small")->face.bold());
    QCOMPARE(dynamic_cast<UITextType*>(text)->GetFont().name, QString("big"));
}

void TstZelvTheme::missingThingsAreNull()
{
    XMLParse theme;
    QMap<QString, QRect> areas;
    load(theme, areas);
    QVERIFY(!theme.GetSet("nothere"));
    QVERIFY(!theme.GetSet("panel")); // names are exact
    QVERIFY(!theme.GetSet("Panel")->GetType("nothere"));
    QVERIFY(!theme.GetFont("nothere"));
    QVERIFY(theme.GetSet("icons")->GetType("streampict"));

    XMLParse other;
    other.SetThemeDir(TST_HOST_FIXTURES);
    QDomElement window;
    QVERIFY(!other.LoadTheme(window, "nosuchwindow", "test-"));
    QVERIFY(window.isNull());
    QVERIFY(!other.LoadTheme(window, "test", "nosuchfile-"));
    QVERIFY(window.isNull());
}

void TstZelvTheme::layersAreDrawnInOrder()
{
    XMLParse theme;
    QMap<QString, QRect> areas;
    load(theme, areas);
    const LayerSet* set = theme.GetSet("Panel");
    // "lower" (red, layer 3) and "upper" (blue, layer 5) overlap around (75, 55).
    const QPoint overlap(75, 55);
    QCOMPARE(drawLayers(set, allLayers()).pixelColor(overlap), QColor(Qt::blue));
    QCOMPARE(drawLayers(set, {3}).pixelColor(overlap), QColor(Qt::red));
    QCOMPARE(drawLayers(set, {5, 3}).pixelColor(overlap), QColor(Qt::red));
    QCOMPARE(drawLayers(set, {0, 1, 2}).pixelColor(overlap), QColor(Qt::black));
    // Only the red picture's own part outside the overlap.
    QCOMPARE(drawLayers(set, allLayers()).pixelColor(55, 45), QColor(Qt::red));
}

void TstZelvTheme::hiddenAndOtherContextsAreNotDrawn()
{
    XMLParse theme;
    QMap<QString, QRect> areas;
    load(theme, areas);
    LayerSet* set = theme.GetSet("Panel");
    // "hidden" would cover everything in red; "context2" is blue in the bottom-right corner.
    QCOMPARE(drawLayers(set, {6}).pixelColor(5, 95), QColor(Qt::black));
    QCOMPARE(drawLayers(set, {7}, 0).pixelColor(190, 90), QColor(Qt::black));
    QCOMPARE(drawLayers(set, {7}, 2).pixelColor(190, 90), QColor(Qt::blue));
    QCOMPARE(drawLayers(set, {7}, -1).pixelColor(190, 90), QColor(Qt::blue));

    set->GetType("hidden")->show();
    QCOMPARE(drawLayers(set, {6}).pixelColor(5, 95), QColor(Qt::red));
}

void TstZelvTheme::statusBarShowsItsShare()
{
    XMLParse theme;
    QMap<QString, QRect> areas;
    load(theme, areas);
    LayerSet* set = theme.GetSet("Panel");
    auto* bar = dynamic_cast<UIStatusBarType*>(set->GetType("bar"));
    QVERIFY(bar);
    bar->SetTotal(100);
    bar->SetUsed(50);
    const QImage half = drawLayers(set, {0});
    QCOMPARE(half.pixelColor(50, 5), QColor(Qt::green));
    QCOMPARE(half.pixelColor(150, 5), QColor(Qt::black));
    bar->SetUsed(0);
    QCOMPARE(drawLayers(set, {0}).pixelColor(50, 5), QColor(Qt::black));
    bar->SetUsed(250); // more than the total fills it, no further
    QCOMPARE(drawLayers(set, {0}).pixelColor(190, 5), QColor(Qt::green));
}

void TstZelvTheme::textButtonPushesOnce()
{
    XMLParse theme;
    QMap<QString, QRect> areas;
    load(theme, areas);
    auto* button = dynamic_cast<UITextButtonType*>(theme.GetSet("Panel")->GetType("button1"));
    QVERIFY(button);
    QSignalSpy pushed(button, &UITextButtonType::pushed);
    button->setText("Vote");
    button->push();
    button->push();
    QCOMPARE(pushed.count(), 1);
    QVERIFY(button->isPushed());
    button->unPush();
    QVERIFY(!button->isPushed());
    button->hide();
    QVERIFY(button->isHidden());
    button->push();
    QCOMPARE(pushed.count(), 1);
    button->show();
    button->push();
    QCOMPARE(pushed.count(), 2);
}

void TstZelvTheme::badElementsAreReportedAndSkipped()
{
    XMLParse theme;
    QMap<QString, QRect> areas;
    load(theme, areas);
    LayerSet* set = theme.GetSet("Panel");
    QVERIFY(!set->GetType("unknown"));
    // Out of range draw orders land in the last layer; an unknown font falls back.
    UIType* tooHigh = set->GetType("toohigh");
    QVERIFY(tooHigh);
    QCOMPARE(tooHigh->getOrder(), 8);
    QVERIFY(dynamic_cast<UITextType*>(tooHigh)->GetFont().face.pixelSize() > 0);
}

void TstZelvTheme::defaultThemeIsComplete()
{
    // The installed look of every menu: what the themed menu draws must all be there.
    XMLParse theme(1.6f, 1.8f);
    theme.SetThemeDir(QUIVANER_SOURCE_DATA "/theme");
    QDomElement window;
    QVERIFY(theme.LoadTheme(window, "menu", "menu-"));
    QMap<QString, QRect> areas;
    loadWindow(theme, window, areas);
    for (const char* font : {"menutitle", "menubutton", "menubuttonactive", "menudescription",
                             "menumessage", "menuhint"})
        QVERIFY2(theme.GetFont(font), font);
    QCOMPARE(areas.value("menu"), QRect(0, 0, 1280, 1080));
    QVERIFY(areas.value("buttons").isValid());
    const LayerSet* menu = theme.GetSet("menu");
    for (const char* text : {"title", "description", "message", "hint"})
        QVERIFY2(dynamic_cast<UITextType*>(menu->GetType(text)), text);
    auto* logo = dynamic_cast<UIImageType*>(menu->GetType("logo"));
    QVERIFY(logo);
    QCOMPARE(logo->GetImage().size(), QSize(89, 101)); // edges 90..179 and 68..169
}


void TstZelvTheme::multiLineTextStaysInItsArea_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("lines");
    QTest::newRow("words") << "Cannot open: the server said no" << 2;
    QTest::newRow("an address without spaces") << "http://radio.example/live/stream.mp3" << 2;
    QTest::newRow("taller than the area") << QString("word ").repeated(60) << 3;
    QTest::newRow("one short line") << "short" << 1;
}

// Wrapped text breaks inside a word too long for a line, never draws outside its area and
// shows only whole lines: the last one that fits ends the text.
void TstZelvTheme::multiLineTextStaysInItsArea()
{
    QFETCH(QString, text);
    QFETCH(int, lines);
    ZelvFont font;
    font.face = QFont("DejaVu Sans");
    font.face.setPixelSize(14);
    const int spacing = QFontMetrics(font.face).lineSpacing();
    const QRect area(10, 10, 200, 3 * spacing + spacing / 2);
    LayerSet set("panel", QRect(0, 0, 300, 10 + 4 * spacing + 40));
    auto* field = new UITextType("detail", font, text, 0, area);
    field->SetMultiLine(true);
    field->SetJustification(Qt::AlignLeft | Qt::AlignTop);
    set.AddType(field);
    const QImage image = drawLayers(&set, {0});

    auto inkIn = [&image](const QRect& r) {
        for (int y = std::max(0, r.top()); y <= std::min(image.height() - 1, r.bottom()); ++y)
            for (int x = std::max(0, r.left()); x <= std::min(image.width() - 1, r.right()); ++x)
                if (image.pixelColor(x, y) != QColor(Qt::black))
                    return true;
        return false;
    };
    QVERIFY(!inkIn(QRect(area.right() + 1, 0, image.width(), image.height())));
    QVERIFY(!inkIn(QRect(0, area.bottom() + 1, image.width(), image.height())));
    for (int line = 0; line < 3; ++line)
        QCOMPARE(inkIn(QRect(area.left(), area.top() + line * spacing + 2, area.width(), spacing - 4)), line < lines);
    QVERIFY(!inkIn(QRect(area.left(), area.top() + 3 * spacing, area.width(), area.height() - 3 * spacing)));
}

namespace {
ZelvFont shadowedFont()
{
    ZelvFont font;
    font.face = QFont("DejaVu Sans");
    font.face.setPixelSize(15);
    font.color = QColor(240, 240, 200);
    font.shadowColor = QColor(Qt::black);
    font.shadowOffset = QPoint(1, 1);
    return font;
}

QImage drawElement(UITextType* text, const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(40, 60, 120));
    QPainter p(&image);
    text->Draw(&p, 0, -1);
    return image;
}

// The largest difference of a colour channel between two pictures of the same size.
int largestDifference(const QImage& a, const QImage& b)
{
    int most = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    return most;
}
} // namespace

void TstZelvTheme::changedTextIsDrawnAnew_data()
{
    QTest::addColumn<int>("change");
    QTest::newRow("text") << 0;
    QTest::newRow("font") << 1;
    QTest::newRow("alignment") << 2;
    QTest::newRow("wrapping") << 3;
    QTest::newRow("emptied") << 4;
    QTest::newRow("wrapped lines, then cut off") << 5;
    QTest::newRow("wrapped lines, then aligned right") << 6;
    QTest::newRow("picture let go") << 7;
    QTest::newRow("picture let go when not drawn since the last look") << 8;
}

// An element drawn once and then changed draws as a new one made that way: nothing of its
// earlier picture is left.
void TstZelvTheme::changedTextIsDrawnAnew()
{
    QFETCH(int, change);
    const QRect area(4, 4, 180, 60);
    const QSize size(200, 80);
    UITextType used("t", shadowedFont(), "Deutschlandfunk Kultur and a second line", 0, area);
    UITextType fresh("t", shadowedFont(), "Deutschlandfunk Kultur and a second line", 0, area);
    if (change == 5 || change == 6) {
        // Drawn from its layout first; the change needs lines of their own.
        for (UITextType* t : {&used, &fresh}) {
            t->SetMultiLine(true);
            t->SetJustification(Qt::AlignLeft | Qt::AlignTop);
        }
    }
    drawElement(&used, size);
    ZelvFont other = shadowedFont();
    other.color = QColor(Qt::red);
    if (change == 7) {
        // Its panel hidden under a video for long: made again when next drawn.
        QVERIFY(used.ReleasePicture() > 0);
        QCOMPARE(used.ReleasePicture(), qint64(0));
        // The sheet the letters are drawn on goes too.
        QVERIFY(UITextType::ReleaseSheet() > 0);
        QCOMPARE(UITextType::ReleaseSheet(), qint64(0));
    }
    if (change == 8) {
        QCOMPARE(used.ReleasePictureIfIdle(), qint64(0)); // drawn since it was made
        QVERIFY(used.ReleasePictureIfIdle() > 0);
        QCOMPARE(used.ReleasePictureIfIdle(), qint64(0));
    }
    for (UITextType* t : {&used, &fresh}) {
        switch (change) {
        case 0: t->SetText("1LIVE"); break;
        case 1: t->SetFont(other); break;
        case 2: t->SetJustification(Qt::AlignRight | Qt::AlignVCenter); break;
        case 3: t->SetMultiLine(true); break;
        case 5: t->SetText(QString("Deutschlandfunk ").repeated(12)); break;
        case 6: t->SetJustification(Qt::AlignRight | Qt::AlignTop); break;
        case 7: case 8: break;
        default: t->SetText(QString()); break;
        }
    }
    const QImage drawn = drawElement(&used, size);
    QCOMPARE(drawn, drawElement(&fresh, size));
    if (change == 4)
        QVERIFY(used.GetDrawnArea().isEmpty());
    QCOMPARE(used.GetDrawnArea(), fresh.GetDrawnArea());
}

void TstZelvTheme::wrappedLinesSitWhereSingleLinesWould_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("shadow");
    QTest::newRow("lines") << "Deutschlandradio: knowledge\nand new music\nfor a young audience" << false;
    QTest::newRow("lines with a shadow") << "Deutschlandfunk\nNova" << true;
    QTest::newRow("indented line") << "Title\n   indented" << true;
    QTest::newRow("accents and descents") << "Ägypten Çağ\ngyp Łódź" << true;
}

// A wrapped text draws each of its lines as QPainter::drawText draws that line alone in
// the line's box, to the rounding of one step of a colour.
void TstZelvTheme::wrappedLinesSitWhereSingleLinesWould()
{
    QFETCH(QString, text);
    QFETCH(bool, shadow);
    ZelvFont font = shadowedFont();
    if (!shadow)
        font.shadowColor = QColor();
    const QRect area(6, 5, 260, 90);
    const QSize size(280, 110);
    UITextType field("t", font, text, 0, area);
    field.SetMultiLine(true);
    field.SetJustification(Qt::AlignLeft | Qt::AlignTop);

    QImage expected(size, QImage::Format_RGB32);
    expected.fill(QColor(40, 60, 120));
    {
        QPainter p(&expected);
        p.setFont(font.face);
        const int spacing = QFontMetrics(font.face).lineSpacing();
        int top = area.top();
        for (const QString& line : text.split('\n')) {
            const QRect box(area.left(), top, area.width(), spacing);
            if (shadow) {
                p.setPen(font.shadowColor);
                p.drawText(box.translated(font.shadowOffset), Qt::AlignLeft | Qt::AlignVCenter, line.trimmed());
            }
            p.setPen(font.color);
            p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, line.trimmed());
            top += spacing;
        }
    }
    QVERIFY(largestDifference(drawElement(&field, size), expected) <= 1);
}

void TstZelvTheme::drawnAreaHoldsTheLinesOnly_data()
{
    QTest::addColumn<int>("height");
    QTest::addColumn<QString>("text");
    QTest::newRow("a tall area") << 200 << "Ägypten gyp\nÇağ Łódź";
    QTest::newRow("an area lower than a line") << 6 << "Ägypten gyp";
}

// A short text in a tall area reports its lines (with the shadow) as what it draws on, so a
// change repaints them and not the empty rest; all its ink lies inside.
void TstZelvTheme::drawnAreaHoldsTheLinesOnly()
{
    QFETCH(int, height);
    QFETCH(QString, text);
    const QRect area(10, 10, 200, height);
    LayerSet set("panel", QRect(30, 40, 300, 300));
    auto* field = new UITextType("t", shadowedFont(), text, 0, area);
    field->SetMultiLine(true);
    field->SetJustification(Qt::AlignLeft | Qt::AlignTop);
    set.AddType(field);
    const QRect drawn = field->GetDrawnArea();
    if (height > 100)
        QVERIFY(drawn.height() < area.height() / 2);

    const QImage image = drawElement(field, QSize(300, 300));
    const QRect inside = drawn.translated(-set.GetAreaRect().topLeft());
    const QColor ground(40, 60, 120);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) != ground)
                QVERIFY2(inside.contains(x, y), qPrintable(QString("ink at %1,%2").arg(x).arg(y)));
}

// A screen is built with all its pictures and draws few of them at first: a picture given with
// its area is read from its file when first drawn or asked for, once for all its copies, and a
// file that cannot be read then draws nothing.
void TstZelvTheme::pictureIsReadWhenFirstWanted()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const auto write = [&](const QString& name, const QByteArray& bytes) { QVERIFY(writeFile(dir, name, bytes)); };
    const QByteArray red = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\">"
                           "<rect width=\"16\" height=\"16\" fill=\"#ff0000\"/></svg>";
    write("square.svg", red);
    write("broken.svg", "<svg");
    write("lazy-ui.xml", "<orvanetheme><window name=\"lazy\"><container name=\"box\"><area>0,0,40,20</area>"
                         "<image name=\"square\" draworder=\"1\"><area>0,0,20,20</area><filename>square.svg</filename></image>"
                         "<image name=\"broken\" draworder=\"2\"><area>20,0,20,20</area><filename>broken.svg</filename></image>"
                         "</container></window></orvanetheme>");

    XMLParse theme;
    const LayerSet* set = loadBox(theme, dir.path(), "lazy");
    QVERIFY(set);
    auto* square = qobject_cast<UIImageType*>(set->GetType("square"));
    auto* broken = qobject_cast<UIImageType*>(set->GetType("broken"));
    QVERIFY(square && broken);
    QCOMPARE(square->GetArea(), QRect(0, 0, 20, 20));
    QCOMPARE(broken->GetArea(), QRect(20, 0, 20, 20));

    // Not read yet: what the file holds when the picture is first drawn is what shows.
    write("square.svg", QByteArray(red).replace("#ff0000", "#0000ff"));
    const ThemePicture copy = square->GetPicture();
    const QImage drawn = drawLayers(set, allLayers());
    QCOMPARE(drawn.pixelColor(10, 10), QColor(Qt::blue));
    QCOMPARE(drawn.pixelColor(30, 10), QColor(Qt::black));
    QCOMPARE(copy.pixmap().cacheKey(), square->GetImage().cacheKey());
    QCOMPARE(square->GetImage().size(), QSize(20, 20));
    QVERIFY(broken->GetImage().isNull());
}

// While a video plays the panels around it do not repaint for minutes: their pictures are let
// go once they were not drawn for a while, and a later repaint reads them again, with the same
// pixels. A picture drawn meanwhile stays.
void TstZelvTheme::undrawnPictureIsLetGoAndDrawsAgainTheSame()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const auto write = [&](const QString& name, const QByteArray& bytes) { QVERIFY(writeFile(dir, name, bytes)); };
    write("card.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"20\">"
                      "<defs><linearGradient id=\"g\"><stop offset=\"0\" stop-color=\"#203050\"/>"
                      "<stop offset=\"1\" stop-color=\"#a0c0ff\" stop-opacity=\"0.5\"/></linearGradient></defs>"
                      "<rect width=\"40\" height=\"20\" rx=\"4\" fill=\"url(#g)\"/></svg>");
    write("lamp.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
                      "<circle cx=\"5\" cy=\"5\" r=\"4\" fill=\"#40e070\"/></svg>");
    write("idle-ui.xml", "<orvanetheme><window name=\"idle\"><container name=\"box\"><area>0,0,60,30</area>"
                         "<image name=\"card\" draworder=\"0\"><area>0,0,60,30</area><filename>card.svg</filename></image>"
                         "<image name=\"lamp\" draworder=\"1\"><area>5,5,20,20</area><filename>lamp.svg</filename></image>"
                         "</container></window></orvanetheme>");
    XMLParse theme;
    const LayerSet* set = loadBox(theme, dir.path(), "idle");
    QVERIFY(set);
    auto* card = qobject_cast<UIImageType*>(set->GetType("card"));
    auto* lamp = qobject_cast<UIImageType*>(set->GetType("lamp"));
    QVERIFY(card && lamp);
    ThemePicture::releaseUnused(); // what other cases left

    const QImage before = drawLayers(set, allLayers());
    const qint64 lampKey = lamp->GetImage().cacheKey();
    ThemePicture::watchUse();
    drawLayers(set, {1}); // the lamp only, as a status band's would be
    QCOMPARE(ThemePicture::releaseUnused(), qint64(60 * 30 * 4));
    QCOMPARE(lamp->GetImage().cacheKey(), lampKey);
    // Read again when drawn, the same to the pixel.
    QCOMPARE(drawLayers(set, allLayers()), before);
    // Both drawn since: both stay; undrawn until the next sweep, both go.
    QCOMPARE(ThemePicture::releaseUnused(), qint64(0));
    QCOMPARE(ThemePicture::releaseUnused(), qint64(60 * 30 * 4 + 20 * 20 * 4));
    QCOMPARE(drawLayers(set, allLayers()), before);
}

void TstZelvTheme::glyphPicturesDrawAsTheEngine_data()
{
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<QPoint>("translation");
    QTest::newRow("small") << 14 << false << QColor(211, 222, 236) << QPoint(0, 0);
    QTest::newRow("bold, moved") << 19 << true << QColor(Qt::white) << QPoint(37, 11);
    QTest::newRow("shadow colour") << 16 << false << QColor(Qt::black) << QPoint(5, 3);
    QTest::newRow("large") << 36 << true << QColor(255, 180, 84) << QPoint(1, 0);
}

// Text drawn from the glyph pictures has the colours the raster engine gives it, wherever in
// a pixel each glyph falls, on a ground that is not plain, and again once the pictures are
// held.
void TstZelvTheme::glyphPicturesDrawAsTheEngine()
{
    QFETCH(int, pixelSize);
    QFETCH(bool, bold);
    QFETCH(QColor, color);
    QFETCH(QPoint, translation);
    QFont face("DejaVu Sans");
    face.setPixelSize(pixelSize);
    face.setBold(bold);
    QTextLayout layout(QString::fromUtf8("Deutschlandfunk Çağ gyp: https://st03.dlf.de/ ÄWAVfi"), face);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(2000);
    layout.endLayout();
    const QList<QGlyphRun> runs = line.glyphRuns();
    QVERIFY(!runs.isEmpty());

    QImage ground(QSize(900, 60 + pixelSize * 2), QImage::Format_RGB32);
    for (int y = 0; y < ground.height(); ++y)
        for (int x = 0; x < ground.width(); ++x)
            ground.setPixel(x, y, qRgb((x * 7) & 255, (y * 11) & 255, (x + y) & 255));

    GlyphPictures::clear();
    for (int round = 0; round < 2; ++round) {
        // Origins across a pixel in steps finer than the engine's.
        for (int step = 0; step < 24; ++step) {
            const QPointF origin(3 + step * 0.043, 20 + step * 0.077);
            QImage expected = ground;
            QImage drawn = ground;
            {
                QPainter p(&expected);
                p.translate(translation);
                p.setPen(color);
                for (const QGlyphRun& run : runs)
                    p.drawGlyphRun(origin, run);
            }
            {
                QPainter p(&drawn);
                p.translate(translation);
                p.setPen(color);
                for (const QGlyphRun& run : runs)
                    QVERIFY(GlyphPictures::draw(&p, origin, run, color));
            }
            QVERIFY2(drawn == expected, qPrintable(QString("origin %1,%2, round %3").arg(origin.x()).arg(origin.y()).arg(round)));
        }
    }
    QVERIFY(GlyphPictures::bytesHeld() > 0);
    GlyphPictures::clear();
    QCOMPARE(GlyphPictures::bytesHeld(), 0);
}

QTEST_MAIN(TstZelvTheme)
#include "tst_zelvtheme.moc"
