// Every concrete data item through a real patient file: created again by its
// class id, with the attributes it was stored with, and an image's pixels
// written and read through the image codec of its URI.

#include "IO/DataIOManager.h"

#include "../Data/TestItem.h"
#include "Data/Patient.h"
#include "Data/Study.h"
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
#include "FileBytes.h"
#include "QtPrinters.h"
#include "RepositoryFixture.h"

#include <QFileInfo>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using krv::Image;
using krv::ImageBase;
using krv::ImagePtr;
using krv::Vector3;
using krv::test::RepositoryTest;
using krv::test::storedFormOf;

namespace {

// Returns the pointer with its own class, not as Data*, so that an item can be created, named and
// then filled through the methods of that class.
template <class Item>
Item* named(Item* item, const char* id)
{
    item->setId(id);
    return item;
}

// The list of items that the round trip covers; a class missing here is not tested by it. The ids
// must differ, because the items are looked up by id after loading. The pointers are raw and not
// deleted here; patientHolding puts the items into a study.
std::vector<Data*> everyConcreteItem()
{
    std::vector<Data*> items;
    auto* image = named(new ImageData, "image");
    image->setRegistration(TransMatrix3d::makeTranslate(1, 2, 3));
    items.push_back(image);
    items.push_back(named(new Image2DData, "image 2d"));
    auto* volume = named(new Image3DData, "volume");
    // No pixels are set on this item, so what travels through the patient file is its URI and not
    // an image.
    volume->setUri("pixels", krv::URI("file++mha:/data/volume.mha"));
    items.push_back(volume);
    auto* ct = named(new CTData, "ct");
    ct->setData2PatientTrans(TransMatrix3d::makeScale(0.5, 0.5, 1));
    items.push_back(ct);
    auto* mri = named(new MRIData, "mri");
    mri->setReferenceName("head frame");
    items.push_back(mri);

    auto* labels = named(new LabeledBitVolumeData, "labels");
    labels->createLabel("drusen", LabeledBitVolumeData::Color(200, 180, 0));
    labels->createLabel("fluid", LabeledBitVolumeData::Color(0, 0, 255));
    items.push_back(labels);

    auto* lines = named(new LinesCollectionData, "lines");
    lines->addLine(Line3d(Vector3d(0, 0, 0), Vector3d(1, 1, 0)), "diagonal");
    // An empty name is kept as a case of its own: unnamed entries have to survive storing too.
    lines->addLine(Line3d(Vector3d(0, 0, 1), Vector3d(0, 0, 2)), "");
    items.push_back(lines);

    // This collection is not put in the list itself, since it is stored as part of "point lines".
    auto* edge = new krv::PointsCollectionData;
    edge->addItem(Vector3d(0, 0, 0), "start");
    edge->addItem(Vector3d(3, 4, 0), "end");
    auto* pointLines = named(new LinesAsPointsCollectionsData, "point lines");
    pointLines->addPointsCollection(edge, "edge");
    // A collection with neither points nor a name. The test later counts two collections, so it
    // may not be dropped on the way.
    pointLines->addPointsCollection(new krv::PointsCollectionData, "");
    items.push_back(pointLines);

    auto* pivot = named(new PivotingPointData, "pivot");
    // The four points lie at distance 5 from the origin and not in one plane, so exactly one
    // sphere passes through them: centre (0, 0, 0), radius 5.
    for (const Vector3d& point : {Vector3d(5, 0, 0), Vector3d(0, 5, 0), Vector3d(0, 0, 5), Vector3d(-5, 0, 0)})
        pivot->addPoint(point, "p" + std::to_string(pivot->getNumberOfItems()));
    pivot->getRadius();
    items.push_back(pivot);

    auto* trajectory = named(new TrajectoryData, "trajectory");
    trajectory->setStartPoint(Vector3d(1, 2, 3));
    trajectory->setEndPoint(Vector3d(1, 2, 30));
    trajectory->setDiameter(2.5);
    items.push_back(trajectory);
    auto* surface = named(new SurfaceData, "surface");
    surface->setUri("surface", krv::URI("file++stl:/data/skull.stl"));
    items.push_back(surface);
    auto* video = named(new krvVideoData, "video");
    // The blank in the file name makes sure that the path survives the encoding of a URL.
    video->setVideoPath(QUrl::fromLocalFile("/data/videos/surgery 1.avi"));
    items.push_back(video);

    auto* points = named(new krv::PointsCollectionData, "points");
    points->addItem(Vector3d(1.5, 2.5, 3.5), "fovea");
    items.push_back(points);
    auto* transforms = named(new krv::TransMatrix3dCollectionData, "transforms");
    transforms->addItem(TransMatrix3d::makeTranslate(4, 5, 6));
    items.push_back(transforms);
    auto* planes = named(new krv::Plane3dCollectionData, "planes");
    planes->addItem(Plane3d(Vector3d(0, 0, 1), Vector3d(0, 1, 0)), "axial");
    items.push_back(planes);
    auto* integers = named(new krv::IntegerCollectionData, "integers");
    integers->addItem(3, "three");
    // Covers a negative number and an entry without a name at once.
    integers->addItem(-42);
    items.push_back(integers);
    auto* doubles = named(new krv::DoubleCollectionData, "doubles");
    // Has more digits than the stored form keeps, which the round trip test relies on.
    doubles->addItem(1.23456789, "precise");
    items.push_back(doubles);
    return items;
}

// Puts the items into a single study, "visit", under their own ids. Both the study id and the item
// ids must stay in step with inVisit, which finds the items again by them.
DataPointer<Patient> patientHolding(const std::vector<Data*>& items)
{
    DataPointer<Patient> patient(new Patient);
    patient->setName("Doe^John");
    auto* study = new Study;
    study->setId("visit");
    patient->addStudy(study, true);
    for (Data* item : items)
        study->addData(item, item->getId(), true);
    return patient;
}

// Gives null when the study is missing, so a test can assert on the result. The pointer belongs to
// the patient's tree and should not be used after the patient is gone.
Data* inVisit(const Patient& patient, const QString& id)
{
    Study* study = patient.getStudy("visit");
    return study ? study->getData(id) : nullptr;
}

} // namespace

