#include "uitype.h"

UIType::UIType(const QString& name, int order, int context)
    : m_order(order)
    , m_context(context)
{
    setObjectName(name);
}

void UIType::show()
{
    SetShown(true);
}

void UIType::hide()
{
    SetShown(false);
}

void UIType::SetShown(bool shown)
{
    if (shown == !m_hidden)
        return;
    m_hidden = !shown;
    refresh();
}

bool UIType::drawsIn(int layer, int context) const
{
    if (m_hidden || layer != m_order)
        return false;
    return context == -1 || m_context == -1 || context == m_context;
}

void UIType::Draw(QPainter* painter, int layer, int context)
{
    if (drawsIn(layer, context))
        paint(painter);
}

void UIType::Draw(QPainter* painter, int layer, int context, const QRegion& within)
{
    // A text covers a small part of its area, and its glyphs cost as much to clip away as to draw.
    if (drawsIn(layer, context) && within.intersects(GetDrawnArea().translated(-m_origin)))
        paint(painter);
}

void UIType::refresh()
{
    emit requestUpdate();
}
