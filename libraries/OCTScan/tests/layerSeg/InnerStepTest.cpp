/*
 * Runs the two inner-layer steps of SegWorker, and the searches behind them, on painted scans
 * whose five boundaries are known row by row. A Truth function gives the boundaries of an A-scan;
 * makeSegmentation() paints the pixels from it and stores its ILM and ISe, the step searches GCL,
 * INL and ONL between them, and expectInnerLayers() compares the result with the same Truth. The
 * fixture's watcher turns the step's signals into strings in said, where the tests read success,
 * failure texts and progress.
 */
#include "layerSeg/InnerStepProps.h"
#include "layerSeg/LayerDistribution.h"
#include "layerSeg/LayerDistributionUtils.h"
#include "layerSeg/RegOCTStacks.h"
#include "layerSeg/SegWorker.h"
#include "layerSeg/StepSettings.h"

#include "data/LayerNameGCL.h"
#include "data/LayerNameILM.h"
#include "data/LayerNameINL.h"
#include "data/LayerNameISe.h"
#include "data/LayerNameONL.h"
#include "data/TestScans.h"

#include "Base/Exception.h"
#include "ExceptionText.h"
#include "ImageLib/Image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace krv::oct {

// Opens the worker's searches to the tests; the prior model can be
// replaced.
class InnerWorker : public SegWorker
{
public:
    using SegWorker::SegWorker;
    using SegWorker::segmentInnerFineConstantPrivate;
    using SegWorker::segmentInnerFineConstrainedPrivate;

    // Set by a test to fill the list in place of the inherited loader; while it is empty, the
    // inherited loader runs. Whatever it captures by reference must live until the step has
    // returned.
    std::function<void(DistributionList&)> priorModel;

protected:
    void loadLayerDistributions(DistributionList& distributions) const override
    {
        if (priorModel)
            priorModel(distributions);
        else
            SegWorker::loadLayerDistributions(distributions);
    }
};

