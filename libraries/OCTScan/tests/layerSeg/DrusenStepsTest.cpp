/*
 * Tests the BM search and the joint ISe and IRPE search of the drusen protocol on a small drawn
 * retina whose boundaries are given by formulas. The same row functions paint the pixels, supply
 * the input layers and serve as the expected result, so a change to the drawing moves all three
 * together. Fixture tests call the worker's slots directly and read the watcher's signals as a
 * log, while others call the search itself to check ranges, refusals and console lines. The last
 * test runs the whole protocol through the interface and serves the event queue until the run
 * ends.
 */
#include "layerSeg/DrusenSearch.h"
#include "layerSeg/SegInterface.h"
#include "layerSeg/SegStepFrame.h"
#include "layerSeg/SegWorker.h"
#include "layerSeg/StepSettings.h"
#include "Patience.h"

#include "data/LayerNameBM.h"
#include "data/LayerNameILM.h"
#include "data/LayerNameIRPE.h"
#include "data/LayerNameISe.h"
#include "data/LayerNameISeCoarse.h"
#include "data/TestScans.h"

#include "Base/Exception.h"
#include "ImageLib/Image.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>

namespace krv::oct {
namespace {

// Expected failure texts start with a source path and a class scope; the tests append the function
// name and the reason.
const QString kWorkerPrefix =
    QStringLiteral("OCTScan/src/layerSeg/SegWorker.cpp::krv::oct::SegWorker::");
// Failures raised inside the search carry SegWorker as their scope although DrusenSearch is the
// class called, so the two prefixes differ in the file name alone.
const QString kSearchPrefix =
    QStringLiteral("OCTScan/src/layerSeg/DrusenSearch.cpp::krv::oct::SegWorker::");

// A small outer retina over a flat BM, with a druse lifting the pigment
// epithelium in the middle A-scans. Bands top down: vitreous, nerve fibres
// from ILM, outer nuclear layer, the ISe band, a gap, the RPE from IRPE, druse
// material down to BM, choroid. ISe and IRPE are dark above bright; BM is
// bright above dark.
struct DrusenTruth
{
    static constexpr int kRows = 96;
    static constexpr int kBScans = 3;
    static constexpr int kAScans = 24;
    static constexpr int kBM = 70;
    // Has to lie within the 6 to 16 rows that the tests demand between ISe and IRPE, or the search
    // could not reproduce the drawing.
    static constexpr int kISeToIRPE = 10;
    static constexpr int kRPE = 10;

    // Height of the druse in rows: a Gaussian bump with its peak of 9 rows at A-scan 12 and a
    // sigma of 3.5 A-scans. A-scan 8 gives d = -1.14 and 9 x 0.52 = 4.7, rounded to 5. At A-scan 0
    // the height rounds to 0, so the outer columns stay flat.
    static int druse(int aScan)
    {
        const double d = (aScan - kAScans / 2) / 3.5;
        return static_cast<int>(std::lround(9.0 * std::exp(-0.5 * d * d)));
    }
    // The upper edge of the RPE rises with the druse while BM stays at row 70: row 60 at A-scan 0,
    // row 51 at A-scan 12.
    static int irpe(int aScan) { return kBM - druse(aScan) - kRPE; }
    // Runs parallel to IRPE and so bends over the druse as well: row 50 at A-scan 0, row 41 at
    // A-scan 12.
    static int ise(int aScan) { return irpe(aScan) - kISeToIRPE; }
    // The same row in all columns. The unused parameter gives it the signature of the other row
    // functions, so it can be passed to layerOf directly.
    static int ilm(int) { return 12; }

