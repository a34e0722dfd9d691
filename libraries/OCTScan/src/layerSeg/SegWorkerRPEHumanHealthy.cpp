// The graph, prior and utility headers come before any header of the scan:
// their Vector2d and Vector3d must be the numerics classes their sources
// were compiled with, not the image library's aliases in krv.
#include "layerSeg/PESearchSetup.h"
#include "layerSeg/LayerUtils.h"

#include "layerSeg/SegWorker.h"

#include "layerSeg/LayerDistributionUtils.h"
#include "layerSeg/OuterStepProps.h"
#include "layerSeg/RegOCTStacks.h"
#include "layerSeg/SegStepFrame.h"

#include "data/BScan.h"
#include "data/LayerNameBM.h"
#include "data/LayerNameILM.h"
#include "data/LayerNameISe.h"
#include "data/LayerNameISeCoarse.h"
#include "data/OCTCheck.h"

#include <cmath>
#include <iostream>

namespace krv::oct {

namespace {

constexpr const char* kRPEHumanHealthy = "krv::oct::SegWorker::segmentRPEHumanHealthy";
constexpr const char* kConstrainedSearch = "krv::oct::SegWorker::segmentPEFineConstrainedPrivate";

double distance(const krv::Vector2<double>& a, const krv::Vector2<double>& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y));
}

// (between A-scans, per image row, between B-scans) in millimetres, from
// the first B-scans' positions; 1 between B-scans of a single B-scan.
::Vector3d spacingOf(const OCTScan& scan)
{
    const QSharedPointer<BScan> first = scan.getBScan(0);
    KRV_OCT_CHECK(!first, kConstrainedSearch, "First BScan is null.");
    const BScan::Positions positions = first->getAScanPositions();
    // The A-scan spacing needs two A-scans; reading past one would read
    // outside the list.
    KRV_OCT_CHECK(positions.size() < 2, kConstrainedSearch, "BScan has fewer than two AScans.");
    double slice = 1.0;
    if (scan.getNrOfBScans() > 1) {
        const QSharedPointer<BScan> second = scan.getBScan(1);
        KRV_OCT_CHECK(!second || second->getAScanPositions().isEmpty(), kConstrainedSearch,
                      "Second BScan has no AScans.");
        slice = distance(positions.first(), second->getAScanPositions().first());
    }
    // The order of the three values matters to addInterSurfaceRegularization: it steps along a
    // slice with the first, turns millimetres into rows with the second and steps from slice to
    // slice with the third. It refuses a value that is not above 0, as two A-scans at the same
    // position would give.
    return ::Vector3d(distance(positions.at(0), positions.at(1)), first->getAxialResolution(),
                    slice);
}

} // namespace

// Chooses the search by scan pattern: a single B-scan or a volume goes through runRPEWithPrior, a
// circle through the stages with constant distances, and a different pattern is reported as not
// implemented. Each early return skips frame.finish, so the finishing message appears only after a
// path that ran to its end without an abort.
void SegWorker::runRPEHumanHealthy(const OCTScanSegPtr& octSeg)
{
    SegStepFrame frame(watcher(), __FILE__, kRPEHumanHealthy);
    if (!frame.begin(octSeg, QStringLiteral("Start human healthy RPE segmentation")))
        return;

    const OCTScanPattern& pattern = *octSeg->getOCTScan()->getScanPattern();
    if (pattern == OCTScanPatternSingleBScan() || pattern == OCTScanPatternVolume()) {
        if (!runRPEWithPrior(frame, octSeg))
            return;
    } else if (pattern == OCTScanPatternCircularBScan()) {
        // A circle has no fovea to place the prior at: the PE search with
        // the constant distances of a healthy human eye.
        if (frame.aborted())
            return;
        // Set from the stages' own result, because guard answers for errors: stages that stop
        // early without throwing must also keep the step from being reported as finished.
        bool finished = false;
        if (!frame.guard(QStringLiteral("Could not segment the RPE layers."), [&] {
                finished = runPEFineConstantStages(frame, octSeg, 67.0f, 0.5f, 292.0f, 0.1f);
            })
            || !finished)
            return;
    } else {
        // The condition names the failure, as in KRV_OCT_CHECK, so a constant true always reports
        // it.
        frame.check(true, QStringLiteral("Not implemented for OCT scan pattern %1").arg(pattern.name()));
        return;
    }

    if (frame.aborted())
        return;
    frame.finish(QStringLiteral("Finished RPE segmentation"));
}

