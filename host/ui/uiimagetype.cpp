#include "uiimagetype.h"

#include <QPainter>

UIImageType::UIImageType(const QString& name, const QPixmap& image, int order,
                         const QPoint& position, int context)
    : UIType(name, order, context)
    , m_position(position)
{
    SetImage(image);
}

void UIImageType::SetImage(const QPixmap& image)
{
    m_image = image;
    SetArea(QRect(m_position, image.size()));
    refresh();
}

void UIImageType::SetPosition(const QPoint& position)
{
    m_position = position;
    SetArea(QRect(m_position, m_image.size()));
    refresh();
}

void UIImageType::paint(QPainter* painter)
{
    if (!m_image.isNull())
        painter->drawPixmap(m_position, m_image);
}
