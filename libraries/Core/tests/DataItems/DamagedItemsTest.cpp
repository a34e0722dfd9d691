// Stored items as damaged files give them: cut short, with counts that
// cannot be, with texts of the wrong kind. Each loads with its errors
// reported, keeps what could be read, and neither hangs nor runs out of
// memory.

#include "DataItems/IntegerCollectionData.h"
#include "DataItems/LabeledBitVolumeData.h"
#include "DataItems/LinesAsPointsCollectionsData.h"
#include "DataItems/LinesCollectionData.h"
#include "DataItems/PivotingPointData.h"
#include "DataItems/Plane3dCollectionData.h"
#include "DataItems/PointsCollectionData.h"

#include "LogCapture.h"
#include "StoredItems.h"
#include "TextOf.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

using krv::test::LogCapture;
using krv::test::textOf;
using testing::HasSubstr;

namespace {

using Attributes = std::vector<std::pair<QString, QString>>;

// Like the other functions below, turns a loaded item into one text that a table row can state.
// The cast to a reference throws std::bad_cast for a wrong class, which fails the test. Values
// print as numbers, not characters, because to_string promotes them to int. A stored colour of
// "red 300 7" gives "(0 44 7)": the word reads as 0, and 300 wraps to 300 - 256 = 44.
std::string labelsOf(Data& item)
{
    auto& labels = dynamic_cast<LabeledBitVolumeData&>(item);
    std::vector<std::string> names;
    std::vector<LabeledBitVolumeData::Color> colors;
    std::vector<unsigned char> values;
    labels.getLabels(names, colors, values);
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += names[i] + "=" + std::to_string(values[i]) + "(" + std::to_string(colors[i].x) + " "
                + std::to_string(colors[i].y) + " " + std::to_string(colors[i].z) + ");";
    return text;
}

// Shows a line that could not be parsed as well: cut short, it stays in the collection under its
// name with both points at zero, "a=[[0, 0, 0][0, 0, 0]];".
std::string linesOf(Data& item)
{
    auto& lines = dynamic_cast<LinesCollectionData&>(item);
    std::string text;
    for (int i = 0; i < lines.getNumberOfLines(); ++i) {
        Line3d line;
        lines.getLine(i, line);
        text += lines.getName(i) + "=" + textOf(line) + ";";
    }
    return text;
}

// An unnamed item prints with nothing before the "=", as in "=42;". For the stored names "0 A 5 B
// 1 A 0 C 4294967295 D 1 E " on two items the result is "A=1;E=2;": 5 and 4294967295 are out of
// range, "A" is taken, and item 0 already has a name when "C" comes. Each refused pair is skipped
// and reading goes on, so "E" still reaches item 1.
template <class Collection>
std::string itemsOf(Data& item)
{
    auto& collection = dynamic_cast<Collection&>(item);
    std::vector<std::string> names;
    std::vector<typename Collection::Item> items;
    collection.getAllItemsAndNames(names, items);
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i)
        text += names[i] + "=" + textOf(items[i]) + ";";
    return text;
}

// Prints each member's name with its number of points, so the text shows both which members were
// kept and whether their items were loaded.
std::string membersOf(Data& item)
{
    auto& lines = dynamic_cast<LinesAsPointsCollectionsData&>(item);
    std::vector<krv::PointsCollectionData*> collections;
    std::vector<std::string> names;
    lines.getAllPointsCollections(collections, names);
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += names[i] + "=" + std::to_string(collections[i]->getNumberOfItems()) + ";";
    return text;
}

std::string pivotOf(Data& item)
{
    auto& pivot = dynamic_cast<PivotingPointData&>(item);
    return std::to_string(pivot.getNumberOfItems()) + " points";
}

// Must stay above damagedItems: labelAttributes reads it while that table is being built, and
// namespace-scope objects in one source file are initialised in the order they are defined.
const Attributes untracked{{"RegistrationFlag", "0"}, {"DataToPatientTransFlag", "0"}, {"ReferenceNameFlag", "0"}};

