/*
 * Turns theme XML into named fonts and layered sets of drawable elements, with coordinates already
 * scaled to the window. LoadTheme finds a window element; its fonts and containers are then passed
 * to parseFont and parseContainer. Fonts have to be read before the containers that use them,
 * because fontOf copies a font by name while the element is being built. Set the multipliers
 * before parsing too, since only scaled numbers are stored. The results gather in m_fonts and
 * m_sets, which GetFont and GetSet search by name. Faulty input is reported on stderr, and parsing
 * goes on with a fallback or without the item.
 */
#include "xmlparse.h"

#include "layerset.h"
#include "uiimagetype.h"
#include "uistatusbartype.h"
#include "uitextbuttontype.h"
#include "uitexttype.h"
#include "zelvuihelper.h"

#include <QDir>
#include <QDomElement>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QStringList>

#include <cmath>
#include <cstdio>

namespace {
// Looks at direct children only. A missing child is a null element whose text is empty, so callers
// treat an absent tag and an empty one alike.
QString childText(const QDomElement& element, const QString& tag)
{
    return element.firstChildElement(tag).text().trimmed();
}

// Anything else, empty text included, counts as no, so a flag that is left out is off.
bool isYes(const QString& value)
{
    const QString v = value.trimmed().toLower();
    return v == QLatin1String("yes") || v == QLatin1String("true") || v == QLatin1String("1");
}

// Both empty text and an unknown colour name give an invalid QColor. Callers use that as "not
// set", for example for a font without a shadow.
QColor colorOf(const QString& text)
{
    return text.isEmpty() ? QColor() : QColor(text);
}

// Starts from left and vertically centred, and lets each word replace one axis, so the last word
// for an axis wins. "right,top" gives AlignRight | AlignTop, while "center,left" ends as left and
// vertically centred. Unknown words change nothing.
Qt::Alignment alignmentOf(const QString& text)
{
    Qt::Alignment h = Qt::AlignLeft;
    Qt::Alignment v = Qt::AlignVCenter;
    for (const QString& raw : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString word = raw.trimmed().toLower();
        if (word == QLatin1String("left"))
            h = Qt::AlignLeft;
        else if (word == QLatin1String("right"))
            h = Qt::AlignRight;
        else if (word == QLatin1String("hcenter"))
            h = Qt::AlignHCenter;
        else if (word == QLatin1String("center"))
            h = Qt::AlignHCenter, v = Qt::AlignVCenter;
        else if (word == QLatin1String("top"))
            v = Qt::AlignTop;
        else if (word == QLatin1String("bottom"))
            v = Qt::AlignBottom;
        else if (word == QLatin1String("vcenter"))
            v = Qt::AlignVCenter;
    }
    return h | v;
}
} // namespace

XMLParse::XMLParse(float wmult, float hmult)
    : m_wmult(wmult)
    , m_hmult(hmult)
{
}

// Defined here and not in the header: destroying m_sets needs the complete LayerSet, which the
// header only declares.
XMLParse::~XMLParse() = default;

QString XMLParse::GetThemeDir() const
{
    return m_themeDir.isEmpty() ? GetZelvUI()->GetThemeDir() : m_themeDir;
}

void XMLParse::report(const QString& message) const
{
    std::fprintf(stderr, "XMLParse: %s\n", qPrintable(message));
    std::fflush(stderr);
}

// Being static, it cannot call report(), so the reason goes back in problem and the caller decides
// what to do with it. problem is written only on failure.
bool XMLParse::readDocument(const QString& path, QDomDocument& doc, QString& problem)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        problem = QStringLiteral("cannot open %1: %2").arg(path, file.errorString());
        return false;
    }
    QString error;
    int line = 0;
    int column = 0;
    if (!doc.setContent(&file, &error, &line, &column)) {
        problem = QStringLiteral("%1:%2:%3: %4").arg(path).arg(line).arg(column).arg(error);
        return false;
    }
    return true;
}