    // Returns at the first band that ends below the row, so the order of the tests matters. A-scan
    // 12 gets 12 up to row 11, 175 up to 21, 35 up to 40, 205 up to 45, 70 up to 50, 235 up to 60,
    // 150 up to 69 and 80 from there on.
    static unsigned char intensity(int aScan, int row)
    {
        if (row < ilm(aScan))
            return 12;
        if (row < ilm(aScan) + 10)
            return 175;
        if (row < ise(aScan))
            return 35;
        if (row < ise(aScan) + 5)
            return 205;
        if (row < irpe(aScan))
            return 70;
        if (row < kBM - druse(aScan))
            return 235;
        // This band is empty where the druse height is 0, because the RPE then already reaches row
        // 69. BM is the step from 235 to 80 in those columns and the weaker step from 150 to 80
        // under the druse.
        if (row < kBM)
            return 150;
        return 80;
    }
};

// Builds a layer from a function of the A-scan, with the same rows in all B-scans. The size
// defaults to that of the drawn scan; other sizes serve to make layers that do not fit it. The
// rows must fit into an unsigned short, so they may not be negative.
LayerMatrixPtr layerOf(const std::function<int(int)>& rowAt, int bScans = DrusenTruth::kBScans,
                       int aScans = DrusenTruth::kAScans)
{
    const auto layer = LayerMatrixPtr::create(bScans, aScans);
    for (int b = 0; b < bScans; ++b)
        for (int a = 0; a < aScans; ++a)
            (*layer)(b, a) = static_cast<unsigned short>(rowAt(a));
    return layer;
}

// Mean distance in rows between the found and the expected boundary, whatever the direction. An
// empty matrix would give 0 / 0, which is NaN and fails the EXPECT_LE checks instead of passing as
// a perfect match.
double meanAbsoluteError(const LayerMatrix& found, const std::function<int(int)>& truth)
{
    double sum = 0.0;
    for (unsigned b = 0; b < found.rows(); ++b)
        for (unsigned a = 0; a < found.columns(); ++a)
            sum += std::abs(static_cast<int>(found(b, a)) - truth(static_cast<int>(a)));
    return sum / (found.rows() * found.columns());
}

// Makes a loaded scan and paints the same known retina into all its B-scans. The pattern goes into
// the layout unchanged; the failure tests pass Star to get a scan that both searches refuse.
OCTScanPtr drawnScan(const QString& pattern = QStringLiteral("Volume"))
{
    test::TestScanLayout layout;
    layout.pattern = pattern;
    layout.bScans = DrusenTruth::kBScans;
    layout.aScans = DrusenTruth::kAScans;
    layout.rows = DrusenTruth::kRows;
    const OCTScanPtr scan = test::makeScan(layout);
    // The images are loaded before they are painted, so that the searches read the drawing and not
    // the pixels the scan was made with.
    scan->ensureLoaded();
    for (const krv::ImagePtr& image : scan->getBScanImages()) {
        // The buffer is taken as one byte per pixel with exactly kAScans bytes per row: A-scan 5
        // of row 2 is byte 2 x 24 + 5 = 53. Padding at the end of the rows would shear the
        // picture.
        auto* pixels = static_cast<unsigned char*>(image->getData());
        for (int row = 0; row < DrusenTruth::kRows; ++row)
            for (int a = 0; a < DrusenTruth::kAScans; ++a)
                pixels[row * DrusenTruth::kAScans + a] = DrusenTruth::intensity(a, row);
    }
    return scan;
}

// The slots run in the test's thread, so the watcher speaks directly.
class DrusenStepsTest : public ::testing::Test
{
protected:
    // Status texts, failures and success go into the one list, said, in the order they arrive, so
    // that a test can check what was reported first and last. The percentages are kept apart in
    // progress.
    DrusenStepsTest()
    {
        QObject::connect(watcher.data(), &SegWatcher::statusChanged,
                         [this](const QString& text) { said << "status:" + text; });
        QObject::connect(watcher.data(), &SegWatcher::segmentationFailure,
                         [this](const QString& text) { said << "failure:" + text; });
        QObject::connect(watcher.data(), &SegWatcher::segmentationSuccess,
                         [this] { said << "success"; });
        QObject::connect(watcher.data(), &SegWatcher::segmentationProgress,
                         [this](int percent) { progress << percent; });
        // The run consists of this one step, which is why a single slot call can end in success.
        // Tests that call a slot several times repeat reset and addStep before each call.
        watcher->addStep();
    }

    // The default argument is evaluated at each call, so a call without a scan gets a freshly
    // painted one of its own.
    OCTScanSegPtr segmentation(const OCTScanPtr& scan = drawnScan())
    {
        return OCTScanSegPtr(new OCTScanSegmentation(scan));
    }

    // Returns void because ASSERT_TRUE leaves the function it stands in with a plain return. A
    // refused layer therefore fails the test but does not stop the caller.
    static void setLayer(const OCTScanSegPtr& octSeg, const LayerMatrixPtr& layer,
                         const LayerNamePtr& name)
    {
        ASSERT_TRUE(octSeg->setVolumeLayer(layer, name));
    }

    // What the coarse and ILM steps leave for the BM step: ISeCoarse a few
    // rows above the pigment epithelium, ILM in place.
    OCTScanSegPtr readyForBM(const OCTScanPtr& scan = drawnScan())
    {
        OCTScanSegPtr octSeg = segmentation(scan);
        // The coarse boundary is row 52 at A-scan 0 and row 43 at A-scan 12. Searching 50 rows
        // down from there includes BM at row 70 in both: 52 + 50 = 102 is cut to the last row, 95,
        // and 43 + 50 = 93 still fits.
        setLayer(octSeg, layerOf([](int a) { return DrusenTruth::ise(a) + 2; }),
                 std::make_shared<LayerNameISeCoarse>());
        setLayer(octSeg, layerOf(DrusenTruth::ilm), std::make_shared<LayerNameILM>());
        return octSeg;
    }

    OCTScanSegPtr readyForISeIRPE()
    {
        OCTScanSegPtr octSeg = segmentation();
        // BM is set where it is drawn, so errors of the BM search cannot reach the ISe and IRPE
        // step.
        setLayer(octSeg, layerOf([](int) { return DrusenTruth::kBM; }),
                 std::make_shared<LayerNameBM>());
        setLayer(octSeg, layerOf(DrusenTruth::ilm), std::make_shared<LayerNameILM>());
        return octSeg;
    }