void SegWorker::loadLayerDistributions(DistributionList& distributions) const
{
    LayerDistributionUtils::loadFromXML(distributions);
}

// Runs the prior-based search in stages: fetch the input layers, load the distributions, set the
// properties, search, store. A false result means a failure or an abort, and the caller then
// stops. The two result layers are written to octSeg in the last stage alone, so a stop before it
// leaves the layers stored there as they were.
bool SegWorker::runRPEWithPrior(SegStepFrame& frame, const OCTScanSegPtr& octSeg)
{
    const LayerNamePtr ilmName = std::make_shared<LayerNameILM>();
    const LayerNamePtr coarseName = std::make_shared<LayerNameISeCoarse>();
    const LayerNamePtr iseName = std::make_shared<LayerNameISe>();
    const LayerNamePtr bmName = std::make_shared<LayerNameBM>();
    // Both results have to exist before the search, which refuses null targets and fills the
    // matrices it is given.
    const auto iseResult = LayerMatrixPtr::create();
    const auto bmResult = LayerMatrixPtr::create();

    LayerMatrixPtr coarse;
    LayerMatrixPtr ilm;
    if (!frame.guard(QStringLiteral("Could not get the neccessary layers."), [&] {
            coarse = octSeg->getVolumeLayer(coarseName);
            ilm = octSeg->getVolumeLayer(ilmName);
        }))
        return false;
    if (frame.aborted())
        return false;

    DistributionList distributions;
    if (!frame.guard(QStringLiteral("Could not load the layer distributions from disk."), [&] {
            watcher().setStatus(QStringLiteral("Loading layer distribution from disk."));
            loadLayerDistributions(distributions);
        }))
        return false;
    watcher().setProgress(0.1f);
    if (frame.aborted())
        return false;

    OuterStepProps props;
    if (!frame.guard(
            QStringLiteral("Could not set up the segmentation properties for the RPE layers."), [&] {
                props.setShapeRegBM(true, 1260, 0);
                props.setShapeRegISe(true, 5000, 900);
                props.setDistRegISeBM(true, 0.025f);
                // The search receives the scan but not octSeg, so the mask has to travel inside
                // the properties.
                props.setMaskMatrix(PESearchSetup::maskMatrixOf(*octSeg));
            }))
        return false;

    if (frame.aborted())
        return false;
    if (!frame.guard(QStringLiteral("Could not segment the RPE layers."), [&] {
            segmentPEFineConstrainedPrivate(coarse, ilm, iseResult, bmResult, octSeg->getOCTScan(),
                                            distributions, props);
        }))
        return false;

    // The search returns normally when it is aborted, so guard sees no failure. Without this check
    // the unfilled matrices would be stored as the ISe and BM layers.
    if (frame.aborted())
        return false;
    return frame.guard(QStringLiteral("Could not set the RPE layers."), [&] {
        octSeg->setVolumeLayer(iseResult, iseName);
        octSeg->setVolumeLayer(bmResult, bmName);
    });
}

