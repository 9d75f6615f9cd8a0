/*
 * Reads a menu's entries and its look from XML, paints them and handles the keys. The constructor
 * loads both parts, and foundTheme() tells whether both succeeded. Keys move m_current or lead to
 * select(), which emits selected() and then calls the callback. Each repaint writes the title, the
 * current description and the message into the theme's text items before drawing, so a change to
 * the selection or message needs only update().
 */
#include "zelvthemedmenu.h"

#include "layerset.h"
#include "uitexttype.h"
#include "xmlparse.h"
#include "zelvmainwindow.h"
#include "zelvscreenstack.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>

#include <cstdio>

namespace {
void report(const QString& message)
{
    std::fprintf(stderr, "ZelvThemedMenu: %s\n", qPrintable(message));
    std::fflush(stderr);
}
} // namespace

ZelvThemedMenu::ZelvThemedMenu(const QString& themeDir, const QString& menuFile,
                               ZelvScreenStack* parent, const QString& name, bool /*allowReorder*/,
                               ZelvThemedMenuState* /*state*/)
    : ZelvScreenType(parent, name)
    , m_themeDir(themeDir)
{
    // The size must be set before readLook(), which derives its scale factors from it.
    if (parent)
        setGeometry(parent->mainWindow()->rect());
    const QString path = QDir::isAbsolutePath(menuFile) ? menuFile : QDir(themeDir).filePath(menuFile);
    // Both reads run before their results are combined, so a bad menu file does not keep the look
    // from loading, and setMessage() can still show something.
    const bool menuRead = readMenuFile(path);
    const bool lookRead = readLook();
    m_foundTheme = menuRead && lookRead;
}

ZelvThemedMenu::~ZelvThemedMenu() = default;

void ZelvThemedMenu::setCallback(Callback callback, void* data)
{
    m_callback = callback;
    m_callbackData = data;
}

QString ZelvThemedMenu::entryText(int index) const
{
    return index >= 0 && index < m_entries.size() ? m_entries.at(index).text : QString();
}

QString ZelvThemedMenu::entryAction(int index) const
{
    return index >= 0 && index < m_entries.size() ? m_entries.at(index).action : QString();
}

// An index out of range is ignored, so m_current stays valid whenever there are entries.
void ZelvThemedMenu::setCurrentIndex(int index)
{
    if (index >= 0 && index < m_entries.size()) {
        m_current = index;
        update();
    }
}

void ZelvThemedMenu::setMessage(const QString& message)
{
    m_message = message;
    update();
}

bool ZelvThemedMenu::readMenuFile(const QString& path)
{
    QDomDocument doc;
    QString problem;
    if (!XMLParse::readDocument(path, doc, problem)) {
        report(problem);
        return false;
    }
    const QDomElement root = doc.documentElement();
    m_title = root.firstChildElement(QStringLiteral("title")).text().trimmed();
    for (QDomElement b = root.firstChildElement(QStringLiteral("button")); !b.isNull();
         b = b.nextSiblingElement(QStringLiteral("button"))) {
        Entry e{b.firstChildElement(QStringLiteral("text")).text().trimmed(),
                b.firstChildElement(QStringLiteral("description")).text().trimmed(),
                b.firstChildElement(QStringLiteral("action")).text().trimmed()};
        // The action is what the callback receives, so an entry without one could do nothing when
        // chosen.
        if (e.action.isEmpty()) {
            report(QStringLiteral("an entry without an action in %1 is ignored").arg(path));
            continue;
        }
        m_entries.append(e);
    }
    if (m_entries.isEmpty()) {
        report(QStringLiteral("menu file %1 has no entries").arg(path));
        return false;
    }
    return true;
}

bool ZelvThemedMenu::readLook()
{
    // A menu of 1920x1080 gives the factors 2.4 and 1.8.
    const float wmult = float(width()) / 800.0f;
    const float hmult = float(height()) / 600.0f;
    m_theme = std::make_unique<XMLParse>(wmult, hmult);
    m_theme->SetThemeDir(m_themeDir);
    QDomElement window;
    if (!m_theme->LoadTheme(window, QStringLiteral("menu"), QStringLiteral("menu-")))
        return false;
    for (QDomElement e = window.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.tagName() == QLatin1String("font")) {
            m_theme->parseFont(e);
        } else if (e.tagName() == QLatin1String("container")) {
            QString name;
            int context = -1;
            QRect area;
            m_theme->parseContainer(e, name, context, area);
        } else {
            report(QStringLiteral("unknown element <%1> in the menu window is ignored").arg(e.tagName()));
        }
    }
    // A QDomElement is a shared handle into the tree; it is cleared first so that it does not hold
    // on to nodes of the document being released.
    window = QDomElement();
    m_theme->releaseDocument();
    // This container is required because paintEntries() takes the area of the rows from it. The
    // container "menu" is optional, and paintEvent() skips it when absent.
    if (!m_theme->GetSet(QStringLiteral("buttons"))) {
        report(QStringLiteral("the menu window has no container \"buttons\""));
        return false;
    }
    return true;
}