// Puts the common flags in front of a row's own attributes, so the rows differ in their label data
// alone.
Attributes labelAttributes(const Attributes& own)
{
    Attributes attributes = untracked;
    attributes.insert(attributes.end(), own.begin(), own.end());
    return attributes;
}

// The values are single bits, 1 for label 0 up to 128 for label 7. Label 8 wraps round to 1 again,
// since 1 << 8 would not fit an unsigned char. So the ninth label shares its value with the first
// and must still be loaded.
Attributes nineLabels()
{
    Attributes attributes = labelAttributes({{"NumberOfLabels", "9"}});
    for (int i = 0; i < 9; ++i) {
        attributes.emplace_back(QStringLiteral("Label_%1").arg(i), QStringLiteral("l%1").arg(i));
        attributes.emplace_back(QStringLiteral("LabelValue_%1").arg(i), QString::number(1 << (i % 8)));
        attributes.emplace_back(QStringLiteral("LabelColor_%1").arg(i), "1 2 3");
    }
    return attributes;
}

// errorId and logged are separate: a load can log errors and still succeed, as for a colour that
// cannot be read, where just that label is lost. A row with nothing in logged demands an empty
// error log.
struct Case
{
    const char* what;
    QString classId;
    Attributes attributes;
    // The id of the load's error; empty for success.
    std::string errorId;
    // Parts of the error log; each must be there.
    std::vector<std::string> logged;
    // Also called after a load that returned an error, since what was read before it must be kept.
    std::function<std::string(Data&)> describe;
    std::string loaded;
};

// Defined before the table for the same reason as untracked: the rows copy it during
// initialisation.
const std::string notFound = "DataTreeNode::ATTRIBUTE_NOT_FOUND";

