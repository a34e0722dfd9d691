/*
 * Checks a table of named, coloured labels laid over a volume of bytes, where each label owns one
 * bit of every voxel. Two tests work on bare items and cover how bits are given out and names
 * refused. The others start from a fixture of six voxels and two labels, change voxels through
 * segment images, and read the result from the fixture's own handle, because the item edits that
 * volume in place. An event log attached after the setup shows which changes are announced. The
 * last test sends the table through a saved tree and back.
 */
#include "DataItems/LabeledBitVolumeData.h"

#include "EventLog.h"
#include "LogCapture.h"
#include "StoredItems.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

using krv::Image;
using krv::ImageBase;
using krv::ImagePtr;
using krv::Vector3;
using krv::test::EventLog;
using krv::test::LogCapture;
using testing::ElementsAre;
using testing::HasSubstr;
using Color = LabeledBitVolumeData::Color;

namespace {

// Lays the values out along x, one pixel for each value. It copies one byte per value, so with
// UInt16 only the first half of the buffer is filled; the tests that ask for UInt16 need the type,
// not the contents.
ImagePtr bytes(const std::vector<unsigned char>& values, ImageBase::PixelTypeId type = ImageBase::UInt8)
{
    const ImagePtr image = Image::create(type, Vector3<int>(static_cast<int>(values.size()), 1, 1));
    std::memcpy(image->getData(), values.data(), values.size());
    return image;
}

// Returns the whole buffer as bytes, which is one entry per voxel as long as the image is UInt8.
std::vector<unsigned char> voxelsOf(const ImagePtr& image)
{
    const auto* data = static_cast<const unsigned char*>(image->getData());
    return std::vector<unsigned char>(data, data + image->getSizeInBytes());
}

// The values come in the order getLabels lists the labels, not in the order of their bits.
std::vector<unsigned char> valuesOf(const LabeledBitVolumeData& item)
{
    std::vector<std::string> names;
    std::vector<unsigned char> values;
    item.getLabels(names, values);
    return values;
}

// An item whose volume holds the voxels, with labels "a" (value 2) and "b"
// (value 4).
class LabelledVolume : public testing::Test
{
protected:
    void SetUp() override
    {
        item.setImage(volume);
        ASSERT_TRUE(item.createLabel("a", Color(255, 0, 0)));
        ASSERT_TRUE(item.createLabel("b", Color(0, 255, 0)));
        // Attached last, so that creating the two labels leaves nothing in the log.
        events.watch(item, LabeledBitVolumeData::LABELS_CHANGED);
        events.watch(item, LabeledBitVolumeData::BIT_VOLUME_CHANGED);
    }

    EventLog events;
    // Shared with the item. A voxel of 6 carries both labels, 2 + 4.
    ImagePtr volume = bytes({0, 0, 2, 4, 6, 6});
    LabeledBitVolumeData item;
};

} // namespace

TEST(LabeledBitVolumeData, NewLabelsTakeTheLowestFreeBitAndTheEighthIsRefused)
{
    LabeledBitVolumeData item;
    // Creating a label needs no volume, but removing one does, and this test removes "first".
    item.setImage(bytes({0}));
    EventLog events;
    events.watch(item, LabeledBitVolumeData::LABELS_CHANGED);

    EXPECT_TRUE(item.createLabel("first", Color(1, 2, 3)));
    EXPECT_TRUE(item.createLabel("second", Color(4, 5, 6)));
    // The first label gets 2, not 1: the lowest bit is never given out, which leaves seven bits
    // for labels.
    EXPECT_THAT(valuesOf(item), ElementsAre(2, 4));
    EXPECT_TRUE(item.removeLabel("first"));
    EXPECT_TRUE(item.createLabel("third", Color(7, 8, 9)));
    unsigned char value = 0;
    EXPECT_TRUE(item.getValue("third", value));
    EXPECT_EQ(value, 2) << "a removed label's bit is given again";

    // "second" holds 4 and "third" holds 2, so these five take 8 to 128 and use up the byte.
    for (const char* name : {"u", "v", "w", "x", "y"})
        EXPECT_TRUE(item.createLabel(name, Color()));
    EXPECT_EQ(item.getNumberOfLabels(), 7);
    LogCapture errors("ERROR");
    EXPECT_FALSE(item.createLabel("eighth", Color()));
    EXPECT_THAT(errors.text(), HasSubstr("Too many labels."));
    EXPECT_FALSE(item.isLabel("eighth"));

    std::vector<unsigned char> values = valuesOf(item);
    // Sorted because the listing does not follow the bits: "second" with 4 comes before "third"
    // with 2.
    std::sort(values.begin(), values.end());
    EXPECT_THAT(values, ElementsAre(2, 4, 8, 16, 32, 64, 128));
    // Two labels, then one, then five. Neither removing "first" nor refusing "eighth" sends
    // LABELS_CHANGED.
    EXPECT_EQ(events.take().size(), 8u) << "each created label, and nothing else";
}