namespace {

using Distributions = LayerDistributionUtils::Distributions;

// The slots report their failures as QString signals and the searches throw exceptions with
// std::string messages, from two source files, hence two prefixes of different type.
const QString kPrefix = QStringLiteral("OCTScan/src/layerSeg/SegWorkerInner.cpp::krv::oct::SegWorker::");
const std::string kSearchPrefix = "OCTScan/src/layerSeg/SegWorkerInnerSearch.cpp::krv::oct::SegWorker::";

// The five boundaries of one A-scan: the first row of the band below each.
struct Column
{
    int ilm = 0;
    int gcl = 0;
    int inl = 0;
    int onl = 0;
    int ise = 0;
};

using Truth = std::function<Column(int bScan, int aScan)>;

// Bands with the polarity each cost function looks for: dark above bright at
// ILM and ISe, bright above dark at GCL, INL and ONL.
int intensity(const Column& c, int row)
{
    // The tests run from the top down, so each band ends where the next boundary begins and the
    // boundaries must be in ascending order. For ILM 20, GCL 26, INL 40, ONL 51 and ISe 75, rows
    // 20 to 25 are 175, rows 26 to 39 are 125, rows 40 to 50 are 75 and rows 51 to 74 are 35.
    if (row < c.ilm)
        return 12;
    if (row < c.gcl)
        return 175;
    if (row < c.inl)
        return 125;
    if (row < c.onl)
        return 75;
    if (row < c.ise)
        return 35;
    // Below ISe follow two bright bands with a darker gap: for ISe at 75, rows 75 to 78, 79 to 81
    // and 82 to 87. A scan therefore needs at least 13 rows from ISe on to hold them whole.
    if (row < c.ise + 4)
        return 205;
    if (row < c.ise + 7)
        return 70;
    if (row < c.ise + 13)
        return 235;
    return 80;
}

// A little fixed noise, the same on every run.
int noise(int b, int a, int row)
{
    // A hash of the position, so the result depends neither on a seed nor on the order of
    // painting. The unsigned product may wrap, which is well defined; its top five bits give 0 to
    // 31, modulo 9 gives 0 to 8, and the result lies between -4 and 4, far below the smallest step
    // of 40 between the bands that meet at the inner boundaries.
    const unsigned h = static_cast<unsigned>(b * 7919 + a * 104729 + row * 1299709) * 2654435761u;
    return static_cast<int>((h >> 27) % 9) - 4;
}

// Mouse-like distances at 3.5 micrometres a row, with a gently waving ILM.
Column mouseColumn(int b, int a)
{
    Column c;
    // ILM stays between rows 18 and 22 and moves at most one row from one A-scan to the next,
    // since the sine changes by less than 0.6 there. ISe lies 55 rows deeper, at 77 at most, so
    // the bands under it still fit into 96 rows.
    c.ilm = 20 + static_cast<int>(std::lround(2.0 * std::sin(0.3 * a + b)));
    c.gcl = c.ilm + 6;
    c.inl = c.gcl + 14;
    c.onl = c.inl + 11;
    c.ise = c.onl + 24;
    return c;
}

InnerDistProps mouseDistances()
{
    // Distances are in micrometres. The means lie within two micrometres of the gaps that
    // mouseColumn() paints: 14 rows of 3.5 are 49 for GCL-INL, against a mean of 50.7. The minima
    // and maxima are given for GCL-INL and INL-ONL alone.
    InnerDistProps d;
    d.ilm2gclDistMean = 19.5f;
    d.ilm2gclDistVarWeight = 0.03f;
    d.gcl2inlDistMean = 50.7f;
    d.gcl2inlDistVarWeight = 0.03f;
    d.inl2onlDistMean = 39.0f;
    d.inl2onlDistVarWeight = 0.03f;
    d.onl2iseDistMean = 85.8f;
    d.onl2iseDistVarWeight = 0.03f;
    d.gcl2inlDistMin = 7.8f;
    d.gcl2inlDistMax = 156.0f;
    d.inl2onlDistMin = 7.8f;
    d.inl2onlDistMax = 156.0f;
    return d;
}

test::TestScanLayout layout(const QString& pattern, int bScans, int aScans, int rows,
                            double axialResolution)
{
    // The axial resolution is in millimetres per row, so 3.5 micrometres are passed as 0.0035.
    // Fields not set here keep the defaults of the layout; HumanVolume sets the lateral steps and
    // the origin itself.
    test::TestScanLayout l;
    l.pattern = pattern;
    l.bScans = bScans;
    l.aScans = aScans;
    l.rows = rows;
    l.axialResolution = axialResolution;
    return l;
}

LayerMatrixPtr layerOf(int bScans, int aScans, const Truth& truth, int Column::*boundary)
{
    // The member pointer picks the boundary, so one Truth serves for each layer. The rows are
    // stored as unsigned short, so a Truth must not give negative ones.
    auto layer = LayerMatrixPtr::create(bScans, aScans);
    for (int b = 0; b < bScans; ++b)
        for (int a = 0; a < aScans; ++a)
            (*layer)(b, a) = static_cast<unsigned short>(truth(b, a).*boundary);
    return layer;
}

// The steps run in the test's thread here; the fixture records what the
// watcher says, as "status:...", "failure:...", "progress:N", "started",
// "success".
class InnerStepTest : public ::testing::Test
{
protected:
    InnerStepTest()
    {
        // These connections name no receiver object, so the lambdas run at once in the thread that
        // emits. The entries of said therefore stand in the order in which the step emitted them,
        // which the checks of first() and last() rely on.
        QObject::connect(watcher.data(), &SegWatcher::statusChanged,
                         [this](const QString& text) { said << "status:" + text; });
        QObject::connect(watcher.data(), &SegWatcher::segmentationStarted, [this] { said << "started"; });
        QObject::connect(watcher.data(), &SegWatcher::segmentationFailure,
                         [this](const QString& text) { said << "failure:" + text; });
        QObject::connect(watcher.data(), &SegWatcher::segmentationSuccess, [this] { said << "success"; });
        QObject::connect(watcher.data(), &SegWatcher::segmentationProgress,
                         [this](int percent) { said << "progress:" + QString::number(percent); });
        // Registers the one step that most tests run. A test that runs another step on the same
        // watcher calls reset() and addStep() again before it, and clears said so that old entries
        // do not count.
        watcher->addStep();
    }

    // A scan painted from the truth, and a segmentation that holds its ILM
    // and ISe, as the earlier steps of a protocol leave it.
    OCTScanSegPtr makeSegmentation(const test::TestScanLayout& l, const Truth& truth,
                                   bool withISe = true)
    {
        const OCTScanPtr scan = test::makeScan(l);
        // The pixels are painted into the images of this scan before the segmentation is built on
        // it, so the step reads the painted bands and not what makeScan() put there.
        paint(scan, truth);
        OCTScanSegPtr seg(new OCTScanSegmentation(scan));
        seg->setVolumeLayer(layerOf(l.bScans, l.aScans, truth, &Column::ilm),
                            std::make_shared<LayerNameILM>());
        if (withISe)
            seg->setVolumeLayer(layerOf(l.bScans, l.aScans, truth, &Column::ise),
                                std::make_shared<LayerNameISe>());
        return seg;
    }

