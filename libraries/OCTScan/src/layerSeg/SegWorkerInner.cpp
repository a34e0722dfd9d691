/*
 * Runs the inner-layer step of a segmentation, from the stored ILM and ISe layers to stored GCL,
 * INL and ONL layers. Each of the two entry points opens a SegStepFrame, fetches the layers,
 * prepares a settings record with the mask in it, calls a search and writes the three results
 * back. One takes its distances from the caller; the other picks the search and its distances by
 * the scan pattern. Results are gathered in matrices of their own and go into the segmentation
 * only after the search has succeeded and no stop was seen.
 */
#include "layerSeg/SegWorker.h"

#include "layerSeg/InnerStepProps.h"
#include "layerSeg/LayerDistribution.h"
#include "layerSeg/SegStepFrame.h"
#include "layerSeg/StepSettings.h"

#include "data/LayerNameGCL.h"
#include "data/LayerNameILM.h"
#include "data/LayerNameINL.h"
#include "data/LayerNameISe.h"
#include "data/LayerNameONL.h"
#include "data/OCTCheck.h"
#include "data/OCTScanPattern.h"

#include <memory>

namespace krv::oct {

namespace {

constexpr const char* kInnerFineConstant = "krv::oct::SegWorker::segmentInnerFineConstant";
constexpr const char* kInnerHumanHealthy = "krv::oct::SegWorker::segmentInnerHumanHealthy";

// Circle scans of healthy human eyes carry no fovea to place the prior at;
// they are searched with these distances (micrometres).
const InnerDistProps kHumanCircleDistances = [] {
    // The means cover the whole way from ILM to ISe, 66 + 70 + 64 + 93 = 293 micrometres. Each
    // bounded mean lies between its own limits, 70 within 25 to 95 and 64 within 30 to 85; keep it
    // so when changing a value, or the expected distance would pull against the bounds.
    InnerDistProps distances;
    distances.ilm2gclDistMean = 66.0f;
    distances.gcl2inlDistMean = 70.0f;
    distances.inl2onlDistMean = 64.0f;
    distances.onl2iseDistMean = 93.0f;
    distances.gcl2inlDistMin = 25.0f;
    distances.gcl2inlDistMax = 95.0f;
    distances.inl2onlDistMin = 30.0f;
    distances.inl2onlDistMax = 85.0f;
    return distances;
}();

// The three results of an inner-layer search, empty until it fills them.
struct InnerResults
{
    // These are empty matrices and not null pointers, because the searches refuse a null target
    // and fill the matrix behind the pointer. That is also why a const InnerResults can still
    // receive results: const fixes the pointers, not what they point to.
    LayerMatrixPtr gcl = LayerMatrixPtr::create();
    LayerMatrixPtr inl = LayerMatrixPtr::create();
    LayerMatrixPtr onl = LayerMatrixPtr::create();
};

MaskMatrixPtr maskMatrixOf(OCTScanSegmentation& octSeg, const char* operation)
{
    const SegmentationMaskPtr mask = octSeg.getSegmentationMask();
    // KRV_OCT_CHECK takes the condition of failure, not the expected state. The mask has to be
    // tested first, since the next statement calls a method on it.
    KRV_OCT_CHECK(!mask, operation, "Segmentation mask is null.");
    const MaskMatrixPtr matrix = mask->getMaskMatrix();
    KRV_OCT_CHECK(matrix.isNull(), operation, "Segmentation mask matrix is null.");
    return matrix;
}

// The results go in the order GCL, INL, ONL under fresh layer names.
void writeResults(OCTScanSegmentation& octSeg, const InnerResults& results)
{
    octSeg.setVolumeLayer(results.gcl, std::make_shared<LayerNameGCL>());
    octSeg.setVolumeLayer(results.inl, std::make_shared<LayerNameINL>());
    octSeg.setVolumeLayer(results.onl, std::make_shared<LayerNameONL>());
}

} // namespace

// Works in stages, each closed by a test that returns on failure or on a stop, so a later stage
// can rely on what the earlier ones produced. The distances are used twice, for the settings
// record and as separate arguments of the search.
void SegWorker::runInnerFineConstant(const OCTScanSegPtr& octSeg, const InnerDistProps& distProps)
{
    SegStepFrame frame(watcher(), __FILE__, kInnerFineConstant);
    if (!frame.begin(octSeg, QStringLiteral("Start inner layer segmentation")) || frame.aborted())
        return;
    const LayerNamePtr ilmName = std::make_shared<LayerNameILM>();
    const LayerNamePtr iseName = std::make_shared<LayerNameISe>();
    if (frame.aborted())
        return;

    // Declared outside the guard because the lambda hands its result out by reference. A lookup
    // that fails and a lookup that yields no matrix are reported with different texts.
    LayerMatrixPtr ilm;
    if (!frame.guard(QStringLiteral("Could not get ILM layer."),
                     [&] { ilm = octSeg->getVolumeLayer(ilmName); })
        || !frame.check(ilm.isNull(), QStringLiteral("ILM layer is null.")) || frame.aborted())
        return;
    LayerMatrixPtr ise;
    if (!frame.guard(QStringLiteral("Could not get ISe layer."),
                     [&] { ise = octSeg->getVolumeLayer(iseName); })
        || !frame.check(ise.isNull(), QStringLiteral("ISe layer is null.")) || frame.aborted())
        return;

    const InnerResults results;
    if (frame.aborted())
        return;
    InnerStepProps props;
    if (!frame.guard(QStringLiteral("Could not set segmentation properties."),
                     [&] {
                         props = stepSettings::innerFineConstant(
                             maskMatrixOf(*octSeg, kInnerFineConstant), distProps);
                     })
        || frame.aborted())
        return;

    const InnerDistProps& d = distProps;
    if (!frame.guard(QStringLiteral("Segmentation failed."),
                     [&] {
                         // The eight distances are plain floats in a fixed order, the four means
                         // first and then the limits of GCL-INL and INL-ONL. A swapped pair would
                         // compile unnoticed.
                         segmentInnerFineConstantPrivate(
                             ilm, ise, results.gcl, results.inl, results.onl, octSeg->getOCTScan(),
                             props, d.ilm2gclDistMean, d.gcl2inlDistMean, d.inl2onlDistMean,
                             d.onl2iseDistMean, d.gcl2inlDistMin, d.gcl2inlDistMax,
                             d.inl2onlDistMin, d.inl2onlDistMax);
                     })
        || frame.aborted())
        return;

    // A stopped search returns normally and may leave the results unfilled. The abort test just
    // above keeps such matrices from replacing stored layers.
    if (!frame.guard(QStringLiteral("Could not set segmented layers."),
                     [&] { writeResults(*octSeg, results); })
        || frame.aborted())
        return;
    frame.finish(QStringLiteral("Finished inner layer segmentation"));
}

// Single B-scans and volumes are searched with distributions loaded from disk, circular B-scans
// with kHumanCircleDistances, and another pattern ends in an error. ILM and ISe are not tested for
// null here; both searches refuse null layers in checkInput.
void SegWorker::runInnerHumanHealthy(const OCTScanSegPtr& octSeg)
{
    SegStepFrame frame(watcher(), __FILE__, kInnerHumanHealthy);
    if (!frame.begin(octSeg, QStringLiteral("Start human healthy inner layer segmentation")))
        return;

    const LayerNamePtr ilmName = std::make_shared<LayerNameILM>();
    const LayerNamePtr iseName = std::make_shared<LayerNameISe>();
    LayerMatrixPtr ilm;
    LayerMatrixPtr ise;
    if (!frame.guard(QStringLiteral("Could not get the required layers."),
                     [&] {
                         ilm = octSeg->getVolumeLayer(ilmName);
                         ise = octSeg->getVolumeLayer(iseName);
                     })
        || frame.aborted())
        return;

    const InnerResults results;
    InnerStepProps props;
    if (!frame.guard(QStringLiteral("Could not set up the segmentation properties for the inner layers."),
                     [&] {
                         props = stepSettings::innerHumanHealthy(
                             maskMatrixOf(*octSeg, kInnerHumanHealthy));
                     })
        || frame.aborted())
        return;
    if (frame.aborted())
        return;

    const OCTScanPtr scan = octSeg->getOCTScan();
    const QSharedPointer<OCTScanPattern> pattern = scan->getScanPattern();
    // The comparisons below dereference the pattern, so it is tested first.
    if (!frame.check(pattern.isNull(), QStringLiteral("OCT scan pattern is null.")))
        return;
    const QString failureText = QStringLiteral("Could not segment the inner layers.");
    if (*pattern == OCTScanPatternSingleBScan() || *pattern == OCTScanPatternVolume()) {
        if (frame.aborted())
            return;
        DistributionList distributions;
        // Loading has a guard of its own, so that a failure here is reported as a loading problem
        // and not with the text of the search.
        if (!frame.guard(QStringLiteral("Could not load the layer distributions from disk."),
                         [&] {
                             watcher().setStatus(QStringLiteral("Loading layer distribution from disk."));
                             watcher().setProgress(0.05f);
                             loadLayerDistributions(distributions);
                         }))
            return;
        watcher().setProgress(0.1f);
        if (frame.aborted()
            || !frame.guard(failureText, [&] {
                   segmentInnerFineConstrainedPrivate(ilm, ise, results.gcl, results.inl,
                                                      results.onl, scan, distributions, props);
               }))
            return;
    } else if (*pattern == OCTScanPatternCircularBScan()) {
        const InnerDistProps& d = kHumanCircleDistances;
        if (frame.aborted()
            || !frame.guard(failureText, [&] {
                   segmentInnerFineConstantPrivate(
                       ilm, ise, results.gcl, results.inl, results.onl, scan, props,
                       d.ilm2gclDistMean, d.gcl2inlDistMean, d.inl2onlDistMean, d.onl2iseDistMean,
                       d.gcl2inlDistMin, d.gcl2inlDistMax, d.inl2onlDistMin, d.inl2onlDistMax);
               }))
            return;
    } else {
        // The condition is a constant true, so the frame reports the failure whenever this branch
        // is reached. The return then leaves the stored layers as they were.
        frame.check(true, QStringLiteral("Not implemented for OCT scan pattern %1").arg(pattern->name()));
        return;
    }

    // Both searches meet here, so one abort test in front of the writing serves either of them.
    if (frame.aborted()
        || !frame.guard(QStringLiteral("Could not set the inner layers."),
                        [&] { writeResults(*octSeg, results); })
        || frame.aborted())
        return;
    frame.finish(QStringLiteral("Finished inner layers segmentation"));
}

} // namespace krv::oct
