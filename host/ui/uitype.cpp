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

void UIType::Draw(QPainter* painter, int layer, int context)
{
    if (m_hidden || layer != m_order)
        return;
    if (context != -1 && m_context != -1 && context != m_context)
        return;
    paint(painter);
}

void UIType::refresh()
{
    emit requestUpdate();
}