// The prefix is joined directly to the file name, so "music-" reads "music-ui.xml". Only windows
// directly below the root element are searched, and the first one with a matching name is taken.
// On failure element is left as it was.
bool XMLParse::LoadTheme(QDomElement& element, const QString& winName, const QString& prefix)
{
    m_fileName = QDir(GetThemeDir()).filePath(prefix + QStringLiteral("ui.xml"));
    QDomDocument doc;
    QString problem;
    if (!readDocument(m_fileName, doc, problem)) {
        report(problem);
        return false;
    }
    for (QDomElement w = doc.documentElement().firstChildElement(QStringLiteral("window"));
         !w.isNull(); w = w.nextSiblingElement(QStringLiteral("window"))) {
        if (w.attribute(QStringLiteral("name")) == winName) {
            // QDomDocument is a shared handle, so this keeps the tree that element points into and
            // does not copy it. The next successful LoadTheme replaces it.
            m_document = doc;
            element = w;
            return true;
        }
    }
    report(QStringLiteral("no window \"%1\" in %2").arg(winName, m_fileName));
    return false;
}

// Needs exactly four whole numbers; blanks around them are allowed. With a multiplier of 1.5,
// "1,0,1,10" spans x from 2 to 3 and its neighbour "2,0,1,10" from 3 to 5: the widths differ, 1
// and 2, but no gap opens between them.
QRect XMLParse::parseRect(const QString& text) const
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4)
        return QRect();
    int v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts.at(i).trimmed().toInt(&ok);
        if (!ok)
            return QRect();
    }
    // Scale the edges, not the sizes, so that neighbouring areas stay flush.
    const int left = int(std::lround(v[0] * m_wmult));
    const int top = int(std::lround(v[1] * m_hmult));
    const int right = int(std::lround((v[0] + v[2]) * m_wmult));
    const int bottom = int(std::lround((v[1] + v[3]) * m_hmult));
    // QRect takes its bottom right corner as inclusive, hence the - 1. A width or height of zero
    // puts that corner before the top left one, so the result is invalid, just like malformed
    // text.
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

// Unlike parseRect this has no error value: a wrong number of parts gives 0,0, and a part that is
// not a number counts as 0.
QPoint XMLParse::parsePoint(const QString& text) const
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 2)
        return QPoint();
    return QPoint(int(std::lround(parts.at(0).trimmed().toInt() * m_wmult)),
                  int(std::lround(parts.at(1).trimmed().toInt() * m_hmult)));
}

void XMLParse::parseFont(QDomElement& element)
{
    ZelvFont font;
    font.name = element.attribute(QStringLiteral("name"));
    if (font.name.isEmpty()) {
        report(QStringLiteral("a font without a name is ignored"));
        return;
    }
    font.face = QFont(element.attribute(QStringLiteral("face"), QStringLiteral("DejaVu Sans")));
    bool ok = false;
    const double size = element.attribute(QStringLiteral("size"), QStringLiteral("16")).toDouble(&ok);
    if (!ok || size <= 0)
        report(QStringLiteral("font \"%1\" has no valid size; 16 is used").arg(font.name));
    // An unusable size falls back to 16 before scaling. The lower bound of 1 is needed because
    // QFont does not accept a pixel size of zero, which a small size could round to.
    font.face.setPixelSize(qMax(1, int(std::lround((ok && size > 0 ? size : 16.0) * m_hmult))));
    font.face.setBold(isYes(element.attribute(QStringLiteral("bold"))));
    font.face.setItalic(isYes(element.attribute(QStringLiteral("italic"))));
    // A missing attribute means white. An unknown colour is reported and leaves the white that
    // ZelvFont starts with.
    const QColor color = colorOf(element.attribute(QStringLiteral("color"), QStringLiteral("#ffffff")));
    if (!color.isValid())
        report(QStringLiteral("font \"%1\" has an unknown colour").arg(font.name));
    else
        font.color = color;
    font.shadowColor = colorOf(element.attribute(QStringLiteral("shadowcolor")));
    if (font.shadowColor.isValid()) {
        // The offset is in theme coordinates and is scaled like any point: "2,2" becomes 3,3 when
        // both multipliers are 1.5.
        const QString offset = element.attribute(QStringLiteral("shadowoffset"), QStringLiteral("2,2"));
        font.shadowOffset = parsePoint(offset);
    }
    m_fonts.insert(font.name, font);
}

