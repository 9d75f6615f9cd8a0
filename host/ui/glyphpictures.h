#pragma once

class QColor;
class QGlyphRun;
class QPainter;
class QPointF;

// Glyphs drawn from pictures of themselves in their colour, one per font, glyph, colour and
// step within a pixel. The raster engine blends a glyph's coverage one pixel at a time; a
// picture of the glyph blended onto the same pixels gives the same colours several pixels at a
// time. The pictures are shared by all texts of a font, so a text never shown before is
// drawn from them too once its letters have been drawn anywhere.
namespace GlyphPictures {

// Draws run at origin as QPainter::drawGlyphRun() would; false, drawing nothing, where a
// picture would not match (another paint engine, a scaled painter, a translucent colour).
bool draw(QPainter* painter, const QPointF& origin, const QGlyphRun& run, const QColor& color);

// The pictures held, and dropping them (they are made again when next drawn).
long long bytesHeld();
void clear();

} // namespace GlyphPictures
