/*
 * Takes a segmentation item through its life: built for a scan, given layers, mask polygons and a
 * fovea, turned into Base64 text, put into a tree node and loaded again. A loaded item holds only
 * its text until a call needs the content; that call decodes it, so checks of the undecoded state
 * must come before any such access. Some tests build a SegmentationRecord by hand to reach texts
 * the item would not write itself, such as cut or mismatched ones. The later tests do the same
 * through a stored patient file and through a real device export, if that is present.
 */
#include "data/OCTScanSegmentation.h"

#include "data/LayerNameBM.h"
#include "data/SegmentationRecord.h"
#include "ExportFixture.h"
#include "TestScans.h"

#include "Base/Exception.h"
#include "Data/DataTree.h"
#include "Data/DataTreeNode.h"
#include "Data/Patient.h"
#include "Data/Study.h"
#include "ExceptionText.h"
#include "IO/DataIOManager.h"
#include "Base/Settings.h"
#include "Base/URI.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace krv::oct {
namespace {

using krv::test::messageOf;
using Matrix = krv::DynamicMatrix<unsigned short>;

// A boundary id that no registry knows, as a newer program might write.
class LayerNameXYZ : public LayerNameBM
{
public:
    // Overriding the id alone is enough to get "XYZ" written into the record, where decoding later
    // finds no boundary for it.
    QString getId() const override { return QStringLiteral("XYZ"); }
};

// Gives each cell a value that tells its row and column, so swapped or shifted data fails a
// comparison: base 10 at row 2, column 3 gives 10 + 200 + 3 = 213. This holds for up to 100
// columns; beyond that, rows share values.
krv::oct::LayerMatrixPtr layerMatrix(std::uint32_t rows, std::uint32_t columns, unsigned short base)
{
    auto matrix = krv::oct::LayerMatrixPtr::create(rows, columns);
    for (std::uint32_t r = 0; r < rows; ++r)
        for (std::uint32_t c = 0; c < columns; ++c)
            (*matrix)(r, c) = static_cast<unsigned short>(base + 100 * r + c);
    return matrix;
}

// The tree storage of items, which only items themselves reach otherwise.
struct NodeAccess : Data
{
    using Data::loadFromNode;
    using Data::saveToNode;
};

// The size check must come first: with a tail longer than the text, the unsigned subtraction would
// wrap and compare would throw std::out_of_range.
bool endsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The item as a stored tree gives it back: loaded, not yet decoded.
OCTScanSegPtr loadedItem(const QString& data, const OCTScanPtr& scan)
{
    DataTree tree;
    DataTreeNode* node = tree.getRootNode()->insertChildNode("OCTScanSegmentation");
    QMap<QString, QString> savedPaths;
    // An empty segmentation is saved first so that the node has the attributes a stored item
    // carries; its Data is then set to the caller's text, which may be damaged on purpose.
    OCTScanSegPtr source(new OCTScanSegmentation(scan));
    EXPECT_EQ(NodeAccess::saveToNode(source.get(), node, savedPaths), CaError::nullError);
    node->insertAttribute("Data", data);
    QMap<QString, Data*> loadedItems;
    CaError error;
    OCTScanSegPtr loaded(NodeAccess::loadFromNode(node, loadedItems, error));
    // EXPECT does not leave the function, so after a failed load the caller may receive a null
    // pointer.
    EXPECT_EQ(error, CaError::nullError);
    return loaded;
}

class OCTScanSegmentationTest : public ::testing::Test
{
protected:
    // Three B-scans of four columns, so layer matrices in these tests are 3 x 4. GoogleTest builds
    // a new fixture, and with it a new scan, for each test.
    OCTScanPtr scan = test::makeLineScan(3, 4);
};

TEST_F(OCTScanSegmentationTest, NewSegmentationIsEmptyAndDecoded)
{
    const OCTScanSegPtr octSeg(new OCTScanSegmentation(test::makeLineScan(49, 4)));
    EXPECT_TRUE(octSeg->isDecoded());
    EXPECT_EQ(octSeg->getNrOfBScans(), 49);
    EXPECT_TRUE(octSeg->getAllLayerNames().isEmpty());
    EXPECT_TRUE(octSeg->getSegmentationMask()->getPolygons().isEmpty());
    EXPECT_FALSE(octSeg->getFoveaPosition().second);
    // A null scan is refused during construction, by the mask rather than by the segmentation
    // itself. The braces keep the line from being parsed as a function declaration.
    EXPECT_EQ(messageOf<Assertion>([] { OCTScanSegmentation item{OCTScanPtr()}; }),
              "OCTScan/src/data/SegmentationMask.cpp::krv::oct::SegmentationMask::setOCT: "
              "OCT scan is null.");
}

TEST_F(OCTScanSegmentationTest, EncodingAndDecodingReproducesTheContent)
{
    OCTScanSegPtr octSeg(new OCTScanSegmentation(scan));
    octSeg->setVolumeLayer(layerMatrix(3, 4, 10), LayerName::getLayerNameById("ILM"));
    // Values from 60000 to 60203 fit unsigned short but not a signed 16-bit type, so a signed step
    // in the encoding would show. BM is set through an object of its own, yet must come back equal
    // to the registry's name.
    octSeg->setVolumeLayer(layerMatrix(3, 4, 60000), std::make_shared<LayerNameBM>());
    const QPolygonF polygon({{-1, -1}, {0.015, -1}, {0.015, 0.15}, {-1, 0.15}});
    octSeg->getSegmentationMask()->addPolygon(polygon);
    octSeg->setFoveaPosition({{0.02, 0.1}, true});

    const OCTScanSegPtr decoded = loadedItem(octSeg->toBase64String(), scan);
    ASSERT_TRUE(decoded);
    // Must be checked before getNrOfBScans, because asking for the count is what decodes the item.
    EXPECT_FALSE(decoded->isDecoded());
    EXPECT_EQ(decoded->getNrOfBScans(), 3);
    EXPECT_TRUE(decoded->isDecoded());
    const auto names = decoded->getAllLayerNames();
    ASSERT_EQ(names.size(), 2);
    EXPECT_EQ(names[0], LayerName::getLayerNameById("ILM"));
    EXPECT_EQ(names[1], LayerName::getLayerNameById("BM"));
    EXPECT_EQ(*decoded->getVolumeLayer(names[0]), *layerMatrix(3, 4, 10));
    EXPECT_EQ(*decoded->getVolumeLayer(names[1]), *layerMatrix(3, 4, 60000));
    EXPECT_EQ(decoded->getSegmentationMask()->getPolygons(), QList<QPolygonF>({polygon}));
    EXPECT_EQ(*decoded->getSegmentationMask()->getMaskMatrix(), *octSeg->getSegmentationMask()->getMaskMatrix());
    EXPECT_EQ((*decoded->getSegmentationMask()->getMaskMatrix())(1, 1), 1);
    EXPECT_EQ(decoded->getFoveaPosition(), OCTScanSegmentation::FoveaPosition({0.02, 0.1}, true));
    // Encoding the decoded item must give the same text, which also fixes the order of layers.
    EXPECT_EQ(decoded->toBase64String(), octSeg->toBase64String());
}

// A run writes its working copy, the masks among it (a run that masks the
// ETDRS sectors clears the mask and marks them anew), while the item is still
// read and stored as it was; only takeContentOf hands the copy's content over.
TEST_F(OCTScanSegmentationTest, AWorkingCopyChangesNothingOfTheItemUntilItsContentIsTaken)
{
    OCTScanSegPtr octSeg(new OCTScanSegmentation(scan));
    octSeg->setVolumeLayer(layerMatrix(3, 4, 10), LayerName::getLayerNameById("ILM"));
    const QPolygonF polygon({{-1, -1}, {0.015, -1}, {0.015, 0.15}, {-1, 0.15}});
    octSeg->getSegmentationMask()->addPolygon(polygon);
    const QString record = octSeg->toBase64String();
    // Copied by value, since getMaskMatrix returns a pointer; keeping only the pointer would
    // compare the matrix with itself and hide a change made through the copy.
    const MaskMatrix matrix = *octSeg->getSegmentationMask()->getMaskMatrix();
    ASSERT_EQ(matrix(1, 1), 1);
    ASSERT_EQ(matrix(2, 3), 0);

    const OCTScanSegPtr copy = octSeg->workingCopy();
    ASSERT_EQ(copy->toBase64String(), record);
    // Clearing and then marking a cell by hand leaves a matrix that no polygon explains, so the
    // hand-over has to carry the matrix as well as the polygons.
    copy->getSegmentationMask()->clear();
    (*copy->getSegmentationMask()->getMaskMatrix())(2, 3) = 1;
    copy->setVolumeLayer(layerMatrix(3, 4, 20), LayerName::getLayerNameById("ILM"));
    copy->setVolumeLayer(layerMatrix(3, 4, 30), std::make_shared<LayerNameBM>());
    copy->setFoveaPosition({{0.02, 0.1}, true});

    EXPECT_EQ(octSeg->getSegmentationMask()->getPolygons(), QList<QPolygonF>({polygon}));
    EXPECT_EQ(*octSeg->getSegmentationMask()->getMaskMatrix(), matrix);
    EXPECT_EQ(*octSeg->getVolumeLayer(LayerName::getLayerNameById("ILM")), *layerMatrix(3, 4, 10));
    EXPECT_EQ(octSeg->toBase64String(), record);

    // Taken before the hand-over, so the comparison does not depend on what the copy still holds
    // afterwards.
    const QString written = copy->toBase64String();
    octSeg->takeContentOf(*copy);
    EXPECT_EQ(octSeg->toBase64String(), written);
    EXPECT_TRUE(octSeg->getSegmentationMask()->getPolygons().isEmpty());
    // The old content is replaced, not merged: the cell marked in the copy arrives, and the one
    // the former polygon had set is gone.
    EXPECT_EQ((*octSeg->getSegmentationMask()->getMaskMatrix())(2, 3), 1);
    EXPECT_EQ((*octSeg->getSegmentationMask()->getMaskMatrix())(1, 1), 0);
}

TEST_F(OCTScanSegmentationTest, LayersOfAStoredSegmentationAreReadBeforeAnythingElse)
{
    OCTScanSegPtr octSeg(new OCTScanSegmentation(scan));
    octSeg->setVolumeLayer(layerMatrix(3, 4, 10), LayerName::getLayerNameById("ILM"));
    // Its scan comes back from the file not yet loaded.
    const OCTScanSegPtr stored = loadedItem(octSeg->toBase64String(), scan);
    ASSERT_FALSE(stored->getOCTScan()->isLoaded());
    // This is the first access to the content, so getVolumeLayer has to decode by itself.
    EXPECT_EQ(*stored->getVolumeLayer(LayerName::getLayerNameById("ILM")), *layerMatrix(3, 4, 10));

    // A second item is needed because the first is decoded by now. Here a write comes first:
    // setVolumeLayer must decode before it stores, or the ILM layer from the text would be lost
    // and only BM be counted.
    const OCTScanSegPtr other = loadedItem(octSeg->toBase64String(), scan);
    EXPECT_TRUE(other->setVolumeLayer(layerMatrix(3, 4, 20), LayerName::getLayerNameById("BM")));
    EXPECT_EQ(other->getAllLayerNames().size(), 2);
}

TEST_F(OCTScanSegmentationTest, UnknownLayerIdsAreKeptUntilDecodedThenDropped)
{
    // The record is filled directly because it takes ids as plain text, including ones that no
    // boundary name stands for.
    SegmentationRecord record;
    record.bScans.resize(3);
    krv::DynamicVector<unsigned short> positions(4);
    for (auto& layers : record.bScans) {
        layers.append({"XYZ", positions});
        layers.append({"ILM", positions});
        layers.append({"invalid", positions});
    }
    const QString text = record.toBase64();
    const OCTScanSegPtr item = loadedItem(text, scan);
    // Asking an undecoded item for its text returns the loaded text and does not decode it, so the
    // unknown ids survive.
    EXPECT_EQ(item->toBase64String(), text);

    item->ensureInitialized();
    const auto names = item->getAllLayerNames();
    ASSERT_EQ(names.size(), 1);
    EXPECT_EQ(names[0]->getId(), "ILM");
    // From here on the text is made from the decoded content, so each of the three B-scans is left
    // with its ILM layer alone.
    const SegmentationRecord saved = SegmentationRecord::fromBase64(item->toBase64String());
    for (const auto& layers : saved.bScans) {
        ASSERT_EQ(layers.size(), 1);
        EXPECT_EQ(layers[0].id, "ILM");
    }
}

TEST_F(OCTScanSegmentationTest, FoveaIsValidOnlyWhenTheRecordCarriesIt)
{
    SegmentationRecord record;
    record.bScans.resize(3);
    const OCTScanSegPtr without = loadedItem(record.toBase64(), scan);
    // Without a fovea in the record the position reads as (0, 0) with the flag false; the flag,
    // not the coordinates, tells the cases apart.
    EXPECT_EQ(without->getFoveaPosition(), OCTScanSegmentation::FoveaPosition({0, 0}, false));
    record.foveaValid = true;
    // Both numbers are exact in binary floating point, so the comparison below needs no tolerance.
    record.fovea = {1.25, -2.5};
    const OCTScanSegPtr with = loadedItem(record.toBase64(), scan);
    EXPECT_EQ(with->getFoveaPosition(), OCTScanSegmentation::FoveaPosition({1.25, -2.5}, true));
}

TEST_F(OCTScanSegmentationTest, ADamagedRecordFailsAndIsKeptForTheNextSave)
{
    SegmentationRecord record;
    record.bScans.resize(3);
    // Cutting the bytes before the Base64 step keeps the text itself valid: 10 bytes become 16
    // characters, and the failure comes from the record being too short.
    const QString damaged = QString::fromLatin1(record.encode().left(10).toBase64());
    const OCTScanSegPtr item = loadedItem(damaged, scan);
    // rfind with position 0 can match only at the start, so a result of 0 means the message begins
    // with this prefix, whatever detail follows.
    EXPECT_EQ(messageOf<krv::ParsingError>([&] { item->ensureInitialized(); }).rfind("Damaged segmentation record: ", 0),
              0u);
    EXPECT_FALSE(item->isDecoded());
    EXPECT_EQ(item->toBase64String(), damaged);
    // The failure is not remembered as an empty result: a later access tries again and throws
    // again, so a caller cannot mistake the item for one without B-scans.
    EXPECT_THROW(item->getNrOfBScans(), krv::ParsingError);
}

TEST_F(OCTScanSegmentationTest, ARecordWithAPolygonBeyondAnyMasksNeedFailsAndIsKept)
{
    SegmentationRecord record;
    record.bScans.resize(3);
    QPolygonF polygon;
    // The bound is inclusive, which gives 4097 points. x alternates between 0 and 1 while y grows,
    // so no two points coincide.
    for (int i = 0; i <= 4096; ++i)
        polygon << QPointF(i % 2, i);
    record.polygons.append(polygon);
    const QString text = record.toBase64();
    const OCTScanSegPtr item = loadedItem(text, scan);
    // The record encodes without complaint and is refused on decoding, with an Assertion rather
    // than the ParsingError of a damaged record. The item still stays undecoded and keeps its
    // text.
    EXPECT_THROW(item->ensureInitialized(), krv::Assertion);
    EXPECT_FALSE(item->isDecoded());
    EXPECT_EQ(item->toBase64String(), text);
}

TEST_F(OCTScanSegmentationTest, AnEmptyDataAttributeIsALoadError)
{
    // Built by hand instead of with loadedItem, which expects loading to succeed.
    DataTree tree;
    DataTreeNode* node = tree.getRootNode()->insertChildNode("OCTScanSegmentation");
    QMap<QString, QString> savedPaths;
    OCTScanSegPtr source(new OCTScanSegmentation(scan));
    ASSERT_EQ(NodeAccess::saveToNode(source.get(), node, savedPaths), CaError::nullError);
    node->insertAttribute("Data", "");
    QMap<QString, Data*> loadedItems;
    CaError error;
    Data* loaded = NodeAccess::loadFromNode(node, loadedItems, error);
    // An empty attribute fails at load time and yields no item, whereas a damaged text loads and
    // fails only when decoded.
    EXPECT_FALSE(loaded);
    EXPECT_EQ(error.getId(), "ID0");
    EXPECT_EQ(error.getMessage(), "Data attribute must not be empty");
}

TEST_F(OCTScanSegmentationTest, VolumeLayersAreCheckedAgainstTheScan)
{
    const OCTScanSegPtr octSeg(new OCTScanSegmentation(test::makeLineScan(49, 4)));
    // One row short of the scan's 49 B-scans. Only the end of the message is compared, which
    // leaves out the source path in front of it.
    EXPECT_TRUE(endsWith(messageOf<Assertion>([&] {
                             octSeg->setVolumeLayer(layerMatrix(48, 4, 0), LayerName::getLayerNameById("BM"));
                         }),
                         "krv::oct::OCTScanSegmentation::setVolumeLayer: Mismatch between rows (48) in "
                         "surface and nr of BScans (49)"));
    octSeg->setVolumeLayer(layerMatrix(49, 4, 0), LayerName::getLayerNameById("ILM"));
    // BM is put into B-scan 7 alone. A volume layer needs its boundary in every B-scan, so
    // getVolumeLayer throws instead of returning a partly filled matrix.
    octSeg->getBScanSegmentation(7)->addLayer(std::make_shared<BScanSegmentationLayer>(
        krv::DynamicVector<unsigned short>(4), LayerName::getLayerNameById("BM")));
    EXPECT_EQ(messageOf<Assertion>([&] { octSeg->getVolumeLayer(LayerName::getLayerNameById("BM")); }),
              "OCTScan/src/data/BScanSegmentation.cpp::krv::oct::BScanSegmentation::getLayer: "
              "Coult not find layer with name BM");
    // Valid indices run from 0 to 48; these are the nearest ones outside on either side.
    for (int index : {-1, 49})
        EXPECT_TRUE(endsWith(messageOf<Assertion>([&] { octSeg->getBScanSegmentation(index); }),
                             "getBScanSegmentation: Cannot acces BScan segmentation, index out of bounds."));
}

TEST_F(OCTScanSegmentationTest, AListOfAnotherLengthIsRebuiltBeforeALayerIsStored)
{
    SegmentationRecord record;
    // Two B-scans in the record against three in the scan. Decoding accepts this and reports the
    // record's count.
    record.bScans.resize(2);
    record.bScans[0].append({"ILM", krv::DynamicVector<unsigned short>(4)});
    const OCTScanSegPtr item = loadedItem(record.toBase64(), scan);
    EXPECT_EQ(item->getNrOfBScans(), 2);
    // Storing a layer needs one entry per B-scan of the scan, so the list is rebuilt with three.
    // The ILM layer of the old list goes with it, leaving BM as the only name.
    item->setVolumeLayer(layerMatrix(3, 4, 1), LayerName::getLayerNameById("BM"));
    EXPECT_EQ(item->getNrOfBScans(), 3);
    const auto names = item->getAllLayerNames();
    ASSERT_EQ(names.size(), 1);
    EXPECT_EQ(names[0]->getId(), "BM");
}

// A patient file written and read by the real storage plug-in.
TEST_F(OCTScanSegmentationTest, AnUndecodedItemIsStoredWithTheTextItWasLoadedWith)
{
    QTemporaryDir root;
    // The folder is made before the repository setting points to it; QTemporaryDir removes it all
    // when the test ends.
    ASSERT_TRUE(QDir().mkpath(root.path() + "/patients"));
    krv::Settings::set("Korvel/Application/LocalPatientRepositoryUri",
                       krv::URI("file", "", "xml", "", root.path() + "/patients", "", "").toString());

    DataPointer<Patient> patient(new Patient);
    patient->setName("Doe^Jane");
    patient->setId("Doe^Jane");
    auto* study = new Study;
    study->setId("visit");
    patient->addStudy(study, true);
    auto* octSeg = new OCTScanSegmentation(scan);
    octSeg->setId("segmentation");
    octSeg->setVolumeLayer(layerMatrix(3, 4, 7), LayerName::getLayerNameById("ILM"));
    octSeg->setVolumeLayer(layerMatrix(3, 4, 9), std::make_shared<LayerNameXYZ>());
    octSeg->setFoveaPosition({{0.5, 0.25}, true});
    study->addProcessData(octSeg, "", true);
    const QString text = octSeg->toBase64String();
    ASSERT_EQ(DataIOManager::storePatient(patient), CaError::nullError);

    // Returns the patient along with the item, so the loaded patient outlives the lambda. It uses
    // EXPECT because ASSERT macros do not compile in a function that returns a value; a failed
    // step gives a null item, which the callers assert on.
    auto reload = [&] {
        DataPointer<Patient> loaded;
        const CaError error = DataIOManager::loadPatient(patient->location(), loaded);
        EXPECT_EQ(error, CaError::nullError) << error.toString();
        Study* loadedStudy = loaded ? loaded->getStudy("visit") : nullptr;
        OCTScanSegPtr item(loadedStudy ? loadedStudy->getProcessData("segmentation") : nullptr);
        return std::make_pair(loaded, item);
    };
    auto [first, firstItem] = reload();
    ASSERT_TRUE(firstItem);
    EXPECT_FALSE(firstItem->isDecoded());
    // Stored again while the item is still undecoded, so what the second load finds is the text
    // passed through and not a new encoding.
    ASSERT_EQ(DataIOManager::storePatient(first), CaError::nullError);
    auto [second, secondItem] = reload();
    ASSERT_TRUE(secondItem);
    // Must precede getAllLayerNames, which decodes the item and so drops the XYZ layer from its
    // text.
    EXPECT_EQ(secondItem->toBase64String(), text);
    // Once decoded, the unknown boundary is gone from the next save.
    EXPECT_EQ(secondItem->getAllLayerNames().size(), 1);
    EXPECT_EQ(secondItem->getFoveaPosition(), OCTScanSegmentation::FoveaPosition({0.5, 0.25}, true));
}

} // namespace
} // namespace krv::oct