// The output arguments are filled before the name is checked, so they are set even when the
// container is then ignored. A malformed area is only reported; the set is still built with the
// invalid rectangle.
void XMLParse::parseContainer(QDomElement& element, QString& name, int& context, QRect& area)
{
    name = element.attribute(QStringLiteral("name"));
    context = element.attribute(QStringLiteral("context"), QStringLiteral("-1")).toInt();
    const QString areaText = childText(element, QStringLiteral("area"));
    area = areaText.isEmpty() ? QRect() : parseRect(areaText);
    if (!areaText.isEmpty() && !area.isValid())
        report(QStringLiteral("container \"%1\" has a malformed area \"%2\"").arg(name, areaText));
    if (name.isEmpty()) {
        report(QStringLiteral("a container without a name is ignored"));
        return;
    }
    if (m_sets.count(name))
        report(QStringLiteral("container \"%1\" is defined twice; the later one is used").arg(name));

    // Built aside and put into m_sets only after all children are read.
    auto set = std::make_unique<LayerSet>(name, area, context);
    for (QDomElement e = element.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const QString tag = e.tagName();
        if (tag == QLatin1String("area"))
            continue;
        const QString elementName = e.attribute(QStringLiteral("name"));
        if (elementName.isEmpty()) {
            report(QStringLiteral("an element <%1> without a name in container \"%2\" is ignored")
                       .arg(tag, name));
            continue;
        }
        bool ok = false;
        // A missing draworder means layer 0. A number out of range is moved to the nearest layer,
        // so -3 becomes 0, and text that is not a number also becomes 0. The element is kept in
        // either case.
        int order = e.attribute(QStringLiteral("draworder"), QStringLiteral("0")).toInt(&ok);
        if (!ok || order < 0 || order >= LayerSet::kLayers) {
            report(QStringLiteral("element \"%1\" of \"%2\" has draw order \"%3\"; allowed are 0 to 8")
                       .arg(elementName, name, e.attribute(QStringLiteral("draworder"))));
            order = ok ? qBound(0, order, LayerSet::kLayers - 1) : 0;
        }
        const int elementContext = e.attribute(QStringLiteral("context"), QStringLiteral("-1")).toInt();
        if (tag == QLatin1String("text"))
            parseText(set.get(), e, order, elementContext);
        else if (tag == QLatin1String("textbutton"))
            parseTextButton(set.get(), e, order, elementContext);
        else if (tag == QLatin1String("statusbar"))
            parseStatusBar(set.get(), e, order, elementContext);
        else if (tag == QLatin1String("image"))
            parseImage(set.get(), e, order, elementContext);
        else
            report(QStringLiteral("unknown element type <%1> (\"%2\") in container \"%3\" is ignored")
                       .arg(tag, elementName, name));
    }
    // Assigning over an existing entry destroys the earlier LayerSet, so pointers that GetSet
    // returned for this name end here.
    m_sets[name] = std::move(set);
}

// Returns a copy, so a font that is redefined later does not change elements already built.
ZelvFont XMLParse::fontOf(const QDomElement& element, const QString& child, const QString& owner) const
{
    const QString name = childText(element, child);
    const auto it = m_fonts.constFind(name);
    if (it != m_fonts.constEnd())
        return *it;
    // An element that names no font gets the fallback silently; only a name that is not found is
    // reported.
    if (!name.isEmpty())
        report(QStringLiteral("element \"%1\" uses the unknown font \"%2\"").arg(owner, name));
    ZelvFont fallback;
    fallback.face = QFont(QStringLiteral("DejaVu Sans"));
    fallback.face.setPixelSize(qMax(1, int(std::lround(16 * m_hmult))));
    return fallback;
}

// The area may be missing or malformed; the text is then added with an invalid rectangle and
// without a message.
void XMLParse::parseText(LayerSet* set, QDomElement& element, int order, int context)
{
    const QString name = element.attribute(QStringLiteral("name"));
    auto* text = new UITextType(name, fontOf(element, QStringLiteral("font"), name),
                                childText(element, QStringLiteral("value")), order,
                                parseRect(childText(element, QStringLiteral("area"))), context);
    text->SetJustification(alignmentOf(childText(element, QStringLiteral("align"))));
    text->SetMultiLine(isYes(childText(element, QStringLiteral("multiline"))));
    set->AddType(text);
}

