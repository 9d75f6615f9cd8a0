/*
 * Finds known words in a screenshot by drawing them and comparing pixels, and looks up from a
 * parsed theme where to search and in which font and colour. Each search turns the area into a
 * mask of ink pixels, then slides the drawn word over it at sixteen sub-pixel offsets and keeps
 * the lowest share of differing pixels, where 1.0 stands for no match. The theme queries supply
 * the area and look, and widen the area a little for text searches. Drawn words are kept in a
 * cache shared by all searches.
 */
#include "screentext.h"

#include "layerset.h"
#include "uitexttype.h"
#include "xmlparse.h"

#include <QDomElement>
#include <QFontMetrics>
#include <QHash>
#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// Ink on the screen: a little more lenient than in the drawing, the background shows through
// the edges of the letters.
constexpr int inkDistance = 64;

// The largest difference in one channel, from 0 to 255, so a single channel that is far off is
// enough to tell two colours apart.
int distance(QRgb a, const QColor &b)
{
    return std::max({std::abs(qRed(a) - b.red()), std::abs(qGreen(a) - b.green()),
                     std::abs(qBlue(a) - b.blue())});
}

// A word as drawn: its ink pixels and the pixels that are clearly background, relative to the
// top-left corner of the ink.
struct Word
{
    QSize size;
    std::vector<QPoint> ink;
    std::vector<QPoint> clear;
    std::vector<QPoint> sample; // a few ink pixels spread over the word, tried first
};

Word render(const ScreenText::Look &look, const QString &text, QPointF shift)
{
    const QFontMetrics metrics(look.font);
    const QRect bounds = metrics.boundingRect(text);
    // Keeps shifted glyphs and their soft edges from being cut off at the image border.
    const int margin = 6;
    QImage image(bounds.width() + 2 * margin, metrics.height() + 2 * margin, QImage::Format_RGB32);
    const QColor dark(0, 0, 0);
    const QColor light(255, 255, 255);
    // Black or white, whichever lies further from the text colour: for (236, 240, 246) black is
    // 246 away and white 19, so black is taken.
    const QColor back = distance(dark.rgb(), look.color) > distance(light.rgb(), look.color) ? dark : light;
    image.fill(back);
    {
        QPainter p(&image);
        p.setFont(look.font);
        p.setPen(look.color);
        p.drawText(QPointF(margin - bounds.left(), margin + metrics.ascent()) + shift, text);
    }

    // Pixels between the two thresholds are smoothed edges and go in neither list, so they never
    // count as misses. With a background 246 away, ink reaches up to 48 and clear starts at 196.
    const int clearFrom = distance(back.rgb(), look.color) * 4 / 5;
    // Stays null when nothing is drawn, as for a text of spaces; the loops below then do not run
    // and the word has no ink, which bestScore() skips.
    QRect inkBox;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (distance(image.pixel(x, y), look.color) <= 48)
                inkBox = inkBox.united(QRect(x, y, 1, 1));
    Word word;
    word.size = inkBox.size();
    for (int y = inkBox.top(); y <= inkBox.bottom(); ++y) {
        for (int x = inkBox.left(); x <= inkBox.right(); ++x) {
            const int d = distance(image.pixel(x, y), look.color);
            if (d <= 48)
                word.ink.push_back(QPoint(x - inkBox.left(), y - inkBox.top()));
            else if (d >= clearFrom)
                word.clear.push_back(QPoint(x - inkBox.left(), y - inkBox.top()));
        }
    }
    // Takes about 24 pixels at even steps: 1000 ink pixels give a stride of 41, starting at index
    // 20. Below 48 ink pixels the stride is 1 and all of them are sampled.
    const size_t stride = std::max<size_t>(1, word.ink.size() / 24);
    for (size_t i = stride / 2; i < word.ink.size(); i += stride)
        word.sample.push_back(word.ink[i]);
    return word;
}

// Screens are read again and again while a test waits: each word is drawn once.
const Word &cachedWord(const ScreenText::Look &look, const QString &text, int step)
{
    // Entries stay until the program ends, and there is no locking. A later insertion may move
    // them, so use a returned reference before asking for the next word.
    static QHash<QString, Word> words;
    const QString key = look.font.key() + QLatin1Char('|') + look.color.name() + QLatin1Char('|')
        + QString::number(step) + QLatin1Char('|') + text;
    auto it = words.constFind(key);
    // The low three bits of the step move the word right in eighths of a pixel, the next one moves
    // it down by half a pixel: step 11 is 0.375 right and 0.5 down.
    if (it == words.constEnd())
        it = words.insert(key, render(look, text, QPointF((step % 8) / 8.0, (step / 8) / 2.0)));
    return *it;
}

