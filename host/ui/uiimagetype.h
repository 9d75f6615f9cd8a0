#pragma once

#include "themepicture.h"
#include "uitype.h"

#include <QPixmap>
#include <QPoint>

// A picture drawn with its top-left corner at its position (relative to the container).
class UIImageType : public UIType
{
    Q_OBJECT

public:
    UIImageType(const QString& name, const ThemePicture& image, int order, const QPoint& position,
                int context = -1);

    void SetImage(const ThemePicture& image);
    // The picture itself, read from its file if it has not been yet.
    const QPixmap& GetImage() const { return m_image.pixmap(); }
    // The picture as the theme gave it, unread until drawn.
    const ThemePicture& GetPicture() const { return m_image; }
    void ResetImage() { SetImage(ThemePicture()); }

    void SetPosition(const QPoint& position);
    void SetPosition(int x, int y) { SetPosition(QPoint(x, y)); }
    void SetPositionX(int x) { SetPosition(QPoint(x, m_position.y())); }
    void SetPositionY(int y) { SetPosition(QPoint(m_position.x(), y)); }
    QPoint GetPosition() const { return m_position; }

protected:
    void paint(QPainter* painter) override;

private:
    ThemePicture m_image;
    QPoint m_position;
    QSize m_size;
};