    // Compares ids, because the name objects are made anew for each use and their pointers would
    // differ for the same layer.
    static bool hasLayer(const OCTScanSegPtr& octSeg, const QString& id)
    {
        for (const LayerNamePtr& name : octSeg->getAllLayerNames())
            if (name->getId() == id)
                return true;
        return false;
    }

    // Gives the first logged failure without its mark of eight characters, or a null string when
    // there is none. Later failures are not seen, so the log has to be cleared between cases.
    QString failure() const
    {
        for (const QString& entry : said)
            if (entry.startsWith("failure:"))
                return entry.mid(8);
        return QString();
    }

    // Has to stay declared before worker: members are built in the order of declaration, and
    // worker is initialised with this pointer.
    QSharedPointer<SegWatcher> watcher = QSharedPointer<SegWatcher>::create();
    SegWorker worker{watcher};
    QStringList said;
    QList<int> progress;
};

// Below the coarse boundary at A-scan 12, bright lies above dark at row 46 (205 to 70), at row 61
// (235 to 150) and at row 70 (150 to 80). BM is the weakest of the three, so taking the strongest
// edge column by column would miss it under the druse.
TEST_F(DrusenStepsTest, BMIsFoundUnderTheDruseAndReportedAsOneStep)
{
    const OCTScanSegPtr octSeg = readyForBM();
    worker.segmentBMFine(octSeg);

    ASSERT_EQ(failure(), QString());
    const LayerMatrixPtr bm = octSeg->getVolumeLayer(std::make_shared<LayerNameBM>());
    EXPECT_LE(meanAbsoluteError(*bm, [](int) { return DrusenTruth::kBM; }), 1.0);
    EXPECT_EQ(said.first(), "status:Start Bruch's Membrane segmentation");
    EXPECT_TRUE(said.contains("status:Setting layers"));
    EXPECT_EQ(said.mid(said.size() - 2),
              QStringList({"status:Finished BM segmentation", "success"}));
    // Needed before last() is read, and with three entries the closing 100 is a report of its own,
    // apart from the opening 0 and 10.
    ASSERT_GE(progress.size(), 3);
    EXPECT_EQ(progress.mid(0, 2), QList<int>({0, 10}));
    EXPECT_EQ(progress.last(), 100);
}

TEST_F(DrusenStepsTest, ISeAndIRPEFollowTheDruseAtTheirDistance)
{
    const OCTScanSegPtr octSeg = readyForISeIRPE();
    // The search names the terms it adds on standard output. The capture ends before the first
    // assertion, since an early return would leave it open and the next capture in the program
    // would fail.
    testing::internal::CaptureStdout();
    worker.segmentISeIRPEFineDrusen(octSeg);
    const std::string console = testing::internal::GetCapturedStdout();

    ASSERT_EQ(failure(), QString());
    const LayerMatrixPtr ise = octSeg->getVolumeLayer(std::make_shared<LayerNameISe>());
    const LayerMatrixPtr irpe = octSeg->getVolumeLayer(std::make_shared<LayerNameIRPE>());
    EXPECT_LE(meanAbsoluteError(*ise, DrusenTruth::ise), 1.0);
    EXPECT_LE(meanAbsoluteError(*irpe, DrusenTruth::irpe), 1.0);
    // The bounds are checked cell by cell, because the mean errors above could hide a few columns
    // that break them.
    for (unsigned b = 0; b < ise->rows(); ++b) {
        for (unsigned a = 0; a < ise->columns(); ++a) {
            const int distance = (*irpe)(b, a) - (*ise)(b, a);
            EXPECT_GE(distance, 6) << "B-scan " << b << ", A-scan " << a;
            EXPECT_LE(distance, 16) << "B-scan " << b << ", A-scan " << a;
        }
    }
    EXPECT_EQ(said.first(), "status:Start ISe and IRPE segmentation");
    EXPECT_EQ(said.mid(said.size() - 2),
              QStringList({"status:Finished ISe and  segmentation", "success"}));
    // The run ended with this step, so its closing progress is not reported.
    EXPECT_LT(progress.last(), 100);

    // The protocol's record pulls ISe to IRPE and IRPE to BM only.
    EXPECT_NE(console.find("adding shape reg ISe"), std::string::npos);
    EXPECT_NE(console.find("adding shape reg IRPE"), std::string::npos);
    EXPECT_NE(console.find("adding inter surf regularization between ISe and IRPE"),
              std::string::npos);
    EXPECT_EQ(console.find("adding inter surf regularization between ISe and BM"),
              std::string::npos);
    EXPECT_NE(console.find("adding inter surf regularization between IRPE and BM"),
              std::string::npos);
}

TEST_F(DrusenStepsTest, ACoarseBoundaryAtTheImageBottomStillGivesABoundaryInTheImage)
{
    const OCTScanSegPtr octSeg = segmentation();
    // Even A-scans start at row 95, the last of the image, and odd ones at row 94. Both end up
    // with the range 93 to 95, as two rows are kept above the last one.
    setLayer(octSeg, layerOf([](int a) { return DrusenTruth::kRows - 1 - a % 2; }),
             std::make_shared<LayerNameISeCoarse>());
    setLayer(octSeg, layerOf(DrusenTruth::ilm), std::make_shared<LayerNameILM>());
    worker.segmentBMFine(octSeg);

    ASSERT_EQ(failure(), QString());
    const LayerMatrixPtr bm = octSeg->getVolumeLayer(std::make_shared<LayerNameBM>());
    for (unsigned b = 0; b < bm->rows(); ++b) {
        for (unsigned a = 0; a < bm->columns(); ++a) {
            // Rows 93 and 94 are accepted; row 95, the end of the range, is not.
            EXPECT_GE((*bm)(b, a), DrusenTruth::kRows - 3);
            EXPECT_LE((*bm)(b, a), DrusenTruth::kRows - 2);
        }
    }
}

TEST_F(DrusenStepsTest, BoundariesOfIseAndIRPEStayInTheImageWhenILMLiesAtItsBottom)
{
    const OCTScanSegPtr octSeg = segmentation();
    // BM at row 92 and ILM at row 91 are one row apart, while ISe and IRPE need at least 6 between
    // them. Both cannot fit in there, so the test asks for rows inside the image and not for a
    // particular position.
    setLayer(octSeg, layerOf([](int) { return DrusenTruth::kRows - 4; }),
             std::make_shared<LayerNameBM>());
    setLayer(octSeg, layerOf([](int) { return DrusenTruth::kRows - 5; }),
             std::make_shared<LayerNameILM>());
    worker.segmentISeIRPEFineDrusen(octSeg);

    ASSERT_EQ(failure(), QString());
    for (const LayerNamePtr& name : {LayerNamePtr(std::make_shared<LayerNameISe>()),
                                     LayerNamePtr(std::make_shared<LayerNameIRPE>())}) {
        const LayerMatrixPtr layer = octSeg->getVolumeLayer(name);
        for (unsigned b = 0; b < layer->rows(); ++b)
            for (unsigned a = 0; a < layer->columns(); ++a)
                EXPECT_LT((*layer)(b, a), DrusenTruth::kRows) << name->getId().toStdString();
    }
}

// The range runs from the coarse row to 50 rows below it, with the bottom cut at the last row and
// the top raised where fewer than two rows would remain. With 100 rows, 49 gives 49 to 99 uncut,
// 60 would end at 110 and is cut to 99, and 98 would leave one row, so its top moves to 97.
TEST(DrusenSearchRangeTest, BMIsSearchedFromTheCoarseBoundaryTo50RowsBelowWithinTheImage)
{
    struct Case
    {
        unsigned coarse;
        unsigned short top;
        unsigned short bottom;
    };
    const unsigned rows = 100;
    const Case cases[] = {
        {0, 0, 50},    {20, 20, 70},  {48, 48, 98}, {49, 49, 99}, {60, 60, 99},
        {97, 97, 99},  // exactly two rows left above the cap
        {98, 97, 99},  // clipped: moved up to keep two rows
        {99, 97, 99},  {140, 97, 99}, // beyond the image
    };
    for (const Case& c : cases) {
        const auto coarse = LayerMatrixPtr::create(1, 1);
        (*coarse)(0, 0) = static_cast<unsigned short>(c.coarse);
        const auto top = LayerMatrixPtr::create(1, 1);
        const auto bottom = LayerMatrixPtr::create(1, 1);
        DrusenSearch::bmSearchRange(coarse, top, bottom, rows);
        EXPECT_EQ((*top)(0, 0), c.top) << "coarse " << c.coarse;
        EXPECT_EQ((*bottom)(0, 0), c.bottom) << "coarse " << c.coarse;
    }
}

// The bottom is first cut to the cap, then the top is moved to two rows above it if it lies closer
// or below. For 63 to 66 with cap 64 the bottom becomes 64 and the top 62; the reversed 15 to 10
// becomes 8 to 10. The top stops at row 0, so a bottom of 1 or 0 leaves less than two rows.
TEST(DrusenSearchRangeTest, RangesAreKeptTwoRowsHighAndInsideTheCap)
{
    struct Case
    {
        unsigned short top;
        unsigned short bottom;
        unsigned short expectedTop;
        unsigned short expectedBottom;
    };
    const Case cases[] = {
        {10, 20, 10, 20}, // untouched
        {10, 12, 10, 12}, // two rows: enough
        {10, 11, 9, 11},  {10, 10, 8, 10}, {15, 10, 8, 10}, // too small or reversed
        {60, 70, 60, 64}, // bottom past the cap
        {63, 66, 62, 64}, {1, 1, 0, 1},     {0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const auto top = LayerMatrixPtr::create(1, 1);
        const auto bottom = LayerMatrixPtr::create(1, 1);
        (*top)(0, 0) = c.top;
        (*bottom)(0, 0) = c.bottom;
        DrusenSearch::keepRangesSearchable(top, bottom, 64);
        EXPECT_EQ((*top)(0, 0), c.expectedTop) << c.top << ".." << c.bottom;
        EXPECT_EQ((*bottom)(0, 0), c.expectedBottom) << c.top << ".." << c.bottom;
    }
}

TEST_F(DrusenStepsTest, BMStepFailuresNameTheFailedPartAndWriteNothing)
{
    struct Case
    {
        const char* name;
        std::function<OCTScanSegPtr()> make;
        QString failureStart;
        QString failureEnd;
    };
    // A star scan gets as far as the search, whose refusal arrives behind the line "Segmentation
    // failed."; a null segmentation is already refused by the worker's slot, as the two prefixes
    // show.
    const Case cases[] = {
        {"no coarse layer",
         [&] {
             OCTScanSegPtr octSeg = segmentation();
             setLayer(octSeg, layerOf(DrusenTruth::ilm), std::make_shared<LayerNameILM>());
             return octSeg;
         },
         "Could get the ILM or RPE coarse layers.\n", ""},
        {"star scan", [&] { return readyForBM(drawnScan(QStringLiteral("Star"))); },
         "Segmentation failed.\n" + kSearchPrefix + "segmentBMFinePrivate: ",
         "Trying to segment Star OCT scan pattern, but only volumes and straight and circular "
         "bScans can be segmented"},
        {"no segmentation", [] { return OCTScanSegPtr(); },
         kWorkerPrefix + "segmentBMFine: OCT segmentation is null.", ""},
    };
    for (const Case& c : cases) {
        // The cases share one watcher and one log. Without clearing them, failure() would return
        // the text of an earlier case, as it stops at the first failure it finds.
        SCOPED_TRACE(c.name);
        watcher->reset();
        watcher->addStep();
        said.clear();
        const OCTScanSegPtr octSeg = c.make();
        worker.segmentBMFine(octSeg);
        const QString text = failure();
        EXPECT_TRUE(text.startsWith(c.failureStart)) << text.toStdString();
        EXPECT_TRUE(text.endsWith(c.failureEnd)) << text.toStdString();
        // The last case has no segmentation to look into. In the others a failed step must not
        // have left a BM layer behind.
        if (octSeg) {
            EXPECT_FALSE(hasLayer(octSeg, "BM"));
        }
    }
}

TEST_F(DrusenStepsTest, ISeIRPEStepFailuresNameTheFailedPartAndWriteNothing)
{
    struct Case
    {
        const char* name;
        std::function<OCTScanSegPtr()> make;
        QString failureStart;
        QString failureEnd;
    };
    // BM and ILM are both required, and the text is the same whichever is absent. The star scan
    // gets both layers, so that its pattern is what makes the step fail.
    const Case cases[] = {
        {"no BM layer",
         [&] {
             OCTScanSegPtr octSeg = segmentation();
             setLayer(octSeg, layerOf(DrusenTruth::ilm), std::make_shared<LayerNameILM>());
             return octSeg;
         },
         "Could not get the required layers.\n", ""},
        {"no ILM layer",
         [&] {
             OCTScanSegPtr octSeg = segmentation();
             setLayer(octSeg, layerOf([](int) { return DrusenTruth::kBM; }),
                      std::make_shared<LayerNameBM>());
             return octSeg;
         },
         "Could not get the required layers.\n", ""},
        {"star scan",
         [&] {
             OCTScanSegPtr octSeg = segmentation(drawnScan(QStringLiteral("Star")));
             setLayer(octSeg, layerOf([](int) { return DrusenTruth::kBM; }),
                      std::make_shared<LayerNameBM>());
             setLayer(octSeg, layerOf(DrusenTruth::ilm), std::make_shared<LayerNameILM>());
             return octSeg;
         },
         "Segmentation failed.\n", "not implemented for OCT scan pattern Star."},
        {"no segmentation", [] { return OCTScanSegPtr(); },
         kWorkerPrefix + "segmentISeIRPEFineDrusen: OCT segmentation is null.", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        watcher->reset();
        watcher->addStep();
        said.clear();
        const OCTScanSegPtr octSeg = c.make();
        worker.segmentISeIRPEFineDrusen(octSeg);
        const QString text = failure();
        EXPECT_TRUE(text.startsWith(c.failureStart)) << text.toStdString();
        EXPECT_TRUE(text.endsWith(c.failureEnd)) << text.toStdString();
        if (octSeg) {
            // The step writes two layers, so each is checked: a failure must not leave one of them
            // without the other.
            EXPECT_FALSE(hasLayer(octSeg, "ISe"));
            EXPECT_FALSE(hasLayer(octSeg, "IRPE"));
        }
    }
}

// Layers the slots cannot hand over, as the segmentation item reads every
// layer at the scan's size.
TEST_F(DrusenStepsTest, TheSearchesRefuseMissingAndMismatchedLayers)
{
    const OCTScanPtr scan = drawnScan();
    // Makes a flat layer of the scan's size at row 40. Each call gives a new matrix, so a target
    // of one case cannot turn up as an input of another.
    const auto good = [] { return layerOf([](int) { return 40; }); };
    const LayerMatrixPtr none;
    // Filled in a lambda that is called on the spot, so that the record can be const. The ISe and
    // IRPE cases pass it as well, since they are expected to stop at a missing layer.
    const OuterStepProps bmProps = [&] {
        OuterStepProps props;
        props.setMaskMatrix(segmentation(scan)->getSegmentationMask()->getMaskMatrix());
        props.setShapeRegBM(true, 4000, 800);
        return props;
    }();
    DrusenSearch search(watcher);
    struct Case
    {
        const char* name;
        std::function<void()> run;
        QString text;
    };
    // The whole text is compared, so each case also checks which layer is named. The two ILM cases
    // pass 2 x 24 and 3 x 5 cells against the 3 x 24 of the scan and the coarse layer.
    const Case cases[] = {
        {"coarse", [&] { search.segmentBMFine(none, good(), good(), scan, bmProps); },
         kSearchPrefix + "segmentBMFinePrivate: RPE coarse layer is null."},
        {"ILM", [&] { search.segmentBMFine(good(), none, good(), scan, bmProps); },
         kSearchPrefix + "segmentBMFinePrivate: ILM layer is null."},
        {"target", [&] { search.segmentBMFine(good(), good(), none, scan, bmProps); },
         kSearchPrefix + "segmentBMFinePrivate: target BM layer is null."},
        {"scan", [&] { search.segmentBMFine(good(), good(), good(), OCTScanPtr(), bmProps); },
         kSearchPrefix + "segmentBMFinePrivate: OCT scan is null."},
        {"ILM rows",
         [&] {
             search.segmentBMFine(good(), layerOf([](int) { return 40; }, 2), good(), scan,
                                  bmProps);
         },
         kSearchPrefix + "segmentBMFinePrivate: ILM layer row size mismatch."},
        {"ILM columns",
         [&] {
             search.segmentBMFine(good(), layerOf([](int) { return 40; }, 3, 5), good(), scan,
                                  bmProps);
         },
         kSearchPrefix + "segmentBMFinePrivate: ILM layer column size mismatch."},
        {"BM for ISe",
         [&] { search.segmentISeIRPEFine(good(), none, good(), good(), scan, bmProps); },
         kSearchPrefix + "segmentISeIRPEFinePrivate: BM layer is null."},
        {"ISe target",
         [&] { search.segmentISeIRPEFine(good(), good(), none, good(), scan, bmProps); },
         kSearchPrefix + "segmentISeIRPEFinePrivate: target ISe layer is null."},
        {"IRPE target",
         [&] { search.segmentISeIRPEFine(good(), good(), good(), none, scan, bmProps); },
         kSearchPrefix + "segmentISeIRPEFinePrivate: target IRPE layer is null."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.run();
            // Reached when the call returns normally; the loop then goes on with the next case. An
            // exception of another type is not caught here and ends the test.
            ADD_FAILURE() << "no exception";
        } catch (const krv::Assertion& error) {
            EXPECT_EQ(QString::fromUtf8(error.what()), c.text);
        }
    }

    // A coarse layer of another size is refused by the range computation.
    EXPECT_THROW(search.segmentBMFine(layerOf([](int) { return 40; }, 2), good(), good(), scan,
                                      bmProps),
                 krv::Assertion);
}

TEST_F(DrusenStepsTest, AnAbortWhileTheGraphIsSolvedLeavesTheSegmentationAsItWas)
{
    for (const bool bmStep : {true, false}) {
        SCOPED_TRACE(bmStep ? "BM" : "ISe and IRPE");
        watcher->reset();
        watcher->addStep();
        said.clear();
        const OCTScanSegPtr octSeg = bmStep ? readyForBM() : readyForISeIRPE();
        // This handler is connected after the fixture's own, so "Solving graph" is logged before
        // the abort adds its entries. It runs inside the signal, which means the abort is set
        // before the step goes on.
        const QMetaObject::Connection stop =
            QObject::connect(watcher.data(), &SegWatcher::statusChanged, [&](const QString& text) {
                if (text == "Solving graph")
                    watcher->abort();
            });
        if (bmStep)
            worker.segmentBMFine(octSeg);
        else
            worker.segmentISeIRPEFineDrusen(octSeg);
        // Otherwise the handler would still be connected in the second pass, and the watcher would
        // be aborted twice.
        QObject::disconnect(stop);

        EXPECT_EQ(said.last(), "status:Aborting segmentation");
        // Only the abort itself is reported, no failure of the step.
        EXPECT_EQ(failure(), "Segmentation was aborted.");
        EXPECT_FALSE(said.contains("success"));
        // For the first step BM is the output and must be absent; for the second it is an input
        // set beforehand and must still be there.
        EXPECT_EQ(hasLayer(octSeg, "BM"), !bmStep);
        EXPECT_FALSE(hasLayer(octSeg, "ISe"));
        EXPECT_FALSE(hasLayer(octSeg, "IRPE"));
    }
}

// Disabled groups of the record add neither their term nor their line; the
// edge estimate grows by one per shape-regularised layer.
TEST_F(DrusenStepsTest, TheISeIRPESearchAddsOnlyTheEnabledGroups)
{
    const std::string shapeISe = "adding shape reg ISe";
    const std::string shapeIRPE = "adding shape reg IRPE";
    const std::string iseIrpe = "adding inter surf regularization between ISe and IRPE";
    const std::string iseBM = "adding inter surf regularization between ISe and BM";
    const std::string irpeBM = "adding inter surf regularization between IRPE and BM";
    struct Case
    {
        const char* name;
        std::function<void(OuterStepProps&)> change;
        std::vector<std::string> present;
        std::vector<std::string> absent;
        // Factor in the search's edge estimate: 5, plus 1 for each of ISe and IRPE whose shape
        // regularisation is on. Distance terms do not count, so the third case keeps 6 although it
        // adds ISe to BM.
        double edgesPerNode;
    };
    const Case cases[] = {
        {"protocol", [](OuterStepProps&) {}, {shapeISe, shapeIRPE, iseIrpe, irpeBM}, {iseBM}, 7.0},
        {"no shape regularisation",
         [](OuterStepProps& p) {
             p.setShapeRegISe(false, 900, 0);
             p.setShapeRegIRPE(false, 900, 0);
         },
         {iseIrpe, irpeBM}, {shapeISe, shapeIRPE, iseBM}, 5.0},
        {"ISe shape only, all distance terms",
         [](OuterStepProps& p) {
             p.setShapeRegIRPE(false, 900, 0);
             p.setDistRegISeBM(true, 0.5f);
         },
         {shapeISe, iseIrpe, iseBM, irpeBM}, {shapeIRPE}, 6.0},
    };
    const OCTScanPtr scan = drawnScan();
    const OCTScanSegPtr octSeg = segmentation(scan);
    // Both layers stay the same for all cases; the comparison of node counts below relies on it.
    const LayerMatrixPtr bm = layerOf([](int) { return 60; });
    const LayerMatrixPtr ilm = layerOf([](int) { return 2; });
    // The graph reserves edges per node x 1.1 x nodes, and the nodes are
    // the same in every case.
    std::vector<double> nodes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OuterStepProps props = stepSettings::iseIrpeFineDrusen(
            octSeg->getSegmentationMask()->getMaskMatrix());
        c.change(props);
        // The targets start out empty, so the 3 rows and 24 columns checked at the end are set by
        // the search.
        const auto ise = LayerMatrixPtr::create();
        const auto irpe = LayerMatrixPtr::create();
        testing::internal::CaptureStdout();
        DrusenSearch(watcher).segmentISeIRPEFine(ilm, bm, ise, irpe, scan, props);
        const std::string console = testing::internal::GetCapturedStdout();
        for (const std::string& line : c.present)
            EXPECT_NE(console.find(line), std::string::npos) << line;
        for (const std::string& line : c.absent)
            EXPECT_EQ(console.find(line), std::string::npos) << line;
        const std::size_t edges = console.find("nEdges: ");
        ASSERT_NE(edges, std::string::npos);
        // Skips the 8 characters of "nEdges: " and works back from the edges to the nodes. For
        // 1000 nodes the cases would print 7700, 5500 and 6600, and dividing by 7.7, 5.5 and 6.6
        // gives 1000 each time. A wrong factor shows as a node count that differs from the first
        // case.
        nodes.push_back(std::stod(console.substr(edges + 8)) / (c.edgesPerNode * 1.1));
        EXPECT_NEAR(nodes.back(), nodes.front(), 1.0);
        EXPECT_EQ(ise->rows(), 3u);
        EXPECT_EQ(irpe->columns(), 24u);
    }
}

TEST_F(DrusenStepsTest, ISeAndIRPEKeepTheirHardDistanceWhenBMSitsOnTheISeBand)
{
    // BM on the lower edge of the ISe band squeezes both ranges up against
    // bright bands; the soft ISe-IRPE pull (below the hard minimum) must not
    // leave IRPE above or too close to ISe.
    const OCTScanPtr scan = drawnScan();
    const OCTScanSegPtr octSeg = segmentation(scan);
    // At A-scan 12 this puts BM at row 46. With ISe on its drawn row 41, the hard minimum of 6
    // places IRPE at row 47 or lower, already below BM. The drawn rows are therefore no measure
    // here, and the distance alone is checked.
    const LayerMatrixPtr bm = layerOf([](int a) { return DrusenTruth::ise(a) + 5; });
    const LayerMatrixPtr ilm = layerOf(DrusenTruth::ilm);
    const OuterStepProps props =
        stepSettings::iseIrpeFineDrusen(octSeg->getSegmentationMask()->getMaskMatrix());
    const auto ise = LayerMatrixPtr::create();
    const auto irpe = LayerMatrixPtr::create();
    DrusenSearch(watcher).segmentISeIRPEFine(ilm, bm, ise, irpe, scan, props);
    // The sizes are asserted first, since the loops below would pass without a single check on an
    // empty matrix.
    ASSERT_EQ(ise->rows(), static_cast<unsigned>(DrusenTruth::kBScans));
    ASSERT_EQ(irpe->columns(), static_cast<unsigned>(DrusenTruth::kAScans));
    for (unsigned b = 0; b < ise->rows(); ++b) {
        for (unsigned a = 0; a < ise->columns(); ++a) {
            const int distance = static_cast<int>((*irpe)(b, a)) - static_cast<int>((*ise)(b, a));
            EXPECT_GE(distance, 6) << "B-scan " << b << ", A-scan " << a;
            EXPECT_LE(distance, 16) << "B-scan " << b << ", A-scan " << a;
        }
    }
}

// The drusen protocol with the steps before BM standing in for the coarse
// and ILM searches (they write what those leave behind: ISeCoarse a few rows
// above the ISe band, ILM) and the inner step finishing at once; the BM and
// the ISe and IRPE steps are the real ones, run in the interface's thread.
class OuterDrusenWorker : public SegWorker
{
public:
    using SegWorker::SegWorker;

protected:
    void runCoarse(const OCTScanSegPtr& octSeg) override
    {
        // Gives row 47 at A-scan 0 and row 38 at A-scan 12, so BM at row 70 lies within the 50
        // rows searched below it in both.
        writeLayer(octSeg, "Coarse", [](int a) { return DrusenTruth::ise(a) - 3; },
                   std::make_shared<LayerNameISeCoarse>());
    }
    // The three flags are ignored: the drawn ILM is written whatever the caller asks for.
    void runILMFine(const OCTScanSegPtr& octSeg, bool, bool, bool) override
    {
        writeLayer(octSeg, "ILMFine", DrusenTruth::ilm, std::make_shared<LayerNameILM>());
    }
    // Writes no layer but still begins and finishes its step, so that the run can come to its end.
    void runInnerHumanHealthy(const OCTScanSegPtr& octSeg) override
    {
        SegStepFrame frame(watcher(), __FILE__, "OuterDrusenWorker::runInnerHumanHealthy");
        if (frame.begin(octSeg, "Start inner"))
            frame.finish("Finished inner");
    }

private:
    // Acts as a proper step of the run. Nothing is written when begin declines, and finish is
    // called only after guard reports that the write went through, so a failed write does not
    // count as a finished step.
    void writeLayer(const OCTScanSegPtr& octSeg, const QString& step,
                    const std::function<int(int)>& rows, const LayerNamePtr& name)
    {
        SegStepFrame frame(watcher(), __FILE__, "OuterDrusenWorker::writeLayer");
        if (!frame.begin(octSeg, "Start " + step))
            return;
        if (frame.guard("Could not set " + step + ".",
                        [&] { octSeg->setVolumeLayer(layerOf(rows), name); }))
            frame.finish("Finished " + step);
    }
};

TEST(DrusenOuterStepsTest, TheOuterBoundariesOfTheProtocolFollowTheDruse)
{
    // The interface gets its worker from this factory, which is how the overridden steps come into
    // an otherwise real run.
    SegInterface segInterface([](QSharedPointer<SegWatcher> watcher) {
        return QSharedPointer<OuterDrusenWorker>::create(std::move(watcher))
            .staticCast<SegWorker>();
    });
    QStringList ends;
    QList<int> progress;
    QObject::connect(&segInterface, &SegInterface::segmentationSuccess, [&] { ends << "success"; });
    QObject::connect(&segInterface, &SegInterface::segmentationFailure,
                     [&](const QString& text) { ends << "failure:" + text; });
    QObject::connect(&segInterface, &SegInterface::segmentationProgress,
                     [&](int percent) { progress << percent; });

    const OCTScanSegPtr octSeg(new OCTScanSegmentation(drawnScan()));
    segInterface.runDrusenProtocol(octSeg, false, false);
    QElapsedTimer timer;
    timer.start();
    // The steps run in another thread and their signals arrive through this thread's event queue,
    // so waiting without serving it would not see the end. If the time runs out, ends is still
    // empty and the assertion below fails.
    while (ends.isEmpty() && timer.elapsed() < krv::test::patienceMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents();
    }
    ASSERT_EQ(ends, QStringList({"success"}));
    // The percentages of the single steps are joined into one for the run. A value may repeat but
    // must not fall back, not even where one step ends and the next begins.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.last(), 100);

    const LayerMatrixPtr bm = octSeg->getVolumeLayer(std::make_shared<LayerNameBM>());
    const LayerMatrixPtr ise = octSeg->getVolumeLayer(std::make_shared<LayerNameISe>());
    const LayerMatrixPtr irpe = octSeg->getVolumeLayer(std::make_shared<LayerNameIRPE>());
    // ISe and IRPE are searched here from the BM just found instead of the drawn one, so an error
    // in BM can carry over to them. The mean error allowed is 2 rows, against 1 row in the tests
    // of the single steps.
    EXPECT_LE(meanAbsoluteError(*bm, [](int) { return DrusenTruth::kBM; }), 2.0);
    EXPECT_LE(meanAbsoluteError(*ise, DrusenTruth::ise), 2.0);
    EXPECT_LE(meanAbsoluteError(*irpe, DrusenTruth::irpe), 2.0);
    for (unsigned b = 0; b < ise->rows(); ++b) {
        for (unsigned a = 0; a < ise->columns(); ++a) {
            const int distance = (*irpe)(b, a) - (*ise)(b, a);
            EXPECT_TRUE(distance >= 6 && distance <= 16)
                << "B-scan " << b << ", A-scan " << a << ": " << distance;
        }
    }
}

} // namespace
} // namespace krv::oct
