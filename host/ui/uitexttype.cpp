#include "uitexttype.h"

#include "glyphpictures.h"

#include <QFontMetrics>
#include <QStringList>

#include <algorithm>
#include <vector>
#include <QtMath>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

UITextType::UITextType(const QString& name, const ZelvFont& font, const QString& text,
                       int order, const QRect& area, int context)
    : UIType(name, order, context)
    , m_font(font)
    , m_text(text)
{
    SetArea(area);
}

void UITextType::SetText(const QString& text)
{
    // Lists set every row on each key: only a changed row asks to be drawn again.
    if (text == m_text)
        return;
    m_text = text;
    m_stale = true;
    refresh();
}

void UITextType::SetJustification(Qt::Alignment align)
{
    m_align = align;
    m_stale = true;
}

void UITextType::SetMultiLine(bool multiLine)
{
    m_multiLine = multiLine;
    m_stale = true;
}

void UITextType::SetFont(const ZelvFont& font)
{
    m_font = font;
    m_reach = -1;
    m_stale = true;
}

int UITextType::reach()
{
    if (m_reach < 0)
        m_reach = QFontMetrics(m_font.face).height() / 2;
    return m_reach;
}

QRect UITextType::GetDrawnArea()
{
    makePicture(m_ratio);
    return m_drawn.translated(GetArea().topLeft() - GetRelativeArea().topLeft());
}

qint64 UITextType::ReleasePicture()
{
    if (m_picture.isNull())
        return 0;
    const qint64 bytes = m_picture.sizeInBytes();
    m_picture = QImage();
    m_stale = true;
    return bytes;
}

QImage& UITextType::sharedSheet()
{
    static QImage sheet;
    return sheet;
}

qint64 UITextType::ReleaseSheet()
{
    const qint64 bytes = sharedSheet().sizeInBytes();
    sharedSheet() = QImage();
    return bytes;
}

qint64 UITextType::ReleasePictureIfIdle()
{
    const bool drawn = m_drawnSinceLook;
    m_drawnSinceLook = false;
    return drawn ? 0 : ReleasePicture();
}

void UITextType::paint(QPainter* painter)
{
    m_drawnSinceLook = true;
    m_ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    makePicture(m_ratio);
    if (!m_picture.isNull())
        painter->drawImage(m_drawn.topLeft(), m_picture);
    else if (!m_lines.empty())
        drawLines(painter);
}

void UITextType::makePicture(qreal ratio)
{
    const QRect area = GetRelativeArea();
    // The shadow may reach past the area by its offset, a letter by some of its height.
    const int reach = this->reach();
    const QRect bounds = area.united(area.translated(m_font.shadowOffset)).adjusted(-reach, -reach, reach, reach);
    if (!m_stale && bounds == m_pictureArea && qFuzzyCompare(m_pictureRatio, ratio))
        return;
    m_stale = false;
    m_pictureArea = bounds;
    m_pictureRatio = ratio;
    m_drawn = QRect();
    m_picture = QImage();
    m_lines.clear();
    if (m_text.isEmpty() || area.isEmpty())
        return;
    QRect lines;
    if (m_multiLine && layOutLines(area, bounds, lines)) {
        m_drawn = lines.intersected(bounds);
        return;
    }
    // Drawn on a sheet all texts share, and only the part with letters on it kept.
    QImage& sheet = sharedSheet();
    const QSize size = bounds.size() * ratio;
    if (sheet.width() < size.width() || sheet.height() < size.height())
        sheet = QImage(size.expandedTo(sheet.size()), QImage::Format_ARGB32_Premultiplied);
    sheet.setDevicePixelRatio(ratio);
    QPainter picture(&sheet);
    picture.setCompositionMode(QPainter::CompositionMode_Source);
    picture.fillRect(QRect(QPoint(0, 0), bounds.size()), Qt::transparent);
    picture.setCompositionMode(QPainter::CompositionMode_SourceOver);
    picture.translate(-bounds.topLeft());
    const QRect covered = render(&picture, area).adjusted(-reach, -reach, reach, reach).intersected(bounds);
    picture.end();
    if (covered.isEmpty())
        return;
    m_drawn = covered;
    const QRect part(covered.topLeft() - bounds.topLeft(), covered.size());
    m_picture = sheet.copy(QRect(part.topLeft() * ratio, part.size() * ratio));
    m_picture.setDevicePixelRatio(ratio);
}

