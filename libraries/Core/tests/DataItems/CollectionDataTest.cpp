// The typed collections: named items, their announcements, and their stored
// form for each element type.

#include "DataItems/DoubleCollectionData.h"
#include "DataItems/IntegerCollectionData.h"
#include "DataItems/Plane3dCollectionData.h"
#include "DataItems/PointsCollectionData.h"
#include "DataItems/TransMatrix3dCollectionData.h"

#include "EventLog.h"
#include "LogCapture.h"
#include "StoredItems.h"
#include "TextOf.h"

#include <QObject>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

using krv::DoubleCollectionData;
using krv::IntegerCollectionData;
using krv::PointsCollectionData;
using krv::test::EventLog;
using krv::test::LogCapture;
using krv::test::textOf;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

using Names = std::vector<std::string>;

// Items "i0", "i1", ... with the given names ("" for an unnamed item).
IntegerCollectionData collection(const Names& names)
{
    // Each item's value is its starting index, so after removals a value still tells which item it
    // was. A repeated name is refused by addItem and fails the expectation here.
    IntegerCollectionData items;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Uses the overload without a name. Passing "" as a name would be something else: it takes
        // up the empty name, which a second item could then not have.
        if (names[i].empty())
            items.addItem(static_cast<int>(i));
        else
            EXPECT_TRUE(items.addItem(static_cast<int>(i), names[i]));
    }
    return items;
}

// Gives one entry per item, with "" for an unnamed one, so the result lines up with the items. An
// item whose name is the empty text looks the same here.
Names namesOf(const IntegerCollectionData& items)
{
    Names names;
    std::vector<int> values;
    items.getAllItemsAndNames(names, values);
    return names;
}

std::vector<int> itemsOf(const IntegerCollectionData& items)
{
    std::vector<int> values;
    items.getAllItems(values);
    return values;
}

// Adds the items under the names "A" and "B" and hands back the same object as a Data pointer, so
// that factories for different element types fit one table. Both values must have the same type,
// since T is deduced from each of them.
template <class Collection, class T>
Data* withTwoItems(Collection* collection, const T& a, const T& b)
{
    collection->addItem(a, "A");
    collection->addItem(b, "B");
    return collection;
}

// The tree has to stay alive while its node is read. The returned map is a copy and outlives it.
std::map<std::string, std::string> attributesOf(const Data& item)
{
    const DataTree tree = krv::test::savedTree(item);
    return krv::test::ownAttributesOf(krv::test::itemNode(tree));
}

} // namespace

TEST(CollectionData, NamesAreUniqueAndStayWithTheirItemsWhenItemsGo)
{
    IntegerCollectionData items = collection({"A"});
    // A taken name refuses the whole item, not just the name: the count stays 1 and "A" still
    // gives 0.
    EXPECT_FALSE(items.addItem(99, "A"));
    EXPECT_EQ(items.getNumberOfItems(), 1u);
    EXPECT_EQ(items.getItem("A"), 0);

    items = collection({"A", "B", "C"});
    // Removing index 0 moves the others down: "B" goes from 1 to 0 and "C" from 2 to 1. contains
    // returns an index, or -1 for an unknown name, so its result must not be used as a bool; 0 is
    // a hit.
    EXPECT_TRUE(items.removeItem(0u));
    EXPECT_EQ(items.getItem(0u), 1);
    EXPECT_EQ(items.contains("B"), 0);
    EXPECT_EQ(items.contains("C"), 1);
    EXPECT_EQ(items.contains("A"), -1);
    EXPECT_TRUE(items.removeItem("C"));
    EXPECT_THAT(itemsOf(items), ElementsAre(1));

    // Unnamed and named mixed: a name gives its item's index, not its own place.
    items = collection({"", "X", "", "Y"});
    EXPECT_EQ(items.contains("Y"), 3);
    EXPECT_TRUE(items.removeItem(1u));
    EXPECT_EQ(items.contains("Y"), 2);
    EXPECT_EQ(namesOf(items), (Names{"", "", "Y"}));

    // The unnamed item after the last named one needs its "" too, or names and items would differ
    // in length.
    items = collection({"", "only", ""});
    EXPECT_EQ(namesOf(items), (Names{"", "only", ""}));

    // Named items in the order their names were given.
    items = collection({"", "late", "early"});
    // Replacing the set drops the old names as well: the new item 1 does not inherit "late".
    items.setAllItems({10, 20});
    EXPECT_EQ(namesOf(items), (Names{"", ""}));
    items.addItem(30, "second");
    items.addItem(40, "first");
    Names names;
    std::vector<int> values;
    // Unlike getAllItemsAndNames, this returns just the named items, so 10 and 20 are missing.
    // "second" before "first" shows that the names are not sorted.
    items.getAllItemsWNames(names, values);
    EXPECT_EQ(names, (Names{"second", "first"}));
    EXPECT_THAT(values, ElementsAre(30, 40));
}

