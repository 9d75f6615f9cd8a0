#pragma once

#include <QObject>
#include <QRect>
#include <QRegion>
#include <QString>

class QPainter;

// An element of a theme container. Its area is kept relative to the container (where it is
// drawn into the container's picture); GetArea() gives it on the screen.
class UIType : public QObject
{
    Q_OBJECT

public:
    UIType(const QString& name, int order, int context);

    QString GetName() const { return objectName(); }
    int getOrder() const { return m_order; }
    int GetContext() const { return m_context; }

    QRect GetArea() const { return m_area.translated(m_origin); }
    // The part of the area the element draws on now, on the screen.
    virtual QRect GetDrawnArea() { return GetArea(); }
    QRect GetRelativeArea() const { return m_area; }
    void SetArea(const QRect& area) { m_area = area; }
    void SetContainerOrigin(const QPoint& origin) { m_origin = origin; }

    void show();
    void hide();
    bool isHidden() const { return m_hidden; }
    bool isShown() const { return !m_hidden; }
    void SetShown(bool shown);

    // Draws the element when layer is its draw order and the context fits.
    void Draw(QPainter* painter, int layer, int context);
    // The same when what it draws reaches into within (in the container's coordinates).
    void Draw(QPainter* painter, int layer, int context, const QRegion& within);
    void refresh();

signals:
    void requestUpdate();

protected:
    virtual void paint(QPainter* painter) = 0;

private:
    bool drawsIn(int layer, int context) const;

    int m_order;
    int m_context;
    QRect m_area;
    QPoint m_origin;
    bool m_hidden = false;
};