// Draws the text with its shadow; the rectangle its lines take.
QRect UITextType::render(QPainter* painter, const QRect& area) const
{
    painter->save();
    painter->setFont(m_font.face);
    QString text = m_text;
    QRect covered;
    if (m_multiLine) {
        covered = paintLines(painter, area, text);
    } else {
        // Too long for its field: cut it off visibly rather than clip a letter in half.
        text = QFontMetrics(m_font.face).elidedText(text.replace(QLatin1Char('\n'), QLatin1Char(' ')), Qt::ElideRight, area.width());
        const int flags = int(m_align);
        if (m_font.shadowColor.isValid()) {
            painter->setPen(m_font.shadowColor);
            painter->drawText(area.translated(m_font.shadowOffset), flags, text);
        }
        painter->setPen(m_font.color);
        painter->drawText(area, flags, text, &covered);
    }
    painter->restore();
    return covered.united(covered.translated(m_font.shadowOffset));
}

namespace {

// Draws one laid-out line where QPainter::drawText(box, flags, its text) would, without laying
// the text out again: for left-aligned text drawText places a single line at the same spot.
QRectF drawLine(QPainter* painter, QTextLine& line, const QRect& box, qreal leading)
{
    const qreal above = qCeil(leading);
    const qreal height = above + line.ascent() + line.descent();
    line.setPosition(QPointF(0, above));
    const qreal yoff = (box.height() - height) / 2;
    const QRectF bounds(box.x(), box.y() + yoff, line.naturalTextWidth(), height);
    const bool clip = !QRectF(box).contains(bounds);
    if (clip) {
        painter->save();
        painter->setClipRect(box, Qt::IntersectClip);
    }
    line.draw(painter, QPointF(box.x(), box.y() + yoff));
    if (clip)
        painter->restore();
    return bounds;
}

} // namespace

namespace {

struct Row
{
    QString text;
    int line; // in the layout, or -1
};

// Lays out text (line breaks already made separators) in the area's width: the rows that fit,
// each drawn from the layout or, when it would not sit where a line of its own does (the
// cut-off last line, a line starting with a space, other alignments), as a text of its own.
std::vector<Row> breakLines(QTextLayout& layout, const QFontMetrics& metrics, Qt::Alignment align,
                            const QRect& area)
{
    const QString& text = layout.text();
    const int spacing = metrics.lineSpacing();
    const int fit = std::max(1, area.height() / std::max(1, spacing));
    const bool direct = !(align & (Qt::AlignRight | Qt::AlignHCenter | Qt::AlignJustify)) && !text.isRightToLeft();
    // Without the cache endLayout() drops the shaped glyphs, and each line's draw (two with
    // a shadow) would shape its words again.
    layout.setCacheEnabled(true);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    std::vector<Row> rows;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(area.width());
        if (int(rows.size()) == fit) {
            // The rest goes on the last line that fits, cut off visibly.
            rows.back().text = metrics.elidedText(rows.back().text + QLatin1Char(' ') + text.mid(line.textStart()).simplified(),
                                                  Qt::ElideRight, area.width());
            rows.back().line = -1;
            break;
        }
        const QString shown = text.mid(line.textStart(), line.textLength());
        const QString trimmed = shown.trimmed();
        // A line that starts with a space would start further left on its own.
        const bool same = direct && !trimmed.isEmpty() && shown.startsWith(trimmed);
        rows.push_back({trimmed, same ? line.lineNumber() : -1});
    }
    layout.endLayout();
    return rows;
}

int firstTop(Qt::Alignment align, const QRect& area, int height)
{
    if (align & Qt::AlignBottom)
        return area.bottom() + 1 - height;
    if (align & Qt::AlignVCenter)
        return area.top() + (area.height() - height) / 2;
    return area.top();
}

} // namespace

