/*
 * Disposes of a loaded item that nobody references, after removing it and its whole subtree from
 * the map, so that no later lookup returns a destroyed object.
 */
#include "Data/UnclaimedItem.h"

#include "Data/Data.h"

#include <set>
#include <vector>

namespace krv {

namespace {

// The item and everything it holds as children, each once.
void collectSubtree(Data* item, std::set<const Data*>& items)
{
    if (!items.insert(item).second)
        return;
    for (Data* child : item->getAllChildren())
        collectSubtree(child, items);
}

} // namespace

void releaseUnclaimedItem(Data* item, QMap<QString, Data*>& loadedItems)
{
    if (!item || item->isReferenced())
        return;
    std::set<const Data*> doomed;
    collectSubtree(item, doomed);
    for (auto entry = loadedItems.begin(); entry != loadedItems.end();) {
        if (doomed.count(entry.value()) != 0)
            entry = loadedItems.erase(entry);
        else
            ++entry;
    }
    // Raising the count and dropping it again lets unref do the disposal.
    item->ref();
    item->unref();
}

} // namespace krv