namespace krv::oct {
namespace {

// The real, down-scaled device export beside the repository.
TEST(OCTScanSegmentationOnDeviceExportTest, ASegmentationOfTheSampleSurvivesItsRecord)
{
    const QString xml = QStringLiteral(KRV_DEVICE_EXPORT_SAMPLE "/test_dummy.xml");
    if (!QFileInfo(xml).isFile())
        GTEST_SKIP() << "The device export sample is not at " << KRV_DEVICE_EXPORT_SAMPLE
                     << " (shared data beside the repository); skipped.";
    OCTScanPtr scan(new OCTScan);
    scan->setUri("OCTScanURI", krv::test::exportUri(xml, "2910271"));
    const OCTScanSegPtr octSeg(new OCTScanSegmentation(scan));
    ASSERT_EQ(octSeg->getNrOfBScans(), 10);

    // The first B-scan lies lowest on the localizer: the mask's rectangle
    // reaches half a B-scan below it and above the last.
    const QRectF rect = octSeg->getSegmentationMask()->getBoundingRect();
    // Half the distance between the first two B-scans: 0.031 / 2 = 0.0155, which puts the bottom
    // edge at about 6.8225. In a QRectF, bottom is the larger y.
    const float half = static_cast<float>(6.807 - 6.776) * 0.5f;
    EXPECT_FLOAT_EQ(static_cast<float>(rect.bottom()), static_cast<float>(6.807) + half);
    // Eight more steps of 0.031 from the second B-scan lead to the tenth, at about 6.528; the top
    // edge must lie beyond it.
    EXPECT_LT(rect.top(), 6.776 - 8 * 0.031);

    // The strip is 0.1 high, about three B-scan distances, and centred on the scan, so it should
    // mark some of the cells but not all.
    const krv::Vector2<double> centre = scan->getCenter();
    octSeg->getSegmentationMask()->addPolygon(QPolygonF({{centre.x - 1, centre.y - 0.05},
                                                         {centre.x + 1, centre.y - 0.05},
                                                         {centre.x + 1, centre.y + 0.05},
                                                         {centre.x - 1, centre.y + 0.05}}));
    octSeg->setVolumeLayer(layerMatrix(10, 50, 3), LayerName::getLayerNameById("ILM"));
    octSeg->setFoveaPosition({centre, true});
    const auto matrix = octSeg->getSegmentationMask()->getMaskMatrix();
    int marked = 0;
    for (std::uint32_t b = 0; b < matrix->rows(); ++b)
        for (std::uint32_t a = 0; a < matrix->columns(); ++a)
            marked += (*matrix)(b, a);
    EXPECT_GT(marked, 0);
    // Ten B-scans of 50 columns make 500 cells, so a sum of 500 would mean that the whole mask was
    // marked.
    EXPECT_LT(marked, 500);

    const OCTScanSegPtr decoded = loadedItem(octSeg->toBase64String(), scan);
    EXPECT_EQ(*decoded->getVolumeLayer(LayerName::getLayerNameById("ILM")), *layerMatrix(10, 50, 3));
    EXPECT_EQ(*decoded->getSegmentationMask()->getMaskMatrix(), *matrix);
    EXPECT_EQ(decoded->getFoveaPosition(), OCTScanSegmentation::FoveaPosition(centre, true));
}

} // namespace
} // namespace krv::oct
