/*
 * Owns a container's elements in drawing order, with an index by name beside them, and passes each
 * draw call on to them.
 */
#include "layerset.h"

#include "uitype.h"

LayerSet::LayerSet(const QString& name, const QRect& area, int context)
    : m_name(name)
    , m_area(area)
    , m_context(context)
{
}

LayerSet::~LayerSet() = default;

void LayerSet::AddType(UIType* type)
{
    if (!type)
        return;
    type->SetContainerOrigin(m_area.isValid() ? m_area.topLeft() : QPoint(0, 0));
    const QString name = type->GetName();
    // Both collections must change together: insert() overwrites the old pointer, and the loop
    // then frees the old element in its own slot, so a replacement keeps its place in the drawing
    // order.
    m_byName.insert(name, type);
    for (auto& t : m_types) {
        if (t->GetName() == name) {
            t.reset(type);
            return;
        }
    }
    m_types.emplace_back(type);
}

UIType* LayerSet::GetType(const QString& name) const
{
    return m_byName.value(name);
}

std::vector<UIType*> LayerSet::GetAllTypes() const
{
    std::vector<UIType*> all;
    for (const auto& t : m_types)
        all.push_back(t.get());
    return all;
}

void LayerSet::Draw(QPainter* painter, int layer, int context) const
{
    // A context of -1 on either side matches: a set with context 2 is skipped for 1 but drawn for
    // 2 and -1.
    if (m_context != -1 && context != -1 && m_context != context)
        return;
    for (const auto& t : m_types)
        t->Draw(painter, layer, context);
}

void LayerSet::Draw(QPainter* painter, int layer, int context, const QRegion& within) const
{
    if (m_context != -1 && context != -1 && m_context != context)
        return;
    for (const auto& t : m_types)
        t->Draw(painter, layer, context, within);
}