    static void paint(const OCTScanPtr& scan, const Truth& truth)
    {
        // The scan must be loaded before its images are taken, as the loop writes straight into
        // their memory. Pixels are one byte each and stored row by row: row r of A-scan a is at r
        // * aScans + a.
        scan->ensureLoaded();
        const QList<krv::ImagePtr> images = scan->getBScanImages();
        for (int b = 0; b < images.size(); ++b) {
            const krv::ImagePtr& image = images.at(b);
            const int aScans = image->getDimensions().x;
            const int rows = image->getDimensions().y;
            auto* pixels = static_cast<unsigned char*>(image->getData());
            for (int a = 0; a < aScans; ++a) {
                const Column c = truth(b, a);
                for (int r = 0; r < rows; ++r)
                    pixels[r * aScans + a] =
                        static_cast<unsigned char>(std::clamp(intensity(c, r) + noise(b, a, r), 0, 255));
            }
        }
    }

    // Mean absolute error of a found boundary against the truth, in rows.
    static double meanAbsoluteError(const LayerMatrix& found, const Truth& truth,
                                    int Column::*boundary)
    {
        // The mean runs over the A-scans of all B-scans together, so a few outliers can hide in
        // it: 6 wrong by 10 rows among 72 give 0.83. An empty matrix gives 0 / 0, which is NaN and
        // fails the EXPECT_LE of the callers.
        double sum = 0.0;
        for (unsigned b = 0; b < found.rows(); ++b)
            for (unsigned a = 0; a < found.columns(); ++a)
                sum += std::abs(int(found(b, a)) - truth(int(b), int(a)).*boundary);
        return sum / double(found.size());
    }

    static LayerMatrixPtr layer(const OCTScanSegPtr& seg, const LayerNamePtr& name)
    {
        return seg->getVolumeLayer(name);
    }

    static bool hasLayer(const OCTScanSegPtr& seg, const QString& id)
    {
        // Goes through the names instead of asking for the layer, so that a missing layer is a
        // plain false and not an error in the test.
        for (const LayerNamePtr& name : seg->getAllLayerNames())
            if (name->getId() == id)
                return true;
        return false;
    }

    // All three boundaries within 1.5 rows of the truth, and the five in
    // order in every A-scan.
    void expectInnerLayers(const OCTScanSegPtr& seg, const Truth& truth)
    {
        // Without success the new layers may be missing, so the check stops here and prints what
        // the watcher said. ASSERT leaves this method alone: the rest of the calling test still
        // runs.
        ASSERT_TRUE(said.contains("success")) << said.join("\n").toStdString();
        const LayerMatrixPtr ilm = layer(seg, std::make_shared<LayerNameILM>());
        const LayerMatrixPtr gcl = layer(seg, std::make_shared<LayerNameGCL>());
        const LayerMatrixPtr inl = layer(seg, std::make_shared<LayerNameINL>());
        const LayerMatrixPtr onl = layer(seg, std::make_shared<LayerNameONL>());
        const LayerMatrixPtr ise = layer(seg, std::make_shared<LayerNameISe>());
        EXPECT_LE(meanAbsoluteError(*gcl, truth, &Column::gcl), 1.5);
        EXPECT_LE(meanAbsoluteError(*inl, truth, &Column::inl), 1.5);
        EXPECT_LE(meanAbsoluteError(*onl, truth, &Column::onl), 1.5);
        for (unsigned b = 0; b < ilm->rows(); ++b)
            for (unsigned a = 0; a < ilm->columns(); ++a) {
                // The order is strict, so two boundaries on the same row count as an error, even
                // where the mean error is within its limit.
                EXPECT_LT((*ilm)(b, a), (*gcl)(b, a)) << b << "," << a;
                EXPECT_LT((*gcl)(b, a), (*inl)(b, a)) << b << "," << a;
                EXPECT_LT((*inl)(b, a), (*onl)(b, a)) << b << "," << a;
                EXPECT_LT((*onl)(b, a), (*ise)(b, a)) << b << "," << a;
            }
    }

    QStringList progress() const { return said.filter("progress:"); }

