// The graph's header before any header of the scan: see
// SegWorkerRPEHumanHealthy.cpp.
#include "layerSeg/PESearchSetup.h"

#include "layerSeg/SegWorker.h"

#include "layerSeg/OuterStepProps.h"
#include "layerSeg/SegStepFrame.h"

#include "data/LayerNameBM.h"
#include "data/LayerNameILM.h"
#include "data/LayerNameISe.h"
#include "data/LayerNameISeCoarse.h"
#include "data/OCTCheck.h"

#include <iostream>

namespace krv::oct {

namespace {

constexpr const char* kPEFineConstant = "krv::oct::SegWorker::segmentPEFineConstant";
constexpr const char* kConstantSearch = "krv::oct::SegWorker::segmentPEFineConstantPrivate";

} // namespace

// Opens the frame, leaves the work to runPEFineConstantStages and reports the finish only if that
// returned true and no stop was seen. After a failure or a stop the closing calls are skipped, so
// the step is not announced as finished.
void SegWorker::runPEFineConstant(const OCTScanSegPtr& octSeg, float rpeThicknessMean,
                                  float rpeThicknessVarWeight, float ilm2isosDistMean,
                                  float ilm2isosDistVarWeight)
{
    SegStepFrame frame(watcher(), __FILE__, kPEFineConstant);
    if (!frame.begin(octSeg, QStringLiteral("Start RPE segmentation")))
        return;
    if (!runPEFineConstantStages(frame, octSeg, rpeThicknessMean, rpeThicknessVarWeight,
                                 ilm2isosDistMean, ilm2isosDistVarWeight)
        || frame.aborted())
        return;
    watcher().setStatus(QStringLiteral("Finished RPE segmentation"));
    watcher().stepFinished();
    watcher().setProgress(1.0f);
}

// Returns true only after both new layers have been handed to octSeg. False covers a failure and a
// stop alike; the texts for failures go through the frame, so the caller has nothing to add.
bool SegWorker::runPEFineConstantStages(SegStepFrame& frame, const OCTScanSegPtr& octSeg,
                                        float rpeThicknessMean, float rpeThicknessVarWeight,
                                        float ilm2isosDistMean, float ilm2isosDistVarWeight)
{
    // The names for reading and for storing are made together up front; iseName and bmName are not
    // used until the results are written.
    const LayerNamePtr ilmName = std::make_shared<LayerNameILM>();
    const LayerNamePtr coarseName = std::make_shared<LayerNameISeCoarse>();
    const LayerNamePtr iseName = std::make_shared<LayerNameISe>();
    const LayerNamePtr bmName = std::make_shared<LayerNameBM>();
    if (frame.aborted())
        return false;

    LayerMatrixPtr coarse;
    LayerMatrixPtr ilm;
    if (!frame.guard(QStringLiteral("Could not get required layers."), [&] {
            coarse = octSeg->getVolumeLayer(coarseName);
            ilm = octSeg->getVolumeLayer(ilmName);
        }))
        return false;
    // Both layers are fetched under one guard but tested singly, so that the message names the
    // missing one. The check takes the condition of failure and returns false when it holds.
    if (!frame.check(!coarse, QStringLiteral("ISe coarse layer is null."))
        || !frame.check(!ilm, QStringLiteral("ILM layer is null.")))
        return false;

    // Empty targets for the search. The layers of octSeg are written only once the search is over,
    // so a failed run keeps the former ISe and BM.
    const auto iseResult = LayerMatrixPtr::create();
    const auto bmResult = LayerMatrixPtr::create();
    if (frame.aborted())
        return false;

    OuterStepProps props;
    if (!frame.guard(QStringLiteral("Could not set the segmentation properties."), [&] {
            props.setShapeRegBM(true, 5000, 900);
            props.setShapeRegISe(true, 5000, 900);
            // The ISe-BM weight travels in this record, whereas the ILM-ISe weight is passed to
            // the search as an argument.
            props.setDistRegISeBM(true, rpeThicknessVarWeight);
            props.setMaskMatrix(PESearchSetup::maskMatrixOf(*octSeg));
        }))
        return false;
    if (frame.aborted())
        return false;

    if (!frame.guard(QStringLiteral("Segmentation failed."), [&] {
            segmentPEFineConstantPrivate(coarse, ilm, iseResult, bmResult, octSeg->getOCTScan(),
                                         props, rpeThicknessMean, ilm2isosDistMean,
                                         ilm2isosDistVarWeight);
        }))
        return false;

    // A stopped search returns normally with its targets still empty. Without this test those
    // empty matrices would replace the stored layers.
    if (frame.aborted())
        return false;
    return frame.guard(QStringLiteral("Could not set the segmented layers."), [&] {
        octSeg->setVolumeLayer(iseResult, iseName);
        octSeg->setVolumeLayer(bmResult, bmName);
    });
}

// Searches ISe and BM together in one graph, with the coarse layer as the starting point. ILM is
// not searched; it serves as the reference for the distance to ISe. On a stop the two target
// matrices stay as they were.
void SegWorker::segmentPEFineConstantPrivate(const LayerMatrixPtr& coarse, const LayerMatrixPtr& ilm,
                                             const LayerMatrixPtr& iseResult,
                                             const LayerMatrixPtr& bmResult, const OCTScanPtr& scan,
                                             const OuterStepProps& props, float rpeThicknessMean,
                                             float ilm2isosDistMean, float ilm2isosDistVarWeight)
{
    std::cout << "segmentPEFineConstant... " << std::endl;
    KRV_OCT_CHECK(!scan, kConstantSearch, "OCT scan is null.");
    KRV_OCT_CHECK(!coarse, kConstantSearch, "PE coarse layer is null.");
    KRV_OCT_CHECK(!ilm, kConstantSearch, "ILM layer is null.");
    KRV_OCT_CHECK(!iseResult, kConstantSearch, "Target ISe layer is null.");
    KRV_OCT_CHECK(!bmResult, kConstantSearch, "Target BM layer is null.");
    const OCTScanPattern& pattern = *scan->getScanPattern();
    // The accepted patterns are listed one by one, so a new pattern is refused until it is named
    // here. Circular B-scans are accepted alongside straight ones and volumes.
    KRV_OCT_CHECK(!(pattern == OCTScanPatternVolume() || pattern == OCTScanPatternSingleBScan()
                    || pattern == OCTScanPatternCircularBScan()),
                  kConstantSearch,
                  QStringLiteral("Trying to segment %1 OCT scan pattern, but only volumes "
                                 "and straight or cirular BScans can be segmented")
                      .arg(pattern.name()));
    KRV_OCT_CHECK(scan->getNrOfBScans() == 0, kConstantSearch, "OCT has no BScans.");

    // Apart from its null test this is the only use of the coarse layer; later steps work through
    // setup, for example with iseTop.
    PESearchSetup setup(*scan, props, coarse, RetinaCourse::Reach::EveryDistance,
                        SliceStackProperties::CourseTerms::MovementLimitAndSmoothness);
    // The distance terms take whole image rows, so both means are converted before the graph is
    // built. The two weights are passed on unconverted.
    const int bmDistance =
        setup.rowsOf(kConstantSearch, rpeThicknessMean, QStringLiteral("RPE thickness"));
    const int ilmDistance =
        setup.rowsOf(kConstantSearch, ilm2isosDistMean, QStringLiteral("ILM to ISe distance"));

    const auto graph = setup.buildGraph(*scan, m_watcher);
    // One flag governs both terms: when it is off, neither the ILM distance nor the RPE thickness
    // enters the graph.
    if (setup.distancesEnabled()) {
        const SliceStackGraphQPBO::SamplingSteps everyAScan(1.0, 1.0);
        const auto ilmName = std::make_shared<LayerNameILM>();
        // The upper surface is named first, then the lower one: ISe is expected ilmDistance rows
        // from the given ILM. The name for ILM is made here, while those for ISe and BM come from
        // setup, which built the graph.
        graph->addConstantInterSurfaceRegularization(ilmName, setup.iseName(), ilm,
                                                     ilmDistance, ilm2isosDistVarWeight,
                                                     everyAScan);
        // ISe is itself still being searched at this point, so the reference is iseTop from setup
        // and not a finished layer.
        graph->addConstantInterSurfaceRegularization(setup.iseName(), setup.bmName(),
                                                     setup.iseTop(), bmDistance,
                                                     setup.distanceWeight(), everyAScan);
    }
    if (setup.aborted(watcher()))
        return;
    // Tested after the abort check, so a stop during building is not reported as a failed build.
    // The check inside has a constant true as its condition and therefore fails whenever this
    // branch is entered.
    if (!graph->isValid()) {
        std::cout << "error: PE Layer Segmentation: The Graph could not be built" << std::endl;
        KRV_OCT_CHECK(true, kConstantSearch, "The graph could not be built");
    }
    graph->segment();
    if (setup.aborted(watcher()))
        return;
    // The only place where the two targets are written, reached after a solve during which no stop
    // was seen.
    setup.readResults(kConstantSearch, *graph, watcher(), iseResult, bmResult);
}

} // namespace krv::oct
