#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

#include <memory>

class LayerSet;
class XMLParse;

// Reads text off a screenshot the way a person does: by knowing what the words look like. A
// word is drawn in the font and colour the screen uses, and searched for in an area of the
// grab; a pixel counts as ink when its colour is close to the font's colour, so the background
// behind the text does not matter.
namespace ScreenText {

struct Look
{
    QFont font;
    QColor color;
};

constexpr double defaultTolerance = 0.03;

// Where in `area` of `shot` the text is drawn in that look (the box of its ink), or a null
// rectangle. `tolerance` is the share of the word's pixels that may differ: the edges of
// letters drawn at another sub-pixel position, a background of nearly the same colour.
QRect find(const QImage &shot, const QRect &area, const Look &look, const QString &text,
           double tolerance = defaultTolerance);
// Whether the text is drawn somewhere in the area (maybe as a part of a longer text).
bool shows(const QImage &shot, const QRect &area, const Look &look, const QString &text);
// The share of differing pixels where the text matches best (0 exact, 1 nowhere).
double score(const QImage &shot, const QRect &area, const Look &look, const QString &text);
// Pixels in the area in the colour of the look.
int inkCount(const QImage &shot, const QRect &area, const Look &look);
// The candidate that matches best, or a null string when none matches.
QString read(const QImage &shot, const QRect &area, const Look &look, const QStringList &candidates);

} // namespace ScreenText

// A theme window of the frontend read with the host's own parser, at the scale of a window:
// where its containers and elements lie on the screen and in which fonts they write.
class ThemeWindow
{
public:
    ThemeWindow(const QString &themeDir, const QString &window, const QString &prefix, QSize screen);
    ~ThemeWindow();

    bool isValid() const { return m_valid; }
    QRect area(const QString &container) const;
    QRect area(const QString &container, const QString &element) const;
    // The look of a text element (its font and colour).
    ScreenText::Look look(const QString &container, const QString &element) const;
    ScreenText::Look font(const QString &fontName) const;

    // Whether the text element shows exactly this text.
    bool shows(const QImage &shot, const QString &container, const QString &element,
               const QString &text) const;
    // The candidate the text element shows, or a null string.
    QString read(const QImage &shot, const QString &container, const QString &element,
                 const QStringList &candidates) const;

private:
    LayerSet *set(const QString &container) const;

    std::unique_ptr<XMLParse> m_theme;
    bool m_valid = false;
};