void ZelvThemedMenu::keyPressEvent(QKeyEvent* event)
{
    QStringList actions;
    if (ZelvMainWindow* w = GetScreenStack() ? GetScreenStack()->mainWindow() : nullptr)
        w->TranslateKeyPress(QStringLiteral("Menu"), event, actions, true);
    for (const QString& action : actions) {
        if (m_entries.isEmpty())
            break;
        if (action == QLatin1String("UP")) {
            // Adding the count before taking 1 away keeps the value from going negative: with 4
            // entries, index 0 goes to (0 + 4 - 1) % 4 = 3.
            setCurrentIndex((m_current + int(m_entries.size()) - 1) % int(m_entries.size()));
            return;
        }
        if (action == QLatin1String("DOWN")) {
            setCurrentIndex((m_current + 1) % int(m_entries.size()));
            return;
        }
        if (action == QLatin1String("SELECT")) {
            select();
            return;
        }
        // Escape is used up even when the menu is not killable, so it does not travel on to the
        // base class.
        if (action == QLatin1String("ESCAPE")) {
            if (m_killable)
                Close();
            return;
        }
    }
    ZelvScreenType::keyPressEvent(event);
}

// Needs at least one entry, which keyPressEvent() checks before calling. The action is copied
// because the callback takes a reference it may write to, and the entry must stay as it was read.
void ZelvThemedMenu::select()
{
    QString action = m_entries.at(m_current).action;
    // The callback may run a whole screen, or close this menu.
    QPointer<ZelvThemedMenu> self(this);
    emit selected(action);
    if (self && m_callback)
        m_callback(m_callbackData, action);
}

void ZelvThemedMenu::paintEvent(QPaintEvent* /*event*/)
{
    QPainter p(this);
    if (ZelvMainWindow* w = GetScreenStack() ? GetScreenStack()->mainWindow() : nullptr)
        p.drawPixmap(0, 0, w->background(size()));
    if (!m_theme)
        return;
    if (LayerSet* menu = m_theme->GetSet(QStringLiteral("menu"))) {
        // A text item that the theme lacks, or that has another type, gives null here and is
        // skipped.
        if (auto* t = dynamic_cast<UITextType*>(menu->GetType(QStringLiteral("title"))))
            t->SetText(m_title);
        if (auto* t = dynamic_cast<UITextType*>(menu->GetType(QStringLiteral("description"))))
            t->SetText(m_entries.isEmpty() ? QString() : m_entries.at(m_current).description);
        if (auto* t = dynamic_cast<UITextType*>(menu->GetType(QStringLiteral("message"))))
            t->SetText(m_message);
        // The container is drawn from its own corner. Restoring the painter afterwards matters
        // because paintEntries() works in the coordinates of the whole menu.
        p.save();
        p.translate(menu->GetAreaRect().topLeft());
        for (int layer = 0; layer < LayerSet::kLayers; ++layer)
            menu->Draw(&p, layer, 0);
        p.restore();
    }
    paintEntries(p);
}

void ZelvThemedMenu::paintEntries(QPainter& p)
{
    const LayerSet* buttons = m_theme->GetSet(QStringLiteral("buttons"));
    if (!buttons || m_entries.isEmpty())
        return;
    const QRect area = buttons->GetAreaRect();
    const ZelvFont* normal = m_theme->GetFont(QStringLiteral("menubutton"));
    const ZelvFont* active = m_theme->GetFont(QStringLiteral("menubuttonactive"));
    // Lives until the function ends because normal and active may point to it. An area 400 high
    // gives a font of 40 pixels.
    ZelvFont fallback;
    fallback.face = QFont(QStringLiteral("DejaVu Sans"));
    fallback.face.setPixelSize(qMax(8, area.height() / 10));
    if (!normal)
        normal = &fallback;
    // By now normal cannot be null, so a theme with one menu font is enough.
    if (!active)
        active = normal;

    // Rows are as high as the larger font needs, spaced evenly, never more than the area holds.
    const int rowHeight = qMax(QFontMetrics(normal->face).height(), QFontMetrics(active->face).height()) * 9 / 5;
    // With a font height of 40 a row is 72 and the wanted pitch 90. In an area 400 high, 4 entries
    // get that pitch (400 / 4 is 100), while 6 entries are pressed to 66 and the rows touch.
    const int pitch = qMin(rowHeight + rowHeight / 4, area.height() / int(m_entries.size()));
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < m_entries.size(); ++i) {
        const QRect row(area.left(), area.top() + i * pitch, area.width(), qMin(rowHeight, pitch));
        const bool current = i == m_current;
        const ZelvFont& font = current ? *active : *normal;
        if (current) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 170, 40));
            p.drawRoundedRect(row, row.height() / 4.0, row.height() / 4.0);
        } else {
            p.setPen(QPen(QColor(255, 255, 255, 40), 1));
            p.setBrush(QColor(255, 255, 255, 18));
            p.drawRoundedRect(row, row.height() / 4.0, row.height() / 4.0);
        }
        p.setFont(font.face);
        // The text is set in by half the row height on both sides, and whatever does not fit in
        // between is cut with an ellipsis.
        const QRect textRect = row.adjusted(row.height() / 2, 0, -row.height() / 2, 0);
        const QString text = QFontMetrics(font.face).elidedText(m_entries.at(i).text, Qt::ElideRight,
                                                                textRect.width());
        // The shadow is drawn first so that the text lies over it; the highlighted row goes
        // without one.
        if (font.shadowColor.isValid() && !current) {
            p.setPen(font.shadowColor);
            p.drawText(textRect.translated(font.shadowOffset), Qt::AlignLeft | Qt::AlignVCenter, text);
        }
        p.setPen(font.color);
        p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    p.restore();
}