// Words wrap at their ends; a word longer than the line (an address) is broken rather than run
// out of the area, and a text taller than the area ends in "…" on its last line that fits.
QRect UITextType::paintLines(QPainter* painter, const QRect& area, QString text) const
{
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    const QFontMetrics metrics(m_font.face);
    const int spacing = metrics.lineSpacing();
    QTextLayout layout(text, m_font.face);
    const std::vector<Row> rows = breakLines(layout, metrics, m_align, area);

    int top = firstTop(m_align, area, int(rows.size()) * spacing);
    QRectF covered;
    const int flags = int(m_align & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter;
    const qreal leading = QFontMetricsF(m_font.face).leading();
    for (const Row& row : rows) {
        const QRect box(area.left(), top, area.width(), spacing);
        top += spacing;
        if (row.line < 0) {
            if (m_font.shadowColor.isValid()) {
                painter->setPen(m_font.shadowColor);
                painter->drawText(box.translated(m_font.shadowOffset), flags, row.text);
            }
            painter->setPen(m_font.color);
            QRect drawn;
            painter->drawText(box, flags, row.text, &drawn);
            covered |= drawn;
            continue;
        }
        QTextLine line = layout.lineAt(row.line);
        if (m_font.shadowColor.isValid()) {
            painter->setPen(m_font.shadowColor);
            drawLine(painter, line, box.translated(m_font.shadowOffset), leading);
        }
        painter->setPen(m_font.color);
        covered |= drawLine(painter, line, box, leading);
    }
    return covered.toAlignedRect();
}

// The lines of a text drawn from its layout alone, none of it outside limit; false when one
// of them cannot be.
bool UITextType::layOutLines(const QRect& area, const QRect& limit, QRect& covered)
{
    QString text = m_text;
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    const QFontMetrics metrics(m_font.face);
    const int spacing = metrics.lineSpacing();
    QTextLayout layout(text, m_font.face);
    const std::vector<Row> rows = breakLines(layout, metrics, m_align, area);
    for (const Row& row : rows)
        if (row.line < 0 && !row.text.isEmpty())
            return false;

    const qreal leading = QFontMetricsF(m_font.face).leading();
    int top = firstTop(m_align, area, int(rows.size()) * spacing);
    const QRect within = limit.intersected(limit.translated(-m_font.shadowOffset)); // and its shadow
    QRectF lines;
    for (const Row& row : rows) {
        const QRect box(area.left(), top, area.width(), spacing);
        top += spacing;
        if (row.line < 0)
            continue; // a blank line
        QTextLine line = layout.lineAt(row.line);
        // Where drawLine() puts it, and so where drawText() would.
        const qreal above = qCeil(leading);
        const qreal height = above + line.ascent() + line.descent();
        line.setPosition(QPointF(0, above));
        const qreal yoff = (box.height() - height) / 2;
        const QRectF bounds(box.x(), box.y() + yoff, line.naturalTextWidth(), height);
        GlyphLine drawn{line.glyphRuns(), QPointF(box.x(), box.y() + yoff), box, !QRectF(box).contains(bounds)};
        // A line in an area lower than itself is cut where a picture of the text would end.
        if (!within.contains(box)) {
            drawn.box = box.intersected(within);
            drawn.clip = true;
        }
        lines |= bounds.intersected(QRectF(drawn.box));
        // Accents and descents may reach out of the line: the letters' own bounds tell how far.
        for (const QGlyphRun& run : std::as_const(drawn.runs)) {
            const QRectF ink = run.boundingRect().translated(drawn.origin);
            lines |= drawn.clip ? ink.intersected(QRectF(drawn.box)) : ink;
        }
        m_lines.push_back(std::move(drawn));
    }
    // A step more for the antialiased edge of a letter.
    const QRect drawn = lines.toAlignedRect().adjusted(-1, -1, 1, 1);
    covered = drawn.united(drawn.translated(m_font.shadowOffset));
    return true;
}

void UITextType::drawLines(QPainter* painter) const
{
    const bool shadow = m_font.shadowColor.isValid();
    auto draw = [painter](const GlyphLine& line, const QColor& color, const QPoint& offset) {
        if (line.clip) {
            painter->save();
            painter->setClipRect(line.box.translated(offset), Qt::IntersectClip);
        }
        painter->setPen(color);
        for (const QGlyphRun& run : line.runs)
            if (!GlyphPictures::draw(painter, line.origin + offset, run, color))
                painter->drawGlyphRun(line.origin + offset, run);
        if (line.clip)
            painter->restore();
    };
    for (const GlyphLine& line : m_lines) {
        if (shadow)
            draw(line, m_font.shadowColor, m_font.shadowOffset);
        draw(line, m_font.color, QPoint());
    }
}