TEST_F(RepositoryTest, EveryConcreteItemComesBackFromAPatientFileAsItsOwnClassWithItsAttributes)
{
    const std::vector<Data*> items = everyConcreteItem();
    const DataPointer<Patient> stored = patientHolding(items);
    // Storing gives the patient its location, which is then used to load the file.
    ASSERT_EQ(DataIOManager::storePatient(stored), CaError::nullError);
    DataPointer<Patient> loaded;
    const CaError error = DataIOManager::loadPatient(stored->location(), loaded);
    ASSERT_EQ(error, CaError::nullError) << error.toString();

    // The originals are still needed here for comparison, so stored has to stay in scope to the
    // end of the loop.
    for (const Data* before : items) {
        const Data* after = inVisit(*loaded, before->getId());
        ASSERT_TRUE(after) << before->getId();
        // Makes sure that a new object was created from the file and that the comparison is not of
        // an item with itself.
        EXPECT_NE(after, before);
        EXPECT_EQ(after->getClassId(), before->getClassId());
        // Compares the two items by what each would write, which spares a separate comparison for
        // each class but cannot show what the stored form leaves out.
        EXPECT_EQ(storedFormOf(*after), storedFormOf(*before));
    }

    // What the stored form alone does not show.
    auto* labels = dynamic_cast<LabeledBitVolumeData*>(inVisit(*loaded, "labels"));
    ASSERT_TRUE(labels);
    LabeledBitVolumeData::Color color;
    EXPECT_TRUE(labels->getColor("drusen", color));
    EXPECT_EQ(color, LabeledBitVolumeData::Color(200, 180, 0));
    auto* pointLines = dynamic_cast<LinesAsPointsCollectionsData*>(inVisit(*loaded, "point lines"));
    ASSERT_TRUE(pointLines);
    // Also stops the test before the indexing below if the collections did not come back.
    ASSERT_EQ(pointLines->getNumberOfPointsCollections(), 2);
    EXPECT_EQ((*pointLines)[0]->contains("end"), 1);
    auto* doubles = dynamic_cast<krv::DoubleCollectionData*>(inVisit(*loaded, "doubles"));
    ASSERT_TRUE(doubles);
    // The value 1.23456789 comes back with six significant digits. The stored forms above are
    // equal all the same, as both sides are written with that precision.
    EXPECT_EQ(doubles->getItem(std::string("precise")), 1.23457);
    auto* video = dynamic_cast<krvVideoData*>(inVisit(*loaded, "video"));
    ASSERT_TRUE(video);
    EXPECT_EQ(video->getVideoPath(), QUrl::fromLocalFile("/data/videos/surgery 1.avi"));
}

