/*
 * Searches GCL, INL and ONL between a given ILM and ISe with one graph over the B-scan images. Two
 * searches share InnerSearch, which holds layer names, search ranges and settings; they differ in
 * where the expected distances come from, fixed numbers or distributions placed around the fovea.
 * Both keep the same order: check the input, narrow the ranges, turn them into graph properties,
 * build the graph, add distance terms, solve and copy the result out. A stop is tested between the
 * steps and makes a search return normally with its target matrices untouched.
 */
#include "layerSeg/SegWorker.h"

#include "layerSeg/CostFunctionGCL.h"
#include "layerSeg/CostFunctionINL.h"
#include "layerSeg/CostFunctionONL.h"
#include "layerSeg/InnerStepProps.h"
#include "layerSeg/LayerDistribution.h"
#include "layerSeg/LayerUtils.h"
#include "layerSeg/RegOCTStacks.h"
#include "layerSeg/RetinaCourse.h"
#include "layerSeg/SliceStackGraphQPBO.h"
#include "layerSeg/SliceStackProperties.h"

#include "data/BScan.h"
#include "data/LayerNameGCL.h"
#include "data/LayerNameILM.h"
#include "data/LayerNameINL.h"
#include "data/LayerNameISe.h"
#include "data/LayerNameONL.h"
#include "data/OCTCheck.h"

#include "Vector2d.h"
#include "Vector3d.h"

#include <cmath>
#include <iostream>
#include <limits>
#include <memory>

namespace krv::oct {

namespace {

constexpr const char* kConstant = "krv::oct::SegWorker::segmentInnerFineConstantPrivate";
constexpr const char* kConstrained = "krv::oct::SegWorker::segmentInnerFineConstrainedPrivate";

using GraphPtr = std::shared_ptr<SliceStackGraphQPBO>;
using DistributionPtr = QSharedPointer<LayerDistribution>;

// ILM and ISe are input, the other three are targets. The members are shared pointers, so a copy
// of this struct still leads to the caller's matrices. Both searches fill it by position with five
// values of one type; a changed order here would silently exchange layers.
struct InnerLayers
{
    LayerMatrixPtr ilm;
    LayerMatrixPtr ise;
    LayerMatrixPtr gcl;
    LayerMatrixPtr inl;
    LayerMatrixPtr onl;
};

// How a search ties its boundaries from one B-scan to the next: by its own
// terms, or by terms that follow the retina's course across the B-scans.
enum class AcrossBScans {
    OwnTerms,
    FollowingTheRetina,
};

// What both searches share: the layer names of the graph, the search ranges
// started from ILM (tops) and ISe (bottoms), the settings of the record, and
// where the search follows it the retina's course across the B-scans, read
// from ISe.
class InnerSearch
{
public:
    // Dereferences the layers and the scan, so checkInput has to run first. The sizes are verified
    // before the ranges are started from the layers.
    InnerSearch(const char* operation, const InnerLayers& layers, const OCTScanPtr& scan,
                const InnerStepProps& props, AcrossBScans acrossBScans)
        : m_operation(operation), m_layers(layers), m_mask(props.getMaskMatrix())
    {
        props.getShapeRegGCL(m_shapeGCL.enabled, m_shapeGCL.weightX, m_shapeGCL.weightZ);
        props.getShapeRegINL(m_shapeINL.enabled, m_shapeINL.weightX, m_shapeINL.weightZ);
        props.getShapeRegONL(m_shapeONL.enabled, m_shapeONL.weightX, m_shapeONL.weightZ);
        props.getDistRegILMGCL(m_distILMGCL.enabled, m_distILMGCL.weight);
        props.getDistRegGCLINL(m_distGCLINL.enabled, m_distGCLINL.weight);
        props.getDistRegINLONL(m_distINLONL.enabled, m_distINLONL.weight);
        props.getDistRegONLISe(m_distONLISe.enabled, m_distONLISe.weight);
        props.getSearchRange(m_searchRange.enabled, m_searchRange.stdDevFactor);
        props.getInterSurfDistRange(m_interSurfRange.enabled, m_interSurfRange.stdDevFactor);

        // x counts the A-scans and z the B-scans, and a layer matrix has one row per B-scan. A
        // scan of 49 B-scans with 512 A-scans each needs 49 rows and 512 columns; the transposed
        // matrix is refused although it holds as many values.
        m_size = scan->getVolumeSize();
        // ILM and ISe are read at every column of the scan: a layer of
        // another size would be read out of its bounds.
        const unsigned bScans = static_cast<unsigned>(m_size.z);
        const unsigned aScans = static_cast<unsigned>(m_size.x);
        const auto fitsScan = [&](const LayerMatrix& layer) {
            return layer.rows() == bScans && layer.columns() == aScans;
        };
        KRV_OCT_CHECK(!fitsScan(*layers.ilm), operation,
                      "ILM layer does not match the size of the OCT scan.");
        KRV_OCT_CHECK(!fitsScan(*layers.ise), operation,
                      "ISe layer does not match the size of the OCT scan.");
        // A null mask passes, because sizes are compared only when there is a mask.
        KRV_OCT_CHECK(m_mask && !(m_mask->rows() == bScans && m_mask->columns() == aScans),
                      operation, "Mask does not match the size of the OCT scan.");

        // These are new matrices and not the ILM and ISe pointers themselves, because the ranges
        // get narrowed while the original layers are still needed, for example as the reference of
        // the ILM-GCL term. Until then each range spans everything from ILM to ISe.
        topGCL = LayerMatrixPtr::create(*layers.ilm);
        topINL = LayerMatrixPtr::create(*layers.ilm);
        topONL = LayerMatrixPtr::create(*layers.ilm);
        bottomGCL = LayerMatrixPtr::create(*layers.ise);
        bottomINL = LayerMatrixPtr::create(*layers.ise);
        bottomONL = LayerMatrixPtr::create(*layers.ise);
        if (acrossBScans == AcrossBScans::FollowingTheRetina)
            m_course = RetinaCourse::of(*scan, *layers.ise, m_mask.data());
    }

