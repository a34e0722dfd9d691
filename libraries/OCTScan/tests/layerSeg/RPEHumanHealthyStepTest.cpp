/*
 * Runs the healthy-human RPE step on synthetic scans whose ISe and BM lie at known rows, and
 * checks the layers it finds and what it reports. Tests reach the worker two ways: runStep goes
 * through the whole step, where errors arrive as failure text recorded by the fixture, while
 * runSearch calls the constrained search directly, so exceptions reach the test and results land
 * in matrices the test owns. The fixture's watcher, its recorded messages and the worker's prior
 * are shared state, so tests that loop over cases clear or set them before each run.
 */
#include "layerSeg/PEFineFixture.h"

#include "layerSeg/OuterStepProps.h"
#include "layerSeg/PESearchSetup.h"

#include "Base/Exception.h"
#include "ExceptionText.h"

#include <gtest/gtest.h>

namespace krv::oct {
namespace {

// Expected messages are compared whole, including this source path, so moving the worker's file or
// renaming a method changes them. The text ends in "::" so that a method name can follow directly.
const QString kStepPrefix = QStringLiteral(
    "OCTScan/src/layerSeg/SegWorkerRPEHumanHealthy.cpp::krv::oct::SegWorker::");
const QString kSearchPrefix = kStepPrefix + "segmentPEFineConstrainedPrivate: ";
// Appears bare when the search is called directly, and after the stage's own line when the whole
// step runs.
const QString kMissingPair =
    "LayerUtils::getLayerDistributionBetween: the layer between ISe and BM does not exist";

// 17 rows at 3.9 micrometres: the ISe-BM distance of a healthy human macula.
const test::PEBand kHumanBand{40, 57};

class RPEHumanHealthyTest : public test::PEFineFixture
{
protected:
    RPEHumanHealthyTest()
    {
        // The prior's mean is the band's thickness in millimetres: 17 rows * 0.0039 = 0.0663.
        // Changing kHumanBand without this value would make the prior pull against the image.
        worker.prior = test::flatPrior("ISe", "BM", 0.0663, 0.004);
    }

    // Registers the steps with the watcher but runs only one of them. With steps = 1 the run ends
    // in "success"; with 2 it ends as step 1 of 2.
    void runStep(const OCTScanSegPtr& seg, int steps = 1)
    {
        for (int i = 0; i < steps; ++i)
            watcher->addStep();
        worker.segmentRPEHumanHealthy(seg);
    }

