/*
 * Checks that a key/value item keeps one value per key, writes its pairs as numbered attributes in
 * key order and reads them back by count. Helpers turn both sides into plain string maps, pairsOf
 * for the live item and storedPairsOf for its saved node, so one comparison covers contents and
 * size. The save tests go from item to tree to node, while the load tests build a node by hand and
 * run recLoad on it, including counts and pairs that don't fit together.
 */
#include "Data/KeyValueData.h"

#include "Base/Exception.h"
#include "Data/DataPointer.h"
#include "Data/DataTree.h"
#include "Data/DataTreeNode.h"
#include "ExceptionText.h"
#include "QtPrinters.h"
#include "TestItem.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using krv::test::addItemNode;
using krv::test::itemNode;
using krv::test::savedTree;

namespace {

// Makes recLoad callable from the tests, so an item that already holds pairs can be loaded and
// still inspected after the load has thrown.
class OpenKeyValueData : public KeyValueData
{
public:
    using Data::recLoad;
};

using Pairs = std::map<std::string, std::string>;

Pairs pairsOf(const KeyValueData& item)
{
    // The list starts with an entry of its own to show that keys() replaces the contents; if it
    // appended, "stale" would turn up as a pair with an empty value.
    QList<QString> keys{"stale"};
    item.keys(keys);
    Pairs pairs;
    for (const QString& key : keys)
        pairs[key.toStdString()] = item.getValue(key).toStdString();
    return pairs;
}

// The numbered attributes of a node, with its count.
Pairs storedPairsOf(const DataTreeNode* node)
{
    Pairs attributes;
    std::vector<QString> ids;
    std::vector<QString> values;
    // Both calls must list the attributes in the same order, since ids[i] is matched with
    // values[i] below.
    node->getAttributesIds(ids);
    node->getAttributes(values);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (ids[i] == "Count" || ids[i].startsWith("Key_") || ids[i].startsWith("Value_"))
            attributes[ids[i].toStdString()] = values[i].toStdString();
    }
    return attributes;
}

// A node of a key/value item whose own attributes are the given ones.
DataTreeNode* nodeWith(DataTree& tree, const Pairs& attributes)
{
    DataTreeNode* node = addItemNode(tree.getRootNode(), "settings", "KeyValueData");
    for (const auto& [id, value] : attributes)
        node->insertAttribute(QString::fromStdString(id), QString::fromStdString(value));
    return node;
}

} // namespace

TEST(KeyValueData, ValuesAreSetAndReadByKeyInKeyOrder)
{
    KeyValueData item("settings");
    EXPECT_EQ(item.getId(), "settings");
    item.setValue("b", "2");
    item.setValue("a", "1");
    item.setValue("b", "two");
    EXPECT_EQ(pairsOf(item), (Pairs{{"a", "1"}, {"b", "two"}}));
    EXPECT_TRUE(item.contains("a"));

    // Asking for an absent key does not make it present.
    EXPECT_EQ(item.getValue("c"), "");
    EXPECT_FALSE(item.contains("c"));
    EXPECT_EQ(pairsOf(item).size(), 2u);
}

TEST(KeyValueData, PairsAreNumberedInKeyOrderNotInOrderOfSetting)
{
    KeyValueData empty;
    // The tree is a temporary that lives to the end of the statement; storedPairsOf returns copied
    // strings, so nothing points into the tree afterwards.
    EXPECT_EQ(storedPairsOf(itemNode(savedTree(empty))), (Pairs{{"Count", "0"}}));

    KeyValueData item;
    item.setValue("b", "second");
    item.setValue("a", "first");
    EXPECT_EQ(storedPairsOf(itemNode(savedTree(item))),
              (Pairs{{"Count", "2"}, {"Key_0", "a"}, {"Value_0", "first"}, {"Key_1", "b"}, {"Value_1", "second"}}));
}

TEST(KeyValueData, PairsSurviveASaveAndLoad)
{
    KeyValueData item("settings");
    // Twelve keys push the numbering to two digits, and the line break in each value has to come
    // through unchanged. With the empty key added below there are 13 pairs.
    for (int i = 0; i < 12; ++i)
        item.setValue(QString("key %1").arg(i), QString("value %1\nwith a second line").arg(i));
    item.setValue("", "empty key");

    const DataTree tree = savedTree(item);
    QMap<QString, Data*> loadedItems;
    CaError error;
    const DataPointer<KeyValueData> loaded = TestItem::loadFromNode(itemNode(tree), loadedItems, error);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->getId(), "settings");
    EXPECT_EQ(pairsOf(*loaded), pairsOf(item));

    // A copy is an item of its own with the same pairs.
    const KeyValueData copy(*loaded);
    EXPECT_EQ(copy.getId(), "");
    EXPECT_NE(copy.getGUID(), loaded->getGUID());
    EXPECT_EQ(pairsOf(copy), pairsOf(item));
}

TEST(KeyValueData, LoadingTakesTheCountedPairsOnly)
{
    struct Case
    {
        std::string what;
        Pairs attributes;
        Pairs loaded;
    };
    // With a repeated key the later number wins: Key_0 and Key_1 are both "a", so "2" replaces
    // "1". A count that is negative or no number loads nothing, yet is not reported as an error.
    const std::vector<Case> cases{
        {"repeated key", {{"Count", "2"}, {"Key_0", "a"}, {"Value_0", "1"}, {"Key_1", "a"}, {"Value_1", "2"}},
         {{"a", "2"}}},
        {"pairs beyond the count", {{"Count", "1"}, {"Key_0", "a"}, {"Value_0", "1"}, {"Key_1", "b"}, {"Value_1", "2"}},
         {{"a", "1"}}},
        {"count 0", {{"Count", "0"}, {"Key_0", "a"}, {"Value_0", "1"}}, {}},
        {"negative count", {{"Count", "-3"}}, {}},
        {"count no number", {{"Count", "many"}, {"Key_0", "a"}, {"Value_0", "1"}}, {}},
    };
    for (const Case& test : cases) {
        DataTree tree;
        OpenKeyValueData item;
        // This pair must be gone after the load, even where the count yields no pairs, so loading
        // replaces the contents and doesn't merge.
        item.setValue("earlier", "gone");
        QMap<QString, Data*> loadedItems;
        EXPECT_EQ(item.recLoad(nodeWith(tree, test.attributes), loadedItems), CaError::nullError) << test.what;
        EXPECT_EQ(pairsOf(item), test.loaded) << test.what;
    }
}

TEST(KeyValueData, AMissingCountOrPairEndsTheLoadWithAParsingError)
{
    struct Case
    {
        Pairs attributes;
        std::string missing;
        Pairs loaded;
    };
    // Pairs read before the gap stay in the item: with Count 2 and no Key_1, pair 0 is already in
    // when the exception is thrown. A key without its value adds nothing.
    const std::vector<Case> cases{
        {{}, "Count", {}},
        {{{"Count", "2"}, {"Key_0", "a"}, {"Value_0", "1"}, {"Value_1", "2"}}, "Key_1", {{"a", "1"}}},
        {{{"Count", "1"}, {"Key_0", "a"}}, "Value_0", {}},
    };
    for (const Case& test : cases) {
        DataTree tree;
        OpenKeyValueData item;
        QMap<QString, Data*> loadedItems;
        DataTreeNode* node = nodeWith(tree, test.attributes);
        const std::string message =
            krv::test::messageOf<krv::ParsingError>([&] { item.recLoad(node, loadedItems); });
        EXPECT_NE(message.find(test.missing), std::string::npos) << message;
        EXPECT_EQ(pairsOf(item), test.loaded) << test.missing;
    }
}