TEST(CollectionData, BadIndicesAndUnknownNamesAreRefusedAndChangeNothing)
{
    // Two items, so index 2 is the first one out of range.
    IntegerCollectionData items = collection({"A", ""});
    EventLog events;
    events.watch(items, IntegerCollectionData::ITEM_CHANGED);
    events.watch(items, IntegerCollectionData::ITEM_REMOVED);

    // Each call gives true if something went wrong. The getters also give true when v no longer
    // holds -1, so false means both refused and output untouched.
    const std::vector<std::pair<const char*, std::function<bool()>>> refused{
        {"get index 2", [&] { int v = -1; return items.getItem(2u, v) || v != -1; }},
        {"get name B", [&] { int v = -1; return items.getItem(std::string("B"), v) || v != -1; }},
        {"set index 2", [&] { return items.setItem(2u, 7); }},
        {"set name B", [&] { return items.setItem(std::string("B"), 7); }},
        {"remove index 2", [&] { return items.removeItem(2u); }},
        {"remove name B", [&] { return items.removeItem(std::string("B")); }},
    };
    for (const auto& [what, call] : refused)
        EXPECT_FALSE(call()) << what;
    EXPECT_THAT(itemsOf(items), ElementsAre(0, 1));
    EXPECT_EQ(namesOf(items), (Names{"A", ""}));
    // A refused call must not be announced to observers either.
    EXPECT_TRUE(events.take().empty());

    int value = 0;
    EXPECT_TRUE(items.getItem(std::string("A"), value));
    EXPECT_TRUE(items.setItem(1u, 5));
    EXPECT_TRUE(items.getItem(1u, value));
    EXPECT_EQ(value, 5);
}

TEST(CollectionData, EveryChangeIsAnnouncedToObserversFirstThenBySignal)
{
    EventLog events;
    PointsCollectionData points;
    std::vector<std::string> lines;
    // The payload arrives as void*, so each cast has to match the event it is registered for: name
    // and item for an addition, index and item for a change, a bare index for a removal, null for
    // a changed set. Nothing checks a wrong cast.
    const auto describeAdded = [](void* payload) {
        const auto* added = static_cast<PointsCollectionData::AddedItem*>(payload);
        return "'" + added->first + "' " + textOf(added->second);
    };
    const auto describeChanged = [](void* payload) {
        const auto* changed = static_cast<PointsCollectionData::ChangedItem*>(payload);
        return std::to_string(changed->first) + " " + textOf(changed->second);
    };
    events.watch(points, PointsCollectionData::ITEM_ADDED, describeAdded);
    events.watch(points, PointsCollectionData::ITEM_CHANGED, describeChanged);
    events.watch(points, PointsCollectionData::ITEM_REMOVED,
                 [](void* payload) { return std::to_string(*static_cast<unsigned int*>(payload)); });
    events.watch(points, PointsCollectionData::ITEMSET_CHANGED,
                 [](void* payload) { return payload ? "payload" : "null"; });
    // Declared after lines and so destroyed before it. Qt drops the connections together with
    // context, so no slot can write to lines once that is gone.
    QObject context;
    // The slots run inside the emit, as all objects live in one thread. Each first moves the
    // observer events logged so far into lines and then adds its own line. If a signal came before
    // its observer event, that event would turn up only after the signal's line, and the
    // comparison at the end would fail.
    QObject::connect(&points, &krv::CollectionDataBase::itemAddedSig, &context, [&](unsigned int i) {
        for (const std::string& line : events.take())
            lines.push_back(line);
        lines.push_back("itemAddedSig " + std::to_string(i));
    });
    QObject::connect(&points, &krv::CollectionDataBase::itemChangedSig, &context, [&](unsigned int i) {
        for (const std::string& line : events.take())
            lines.push_back(line);
        lines.push_back("itemChangedSig " + std::to_string(i));
    });
    QObject::connect(&points, &krv::CollectionDataBase::itemRemovedSig, &context, [&](unsigned int i) {
        for (const std::string& line : events.take())
            lines.push_back(line);
        lines.push_back("itemRemovedSig " + std::to_string(i));
    });
    QObject::connect(&points, &krv::CollectionDataBase::itemSetChangedSig, &context, [&] {
        for (const std::string& line : events.take())
            lines.push_back(line);
        lines.push_back("itemSetChangedSig");
    });

    points.addItem(Vector3d(1, 2, 3));
    points.addItem(Vector3d(4, 5, 6), "tip");
    // Changed by name but announced by index, here 1.
    points.setItem(std::string("tip"), Vector3d(7, 8, 9));
    points.removeItem(0u);
    // Changes to the whole set give one ITEMSET_CHANGED each and no events for single items. The
    // last two of the three announce it even though the set ends up empty, and the assignment even
    // though it was empty before.
    points.setAllItems({Vector3d()});
    points.removeAllItems();
    points = PointsCollectionData();
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "PointsCollectionData::ITEM_ADDED '' [1, 2, 3]",
                         "itemAddedSig 0",
                         "PointsCollectionData::ITEM_ADDED 'tip' [4, 5, 6]",
                         "itemAddedSig 1",
                         "PointsCollectionData::ITEM_CHANGED 1 [7, 8, 9]",
                         "itemChangedSig 1",
                         "PointsCollectionData::ITEM_REMOVED 0",
                         "itemRemovedSig 0",
                         "PointsCollectionData::ITEMSET_CHANGED null",
                         "itemSetChangedSig",
                         "PointsCollectionData::ITEMSET_CHANGED null",
                         "itemSetChangedSig",
                         "PointsCollectionData::ITEMSET_CHANGED null",
                         "itemSetChangedSig",
                     }));
}

