#pragma once

#include "../Data/TestItem.h"
#include "Data/DataPointer.h"
#include "Data/DataTree.h"
#include "Data/DataTreeNode.h"

#include <QMap>

#include <gtest/gtest.h>

namespace krv::test {

// The item that a node of a stored tree gives, created through the data
// registry by the node's class id; null, with the load's error, when the
// load fails or the item is no T.
template <class T = Data>
DataPointer<T> loadedItem(DataTreeNode* node, CaError& error)
{
    QMap<QString, Data*> loadedItems;
    const DataPointer<Data> item(TestItem::loadFromNode(node, loadedItems, error));
    return DataPointer<T>(item.get());
}

// Loads the node into an item that the caller holds, so that what a failed
// load left behind can be seen.
inline CaError loadInto(Data& item, DataTreeNode* node)
{
    QMap<QString, Data*> loadedItems;
    const auto recLoad = &TestItem::recLoad;
    return (item.*recLoad)(node, loadedItems);
}

// A new item of the class of item, saved into a fresh tree and loaded back.
template <class T>
DataPointer<T> reloaded(const T& item)
{
    const DataTree tree = savedTree(item);
    CaError error;
    DataPointer<T> loaded = loadedItem<T>(itemNode(tree), error);
    EXPECT_EQ(error, CaError::nullError) << error.toString();
    EXPECT_TRUE(loaded) << "no " << T::classId();
    return loaded;
}

} // namespace krv::test
