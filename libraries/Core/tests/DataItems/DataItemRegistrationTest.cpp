// Every concrete item class is known to the data registry by its class id
// as soon as the core library is loaded, and answers for its bases.

#include "DataItems/CTData.h"
#include "DataItems/DoubleCollectionData.h"
#include "DataItems/Image2DData.h"
#include "DataItems/Image3DData.h"
#include "DataItems/ImageData.h"
#include "DataItems/IntegerCollectionData.h"
#include "DataItems/LabeledBitVolumeData.h"
#include "DataItems/LinesAsPointsCollectionsData.h"
#include "DataItems/LinesCollectionData.h"
#include "DataItems/MRIData.h"
#include "DataItems/PivotingPointData.h"
#include "DataItems/Plane3dCollectionData.h"
#include "DataItems/PointsCollectionData.h"
#include "DataItems/SurfaceData.h"
#include "DataItems/TrajectoryData.h"
#include "DataItems/TransMatrix3dCollectionData.h"
#include "DataItems/krvVideoData.h"

#include "../Data/TestItem.h"
#include "Base/CaFactory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Each row of the table below is one class under test. The registration tests loop over the rows,
// so a new item class is covered by all of them once it has its row.
struct ItemClass
{
    std::string classId;
    // Registration function of the class. By the time a test runs the class is already registered,
    // so the last loop of the third test expects 1 from it however often it is called.
    int (*create)();
    // Every class id the item answers isA for.
    std::vector<std::string> isA;
};

// Has to stand above the table that copies it: objects in one source file are initialised in the
// order of their definitions.
const std::vector<std::string> image{"ImageData", "TrackableData", "Data"};

// The isA lists must be complete, because an id left out is tested as one the item must deny.
// PivotingPointData, for example, lists PointsCollectionData as a base, while
// LinesAsPointsCollectionsData does not list LinesCollectionData and fails the test if it answers
// for it.
const std::vector<ItemClass> itemClasses{
    {"ImageData", &createImageDataFactory, image},
    {"Image2DData", &createImage2DDataFactory, {"Image2DData", "ImageData", "TrackableData", "Data"}},
    {"Image3DData", &createImage3DDataFactory, {"Image3DData", "ImageData", "TrackableData", "Data"}},
    {"CTData", &createCTDataFactory, {"CTData", "Image3DData", "ImageData", "TrackableData", "Data"}},
    {"MRIData", &createMRIDataFactory, {"MRIData", "Image3DData", "ImageData", "TrackableData", "Data"}},
    {"LabeledBitVolumeData",
     &createLabeledBitVolumeDataFactory,
     {"LabeledBitVolumeData", "Image3DData", "ImageData", "TrackableData", "Data"}},
    {"LinesCollectionData", &createLinesCollectionDataFactory, {"LinesCollectionData", "Data"}},
    {"LinesAsPointsCollectionsData",
     &createLinesAsPointsCollectionsDataFactory,
     {"LinesAsPointsCollectionsData", "Data"}},
    {"PivotingPointData", &createPivotingPointDataFactory, {"PivotingPointData", "PointsCollectionData", "Data"}},
    {"TrajectoryData", &createTrajectoryDataFactory, {"TrajectoryData", "TrackableData", "Data"}},
    {"SurfaceData", &createSurfaceDataFactory, {"SurfaceData", "TrackableData", "Data"}},
    {"krvVideoData", &createkrvVideoDataFactory, {"krvVideoData", "Data"}},
    {"PointsCollectionData", &krv::createPointsCollectionDataFactory, {"PointsCollectionData", "Data"}},
    {"TransMatrix3dCollectionData",
     &krv::createTransMatrix3dCollectionDataFactory,
     {"TransMatrix3dCollectionData", "Data"}},
    {"Plane3dCollectionData", &krv::createPlane3dCollectionDataFactory, {"Plane3dCollectionData", "Data"}},
    {"IntegerCollectionData", &krv::createIntegerCollectionDataFactory, {"IntegerCollectionData", "Data"}},
    {"DoubleCollectionData", &krv::createDoubleCollectionDataFactory, {"DoubleCollectionData", "Data"}},
};

// What the registry made of each class id while the test program was being
// loaded, before main: the libraries it links are initialised first.
std::map<std::string, std::string> classIdsAtLoad()
{
    std::map<std::string, std::string> made;
    for (const ItemClass& item : itemClasses) {
        const std::unique_ptr<Data> instance(Data::createInstance(QString::fromStdString(item.classId)));
        // A class the registry cannot make is noted as "none" instead of being dereferenced. The
        // gap then shows as a failed comparison in a test, not as a crash before main.
        made[item.classId] = instance ? instance->getClassId().toStdString() : "none";
    }
    return made;
}

// Must stay below itemClasses. Placed above it, the loop would walk a vector that is not
// constructed yet.
const std::map<std::string, std::string> atLoad = classIdsAtLoad();