TEST(CollectionData, EachMemberStoresItsItemsInItsTextFormAndReadsThemBack)
{
    // Each member with the items A and B, and the text they are stored as.
    const std::vector<std::pair<std::function<Data*()>, std::string>> cases{
        {[] { return withTwoItems(new PointsCollectionData, Vector3d(1.5, -2, 3e-7), Vector3d()); },
         "[1.5, -2, 3e-07] [0, 0, 0] "},
        {[] {
             // Stored as three rows of four numbers with the translation at the end of each row:
             // 1, 2 and 3. The default matrix is the identity.
             return withTwoItems(new krv::TransMatrix3dCollectionData, TransMatrix3d::makeTranslate(1, 2, 3),
                                 TransMatrix3d());
         },
         "[[1, 0, 0, 1], [0, 1, 0, 2], [0, 0, 1, 3]] [[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0]] "},
        {[] {
             // The first vector keeps its length of 2 in the text; it is not normalised.
             return withTwoItems(new krv::Plane3dCollectionData, Plane3d(Vector3d(0, 0, 2), Vector3d(0, 1, 0)),
                                 Plane3d());
         },
         "[PLANE [0, 0, 2], [0, 1, 0]] [PLANE [0, 0, 0], [0, 0, 1]] "},
        {[] { return withTwoItems(new IntegerCollectionData, 3, 42); }, "3 42 "},
        {[] { return withTwoItems(new DoubleCollectionData, 1.23456789, -0.5); }, "1.23457 -0.5 "},
    };
    for (const auto& [make, items] : cases) {
        const DataPointer<Data> item(make());
        const DataTree tree = krv::test::savedTree(*item);
        const auto stored = krv::test::ownAttributesOf(krv::test::itemNode(tree));
        // itemNames holds pairs of index and name, each part followed by a blank: item 0 is "A",
        // item 1 is "B".
        EXPECT_EQ(stored, (std::map<std::string, std::string>{{"items", items}, {"itemNames", "0 A 1 B "}}))
            << item->getClassId();

        CaError error;
        const DataPointer<Data> loaded = krv::test::loadedItem(krv::test::itemNode(tree), error);
        ASSERT_TRUE(loaded) << item->getClassId() << error.toString();
        EXPECT_EQ(loaded->getClassId(), item->getClassId());
        // Saves the loaded item again and compares texts, not values. One check thus serves all
        // element types, and digits lost in the first save do not matter: 1.23456789 becomes
        // 1.23457, which is written as 1.23457 again.
        EXPECT_EQ(attributesOf(*loaded), stored) << item->getClassId();
    }
}

TEST(CollectionData, ADoubleCollectionKeepsSixSignificantDigits)
{
    DoubleCollectionData values;
    values.addItem(1.23456789);
    values.addItem(-2.5e-9);
    const DataPointer<DoubleCollectionData> loaded = krv::test::reloaded(values);
    ASSERT_TRUE(loaded);
    // Six significant digits, not six decimals: 1.23456789 is rounded, while -2.5e-9 has just two
    // digits and returns unchanged.
    EXPECT_EQ(loaded->getItem(0u), 1.23457);
    EXPECT_EQ(loaded->getItem(1u), -2.5e-9);
}