    // Must be declared before worker, which is built from it; members are initialised in the order
    // of their declaration.
    QSharedPointer<SegWatcher> watcher = QSharedPointer<SegWatcher>::create();
    InnerWorker worker{watcher};
    QStringList said;
};

// ---- the step with constant distances (mouse protocol) --------------------

TEST_F(InnerStepTest, MouseDistancesFindTheThreeBoundariesOnEveryPattern)
{
    // The step has no pattern check: a circle is searched like a volume.
    for (const QString& pattern : {QStringLiteral("Volume"), QStringLiteral("Circular BScan")}) {
        SCOPED_TRACE(pattern.toStdString());
        // Both patterns share one fixture, so the log and the watcher start afresh here; otherwise
        // success from the volume would pass for success on the circle.
        said.clear();
        watcher->reset();
        watcher->addStep();
        const OCTScanSegPtr seg =
            makeSegmentation(layout(pattern, pattern == "Volume" ? 3 : 1, 24, 96, 0.0035), mouseColumn);
        worker.segmentInnerFineConstant(seg, mouseDistances());
        expectInnerLayers(seg, mouseColumn);
        EXPECT_EQ(said.first(), "started");
        EXPECT_TRUE(said.contains("status:Start inner layer segmentation"));
        EXPECT_TRUE(said.contains("status:Computing search ranges"));
        EXPECT_TRUE(said.contains("status:Regularizing graph"));
        EXPECT_EQ(progress().first(), "progress:0");
        EXPECT_EQ(progress().at(1), "progress:5");
        EXPECT_EQ(progress().last(), "progress:100");
        EXPECT_TRUE(said.contains("status:Finished inner layer segmentation"));
    }
}

TEST_F(InnerStepTest, WithoutSearchRangesTheBoundariesAreSearchedFromILMToISe)
{
    const test::TestScanLayout l = layout("Volume", 2, 20, 96, 0.0035);
    const OCTScanSegPtr seg = makeSegmentation(l, mouseColumn);
    InnerStepProps props = stepSettings::innerFineConstant(
        seg->getSegmentationMask()->getMaskMatrix(), mouseDistances());
    // With the flag off the step must not narrow the search around expected positions, which the
    // missing status text below confirms. The boundaries then have to be found anywhere between
    // ILM and ISe.
    props.setSearchRange(false, 2.7f);
    // The targets start as empty matrices that the search fills. It is called directly here, so
    // nothing is stored in the segmentation and the results are read from these matrices.
    const auto gcl = LayerMatrixPtr::create();
    const auto inl = LayerMatrixPtr::create();
    const auto onl = LayerMatrixPtr::create();
    const InnerDistProps d = mouseDistances();
    worker.segmentInnerFineConstantPrivate(layer(seg, std::make_shared<LayerNameILM>()),
                                           layer(seg, std::make_shared<LayerNameISe>()), gcl, inl,
                                           onl, seg->getOCTScan(), props, d.ilm2gclDistMean,
                                           d.gcl2inlDistMean, d.inl2onlDistMean,
                                           d.onl2iseDistMean, d.gcl2inlDistMin, d.gcl2inlDistMax,
                                           d.inl2onlDistMin, d.inl2onlDistMax);
    EXPECT_FALSE(said.contains("status:Computing search ranges"));
    EXPECT_LE(meanAbsoluteError(*gcl, mouseColumn, &Column::gcl), 1.5);
    EXPECT_LE(meanAbsoluteError(*inl, mouseColumn, &Column::inl), 1.5);
    EXPECT_LE(meanAbsoluteError(*onl, mouseColumn, &Column::onl), 1.5);
}

// The hard GCL-INL bounds are whole rows, truncated: at 3.5 micrometres a
// row the mouse bounds 7.8 and 156 are 2 and 44 rows. Each case paints a
// GCL-INL gap just outside the bound, within reach of the edge filters, so
// that the image pulls the boundaries onto the bound.
TEST_F(InnerStepTest, HardGCLINLBoundsAreTruncatedToWholeRows)
{
    struct Case
    {
        int paintedGap;
        float minimum;
        float maximum;
        int bound; // rows the found gap sticks to
    };
    // The bounds are in micrometres and become rows by division by 3.5. In the third case 59.4 /
    // 3.5 is 16.97, and a painted gap of 14 must come out as 16; rounding would give 17. In the
    // fourth, 160.9 / 3.5 is 45.97 and a painted gap of 47 must shrink to 45.
    const Case cases[] = {
        {1, 7.8f, 156.0f, 2},    // 2.23 rows
        {46, 7.8f, 156.0f, 44},  // 44.57 rows
        {14, 59.4f, 156.0f, 16}, // 16.97 rows: truncated, not rounded
        {47, 7.8f, 160.9f, 45},  // 45.97 rows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paintedGap);
        const Truth truth = [&](int b, int a) {
            Column col;
            col.ilm = 10 + (a + b) % 2;
            col.gcl = col.ilm + 6;
            col.inl = col.gcl + c.paintedGap;
            // The INL-ONL gap of 8 rows lies well inside its own bounds of 2 and 44 rows, so that
            // pair does not interfere when INL is pushed onto the GCL-INL bound.
            col.onl = col.inl + 8;
            col.ise = col.onl + 10;
            return col;
        };
        const test::TestScanLayout l = layout("Volume", 2, 12, 112, 0.0035);
        const OCTScanSegPtr seg = makeSegmentation(l, truth);
        // The image alone decides where the bound does not: no soft terms,
        // the whole span searched.
        InnerStepProps props = stepSettings::innerFineConstant(
            seg->getSegmentationMask()->getMaskMatrix(), mouseDistances());
        props.setSearchRange(false, 2.7f);
        // A soft term would draw the gap toward its mean, 50.7 micrometres or about 14 rows for
        // GCL-INL, and away from the bound under test.
        props.setDistRegILMGCL(false, 1.0f);
        props.setDistRegGCLINL(false, 1.0f);
        props.setDistRegINLONL(false, 1.0f);
        props.setDistRegONLISe(false, 1.0f);
        const auto gcl = LayerMatrixPtr::create();
        const auto inl = LayerMatrixPtr::create();
        const auto onl = LayerMatrixPtr::create();
        worker.segmentInnerFineConstantPrivate(
            layer(seg, std::make_shared<LayerNameILM>()), layer(seg, std::make_shared<LayerNameISe>()),
            gcl, inl, onl, seg->getOCTScan(), props, 19.5f, 50.7f, 39.0f, 85.8f, c.minimum,
            c.maximum, 7.8f, 156.0f);
        ASSERT_EQ(gcl->size(), 24u);
        // Start values outside the possible gaps of a scan with 112 rows, so the first A-scan
        // replaces both.
        int smallest = 1000;
        int largest = -1000;
        for (std::size_t k = 0; k < gcl->size(); ++k) {
            const int gap = int(inl->data()[k]) - int(gcl->data()[k]);
            smallest = std::min(smallest, gap);
            largest = std::max(largest, gap);
        }
        // A painted gap below the bound tests the minimum: no found gap may be smaller, and at
        // least one must lie exactly on it. Otherwise the same holds for the largest gap and the
        // maximum. Painting 1 row against a bound of 2 takes the first branch, 46 against 44 the
        // second.
        if (c.paintedGap < c.bound) {
            EXPECT_EQ(smallest, c.bound);
        } else {
            EXPECT_EQ(largest, c.bound);
        }
    }
}

TEST_F(InnerStepTest, TheSlotReportsMissingLayersAndKeepsTheSegmentation)
{
    const OCTScanSegPtr seg = makeSegmentation(layout("Volume", 2, 8, 96, 0.0035), mouseColumn, false);
    worker.segmentInnerFineConstant(seg, mouseDistances());
    // The failure has two parts: the step's own sentence, then a line break and the message of the
    // error beneath it. The second is matched with its spelling as the library writes it.
    ASSERT_FALSE(said.filter("failure:").isEmpty());
    EXPECT_TRUE(said.last().startsWith("failure:Could not get ISe layer.\n")) << said.last().toStdString();
    EXPECT_TRUE(said.last().contains("Coult not find layer with name ISe"));
    EXPECT_FALSE(hasLayer(seg, "GCL"));

    watcher->reset();
    watcher->addStep();
    said.clear();
    // A null segmentation must end in a failure signal as well, not in an exception that leaves
    // the slot.
    worker.segmentInnerFineConstant(OCTScanSegPtr(), mouseDistances());
    EXPECT_EQ(said.last(),
              "failure:" + kPrefix + "segmentInnerFineConstant: OCT segmentation is null.");
}

// Both searches check their input before they write anything; the texts
// differ in one capital.
TEST_F(InnerStepTest, TheSearchesRefuseMissingInput)
{
    const test::TestScanLayout l = layout("Volume", 2, 8, 96, 0.0035);
    const OCTScanSegPtr seg = makeSegmentation(l, mouseColumn);
    const LayerMatrixPtr ilm = layer(seg, std::make_shared<LayerNameILM>());
    const LayerMatrixPtr ise = layer(seg, std::make_shared<LayerNameISe>());
    const LayerMatrixPtr none;
    const OCTScanPtr scan = seg->getOCTScan();
    const InnerStepProps props =
        stepSettings::innerHumanHealthy(seg->getSegmentationMask()->getMaskMatrix());
    // One matrix stands in for all three targets. That works because each case has to fail before
    // a target is written, and the isEmpty() check after each case would show a write to any of
    // them.
    auto target = LayerMatrixPtr::create();
    struct Case
    {
        LayerMatrixPtr ilm, ise, gcl, inl, onl;
        OCTScanPtr scan;
        std::string constantText;
        std::string constrainedText;
    };
    const Case cases[] = {
        {none, ise, target, target, target, scan, "ILM layer is null.", "ILM layer is null."},
        {ilm, none, target, target, target, scan, "ISe layer is null.", "ISe layer is null."},
        {ilm, ise, none, target, target, scan, "Target GCL layer is null.", "target GCL layer is null."},
        {ilm, ise, target, none, target, scan, "Target INL layer is null.", "target INL layer is null."},
        {ilm, ise, target, target, none, scan, "Target ONL layer is null.", "target ONL layer is null."},
        {ilm, ise, target, target, target, OCTScanPtr(), "OCT scan is null.", "OCT scan is null."},
        // A boundary of another size would be read beyond its end.
        {LayerMatrixPtr::create(2, 7), ise, target, target, target, scan,
         "ILM layer does not match the size of the OCT scan.",
         "ILM layer does not match the size of the OCT scan."},
    };
    // An empty prior list does no harm here: the expected texts name the layers and the scan, so
    // these checks must come before a prior is looked up.
    const Distributions noPriors;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.constantText);
        EXPECT_EQ(krv::test::messageOf<Assertion>([&] {
                      worker.segmentInnerFineConstantPrivate(c.ilm, c.ise, c.gcl, c.inl, c.onl,
                                                             c.scan, props, 19.5f, 50.7f, 39.0f,
                                                             85.8f, 7.8f, 156.0f, 7.8f, 156.0f);
                  }),
                  kSearchPrefix + "segmentInnerFineConstantPrivate: " + c.constantText);
        EXPECT_EQ(krv::test::messageOf<Assertion>([&] {
                      worker.segmentInnerFineConstrainedPrivate(c.ilm, c.ise, c.gcl, c.inl, c.onl,
                                                                c.scan, noPriors, props);
                  }),
                  kSearchPrefix + "segmentInnerFineConstrainedPrivate: " + c.constrainedText);
        EXPECT_TRUE(target->isEmpty());
    }
}