TEST(LabeledBitVolumeData, ANameInUseIsRefusedAndKeepsItsLabel)
{
    LabeledBitVolumeData item;
    ASSERT_TRUE(item.createLabel("lesion", Color(10, 20, 30)));
    LogCapture errors("ERROR");
    // Another colour than the first time, so that an overwritten label would show in the check
    // below.
    EXPECT_FALSE(item.createLabel("lesion", Color(99, 99, 99)));
    EXPECT_THAT(errors.text(), HasSubstr("Label 'lesion' already exists."));
    Color color;
    EXPECT_TRUE(item.getColor("lesion", color));
    EXPECT_EQ(color, Color(10, 20, 30));
    EXPECT_EQ(item.getNumberOfLabels(), 1);
}

TEST_F(LabelledVolume, OnlySegmentedVoxelsOfExactlyOneChangeAndOtherLabelsKeepTheirBits)
{
    // Setting the volume in SetUp has asked for a save. The request is withdrawn here so that the
    // last check can tell whether the edits raise it again.
    item.saveBinaryData(false);
    // Voxels 0 2 4 6 6 with segment values 1 255 1 1 2 1.
    EXPECT_TRUE(item.addToLabel("a", bytes({1, 255, 1, 1, 2, 1})));
    // From 0 0 2 4 6 6, the voxels whose segment value is 1 get bit 2: 0 becomes 2 and 4 becomes
    // 6. The second voxel, with segment value 255, stays 0.
    EXPECT_THAT(voxelsOf(volume), ElementsAre(2, 0, 2, 6, 6, 6));

    // Clearing a bit that is not set borrows nothing from the other bits.
    EXPECT_TRUE(item.removeFromLabel("b", bytes({1, 1, 1, 0, 1, 1})));
    // Bit 4 goes from the last two voxels, 6 to 2, and the fourth keeps 6 as its segment value is
    // 0. The first three never had the bit and stay as they are; plain subtraction would turn 2
    // into 254.
    EXPECT_THAT(voxelsOf(volume), ElementsAre(2, 0, 2, 6, 2, 2));

    // Takes bit 2 from every voxel, so 6 becomes 4, but keeps the label in the table. removeLabel
    // below clears the bits and drops the label too.
    EXPECT_TRUE(item.clearLabel("a"));
    EXPECT_THAT(voxelsOf(volume), ElementsAre(0, 0, 0, 4, 0, 0));
    EXPECT_TRUE(item.isLabel("a"));
    EXPECT_TRUE(item.removeLabel("b"));
    EXPECT_THAT(voxelsOf(volume), ElementsAre(0, 0, 0, 0, 0, 0));
    EXPECT_FALSE(item.isLabel("b"));

    const std::string changed = LabeledBitVolumeData::BIT_VOLUME_CHANGED;
    // One event for each of the four edits. Removing "b" also changes the table, yet
    // LABELS_CHANGED, which is watched as well, does not come.
    EXPECT_EQ(events.take(), (std::vector<std::string>{changed, changed, changed, changed}));
    EXPECT_FALSE(item.requestsSaveBinaryData()) << "only a new volume asks for being written";
}