const std::vector<Case> damagedItems{
    {"labels without count", "LabeledBitVolumeData", labelAttributes({{"Label_0", "a"}}), notFound,
     {"Cannot find 'NumberOfLabels' as attribute. Reason: "}, &labelsOf, ""},
    {"labels with a negative count", "LabeledBitVolumeData",
     labelAttributes({{"NumberOfLabels", "-3"}, {"Label_0", "a"}, {"LabelValue_0", "2"}, {"LabelColor_0", "1 2 3"}}),
     "", {}, &labelsOf, ""},
    {"labels counted in words", "LabeledBitVolumeData", labelAttributes({{"NumberOfLabels", "many"}}), "",
     {"Cannot read attribute NumberOfLabels from 'many'."}, &labelsOf, ""},
    {"two labels and a count of two billion", "LabeledBitVolumeData",
     labelAttributes({{"NumberOfLabels", "2000000000"},
                      {"Label_0", "a"},
                      {"LabelValue_0", "2"},
                      {"LabelColor_0", "1 2 3"},
                      {"Label_1", "b"},
                      {"LabelValue_1", "4"},
                      {"LabelColor_1", "4 5 6"}}),
     notFound, {"Cannot load the labels 2 to 1999999999: nothing is stored for them."}, &labelsOf,
     "a=2(1 2 3);b=4(4 5 6);"},
    {"labels cut after a name", "LabeledBitVolumeData",
     labelAttributes({{"NumberOfLabels", "2"},
                      {"Label_0", "a"},
                      {"LabelValue_0", "2"},
                      {"LabelColor_0", "1 2 3"},
                      {"Label_1", "b"}}),
     notFound, {"Cannot load 'LabelValue_1'. Reason: ", "Cannot load 'LabelColor_1'. Reason: "}, &labelsOf,
     "a=2(1 2 3);"},
    {"a colour with two blanks in a row", "LabeledBitVolumeData",
     labelAttributes({{"NumberOfLabels", "2"},
                      {"Label_0", "a"},
                      {"LabelValue_0", "2"},
                      {"LabelColor_0", "10  200 30"},
                      {"Label_1", "b"},
                      {"LabelValue_1", "4"},
                      {"LabelColor_1", "10 200 30"}}),
     "", {"Cannot load 'LabelColor_0'. Reason: "}, &labelsOf, "b=4(10 200 30);"},
    {"label values and colours of the wrong kind", "LabeledBitVolumeData",
     labelAttributes(
         {{"NumberOfLabels", "1"}, {"Label_0", "a"}, {"LabelValue_0", "two"}, {"LabelColor_0", "red 300 7"}}),
     "", {"Cannot read attribute LabelValue_0 from 'two'."}, &labelsOf, "a=0(0 44 7);"},
    {"nine labels", "LabeledBitVolumeData", nineLabels(), "", {}, [](Data& item) {
         // Compares just the count, as the point of this row is that more than eight labels are
         // kept.
         return std::to_string(dynamic_cast<LabeledBitVolumeData&>(item).getNumberOfLabels());
     }, "9"},
    {"lines without count", "LinesCollectionData", {{"Name_0", "a"}, {"Line_0", "[[0, 0, 0][1, 0, 0]]"}},
     "Data::noSuchIdError", {"Cannot find NumberOfLines as attribute."}, &linesOf, ""},
    {"lines with a negative count", "LinesCollectionData",
     {{"NumberOfLines", "-1"}, {"Name_0", "a"}, {"Line_0", "[[0, 0, 0][1, 0, 0]]"}}, "", {}, &linesOf, ""},
    {"a line and the largest count", "LinesCollectionData",
     {{"NumberOfLines", "2147483647"}, {"Name_0", "a"}, {"Line_0", "[[0, 0, 0][1, 0, 0]]"}}, notFound,
     {"Cannot load the lines 1 to 2147483646: nothing is stored for them."}, &linesOf, "a=[[0, 0, 0][1, 0, 0]];"},
    {"the first of two lines missing", "LinesCollectionData",
     {{"NumberOfLines", "2"}, {"Name_1", "b"}, {"Line_1", "[[0, 0, 0][0, 2, 0]]"}}, "",
     {"Cannot find Name_0. Reason: ", "Cannot find Line_0. Reason: "}, &linesOf, "b=[[0, 0, 0][0, 2, 0]];"},
    {"a line cut short", "LinesCollectionData", {{"NumberOfLines", "1"}, {"Name_0", "a"}, {"Line_0", "[[1, 2"}},
     "", {"Cannot read attribute Line_0 from '[[1, 2'."}, &linesOf, "a=[[0, 0, 0][0, 0, 0]];"},
    {"integers cut short", "IntegerCollectionData", {{"items", "3 42 -"}, {"itemNames", "0 A 1"}}, "", {},
     &itemsOf<krv::IntegerCollectionData>, "A=3;=42;"},
    {"names of no item, taken names and named items", "IntegerCollectionData",
     {{"items", "1 2 "}, {"itemNames", "0 A 5 B 1 A 0 C 4294967295 D 1 E "}}, "",
     {"Cannot name item 5 of 2 'B'", "Cannot name item 1 of 2 'A'", "Cannot name item 0 of 2 'C'",
      "Cannot name item 4294967295 of 2 'D'"},
     &itemsOf<krv::IntegerCollectionData>, "A=1;E=2;"},
    {"a plane and a word", "Plane3dCollectionData", {{"items", "[PLANE [0, 0, 1], [0, 1, 0]] junk "}}, "", {},
     &itemsOf<krv::Plane3dCollectionData>, "=[PLANE [0, 0, 1], [0, 1, 0]];"},
    {"points cut inside a point", "PointsCollectionData", {{"items", "[1, 2, 3] [4, 5"}, {"itemNames", ""}}, "",
     {}, &itemsOf<krv::PointsCollectionData>, "=[1, 2, 3];"},
    {"a pivot without radius", "PivotingPointData",
     {{"items", "[1, 0, 0] [0, 1, 0] [0, 0, 1] "}, {"PivotingPoint", "[0, 0, 0]"}, {"ValidFlag", "1"}}, notFound,
     {"Cannot get attribute 'Radius'. Reason: "}, &pivotOf, "3 points"},
};

} // namespace