// ---- the step for healthy human eyes -------------------------------------

// Human distances at 3.9 micrometres a row: 66, 70, 64 and 93 micrometres
// are 17, 18, 16 and 24 rows.
Column humanCircleColumn(int b, int a)
{
    Column c;
    // ILM runs between rows 13 and 19 and changes by at most one row per A-scan. ISe lies 75 rows
    // below it, at 94 at most, which leaves room for the bands under it in the 112 rows of the
    // test scans.
    c.ilm = 16 + static_cast<int>(std::lround(3.0 * std::sin(0.25 * a + b)));
    c.gcl = c.ilm + 17;
    c.inl = c.gcl + 18;
    c.onl = c.inl + 16;
    c.ise = c.onl + 24;
    return c;
}

TEST_F(InnerStepTest, ACircleScanIsSearchedWithTheFixedDistancesWithoutThePrior)
{
    const OCTScanSegPtr seg =
        makeSegmentation(layout("Circular BScan", 1, 32, 112, 0.0039), humanCircleColumn);
    worker.segmentInnerHumanHealthy(seg);
    expectInnerLayers(seg, humanCircleColumn);
    // The status text is the sign that the prior was asked for. A circle must do without it, while
    // the volume test below expects the same text.
    EXPECT_FALSE(said.contains("status:Loading layer distribution from disk."));
    EXPECT_EQ(progress().first(), "progress:0");
    EXPECT_EQ(progress().at(1), "progress:5");
    EXPECT_EQ(progress().last(), "progress:100");
    EXPECT_TRUE(said.contains("status:Start human healthy inner layer segmentation"));
    EXPECT_TRUE(said.contains("status:Finished inner layers segmentation"));
}