TEST(CollectionData, CopiesTakeItemsAndNamesAndAnAssignmentAnnouncesANewSet)
{
    const IntegerCollectionData original = collection({"A", "", "C"});
    IntegerCollectionData copy(original);
    EXPECT_EQ(namesOf(copy), (Names{"A", "", "C"}));
    EXPECT_THAT(itemsOf(copy), ElementsAre(0, 1, 2));

    IntegerCollectionData assigned;
    EventLog events;
    // Watched before the assignment, so this shows that assigned keeps its observers while taking
    // over the content. Three items arrive, but a single event is expected.
    events.watch(assigned, IntegerCollectionData::ITEMSET_CHANGED);
    assigned = original;
    EXPECT_EQ(events.take(), (std::vector<std::string>{IntegerCollectionData::ITEMSET_CHANGED}));
    EXPECT_EQ(assigned.contains("C"), 2);
}

TEST(CollectionData, AnItemSetStoredBeforeDataVersion2LoadsEmptyAndAPointCollectionSaysSo)
{
    const std::string notice = "=====> Compatibility loading mechanism for CollectionDataT (PointsCollectionData).  "
                               "Subsequent savings will use the current storage version";
    for (const char* classId : {"PointsCollectionData", "IntegerCollectionData", "PivotingPointData"}) {
        DataTree tree;
        DataTreeNode* node = krv::test::addItemNode(tree.getRootNode(), "old", classId);
        node->insertAttribute("DataVersion", "1");
        node->insertAttribute("items", "1 2 3 ");
        node->insertAttribute("itemNames", "0 A ");
        // These three belong to PivotingPointData. The other two classes get them as well and
        // still load, so one node layout serves all three.
        node->insertAttribute("PivotingPoint", "[0, 0, 0]");
        node->insertAttribute("ValidFlag", "1");
        node->insertAttribute("Radius", "0");

        // Created anew in each round, so that a notice logged for one class does not count for the
        // next.
        LogCapture info("INFO");
        CaError error;
        const DataPointer<Data> loaded = krv::test::loadedItem(node, error);
        // Dropping the old items is not a failure: the load must still give an item.
        ASSERT_TRUE(loaded) << classId << error.toString();
        const auto stored = attributesOf(*loaded);
        EXPECT_EQ(stored.at("items"), "") << classId;
        EXPECT_EQ(stored.at("itemNames"), "") << classId;
        // The class id must match exactly: PivotingPointData loads from the same data but gives no
        // notice.
        const bool points = std::string(classId) == "PointsCollectionData";
        EXPECT_EQ(info.text().find(notice) != std::string::npos, points) << classId;
        // Equal first and last positions mean that the notice occurs at most once. Where it is
        // absent, both are npos and equal too.
        EXPECT_EQ(info.text().find(notice), info.text().rfind(notice)) << "once";
    }
}

TEST(CollectionData, NamesThatCannotBeStoredAreRefusedOrLeftOut)
{
    IntegerCollectionData items;
    LogCapture errors("ERROR");
    // Names are stored separated by blanks. "two words" on item 0 would be written as "0 two words
    // ", and a reader would find "words" where the next index belongs.
    for (const char* blank : {"two words", "tab\there", "line\nend"})
        EXPECT_FALSE(items.addItem(1, blank)) << blank;
    // The item is refused along with its name, so nothing was added.
    EXPECT_EQ(items.getNumberOfItems(), 0u);
    EXPECT_THAT(errors.text(), HasSubstr("names are stored as single words"));

    // The empty name is a name, but written out it would swallow the next
    // name's index.
    EXPECT_TRUE(items.addItem(10, ""));
    // The empty name must be unique like the others, so a second one is refused.
    EXPECT_FALSE(items.addItem(11, ""));
    EXPECT_TRUE(items.addItem(12, "B"));
    EXPECT_EQ(items.contains(""), 0);
    // Item 0 has no entry. Written out, the text would be "0  1 B ", and reading it word by word
    // would name item 0 "1".
    EXPECT_EQ(attributesOf(items).at("itemNames"), "1 B ");
    const DataPointer<IntegerCollectionData> loaded = krv::test::reloaded(items);
    ASSERT_TRUE(loaded);
    // Item 0 comes back unnamed, which namesOf also shows as "".
    EXPECT_EQ(namesOf(*loaded), (Names{"", "B"}));
}
