#include "uitexttype.h"

#include <QFontMetrics>
#include <QStringList>

#include <algorithm>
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
    refresh();
}

void UITextType::paint(QPainter* painter)
{
    if (m_text.isEmpty())
        return;
    const QRect area = GetRelativeArea();
    painter->save();
    painter->setFont(m_font.face);
    QString text = m_text;
    if (m_multiLine) {
        paintLines(painter, area, text);
        painter->restore();
        return;
    }
    // Too long for its field: cut it off visibly rather than clip a letter in half.
    text = QFontMetrics(m_font.face).elidedText(text.replace(QLatin1Char('\n'), QLatin1Char(' ')), Qt::ElideRight, area.width());
    const int flags = int(m_align);
    if (m_font.shadowColor.isValid()) {
        painter->setPen(m_font.shadowColor);
        painter->drawText(area.translated(m_font.shadowOffset), flags, text);
    }
    painter->setPen(m_font.color);
    painter->drawText(area, flags, text);
    painter->restore();
}

// Words wrap at their ends; a word longer than the line (an address) is broken rather than run
// out of the area, and a text taller than the area ends in "…" on its last line that fits.
void UITextType::paintLines(QPainter* painter, const QRect& area, QString text) const
{
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    const QFontMetrics metrics(m_font.face);
    const int spacing = metrics.lineSpacing();
    const int fit = std::max(1, area.height() / std::max(1, spacing));

    QTextLayout layout(text, m_font.face);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(area.width());
        if (lines.size() == fit) {
            // The rest goes on the last line that fits, cut off visibly.
            lines.last() = metrics.elidedText(lines.last() + QLatin1Char(' ') + text.mid(line.textStart()).simplified(),
                                              Qt::ElideRight, area.width());
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();

    const int height = int(lines.size()) * spacing;
    int top = area.top();
    if (m_align & Qt::AlignBottom)
        top = area.bottom() + 1 - height;
    else if (m_align & Qt::AlignVCenter)
        top = area.top() + (area.height() - height) / 2;
    const int flags = int(m_align & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter;
    for (const QString& line : std::as_const(lines)) {
        const QRect box(area.left(), top, area.width(), spacing);
        if (m_font.shadowColor.isValid()) {
            painter->setPen(m_font.shadowColor);
            painter->drawText(box.translated(m_font.shadowOffset), flags, line);
        }
        painter->setPen(m_font.color);
        painter->drawText(box, flags, line);
        top += spacing;
    }
}