void XMLParse::parseTextButton(LayerSet* set, QDomElement& element, int order, int context)
{
    const QString name = element.attribute(QStringLiteral("name"));
    const ZelvFont font = fontOf(element, QStringLiteral("font"), name);
    // The check for the tag matters: fontOf would answer a missing pushedfont with the fallback
    // font, and the label would change its face while pressed.
    const ZelvFont pushedFont = element.firstChildElement(QStringLiteral("pushedfont")).isNull()
        ? font
        : fontOf(element, QStringLiteral("pushedfont"), name);
    auto* button = new UITextButtonType(name, font, pushedFont, order,
                                        parseRect(childText(element, QStringLiteral("area"))), context);
    button->setText(childText(element, QStringLiteral("value")));
    button->SetColors(colorOf(childText(element, QStringLiteral("fillcolor"))),
                      colorOf(childText(element, QStringLiteral("pushedcolor"))),
                      colorOf(childText(element, QStringLiteral("bordercolor"))));
    set->AddType(button);
}

void XMLParse::parseStatusBar(LayerSet* set, QDomElement& element, int order, int context)
{
    const QString name = element.attribute(QStringLiteral("name"));
    auto* bar = new UIStatusBarType(name, order, parseRect(childText(element, QStringLiteral("area"))),
                                    context);
    // Any style other than "led", or none, gives a plain bar. In the same way the bar is vertical
    // only if the orientation says so.
    bar->SetStyle(childText(element, QStringLiteral("style")).toLower() == QLatin1String("led")
                      ? UIStatusBarType::Led
                      : UIStatusBarType::Bar);
    bar->SetVertical(childText(element, QStringLiteral("orientation")).toLower()
                     == QLatin1String("vertical"));
    bar->SetColors(colorOf(childText(element, QStringLiteral("fillcolor"))),
                   colorOf(childText(element, QStringLiteral("backcolor"))),
                   colorOf(childText(element, QStringLiteral("bordercolor"))));
    set->AddType(bar);
}

// An area gives both position and size. Without one only the position is read, and size stays
// invalid, which tells ThemePicture::read that no size was asked for.
void XMLParse::parseImage(LayerSet* set, QDomElement& element, int order, int context)
{
    const QString name = element.attribute(QStringLiteral("name"));
    const QString file = childText(element, QStringLiteral("filename"));
    const QString areaText = childText(element, QStringLiteral("area"));
    QPoint position;
    QSize size;
    if (!areaText.isEmpty()) {
        const QRect area = parseRect(areaText);
        position = area.topLeft();
        size = area.size();
    } else {
        position = parsePoint(childText(element, QStringLiteral("position")));
    }
    ThemePicture picture;
    if (!file.isEmpty()) {
        const bool keepAspect = isYes(childText(element, QStringLiteral("keepaspect")));
        // Relative names are looked up in the theme directory; absolute paths are used unchanged.
        const QString path = QDir::isAbsolutePath(file) ? file : QDir(GetThemeDir()).filePath(file);
        // With its area given the picture's size is known: it is read when first drawn.
        if (size.isValid() && !size.isEmpty() && QFileInfo(path).isFile())
            picture = ThemePicture(path, size, keepAspect);
        else
            picture = ThemePicture::read(path, size, keepAspect, m_wmult, m_hmult);
        if (picture.isNull())
            report(QStringLiteral("picture \"%1\" of element \"%2\" cannot be read").arg(file, name));
    }
    // The element is added even without a usable picture, so it keeps its name and layer in the
    // set.
    auto* image = new UIImageType(name, picture, order, position, context);
    image->SetShown(!isYes(childText(element, QStringLiteral("hidden"))));
    set->AddType(image);
}

// Null when no container of that name was read. The set stays owned by this parser.
LayerSet* XMLParse::GetSet(const QString& name) const
{
    const auto it = m_sets.find(name);
    return it == m_sets.end() ? nullptr : it->second.get();
}

// Points into m_fonts, so use it before the next parseFont, which may move or replace the entry.
const ZelvFont* XMLParse::GetFont(const QString& name) const
{
    const auto it = m_fonts.constFind(name);
    return it == m_fonts.constEnd() ? nullptr : &*it;
}
