#include "uiimagetype.h"

#include <QPainter>

UIImageType::UIImageType(const QString& name, const QPixmap& image, int order,
                         const QPoint& position, int context)
    : UIType(name, order, context)
    , m_position(position)
{
    SetArea(QRect(m_position, image.size()));
    SetImage(image);
}

void UIImageType::SetImage(const QPixmap& image)
{
    if (image.cacheKey() == m_image.cacheKey())
        return;
    m_image = image;
    SetArea(QRect(m_position, image.size()));
    refresh();
}

void UIImageType::SetPosition(const QPoint& position)
{
    if (position == m_position)
        return;
    m_position = position;
    SetArea(QRect(m_position, m_image.size()));
    refresh();
}

void UIImageType::paint(QPainter* painter)
{
    if (!m_image.isNull())
        painter->drawPixmap(m_position, m_image);
}
