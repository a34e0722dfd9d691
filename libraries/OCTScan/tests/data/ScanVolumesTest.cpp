/*
 * Checks how OCTScanUtils flattens a scan into an image volume, turns a segmentation into a label
 * volume, and finds the segmentations of a scan within a study. The fixture's makeScan fills each
 * B-scan with a known pixel pattern, segment, setLayer and maskAScan put boundaries and masks on
 * top, and the helpers here read single voxels or whole A-scans back for comparison. In both
 * volumes x runs over A-scans, y over depth rows and z over B-scans. Failure cases compare the
 * complete assertion text, so wording and function names are part of what is checked.
 */
#include "SegmentedScanFixture.h"

#include "ScriptedDecoder.h"

#include "data/OCTScanUtils.h"

#include "Base/Exception.h"
#include "Base/URI.h"
#include "Data/Study.h"
#include "ExceptionText.h"
#include "StdoutCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using krv::oct::OCTScanSegmentation;
using krv::oct::OCTScanUtils;
using krv::test::messageOf;

namespace {

class ScanVolumes : public krv::test::SegmentedScanTest
{
protected:
    // Voxels lie with x fastest, then y, then z, one byte each. In an 8 x 16 x 3 volume, (x 2, y
    // 1, z 1) is at (1 * 16 + 1) * 8 + 2 = 138. There is no bounds check, and the volume must be
    // 8-bit.
    static unsigned char voxel(const krv::ImagePtr& volume, int x, int y, int z)
    {
        const krv::Vector3<int>& size = volume->getDimensions();
        return static_cast<const unsigned char*>(volume->getData())[(z * size.y + y) * size.x + x];
    }

    // The labels of one A-scan from top to bottom.
    static std::vector<int> labelsOf(const krv::ImagePtr& volume, int x, int z)
    {
        std::vector<int> labels;
        for (int y = 0; y < volume->getRows(); ++y)
            labels.push_back(voxel(volume, x, y, z));
        return labels;
    }

    // rows entries: value for [from, to) rows.
    static std::vector<int> runs(const std::vector<std::pair<int, int>>& lengthsAndValues)
    {
        // Each pair is a run length and its label, so {{100, 1}, {200, 2}} gives 300 entries.
        // Comparing vectors compares their sizes too, so the lengths must add up to the number of
        // rows.
        std::vector<int> labels;
        for (const auto& [length, value] : lengthsAndValues)
            labels.insert(labels.end(), std::size_t(length), value);
        return labels;
    }
};

// Assertion messages start with the source path and the qualified function name, so moving or
// renaming either one changes the expected text.
const std::string utilsPrefix = "OCTScan/src/data/OCTScanUtils.cpp::krv::oct::OCTScanUtils::";

} // namespace

TEST_F(ScanVolumes, ImageVolumeStacksTheBScansWithTheScanSpacing)
{
    const OCTScanPtr scan = makeScan(3, 8, 16, 0.0039);
    const krv::ImagePtr volume = OCTScanUtils::getImageVolume(scan);
    // Stops the test here on a mismatch, because voxel() reads the data as bytes.
    ASSERT_EQ(volume->getPixelTypeId(), krv::ImageBase::UInt8);
    EXPECT_EQ(volume->getDimensions(), krv::Vector3<int>(8, 16, 3));
    // Each spacing differs, so a swap of axes would show: x is the A-scan step, y the axial
    // resolution and z the B-scan step.
    EXPECT_DOUBLE_EQ(volume->getSpacing().x, 0.01);
    EXPECT_DOUBLE_EQ(volume->getSpacing().y, 0.0039);
    EXPECT_DOUBLE_EQ(volume->getSpacing().z, 0.05);
    // Recomputes the pattern written by makeScan. Column, row and B-scan have the weights 1, 3 and
    // 50, so the last voxel (7, 15, 2) must be 7 + 45 + 100 = 152.
    for (int z = 0; z < 3; ++z)
        for (int r = 0; r < 16; ++r)
            for (int c = 0; c < 8; ++c)
                ASSERT_EQ(voxel(volume, c, r, z), (c + 3 * r + 50 * z) % 256) << c << ", " << r << ", " << z;
}

TEST_F(ScanVolumes, ImageVolumeOfNoScanFails)
{
    EXPECT_EQ(messageOf<krv::Assertion>([] { OCTScanUtils::getImageVolume(OCTScanPtr()); }),
              utilsPrefix + "getImageVolume: OCT scan is null.");
}

TEST_F(ScanVolumes, ImageVolumeRefusesBScansOfWiderPixels)
{
    // Their bytes copied one per voxel would be garbage.
    krv::test::ScriptedDecoder::registerOnce();
    // The script has to be in place before ensureLoaded(), which is what makes the decoder read
    // it. It describes two B-scans of 4 x 8 pixels.
    krv::test::ScriptedDecoder::script() =
        krv::test::volumeScript(2, 4, 8, {0.0, 0.0}, {0.01, 0.0}, {0.0, 0.05});
    // Iterates by reference to swap the images inside the shared script for 16-bit ones of the
    // same size. Only the pixel type is then at odds with what getImageVolume accepts.
    for (krv::ImagePtr& image : krv::test::ScriptedDecoder::script().images)
        image = krv::Image::create(krv::ImageBase::UInt16, krv::Vector3<int>(4, 8, 1));
    OCTScanPtr scan(new OCTScan);
    scan->setUri("OCTScanURI", krv::URI("file++octtest:/exports/E1/scan.xml?seriesId=7"));
    scan->ensureLoaded();
    EXPECT_EQ(messageOf<krv::Assertion>([&] { OCTScanUtils::getImageVolume(scan); }),
              utilsPrefix + "getImageVolume: BScan is not an 8-bit image.");
}