    // The edge storage of the graph is sized from this.
    double edgesPerNode() const
    {
        // Each enabled shape group adds one edge per node to the base of 5. With GCL and INL
        // enabled and ONL not, the result is 5 + 1 + 1 = 7; with all three it is 8.
        double edges = 5.0;
        for (const ShapeRegGroup* group : {&m_shapeGCL, &m_shapeINL, &m_shapeONL})
            edges += group->enabled ? 1.0 : 0.0;
        return edges;
    }

    // Call this after the ranges have been narrowed, since it hands over the top and bottom
    // matrices as they stand. The returned object still lacks the distance limits between the
    // surfaces, which each search adds with setInterSurfDistance before it builds the graph.
    SliceStackProperties properties(unsigned shapeStepZ, unsigned shapeStepX) const
    {
        SliceStackProperties properties({gclName, inlName, onlName}, static_cast<unsigned>(m_size.x),
                                        static_cast<unsigned>(m_size.z));
        properties.setCostFunction(gclName, QSharedPointer<CostFunctionGCL>::create());
        properties.setCostFunction(inlName, QSharedPointer<CostFunctionINL>::create());
        properties.setCostFunction(onlName, QSharedPointer<CostFunctionONL>::create());
        properties.setSearchRange(gclName, topGCL, bottomGCL);
        properties.setSearchRange(inlName, topINL, bottomINL);
        properties.setSearchRange(onlName, topONL, bottomONL);
        // The weights count whether or not a group is enabled; the flag only
        // sizes the edge storage.
        properties.setShapeRegularizaton(gclName, m_shapeGCL.weightZ, m_shapeGCL.weightX, shapeStepZ,
                                         shapeStepX);
        // For each layer both the weights and the steps are passed Z before X, the reverse of the
        // order in which the settings record delivers the weights in the constructor.
        properties.setShapeRegularizaton(inlName, m_shapeINL.weightZ, m_shapeINL.weightX, shapeStepZ,
                                         shapeStepX);
        properties.setShapeRegularizaton(onlName, m_shapeONL.weightZ, m_shapeONL.weightX, shapeStepZ,
                                         shapeStepX);
        // Done for both kinds of search. Under OwnTerms m_course was never assigned, so the vector
        // handed over is empty.
        for (const LayerNamePtr& layer : {gclName, inlName, onlName})
            properties.setCourseAcrossSlices(
                layer, m_course, SliceStackProperties::CourseTerms::MovementLimitAndSmoothness);
        return properties;
    }