TEST_F(InnerStepTest, OtherPatternsAndMissingLayersFailAndWriteNothing)
{
    // The layers are present here, so the pattern alone makes the step fail.
    const OCTScanSegPtr star = makeSegmentation(layout("Star", 2, 8, 96, 0.0039), humanCircleColumn);
    worker.segmentInnerHumanHealthy(star);
    EXPECT_EQ(said.last(), "failure:" + kPrefix
                               + "segmentInnerHumanHealthy: Not implemented for OCT scan pattern Star");
    EXPECT_FALSE(hasLayer(star, "GCL"));

    watcher->reset();
    watcher->addStep();
    said.clear();
    const OCTScanSegPtr noISe =
        makeSegmentation(layout("Volume", 2, 8, 96, 0.0039), humanCircleColumn, false);
    worker.segmentInnerHumanHealthy(noISe);
    EXPECT_TRUE(said.last().startsWith("failure:Could not get the required layers.\n"))
        << said.last().toStdString();
    // A volume would use the prior, so the missing text shows that the layers are fetched before
    // the model is loaded.
    EXPECT_FALSE(said.contains("status:Loading layer distribution from disk."));
}

TEST_F(InnerStepTest, AnAbortWhileSolvingLeavesTheLayersAsTheyWere)
{
    // The slot runs inside the emit of the status signal, so the abort is requested while the step
    // is still announcing the solve. This makes the moment of the abort the same on every run,
    // with no second thread or timer.
    QObject::connect(watcher.data(), &SegWatcher::statusChanged, [this](const QString& text) {
        if (text == "Solving graph")
            watcher->abort();
    });
    const OCTScanSegPtr seg =
        makeSegmentation(layout("Circular BScan", 1, 16, 112, 0.0039), humanCircleColumn);
    worker.segmentInnerHumanHealthy(seg);
    EXPECT_EQ(said.last(), "status:Aborting segmentation");
    // The watcher itself says that the run was stopped; the step adds no
    // failure of its own.
    EXPECT_EQ(said.filter("failure:"), QStringList({"failure:Segmentation was aborted."}));
    EXPECT_FALSE(said.contains("success"));
    // The step may store its layers only after the solve has finished; a partial result would
    // leave GCL in place without INL or ONL.
    EXPECT_FALSE(hasLayer(seg, "GCL"));
    EXPECT_FALSE(hasLayer(seg, "INL"));
    EXPECT_FALSE(hasLayer(seg, "ONL"));
}

