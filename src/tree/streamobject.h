#pragma once

#include <QMap>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

#include "storage/packedvalues.h"

// A node of the stream tree: a name with a display prefix, a user marker, named values, an
// action code, and an owned list of children with a current position. It also hands out the
// rows of a scrolling display window over its children.
// A list can hold a million objects, so an object keeps only what it uses: the child list and
// its window exist once there are children, the values of a stream-list record stay in the
// record's packed block (shared with the storage) until they are changed or asked for as a map.
class StreamObject : public QObject
{
    Q_OBJECT
public:
    explicit StreamObject(const QString &name);
    ~StreamObject() override;

    const QString &getName() const;
    void setName(const QString &name);
    const QString &getPrefix() const;
    void setPrefix(const QString &prefix);
    // "!" + name when marked, else prefix + name; never a null string.
    const QString &getPrefixedName();

    bool isMarked() const { return marked; }
    void toggleMarked();

    unsigned int getAction() const { return action; }
    void setAction(unsigned int action);

    // A missing key is inserted with an empty value.
    QString getValue(const QString &key);
    void setValue(const QString &key, const QString &value);
    const QMap<QString, QString> &getValueMap() const;

    // Row of the display window that shows the current child; kept by the browser.
    int getCursorRow() const { return kids ? kids->cursorRow : 0; }
    void setCursorRow(int row) { children().cursorRow = row; }

    // Takes ownership. Null, the object itself or an object already in a list is ignored.
    void addObjectToList(StreamObject *object);
    // Deletes the object when it is a child; returns the number of children left.
    int removeObjectFromList(StreamObject *object);
    void clearObjectList();
    // Empties the list and hands its objects over, to be deleted by the caller.
    std::vector<std::unique_ptr<StreamObject>> takeObjectList();

    int getObjectCount() const { return kids ? int(kids->objectList.size()) : 0; }
    StreamObject *getObjectAt(int position) const;
    // The current child, or null when the index lies outside the list.
    StreamObject *getObject() const;
    // The last child of that name, or null.
    StreamObject *findObject(const QString &name) const;

    int getIndex() const { return kids ? kids->index : 0; }
    int setIndex(int i);

    void nextObject(bool wrap);
    void prevObject(bool wrap);
    bool nextMarkedObject();

    void resetDisplaySize(bool folded, int size, int row, bool &atTop, bool &atBottom);
    QString getDisplayStr(int position);
    QString getNextDisplayStr();

protected:
    // An object whose name and values "url", "descr" and "handler" are those of a stream-list
    // record (folder, name, url, descr, handler), read from the record when asked for.
    explicit StreamObject(const PackedValues &record);

private:
    struct Children
    {
        std::vector<std::unique_ptr<StreamObject>> objectList;
        int cursorRow = 0;
        int index = 0;
        bool displayFolded = true;
        int displayCursor = 0;
        int displayOffset = 0;
        unsigned int displaySize = 0;
    };
    struct Extras
    {
        // Values set or asked for; they win over the record's.
        QMap<QString, QString> valueMap;
        QString prefix = QStringLiteral(" ");
        bool recordInMap = false; // the record's values are copied into the map
    };
    Children &children();
    Extras &extras() const;
    // Index of key among the record's values, or -1.
    int recordIndex(const QString &key) const;

    std::unique_ptr<Children> kids;
    mutable std::unique_ptr<Extras> more;
    mutable QString name; // for a record's object, filled when first asked for
    QString prefixedName;
    PackedValues record;
    StreamObject *owner = nullptr; // the object whose list holds this one
    unsigned int action = 0;
    bool marked = false;
    bool nameInRecord = false;
};
