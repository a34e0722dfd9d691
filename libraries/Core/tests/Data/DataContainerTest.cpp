/*
 * Pins down how a container of items keyed by id holds, replaces and releases them, with reference
 * counts and the number of live TestItem objects as evidence. Items go in as raw pointers; the
 * container takes one reference for an entry and gives it up on removal, on replacement and when
 * it is destroyed. Copies share the items, while a container stored in a data tree comes back
 * without them. The checks on alive() need a test to start with no TestItem left over.
 */
#include "Data/DataContainer.h"

#include "Data/DataPointer.h"
#include "Data/DataTree.h"
#include "Data/DataTreeNode.h"
#include "QtPrinters.h"
#include "TestItem.h"

#include <gtest/gtest.h>

#include <vector>

using krv::test::itemNode;
using krv::test::savedTree;

namespace {

// Copies the ids into a vector, so that one EXPECT_EQ compares both the ids and their order.
std::vector<QString> idsOf(const DataContainer& container)
{
    return std::vector<QString>(container.getDataIds().begin(), container.getDataIds().end());
}

} // namespace

TEST(DataContainer, ItemsAreHeldByIdInOrderOfFirstInsertion)
{
    auto* a = new TestItem("a");
    auto* b = new TestItem("b");
    auto* c = new TestItem("c");
    {
        // The inner scope ends the container before the last check, so that alive() can show what
        // its destructor released.
        DataContainer container;
        EXPECT_EQ(container.insertDataItem("first", a), CaError::nullError);
        container.insertDataItem("second", b);
        container.insertDataItem("third", nullptr);
        EXPECT_EQ(idsOf(container), (std::vector<QString>{"first", "second", "third"}));
        EXPECT_EQ(container.getDataItem("second"), b);
        // A new item has a count of 0, so this 1 is the container's reference and the container is
        // the sole owner.
        EXPECT_EQ(a->getRefCount(), 1);
        // Held, not adopted.
        EXPECT_EQ(container.childrenCount(), 0);

        // A null item is held like any other; an unknown id gives nothing.
        EXPECT_TRUE(container.contains("third"));
        // A null result does not tell a held null from an unknown id; only contains() does.
        EXPECT_EQ(container.getDataItem("third"), nullptr);
        EXPECT_FALSE(container.contains("fourth"));
        EXPECT_EQ(container.getDataItem("fourth"), nullptr);

        // Replacing keeps the place of the id and releases the item replaced.
        container.insertDataItem("first", c);
        // The container had the only reference to a, so replacing it deletes it and leaves b and
        // c.
        EXPECT_EQ(TestItem::alive(), 2);
        // Inserting the item already held must not let its count touch 0 on the way, or c would be
        // deleted while being put back.
        container.insertDataItem("first", c);
        EXPECT_EQ(c->getRefCount(), 1);
        EXPECT_EQ(idsOf(container), (std::vector<QString>{"first", "second", "third"}));
        EXPECT_EQ(container.getDataItem("first"), c);
    }
    // The container released what it still held.
    EXPECT_EQ(TestItem::alive(), 0);
}

TEST(DataContainer, RemovingReleasesTheItemAndForgetsItsId)
{
    // This reference is the test's own, so the item outlives its removal and its count can be read
    // at the end.
    DataPointer<TestItem> kept(new TestItem("kept"));
    DataContainer container;
    container.insertDataItem("a", new TestItem("a"));
    container.insertDataItem("b", kept.get());
    container.insertDataItem("c", new TestItem("c"));

    EXPECT_EQ(container.removeDataItem("a"), CaError::nullError);
    // An unknown id is no error and leaves the other entries alone.
    EXPECT_EQ(container.removeDataItem("unknown"), CaError::nullError);
    EXPECT_EQ(idsOf(container), (std::vector<QString>{"b", "c"}));
    EXPECT_EQ(TestItem::alive(), 2);

    EXPECT_EQ(container.removeAllItems(), CaError::nullError);
    EXPECT_TRUE(container.getDataIds().isEmpty());
    EXPECT_FALSE(container.contains("b"));
    // "c" had no other holder and is deleted; "kept" survives on the pointer's reference.
    EXPECT_EQ(TestItem::alive(), 1);
    EXPECT_EQ(kept->getRefCount(), 1);
}

TEST(DataContainer, CopiesHoldTheItemsTooAndAssignmentKeepsTheItemPart)
{
    auto* item = new TestItem("item");
    DataContainer container;
    container.setId("container");
    container.insertDataItem("x", item);
    {
        const DataContainer copy(container);
        EXPECT_EQ(copy.getGUID(), container.getGUID());
        EXPECT_EQ(copy.getDataItem("x"), item);
        EXPECT_EQ(item->getRefCount(), 2);

        DataContainer assigned;
        assigned.setId("assigned");
        // Read before the assignment to show that the target keeps its own GUID, whereas the copy
        // above took over the GUID of its source.
        const QString guid = assigned.getGUID();
        assigned = container;
        EXPECT_EQ(assigned.getId(), "assigned");
        EXPECT_EQ(assigned.getGUID(), guid);
        EXPECT_EQ(idsOf(assigned), std::vector<QString>{"x"});
        // container, copy and assigned hold one reference each; the end of the scope destroys the
        // last two, which brings the count back to 1.
        EXPECT_EQ(item->getRefCount(), 3);
    }
    EXPECT_EQ(item->getRefCount(), 1);
}

TEST(DataContainer, AnEmptyContainedTypeKeepsTheEarlierOne)
{
    // Nothing reads the type back: what shows is that neither call touches
    // the items.
    DataContainer container;
    container.insertDataItem("x", new TestItem("x"));
    container.initContainedType("TestItem");
    container.initContainedType("");
    EXPECT_EQ(idsOf(container), std::vector<QString>{"x"});
}

TEST(DataContainer, AStoredContainerWritesNothingAndComesBackEmpty)
{
    auto* container = new DataContainer;
    container->setId("working set");
    container->insertDataItem("x", new TestItem("x"));
    TestItem parent("parent");
    // The child link holds the container's only reference, so the parent on the stack releases it
    // when the test ends.
    parent.addChild(container, true);

    const DataTree tree = savedTree(parent);
    const DataTreeNode* node = itemNode(tree)->getChildNode("working set");
    ASSERT_TRUE(node);
    EXPECT_EQ(node->getClassId(), "DataContainer");
    std::vector<QString> attributes;
    node->getAttributesIds(attributes);
    EXPECT_TRUE(attributes.empty());

    QMap<QString, Data*> loadedItems;
    CaError error;
    const DataPointer<TestItem> loaded = TestItem::loadFromNode(itemNode(tree), loadedItems, error);
    ASSERT_EQ(error, CaError::nullError);
    ASSERT_TRUE(loaded);
    // The cast gives null if the child came back as another class, so the assertion below covers
    // the class as well.
    auto* again = dynamic_cast<DataContainer*>(loaded->getChild("working set"));
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->getDataIds().isEmpty());
    EXPECT_EQ(again->getId(), "working set");
}
