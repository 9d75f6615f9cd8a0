/*
 * Draws a rounded button whose pushed flag picks the font and the fill. push() and unPush() change
 * that flag and ask for a repaint, but only push() emits a signal.
 */
#include "uitextbuttontype.h"

#include <QFontMetrics>
#include <QPainter>

UITextButtonType::UITextButtonType(const QString& name, const ZelvFont& font,
                                   const ZelvFont& pushedFont, int order, const QRect& area,
                                   int context)
    : UIType(name, order, context)
    , m_font(font)
    , m_pushedFont(pushedFont)
{
    SetArea(area);
}

void UITextButtonType::setText(const QString& text)
{
    m_text = text;
    refresh();
}

void UITextButtonType::push()
{
    // A hidden button cannot be pressed; a pressed one is pressed once.
    if (m_pushed || isHidden())
        return;
    // Set before the signal goes out, so a slot that calls push() again returns at once.
    m_pushed = true;
    refresh();
    emit pushed();
}

void UITextButtonType::unPush()
{
    m_pushed = false;
    refresh();
}

void UITextButtonType::SetColors(const QColor& fill, const QColor& pushedFill, const QColor& border)
{
    // Invalid colours are skipped, keeping the present ones.
    if (fill.isValid())
        m_fill = fill;
    if (pushedFill.isValid())
        m_pushedFill = pushedFill;
    if (border.isValid())
        m_border = border;
}

void UITextButtonType::paint(QPainter* painter)
{
    // The border is 2 wide and centred on the outline, so one pixel in keeps it whole.
    const QRect area = GetRelativeArea().adjusted(1, 1, -1, -1);
    const ZelvFont& font = m_pushed ? m_pushedFont : m_font;
    const qreal radius = area.height() / 4.0;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(m_border, 2));
    painter->setBrush(m_pushed ? m_pushedFill : m_fill);
    painter->drawRoundedRect(area, radius, radius);
    painter->setFont(font.face);
    painter->setPen(font.color);
    // Leaves room for the rounded corners: a 200x40 button has an inner width of 198 and a radius
    // of 9.5, so its text gets 189.
    const QString text = QFontMetrics(font.face).elidedText(m_text, Qt::ElideRight,
                                                            area.width() - int(radius));
    painter->drawText(area, Qt::AlignCenter, text);
    painter->restore();
}
