#pragma once

#include "uitype.h"

#include <QColor>

// A gauge filled to used / total: a bar, or with the led style a lamp lit that much.
class UIStatusBarType : public UIType
{
    Q_OBJECT

public:
    enum Style { Bar, Led };

    UIStatusBarType(const QString& name, int order, const QRect& area, int context = -1);

    void SetTotal(int total);
    void SetUsed(int used);
    int GetTotal() const { return m_total; }
    int GetUsed() const { return m_used; }

    void SetStyle(Style style) { m_style = style; }
    void SetVertical(bool vertical) { m_vertical = vertical; }
    void SetColors(const QColor& fill, const QColor& back, const QColor& border);

protected:
    void paint(QPainter* painter) override;

private:
    double fraction() const;

    int m_total = 100;
    int m_used = 0;
    Style m_style = Bar;
    bool m_vertical = false;
    QColor m_fill = QColor(80, 200, 120);
    QColor m_back = QColor(24, 32, 48);
    QColor m_border = QColor(90, 110, 140);
};
