#pragma once

#include "uitype.h"
#include "zelvfont.h"

// A line (or, with multi-line set, a block) of text in a theme font.
class UITextType : public UIType
{
    Q_OBJECT

public:
    UITextType(const QString& name, const ZelvFont& font, const QString& text, int order,
               const QRect& area, int context = -1);

    void SetText(const QString& text);
    QString GetText() const { return m_text; }
    void SetJustification(Qt::Alignment align) { m_align = align; }
    Qt::Alignment GetJustification() const { return m_align; }
    void SetMultiLine(bool multiLine) { m_multiLine = multiLine; }
    void SetFont(const ZelvFont& font) { m_font = font; }
    const ZelvFont& GetFont() const { return m_font; }

protected:
    void paint(QPainter* painter) override;

private:
    void paintLines(QPainter* painter, const QRect& area, QString text) const;

    ZelvFont m_font;
    QString m_text;
    Qt::Alignment m_align = Qt::AlignLeft | Qt::AlignVCenter;
    bool m_multiLine = false;
};