// Searches the ISe and BM surfaces together in one graph and writes them to iseResult and
// bmResult. Missing input raises an error, while an abort simply returns. As the results are read
// in the last step, an abort seen at one of the checks leaves both targets untouched, and the
// caller has to ask for the abort itself.
void SegWorker::segmentPEFineConstrainedPrivate(const LayerMatrixPtr& coarse,
                                                const LayerMatrixPtr& ilm,
                                                const LayerMatrixPtr& iseResult,
                                                const LayerMatrixPtr& bmResult,
                                                const OCTScanPtr& scan,
                                                const DistributionList& distributions,
                                                const OuterStepProps& props)
{
    if (PESearchSetup::aborted(watcher()))
        return;
    std::cout << "segmentPEFineConstrained... " << std::endl;
    KRV_OCT_CHECK(!coarse, kConstrainedSearch, "PE coarse layer is null.");
    KRV_OCT_CHECK(!ilm, kConstrainedSearch, "ILM layer is null.");
    KRV_OCT_CHECK(!iseResult, kConstrainedSearch, "Target ISe layer is null.");
    KRV_OCT_CHECK(!bmResult, kConstrainedSearch, "Target BM layer is null.");
    KRV_OCT_CHECK(!scan, kConstrainedSearch, "OCT scan is null.");
    const OCTScanPattern& pattern = *scan->getScanPattern();
    KRV_OCT_CHECK(!(pattern == OCTScanPatternVolume() || pattern == OCTScanPatternSingleBScan()),
                  kConstrainedSearch,
                  QStringLiteral("Trying to segment %1 OCT scan pattern, but only volumes "
                                 "and single bScans can be segmented")
                      .arg(pattern.name()));
    // Has to come before spacingOf, which reads B-scan 0.
    KRV_OCT_CHECK(scan->getNrOfBScans() == 0, kConstrainedSearch, "OCT has no BScans.");

    watcher().setStatus(QStringLiteral("Computing search range boundaries."));
    watcher().setProgress(0.05f);
    // With MovementLimit the course across the slices shifts the limit on steps between
    // neighbouring slices. The graph's smoothness term follows the course only for
    // MovementLimitAndSmoothness.
    const PESearchSetup setup(*scan, props, coarse, RetinaCourse::Reach::BeyondReferenceDistance,
                              SliceStackProperties::CourseTerms::MovementLimit);
    if (PESearchSetup::aborted(watcher()))
        return;
    const auto graph = setup.buildGraph(*scan, m_watcher);
    if (PESearchSetup::aborted(watcher()))
        return;

    // A null distribution is not an error further on: addInterSurfaceRegularization then adds no
    // terms and returns false, and the search goes on without the distance prior.
    const auto distribution = LayerUtils::getLayerDistributionBetween(distributions, "ISe", "BM");
    if (setup.distancesEnabled()) {
        watcher().setStatus(QStringLiteral("Regularizing graph."));
        const ::Vector3d spacing = spacingOf(*scan);
        // The prior is a function of the position relative to the fovea, so the fovea found from
        // the ILM is passed to the graph as the origin, in the volume's coordinates.
        const krv::Vector2<double> fovea = scan->localizerCoordToVolumeCoord(
            RegOCTStacks::findFovea(scan, ilm));
        // These terms have to be in the graph before segment() solves it. Sampling steps of 1
        // visit each column of each slice. The ISe range top is the reference row for the case
        // that one of the two layers is not in the graph; with both present it is not read.
        graph->addInterSurfaceRegularization(setup.iseName(), setup.bmName(), setup.iseTop(),
                                             distribution, setup.distanceWeight(),
                                             SliceStackGraphQPBO::SamplingSteps(1.0, 1.0),
                                             spacing, ::Vector2d(fovea.x, fovea.y));
    }
    if (PESearchSetup::aborted(watcher()))
        return;
    // Construction that was aborted also leaves the graph invalid. The abort check just before
    // keeps that case from being reported as an error.
    if (!graph->isValid()) {
        std::cout << "error: PE Layer Segmentation: The Graph could not be built" << std::endl;
        KRV_OCT_CHECK(true, kConstrainedSearch, "the graph could not be built");
    }
    graph->segment();
    if (PESearchSetup::aborted(watcher()))
        return;
    // Comes after the last abort check, because a solve that was interrupted gives no surfaces
    // worth reading.
    setup.readResults(kConstrainedSearch, *graph, watcher(), iseResult, bmResult);
    watcher().setProgress(1.0f);
}

} // namespace krv::oct
