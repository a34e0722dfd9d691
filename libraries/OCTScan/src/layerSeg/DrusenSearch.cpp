/*
 * Runs two graph searches over a stack of B-scans: one for BM alone below the coarse ISe, and one
 * for ISe and IRPE together in row ranges measured from a given BM. Both check their inputs, read
 * the weights from the props, build search ranges, describe the surfaces in a
 * SliceStackProperties, and let a SliceStackGraphQPBO find them. BM has to be found before the
 * second search, which takes it as input. The shared watcher is polled for an abort between the
 * steps, and the caller's layers are written as the last step.
 */
#include "layerSeg/DrusenSearch.h"

#include "layerSeg/BScanDistanceScale.h"
#include "layerSeg/CostFunctionBM.h"
#include "layerSeg/CostFunctionIRPE.h"
#include "layerSeg/CostFunctionISePatho.h"
#include "layerSeg/LayerUtils.h"
#include "layerSeg/RetinaCourse.h"
#include "layerSeg/SliceStackGraphQPBO.h"
#include "layerSeg/SliceStackProperties.h"

#include "data/BScan.h"
#include "data/LayerNameBM.h"
#include "data/LayerNameIRPE.h"
#include "data/LayerNameISe.h"
#include "data/OCTCheck.h"
#include "data/OCTScanPattern.h"
#include "data/ScanClassification.h"

#include "Base/Exception.h"
#include "ImageLib/Image.h"

#include <algorithm>
#include <iostream>
#include <memory>