// A small volume around a foveal pit whose inner boundaries follow the
// model's means around the fovea that the step will find, so that the prior
// and the image agree.
class HumanVolume
{
public:
    static constexpr int kAScans = 120;
    static constexpr int kRows = 128;
    // Close to a device's own A-scan spacing: the inner boundaries may move
    // one row from one A-scan to the next.
    static constexpr double kAScanStep = 0.025;
    static constexpr double kBScanStep = 0.05;

    // The order of the steps matters: the fovea is found from ILM alone, and only then can
    // column() place the deeper boundaries, because their distances depend on the position
    // relative to the fovea. The test later builds a second scan from l, with the same geometry,
    // so the fovea found here holds for it too.
    explicit HumanVolume(const QString& pattern = QStringLiteral("Volume"), int bScans = 3)
        : bScans(bScans)
    {
        LayerDistributionUtils::loadFromXML(priors);
        l = layout(pattern, bScans, kAScans, kRows, 0.0039);
        l.aScanStep = {kAScanStep, 0.0};
        l.bScanStep = {0.0, kBScanStep};
        // Puts the origin of the volume into the middle of three B-scans: A-scan 60 lies at -1.5 +
        // 60 * 0.025 = 0 and B-scan 1 at -0.05 + 0.05 = 0, where ilmAt() has its pit.
        l.origin = {-1.5, -0.05};
        scan = test::makeScan(l);
        scan->ensureLoaded();
        auto ilm = LayerMatrixPtr::create(bScans, kAScans);
        for (int b = 0; b < bScans; ++b)
            for (int a = 0; a < kAScans; ++a)
                (*ilm)(b, a) = static_cast<unsigned short>(ilmAt(b, a));
        const krv::Vector2<double> fovea =
            scan->localizerCoordToVolumeCoord(RegOCTStacks::findFovea(scan, ilm));
        // The volume coordinate has the position across the B-scans in x and the one along the
        // A-scans in y. Swapping the two would shift the prior away from the pit.
        foveaZ = fovea.x;
        foveaX = fovea.y;
    }

    // A shallow pit in the middle of the scan.
    int ilmAt(int b, int a) const
    {
        // The integer halves give the centre: A-scan 60, and B-scan 1 of three or 0 of one, so a
        // single B-scan runs straight through the pit.
        const double x = (a - kAScans / 2) * kAScanStep;
        const double z = (b - bScans / 2) * kBScanStep;
        // Rows count downward, so the pit has the larger row: 32 in the centre and 24 far from it.
        // At 0.3 mm, 12 A-scans away, it is 24 + lround(4.85) = 29.
        return 24 + static_cast<int>(std::lround(8.0 * std::exp(-(x * x + z * z) / (2 * 0.3 * 0.3))));
    }

