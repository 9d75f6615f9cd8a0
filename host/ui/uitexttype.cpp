#include "uitexttype.h"

#include <QFontMetrics>
#include <QPainter>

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
    int flags = int(m_align);
    if (m_multiLine) {
        flags |= Qt::TextWordWrap;
    } else {
        // Too long for its field: cut it off visibly rather than clip a letter in half.
        text = QFontMetrics(m_font.face).elidedText(text.replace(QLatin1Char('\n'), QLatin1Char(' ')), Qt::ElideRight, area.width());
    }
    if (m_font.shadowColor.isValid()) {
        painter->setPen(m_font.shadowColor);
        painter->drawText(area.translated(m_font.shadowOffset), flags, text);
    }
    painter->setPen(m_font.color);
    painter->drawText(area, flags, text);
    painter->restore();
}
