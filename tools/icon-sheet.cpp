// Renders the list icons on the screen's dark background into one contact sheet, at 24, 48
// and 96 pixels, through the same image reader the theme uses.
//   g++ -std=c++17 -fPIC tools/icon-sheet.cpp -o /tmp/icon-sheet $(pkg-config --cflags --libs Qt6Gui)
//   QT_QPA_PLATFORM=offscreen /tmp/icon-sheet data/theme/icons docs/icons.png
#include <QtGui/QFont>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>
#include <cstdio>
#include <cstdlib>
#include <iterator>

// Picture and the line codes that select it.
static const struct {
    const char* name;
    const char* codes;
} icons[] = {
    {"streampict", "~"},          {"downloadpict", "D"},  {"urlpict", "_"},
    {"unknownpict", "-"},         {"infopict", "I"},      {"htmlpict", "H"},
    {"scheduledpict", "S"},       {"recordingpict", "R"}, {"recordedpict", "#"},
    {"generalpict", "any other"}, {"headerpict", ">"},    {"markedpict", "!"},
    {"emptypict", "blank, E, null"}, {"leftpict", "folder list"}, {"rightpict", "folder list"}};

static QImage load(const QString& file, int size)
{
    QImageReader reader(file);
    reader.setScaledSize(QSize(size, size));
    return reader.read();
}

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: icon-sheet <icon dir> <out.png> [largest size]\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    // The largest size sets the cell; the others are its half and quarter.
    const int big = argc == 4 ? std::atoi(argv[3]) : 96;
    if (big < 16 || big > 1024) {
        std::fprintf(stderr, "icon-sheet: size between 16 and 1024\n");
        return 2;
    }
    const int pad = 16, cellW = big + big / 2 + big / 4 + 40 + pad, cellH = big + 72;
    const int cols = 5;
    const int rows = (int(std::size(icons)) + cols - 1) / cols;
    QImage sheet(cols * cellW + pad, rows * cellH + pad, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(0x1a, 0x22, 0x32));
    QPainter p(&sheet);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(15);
    p.setFont(font);
    for (int i = 0; i < int(std::size(icons)); ++i) {
        const QString name = QString::fromLatin1(icons[i].name);
        const QString file = dir + QLatin1Char('/') + name + QStringLiteral(".svg");
        const int x = pad + (i % cols) * cellW, y = pad + (i / cols) * cellH;
        // A faint frame shows where the transparent icon sits.
        p.setPen(QColor(0x2a, 0x34, 0x48));
        p.drawRect(x, y, cellW - pad - 1, cellH - pad - 1);
        int ix = x + 8;
        for (int size : {big, big / 2, big / 4}) {
            const QImage img = load(file, size);
            if (img.isNull()) {
                std::fprintf(stderr, "cannot read %s\n", qPrintable(file));
                return 1;
            }
            p.drawImage(ix, y + 8 + (big - size) / 2, img);
            ix += size + 12;
        }
        p.setPen(QColor(0xc8, 0xd2, 0xe0));
        p.drawText(QRect(x, y + big + 12, cellW - pad, 20), Qt::AlignCenter, name);
        p.setPen(QColor(0xff, 0xb2, 0x24));
        p.drawText(QRect(x, y + big + 32, cellW - pad, 20), Qt::AlignCenter,
                   QString::fromLatin1(icons[i].codes));
    }
    p.end();
    return sheet.save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
}
