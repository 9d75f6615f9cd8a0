/*
 * Implements a tree node whose costly parts are made on first need: the children with their
 * display window, and the extras with the value map and prefix. A value is looked up in the map
 * first and then in the packed record, so a set value hides the record's. Each child's owner names
 * the object whose list holds it, which keeps a child from entering two lists. To draw,
 * resetDisplaySize() fixes the window, then each getNextDisplayStr() call hands out one row.
 */
#include "tree/streamobject.h"

#include <algorithm>

namespace {
// The values of a stream-list record that an object reads from it, by position.
constexpr int recordName = 1;
const char *const recordKeys[] = {"url", "descr", "handler"};
constexpr int firstRecordKey = 2;
}

StreamObject::StreamObject(const QString &name) : QObject(nullptr), name(name)
{
}

StreamObject::StreamObject(const PackedValues &record)
    : QObject(nullptr), record(record), nameInRecord(true)
{
}

StreamObject::~StreamObject() = default;

StreamObject::Children &StreamObject::children()
{
    if (!kids)
        kids = std::make_unique<Children>();
    return *kids;
}

// Const because getValueMap() must be able to create the extras on a const object.
StreamObject::Extras &StreamObject::extras() const
{
    if (!more)
        more = std::make_unique<Extras>();
    return *more;
}

int StreamObject::recordIndex(const QString &key) const
{
    if (record.isEmpty())
        return -1;
    // "descr" is key 1 and so maps to position 3; in a record of just three values that lies past
    // the end and gives -1.
    for (int i = 0; i < int(std::size(recordKeys)); ++i)
        if (key == QLatin1String(recordKeys[i]))
            return firstRecordKey + i < record.size() ? firstRecordKey + i : -1;
    return -1;
}

const QString &StreamObject::getName() const
{
    // A null name means it has not been read yet. setName() clears nameInRecord, so the record
    // cannot come back over a new name, not even a null one.
    if (nameInRecord && name.isNull())
        name = record.at(recordName);
    return name;
}

// Renaming also puts the prefix back to a blank, so a wanted prefix must be set after the name.
void StreamObject::setName(const QString &newName)
{
    name = newName;
    nameInRecord = false;
    if (more)
        more->prefix = QStringLiteral(" ");
}

const QString &StreamObject::getPrefix() const
{
    static const QString blank = QStringLiteral(" ");
    return more ? more->prefix : blank;
}

void StreamObject::setPrefix(const QString &newPrefix)
{
    // getPrefix() already gives a blank without extras, so setting one need not allocate them.
    if (!more && newPrefix == QLatin1String(" "))
        return;
    extras().prefix = newPrefix;
}

// Builds the text in a member so that a reference can be returned; the next call on this object
// overwrites it.
const QString &StreamObject::getPrefixedName()
{
    prefixedName = (marked ? QStringLiteral("!") : getPrefix()) + getName();
    // A null text means "no row" to the display lists; an object always has a row.
    if (prefixedName.isNull())
        prefixedName = QStringLiteral("");
    return prefixedName;
}

void StreamObject::toggleMarked()
{
    marked = !marked;
}

void StreamObject::setAction(unsigned int newAction)
{
    action = newAction;
}

QString StreamObject::getValue(const QString &key)
{
    if (more) {
        const auto it = more->valueMap.constFind(key);
        if (it != more->valueMap.constEnd())
            return it.value();
    }
    const int at = recordIndex(key);
    if (at >= 0)
        return record.at(at);
    // operator[] inserts the missing key, so a mere read can add an entry to getValueMap().
    return extras().valueMap[key];
}

void StreamObject::setValue(const QString &key, const QString &value)
{
    extras().valueMap.insert(key, value);
}

const QMap<QString, QString> &StreamObject::getValueMap() const
{
    Extras &e = extras();
    // Runs once per object, as recordInMap is set below. Keys already in the map are skipped, or
    // the record would overwrite values that were set.
    if (!e.recordInMap && !record.isEmpty()) {
        for (int i = 0; i < int(std::size(recordKeys)); ++i) {
            const QString key = QLatin1String(recordKeys[i]);
            const int at = recordIndex(key);
            if (at >= 0 && !e.valueMap.contains(key))
                e.valueMap.insert(key, record.at(at));
        }
    }
    e.recordInMap = true;
    return e.valueMap;
}

void StreamObject::addObjectToList(StreamObject *object)
{
    // A second entry, here or in another list, would delete the object twice. Each object
    // knows the list that holds it, so the test costs the same for any length of list.
    if (!object || object == this || object->owner)
        return;
    object->owner = this;
    Children &c = children();
    c.objectList.emplace_back(object);
    if (c.objectList.size() == 1)
        c.index = 0;
}

