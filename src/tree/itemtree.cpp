/*
 * Clears a tree without holding up the event loop: clearObjectListInSlices() moves the children to
 * doomed, and a single-shot timer of zero length runs deleteSlice() again and again until doomed
 * is empty. Whatever is still waiting when the tree is destroyed goes with the vector.
 */
#include "tree/itemtree.h"

#include "tree/streamfolder.h"

namespace {
constexpr int objectsPerSlice = 20000;
}

ItemTree::ItemTree() : StreamObject(QString(""))
{
    doomTimer.setSingleShot(true);
    doomTimer.setInterval(0);
    connect(&doomTimer, &QTimer::timeout, this, &ItemTree::deleteSlice);
}

ItemTree::~ItemTree() = default;

void ItemTree::clearObjectListInSlices()
{
    for (auto &object : takeObjectList())
        doomed.push_back(std::move(object));
    if (!doomed.empty())
        doomTimer.start();
}

void ItemTree::deleteSlice()
{
    for (int n = 0; n < objectsPerSlice && !doomed.empty(); ++n) {
        // Taking from the back shifts no other elements. The object dies at the end of this pass,
        // when its children have already moved to doomed.
        std::unique_ptr<StreamObject> object = std::move(doomed.back());
        doomed.pop_back();
        // A folder's items are taken out first, so one long folder is deleted in slices too.
        for (auto &child : object->takeObjectList())
            doomed.push_back(std::move(child));
    }
    if (!doomed.empty())
        doomTimer.start();
}

StreamFolder *ItemTree::getStreamFolder() const
{
    return qobject_cast<StreamFolder *>(getObject());
}