TEST_F(RepositoryTest, AnImageIsWrittenThroughTheCodecOfItsUriAndReadOnDemandAfterLoading)
{
    const QString file = rootDir() + "/binary/fundus.png";
    // The image goes to its own folder beside the patient data, and that folder is made before
    // anything is stored.
    ASSERT_TRUE(QDir().mkpath(rootDir() + "/binary"));
    const ImagePtr pixels = Image::create(ImageBase::RGB24, Vector3<int>(3, 2, 1));
    auto* bytes = static_cast<unsigned char*>(pixels->getData());
    for (int i = 0; i < pixels->getSizeInBytes(); ++i)
        bytes[i] = static_cast<unsigned char>(40 * i + 3);

    auto* image = named(new Image2DData, "fundus");
    // The second argument of fileUri chooses the codec. PNG is lossless, which the byte comparison
    // at the end depends on.
    ASSERT_EQ(image->setUri("pixels", fileUri(file, "png")), CaError::nullError);
    image->setImage(pixels);
    const DataPointer<Patient> stored = patientHolding({image});
    ASSERT_EQ(DataIOManager::storePatient(stored), CaError::nullError);
    // Storing the patient alone is enough to write the image file; the test makes no separate call
    // for it.
    ASSERT_TRUE(QFileInfo(file).isFile());

    DataPointer<Patient> loaded;
    ASSERT_EQ(DataIOManager::loadPatient(stored->location(), loaded), CaError::nullError);
    auto* reloaded = dynamic_cast<Image2DData*>(inVisit(*loaded, "fundus"));
    ASSERT_TRUE(reloaded);
    // A freshly loaded image has nothing to write back, so storing the patient again need not
    // write its pixels.
    EXPECT_FALSE(reloaded->requestsSaveBinaryData());
    Vector3<int> dimensions;
    ASSERT_TRUE(reloaded->getDimensions(dimensions));
    EXPECT_EQ(dimensions, Vector3<int>(3, 2, 1));
    // Brings the pixels into the layout of the original, so the comparison does not depend on the
    // pixel type that the codec decodes to.
    const ImagePtr decoded = reloaded->getImage()->convertTo(ImageBase::RGB24);
    EXPECT_EQ(std::memcmp(decoded->getData(), pixels->getData(), pixels->getSizeInBytes()), 0);
}

TEST_F(RepositoryTest, ADamagedItemInAPatientFileLoadsWithItsErrorAndTheFileStaysAsItWas)
{
    auto* labels = named(new LabeledBitVolumeData, "labels");
    labels->createLabel("drusen", LabeledBitVolumeData::Color(200, 180, 0));
    labels->createLabel("fluid", LabeledBitVolumeData::Color(0, 0, 255));
    auto* lines = named(new LinesCollectionData, "lines");
    lines->addLine(Line3d(Vector3d(0, 0, 0), Vector3d(1, 1, 0)), "diagonal");
    const DataPointer<Patient> stored = patientHolding({labels, lines});
    ASSERT_EQ(DataIOManager::storePatient(stored), CaError::nullError);
    // The decoded form is needed because the path is used to open the file, where percent escapes
    // would be taken literally.
    const QString file = stored->location().path(QUrl::FullyDecoded);
    const QByteArray original = krv::test::bytesOf(file);

    // One damage to the file, made by replacing from with to. The two counts are those expected
    // after a successful load and are not looked at when failure is set.
    struct Case
    {
        const char* what;
        const char* from;
        const char* to;
        // Empty when the patient loads.
        std::string failure;
        int labels;
        int lines;
    };
    // A count that is negative or not a number leaves its own item empty and the other one intact:
    // -5 lines load as 0 beside 2 labels. A count without matching entries fails the whole load.
    // For two billion labels the error names index 1999999999, the last one, and not the first
    // missing one, so the load does not work its way up through them.
    const std::vector<Case> cases{
        {"negative line count", "\"NumberOfLines\">1<", "\"NumberOfLines\">-5<", "", 2, 0},
        {"label count in words", "\"NumberOfLabels\">2<", "\"NumberOfLabels\">many<", "", 0, 1},
        {"label count of two billion", "\"NumberOfLabels\">2<", "\"NumberOfLabels\">2000000000<",
         "Cannot find attribute: LabelValue_1999999999", 0, 0},
        {"line geometry cut off", "\"Line_0\">", "\"Cut_0\">", "Cannot find attribute: Line_0", 0, 0},
    };
    for (const Case& test : cases) {
        // Each case starts from the undamaged bytes, so the damages do not add up.
        QByteArray damaged = original;
        // If the stored form changed and the text were no longer found, replace would do nothing
        // and the case would test an intact file.
        ASSERT_TRUE(damaged.contains(test.from)) << test.what;
        damaged.replace(test.from, test.to);
        krv::test::writeBytes(file, damaged);

        DataPointer<Patient> loaded;
        const CaError error = DataIOManager::loadPatient(stored->location(), loaded);
        if (!test.failure.empty()) {
            EXPECT_NE(error.toString().find(test.failure), std::string::npos) << test.what << error.toString();
            // The failed load must not write to the file, neither to repair it nor to replace it.
            EXPECT_EQ(krv::test::bytesOf(file), damaged) << test.what;
            // After a failed load there are no items to rely on, so the counts below are skipped.
            continue;
        }
        ASSERT_EQ(error, CaError::nullError) << test.what << error.toString();
        EXPECT_EQ(dynamic_cast<LabeledBitVolumeData*>(inVisit(*loaded, "labels"))->getNumberOfLabels(), test.labels)
            << test.what;
        EXPECT_EQ(dynamic_cast<LinesCollectionData*>(inVisit(*loaded, "lines"))->getNumberOfLines(), test.lines)
            << test.what;
    }
}