namespace krv::oct {

namespace {

// Messages and exceptions carry these SegWorker names, not the names of the methods below.
constexpr const char* kBMFinePrivate = "krv::oct::SegWorker::segmentBMFinePrivate";
constexpr const char* kISeIRPEFinePrivate = "krv::oct::SegWorker::segmentISeIRPEFinePrivate";

// Rows below the coarse ISe boundary that the BM search reaches.
constexpr unsigned kBMRangeBelowCoarse = 50;
// The graph needs two candidate rows to choose from in a column.
constexpr unsigned kSmallestRange = 2;

// Rows relative to BM (negative: above) of the two boundaries' ranges.
constexpr int kISeTopFromBM = -60;
// The two ranges overlap: with BM at row 300, ISe is searched in rows 240 to 290 and IRPE in rows
// 246 to 292. The order of the two therefore comes from the distance bounds below, not from the
// ranges.
constexpr int kISeBottomFromBM = -10;
constexpr int kIRPETopFromBM = -54;
constexpr int kIRPEBottomFromBM = -8;
// Nothing of the outer retina lies this close below ILM.
constexpr int kFloorBelowILM = 10;
// Applied before the image's lower edge is enforced, so a range squeezed against that edge can
// still end up just 2 rows high.
constexpr unsigned kMinimumRangeHeight = 5;
// Hard bounds and soft expectations of the boundaries' distances, in rows.
constexpr unsigned short kMinISeToIRPE = 6;
constexpr unsigned short kMaxISeToIRPE = 16;
// The one expected distance fixed here; for the other two pairs the props deliver a distance along
// with the weight.
constexpr int kExpectedISeToBM = 17;

constexpr double kBaseEdgesPerNode = 5.0;

void printLine(const char* operation, const char* text)
{
    std::cout << detail::checkMessage(__FILE__, operation, QString::fromLatin1(text)) << std::endl;
}

LayerMatrixPtr filledLayer(unsigned rows, unsigned columns, unsigned short value)
{
    const auto layer = LayerMatrixPtr::create(rows, columns);
    layer->fill(value);
    return layer;
}

// Copies the matrix, not the pointer, because LayerUtils::addConstantToLayer changes the layer it
// is given.
LayerMatrixPtr copyOf(const LayerMatrixPtr& layer)
{
    return LayerMatrixPtr::create(*layer);
}

} // namespace

// Refusing a null watcher here lets the searches use m_watcher without a check.
DrusenSearch::DrusenSearch(QSharedPointer<SegWatcher> watcher)
{
    KRV_OCT_CHECK(watcher.isNull(), "krv::oct::DrusenSearch::DrusenSearch", "SegWatcher is null.");
    m_watcher = std::move(watcher);
}

// More than a query: when the run is aborted it also sets the status text, so the early returns
// need no report of their own.
bool DrusenSearch::aborted() const
{
    if (!m_watcher->isAborted())
        return false;
    m_watcher->setStatus(QStringLiteral("Aborting segmentation"));
    return true;
}

// With the coarse ISe at row 480 of a 496-row image, 50 rows further down would be row 530, so the
// range ends at 495. If the coarse boundary itself lies at the lower edge, keepRangesSearchable
// moves the top up to leave rows to choose from.
void DrusenSearch::bmSearchRange(const LayerMatrixPtr& coarseISe, const LayerMatrixPtr& top,
                                 const LayerMatrixPtr& bottom, unsigned rows)
{
    // Without this test, an image of no rows would wrap the unsigned subtraction to a huge last
    // row.
    const unsigned lastRow = rows == 0 ? 0 : rows - 1;
    LayerUtils::getSearchRangeLayers(coarseISe, top, bottom, 0, kBMRangeBelowCoarse, lastRow);
    keepRangesSearchable(top, bottom, lastRow);
}

// Caps the bottom first and then moves the top up where fewer than two rows are left, which also
// repairs an inverted range. With maximumBottom 495, the range 494 to 530 becomes 493 to 495,
// while 400 to 450 stays as it is.
void DrusenSearch::keepRangesSearchable(const LayerMatrixPtr& top, const LayerMatrixPtr& bottom,
                                        unsigned maximumBottom)
{
    const char* const method = "krv::oct::DrusenSearch::keepRangesSearchable";
    KRV_OCT_CHECK(top.isNull() || bottom.isNull(), method, "Search range layer is null.");
    KRV_OCT_CHECK(top->rows() != bottom->rows() || top->columns() != bottom->columns(), method,
                  "Search range layers differ in size.");
    // Rows are stored in 16 bits, so the cap must fit into them before the cast back.
    const unsigned cap = std::min<unsigned>(maximumBottom, 0xFFFFu);
    for (unsigned r = 0; r < top->rows(); ++r) {
        for (unsigned c = 0; c < top->columns(); ++c) {
            const unsigned b = std::min<unsigned>((*bottom)(r, c), cap);
            const unsigned t = (*top)(r, c);
            (*bottom)(r, c) = static_cast<unsigned short>(b);
            // The sum is compared, not a difference, so a top below the bottom cannot wrap. A
            // bottom of 0 or 1 would wrap in b - 2, so the top becomes 0 there.
            if (t + kSmallestRange > b)
                (*top)(r, c) = static_cast<unsigned short>(b < kSmallestRange ? 0 : b - kSmallestRange);
        }
    }
}

void DrusenSearch::segmentBMFine(const LayerMatrixPtr& coarseISe, const LayerMatrixPtr& ilm,
                                 const LayerMatrixPtr& targetBM, const OCTScanPtr& scan,
                                 const OuterStepProps& props)
{
    const char* const op = kBMFinePrivate;
    // Tested ahead of the arguments, so an aborted run returns quietly even when a layer is null.
    if (aborted())
        return;
    KRV_OCT_CHECK(coarseISe.isNull(), op, "RPE coarse layer is null.");
    KRV_OCT_CHECK(ilm.isNull(), op, "ILM layer is null.");
    KRV_OCT_CHECK(targetBM.isNull(), op, "target BM layer is null.");
    KRV_OCT_CHECK(scan.isNull(), op, "OCT scan is null.");

    const QSharedPointer<OCTScanPattern> pattern = scan->getScanPattern();
    if (!isSegmentablePattern(pattern)) {
        // A scan without a pattern still needs a name for the message, which a default
        // OCTScanPattern supplies.
        const QString name = pattern ? pattern->name() : OCTScanPattern().name();
        throw krv::Exception(detail::checkMessage(
            __FILE__, op,
            QStringLiteral("Trying to segment %1 OCT scan pattern, but only volumes ").arg(name)
                + QStringLiteral("and straight and circular bScans can be segmented")));
    }
    KRV_OCT_CHECK(scan->getNrOfBScans() == 0, op, "OCT has no BScans.");
    // The first B-scan's width and height stand for the whole stack.
    const QSharedPointer<BScan> first = scan->getBScan(0);
    KRV_OCT_CHECK(first.isNull() || first->getImage().isNull(), op, "First BScan is null.");
    const unsigned aScans = first->getNrOfAScans();
    const int height = first->getImage()->getRows();
    // A negative row count becomes 0 here; the bare cast would turn it into a huge height.
    const unsigned rows = height < 0 ? 0u : static_cast<unsigned>(height);
    const unsigned slices = scan->getNrOfBScans();
    // Layers hold one row for each B-scan and one column for each A-scan.
    KRV_OCT_CHECK(ilm->rows() != slices, op, "ILM layer row size mismatch.");
    KRV_OCT_CHECK(ilm->columns() != aScans, op, "ILM layer column size mismatch.");

    bool shapeEnabled = false;
    std::uint32_t weightX = 0;
    std::uint32_t weightZ = 0;
    props.getShapeRegBM(shapeEnabled, weightX, weightZ);
    if (aborted())
        return;

    const QList<krv::ImagePtr> images = scan->getBScanImages();
    const auto top = LayerMatrixPtr::create(slices, aScans);
    const auto bottom = LayerMatrixPtr::create(slices, aScans);
    bmSearchRange(coarseISe, top, bottom, rows);
    m_watcher->setProgress(0.1f);
    if (aborted())
        return;

    const LayerNamePtr bm = std::make_shared<LayerNameBM>();
    SliceStackProperties properties({bm}, aScans, slices);
    // Beyond the reference distance BM moves with the retina's course across
    // the B-scans, by the step's own rows either way: a sloping retina moves
    // more rows from one B-scan to the next, a druse rises away from the
    // course and is held back as on a dense volume. The tie across them
    // weakens with the distance, as the PE searches' ties do.
    const BScanDistanceScale acrossBScans = BScanDistanceScale::of(*scan);
    properties.setCostFunction(bm, QSharedPointer<CostFunctionBM>::create());
    properties.setSearchRange(bm, top, bottom);
    properties.setCourseAcrossSlices(
        bm, RetinaCourse::within(RetinaCourse::Reach::BeyondReferenceDistance, *scan, *coarseISe,
                                 props.getMaskMatrix().data()));
    if (aborted())
        return;
    // The weight across the B-scans (Z) comes before the one along them (X), the reverse of the
    // getter's order. Just the Z weight is adapted to the distance between B-scans. When the
    // regularization is off the call is still made, with both weights 0.
    properties.setShapeRegularizaton(bm, shapeEnabled ? acrossBScans.smoothnessWeight(weightZ) : 0.0,
                                     shapeEnabled ? weightX : 0.0, 1, 1);
    if (aborted())
        return;

    const auto graph = std::make_shared<SliceStackGraphQPBO>(images, properties, props.getMaskMatrix(),
                                                             m_watcher, kBaseEdgesPerNode);
    // Comes before the validity check, so that an abort during the build ends quietly and is not
    // thrown as a failed build.
    if (aborted())
        return;
    KRV_OCT_CHECK(!graph->isValid(), op, "The graph could not be built");
    graph->segment();
    if (aborted())
        return;

    m_watcher->setStatus(QStringLiteral("Setting layers"));
    // The assignment below replaces the contents of the caller's matrix, not the pointer, so
    // others who hold the same matrix see the new BM.
    const LayerMatrixPtr found = graph->getLayer(bm);
    KRV_OCT_CHECK(found.isNull(), op, "The graph has no BM layer.");
    *targetBM = *found;
}

// Both boundaries are searched in one graph, since the bounds on their distance tie them together:
// a weak edge of one can be placed with the help of the other. The BM layer passed in is copied
// for the ranges and stays unchanged.
void DrusenSearch::segmentISeIRPEFine(const LayerMatrixPtr& ilm, const LayerMatrixPtr& bm,
                                      const LayerMatrixPtr& targetISe,
                                      const LayerMatrixPtr& targetIRPE, const OCTScanPtr& scan,
                                      const OuterStepProps& props)
{
    const char* const op = kISeIRPEFinePrivate;
    if (aborted())
        return;
    KRV_OCT_CHECK(ilm.isNull(), op, "ILM layer is null.");
    KRV_OCT_CHECK(bm.isNull(), op, "BM layer is null.");
    KRV_OCT_CHECK(targetISe.isNull(), op, "target ISe layer is null.");
    KRV_OCT_CHECK(targetIRPE.isNull(), op, "target IRPE layer is null.");
    KRV_OCT_CHECK(scan.isNull(), op, "OCT scan is null.");

    // x counts A-scans, y image rows and z B-scans.
    const krv::Vector3<int> size = scan->getVolumeSize();
    KRV_OCT_CHECK(size.z <= 0, op, "OCT has no BScans.");
    KRV_OCT_CHECK(size.y <= 0, op, "OCT height is zero.");
    KRV_OCT_CHECK(size.x <= 0, op, "First BScan has no AScans.");
    const auto aScans = static_cast<unsigned>(size.x);
    const int height = size.y;
    const auto slices = static_cast<unsigned>(size.z);

    ShapeRegGroup shapeISe;
    ShapeRegGroup shapeIRPE;
    DistRegWithDistanceGroup distISeIRPE;
    DistRegGroup distISeBM;
    DistRegWithDistanceGroup distIRPEBM;
    props.getShapeRegISe(shapeISe.enabled, shapeISe.weightX, shapeISe.weightZ);
    props.getShapeRegIRPE(shapeIRPE.enabled, shapeIRPE.weightX, shapeIRPE.weightZ);
    props.getDistRegISeIRPE(distISeIRPE.enabled, distISeIRPE.weight, distISeIRPE.distance);
    props.getDistRegISeBM(distISeBM.enabled, distISeBM.weight);
    props.getDistRegIRPEBM(distIRPEBM.enabled, distIRPEBM.weight, distIRPEBM.distance);
    if (aborted())
        return;

    const MaskMatrixPtr mask = props.getMaskMatrix();
    // A floor on the row number, so in the image it is the highest position allowed: an ILM at row
    // 270 gives row 280.
    const LayerMatrixPtr floor = copyOf(ilm);
    LayerUtils::addConstantToLayer(floor, kFloorBelowILM, height - 1,
                                   filledLayer(ilm->rows(), ilm->columns(), 0));
    // Shifts a copy of BM by the offset and holds it at or below the floor in the image. With BM
    // at 300 and the floor at 280, the top of ISe would be 240 and becomes 280, while its bottom
    // stays at 290. The limit is height, not height - 1, because a range's bottom row is itself
    // excluded.
    const auto rangeFromBM = [&](int offset) {
        const LayerMatrixPtr layer = copyOf(bm);
        LayerUtils::addConstantToLayer(layer, offset, height, floor);
        return layer;
    };
    const LayerMatrixPtr topISe = rangeFromBM(kISeTopFromBM);
    const LayerMatrixPtr bottomISe = rangeFromBM(kISeBottomFromBM);
    const LayerMatrixPtr topIRPE = rangeFromBM(kIRPETopFromBM);
    const LayerMatrixPtr bottomIRPE = rangeFromBM(kIRPEBottomFromBM);
    // Where the retina is thin, the floor can leave a range empty. With ILM at 285 and BM at 300
    // the floor is 295, and both the top (240) and the bottom (290) of ISe land on it.
    LayerUtils::fixMinDistanceTopToBottom(topISe, bottomISe, kMinimumRangeHeight, mask);
    LayerUtils::fixMinDistanceTopToBottom(topIRPE, bottomIRPE, kMinimumRangeHeight, mask);
    // Widening a range that sits on the image's last row pushes its bottom
    // past the image; the search must stay inside it.
    keepRangesSearchable(topISe, bottomISe, static_cast<unsigned>(height));
    keepRangesSearchable(topIRPE, bottomIRPE, static_cast<unsigned>(height));

    // The bounds are the same in all columns, but the properties take them as a matrix of the
    // layers' size.
    const LayerMatrixPtr minimumDistance = filledLayer(slices, aScans, kMinISeToIRPE);
    const LayerMatrixPtr maximumDistance = filledLayer(slices, aScans, kMaxISeToIRPE);

    const LayerNamePtr ise = std::make_shared<LayerNameISe>();
    const LayerNamePtr irpe = std::make_shared<LayerNameIRPE>();
    // BM is not one of the surfaces searched here; its name serves as the partner in the distance
    // terms below.
    const LayerNamePtr bmName = std::make_shared<LayerNameBM>();
    SliceStackProperties properties({ise, irpe}, aScans, slices);
    properties.setCostFunction(ise, QSharedPointer<CostFunctionISePatho>::create());
    properties.setCostFunction(irpe, QSharedPointer<CostFunctionIRPE>::create());
    properties.setSearchRange(ise, topISe, bottomISe);
    properties.setSearchRange(irpe, topIRPE, bottomIRPE);
    if (shapeISe.enabled) {
        printLine(op, "adding shape reg ISe");
        // Unlike in the BM search, the Z weight is used as it is, without scaling by the distance
        // between B-scans.
        properties.setShapeRegularizaton(ise, shapeISe.weightZ, shapeISe.weightX, 1, 1);
    }
    if (shapeIRPE.enabled) {
        printLine(op, "adding shape reg IRPE");
        properties.setShapeRegularizaton(irpe, shapeIRPE.weightZ, shapeIRPE.weightX, 1, 1);
    }
    // With ISe at row 250 in a column, IRPE has to lie in rows 256 to 266.
    properties.setInterSurfDistance(ise, irpe, minimumDistance, maximumDistance);

    // The figure is 5 with no shape term, 6 with one and 7 with both; the distance terms further
    // down are not counted.
    double edgesPerNode = shapeISe.enabled ? kBaseEdgesPerNode + 1.0 : kBaseEdgesPerNode;
    if (shapeIRPE.enabled)
        edgesPerNode += 1.0;

    const QList<krv::ImagePtr> images = scan->getBScanImages();
    if (aborted())
        return;
    const auto graph = std::make_shared<SliceStackGraphQPBO>(images, properties, mask, m_watcher,
                                                             edgesPerNode);
    if (aborted())
        return;

    const SliceStackGraphQPBO::SamplingSteps everyColumn(1.0, 1.0);
    // The soft distance terms are added to the finished graph, so they have to come after its
    // construction and before segment(). The hard bounds had to be in the properties before that.
    if (distISeIRPE.enabled) {
        printLine(op, "adding inter surf regularization between ISe and IRPE");
        graph->addConstantInterSurfaceRegularization(ise, irpe, topISe,
                                                     static_cast<int>(distISeIRPE.distance),
                                                     distISeIRPE.weight, everyColumn);
        if (aborted())
            return;
    }
    if (distISeBM.enabled) {
        printLine(op, "adding inter surf regularization between ISe and BM");
        graph->addConstantInterSurfaceRegularization(ise, bmName, topISe, kExpectedISeToBM,
                                                     distISeBM.weight, everyColumn);
        if (aborted())
            return;
    }
    if (distIRPEBM.enabled) {
        printLine(op, "adding inter surf regularization between IRPE and BM");
        graph->addConstantInterSurfaceRegularization(irpe, bmName, topIRPE,
                                                     static_cast<int>(distIRPEBM.distance),
                                                     distIRPEBM.weight, everyColumn);
        if (aborted())
            return;
    }

    KRV_OCT_CHECK(!graph->isValid(), op, "The graph could not be built");
    graph->segment();
    if (aborted())
        return;

    m_watcher->setStatus(QStringLiteral("Setting layers"));
    // Both layers are fetched and checked before either target is written, so a missing one cannot
    // leave the pair half replaced.
    const LayerMatrixPtr foundISe = graph->getLayer(ise);
    const LayerMatrixPtr foundIRPE = graph->getLayer(irpe);
    KRV_OCT_CHECK(foundISe.isNull() || foundIRPE.isNull(), op,
                  "The graph has no ISe or IRPE layer.");
    *targetISe = *foundISe;
    *targetIRPE = *foundIRPE;
}

} // namespace krv::oct
