/*
 * Paints a gauge from two stored numbers, which fraction() turns into a share from 0 to 1 that
 * sets the bar's length or the lamp's colour. The setters only store their values, so a change
 * shows at the next paint.
 */
#include "uistatusbartype.h"

#include <QPainter>

#include <algorithm>

UIStatusBarType::UIStatusBarType(const QString& name, int order, const QRect& area, int context)
    : UIType(name, order, context)
{
    SetArea(area);
}

void UIStatusBarType::SetTotal(int total)
{
    m_total = total;
}

void UIStatusBarType::SetUsed(int used)
{
    m_used = used;
}

void UIStatusBarType::SetColors(const QColor& fill, const QColor& back, const QColor& border)
{
    // An invalid colour leaves the present one in place, so one colour can be changed alone.
    if (fill.isValid())
        m_fill = fill;
    if (back.isValid())
        m_back = back;
    if (border.isValid())
        m_border = border;
}

double UIStatusBarType::fraction() const
{
    // Keeps a zero total out of the division; the gauge then reads empty.
    if (m_total <= 0)
        return 0.0;
    // Divided as doubles, since 30 / 100 in ints would be 0. A used of 150 out of 100 stays at
    // 1.0, so the fill cannot leave its frame.
    return std::clamp(double(m_used) / double(m_total), 0.0, 1.0);
}

void UIStatusBarType::paint(QPainter* painter)
{
    // Half a pixel in, the bar's one-pixel border falls on whole pixels and inside the area.
    const QRectF area = QRectF(GetRelativeArea()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double f = fraction();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (m_style == Led) {
        const double d = std::min(area.width(), area.height());
        QRectF lamp(0, 0, d, d);
        lamp.moveCenter(area.center());
        QColor lit;
        // Each channel moves from back to fill by f: red from 24 to 80 at 0.5 gives 52.
        lit.setRgbF(m_back.redF() + (m_fill.redF() - m_back.redF()) * f,
                    m_back.greenF() + (m_fill.greenF() - m_back.greenF()) * f,
                    m_back.blueF() + (m_fill.blueF() - m_back.blueF()) * f);
        painter->setPen(QPen(m_border, 1.5));
        painter->setBrush(lit);
        painter->drawEllipse(lamp);
    } else {
        const double radius = std::min(area.width(), area.height()) / 4.0;
        painter->setPen(QPen(m_border, 1));
        painter->setBrush(m_back);
        painter->drawRoundedRect(area, radius, radius);
        QRectF filled = area.adjusted(2, 2, -2, -2);
        // A vertical bar grows upwards from its fixed bottom: 40 high at 0.25, its top lies 10
        // above it.
        if (m_vertical)
            filled.setTop(filled.bottom() - filled.height() * f);
        else
            filled.setWidth(filled.width() * f);
        if (f > 0.0) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(m_fill);
            painter->drawRoundedRect(filled, radius / 2, radius / 2);
        }
    }
    painter->restore();
}
