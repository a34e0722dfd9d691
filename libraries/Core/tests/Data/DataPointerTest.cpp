/*
 * Checks the smart pointer that keeps items alive through their reference count: what
 * construction, assignment, reset and destruction do to the count, and when the item goes. Items
 * start at 0, so the first pointer to take one becomes its owner. An item deleted while pointers
 * still hold it is reported on standard output, which is why two tests run code inside stdoutOf
 * and compare the captured text. The rest covers conversion between item classes and the use of
 * pointers as map keys.
 */
#include "Data/DataPointer.h"

#include "Data/ProcessData.h"
#include "StdoutCapture.h"
#include "TestItem.h"

#include <gtest/gtest.h>

#include <QMap>

#include <cstdint>
#include <sstream>

using krv::test::stdoutOf;

namespace {

// Builds the expected report, which must match letter for letter, line breaks included. The
// address is written in hex without padding after a literal 0x.
std::string deletionWarningFor(const void* address)
{
    std::ostringstream text;
    text << "The object at address 0x" << std::hex << reinterpret_cast<std::uintptr_t>(address) << std::dec
         << " was just deleted. This must not happen if the referece counting mechanism is used correctly. \n"
         << "Try to find double-unref's or even better use DataPointer<> for all your data item handling.\n";
    return text.str();
}

} // namespace

TEST(DataPointer, CopiesAssignmentsAndReleasesKeepTheCountRight)
{
    const std::string output = stdoutOf([] {
        TestItem* item = new TestItem("item");
        {
            // By the end of this scope second and third are empty, so first drops the last
            // reference and deletes the item.
            DataPointer<TestItem> first(item);
            EXPECT_EQ(item->getRefCount(), 1);
            DataPointer<TestItem> second(first);
            EXPECT_EQ(item->getRefCount(), 2);
            DataPointer<TestItem> third;
            third = second;
            EXPECT_EQ(item->getRefCount(), 3);
            EXPECT_EQ(third.get(), item);

            // The held item, or the pointer itself, changes nothing.
            third = third;
            third = item;
            EXPECT_EQ(item->getRefCount(), 3);

            // Null assignment and reset() both give up one reference: 3 becomes 2, then 1.
            second = nullptr;
            EXPECT_TRUE(second.isNull());
            EXPECT_FALSE(second);
            EXPECT_EQ(item->getRefCount(), 2);
            third.reset();
            EXPECT_EQ(item->getRefCount(), 1);
        }
        // The last pointer deleted the item, and nothing was reported.
        EXPECT_EQ(TestItem::alive(), 0);
    });
    EXPECT_EQ(output, "");
}

TEST(DataPointer, AnItemDeletedBehindItsBackIsReportedAndLetGo)
{
    TestItem* item = new TestItem("item");
    DataPointer<TestItem> pointer(item);
    DataPointer<Data> other(item);
    // The report names the address of the QObject part, which need not equal the TestItem address,
    // hence the cast. It is taken while the item still exists.
    const void* address = static_cast<QObject*>(item);

    const std::string output = stdoutOf([&] { delete item; });
    // Both pointers held the item and each reports the deletion once, so the same text is expected
    // twice.
    EXPECT_EQ(output, deletionWarningFor(address) + deletionWarningFor(address));
    EXPECT_TRUE(pointer.isNull());
    EXPECT_TRUE(other.isNull());

    // Nothing is released twice when the pointers go; they work as before.
    pointer = new TestItem("next");
    EXPECT_EQ(pointer->getRefCount(), 1);
}

TEST(DataPointer, ReplacingAnItemKeepsAnItemHeldOnlyThroughTheOldOneAlive)
{
    TestItem* parent = new TestItem("parent");
    TestItem* child = new TestItem("child");
    parent->addChild(child, true);
    DataPointer<Data> pointer(parent);

    // The new item must be referenced before the old one is released: child goes from 1 to 2, then
    // back to 1 as parent is deleted. The other way round, child would drop to 0 and be deleted
    // with its parent.
    pointer = child;
    EXPECT_EQ(TestItem::alive(), 1);
    EXPECT_EQ(pointer->getId(), "child");
    EXPECT_EQ(child->getRefCount(), 1);
}

TEST(DataPointer, OtherItemClassesAreHeldOnlyWhenTheItemIsOfTheClass)
{
    TestItem* test = new TestItem("test");
    ProcessData* process = new ProcessData;
    const DataPointer<Data> anyTest(test);
    const DataPointer<Data> anyProcess(process);

    const DataPointer<TestItem> fromPointer(anyTest);
    // The class is checked at run time; a mismatch leaves the pointer null and takes no reference.
    const DataPointer<TestItem> fromMismatch(anyProcess);
    const DataPointer<ProcessData> fromRaw(static_cast<Data*>(process));
    const DataPointer<ProcessData> fromOtherRaw(static_cast<Data*>(test));
    EXPECT_EQ(fromPointer.get(), test);
    EXPECT_TRUE(fromMismatch.isNull());
    EXPECT_EQ(fromRaw.get(), process);
    EXPECT_TRUE(fromOtherRaw.isNull());
    // The holders are anyTest and fromPointer for test, anyProcess and fromRaw for process.
    EXPECT_EQ(test->getRefCount(), 2);
    EXPECT_EQ(process->getRefCount(), 2);

    DataPointer<TestItem> assigned(new TestItem("replaced"));
    // A mismatch still lets go of the old item, so "replaced" is deleted here and test is the one
    // item alive at the end.
    assigned = anyProcess;
    EXPECT_TRUE(assigned.isNull());
    assigned = anyTest;
    EXPECT_EQ(assigned.get(), test);
    EXPECT_EQ(TestItem::alive(), 1);
}

TEST(DataPointer, PointersCompareAndOrderByTheirItems)
{
    TestItem* a = new TestItem("a");
    TestItem* b = new TestItem("b");
    const DataPointer<TestItem> pa(a);
    const DataPointer<Data> alsoA(a);
    const DataPointer<TestItem> pb(b);
    const DataPointer<TestItem> none;

    EXPECT_TRUE(pa == alsoA);
    EXPECT_TRUE(pa != pb);
    EXPECT_TRUE(pa == a);
    EXPECT_TRUE(pa != b);
    EXPECT_TRUE(none == nullptr);
    EXPECT_TRUE(pa != nullptr);
    EXPECT_EQ(&*pa, a);

    // As keys, the pointers hold their items.
    QMap<DataPointer<TestItem>, QString> byItem;
    byItem.insert(pb, "b");
    byItem.insert(pa, "a");
    // This pointer is another object but equals pa, so the insertion replaces the value under the
    // existing key and the size stays 2.
    byItem.insert(DataPointer<TestItem>(a), "a again");
    EXPECT_EQ(byItem.size(), 2);
    EXPECT_EQ(byItem.value(pa), "a again");
    // The holders are pa, alsoA and the key in the map; the temporary key has already released its
    // reference.
    EXPECT_EQ(a->getRefCount(), 3);
}
