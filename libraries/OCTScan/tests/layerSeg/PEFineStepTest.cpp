/*
 * Checks the mouse protocol's PE step from the outside in: whole runs through the worker's slot,
 * then the search below it, then the setup that turns micrometres, coarse layer and B-scan spacing
 * into rows, ranges and weights. The whole runs build a segmentation around a known band, call the
 * step, and judge both the layers it wrote and the messages collected in said. The watcher and
 * said live as long as one test, so a test that runs the step several times must clear both
 * between runs. The setup tests need no worker and read the derived values directly.
 */
#include "layerSeg/PEFineFixture.h"

#include "layerSeg/CostFunction.h"
#include "layerSeg/OuterStepProps.h"
#include "layerSeg/PESearchSetup.h"
#include "layerSeg/StepSettings.h"

#include "Base/Exception.h"
#include "ExceptionText.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace krv::oct {
namespace {

// Failure texts are compared whole, source path and method name included. Moving or renaming the
// methods that raise them changes the expected strings here and in the constant below.
const QString kSlotPrefix =
    QStringLiteral("OCTScan/src/layerSeg/SegWorkerPEFine.cpp::krv::oct::SegWorker::");
const QString kConstantSearch =
    QStringLiteral("OCTScan/src/layerSeg/SegWorkerPEFine.cpp::krv::oct::SegWorker::"
                   "segmentPEFineConstantPrivate: ");

// Runs the mouse protocol's PE step on its own.
class PEFineConstantTest : public test::PEFineFixture
{
protected:
    void runMouseStep(const OCTScanSegPtr& seg)
    {
        // Adds the run's step to the watcher right before the call, so tests that reset the
        // watcher between runs need not add one themselves. A test that calls the worker directly
        // has to do this on its own.
        watcher->addStep();
        worker.segmentPEFineConstant(seg, 78.0f, 0.2f, 117.0f, 0.1f);
    }
};

TEST_F(PEFineConstantTest, FindsTheBandOfAMouseVolumeAndWritesISeThenBM)
{
    const test::PEBand band{40, 60}; // 20 rows = 78 micrometres at 3.9 micrometres a row
    const OCTScanSegPtr seg = makeSegmentation(test::peLayout(), band, 3);
    runMouseStep(seg);

    EXPECT_FALSE(failed()) << said.join("\n").toStdString();
    EXPECT_LE(meanAbsoluteError(seg, "ISe", band.top()), 1.5);
    EXPECT_LE(meanAbsoluteError(seg, "BM", band.bottom()), 1.5);
    // The order of the messages matters as well as their presence: "started" opens the run, the
    // finishing status comes second to last, and "success" closes it.
    EXPECT_EQ(said.first(), "started");
    EXPECT_TRUE(said.contains("status:Start RPE segmentation"));
    EXPECT_TRUE(said.contains("status:Setting layers"));
    EXPECT_EQ(said.last(), "success");
    EXPECT_EQ(said.at(said.size() - 2), "status:Finished RPE segmentation");
}

TEST_F(PEFineConstantTest, SingleAndCircularBScansAreSegmented)
{
    for (const QString pattern : {"Single BScan", "Circular BScan"}) {
        SCOPED_TRACE(pattern.toStdString());
        // A fresh copy of the layout for each pattern. With one B-scan there is no neighbour to
        // tie to, so the band has to be found from this slice alone.
        test::TestScanLayout layout = test::peLayout();
        layout.pattern = pattern;
        layout.bScans = 1;
        const test::PEBand band{36, 56};
        const OCTScanSegPtr seg = makeSegmentation(layout, band, -2);
        // Without this the second pattern would be judged together with the first one's messages,
        // and the watcher would carry its state over.
        said.clear();
        watcher->reset();
        runMouseStep(seg);
        EXPECT_FALSE(failed()) << said.join("\n").toStdString();
        EXPECT_LE(meanAbsoluteError(seg, "ISe", band.top()), 1.5);
        EXPECT_LE(meanAbsoluteError(seg, "BM", band.bottom()), 1.5);
    }
}

TEST_F(PEFineConstantTest, FailuresNameTheStageAndWriteNoLayer)
{
    struct Case
    {
        const char* name;
        // A function rather than a finished segmentation, so that each one is built only when its
        // case runs, after the watcher and the messages were cleared.
        std::function<OCTScanSegPtr()> make;
        QString failure;
    };
    const test::PEBand band{40, 60};
    const std::vector<Case> cases = {
        {"no coarse layer",
         [&] {
             // The full segmentation only lends its scan and its ILM layer. The new one over the
             // same scan gets nothing but the ILM, so the lookup of "ISe coarse" is the one that
             // fails.
             const auto seg = makeSegmentation(test::peLayout(), band, 0);
             // Only the ILM step has run.
             OCTScanSegPtr fresh(new OCTScanSegmentation(seg->getOCTScan()));
             fresh->setVolumeLayer(seg->getVolumeLayer(std::make_shared<LayerNameILM>()),
                                   std::make_shared<LayerNameILM>());
             return fresh;
         },
         "Could not get required layers.\nOCTScan/src/data/BScanSegmentation.cpp::"
         "krv::oct::BScanSegmentation::getLayer: Coult not find layer with name ISe coarse"},
        {"star scan",
         [&] {
             test::TestScanLayout layout = test::peLayout();
             layout.pattern = QStringLiteral("Star");
             return makeSegmentation(layout, band, 0);
         },
         "Segmentation failed.\n" + kConstantSearch
             + "Trying to segment Star OCT scan pattern, but only volumes and straight or "
               "cirular BScans can be segmented"},
        {"no segmentation", [] { return OCTScanSegPtr(); },
         kSlotPrefix + "segmentPEFineConstant: OCT segmentation is null."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        watcher->reset();
        said.clear();
        const OCTScanSegPtr seg = c.make();
        runMouseStep(seg);
        // Stops here if nothing failed, because the text of a failure is only worth comparing when
        // there is one. This also ends the test for the cases that follow.
        ASSERT_TRUE(failed());
        EXPECT_EQ(failure(), c.failure);
        EXPECT_FALSE(said.contains("success"));
        // The last case passes a null segmentation, which has no layers to ask about. For the
        // others neither boundary may be left behind, not even one of the two.
        if (seg) {
            EXPECT_FALSE(hasLayer(seg, "ISe") || hasLayer(seg, "BM"));
        }
    }
}

// Only the coarse layer comes from the scan with 5 A-scans; ILM, mask and scan all belong to the
// wider one. The search must notice the mismatch before it gives the ISe target a size, hence the
// check for zero rows after the throw.
TEST_F(PEFineConstantTest, ACoarseLayerOfAnotherSizeFailsTheSearch)
{
    const OCTScanSegPtr seg = makeSegmentation(test::peLayout(), test::PEBand{40, 60}, 0);
    test::TestScanLayout narrow = test::peLayout();
    narrow.aScans = 5;
    OCTScanSegPtr other = makeSegmentation(narrow, test::PEBand{40, 60}, 0);
    const auto coarse = other->getVolumeLayer(std::make_shared<LayerNameISeCoarse>());
    const auto ilm = seg->getVolumeLayer(std::make_shared<LayerNameILM>());
    const auto ise = LayerMatrixPtr::create();
    const auto bm = LayerMatrixPtr::create();
    OuterStepProps props;
    props.setMaskMatrix(PESearchSetup::maskMatrixOf(*seg));
    EXPECT_THROW(runConstantSearch(coarse, ilm, ise, bm, seg->getOCTScan(), props),
                 krv::Assertion);
    EXPECT_EQ(ise->rows(), 0u);
}

TEST_F(PEFineConstantTest, SearchChecksItsArgumentsInOrder)
{
    const OCTScanSegPtr seg = makeSegmentation(test::peLayout(), test::PEBand{40, 60}, 0);
    const auto coarse = seg->getVolumeLayer(std::make_shared<LayerNameISeCoarse>());
    const auto ilm = seg->getVolumeLayer(std::make_shared<LayerNameILM>());
    const auto out = LayerMatrixPtr::create();
    const OCTScanPtr scan = seg->getOCTScan();
    const LayerMatrixPtr none;
    OuterStepProps props;
    // Runs the search with the given arguments and returns the text of the assertion it raises.
    // One matrix can stand for both targets, and the props can do without a mask, because each
    // call is expected to end at an argument check.
    const auto messageOf = [&](const LayerMatrixPtr& c,
                               const LayerMatrixPtr& i,
                               const LayerMatrixPtr& r1,
                               const LayerMatrixPtr& r2, const OCTScanPtr& s) {
        return QString::fromStdString(krv::test::messageOf<krv::Assertion>(
            [&] { runConstantSearch(c, i, r1, r2, s, props); }));
    };
    // With every argument null the scan's message must win, which shows that the scan is checked
    // first. The calls after it leave out one argument each and expect that argument's own
    // message.
    EXPECT_EQ(messageOf(none, none, none, none, OCTScanPtr()), kConstantSearch + "OCT scan is null.");
    EXPECT_EQ(messageOf(none, ilm, out, out, scan), kConstantSearch + "PE coarse layer is null.");
    EXPECT_EQ(messageOf(coarse, none, out, out, scan), kConstantSearch + "ILM layer is null.");
    EXPECT_EQ(messageOf(coarse, ilm, none, out, scan), kConstantSearch + "Target ISe layer is null.");
    EXPECT_EQ(messageOf(coarse, ilm, out, none, scan), kConstantSearch + "Target BM layer is null.");
}

TEST_F(PEFineConstantTest, AnAbortWhileSolvingLeavesTheSegmentationAsItWas)
{
    const OCTScanSegPtr seg = makeSegmentation(test::peLayout(), test::PEBand{40, 60}, 0);
    // A connection to a lambda without a context object is direct, so the abort happens inside the
    // signal, while the step is at that very stage. The status text must match exactly, or the
    // abort never comes and the run ends normally.
    QObject::connect(watcher.data(), &SegWatcher::statusChanged, [this](const QString& text) {
        if (text == QLatin1String("Solving graph"))
            watcher->abort();
    });
    runMouseStep(seg);
    // The only failure is the stop itself.
    EXPECT_EQ(said.filter("failure:"), QStringList({"failure:Segmentation was aborted."}));
    // The aborting status follows the failure message, so the failure is not the last thing said.
    EXPECT_EQ(said.last(), "status:Aborting segmentation");
    EXPECT_FALSE(hasLayer(seg, "ISe") || hasLayer(seg, "BM"));
}

TEST_F(PEFineConstantTest, ZeroWeightsAndDisabledDistancesStillFindTheBand)
{
    // Weights 0, as the test protocol may pass them: the terms are added and
    // change nothing; the image alone decides.
    const test::PEBand band{40, 60};
    const OCTScanSegPtr seg = makeSegmentation(test::peLayout(), band, 4);
    // The weights differ from those of runMouseStep, so the worker is called directly and the step
    // is added here.
    watcher->addStep();
    worker.segmentPEFineConstant(seg, 78.0f, 0.0f, 117.0f, 0.0f);
    EXPECT_FALSE(failed()) << said.join("\n").toStdString();
    EXPECT_LE(meanAbsoluteError(seg, "ISe", band.top()), 1.5);
    EXPECT_LE(meanAbsoluteError(seg, "BM", band.bottom()), 1.5);

    // The second half searches again with props on which setDistRegISeBM was never called. By now
    // the segmentation holds ISe and BM from the run above, so the results go into fresh matrices
    // and are measured there.
    const auto coarse = seg->getVolumeLayer(std::make_shared<LayerNameISeCoarse>());
    const auto ilm = seg->getVolumeLayer(std::make_shared<LayerNameILM>());
    const auto ise = LayerMatrixPtr::create();
    const auto bm = LayerMatrixPtr::create();
    OuterStepProps props;
    props.setMaskMatrix(PESearchSetup::maskMatrixOf(*seg));
    runConstantSearch(coarse, ilm, ise, bm, seg->getOCTScan(), props);
    EXPECT_LE(test::meanAbsoluteError(*ise, band.top()), 1.5);
    EXPECT_LE(test::meanAbsoluteError(*bm, band.bottom()), 1.5);
}

TEST(PESearchSetupTest, DistancesBecomeWholeRowsHalvesToEven)
{
    struct Case
    {
        float micrometres;
        int rows;
    };
    test::TestScanLayout layout = test::peLayout();
    layout.bScans = 1;
    const OCTScanPtr scan = test::makeScan(layout);
    scan->ensureLoaded();
    const auto coarse = LayerMatrixPtr::create(1, layout.aScans);
    coarse->fill(10);
    const PESearchSetup setup(*scan, OuterStepProps(), coarse, RetinaCourse::Reach::EveryDistance,
                              SliceStackProperties::CourseTerms::MovementLimit);
    EXPECT_EQ(setup.rowsOf("op", 78.0f, "distance"), 20);
    EXPECT_EQ(setup.rowsOf("op", 117.0f, "distance"), 30);
    // A distance whose row count does not fit an int must raise an assertion instead of being
    // converted.
    EXPECT_THROW(setup.rowsOf("op", 1e30f, "distance"), krv::Assertion);

    // At 4 micrometres a row the halves are exact.
    layout.axialResolution = 0.004;
    const OCTScanPtr fourMicrometres = test::makeScan(layout);
    fourMicrometres->ensureLoaded();
    const PESearchSetup even(*fourMicrometres, OuterStepProps(), coarse,
                             RetinaCourse::Reach::EveryDistance,
                             SliceStackProperties::CourseTerms::MovementLimit);
    // In rows these are 1.5, 2.5, 3.5, 0 and -10. The 2.5 is the telling case: it becomes 2, where
    // rounding halves upwards would give 3. The negative distance ends at 0 rows.
    for (const Case c : {Case{6.0f, 2}, Case{10.0f, 2}, Case{14.0f, 4}, Case{0.0f, 0},
                         Case{-40.0f, 0}}) {
        SCOPED_TRACE(c.micrometres);
        EXPECT_EQ(even.rowsOf("op", c.micrometres, "distance"), c.rows);
    }
}

TEST(PESearchSetupTest, RangesFollowTheCoarseLayerWithinTheImage)
{
    test::TestScanLayout layout = test::peLayout();
    layout.bScans = 1;
    layout.aScans = 2;
    layout.rows = 64;
    const OCTScanPtr scan = test::makeScan(layout);
    scan->ensureLoaded();
    const auto coarse = LayerMatrixPtr::create(1, 2);
    (*coarse)(0, 0) = 10;
    (*coarse)(0, 1) = 64 - 5;
    OuterStepProps props;
    props.setDistRegISeBM(true, 0.5f);
    const PESearchSetup setup(*scan, props, coarse, RetinaCourse::Reach::EveryDistance,
                              SliceStackProperties::CourseTerms::MovementLimit);
    struct Range
    {
        const char* layer;
        LayerMatrixPtr top;
        LayerMatrixPtr bottom;
        // The first two are the limits at A-scan 0, where the coarse layer lies at row 10; the
        // last two those at A-scan 1, where it lies at row 59, five rows before the end of the
        // image.
        int top10, bottom10, topEnd, bottomEnd;
    };
    // ISe may lie 15 rows to either side of the coarse layer, BM from the coarse layer to 30 rows
    // below it, both cut to rows 0 to 63. At row 10, ISe gets -5 to 25, cut to 0 to 25, and BM 10
    // to 40. At row 59, ISe starts at 44 and BM at 59, and both lower limits stop at 63.
    for (const Range& r : {Range{"ISe", setup.iseTop(), setup.iseBottom(), 0, 25, 64 - 20, 63},
                           Range{"BM", setup.bmTop(), setup.bmBottom(), 10, 40, 64 - 5, 63}}) {
        SCOPED_TRACE(r.layer);
        EXPECT_EQ((*r.top)(0, 0), r.top10);
        EXPECT_EQ((*r.bottom)(0, 0), r.bottom10);
        EXPECT_EQ((*r.top)(0, 1), r.topEnd);
        EXPECT_EQ((*r.bottom)(0, 1), r.bottomEnd);
    }
    EXPECT_TRUE(setup.distancesEnabled());
    EXPECT_FLOAT_EQ(setup.distanceWeight(), 0.5f);
}

// The terms that tie one B-scan to the next in the mouse and normal PE
// searches: as dense as the reference distance, the protocols' own limits
// and weights, the mouse search's around the retina's course; farther apart,
// the movement limit allows the same slope plus a row around the retina's
// course, and the smoothness weights, the mouse BM's among them, weaken with
// the distance. The mouse search's smoothness costs the rows off the course,
// the normal search's keeps to the depth.
TEST(PESearchSetupTest, TheTermsAcrossBScansFollowTheBScanDistance)
{
    using Terms = SliceStackProperties::CourseTerms;
    const auto mask = MaskMatrixPtr::create(3, 24);
    const auto mouse = [&] { return stepSettings::peFineConstant(mask, 0.2f); };
    constexpr RetinaCourse::Reach kEvery = RetinaCourse::Reach::EveryDistance;
    constexpr RetinaCourse::Reach kBeyond = RetinaCourse::Reach::BeyondReferenceDistance;
    // The reference distance is 0.125 mm, with limit 2 and weight 900; a denser scan keeps both.
    // At 0.25 mm the limit is 2 * 2 + 1 = 5 and the weight 900 / 2 = 450. At 0.4 mm the factor is
    // 3.2: 6.4 rows plus one end up as 8, and 900 / 3.2 is 281.25. The normal search has no BM
    // weight to weaken, and at the reference distance its course stays empty because its reach
    // begins beyond it.
    const struct
    {
        const char* what;
        OuterStepProps props;
        RetinaCourse::Reach reach;
        Terms terms;
        double distance;
        int limit;
        double iseWeight;
        double bmWeight;
        QVector<int> course;
    } cases[] = {
        {"mouse, 0.1 mm", mouse(), kEvery, Terms::MovementLimitAndSmoothness, 0.1, 2, 900.0, 900.0,
         {0, 5, 10}},
        {"mouse, 0.125 mm", mouse(), kEvery, Terms::MovementLimitAndSmoothness, 0.125, 2, 900.0,
         900.0, {0, 5, 10}},
        {"mouse, 0.25 mm", mouse(), kEvery, Terms::MovementLimitAndSmoothness, 0.25, 5, 450.0, 450.0,
         {0, 5, 10}},
        {"mouse, 0.4 mm", mouse(), kEvery, Terms::MovementLimitAndSmoothness, 0.4, 8, 281.25, 281.25,
         {0, 5, 10}},
        {"normal, 0.125 mm", stepSettings::rpeHumanHealthy(mask), kBeyond, Terms::MovementLimit,
         0.125, 2, 900.0, 0.0, {}},
        {"normal, 0.25 mm", stepSettings::rpeHumanHealthy(mask), kBeyond, Terms::MovementLimit, 0.25,
         5, 450.0, 0.0, {0, 5, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TestScanLayout layout = test::peLayout();
        layout.bScanStep = {0.0, c.distance};
        const OCTScanPtr scan = test::makeScan(layout);
        scan->ensureLoaded();
        // The retina sinks 5 rows from one B-scan to the next.
        const auto coarse = LayerMatrixPtr::create(3, 24);
        // Rows 40, 45 and 50, the same for each A-scan, so the expected course is the offset from
        // the first B-scan: 0, 5, 10.
        for (unsigned z = 0; z < 3; ++z)
            for (unsigned x = 0; x < 24; ++x)
                (*coarse)(z, x) = static_cast<unsigned short>(40 + 5 * z);
        const PESearchSetup setup(*scan, c.props, coarse, c.reach, c.terms);
        const SliceStackProperties properties = setup.properties();
        // Limit, course and terms must be equal for both boundaries. The smoothness weights may
        // differ between them and are compared after the loop.
        for (const LayerNamePtr& layer : {setup.iseName(), setup.bmName()}) {
            SCOPED_TRACE(layer->getId().toStdString());
            EXPECT_EQ(properties.getCostFunction(layer)->getMaxStepZ(), c.limit);
            EXPECT_EQ(properties.getCourseAcrossSlices(layer), c.course);
            EXPECT_EQ(properties.getCourseTerms(layer), c.terms);
        }
        EXPECT_DOUBLE_EQ(properties.getShapeRegWeightZ(setup.iseName()), c.iseWeight);
        EXPECT_DOUBLE_EQ(properties.getShapeRegWeightZ(setup.bmName()), c.bmWeight);
    }
}

} // namespace
} // namespace krv::oct
