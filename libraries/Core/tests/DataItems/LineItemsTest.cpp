// Named lines, kept as geometry or as point collections.

#include "DataItems/LinesAsPointsCollectionsData.h"
#include "DataItems/LinesCollectionData.h"

#include "EventLog.h"
#include "LogCapture.h"
#include "StoredItems.h"
#include "TextOf.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

using krv::PointsCollectionData;
using krv::test::EventLog;
using krv::test::LogCapture;
using krv::test::textOf;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

using Names = std::vector<std::string>;

// Asks for the names one by one, so the result follows the positions in the collection and shows
// order as well as content.
Names namesOf(const LinesCollectionData& lines)
{
    Names names;
    for (int i = 0; i < lines.getNumberOfLines(); ++i)
        names.push_back(lines.getName(i));
    return names;
}

// The getter fills both vectors. Only the names are used here: the pointers stay owned by the
// entries and must not be deleted.
Names namesOf(const LinesAsPointsCollectionsData& lines)
{
    std::vector<PointsCollectionData*> collections;
    Names names;
    lines.getAllPointsCollections(collections, names);
    return names;
}

Line3d lineTo(double x)
{
    return Line3d(Vector3d(0, 0, 0), Vector3d(x, 0, 0));
}

// The returned pointer holds the collection. In a call such as
// addPointsCollection(pointsOn(2).get(), "edge") that pointer lives only until the end of the
// statement, so the collection survives only if the item takes its own reference during the call.
DataPointer<PointsCollectionData> pointsOn(double x)
{
    DataPointer<PointsCollectionData> points(new PointsCollectionData);
    points->addItem(Vector3d(0, 0, 0));
    points->addItem(Vector3d(x, 0, 0));
    return points;
}

} // namespace

// Walks one collection through generated names, removal, replacement and clearing. The steps build
// on each other, so a changed step shifts the names and the event count expected further down.
TEST(LinesCollectionData, UnnamedLinesGetTheFirstFreeNameAndAKnownNameReplacesItsLine)
{
    LinesCollectionData lines;
    EventLog events;
    events.watch(lines, Data::CONTENT_CHANGED);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(lines.addLine(lineTo(i + 1), ""));
    EXPECT_EQ(namesOf(lines), (Names{"Line_0", "Line_1", "Line_2"}));
    EXPECT_TRUE(lines.removeLine(std::string("Line_1")));
    // After the removal Line_0 and Line_2 are taken, so the lowest free name is Line_1. The new
    // line gets that name but is appended, which puts Line_1 behind Line_2.
    EXPECT_TRUE(lines.addLine(lineTo(9), ""));
    EXPECT_EQ(namesOf(lines), (Names{"Line_0", "Line_2", "Line_1"}));

    // Line_2 is already known, so its geometry is replaced in place and the count stays at three.
    EXPECT_TRUE(lines.addLine(lineTo(5), "Line_2"));
    EXPECT_EQ(lines.getNumberOfLines(), 3);
    Line3d line;
    EXPECT_TRUE(lines.getLine(std::string("Line_2"), line));
    EXPECT_EQ(textOf(line), textOf(lineTo(5)));
    // Setting by index changes the geometry only; the name at that position stays Line_0, as
    // checked below.
    EXPECT_TRUE(lines.setLine(0, lineTo(7)));
    EXPECT_TRUE(lines.getLine(0, line));
    EXPECT_EQ(textOf(line), textOf(lineTo(7)));
    EXPECT_EQ(lines.getName(0), "Line_0");
    // Three adds, one removal, one more add, one replacement by name and one setLine make seven
    // events. They are taken here, so the removals below do not count.
    EXPECT_EQ(events.take().size(), 7u) << "every change";

    // Removal by index closes the gap: Line_2 moves from position 1 to 0.
    EXPECT_TRUE(lines.removeLine(0));
    EXPECT_EQ(namesOf(lines), (Names{"Line_2", "Line_1"}));
    EXPECT_TRUE(lines.removeAllLines());
    EXPECT_EQ(lines.getNumberOfLines(), 0);
}