// The index is not shifted to follow the current child. Removing B from A, B, C at index 2 leaves
// the index past the end, and getObject() gives null until it is moved.
int StreamObject::removeObjectFromList(StreamObject *object)
{
    if (!object || object->owner != this || !kids)
        return getObjectCount();
    auto &list = kids->objectList;
    auto it = std::find_if(list.begin(), list.end(),
                           [object](const auto &child) { return child.get() == object; });
    if (it != list.end()) {
        // Moved out before the erase, so the object is destroyed when the list no longer holds it.
        std::unique_ptr<StreamObject> doomed = std::move(*it);
        list.erase(it);
        if (list.empty())
            kids->index = 0;
    }
    return getObjectCount();
}

void StreamObject::clearObjectList()
{
    if (!kids)
        return;
    // Detach first, so the list is already empty while the children are destroyed.
    std::vector<std::unique_ptr<StreamObject>> doomed;
    doomed.swap(kids->objectList);
    kids->index = 0;
    kids->cursorRow = 0;
}

std::vector<std::unique_ptr<StreamObject>> StreamObject::takeObjectList()
{
    std::vector<std::unique_ptr<StreamObject>> taken;
    if (!kids)
        return taken;
    taken.swap(kids->objectList);
    // Without this addObjectToList() would refuse the objects, since they would still count as
    // held by this list.
    for (auto &object : taken)
        object->owner = nullptr;
    kids->index = 0;
    kids->cursorRow = 0;
    return taken;
}

StreamObject *StreamObject::getObjectAt(int position) const
{
    if (position < 0 || position >= getObjectCount())
        return nullptr;
    return kids->objectList[size_t(position)].get();
}

StreamObject *StreamObject::getObject() const
{
    return getObjectAt(getIndex());
}

StreamObject *StreamObject::findObject(const QString &wanted) const
{
    if (!kids)
        return nullptr;
    // getName() caches a record's name in the object, so a long search leaves a name string in
    // every record object it visits.
    for (auto it = kids->objectList.rbegin(); it != kids->objectList.rend(); ++it)
        if ((*it)->getName() == wanted)
            return it->get();
    return nullptr;
}

// Returns i even when it is out of range and ignored; getIndex() tells the position in force.
int StreamObject::setIndex(int i)
{
    if (i >= 0 && i < getObjectCount())
        kids->index = i;
    return i;
}

void StreamObject::nextObject(bool wrap)
{
    const int count = getObjectCount();
    if (count == 0)
        return;
    int &index = kids->index;
    // With three children and index 2, wrap leads to 0; without it the index stays at 2.
    if (wrap || index < count - 1) {
        ++index;
        // An index left past the end by a removal starts again at the first child.
        if (index >= count)
            index = 0;
    }
}

void StreamObject::prevObject(bool wrap)
{
    const int count = getObjectCount();
    if (count == 0)
        return;
    int &index = kids->index;
    if (wrap || index > 0) {
        --index;
        // With three children, stepping back from 0 gives -1 and so lands on 2.
        if (index < 0)
            index = count - 1;
    }
}

bool StreamObject::nextMarkedObject()
{
    // Starts after the current child, so a caller who wants all the marked ones must test the
    // current one itself. The search does not wrap, and the index stays put when nothing is found.
    for (int i = std::max(getIndex() + 1, 0); i < getObjectCount(); ++i) {
        if (kids->objectList[size_t(i)]->isMarked()) {
            kids->index = i;
            return true;
        }
    }
    return false;
}

// row is the window row that shows the current child, so the window begins at child index - row.
// With index 10, row 3 and size 5 it covers children 7 to 11: atTop is false, and atBottom is true
// for up to 12 children.
void StreamObject::resetDisplaySize(bool folded, int size, int row, bool &atTop, bool &atBottom)
{
    Children &c = children();
    // Clamped before the cast to unsigned, where -1 would become a huge size.
    size = std::max(size, 0);
    c.displayFolded = folded;
    c.displaySize = unsigned(size);
    c.displayOffset = row;
    c.displayCursor = c.index - row;
    atTop = c.index - row <= 0;
    atBottom = size + c.index - row >= getObjectCount();
}

QString StreamObject::getDisplayStr(int position)
{
    const int count = getObjectCount();
    if (kids && kids->displayFolded) {
        // Folding goes round the larger of window and list. With three children and size 2,
        // position -1 becomes 2, the last child; with size 5 it becomes 4, which has no child and
        // gives a null string, a blank row. One turn is added or taken at most.
        const int m = std::max(int(kids->displaySize), count);
        if (position < 0)
            position += m;
        else if (position >= m)
            position -= m;
    }
    if (position < 0 || position >= count)
        return QString();
    return kids->objectList[size_t(position)]->getPrefixedName();
}

// Returns a null string after the last row of the window, but also for a blank row, so callers
// should count rows rather than stop at null. The end is worked out from the current index, so the
// index must not move between resetDisplaySize() and the last row.
QString StreamObject::getNextDisplayStr()
{
    Children &c = children();
    // Signed throughout: the window may begin before the first child.
    if (c.displayCursor >= c.index - c.displayOffset + int(c.displaySize))
        return QString();
    return getDisplayStr(c.displayCursor++);
}
