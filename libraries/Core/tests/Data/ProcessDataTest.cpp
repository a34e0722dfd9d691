/*
 * Checks that process data holds references to the items registered with it, in order and without
 * duplicates, and gives them up on unregistering, assignment or destruction. The tests follow this
 * through reference counts and the number of live TestItems. Registrations are carried along by
 * copies but not by the stored form, so a loaded result starts with none.
 */
#include "Data/ProcessData.h"

#include "Data/DataTree.h"
#include "Data/DataTreeNode.h"
#include "TestItem.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Process data whose registrations the tests make.
class Result : public ProcessData
{
public:
    using ProcessData::registerData;
    using ProcessData::unregisterAllData;
    using ProcessData::unregisterData;
};

std::vector<Data*> registeredIn(const ProcessData& result)
{
    std::vector<Data*> items;
    for (int i = 0; i < result.getNumberOfRegisteredDataItems(); ++i)
        items.push_back(result.getRegisteredDataItem(static_cast<unsigned int>(i)));
    return items;
}

} // namespace

TEST(ProcessData, RegisteredItemsAreHeldInOrderWithoutRepeats)
{
    TestItem* a = new TestItem("a");
    TestItem* b = new TestItem("b");
    TestItem* c = new TestItem("c");
    {
        Result result;
        EXPECT_TRUE(result.registerData(a));
        EXPECT_TRUE(result.registerData(b));
        EXPECT_TRUE(result.registerData(c));
        EXPECT_FALSE(result.registerData(b));
        EXPECT_FALSE(result.registerData(nullptr));
        EXPECT_EQ(registeredIn(result), (std::vector<Data*>{a, b, c}));
        // The refused second registration must not add a reference, or unregistering once would
        // leave the item alive.
        EXPECT_EQ(b->getRefCount(), 1);
        // Valid indexes here are 0 to 2; one past the end gives null.
        EXPECT_EQ(result.getRegisteredDataItem(3), nullptr);
        EXPECT_TRUE(result.isDataItemRegistered(c));
        EXPECT_FALSE(result.isDataItemRegistered(nullptr));

        EXPECT_TRUE(result.unregisterData(b));
        EXPECT_FALSE(result.unregisterData(b));
        EXPECT_FALSE(result.unregisterData(nullptr));
        EXPECT_EQ(registeredIn(result), (std::vector<Data*>{a, c}));
        // The result held the only reference to b, so unregistering destroyed it and left a and c.
        EXPECT_EQ(TestItem::alive(), 2);
        EXPECT_FALSE(result.isDataItemRegistered(b));
    }
    // The result let go of what it still held.
    EXPECT_EQ(TestItem::alive(), 0);
}

TEST(ProcessData, CopiesHoldTheItemsTooAndEveryHolderReleasesOnce)
{
    TestItem* a = new TestItem("a");
    TestItem* b = new TestItem("b");
    auto* result = new Result;
    // Takes the reference that the unref() at the end gives back, which destroys the object.
    result->ref();
    result->registerData(a);

    auto* copy = new ProcessData(*result);
    copy->ref();
    EXPECT_EQ(registeredIn(*copy), std::vector<Data*>{a});
    EXPECT_EQ(a->getRefCount(), 2);

    Result other;
    other.registerData(b);
    *copy = other;
    EXPECT_EQ(registeredIn(*copy), std::vector<Data*>{b});
    // Assignment releases the old items and references the new ones: a goes from 2 to 1, b from 1
    // to 2.
    EXPECT_EQ(a->getRefCount(), 1);
    EXPECT_EQ(b->getRefCount(), 2);

    copy->unref();
    result->unregisterAllData();
    EXPECT_EQ(result->getNumberOfRegisteredDataItems(), 0);
    // Only b is left, held by "other"; a lost its last reference when the result unregistered it.
    EXPECT_EQ(TestItem::alive(), 1);
    result->unref();
}

TEST(ProcessData, TheRegistrationsAreNotStored)
{
    TestItem* source = new TestItem("source");
    Result result;
    result.setId("result");
    result.registerData(source);

    const DataTree tree = krv::test::savedTree(result);
    const DataTreeNode* node = krv::test::itemNode(tree);
    // The stored class is ProcessData even though the object is the test's own subclass, so
    // loading creates a plain ProcessData.
    EXPECT_EQ(node->getClassId(), "ProcessData");
    EXPECT_EQ(node->getAttribute("Data::m_id"), "result");

    QMap<QString, Data*> loadedItems;
    CaError error;
    const DataPointer<Data> loaded = TestItem::loadFromNode(krv::test::itemNode(tree), loadedItems, error);
    ASSERT_EQ(error, CaError::nullError);
    auto* again = dynamic_cast<ProcessData*>(loaded.get());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->getId(), "result");
    EXPECT_EQ(again->getGUID(), result.getGUID());
    EXPECT_EQ(again->getNumberOfRegisteredDataItems(), 0);
}