    // Building is kept apart from solving: the caller tests the graph with checkBuilt, adds its
    // distance terms and only then calls segment.
    GraphPtr buildGraph(const OCTScan& scan, const SliceStackProperties& properties,
                        const QSharedPointer<SegWatcher>& watcher) const
    {
        return std::make_shared<SliceStackGraphQPBO>(scan.getBScanImages(), properties, m_mask,
                                                     watcher, edgesPerNode());
    }

    // A graph that could not be built holds no terms to add or solve.
    void checkBuilt(const SliceStackGraphQPBO& graph, const char* text) const
    {
        KRV_OCT_CHECK(!graph.isValid(), m_operation, text);
    }

    // Assigns into the matrices the caller passed, as a new pointer stored here would not reach
    // the caller. Each layer is tested right before its copy, so a missing INL is noticed when GCL
    // has already been written; the targets are meaningful only if this returns without an error.
    void readResults(SliceStackGraphQPBO& graph, SegWatcher& watcher) const
    {
        watcher.setStatus(QStringLiteral("Setting layers"));
        const std::pair<LayerNamePtr, LayerMatrixPtr> results[] = {
            {gclName, m_layers.gcl}, {inlName, m_layers.inl}, {onlName, m_layers.onl}};
        for (const auto& result : results) {
            const LayerMatrixPtr solved = graph.getLayer(result.first);
            KRV_OCT_CHECK(solved.isNull(), m_operation,
                          QStringLiteral("The graph has no %1 layer.").arg(result.first->getId()));
            *result.second = *solved;
        }
    }

    const char* operation() const { return m_operation; }
    const InnerLayers& layers() const { return m_layers; }
    const MaskMatrixPtr& mask() const { return m_mask; }
    const krv::Vector3<int>& size() const { return m_size; }
    const StdDevRangeGroup& searchRange() const { return m_searchRange; }
    const StdDevRangeGroup& interSurfRange() const { return m_interSurfRange; }
    const DistRegGroup& distILMGCL() const { return m_distILMGCL; }
    const DistRegGroup& distGCLINL() const { return m_distGCLINL; }
    const DistRegGroup& distINLONL() const { return m_distINLONL; }
    const DistRegGroup& distONLISe() const { return m_distONLISe; }

