/*
 * Maps key presses to action names, grouped by context. registerKey turns a text list of keys into
 * single key combinations and stores them with the action; actions() reduces an event to the same
 * integer form and compares. Global bindings apply in every context, after the context's own.
 */
#include "zelvkeybindings.h"

#include <QKeyEvent>

#include <cstdio>

namespace {
const char* const kGlobal = "Global";

// Returns key and modifiers in one integer, or 0 if the item is unknown or is a sequence of
// several presses. "a" becomes 'A', which equals Qt::Key_A.
int keyOfItem(const QString& item)
{
    // Single characters are Qt key codes themselves (upper case for letters); the key sequence
    // parser would take "," and "+" for separators.
    if (item.size() == 1)
        return item.at(0).toUpper().unicode();
    const QKeySequence seq = QKeySequence::fromString(item, QKeySequence::PortableText);
    if (seq.count() != 1 || seq[0].key() == Qt::Key_unknown)
        return 0;
    return seq[0].toCombined();
}
} // namespace

// These are defaults: registering the same action in this context again replaces its keys.
ZelvKeyBindings::ZelvKeyBindings()
{
    registerKey(kGlobal, "UP", "Up Arrow", "Up");
    registerKey(kGlobal, "DOWN", "Down Arrow", "Down");
    registerKey(kGlobal, "LEFT", "Left Arrow", "Left");
    registerKey(kGlobal, "RIGHT", "Right Arrow", "Right");
    registerKey(kGlobal, "SELECT", "Select", "Return,Enter,Space");
    registerKey(kGlobal, "ESCAPE", "Escape", "Esc");
}

// Commas separate items, except where an item is just beginning: ",,A" gives the comma key and A.
// Empty items are dropped, so a trailing comma does no harm.
QList<QKeySequence> ZelvKeyBindings::parseKeyList(const QString& keys, QStringList* unknown)
{
    QStringList items;
    QString current;
    bool itemStart = true;
    for (const QChar c : keys) {
        if (c == QLatin1Char(',') && !itemStart) {
            items << current;
            current.clear();
            itemStart = true;
            continue;
        }
        // A comma where an item begins is the comma key.
        current += c;
        // Blanks do not begin an item, so in "A, ," the last comma is still the comma key.
        if (!c.isSpace())
            itemStart = false;
    }
    items << current;

    QList<QKeySequence> result;
    for (const QString& raw : items) {
        // A lone blank must not be trimmed away: it stands for the space key.
        const QString item = raw.size() == 1 ? raw : raw.trimmed();
        if (item.isEmpty())
            continue;
        const int key = keyOfItem(item);
        if (key == 0) {
            if (unknown)
                *unknown << item;
            continue;
        }
        result << QKeySequence(key);
    }
    return result;
}

// Unknown keys are reported and left out, but the action is registered even if none remain.
void ZelvKeyBindings::registerKey(const QString& context, const QString& action,
                                  const QString& description, const QString& keys)
{
    QStringList unknown;
    const QList<QKeySequence> sequences = parseKeyList(keys, &unknown);
    for (const QString& item : unknown)
        std::fprintf(stderr, "ZelvKeyBindings: unknown key \"%s\" for %s/%s\n",
                     qPrintable(item), qPrintable(context), qPrintable(action));
    std::fflush(stderr);

    QList<Action>& list = m_contexts[context];
    // Updating in place keeps the action's position, and with it the order in which matching()
    // lists the names.
    for (Action& a : list) {
        if (a.name == action) {
            a.description = description;
            a.keys = sequences;
            return;
        }
    }
    list.append(Action{action, description, sequences});
}

QStringList ZelvKeyBindings::actions(const QString& context, const QKeyEvent* event) const
{
    const int key = event->key();
    // A modifier pressed alone triggers nothing.
    if (key == 0 || key == Qt::Key_unknown || key == Qt::Key_Shift || key == Qt::Key_Control
        || key == Qt::Key_Alt || key == Qt::Key_Meta || key == Qt::Key_AltGr)
        return {};
    // Keypad keys carry an extra modifier that bindings lack; without removing it, Enter on the
    // keypad would not match "Enter".
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    QStringList result = actionsForKey(context, key | int(mods));
    // "{" or "+" come with Shift on most layouts; the binding names the symbol alone.
    if (result.isEmpty() && (mods & Qt::ShiftModifier))
        result = actionsForKey(context, key | int(mods & ~Qt::ShiftModifier));
    return result;
}

// One key can yield several actions. The context's own come first, and a name also bound globally
// is listed once.
QStringList ZelvKeyBindings::actionsForKey(const QString& context, int keyCombination) const
{
    QStringList result = matching(context, keyCombination);
    if (context != QLatin1String(kGlobal)) {
        for (const QString& a : matching(kGlobal, keyCombination))
            if (!result.contains(a))
                result << a;
    }
    return result;
}

QStringList ZelvKeyBindings::matching(const QString& context, int keyCombination) const
{
    QStringList result;
    const auto it = m_contexts.constFind(context);
    if (it == m_contexts.constEnd())
        return result;
    // Reading k[0] relies on parseKeyList storing exactly one combination per sequence.
    for (const Action& a : *it)
        for (const QKeySequence& k : a.keys)
            if (k[0].toCombined() == keyCombination && !result.contains(a.name))
                result << a.name;
    return result;
}

// Searches only the given context, without falling back to the global one. The pointer is valid
// only until the next registerKey.
const ZelvKeyBindings::Action* ZelvKeyBindings::find(const QString& context,
                                                     const QString& action) const
{
    const auto it = m_contexts.constFind(context);
    if (it == m_contexts.constEnd())
        return nullptr;
    for (const Action& a : *it)
        if (a.name == action)
            return &a;
    return nullptr;
}

// An empty list means either an unknown action or one without keys.
QList<QKeySequence> ZelvKeyBindings::keys(const QString& context, const QString& action) const
{
    const Action* a = find(context, action);
    return a ? a->keys : QList<QKeySequence>();
}

QString ZelvKeyBindings::description(const QString& context, const QString& action) const
{
    const Action* a = find(context, action);
    return a ? a->description : QString();
}