TEST_F(LabelledVolume, ARefusedSegmentNamesItsFirstFailedCheckAndChangesNothing)
{
    struct Case
    {
        const char* what;
        std::string label;
        ImagePtr segment;
        // Brings the copy into the state the row needs; null where the copy serves as it is.
        std::function<void(LabeledBitVolumeData&)> prepare;
        std::string message;
    };
    const ImagePtr fitting = bytes({1, 1, 1, 1, 1, 1});
    // The rows follow the order of the checks: label, pixel type, volume, size, channels. Several
    // rows would fail a later check too. The unknown label comes with a 16-bit segment of one
    // pixel, for example, and still only the label may be reported.
    const std::vector<Case> cases{
        {"unknown label", "c", bytes({1}, ImageBase::UInt16), nullptr, "Cannot find c as label in internal list."},
        {"16-bit segment", "a", bytes({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, ImageBase::UInt16), nullptr,
         "Segmented image is not of type UNSIGNED_CHAR."},
        {"no segment", "a", ImagePtr(), nullptr, "Segmented image is not of type UNSIGNED_CHAR."},
        {"no volume", "a", bytes({1}),
         [](LabeledBitVolumeData& target) {
             // Assigning an empty item drops the labels with the volume, so "a" has to be created
             // again or the label check would answer first.
             target = LabeledBitVolumeData();
             target.createLabel("a", Color());
         },
         "Internal volume is not defined."},
        {"other size", "a", bytes({1, 1, 1}), nullptr, "Segmented image has different dimensions."},
        {"colour volume", "a", fitting,
         [](LabeledBitVolumeData& target) {
             // Same size as the fitting segment, so the size check passes and the number of
             // channels decides.
             target.setImage(Image::create(ImageBase::RGB24, Vector3<int>(6, 1, 1)));
         },
         "Segmented image has different number of channels."},
    };
    for (const Case& test : cases) {
        LabeledBitVolumeData target(item);
        if (test.prepare)
            test.prepare(target);
        const std::vector<unsigned char> before = voxelsOf(volume);
        // Adding and removing have to apply the same checks in the same order.
        for (const bool add : {true, false}) {
            LogCapture errors("ERROR");
            EXPECT_FALSE(add ? target.addToLabel(test.label, test.segment)
                             : target.removeFromLabel(test.label, test.segment))
                << test.what;
            const std::string log = errors.text();
            EXPECT_THAT(log, HasSubstr(test.message)) << test.what;
            // A single line break means a single message: the first failed check ends the call.
            EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << test.what;
        }
        EXPECT_EQ(voxelsOf(volume), before) << test.what;
    }
    EXPECT_TRUE(events.take().empty());
}

TEST_F(LabelledVolume, RemovingOrClearingNeedsTheLabelAndAVolumeElseNothingChanges)
{
    LogCapture errors("ERROR");
    EXPECT_FALSE(item.clearLabel("c"));
    EXPECT_FALSE(item.removeLabel("c"));
    EXPECT_THAT(errors.text(), HasSubstr("Cannot find c as label in internal list."));

    LabeledBitVolumeData withoutVolume;
    withoutVolume.createLabel("a", Color());
    // Without a volume there are no bits to clear, so the removal is refused as a whole and the
    // label stays.
    EXPECT_FALSE(withoutVolume.removeLabel("a"));
    EXPECT_FALSE(withoutVolume.clearLabel("a"));
    EXPECT_TRUE(withoutVolume.isLabel("a"));
    EXPECT_THAT(errors.text(), HasSubstr("Internal volume is not defined."));
    EXPECT_TRUE(events.take().empty());
}

TEST_F(LabelledVolume, TheTableIsStoredInNameOrderAndComesBackWithoutAnnouncement)
{
    // Bits 2 and 4 are taken, so this label gets 8.
    item.createLabel("lesion", Color(10, 200, 30));
    const DataTree tree = krv::test::savedTree(item);
    const std::map<std::string, std::string> stored = krv::test::ownAttributesOf(krv::test::itemNode(tree));
    // The index in each key follows the sorted names, and colours are written as three numbers
    // with spaces between them. Only these entries are compared; the item may store further
    // attributes.
    const std::map<std::string, std::string> expected{
        {"NumberOfLabels", "3"}, {"Label_0", "a"},           {"LabelValue_0", "2"},  {"LabelColor_0", "255 0 0"},
        {"Label_1", "b"},        {"LabelValue_1", "4"},      {"LabelColor_1", "0 255 0"},
        {"Label_2", "lesion"},   {"LabelValue_2", "8"},      {"LabelColor_2", "10 200 30"},
    };
    for (const auto& [key, value] : expected)
        EXPECT_EQ(stored.at(key), value) << key;

    CaError error;
    const DataPointer<LabeledBitVolumeData> loaded =
        krv::test::loadedItem<LabeledBitVolumeData>(krv::test::itemNode(tree), error);
    // Has to stop the test on failure, since the loaded item is dereferenced below.
    ASSERT_EQ(error, CaError::nullError) << error.toString();
    std::vector<std::string> names;
    std::vector<Color> colors;
    std::vector<unsigned char> values;
    loaded->getLabels(names, colors, values);
    EXPECT_THAT(names, ElementsAre("a", "b", "lesion"));
    EXPECT_THAT(colors, ElementsAre(Color(255, 0, 0), Color(0, 255, 0), Color(10, 200, 30)));
    EXPECT_THAT(values, ElementsAre(2, 4, 8));
}