// The lowest share of differing pixels over the positions in the area, or 1 when the word
// does not fit or nowhere comes within the tolerance.
double bestScore(const QImage &shot, const QRect &wanted, const ScreenText::Look &look,
                 const QString &text, double tolerance, QRect *where)
{
    const QRect area = wanted & shot.rect();
    std::vector<char> ink(size_t(std::max(0, area.width())) * size_t(std::max(0, area.height())));
    // One byte per pixel, worked out once and used for all sixteen steps. The cast needs 32-bit
    // pixels, so callers pass the image through asRgb32() first.
    for (int y = 0; y < area.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(shot.constScanLine(area.top() + y)) + area.left();
        for (int x = 0; x < area.width(); ++x)
            ink[size_t(y) * size_t(area.width()) + size_t(x)] = distance(line[x], look.color) <= inkDistance;
    }

    // A centred text may start between two pixels: its letters are then drawn a little
    // differently.
    double best = 1.0;
    for (int step = 0; step < 16; ++step) {
        const Word &word = cachedWord(look, text, step);
        if (word.ink.empty() || area.width() < word.size.width() || area.height() < word.size.height())
            continue;
        // The number of misses still accepted: 250 ink pixels at a tolerance of 0.03 give 7. Under
        // 34 ink pixels that tolerance gives 0, and only an exact match counts.
        const int limit = int(tolerance * double(word.ink.size()));
        int fewest = limit + 1;
        QPoint at;
        for (int oy = 0; oy + word.size.height() <= area.height(); ++oy) {
            for (int ox = 0; ox + word.size.width() <= area.width(); ++ox) {
                const char *origin = ink.data() + size_t(oy) * size_t(area.width()) + size_t(ox);
                // Most places hold no such word: a few of its pixels tell at once.
                int sampled = 0;
                for (const QPoint &p : word.sample)
                    sampled += !origin[size_t(p.y()) * size_t(area.width()) + size_t(p.x())];
                // This limit is fixed and does not grow with the tolerance.
                if (sampled > 3)
                    continue;
                int misses = 0;
                for (const QPoint &p : word.ink) {
                    if (!origin[size_t(p.y()) * size_t(area.width()) + size_t(p.x())] && ++misses >= fewest)
                        break;
                }
                if (misses >= fewest)
                    continue;
                // Ink where the word has background is a miss too; without this a solid block in
                // the text colour would match every word.
                for (const QPoint &p : word.clear) {
                    if (origin[size_t(p.y()) * size_t(area.width()) + size_t(p.x())] && ++misses >= fewest)
                        break;
                }
                // Strictly fewer, so among equal places the first from the top left wins, and the
                // bound for giving up early keeps shrinking.
                if (misses < fewest) {
                    fewest = misses;
                    at = QPoint(ox, oy);
                }
            }
        }
        // Both kinds of miss are divided by the ink pixels alone: 5 misses on 250 give 0.02.
        const double score = fewest > limit ? 1.0 : double(fewest) / double(word.ink.size());
        if (score < best) {
            best = score;
            if (where)
                *where = QRect(area.topLeft() + at, word.size);
        }
        if (best == 0.0)
            break;
    }
    return best;
}

// Both accepted formats hold one QRgb per pixel, which the scan line casts rely on; such an image
// is shared rather than converted.
QImage asRgb32(const QImage &shot)
{
    return shot.format() == QImage::Format_RGB32 || shot.format() == QImage::Format_ARGB32
        ? shot
        : shot.convertToFormat(QImage::Format_RGB32);
}

} // namespace

namespace ScreenText {

QRect find(const QImage &shot, const QRect &area, const Look &look, const QString &text, double tolerance)
{
    QRect where;
    if (bestScore(asRgb32(shot), area, look, text, tolerance, &where) >= 1.0)
        return QRect();
    return where;
}

int inkCount(const QImage &shot, const QRect &area, const Look &look)
{
    const QImage image = asRgb32(shot);
    // An area outside the image becomes a null rectangle, so the loops do not run and the count is
    // 0.
    const QRect r = area & image.rect();
    int count = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x)
            count += distance(line[x], look.color) <= inkDistance;
    }
    return count;
}

double score(const QImage &shot, const QRect &area, const Look &look, const QString &text)
{
    // The wide tolerance gives a figure for poor matches as well, useful for seeing how far off a
    // text is.
    return bestScore(asRgb32(shot), area, look, text, 0.5, nullptr);
}