    // The model's mean distance in rows, at least 3 so that the truth keeps
    // its order at the pit.
    int rowsBetween(const QString& top, const QString& bottom, int b, int a) const
    {
        for (const auto& prior : priors)
            if (prior->getTopLayerName() == top && prior->getBottomLayerName() == bottom) {
                // The model is asked for millimetres relative to the fovea, along the A-scans
                // first and across the B-scans second. The mean comes back in millimetres too:
                // 0.07 / 0.0039 is 17.9, so 18 rows.
                const float mean = prior->getMeanAt(float(a * kAScanStep - foveaX), float(b * kBScanStep - foveaZ));
                return std::max(3, static_cast<int>(std::lround(mean / 0.0039)));
            }
        // ASSERT cannot be used in a method that returns a value. This marks the test as failed
        // and goes on with the smallest gap.
        ADD_FAILURE() << "no prior " << top.toStdString() << "-" << bottom.toStdString();
        return 3;
    }

    Column column(int b, int a) const
    {
        // Each boundary is added onto the one above, so the minimum of 3 rows per gap keeps the
        // five in strict order, with ISe at least 12 rows under ILM.
        Column c;
        c.ilm = ilmAt(b, a);
        c.gcl = c.ilm + rowsBetween("ILM", "GCL", b, a);
        c.inl = c.gcl + rowsBetween("GCL", "INL", b, a);
        c.onl = c.inl + rowsBetween("INL", "ONL", b, a);
        c.ise = c.onl + rowsBetween("ONL", "ISe", b, a);
        return c;
    }

    int bScans;
    Distributions priors;
    test::TestScanLayout l;
    OCTScanPtr scan;
    double foveaX = 0.0;
    double foveaZ = 0.0;
};

TEST_F(InnerStepTest, AVolumeIsSearchedWithThePriorAroundTheFovea)
{
    // A single B-scan has no slice spacing: its prior terms take 1.
    for (const int bScans : {3, 1}) {
        SCOPED_TRACE(bScans);
        said.clear();
        watcher->reset();
        watcher->addStep();
        const HumanVolume volume(bScans == 1 ? "Single BScan" : "Volume", bScans);
        const Truth truth = [&](int b, int a) { return volume.column(b, a); };
        // The bands below ISe end at row ise + 12, so the scan must reach past them. The model
        // decides the depth here, unlike in the columns with fixed gaps; the check looks at the
        // first A-scan.
        ASSERT_LT(truth(0, 0).ise + 14, HumanVolume::kRows);
        const OCTScanSegPtr seg = makeSegmentation(volume.l, truth);
        worker.segmentInnerHumanHealthy(seg);
        expectInnerLayers(seg, truth);
        EXPECT_TRUE(said.contains("status:Loading layer distribution from disk."));
        EXPECT_EQ(progress().mid(0, 3), QStringList({"progress:0", "progress:5", "progress:10"}));
        EXPECT_EQ(progress().last(), "progress:100");
    }
}

TEST_F(InnerStepTest, APriorWithoutTheINLONLPairFailsTheStepAndWritesNothing)
{
    HumanVolume volume;
    const Truth truth = [&](int b, int a) { return volume.column(b, a); };
    const OCTScanSegPtr seg = makeSegmentation(volume.l, truth);
    Distributions priors = volume.priors;
    priors.erase(std::remove_if(priors.begin(), priors.end(),
                                [](const QSharedPointer<LayerDistribution>& p) {
                                    return p->getTopLayerName() == "INL"
                                           && p->getBottomLayerName() == "ONL";
                                }),
                 priors.end());
    // Makes sure that exactly one pair was removed. If the names in the model changed, nothing
    // would be erased and the step would not fail for the reason tested here.
    ASSERT_EQ(priors.size() + 1, volume.priors.size());
    worker.priorModel = [&](Distributions& loaded) { loaded = priors; };
    worker.segmentInnerHumanHealthy(seg);
    // The missing pair is found by name while the search is being set up. The slot puts its own
    // sentence before the message, and none of the three layers may have been stored by then.
    EXPECT_EQ(said.last(), "failure:Could not segment the inner layers.\n"
                           "LayerUtils::getLayerDistributionBetween: the layer between INL and ONL does not exist");
    EXPECT_FALSE(hasLayer(seg, "GCL"));
    EXPECT_FALSE(hasLayer(seg, "INL"));
    EXPECT_FALSE(hasLayer(seg, "ONL"));
}

} // namespace
} // namespace krv::oct
