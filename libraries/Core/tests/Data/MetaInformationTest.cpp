/*
 * Checks a record made of a class ID and sorted key/value pairs, from the empty state through
 * setting, lookup, clearing and copying to comparison. Lookup depends on constness: through a
 * const object an absent key only reads as empty, otherwise reading it adds it. That matters for
 * equality too, as an extra empty pair changes the size that is compared.
 */
#include "Data/MetaInformation.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

TEST(MetaInformation, StartsEmpty)
{
    const MetaInformation empty;
    EXPECT_TRUE(empty.classId().isEmpty());
    EXPECT_EQ(empty.size(), 0);
    std::vector<QString> keys;
    empty.keys(keys);
    EXPECT_TRUE(keys.empty());
    EXPECT_EQ(MetaInformation("Patient").classId(), "Patient");
    EXPECT_EQ(MetaInformation("Patient").size(), 0);
}

TEST(MetaInformation, PairsAreKeptSortedOnePerKey)
{
    MetaInformation meta("Patient");
    meta.setValue("b", "2");
    meta.setValue("a", "1");
    meta.setValue("B", "upper");
    meta.setValue("", "empty key");
    meta.setValue("a", "one");
    EXPECT_EQ(meta.size(), 4);
    EXPECT_EQ(meta.value("a"), "one");
    EXPECT_EQ(meta.value(""), "empty key");

    // Here keys() appends and leaves "x" and "y" in front. The order is by character code, so the
    // empty key comes first and "B" precedes "a".
    std::vector<QString> keys{"x", "y"};
    meta.keys(keys);
    EXPECT_EQ(keys, (std::vector<QString>{"x", "y", "", "B", "a", "b"}));
}

TEST(MetaInformation, LookupOfAnAbsentKeyAddsItOnlyWhenNotConst)
{
    MetaInformation meta;
    // The const reference selects the const lookup on the same object, so the size shows which of
    // the two calls inserts.
    const MetaInformation& constView = meta;
    EXPECT_EQ(constView.value("x"), "");
    EXPECT_EQ(meta.size(), 0);
    EXPECT_EQ(meta.value("x"), "");
    EXPECT_EQ(meta.size(), 1);
    EXPECT_EQ(meta.value("x"), "");
    EXPECT_EQ(meta.size(), 1);
}

TEST(MetaInformation, ClearEmptiesClassIdAndPairs)
{
    MetaInformation meta("Patient");
    meta.setValue("id", "7");
    const MetaInformation copy = meta;
    EXPECT_TRUE(copy == meta);
    meta.clear();
    EXPECT_TRUE(meta.classId().isEmpty());
    EXPECT_EQ(meta.size(), 0);
    EXPECT_TRUE(meta != copy);
    EXPECT_EQ(copy.value("id"), "7");

    MetaInformation self("S");
    self.setValue("k", "v");
    // Assigning an object to itself must not lose its class ID or pairs.
    self = *&self;
    EXPECT_EQ(self.classId(), "S");
    EXPECT_EQ(self.value("k"), "v");
}

TEST(MetaInformation, EqualityComparesClassIdSizeAndTheLeftSidesKeys)
{
    const auto make = [](const QString& classId, std::initializer_list<std::pair<QString, QString>> pairs) {
        MetaInformation meta(classId);
        for (const auto& pair : pairs)
            meta.setValue(pair.first, pair.second);
        return meta;
    };
    struct Case
    {
        MetaInformation left;
        MetaInformation right;
        bool equal;
    };
    // With {a: 1} against {b: 1} the sizes match, but "a" reads as empty on the right and differs
    // from "1", so the two are unequal.
    const Case cases[] = {
        {make("P", {}), make("P", {}), true},
        {make("P", {}), make("Q", {}), false},
        {make("P", {{"a", "1"}}), make("P", {{"a", "1"}}), true},
        {make("P", {{"a", "1"}}), make("P", {{"a", "2"}}), false},
        {make("P", {{"a", "1"}}), make("P", {{"a", "1"}, {"b", "2"}}), false},
        {make("P", {{"a", "1"}}), make("P", {{"b", "1"}}), false},
        // Absent keys read as empty on the right-hand side.
        {make("P", {{"a", ""}}), make("P", {{"b", ""}}), true},
        {make("p", {{"a", "1"}}), make("P", {{"a", "1"}}), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.left == c.right, c.equal) << c.left.classId().toStdString();
        EXPECT_EQ(c.left != c.right, !c.equal);
    }
}
