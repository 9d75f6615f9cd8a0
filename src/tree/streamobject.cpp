#include "tree/streamobject.h"

#include <algorithm>

StreamObject::StreamObject(const QString &name)
    : QObject(nullptr), name(name), prefix(QStringLiteral(" "))
{
}

StreamObject::~StreamObject() = default;

void StreamObject::setName(const QString &newName)
{
    name = newName;
    prefix = QStringLiteral(" ");
}

void StreamObject::setPrefix(const QString &newPrefix)
{
    prefix = newPrefix;
}

const QString &StreamObject::getPrefixedName()
{
    prefixedName = (marked ? QStringLiteral("!") : prefix) + name;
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
    return valueMap[key];
}

void StreamObject::setValue(const QString &key, const QString &value)
{
    valueMap.insert(key, value);
}

void StreamObject::addObjectToList(StreamObject *object)
{
    // A second entry, here or in another list, would delete the object twice. Each object
    // knows the list that holds it, so the test costs the same for any length of list.
    if (!object || object == this || object->owner)
        return;
    object->owner = this;
    objectList.emplace_back(object);
    if (objectList.size() == 1)
        index = 0;
}

int StreamObject::removeObjectFromList(StreamObject *object)
{
    if (!object || object->owner != this)
        return getObjectCount();
    auto it = std::find_if(objectList.begin(), objectList.end(),
                           [object](const auto &child) { return child.get() == object; });
    if (it != objectList.end()) {
        std::unique_ptr<StreamObject> doomed = std::move(*it);
        objectList.erase(it);
        if (objectList.empty())
            index = 0;
    }
    return getObjectCount();
}

void StreamObject::clearObjectList()
{
    // Detach first, so the list is already empty while the children are destroyed.
    std::vector<std::unique_ptr<StreamObject>> doomed;
    doomed.swap(objectList);
    index = 0;
    cursorRow = 0;
}

StreamObject *StreamObject::getObjectAt(int position) const
{
    if (position < 0 || position >= getObjectCount())
        return nullptr;
    return objectList[size_t(position)].get();
}

StreamObject *StreamObject::getObject() const
{
    return getObjectAt(index);
}

StreamObject *StreamObject::findObject(const QString &wanted) const
{
    for (auto it = objectList.rbegin(); it != objectList.rend(); ++it)
        if ((*it)->getName() == wanted)
            return it->get();
    return nullptr;
}

int StreamObject::setIndex(int i)
{
    if (i >= 0 && i < getObjectCount())
        index = i;
    return i;
}

void StreamObject::nextObject(bool wrap)
{
    const int count = getObjectCount();
    if (count == 0)
        return;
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
    if (wrap || index > 0) {
        --index;
        if (index < 0)
            index = count - 1;
    }
}

bool StreamObject::nextMarkedObject()
{
    for (int i = std::max(index + 1, 0); i < getObjectCount(); ++i) {
        if (objectList[size_t(i)]->isMarked()) {
            index = i;
            return true;
        }
    }
    return false;
}

void StreamObject::resetDisplaySize(bool folded, int size, int row, bool &atTop, bool &atBottom)
{
    size = std::max(size, 0);
    displayFolded = folded;
    displaySize = unsigned(size);
    displayOffset = row;
    displayCursor = index - row;
    atTop = index - row <= 0;
    atBottom = size + index - row >= getObjectCount();
}

QString StreamObject::getDisplayStr(int position)
{
    const int count = getObjectCount();
    if (displayFolded) {
        const int m = std::max(int(displaySize), count);
        if (position < 0)
            position += m;
        else if (position >= m)
            position -= m;
    }
    if (position < 0 || position >= count)
        return QString();
    return objectList[size_t(position)]->getPrefixedName();
}

QString StreamObject::getNextDisplayStr()
{
    // Signed throughout: the window may begin before the first child.
    if (displayCursor >= index - displayOffset + int(displaySize))
        return QString();
    return getDisplayStr(displayCursor++);
}
