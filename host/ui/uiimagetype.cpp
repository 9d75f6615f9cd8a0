/*
 * Shows a picture at its own size, its area following each new picture or position. Setting what
 * is already there returns early, so it costs no repaint.
 */
#include "uiimagetype.h"

#include <QPainter>

UIImageType::UIImageType(const QString& name, const ThemePicture& image, int order,
                         const QPoint& position, int context)
    : UIType(name, order, context)
    , m_position(position)
{
    // Needed although SetImage() sets it too: that returns early when image is the same as the
    // still empty m_image.
    SetArea(QRect(m_position, image.size()));
    SetImage(image);
}

void UIImageType::SetImage(const ThemePicture& image)
{
    if (image.sameAs(m_image))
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
    const QPixmap& image = m_image.pixmap();
    if (!image.isNull())
        painter->drawPixmap(m_position, image);
}
