/*
 * Gives a tree list its shared look; the header font and the spacing are derived from the list's
 * own font.
 */
#include "config/configlook.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QTreeWidget>

void ConfigLook::apply(QTreeWidget* list)
{
    list->setAlternatingRowColors(true);
    list->setUniformRowHeights(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // One and a half text heights in whole pixels: a height of 17 gives 25.
    list->setIndentation(QFontMetrics(list->font()).height() * 3 / 2);
    QFont header = list->font();
    header.setBold(true);
    list->header()->setFont(header);
    list->header()->setSectionsMovable(false);
    // Short columns ("type", "active") get room around their titles.
    list->header()->setMinimumSectionSize(QFontMetrics(header).height() * 4);
}
