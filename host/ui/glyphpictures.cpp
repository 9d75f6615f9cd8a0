#include "glyphpictures.h"

#include <QGlyphRun>
#include <QHash>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QRawFont>
#include <QtMath>

#include <cmath>
#include <vector>

namespace {

// A few fonts and colours of one screen need a few hundred glyphs; past this the pictures are
// dropped and made again as they are drawn.
constexpr long long kMostBytes = 1 << 20;
// Larger glyphs the raster engine draws as outlines, not from coverage.
constexpr qreal kLargestSize = 64;

// The raster engine places a glyph in 1/64 of a pixel: at the pixel below its x, the row
// nearest its y, and drawn in one of four renderings by where x falls within the pixel (the
// last 1/64 counts as the next pixel's start, a fifth step).
constexpr int kSteps = 5;
int stepOf(int fraction64)
{
    return (fraction64 + 1) >> 4;
}
int fractionOf(int step)
{
    return step == 0 ? 0 : step * 16 - 1;
}

struct Picture
{
    QImage image;
    QPoint offset; // from the pixel the glyph is placed at
};

struct FontPictures
{
    QRawFont font;
    QRgb color;
    QHash<quint64, Picture> glyphs; // by glyph index and step
};

std::vector<FontPictures> fonts;
long long held = 0;

FontPictures& picturesOf(const QRawFont& font, QRgb color)
{
    for (FontPictures& f : fonts)
        if (f.color == color && f.font == font)
            return f;
    fonts.push_back({font, color, {}});
    return fonts.back();
}

// The glyph drawn by the raster engine onto a transparent sheet: what it would blend onto
// any ground, already multiplied by its coverage.
Picture makePicture(const QRawFont& font, quint32 glyph, int step, const QColor& color)
{
    const QRectF bounds = font.boundingRect(glyph);
    const int margin = 4;
    const QPoint at(margin - qFloor(bounds.left()), margin - qFloor(bounds.top()));
    const QSize size(std::max(1, qCeil(bounds.right()) + at.x() + margin), std::max(1, qCeil(bounds.bottom()) + at.y() + margin));
    QImage sheet(size, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::transparent);
    {
        QGlyphRun one;
        one.setRawFont(font);
        one.setGlyphIndexes({glyph});
        one.setPositions({QPointF(0, 0)});
        QPainter p(&sheet);
        p.setPen(color);
        p.drawGlyphRun(QPointF(at.x() + fractionOf(step) / 64.0, at.y()), one);
    }
    QRect ink;
    for (int y = 0; y < sheet.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(sheet.constScanLine(y));
        for (int x = 0; x < sheet.width(); ++x)
            if (line[x])
                ink |= QRect(x, y, 1, 1);
    }
    if (ink.isEmpty())
        return {};
    return {sheet.copy(ink), ink.topLeft() - at};
}

} // namespace

namespace GlyphPictures {

bool draw(QPainter* painter, const QPointF& origin, const QGlyphRun& run, const QColor& color)
{
    const QPaintEngine* engine = painter->paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || color.alpha() != 255)
        return false;
    const QTransform device = painter->deviceTransform();
    if (device.type() > QTransform::TxTranslate || device.dx() != std::floor(device.dx()) || device.dy() != std::floor(device.dy()))
        return false;
    if (painter->compositionMode() != QPainter::CompositionMode_SourceOver || painter->opacity() != 1.0
        || !painter->testRenderHint(QPainter::TextAntialiasing) || run.overline() || run.underline() || run.strikeOut())
        return false;
    const QRawFont font = run.rawFont();
    if (!font.isValid() || font.pixelSize() > kLargestSize)
        return false;

    if (held > kMostBytes)
        clear();
    FontPictures& pictures = picturesOf(font, color.rgba());
    const QList<quint32> glyphs = run.glyphIndexes();
    const QList<QPointF> positions = run.positions();
    const QPointF shift(device.dx(), device.dy());
    for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i) {
        const QPointF at = origin + positions[i] + shift;
        const int x64 = int(at.x() * 64);
        const int y64 = int(at.y() * 64);
        const int step = stepOf(x64 & 63);
        const quint64 key = quint64(glyphs[i]) * kSteps + step;
        auto found = pictures.glyphs.constFind(key);
        if (found == pictures.glyphs.constEnd()) {
            found = pictures.glyphs.insert(key, makePicture(font, glyphs[i], step, color));
            held += found->image.sizeInBytes() + 64;
        }
        if (found->image.isNull())
            continue;
        const QPoint pixel((x64 >> 6) + found->offset.x(), ((y64 + 32) >> 6) + found->offset.y());
        painter->drawImage(pixel - shift.toPoint(), found->image);
    }
    return true;
}

long long bytesHeld()
{
    return held;
}

void clear()
{
    fonts.clear();
    held = 0;
}

} // namespace GlyphPictures