// Runs each refused call against the same three lines, then checks once that none of them changed
// a line count, an output argument or the event log.
TEST(LinesCollectionData, BadIndicesAndUnknownNamesAreRefusedWithTheirMessage)
{
    LinesCollectionData lines;
    for (int i = 0; i < 3; ++i)
        lines.addLine(lineTo(i + 1), "");
    // The log starts watching after the setup, so the three adds leave no events in it.
    EventLog events;
    events.watch(lines, Data::CONTENT_CHANGED);
    // A value that no stored line has. If a failed getLine wrote to its output, the comparison
    // after the loop would show it.
    Line3d line = lineTo(42);
    const std::string outOfRange = "Index is out of range.";
    const std::string unknown = "Cannot find Line_9 in internal list.";
    // The calls are kept as functions so that each runs inside the loop, under its own log
    // capture. They hold references to lines and line, which outlive the table.
    const std::vector<std::tuple<const char*, std::function<bool()>, std::string>> cases{
        {"get -1", [&] { return lines.getLine(-1, line); }, outOfRange},
        {"get 3", [&] { return lines.getLine(3, line); }, outOfRange},
        {"get name", [&] { return lines.getLine(std::string("Line_9"), line); }, unknown},
        {"set 3", [&] { return lines.setLine(3, lineTo(1)); }, outOfRange},
        {"set name", [&] { return lines.setLine(std::string("Line_9"), lineTo(1)); }, unknown},
        {"remove 3", [&] { return lines.removeLine(3); }, outOfRange},
        {"remove -1", [&] { return lines.removeLine(-1); }, outOfRange},
        {"remove name", [&] { return lines.removeLine(std::string("Line_9")); }, unknown},
    };
    for (const auto& [what, call, message] : cases) {
        // A fresh capture for each case, so that a message logged by an earlier case cannot
        // satisfy this one.
        LogCapture errors("ERROR");
        EXPECT_FALSE(call()) << what;
        EXPECT_THAT(errors.text(), HasSubstr(message)) << what;
    }
    EXPECT_EQ(textOf(line), textOf(lineTo(42)));
    EXPECT_EQ(lines.getNumberOfLines(), 3);
    EXPECT_TRUE(events.take().empty());

    LogCapture errors("ERROR");
    // Unlike the calls above, getName answers an index outside 0 to 2 with an empty name and logs
    // no error.
    EXPECT_EQ(lines.getName(-1), "");
    EXPECT_EQ(lines.getName(3), "");
    EXPECT_EQ(errors.text(), "");
}

// Saves two lines, compares the attributes as text and loads them again from the same tree.
TEST(LinesCollectionData, LinesAreStoredByPositionAndANameIsReadBackToItsFirstBlank)
{
    LinesCollectionData lines;
    // A line is written as its start and the difference to its second point: (1, 2, 4) minus (1,
    // 2, 3) gives [0, 0, 1]. The second line keeps 0.5 in its direction, so the length is not
    // normalised away.
    lines.addLine(Line3d(Vector3d(1, 2, 3), Vector3d(1, 2, 4)), "optic axis");
    lines.addLine(lineTo(0.5), "");
    const DataTree tree = krv::test::savedTree(lines);
    // The number in an attribute key is the position, not part of the line's name. The unnamed
    // line sits at position 1 but is the first to need a generated name, hence Name_1 with the
    // value Line_0.
    EXPECT_EQ(krv::test::ownAttributesOf(krv::test::itemNode(tree)),
              (std::map<std::string, std::string>{
                  {"NumberOfLines", "2"},
                  {"Name_0", "optic axis"},
                  {"Line_0", "[[1, 2, 3][0, 0, 1]]"},
                  {"Name_1", "Line_0"},
                  {"Line_1", "[[0, 0, 0][0.5, 0, 0]]"},
              }));

    CaError error;
    const DataPointer<LinesCollectionData> loaded =
        krv::test::loadedItem<LinesCollectionData>(krv::test::itemNode(tree), error);
    // Stops the test here on a failed load, because the next lines dereference the loaded item.
    ASSERT_EQ(error, CaError::nullError) << error.toString();
    EXPECT_EQ(namesOf(*loaded), (Names{"optic", "Line_0"}));
    Line3d line;
    EXPECT_TRUE(loaded->getLine(0, line));
    EXPECT_EQ(textOf(line), "[[1, 2, 3][0, 0, 1]]");
}

// Follows the reference count of one collection through adding, copying and replacing. The count
// is one for the local pointer plus one for each entry that holds the collection.
TEST(LinesAsPointsCollectionsData, EntriesShareTheirCollectionsAndNeedNoUniqueNames)
{
    LinesAsPointsCollectionsData lines;
    EventLog events;
    events.watch(lines, Data::CONTENT_CHANGED);
    const DataPointer<PointsCollectionData> first = pointsOn(1);
    EXPECT_TRUE(lines.addPointsCollection(first.get(), "edge"));
    EXPECT_TRUE(lines.addPointsCollection(pointsOn(2).get(), "edge"));
    EXPECT_TRUE(lines.addPointsCollection(pointsOn(3).get(), ""));
    // Equal names stay side by side, and an empty name is kept as a single blank, which is also
    // the key for finding that entry below.
    EXPECT_EQ(namesOf(lines), (Names{"edge", "edge", " "}));
    EXPECT_EQ(first->getRefCount(), 2);
    // With two entries called edge, the lookup by name gives the one added first.
    EXPECT_EQ(lines.getPointsCollection(std::string("edge")), first.get());
    EXPECT_EQ(lines.getPointsCollection(std::string(" ")), lines[2]);

    {
        // Copying the item copies the entries but not the collections: both items point to the
        // same object, so the count rises to three and falls back when the copy leaves its scope.
        const LinesAsPointsCollectionsData copy(lines);
        EXPECT_EQ(copy[0], first.get());
        EXPECT_EQ(first->getRefCount(), 3);
    }
    EXPECT_EQ(first->getRefCount(), 2);

    // Replaces the first edge only. The entry lets go of the old collection, which leaves the
    // local pointer as its one holder.
    EXPECT_TRUE(lines.setPointsCollection(std::string("edge"), pointsOn(4).get()));
    EXPECT_EQ(first->getRefCount(), 1);
    EXPECT_EQ(namesOf(lines), (Names{"edge", "edge", " "}));
    EXPECT_TRUE(lines.removeLastPointsCollection());
    // Of the two edge entries only one goes, since one entry is left after the blank one was
    // removed before.
    EXPECT_TRUE(lines.removePointsCollection(std::string("edge")));
    EXPECT_EQ(lines.getNumberOfPointsCollections(), 1);
    EXPECT_TRUE(lines.removeAllPointsCollections());
    EXPECT_FALSE(lines.removeLastPointsCollection());
    // Three adds, one replacement, two single removals and the clearing make seven.
    EXPECT_EQ(events.take().size(), 7u) << "every change, and nothing for the refused removal";
}