bool shows(const QImage &shot, const QRect &area, const Look &look, const QString &text)
{
    return bestScore(asRgb32(shot), area, look, text, defaultTolerance, nullptr) < 1.0;
}

QString read(const QImage &shot, const QRect &area, const Look &look, const QStringList &candidates)
{
    // Converted once here instead of for each candidate.
    const QImage image = asRgb32(shot);
    QString found;
    double best = 1.0;
    for (const QString &candidate : candidates) {
        const double score = bestScore(image, area, look, candidate, defaultTolerance, nullptr);
        // On equal scores the earlier candidate stays, so the order of the list matters.
        if (score < best) {
            best = score;
            found = candidate;
        }
        if (best == 0.0)
            break;
    }
    return found;
}

} // namespace ScreenText

// The theme's coordinates are based on 800x600: a screen of 1024x768 scales both axes by 1.28.
ThemeWindow::ThemeWindow(const QString &themeDir, const QString &window, const QString &prefix, QSize screen)
    : m_theme(std::make_unique<XMLParse>(float(screen.width()) / 800.0f, float(screen.height()) / 600.0f))
{
    m_theme->SetThemeDir(themeDir);
    QDomElement root;
    // Leaves m_valid false, which isValid() reports.
    if (!m_theme->LoadTheme(root, window, prefix))
        return;
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.tagName() == QLatin1String("font")) {
            m_theme->parseFont(e);
        } else if (e.tagName() == QLatin1String("container")) {
            // Only needed to receive the parser's results; later lookups go through GetSet().
            QString name;
            int context = -1;
            QRect area;
            m_theme->parseContainer(e, name, context, area);
        }
    }
    m_valid = true;
}

// Defined here because the header only forward-declares XMLParse, and unique_ptr needs the full
// type to delete it.
ThemeWindow::~ThemeWindow() = default;

LayerSet *ThemeWindow::set(const QString &container) const
{
    return m_theme->GetSet(container);
}

QRect ThemeWindow::area(const QString &container) const
{
    LayerSet *s = set(container);
    return s ? s->GetAreaRect() : QRect();
}

QRect ThemeWindow::area(const QString &container, const QString &element) const
{
    LayerSet *s = set(container);
    UIType *type = s ? s->GetType(element) : nullptr;
    return type ? type->GetArea() : QRect();
}

ScreenText::Look ThemeWindow::look(const QString &container, const QString &element) const
{
    LayerSet *s = set(container);
    // Null for an element that is missing or is not a text; the caller then gets a default look.
    auto *text = s ? qobject_cast<UITextType *>(s->GetType(element)) : nullptr;
    if (!text)
        return {};
    return {text->GetFont().face, text->GetFont().color};
}

ScreenText::Look ThemeWindow::font(const QString &fontName) const
{
    const ZelvFont *f = m_theme->GetFont(fontName);
    if (!f)
        return {};
    return {f->face, f->color};
}

bool ThemeWindow::shows(const QImage &shot, const QString &container, const QString &element,
                        const QString &text) const
{
    // A few pixels around the field: a shadow or an alignment may reach past it.
    const QRect field = area(container, element).adjusted(-4, -4, 4, 4);
    // A missing element has a null area, which the widening turns into 8x8; hence the check
    // against 8 and not 0.
    if (field.width() <= 8 || field.height() <= 8)
        return false;
    const ScreenText::Look font = look(container, element);
    const QRect word = ScreenText::find(shot, field, font, text);
    if (word.isNull())
        return false;
    // The whole text of the field, not a part of a longer one.
    const int outside = ScreenText::inkCount(shot, field, font)
        - ScreenText::inkCount(shot, word.adjusted(-3, -3, 3, 3), font);
    // Allows a few stray pixels: 412 in the field and 405 around the word leave 7 and pass, while
    // more text beside it pushes the rest over 8.
    return outside <= 8;
}

QString ThemeWindow::read(const QImage &shot, const QString &container, const QString &element,
                          const QStringList &candidates) const
{
    // Checked before widening, since a null area would no longer be empty afterwards.
    const QRect field = area(container, element);
    if (field.isEmpty())
        return QString();
    const QRect around = field.adjusted(-4, -4, 4, 4);
    // An empty field holds none of the candidates: no need to try each of them.
    if (ScreenText::inkCount(shot, around, look(container, element)) < 8)
        return QString();
    return ScreenText::read(shot, around, look(container, element), candidates);
}