// Builds a TestItem whatever id it is offered for, so an item made by it is not of the class the
// id stands for.
class LaterFactory : public CaFactory<Data>::Factory
{
public:
    Data* createInstance() override { return new TestItem; }
};

} // namespace

TEST(DataItemRegistration, EveryItemClassIsCreatedByItsClassIdBeforeMainRuns)
{
    // Compares the snapshot, not the registry as it is now. at() finds every key, since the
    // snapshot holds an entry for each row, "none" included.
    for (const ItemClass& item : itemClasses)
        EXPECT_EQ(atLoad.at(item.classId), item.classId);
}

TEST(DataItemRegistration, EveryItemAnswersForItsOwnClassAndItsBasesOnly)
{
    // These three have no row in the table and are added by hand. "Study" is in no isA list, so
    // every item has to deny it. With the 17 rows this makes 20 ids to ask each item for.
    std::vector<std::string> allIds{"TrackableData", "Data", "Study"};
    for (const ItemClass& item : itemClasses)
        allIds.push_back(item.classId);
    for (const ItemClass& item : itemClasses) {
        const std::unique_ptr<Data> instance(Data::createInstance(QString::fromStdString(item.classId)));
        // Stops the test here, because the instance is dereferenced for each id below.
        ASSERT_TRUE(instance) << item.classId;
        for (const std::string& id : allIds) {
            // Both answers are checked: CTData must say yes to the five ids of its row and no to
            // the other 15.
            const bool expected = std::find(item.isA.begin(), item.isA.end(), id) != item.isA.end();
            EXPECT_EQ(instance->isA(id), expected) << item.classId << " isA " << id;
        }
    }
}

TEST(DataItemRegistration, RegisteringAgainMakesNoSecondFactoryAndAFactoryThatComesLaterIsRefused)
{
    EXPECT_EQ(createFactory(), 0);
    for (const ItemClass& item : itemClasses) {
        EXPECT_EQ(item.create(), 1) << item.classId;
        // The second call must answer like the first, so repeating a registration is harmless to
        // its caller.
        EXPECT_EQ(item.create(), 1) << item.classId;
        // Lives for one pass of the loop only. A registry that kept its address would be left with
        // a dangling pointer, so the refusal matters beyond the return value.
        LaterFactory later;
        EXPECT_FALSE(Data::getFactory().registerFactory(item.classId, &later)) << item.classId;
        const std::unique_ptr<Data> made(Data::createInstance(QString::fromStdString(item.classId)));
        ASSERT_TRUE(made) << item.classId;
        // Shows that the refused factory did not take over the id: the item still comes from the
        // class's own one.
        EXPECT_EQ(made->getClassId(), item.classId);
    }
}

TEST(DataItemRegistration, EventKeysAndErrorIdsCarryTheirQualifiedNames)
{
    // Copying into std::string makes this a comparison of characters; the check after the loop
    // compares addresses instead. The texts leave out the krv namespace, and IMAGE_NOT_DEFINED is
    // the one entry whose text is a phrase and not a qualified name.
    const std::vector<std::pair<std::string, std::string>> texts{
        {LabeledBitVolumeData::LABELS_CHANGED, "LabeledBitVolumeData::LABELS_CHANGED"},
        {LabeledBitVolumeData::BIT_VOLUME_CHANGED, "LabeledBitVolumeData::BIT_VOLUME_CHANGED"},
        {LinesCollectionData::LINES_CHANGED, "LinesCollectionData::LINES_CHANGED"},
        {LinesAsPointsCollectionsData::POINTSCOLLECTIONS_CHANGED,
         "LinesAsPointsCollectionsData::POINTSCOLLECTIONS_CHANGED"},
        {PivotingPointData::PIVOTING_POINT_CHANGED, "PivotingPointData::PIVOTING_POINT_CHANGED"},
        {krv::PointsCollectionData::ITEM_ADDED, "PointsCollectionData::ITEM_ADDED"},
        {krv::TransMatrix3dCollectionData::ITEM_CHANGED, "TransMatrix3dCollectionData::ITEM_CHANGED"},
        {krv::Plane3dCollectionData::ITEM_REMOVED, "Plane3dCollectionData::ITEM_REMOVED"},
        {krv::IntegerCollectionData::ITEMSET_CHANGED, "IntegerCollectionData::ITEMSET_CHANGED"},
        {krv::DoubleCollectionData::ITEMSET_CHANGED, "DoubleCollectionData::ITEMSET_CHANGED"},
        {ImageData::IMAGE_NOT_DEFINED, "Image not defined"},
    };
    for (const auto& [text, expected] : texts)
        EXPECT_EQ(text, expected);
    // Keys are told apart by identity: each collection has its own.
    EXPECT_NE(static_cast<const void*>(krv::IntegerCollectionData::ITEM_ADDED),
              static_cast<const void*>(krv::DoubleCollectionData::ITEM_ADDED));
}