TEST(LinesAsPointsCollectionsData, BadIndicesUnknownNamesAndMissingCollectionsAreRefused)
{
    LinesAsPointsCollectionsData lines;
    lines.addPointsCollection(pointsOn(1).get(), "edge");
    EventLog events;
    events.watch(lines, Data::CONTENT_CHANGED);
    // The wording differs between reading and changing by index, so each case names its own
    // message. An empty message means that the call must fail without logging an error.
    const std::vector<std::tuple<const char*, std::function<bool()>, std::string>> cases{
        {"get 1", [&] { return lines.getPointsCollection(1) != nullptr; }, "Index out of range."},
        {"get name", [&] { return lines.getPointsCollection(std::string("x")) != nullptr; },
         "Cannot find x in internal list."},
        {"set -1", [&] { return lines.setPointsCollection(-1, pointsOn(2).get()); }, "Index is out of range."},
        {"set name", [&] { return lines.setPointsCollection(std::string("x"), pointsOn(2).get()); },
         "Cannot find x in internal list."},
        {"set null", [&] { return lines.setPointsCollection(0, nullptr); }, "Cannot hold no points collection."},
        {"add null", [&] { return lines.addPointsCollection(nullptr, "empty"); },
         "Cannot hold no points collection."},
        {"remove 1", [&] { return lines.removePointsCollection(1); }, "Index is out of range."},
        {"remove name", [&] { return lines.removePointsCollection(std::string("x")); }, ""},
    };
    for (const auto& [what, call, message] : cases) {
        LogCapture errors("ERROR");
        EXPECT_FALSE(call()) << what;
        // Any text contains the empty string, so HasSubstr would accept whatever was logged;
        // silence needs the exact comparison.
        if (message.empty()) {
            EXPECT_EQ(errors.text(), "") << what;
        } else {
            EXPECT_THAT(errors.text(), HasSubstr(message)) << what;
        }
    }
    EXPECT_EQ(namesOf(lines), (Names{"edge"}));
    EXPECT_TRUE(events.take().empty());
}

// Stores one collection at positions 0 and 2, to show that sharing survives saving and loading
// while the given names do not.
TEST(LinesAsPointsCollectionsData, CollectionsAreStoredAsMembersAndComeBackNamedByPosition)
{
    LinesAsPointsCollectionsData lines;
    const DataPointer<PointsCollectionData> shared = pointsOn(1);
    lines.addPointsCollection(shared.get(), "");
    lines.addPointsCollection(pointsOn(2).get(), "rim");
    lines.addPointsCollection(shared.get(), "again");
    const DataTree tree = krv::test::savedTree(lines);
    const DataTreeNode* node = krv::test::itemNode(tree);
    // The item's own attributes hold just the counter, which is 3 after three adds. The names rim
    // and again are not written.
    EXPECT_EQ(krv::test::ownAttributesOf(node), (std::map<std::string, std::string>{{"m_nextPCIndex", "3"}}));
    std::vector<QString> members;
    node->getMembersIds(members);
    EXPECT_THAT(members, ElementsAre("PC_0", "PC_1", "PC_2"));
    EXPECT_TRUE(node->getMemberNode("PC_2")->isReference()) << "the same collection is written once";

    CaError error;
    const DataPointer<LinesAsPointsCollectionsData> loaded =
        krv::test::loadedItem<LinesAsPointsCollectionsData>(krv::test::itemNode(tree), error);
    ASSERT_EQ(error, CaError::nullError) << error.toString();
    EXPECT_EQ(namesOf(*loaded), (Names{"PC_0", "PC_1", "PC_2"}));
    // Both entries lead to one object again, not to two equal copies.
    EXPECT_EQ((*loaded)[0], (*loaded)[2]);
    std::vector<Vector3d> points;
    (*loaded)[1]->getAllItems(points);
    // The last point of pointsOn(2), which shows that position 1 got back its own collection and
    // not the shared one.
    EXPECT_EQ(textOf(points.back()), "[2, 0, 0]");
}