    // The search on its own, with the step's record.
    void runSearch(const OCTScanSegPtr& seg, const PEFineWorker::DistributionList& prior,
                   bool distances, const LayerMatrixPtr& ise, const LayerMatrixPtr& bm)
    {
        OuterStepProps props;
        props.setShapeRegBM(true, 1260, 0);
        props.setShapeRegISe(true, 5000, 900);
        // With distances false the distance terms are off, while the shape terms above stay on.
        props.setDistRegISeBM(distances, 0.025f);
        props.setMaskMatrix(PESearchSetup::maskMatrixOf(*seg));
        worker.segmentPEFineConstrainedPrivate(
            seg->getVolumeLayer(std::make_shared<LayerNameISeCoarse>()),
            seg->getVolumeLayer(std::make_shared<LayerNameILM>()), ise, bm, seg->getOCTScan(),
            prior, props);
    }
};

TEST_F(RPEHumanHealthyTest, VolumesAndSingleBScansTakeThePriorSearch)
{
    // Both patterns must take the same path, so they share the prior and the expectations; a
    // single B-scan differs only in its count of 1.
    for (const QString pattern : {"Volume", "Single BScan"}) {
        SCOPED_TRACE(pattern.toStdString());
        test::TestScanLayout layout = test::peLayout();
        layout.pattern = pattern;
        layout.bScans = pattern == "Volume" ? 3 : 1;
        const OCTScanSegPtr seg = makeSegmentation(layout, kHumanBand, 5);
        // One fixture serves both passes. Without clearing, messages and progress of the volume
        // would satisfy the checks for the single B-scan.
        watcher->reset();
        said.clear();
        progress.clear();
        runStep(seg);
        EXPECT_FALSE(failed()) << failure().toStdString();
        // The tolerance is in rows: the mean error may reach one and a half rows around row 40,
        // and likewise around row 57 for BM.
        EXPECT_LE(meanAbsoluteError(seg, "ISe", kHumanBand.top()), 1.5);
        EXPECT_LE(meanAbsoluteError(seg, "BM", kHumanBand.bottom()), 1.5);
        EXPECT_TRUE(said.contains("status:Start human healthy RPE segmentation"));
        EXPECT_TRUE(said.contains("status:Loading layer distribution from disk."));
        EXPECT_TRUE(said.contains("status:Regularizing graph."));
        EXPECT_EQ(said.last(), "success");
        // Four entries are needed so that the final 100 is separate from the three opening values
        // checked next.
        ASSERT_GE(progress.size(), 4);
        // Progress is not monotonic: it falls from 10 back to 5 near the start.
        EXPECT_EQ(progress.mid(0, 3), QList<int>({0, 10, 5}));
        EXPECT_EQ(progress.last(), 100);
    }
}

TEST_F(RPEHumanHealthyTest, TheEmbeddedModelGuidesAVolume)
{
    // Unsetting the prior differs from giving it an empty list: unset, the worker falls back to
    // its own model; with an empty list, the lookup of the pair fails.
    worker.prior.reset();
    const OCTScanSegPtr seg = makeSegmentation(test::peLayout(), kHumanBand, -4);
    runStep(seg);
    EXPECT_FALSE(failed()) << failure().toStdString();
    EXPECT_LE(meanAbsoluteError(seg, "ISe", kHumanBand.top()), 1.5);
    EXPECT_LE(meanAbsoluteError(seg, "BM", kHumanBand.bottom()), 1.5);
}

TEST_F(RPEHumanHealthyTest, ACircleScanTakesTheConstantSearchWithinOneStep)
{
    test::TestScanLayout layout = test::peLayout();
    layout.pattern = QStringLiteral("Circular BScan");
    layout.bScans = 1;
    const OCTScanSegPtr seg = makeSegmentation(layout, kHumanBand, 3);
    // Without a prior the prior search could not run at all.
    worker.prior = PEFineWorker::DistributionList();
    // Two registered steps and one run keep the watcher short of its end, so the messages between
    // steps can be checked.
    runStep(seg, 2);
    EXPECT_FALSE(failed()) << failure().toStdString();
    EXPECT_LE(meanAbsoluteError(seg, "ISe", kHumanBand.top()), 1.5);
    EXPECT_LE(meanAbsoluteError(seg, "BM", kHumanBand.bottom()), 1.5);
    // count() matches whole entries and filter() matches substrings, so the run's "started" is not
    // confused with a later step's "has started".
    EXPECT_EQ(said.count("started"), 1);
    EXPECT_EQ(said.filter("has started").size(), 0);
    EXPECT_EQ(said.filter("Segmentation step 1 of 2 has finished").size(), 1);
    // The prior search announces this load, so its absence shows that the circle took the other
    // search.
    EXPECT_FALSE(said.contains("status:Loading layer distribution from disk."));
    EXPECT_TRUE(said.contains("status:Finished RPE segmentation"));
}

TEST_F(RPEHumanHealthyTest, FailuresNameTheStageAndWriteNoLayer)
{
    struct Case
    {
        const char* name;
        QString pattern;
        // Replaces the fixture's prior for the case. The star scan can leave it empty because its
        // pattern is refused before a prior matters.
        PEFineWorker::DistributionList prior;
        bool withCoarse;
        QString failure;
    };
    // The failure text puts the stage first and the cause on the next line. An unsupported pattern
    // belongs to no stage, so that case expects the cause alone.
    const QString searchFailure = QStringLiteral("Could not segment the RPE layers.\n");
    const std::vector<Case> cases = {
        {"prior without the pair", "Volume", test::flatPrior("ILM", "BM", 0.3, 0.01), true,
         searchFailure + kMissingPair},
        {"star scan", "Star", {}, true,
         kStepPrefix + "segmentRPEHumanHealthy: Not implemented for OCT scan pattern Star"},
        {"no coarse layer", "Volume", test::flatPrior("ISe", "BM", 0.0663, 0.004), false,
         "Could not get the neccessary layers.\nOCTScan/src/data/BScanSegmentation.cpp::"
         "krv::oct::BScanSegmentation::getLayer: Coult not find layer with name ISe coarse"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestScanLayout layout = test::peLayout();
        layout.pattern = c.pattern;
        OCTScanSegPtr seg = makeSegmentation(layout, kHumanBand, 0);
        // Builds a second segmentation on the same scan with only the ILM copied over. The prior
        // of this case is a working one, so the missing coarse layer is the only cause of failure.
        if (!c.withCoarse) {
            OCTScanSegPtr fresh(new OCTScanSegmentation(seg->getOCTScan()));
            fresh->setVolumeLayer(seg->getVolumeLayer(std::make_shared<LayerNameILM>()),
                                  std::make_shared<LayerNameILM>());
            seg = fresh;
        }
        worker.prior = c.prior;
        watcher->reset();
        said.clear();
        runStep(seg);
        EXPECT_EQ(failure(), c.failure);
        EXPECT_FALSE(said.contains("success"));
        // Holds if neither layer is present; one written without the other would fail it too.
        EXPECT_FALSE(hasLayer(seg, "ISe") || hasLayer(seg, "BM"));
    }
}

TEST_F(RPEHumanHealthyTest, SearchRefusesCirclesAndChecksItsArguments)
{
    test::TestScanLayout circle = test::peLayout();
    circle.pattern = QStringLiteral("Circular BScan");
    circle.bScans = 1;
    const OCTScanSegPtr circleSeg = makeSegmentation(circle, kHumanBand, 0);
    const auto ise = LayerMatrixPtr::create();
    const auto bm = LayerMatrixPtr::create();
    // The whole step sends circles to the constant search, but the prior search must refuse them
    // itself when called directly. The other arguments are valid here, so only the pattern can be
    // the cause.
    EXPECT_EQ(QString::fromStdString(krv::test::messageOf<krv::Assertion>(
                  [&] { runSearch(circleSeg, *worker.prior, true, ise, bm); })),
              kSearchPrefix
                  + "Trying to segment Circular BScan OCT scan pattern, but only volumes and "
                    "single bScans can be segmented");

    const OCTScanSegPtr seg = makeSegmentation(test::peLayout(), kHumanBand, 0);
    const auto coarse = seg->getVolumeLayer(std::make_shared<LayerNameISeCoarse>());
    const auto ilm = seg->getVolumeLayer(std::make_shared<LayerNameILM>());
    const LayerMatrixPtr none;
    // Takes the five pointers in the order the search checks them. Each call below supplies one
    // more valid argument and leaves the scan null, so the message also pins which check comes
    // first.
    const auto messageOf = [&](const LayerMatrixPtr& c, const LayerMatrixPtr& i,
                               const LayerMatrixPtr& r1, const LayerMatrixPtr& r2,
                               const OCTScanPtr& s) {
        return QString::fromStdString(krv::test::messageOf<krv::Assertion>([&] {
            worker.segmentPEFineConstrainedPrivate(c, i, r1, r2, s, *worker.prior,
                                                   OuterStepProps());
        }));
    };
    const OCTScanPtr scan = seg->getOCTScan();
    EXPECT_EQ(messageOf(none, none, none, none, OCTScanPtr()),
              kSearchPrefix + "PE coarse layer is null.");
    EXPECT_EQ(messageOf(coarse, none, ise, bm, OCTScanPtr()), kSearchPrefix + "ILM layer is null.");
    EXPECT_EQ(messageOf(coarse, ilm, none, bm, OCTScanPtr()),
              kSearchPrefix + "Target ISe layer is null.");
    EXPECT_EQ(messageOf(coarse, ilm, ise, none, OCTScanPtr()),
              kSearchPrefix + "Target BM layer is null.");
    EXPECT_EQ(messageOf(coarse, ilm, ise, bm, OCTScanPtr()), kSearchPrefix + "OCT scan is null.");
}

TEST_F(RPEHumanHealthyTest, WithoutDistanceTermsThePairIsStillLookedUpButNoFovea)
{
    const OCTScanSegPtr seg = makeSegmentation(test::peLayout(), kHumanBand, 2);
    const auto ise = LayerMatrixPtr::create();
    const auto bm = LayerMatrixPtr::create();
    // Even with the distance terms off, an empty prior makes the search throw, because the pair is
    // looked up regardless.
    EXPECT_EQ(krv::test::messageOf<krv::Exception>(
                  [&] { runSearch(seg, PEFineWorker::DistributionList(), false, ise, bm); }),
              kMissingPair.toStdString());

    said.clear();
    // runSearch, unlike runStep, registers no step with the watcher, so the test does it.
    watcher->addStep();
    runSearch(seg, *worker.prior, false, ise, bm);
    EXPECT_FALSE(said.contains("status:Regularizing graph."));
    // The results are read from the target matrices, since the direct search is given those
    // instead of storing layers in the segmentation.
    EXPECT_LE(test::meanAbsoluteError(*ise, kHumanBand.top()), 1.5);
    EXPECT_LE(test::meanAbsoluteError(*bm, kHumanBand.bottom()), 1.5);
}

TEST_F(RPEHumanHealthyTest, AnAbortWhileSolvingLeavesTheSegmentationAsItWas)
{
    const OCTScanSegPtr seg = makeSegmentation(test::peLayout(), kHumanBand, 0);
    // A lambda connected without a context object runs directly in the emitting thread. The abort
    // is therefore set before the worker gets past announcing the solve, with no dependence on
    // timing.
    QObject::connect(watcher.data(), &SegWatcher::statusChanged, [this](const QString& text) {
        if (text == QLatin1String("Solving graph"))
            watcher->abort();
    });
    runStep(seg);
    // Comparing the whole filtered list demands exactly one failure entry, so an abort reported
    // twice would fail here.
    EXPECT_EQ(said.filter("failure:"), QStringList({"failure:Segmentation was aborted."}));
    EXPECT_EQ(said.last(), "status:Aborting segmentation");
    EXPECT_FALSE(hasLayer(seg, "ISe") || hasLayer(seg, "BM"));
}

} // namespace
} // namespace krv::oct
