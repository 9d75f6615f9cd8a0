#pragma once

#include <QHash>
#include <QRect>
#include <QRegion>
#include <QString>

#include <memory>
#include <vector>

class QPainter;
class UIType;

// A theme container: a named area holding elements that are drawn layer by layer (0 to 8).
class LayerSet
{
public:
    static constexpr int kLayers = 9;

    LayerSet(const QString& name, const QRect& area, int context = -1);
    ~LayerSet();
    LayerSet(const LayerSet&) = delete;
    LayerSet& operator=(const LayerSet&) = delete;

    QString GetName() const { return m_name; }
    QRect GetAreaRect() const { return m_area; }
    int GetContext() const { return m_context; }

    // Takes the element; one of the same name is replaced.
    void AddType(UIType* type);
    UIType* GetType(const QString& name) const;
    std::vector<UIType*> GetAllTypes() const;

    // Draws the elements of one layer, in the order they were defined. Coordinates are the
    // container's: the painter's origin is the container's top-left corner.
    void Draw(QPainter* painter, int layer, int context) const;
    // The same for the elements that reach into within (in the container's coordinates):
    // a small repaint need not lay out every text of the container.
    void Draw(QPainter* painter, int layer, int context, const QRegion& within) const;

private:
    QString m_name;
    QRect m_area;
    int m_context;
    std::vector<std::unique_ptr<UIType>> m_types;
    QHash<QString, UIType*> m_byName; // a screen looks its rows up by name on every key
};