TEST(DamagedItems, EachLoadsWithItsErrorsAndKeepsWhatCouldBeRead)
{
    for (const Case& test : damagedItems) {
        DataTree tree;
        DataTreeNode* node = krv::test::addItemNode(tree.getRootNode(), "damaged", test.classId);
        for (const auto& [key, value] : test.attributes)
            node->insertAttribute(key, value);
        // Created here and then loaded into, so the item can still be examined when the load
        // returns an error.
        const DataPointer<Data> item(Data::createInstance(test.classId));
        ASSERT_TRUE(item) << test.what;

        // Starts after the item is created and ends with the round, so the log holds the messages
        // of this row's load.
        LogCapture errors("ERROR");
        const CaError error = krv::test::loadInto(*item, node);
        // Success is mapped to an empty text to match the rows' empty errorId.
        EXPECT_EQ(error == CaError::nullError ? std::string() : error.getId(), test.errorId) << test.what;
        for (const std::string& part : test.logged)
            EXPECT_THAT(errors.text(), HasSubstr(part)) << test.what;
        if (test.logged.empty()) {
            // Without this, a row that expects no messages would pass whatever was logged, since
            // the loop above has nothing to check.
            EXPECT_EQ(errors.text(), "") << test.what;
        }
        EXPECT_EQ(test.describe(*item), test.loaded) << test.what;
    }
}

TEST(DamagedItems, MembersThatAreNoPointCollectionsAreLeftOutUnloaded)
{
    DataTree tree;
    DataTreeNode* node = krv::test::addItemNode(tree.getRootNode(), "lines", "LinesAsPointsCollectionsData");
    // One past the highest member index used below, PC_3.
    node->insertAttribute("m_nextPCIndex", "4");
    // Adds a member node with its class and the attributes common to all members, and returns it
    // so that the caller can add the class's own.
    const auto addMember = [node](const QString& id, const QString& classId) {
        DataTreeNode* member = node->insertMemberNode(id);
        member->setClassId(classId);
        member->insertAttribute("Data::m_id", id);
        member->insertAttribute("DataVersion", "3");
        member->insertAttribute("UriNo", "0");
        return member;
    };
    addMember("PC_0", "PointsCollectionData")->insertAttribute("items", "[1, 2, 3] ");
    // Would fail its own load: it lacks every attribute of its class.
    addMember("PC_1", "LinesCollectionData");
    addMember("PC_2", "SomePluginsItem");
    // Kept like PC_0: it is handed out as a PointsCollectionData pointer, so this class counts as
    // a point collection too. Its three further attributes are needed for a load without error; a
    // missing Radius alone gives one.
    addMember("PC_3", "PivotingPointData")->insertAttribute("items", "[1, 2, 3] [4, 5, 6] [7, 8, 9] ");
    node->getMemberNode("PC_3")->insertAttribute("PivotingPoint", "[0, 0, 0]");
    node->getMemberNode("PC_3")->insertAttribute("ValidFlag", "1");
    node->getMemberNode("PC_3")->insertAttribute("Radius", "1");

    CaError error;
    const DataPointer<LinesAsPointsCollectionsData> loaded =
        krv::test::loadedItem<LinesAsPointsCollectionsData>(node, error);
    // This is what shows that PC_1 was left out before being loaded: without NumberOfLines, its
    // own load would have returned an error.
    ASSERT_EQ(error, CaError::nullError) << error.toString();
    // The kept members retain their ids: PC_3 does not move up into the gap left by PC_1 and PC_2.
    EXPECT_EQ(membersOf(*loaded), "PC_0=1;PC_3=3;");
}
