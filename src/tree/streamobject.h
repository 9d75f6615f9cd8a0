#pragma once

#include <QMap>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

// A node of the stream tree: a name with a display prefix, a user marker, named values, an
// action code, and an owned list of children with a current position. It also hands out the
// rows of a scrolling display window over its children.
class StreamObject : public QObject
{
    Q_OBJECT
public:
    explicit StreamObject(const QString &name);
    ~StreamObject() override;

    const QString &getName() const { return name; }
    void setName(const QString &name);
    const QString &getPrefix() const { return prefix; }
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
    const QMap<QString, QString> &getValueMap() const { return valueMap; }

    // Row of the display window that shows the current child; kept by the browser.
    int getCursorRow() const { return cursorRow; }
    void setCursorRow(int row) { cursorRow = row; }

    // Takes ownership. Null, the object itself or an object already in a list is ignored.
    void addObjectToList(StreamObject *object);
    // Deletes the object when it is a child; returns the number of children left.
    int removeObjectFromList(StreamObject *object);
    void clearObjectList();

    int getObjectCount() const { return int(objectList.size()); }
    StreamObject *getObjectAt(int position) const;
    // The current child, or null when the index lies outside the list.
    StreamObject *getObject() const;
    // The last child of that name, or null.
    StreamObject *findObject(const QString &name) const;

    int getIndex() const { return index; }
    int setIndex(int i);

    void nextObject(bool wrap);
    void prevObject(bool wrap);
    bool nextMarkedObject();

    void resetDisplaySize(bool folded, int size, int row, bool &atTop, bool &atBottom);
    QString getDisplayStr(int position);
    QString getNextDisplayStr();

private:
    std::vector<std::unique_ptr<StreamObject>> objectList;
    int cursorRow = 0;
    bool marked = false;
    QMap<QString, QString> valueMap;
    QString name;
    QString prefix;
    QString prefixedName;
    int index = 0;
    bool displayFolded = true;
    int displayCursor = 0;
    int displayOffset = 0;
    unsigned int displaySize = 0;
    unsigned int action = 0;
    StreamObject *owner = nullptr; // the object whose list holds this one
};