    // The graph finds its layers by these very objects.
    const LayerNamePtr ilmName = std::make_shared<LayerNameILM>();
    const LayerNamePtr iseName = std::make_shared<LayerNameISe>();
    const LayerNamePtr gclName = std::make_shared<LayerNameGCL>();
    const LayerNamePtr inlName = std::make_shared<LayerNameINL>();
    const LayerNamePtr onlName = std::make_shared<LayerNameONL>();
    // Search ranges: tops from ILM, bottoms from ISe, until a search narrows
    // them.
    LayerMatrixPtr topGCL;
    LayerMatrixPtr topINL;
    LayerMatrixPtr topONL;
    LayerMatrixPtr bottomGCL;
    LayerMatrixPtr bottomINL;
    LayerMatrixPtr bottomONL;

private:
    // The text is pointed to, not copied, and must outlive the object. Both searches pass one of
    // the constants above, which last as long as the program.
    const char* m_operation;
    InnerLayers m_layers;
    MaskMatrixPtr m_mask;
    krv::Vector3<int> m_size;
    ShapeRegGroup m_shapeGCL;
    ShapeRegGroup m_shapeINL;
    ShapeRegGroup m_shapeONL;
    DistRegGroup m_distILMGCL;
    DistRegGroup m_distGCLINL;
    DistRegGroup m_distINLONL;
    DistRegGroup m_distONLISe;
    // The constant search reads only the enabled flag of this group; the constrained search passes
    // the factor on as well.
    StdDevRangeGroup m_searchRange;
    StdDevRangeGroup m_interSurfRange;
    QVector<int> m_course;
};

// Says "Aborting segmentation" when the run has been stopped.
bool aborted(SegWatcher& watcher)
{
    if (!watcher.isAborted())
        return false;
    watcher.setStatus(QStringLiteral("Aborting segmentation"));
    return true;
}

// A distance in micrometres as image rows at the axial spacing (mm per row).
// Only finite distances are taken; the result saturates at the 16-bit range
// of the layer matrices, so that a distance beyond any image never wraps
// round to a small bound.
float rowsOf(const char* operation, float micrometres, float axialSpacing, const char* name)
{
    // The factor 1000 turns mm per row into micrometres per row. At 0.004 mm a row is 4
    // micrometres high and 95 micrometres make 23.75 rows; the fraction is kept, and the caller
    // decides whether to truncate or round it.
    const float rows = micrometres / (axialSpacing * 1000.0f);
    // This has to precede the clamp: comparisons with NaN are false, so a NaN would come out of
    // max and min unchanged and reach the integer conversion.
    KRV_OCT_CHECK(!std::isfinite(rows), operation,
                  QStringLiteral("The distance %1 is not a finite number of rows.").arg(name));
    // The limit is 65535. At 0.004 mm per row, 300000 micrometres would be 75000 rows and are cut
    // to 65535, while a negative distance becomes 0. Converting a float outside the range of the
    // target type is undefined in C++, so the casts in the callers depend on this.
    const float largest = static_cast<float>(std::numeric_limits<unsigned short>::max());
    return std::min(std::max(rows, 0.0f), largest);
}

// Has the shape of the layer matrices, one row per B-scan and one column per A-scan, because the
// limits are handed over as a matrix even where one value holds everywhere.
LayerMatrixPtr constantLayer(const krv::Vector3<int>& size, unsigned short value)
{
    auto layer = LayerMatrixPtr::create(static_cast<std::uint32_t>(size.z),
                                        static_cast<std::uint32_t>(size.x));
    layer->fill(value);
    return layer;
}

// Must run before an InnerSearch is constructed. The targets only need to exist; their size is not
// looked at, since readResults assigns whole matrices. The target text merely opens the messages
// about them.
void checkInput(const char* operation, const InnerLayers& layers, const OCTScanPtr& scan,
                const QString& target)
{
    KRV_OCT_CHECK(layers.ilm.isNull(), operation, "ILM layer is null.");
    KRV_OCT_CHECK(layers.ise.isNull(), operation, "ISe layer is null.");
    KRV_OCT_CHECK(layers.gcl.isNull(), operation, target + QStringLiteral(" GCL layer is null."));
    KRV_OCT_CHECK(layers.inl.isNull(), operation, target + QStringLiteral(" INL layer is null."));
    KRV_OCT_CHECK(layers.onl.isNull(), operation, target + QStringLiteral(" ONL layer is null."));
    KRV_OCT_CHECK(scan.isNull(), operation, "OCT scan is null.");
}

double distance(const krv::Vector2<double>& a, const krv::Vector2<double>& b)
{
    const double dx = a.x - b.x;
    const double dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

// (column, row, slice) spacing of the prior terms, from the B-scans' own
// A-scan positions. A direction the scan does not extend in counts as 1.
Vector3d priorTermSpacing(const OCTScan& scan)
{
    // The caller has already verified that B-scan 0 exists and has an A-scan, so the first
    // position can be read. Only the first two positions are measured: A-scans at (0, 0) and (3,
    // 4) give a spacing of 5.
    const QSharedPointer<BScan> first = scan.getBScan(0);
    const auto positions = first->getAScanPositions();
    const double x = positions.size() > 1 ? distance(positions.at(0), positions.at(1)) : 1.0;
    double z = 1.0;
    // The slice spacing is the distance between the first A-scans of the first two B-scans, so
    // this one pair stands for the whole scan. The second B-scan is fetched only where there is
    // one.
    if (scan.getNrOfBScans() > 1) {
        const QSharedPointer<BScan> second = scan.getBScan(1);
        KRV_OCT_CHECK(second.isNull() || second->getAScanPositions().isEmpty(), kConstrained,
                      "Second BScan has no AScans.");
        z = distance(positions.at(0), second->getAScanPositions().at(0));
    }
    return Vector3d(x, first->getAxialResolution(), z);
}

} // namespace

// Takes its distances in micrometres and applies the same values across the whole scan. The four
// means become soft terms; the limits bound GCL-INL and INL-ONL, while ILM-GCL and ONL-ISe have a
// soft term only.
void SegWorker::segmentInnerFineConstantPrivate(
    const LayerMatrixPtr& ilm, const LayerMatrixPtr& ise, const LayerMatrixPtr& gcl,
    const LayerMatrixPtr& inl, const LayerMatrixPtr& onl, const OCTScanPtr& scan,
    const InnerStepProps& props, float ilm2gclDistMean, float gcl2inlDistMean,
    float inl2onlDistMean, float onl2iseDistMean, float gcl2inlDistMin, float gcl2inlDistMax,
    float inl2onlDistMin, float inl2onlDistMax)
{
    std::cout << "segmentInnerFineConstant... " << std::endl;
    const InnerLayers layers{ilm, ise, gcl, inl, onl};
    checkInput(kConstant, layers, scan, QStringLiteral("Target"));
    // A mouse eye is small: at the edges of a scan its retina may move more
    // rows between B-scans than the limits allow, and the outermost B-scans,
    // with one neighbour each, would be held toward it.
    InnerSearch search(kConstant, layers, scan, props, AcrossBScans::FollowingTheRetina);
    if (aborted(watcher()))
        return;

    const float spacing = static_cast<float>(scan->getVolumeSpacing().y());
    // The negated comparison also catches NaN, besides zero and negative values. rowsOf divides by
    // this spacing, so a zero would give no finite number and a negative value would turn the sign
    // of each distance.
    KRV_OCT_CHECK(!(spacing > 0.0f), kConstant, "Axial spacing of the OCT scan is not positive.");
    // The bounds are truncated, the expected distances of the soft terms
    // rounded to the nearest row.
    const auto bound = [&](float micrometres, const char* name) {
        return constantLayer(search.size(), static_cast<unsigned short>(
                                                rowsOf(kConstant, micrometres, spacing, name)));
    };
    // At 0.004 mm per row, 95 micrometres are 23.75 rows: as a bound that gives 23, as an expected
    // distance 24.
    const auto expected = [&](float micrometres, const char* name) {
        return static_cast<int>(std::lround(rowsOf(kConstant, micrometres, spacing, name)));
    };
    // The conversions come before the ranges and the graph, so an unusable distance is reported
    // before any of that work starts.
    const LayerMatrixPtr gclINLMin = bound(gcl2inlDistMin, "GCL-INL minimum");
    const LayerMatrixPtr gclINLMax = bound(gcl2inlDistMax, "GCL-INL maximum");
    const LayerMatrixPtr inlONLMin = bound(inl2onlDistMin, "INL-ONL minimum");
    const LayerMatrixPtr inlONLMax = bound(inl2onlDistMax, "INL-ONL maximum");
    const int ilmGCL = expected(ilm2gclDistMean, "ILM-GCL mean");
    const int gclINL = expected(gcl2inlDistMean, "GCL-INL mean");
    const int inlONL = expected(inl2onlDistMean, "INL-ONL mean");
    const int onlISe = expected(onl2iseDistMean, "ONL-ISe mean");

    // The narrowing takes the distances in micrometres together with the spacing, not the row
    // counts computed above. When it is disabled the ranges keep their full width from ILM to ISe.
    if (search.searchRange().enabled) {
        watcher().setStatus(QStringLiteral("Computing search ranges"));
        watcher().setProgress(0.05f);
        LayerUtils::getInnerSearchRangeLayersConstant(
            ilm, ise, search.topGCL, search.topINL, search.topONL, search.bottomGCL,
            search.bottomINL, search.bottomONL, ilm2gclDistMean, gcl2inlDistMean,
            inl2onlDistMean, onl2iseDistMean, spacing, 0.5f, search.mask());
    }
    if (aborted(watcher()))
        return;

    SliceStackProperties properties = search.properties(1, 1);
    // The limits belong in the properties before the graph is built from them; the soft terms
    // further down are added to the finished graph instead.
    properties.setInterSurfDistance(search.gclName, search.inlName, gclINLMin, gclINLMax);
    properties.setInterSurfDistance(search.inlName, search.onlName, inlONLMin, inlONLMax);
    if (aborted(watcher()))
        return;

    const GraphPtr graph = search.buildGraph(*scan, properties, m_watcher);
    if (aborted(watcher()))
        return;
    watcher().setStatus(QStringLiteral("Regularizing graph"));
    // Placed after the abort test, so a stop during building ends the search as a stop and not as
    // a failed build.
    search.checkBuilt(*graph, "The Graph could not be built");

    const SliceStackGraphQPBO::SamplingSteps steps(1.0, 1.0);
    // The terms form a chain from ILM down to ISe. These two ends are not among the layers named
    // in the graph's properties, which are GCL, INL and ONL. Each reference goes with the upper
    // surface: ILM itself, or the top of the upper layer's search range. The group member refers
    // into search, which outlives this table.
    const struct
    {
        const DistRegGroup& group;
        LayerNamePtr upper;
        LayerNamePtr lower;
        LayerMatrixPtr reference;
        int rows;
    } terms[] = {{search.distILMGCL(), search.ilmName, search.gclName, ilm, ilmGCL},
                 {search.distGCLINL(), search.gclName, search.inlName, search.topGCL, gclINL},
                 {search.distINLONL(), search.inlName, search.onlName, search.topINL, inlONL},
                 {search.distONLISe(), search.onlName, search.iseName, search.topONL, onlISe}};
    // In contrast to the shape weights, a distance term counts only when its flag is set.
    for (const auto& term : terms) {
        if (term.group.enabled)
            graph->addConstantInterSurfaceRegularization(term.upper, term.lower, term.reference,
                                                         term.rows, term.group.weight, steps);
        if (aborted(watcher()))
            return;
    }

    // A stop is tested between solving and reading, so a solution left unfinished by it is not
    // copied into the targets.
    graph->segment();
    if (aborted(watcher()))
        return;
    search.readResults(*graph, watcher());
}

// Takes limits and expected distances from distributions placed by the fovea instead of fixed
// numbers. They are looked up by the ids of two layers, so the list has to cover the four
// neighbouring pairs from ILM to ISe.
void SegWorker::segmentInnerFineConstrainedPrivate(
    const LayerMatrixPtr& ilm, const LayerMatrixPtr& ise, const LayerMatrixPtr& gcl,
    const LayerMatrixPtr& inl, const LayerMatrixPtr& onl, const OCTScanPtr& scan,
    const QVector<QSharedPointer<LayerDistribution>>& distributions, const InnerStepProps& props)
{
    const InnerLayers layers{ilm, ise, gcl, inl, onl};
    checkInput(kConstrained, layers, scan, QStringLiteral("target"));
    // Each test makes the next one possible. Together they are the precondition of
    // priorTermSpacing, which reads the first A-scan of B-scan 0 without testing for it.
    KRV_OCT_CHECK(scan->getNrOfBScans() == 0, kConstrained, "OCT has no BScans.");
    KRV_OCT_CHECK(scan->getBScan(0).isNull(), kConstrained, "First BScan is null.");
    KRV_OCT_CHECK(scan->getBScan(0)->getAScanPositions().isEmpty(), kConstrained,
                  "First BScan has no AScans.");
    InnerSearch search(kConstrained, layers, scan, props, AcrossBScans::OwnTerms);
    if (aborted(watcher()))
        return;

    // The fovea is found in localizer coordinates, while the prior and the graph work on the
    // volume, hence the conversion.
    const krv::Vector2<double> foveaOnVolume =
        scan->localizerCoordToVolumeCoord(RegOCTStacks::findFovea(scan, ilm));
    // (B-scan direction, A-scan direction), as the prior and the graph read it.
    const ::Vector2d fovea(foveaOnVolume.x, foveaOnVolume.y);
    // Spacing of the volume, used for the ranges and the limits. The soft terms take
    // priorTermSpacing instead, which is measured on the B-scans themselves, so the two should not
    // be exchanged.
    const Vector3d spacing = scan->getVolumeSpacing();
    if (aborted(watcher()))
        return;

    if (search.searchRange().enabled)
        LayerUtils::getInnerSearchRangeLayersFromPrior(
            distributions, search.topGCL, search.topINL, search.topONL, search.bottomGCL,
            search.bottomINL, search.bottomONL, spacing, fovea,
            search.searchRange().stdDevFactor, search.mask());
    if (aborted(watcher()))
        return;

    // The shape step is 2 across the B-scans and 1 along the A-scans, where the constant search
    // uses 1 for both.
    SliceStackProperties properties = search.properties(2, 1);
    const unsigned aScans = static_cast<unsigned>(search.size().x);
    const unsigned bScans = static_cast<unsigned>(search.size().z);
    const float factor = search.interSurfRange().stdDevFactor;
    const std::pair<LayerNamePtr, LayerNamePtr> bounded[] = {{search.gclName, search.inlName},
                                                            {search.inlName, search.onlName}};
    // The minimum and maximum of a pair come from the same distribution with the same factor. The
    // lookup result is dereferenced at once, so both pairs must be present in the list.
    for (const auto& pair : bounded) {
        const DistributionPtr prior = LayerUtils::getLayerDistributionBetween(
            distributions, pair.first->getId(), pair.second->getId());
        properties.setInterSurfDistance(
            pair.first, pair.second,
            prior->getMinDistanceLayer(spacing, aScans, bScans, fovea, factor),
            prior->getMaxDistanceLayer(spacing, aScans, bScans, fovea, factor));
    }
    if (aborted(watcher()))
        return;

    const GraphPtr graph = search.buildGraph(*scan, properties, m_watcher);
    if (aborted(watcher()))
        return;
    search.checkBuilt(*graph, "The graph could not be built");

    const struct
    {
        const DistRegGroup& group;
        LayerNamePtr upper;
        LayerNamePtr lower;
        LayerMatrixPtr reference;
    } terms[] = {{search.distILMGCL(), search.ilmName, search.gclName, ilm},
                 {search.distGCLINL(), search.gclName, search.inlName, search.topGCL},
                 {search.distINLONL(), search.inlName, search.onlName, search.topINL},
                 {search.distONLISe(), search.onlName, search.iseName, search.topONL}};
    // Looked up for all four terms before the first is added, even for those whose group is
    // disabled. The index ties priors to terms, so a changed table needs the 4 changed here and in
    // both loops.
    DistributionPtr priors[4];
    for (int i = 0; i < 4; ++i)
        priors[i] = LayerUtils::getLayerDistributionBetween(
            distributions, terms[i].upper->getId(), terms[i].lower->getId());

    const Vector3d termSpacing = priorTermSpacing(*scan);
    const SliceStackGraphQPBO::SamplingSteps steps(1.0, 1.0);
    for (int i = 0; i < 4; ++i) {
        if (terms[i].group.enabled)
            graph->addInterSurfaceRegularization(terms[i].upper, terms[i].lower, terms[i].reference,
                                                 priors[i], terms[i].group.weight, steps,
                                                 termSpacing, fovea);
        if (aborted(watcher()))
            return;
    }

    graph->segment();
    if (aborted(watcher()))
        return;
    // A stopped search returns just as a finished one does, so callers have to test for a stop
    // before they use the targets.
    search.readResults(*graph, watcher());
}

} // namespace krv::oct
