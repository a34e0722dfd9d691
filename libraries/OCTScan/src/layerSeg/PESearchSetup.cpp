/*
 * Prepares a joint search for the ISe and BM boundaries and collects its result. The constructor
 * copies the settings and derives both search ranges and the course from one coarse layer. From
 * these, properties() assembles the settings of both boundaries, and buildGraph() passes them on
 * with the B-scan images, the mask and an estimate of the edges. Solving is left to the caller,
 * who then has readResults() copy the layers out.
 */
#include "layerSeg/PESearchSetup.h"

#include "layerSeg/CostFunctionBM.h"
#include "layerSeg/CostFunctionISe.h"
#include "layerSeg/LayerUtils.h"
#include "layerSeg/OuterStepProps.h"
#include "layerSeg/SegWatcher.h"
#include "layerSeg/SliceStackProperties.h"

#include "data/LayerNameBM.h"
#include "data/LayerNameISe.h"
#include "data/OCTCheck.h"
#include "data/OCTScanSegmentation.h"
#include "data/SegmentationMask.h"

#include <cmath>

namespace krv::oct {

namespace {

// Rows the ranges reach above and below the coarse ISe: BM lies below ISe.
constexpr unsigned kISeReachUp = 15;
constexpr unsigned kISeReachDown = 15;
// Twice the ISe reach, and downwards only, since the BM range starts at the coarse layer itself.
constexpr unsigned kBMReachDown = 30;

} // namespace

PESearchSetup::PESearchSetup(const OCTScan& scan, const OuterStepProps& props,
                             const LayerMatrixPtr& coarse, RetinaCourse::Reach reach,
                             SliceStackProperties::CourseTerms courseTerms)
    : m_iseName(std::make_shared<LayerNameISe>()),
      m_bmName(std::make_shared<LayerNameBM>()),
      m_size(scan.getVolumeSize()),
      m_axialSpacing(scan.getSliceSpacing().y),
      m_acrossBScans(BScanDistanceScale::of(scan)),
      m_courseTerms(courseTerms),
      m_mask(props.getMaskMatrix())
{
    // The values are copied, so later changes to the settings in props do not reach this object.
    props.getShapeRegISe(m_shapeRegISe.enabled, m_shapeRegISe.weightX, m_shapeRegISe.weightZ);
    props.getShapeRegBM(m_shapeRegBM.enabled, m_shapeRegBM.weightX, m_shapeRegBM.weightZ);
    props.getDistRegISeBM(m_distancesEnabled, m_distanceWeight);

    const auto columns = static_cast<unsigned>(m_size.x);
    const auto slices = static_cast<unsigned>(m_size.z);
    // The last valid image row: 511 for a height of 512. A height of 0 gives 0 instead of wrapping
    // round to a huge unsigned number.
    const auto maximum = static_cast<unsigned>(std::max(m_size.y - 1, 0));
    // Each call allocates its own matrix; a shared one would let one range overwrite another.
    const auto newRange = [&] { return LayerMatrixPtr::create(slices, columns); };
    m_iseTop = newRange();
    m_iseBottom = newRange();
    m_bmTop = newRange();
    m_bmBottom = newRange();
    // With the coarse layer at row 100 the ISe range is 85 to 115; at row 5 its top stops at 0.
    LayerUtils::getSearchRangeLayers(coarse, m_iseTop, m_iseBottom, kISeReachUp, kISeReachDown,
                                     maximum);
    // The same row 100 gives BM the range 100 to 130. The two ranges overlap, so they alone do not
    // keep BM below ISe.
    LayerUtils::getSearchRangeLayers(coarse, m_bmTop, m_bmBottom, 0, kBMReachDown, maximum);
    m_course = RetinaCourse::within(reach, scan, *coarse, m_mask.data());
}

MaskMatrixPtr PESearchSetup::maskMatrixOf(OCTScanSegmentation& octSeg)
{
    // Checked before it is dereferenced below; a missing mask ends in krv::Assertion.
    const SegmentationMaskPtr mask = octSeg.getSegmentationMask();
    KRV_OCT_CHECK(!mask, "krv::oct::PESearchSetup::maskMatrixOf", "Segmentation mask is null.");
    return mask->getMaskMatrix();
}

int PESearchSetup::rowsOf(const char* operation, float micrometres, const QString& what) const
{
    // The spacing is in millimetres, hence the 1000: at 0.004 mm, 20 micrometres are 5 rows, and
    // 10 micrometres are 2.5, rounded to 2. The result stays a double until it has passed the
    // check, whose negated comparison also refuses the NaN that 0 / 0 gives.
    const double rows = std::nearbyint(static_cast<double>(micrometres) / (m_axialSpacing * 1000.0));
    // An axial spacing of 0 or a distance out of all proportion would turn
    // into an arbitrary integer.
    KRV_OCT_CHECK(!(std::fabs(rows) < SliceStackGraphQPBO::kHardWeight), operation,
                  QStringLiteral("%1 of %2 micrometres is no valid number of rows at an axial "
                                 "spacing of %3 mm.")
                      .arg(what)
                      .arg(static_cast<double>(micrometres))
                      .arg(m_axialSpacing));
    return std::max(static_cast<int>(rows), 0);
}

SliceStackProperties PESearchSetup::properties() const
{
    SliceStackProperties properties({m_iseName, m_bmName}, static_cast<unsigned>(m_size.x),
                                    static_cast<unsigned>(m_size.z));
    // Created afresh on each call, so the scaling of the movement limit below is applied once to
    // each object and does not build up over repeated calls.
    const auto iseCost = QSharedPointer<CostFunctionISe>::create();
    const auto bmCost = QSharedPointer<CostFunctionBM>::create();
    m_acrossBScans.scaleMovementLimit(*iseCost);
    m_acrossBScans.scaleMovementLimit(*bmCost);
    properties.setCostFunction(m_iseName, iseCost);
    properties.setCostFunction(m_bmName, bmCost);
    properties.setSearchRange(m_iseName, m_iseTop, m_iseBottom);
    properties.setSearchRange(m_bmName, m_bmTop, m_bmBottom);
    properties.setCourseAcrossSlices(m_iseName, m_course, m_courseTerms);
    properties.setCourseAcrossSlices(m_bmName, m_course, m_courseTerms);
    // The z weight comes before the x weight, and only the z weight, which acts across B-scans, is
    // scaled.
    properties.setShapeRegularizaton(m_iseName, m_acrossBScans.smoothnessWeight(m_shapeRegISe.weightZ),
                                     m_shapeRegISe.weightX, 2, 1);
    properties.setShapeRegularizaton(m_bmName, m_acrossBScans.smoothnessWeight(m_shapeRegBM.weightZ),
                                     m_shapeRegBM.weightX, 2, 1);
    // No distance term is set here: callers read distancesEnabled() and distanceWeight() for that.
    return properties;
}

PESearchSetup::GraphPtr PESearchSetup::buildGraph(const OCTScan& scan,
                                                  const QSharedPointer<SegWatcher>& watcher) const
{
    return std::make_shared<SliceStackGraphQPBO>(scan.getBScanImages(), properties(), m_mask, watcher,
                                                 edgesPerNode());
}

double PESearchSetup::edgesPerNode() const
{
    // Ranges from 5 with everything off to 8 with both shape terms and the distances on. A term
    // added to the graph should be counted here too.
    double edges = m_shapeRegISe.enabled ? 6.0 : 5.0;
    if (m_shapeRegBM.enabled)
        edges += 1.0;
    if (m_distancesEnabled)
        edges += 1.0;
    return edges;
}

bool PESearchSetup::aborted(SegWatcher& watcher)
{
    // The status is left alone unless the run was stopped.
    if (!watcher.isAborted())
        return false;
    watcher.setStatus(QStringLiteral("Aborting segmentation"));
    return true;
}

void PESearchSetup::readResults(const char* operation, const SliceStackGraphQPBO& graph,
                                SegWatcher& watcher, const LayerMatrixPtr& iseResult,
                                const LayerMatrixPtr& bmResult) const
{
    watcher.setStatus(QStringLiteral("Setting layers"));
    const LayerMatrixPtr ise = graph.getLayer(m_iseName);
    const LayerMatrixPtr bm = graph.getLayer(m_bmName);
    // Both layers are checked before either is copied, so a failure leaves both results untouched.
    // The copies go into the caller's existing matrices, which must not be null.
    KRV_OCT_CHECK(ise.isNull() || bm.isNull(), operation, "The graph holds no solved layers.");
    *iseResult = *ise;
    *bmResult = *bm;
}

} // namespace krv::oct
