// What a box names of a patient's items: the words of the window, with the
// study or the item it belongs to, never a class name.

#include "DataUtils/ItemWords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Change = krv::ItemDigests::Change;
using Kind = Change::Kind;

// Holders are the items that contain the changed one, members the items it contains. Both are
// empty by default, as for a patient or a study that is named on its own.
Change changeOf(Kind kind, const QString& classId, const QString& id,
                const std::vector<krv::ItemDigests::Named>& holders = {},
                const std::vector<krv::ItemDigests::Named>& members = {}, bool stored = false)
{
    Change change;
    change.kind = kind;
    change.item = {classId, id};
    change.holders = holders;
    change.members = members;
    change.stored = stored;
    return change;
}

} // namespace

TEST(ItemWords, AChangeIsToldInTheWordsOfTheWindow)
{
    // A class is given its word and, if wanted, a note on what a change to it covers. The note
    // appears in brackets.
    ItemWords::name("TestScan", "scan");
    ItemWords::name("TestLayers", "segmentation", "its layers and any corrections made by hand");
    const krv::ItemDigests::Named study{"Study", "Study_0"};
    // The rows show which relation is told. The segmentation has both a study as holder and a scan
    // as member, and the scan is named. The removed scan has two holders, and the study is named,
    // not the segmentation. A class without a word becomes "item". The patient's name is left out
    // altogether.
    const struct
    {
        Change change;
        std::string told;
    } cases[] = {
        {changeOf(Kind::Changed, "Patient", "Doe^Jane", {}, {}, true),
         "the changes to the patient data (ID, name, sex, date of birth)"},
        {changeOf(Kind::Added, "Study", "Local"), "the new study \"Local\""},
        {changeOf(Kind::Removed, "Study", "Study_0"), "the removal of the study \"Study_0\""},
        {changeOf(Kind::Added, "TestScan", "HRA_1", {study}), "the new scan \"HRA_1\" in the study \"Study_0\""},
        {changeOf(Kind::Changed, "TestLayers", "Segment_1", {study}, {{"TestScan", "HRA_1"}}),
         "the changes to the segmentation \"Segment_1\" of the scan \"HRA_1\" (its layers and any corrections made "
         "by hand)"},
        // A scan that its segmentation holds, as it was saved first there.
        {changeOf(Kind::Removed, "TestScan", "HRA_1", {study, {"TestLayers", "Segment_1"}}),
         "the removal of the scan \"HRA_1\" in the study \"Study_0\""},
        {changeOf(Kind::Added, "SomeUnnamedClass", "Notes", {study}),
         "the new item \"Notes\" in the study \"Study_0\""},
    };
    for (const auto& c : cases) {
        // The trace adds the expected sentence to a failure, as the rows have no other label.
        SCOPED_TRACE(c.told);
        EXPECT_EQ(ItemWords::describe(c.change).toStdString(), c.told);
    }
}