TEST_F(ScanVolumes, LabelsCountTheExportableBoundariesAboveEachVoxel)
{
    const OCTScanPtr scan = makeScan(2, 4, 496);
    const OCTScanSegPtr segmentation = segment(scan);
    // BM first: the order of the names does not matter.
    setLayer(segmentation, "BM", {{300, 300, 495, 10}, {300, 496, 300, 300}});
    // The label of a voxel is 1 plus the number of counted boundaries at or above its row. A-scan
    // 0 of B-scan 0 has ILM at 100 and BM at 300, giving 100 rows of 1, 200 of 2 and 196 of 3.
    setLayer(segmentation, "ILM", {{100, 100, 0, 10}, {100, 100, 600, 100}});
    // This layer must not count: if it did, the labels would already change at row 50.
    setLayer(segmentation, "ILMcoarse", {{50, 50, 50, 50}, {50, 50, 50, 50}});
    maskAScan(segmentation, 0, 1);

    krv::ImagePtr volume;
    const std::string out = krv::test::stdoutOf([&] { volume = OCTScanUtils::getLabelVolume(segmentation); });
    // The function prints exactly these two progress lines, and further output would fail the
    // test.
    EXPECT_EQ(out, "get label volume\nget label volume done\n");
    ASSERT_EQ(volume->getDimensions(), krv::Vector3<int>(4, 496, 2));
    EXPECT_DOUBLE_EQ(volume->getSpacing().z, 0.05);

    EXPECT_EQ(labelsOf(volume, 0, 0), runs({{100, 1}, {200, 2}, {196, 3}}));
    EXPECT_EQ(labelsOf(volume, 1, 0), runs({{496, 0}})) << "a masked A-scan is 0 whatever its boundaries";
    // ILM at row 0 leaves no voxel with label 1, and BM at 495 reaches just the last row.
    EXPECT_EQ(labelsOf(volume, 2, 0), runs({{495, 2}, {1, 3}}));
    EXPECT_EQ(labelsOf(volume, 3, 0), runs({{10, 1}, {486, 3}})) << "two boundaries on one row";
    EXPECT_EQ(labelsOf(volume, 1, 1), runs({{100, 1}, {396, 2}})) << "a boundary at row 496 changes nothing";
    EXPECT_EQ(labelsOf(volume, 2, 1), runs({{300, 1}, {196, 2}})) << "nor one beyond the image";
}

TEST_F(ScanVolumes, LabelVolumeNeedsASegmentationWithAScan)
{
    EXPECT_EQ(messageOf<krv::Assertion>([] { OCTScanUtils::getLabelVolume(OCTScanSegPtr()); }),
              utilsPrefix + "getLabelVolume: OCT segmentation is null.");
    // A default-constructed segmentation has no scan, which must be reported apart from a null
    // segmentation.
    const OCTScanSegPtr unbound(new OCTScanSegmentation);
    EXPECT_EQ(messageOf<krv::Assertion>([&] { OCTScanUtils::getLabelVolume(unbound); }),
              utilsPrefix + "getLabelVolume: OCT scan is null.");
}

TEST_F(ScanVolumes, SegmentationsOfAScanAreFoundInTheStudy)
{
    DataPointer<Study> study(new Study);
    // Both scans have the same geometry and pixels, so the segmentations can only be told apart by
    // which scan they belong to.
    const OCTScanPtr scanA = makeScan(2, 4, 8);
    const OCTScanPtr scanB = makeScan(2, 4, 8);
    const OCTScanSegPtr a1 = segment(scanA);
    const OCTScanSegPtr b1 = segment(scanB);
    const OCTScanSegPtr a2 = segment(scanA);
    study->addData(scanA.get(), "scanA", true);
    study->addProcessData(a1.get(), "a1", true);
    study->addProcessData(b1.get(), "b1", true);
    study->addProcessData(a2.get(), "a2", true);

    // The study's own order of its process data, filtered.
    std::vector<Data*> items;
    study->getAllProcessData(items);
    // Expected lists take their order from getAllProcessData, so the test does not depend on the
    // study keeping the order of insertion.
    const auto inStudyOrder = [&](const QList<OCTScanSegPtr>& wanted) {
        QList<OCTScanSegPtr> ordered;
        for (Data* item : items)
            for (const OCTScanSegPtr& segmentation : wanted)
                if (segmentation.get() == item)
                    ordered.append(segmentation);
        return ordered;
    };
    EXPECT_EQ(OCTScanUtils::getAllSegmentationsOf(study, scanA), inStudyOrder({a1, a2}));
    EXPECT_EQ(OCTScanUtils::getAllSegmentationsOf(study, scanB), (QList<OCTScanSegPtr>{b1}));
    // A null scan means no filter: segmentations of both scans are returned.
    EXPECT_EQ(OCTScanUtils::getAllSegmentationsOf(study, OCTScanPtr()), inStudyOrder({a1, b1, a2}));
    EXPECT_TRUE(OCTScanUtils::getAllSegmentationsOf(DataPointer<Study>(new Study), scanA).isEmpty());
    // A null study yields an empty list rather than an assertion.
    EXPECT_TRUE(OCTScanUtils::getAllSegmentationsOf(DataPointer<Study>(), scanA).isEmpty());
}
