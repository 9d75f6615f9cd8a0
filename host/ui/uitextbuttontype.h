/*
 * A button whose look hangs on one flag, m_pushed, which stays set until the owner calls unPush().
 */
#pragma once

#include "uitype.h"
#include "zelvfont.h"

#include <QColor>

// A labelled button of a theme; push() lights it and emits pushed() until unPush().
class UITextButtonType : public UIType
{
    Q_OBJECT

public:
    UITextButtonType(const QString& name, const ZelvFont& font, const ZelvFont& pushedFont,
                     int order, const QRect& area, int context = -1);

    void setText(const QString& text);
    QString getText() const { return m_text; }
    // Does nothing while hidden or already pushed, so pushed() is not emitted again before
    // unPush().
    void push();
    void unPush();
    bool isPushed() const { return m_pushed; }
    void SetColors(const QColor& fill, const QColor& pushedFill, const QColor& border);

signals:
    void pushed();

protected:
    void paint(QPainter* painter) override;

private:
    ZelvFont m_font;
    // Takes the place of m_font, colour included, while pushed.
    ZelvFont m_pushedFont;
    QString m_text;
    bool m_pushed = false;
    // These colours hold until SetColors() gives a valid one.
    QColor m_fill = QColor(30, 44, 70);
    QColor m_pushedFill = QColor(255, 170, 40);
    QColor m_border = QColor(120, 150, 200);
};
