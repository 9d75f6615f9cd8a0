#pragma once

#include "uitype.h"
#include "zelvfont.h"

#include <QGlyphRun>
#include <QImage>

#include <vector>

// A line (or, with multi-line set, a block) of text in a theme font.
class UITextType : public UIType
{
    Q_OBJECT

public:
    UITextType(const QString& name, const ZelvFont& font, const QString& text, int order,
               const QRect& area, int context = -1);

    void SetText(const QString& text);
    QString GetText() const { return m_text; }
    void SetJustification(Qt::Alignment align);
    Qt::Alignment GetJustification() const { return m_align; }
    void SetMultiLine(bool multiLine);
    void SetFont(const ZelvFont& font);
    const ZelvFont& GetFont() const { return m_font; }
    // The lines the text takes, not the whole area: a changed description of two lines need
    // not have its empty rest drawn again.
    QRect GetDrawnArea() override;
    // Lets go of the picture of the letters (made again when next drawn); the bytes it held.
    qint64 ReleasePicture();
    // The same when the text was not drawn since the last call (nor since it was made): what
    // stays on screen unchanged for long need not keep its copy.
    qint64 ReleasePictureIfIdle();
    // The sheet every text's letters are drawn on before the picture is cut from it, as large
    // as the largest text drawn so far; made again when next needed.
    static qint64 ReleaseSheet();

protected:
    void paint(QPainter* painter) override;

private:
    // One line of a wrapped text, ready to draw: where it goes, and the box it is clipped to
    // when a letter reaches out of it.
    struct GlyphLine
    {
        QList<QGlyphRun> runs;
        QPointF origin;
        QRect box;
        bool clip = false;
    };

    static QImage& sharedSheet();
    void makePicture(qreal ratio);
    QRect render(QPainter* painter, const QRect& area) const;
    QRect paintLines(QPainter* painter, const QRect& area, QString text) const;
    bool layOutLines(const QRect& area, const QRect& limit, QRect& covered);
    void drawLines(QPainter* painter) const;
    int reach();

    ZelvFont m_font;
    QString m_text;
    Qt::Alignment m_align = Qt::AlignLeft | Qt::AlignVCenter;
    bool m_multiLine = false;

    // The text as last drawn, shadow included: a list row is drawn again each time the
    // cursor passes under it, and laying out and drawing its glyphs costs far more than a copy.
    QImage m_picture;
    // A wrapped text of plain lines draws its glyphs straight from its layout instead: the
    // selected station's texts change on every move, and a picture made for one paint costs
    // a fill, a copy and a blend more than the glyphs alone.
    std::vector<GlyphLine> m_lines;
    int m_reach = -1; // of the font, see makePicture()

    QRect m_pictureArea; // the most the text may cover, in the container's coordinates
    QRect m_drawn;       // the part of it the text covers, which the picture holds
    qreal m_pictureRatio = 1.0;
    qreal m_ratio = 1.0; // of the device last drawn on
    bool m_stale = true;
    bool m_drawnSinceLook = true;
};
