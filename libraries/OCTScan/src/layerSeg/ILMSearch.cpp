/*
 * Finds the ILM in two passes over a stack of B-scans. The coarse pass shrinks images and mask,
 * searches the coarse ILM and the coarse ISe together, and resamples both layers to full size. The
 * fine pass takes a full-size coarse ILM and searches the unshrunk images in a narrow band around
 * it. Both passes describe their surfaces in a SliceStackProperties, let a SliceStackGraphQPBO
 * find them, and poll the shared watcher for an abort between the steps. The caller's layers are
 * written once a result is there, so an abort before that leaves them as they were.
 */
#include "layerSeg/ILMSearch.h"

#include "data/LayerNameILM.h"
#include "data/LayerNameILMCoarse.h"
#include "data/LayerNameISeCoarse.h"
#include "data/OCTCheck.h"
#include "data/OCTScanPattern.h"
#include "data/ScanClassification.h"
#include "data/SegmentationMask.h"
#include "layerSeg/CostFunctionILM.h"
#include "layerSeg/CostFunctionISe.h"
#include "layerSeg/LayerUtils.h"
#include "layerSeg/RetinaCourse.h"
#include "layerSeg/SegThreads.h"
#include "layerSeg/SliceStackGraphQPBO.h"
#include "layerSeg/SliceStackProperties.h"

#include "ImageLib/ImageTools.h"


#include <algorithm>
#include <cstring>
#include <exception>
#include <iostream>
#include <vector>

namespace krv::oct {

namespace {

constexpr const char* kCoarse = "krv::oct::SegWorker::segmentILMCoarse";
constexpr const char* kCoarsePrivate = "krv::oct::SegWorker::segmentILMCoarsePrivate";
constexpr const char* kFinePrivate = "krv::oct::SegWorker::segmentILMFineRegularizedPrivate";

// One coarse column stands for 16 A-scans and one coarse row for 8 image rows, so a B-scan of 512
// by 496 shrinks to 32 by 62.
constexpr double kCoarseScaleX = 0.0625;
constexpr double kCoarseScaleY = 0.125;

// The value is narrowed to 16 bits, so a negative one would turn into a large row;
// segmentILMCoarsePrivate raises its minimum distance to 0 before it calls this.
LayerMatrixPtr constantMatrix(unsigned rows, unsigned columns, int value)
{
    LayerMatrixPtr matrix(new LayerMatrix(rows, columns));
    matrix->fill(static_cast<unsigned short>(value));
    return matrix;
}

// Used for messages, where a scan without a pattern must still yield a text.
QString patternName(const OCTScan& scan)
{
    return scan.getScanPattern() ? scan.getScanPattern()->name() : QStringLiteral("Invalid");
}

// The mask at the coarse images' width: shrunk like the images, then eroded
// so that a column stays left out only where the whole span behind it was.
MaskMatrix coarseMask(const MaskMatrix& mask)
{
    const int columns = static_cast<int>(mask.columns());
    const int rows = static_cast<int>(mask.rows());
    // The mask holds one byte for each A-scan, so it can pass as an 8-bit image, one image row for
    // each B-scan, and go through the image resizer.
    krv::ImagePtr image =
        krv::Image::create(krv::ImageBase::UInt8, krv::Vector3<int>(columns, rows, 1));
    KRV_OCT_CHECK(image.isNull(), kCoarsePrivate, "Got NULL mask image.");
    // An empty mask may have no data pointer, and memcpy must not be given a null one even for
    // zero bytes.
    if (mask.size() > 0)
        std::memcpy(image->getData(), mask.data(), mask.size());
    // Just the width shrinks, since the rows are B-scans: a mask for 512 A-scans and 25 B-scans
    // becomes 32 by 25.
    const krv::ImagePtr coarse = krv::ImageTools::resize(
        image, krv::Vector3<int>(static_cast<int>(columns * kCoarseScaleX), rows, 1),
        krv::ImageTools::SMOOTH);
    KRV_OCT_CHECK(coarse.isNull(), kCoarsePrivate, "Got NULL mask coarse image.");
    MaskMatrix result(static_cast<std::uint32_t>(coarse->getRows()),
                      static_cast<std::uint32_t>(coarse->getColumns()));
    // Keeps the copy below from reading past the end of the resized image.
    KRV_OCT_CHECK(static_cast<std::size_t>(coarse->getSizeInBytes()) < result.size(),
                  kCoarsePrivate, "Got NULL mask coarse image.");
    if (result.size() > 0)
        std::memcpy(result.data(), coarse->getData(), result.size());
    SegmentationMask::erodeRows(result);
    SegmentationMask::erodeRows(result);
    return result;
}

// OCTScan::getBScanImagesCoarse for the coarse search, each B-scan scaled
// on its own, side by side: one after another they took a fifth of the
// coarse step. A fault is thrown for the first B-scan that has one, as one
// thread would.
QList<krv::ImagePtr> coarseImages(const OCTScan& scan)
{
    const unsigned count = scan.getNrOfBScans();
    std::vector<krv::ImagePtr> scaled(count);
    // The vector has its full size beforehand and each task writes its own slot, so the threads
    // need no lock. Faults are collected and not thrown inside the tasks.
    const std::vector<std::exception_ptr> failures =
        runEveryTask(count, segmentationThreads(), [&](unsigned i) {
            scaled[i] = scan.getBScanImageCoarse(i, kCoarseScaleX, kCoarseScaleY);
        });
    QList<krv::ImagePtr> images;
    images.reserve(static_cast<int>(count));
    // The list is filled in B-scan order whatever order the tasks ended in, because an image's
    // position is its slice number in the graph.
    for (unsigned i = 0; i < count; ++i) {
        if (failures[i])
            std::rethrow_exception(failures[i]);
        images.append(scaled[i]);
    }
    return images;
}

// Returns the layer by value, so the result does not depend on how long the graph lives.
LayerMatrix layerOf(const LayerMatrixPtr& layer, const char* method, const QString& name)
{
    KRV_OCT_CHECK(layer.isNull(), method, QStringLiteral("The graph has no layer %1.").arg(name));
    return *layer;
}

} // namespace

ILMSearch::ILMSearch(QSharedPointer<SegWatcher> watcher) : m_watcher(std::move(watcher))
{
    // Checks the member, not the parameter, which has been moved from by now and would be null
    // even for a good watcher.
    KRV_OCT_CHECK(m_watcher.isNull(), "krv::oct::ILMSearch::ILMSearch", "SegWatcher is null.");
}

// Also sets the status text when the run is aborted, so callers just return.
bool ILMSearch::aborted() const
{
    if (!m_watcher->isAborted())
        return false;
    m_watcher->setStatus(QStringLiteral("Aborting segmentation"));
    return true;
}

// Searches into small local layers and scales them up to one row for each B-scan and one column
// for each A-scan. minDist and maxDist count rows of the shrunk B-scans: a distance of 10 there is
// about 80 rows of the full image.
void ILMSearch::segmentILMCoarse(const OCTScanPtr& scan, const MaskMatrixPtr& mask,
                                 const LayerMatrixPtr& targetILMCoarse,
                                 const LayerMatrixPtr& targetISeCoarse, int minDist, int maxDist)
{
    if (aborted())
        return;
    KRV_OCT_CHECK(scan.isNull(), kCoarse, "OCT scan is NULL.");
    KRV_OCT_CHECK(mask.isNull(), kCoarse, "Mask is NULL.");
    KRV_OCT_CHECK(targetILMCoarse.isNull(), kCoarse, "target ILM coarse layer is NULL.");
    KRV_OCT_CHECK(targetISeCoarse.isNull(), kCoarse, "target ISe coarse layer is NULL.");

    LayerMatrix smallILM;
    LayerMatrix smallISe;
    Spacing spacingILM;
    Spacing spacingISe;
    segmentILMCoarsePrivate(smallILM, spacingILM, smallISe, spacingISe, scan, mask, minDist,
                            maxDist);
    // An aborted inner search returns normally without having set the small layers, so this test
    // must come before they are resampled.
    if (aborted())
        return;

    KRV_OCT_CHECK(scan->getNrOfBScans() == 0, kCoarse, "Got no BScans from the OCT.");
    const QSharedPointer<BScan> first = scan->getBScan(0);
    KRV_OCT_CHECK(first.isNull(), kCoarse, "First BScan is NULL.");
    KRV_OCT_CHECK(first->getImage().isNull(), kCoarse, "Image of first BScan is NULL.");
    const unsigned aScans = first->getNrOfAScans();
    const double axialResolution = first->getImage()->getSpacing().y;
    const unsigned bScans = scan->getNrOfBScans();

    // A coarse row is higher than a row of the full image, so the resampling needs the coarse
    // spacing as well as the full image's axial resolution to convert the row values.
    auto resample = [&](const LayerMatrix& small, const Spacing& spacing) {
        const LayerMatrixPtr source(new LayerMatrix(small));
        const LayerMatrixPtr target(new LayerMatrix(bScans, aScans));
        LayerUtils::resampleLayer(source, Vector3d(spacing.x, spacing.y, spacing.z), target,
                                  axialResolution);
        return *target;
    };
    // Both layers are resampled before either target is assigned, so a fault in the second leaves
    // both targets unchanged.
    LayerMatrix ilm = resample(smallILM, spacingILM);
    LayerMatrix ise = resample(smallISe, spacingISe);
    std::cout << ilm.columns() << " x " << ilm.rows() << std::endl;
    *targetILMCoarse = std::move(ilm);
    *targetISeCoarse = std::move(ise);
}

// Delivers the layers at the shrunk size, with the spacings the caller needs to scale them up. The
// spacings are set before the graph is built, so after an abort they may be filled while the
// layers are not.
void ILMSearch::segmentILMCoarsePrivate(LayerMatrix& targetILM, Spacing& spacingILM,
                                        LayerMatrix& targetISe, Spacing& spacingISe,
                                        const OCTScanPtr& scan, const MaskMatrixPtr& mask,
                                        int minDist, int maxDist)
{
    if (aborted())
        return;
    std::cout << "startSegmentation ILMCoarse..." << std::endl;
    m_watcher->setStatus(QStringLiteral("Starting coarse layer segmentation."));
    m_watcher->setProgress(0.0f);
    KRV_OCT_CHECK(mask.isNull(), kCoarsePrivate, "NULL mask");
    KRV_OCT_CHECK(scan.isNull(), kCoarsePrivate, "NULL oct");
    if (!isSegmentablePattern(scan->getScanPattern()))
        detail::failCheck(__FILE__, kCoarsePrivate,
                          QStringLiteral("SegInterface::segmentILMCoarse: trying to segment "
                                         "%1 OCT scan pattern, but only volumes and straight "
                                         "and circular BScans can be segmented")
                              .arg(patternName(*scan)));

    // Shrunk B-scans without a column or with a single row would leave the
    // graph without any column to search or without room for two surfaces.
    if (scan->getNrOfBScans() > 0 && scan->getBScan(0) && scan->getBScan(0)->getImage()) {
        const krv::ImagePtr image = scan->getBScan(0)->getImage();
        // The product is cut to a whole number: 15 A-scans give 0.9375 and so no column, 16 give
        // one.
        KRV_OCT_CHECK(static_cast<int>(image->getColumns() * kCoarseScaleX) < 1, kCoarsePrivate,
                      "The B-scans have too few A-scans for the coarse search: at least 16 are needed.");
        // 15 rows give 1.875 and so a single coarse row, 16 give two, the fewest that hold two
        // surfaces.
        KRV_OCT_CHECK(static_cast<int>(image->getRows() * kCoarseScaleY) < 2, kCoarsePrivate,
                      "The B-scans have too few rows for the coarse search: at least 16 are needed.");
    }

    const QList<krv::ImagePtr> images = coarseImages(*scan);
    const MaskMatrix maskCoarse = coarseMask(*mask);

    KRV_OCT_CHECK(static_cast<int>(maskCoarse.rows()) != images.size(), kCoarsePrivate,
                  "Coarse mask matrix dimension does not match the coarse oct dimensions.");
    KRV_OCT_CHECK(images.isEmpty(), kCoarsePrivate, "Got no BScans.");
    KRV_OCT_CHECK(images.front().isNull(), kCoarsePrivate, "First BScan is NULL.");
    const unsigned columns = static_cast<unsigned>(images.front()->getColumns());
    const unsigned rows = static_cast<unsigned>(images.front()->getRows());
    const unsigned slices = static_cast<unsigned>(images.size());
    // Images and mask are shrunk by separate code, so their widths are compared before the graph
    // uses a mask column for the image column of the same number.
    KRV_OCT_CHECK(maskCoarse.columns() != columns, kCoarsePrivate,
                  "Coarse mask matrix dimension does not match the coarse oct dimensions.");

    // Distances are stored as unsigned rows: a negative minimum means no
    // minimum, and bounds the shrunk B-scans cannot hold would ask the graph
    // for surfaces that cannot exist.
    minDist = std::max(0, minDist);
    // Compares against the raised minimum: with minDist -5, a maxDist of 0 passes and -1 is
    // refused.
    KRV_OCT_CHECK(maxDist < minDist, kCoarsePrivate,
                  QStringLiteral("The largest distance between the coarse layers (%1) is below "
                                 "the smallest (%2).")
                      .arg(maxDist)
                      .arg(minDist));
    // minDist is 0 or more by now, so the cast cannot turn it into a huge value.
    KRV_OCT_CHECK(static_cast<unsigned>(minDist) >= rows, kCoarsePrivate,
                  QStringLiteral("The smallest distance between the coarse layers (%1) does not "
                                 "fit into the %2 rows of the shrunk B-scans.")
                      .arg(minDist)
                      .arg(rows));
    // With 62 rows a maximum of 100 becomes 61, the largest distance two rows can have. The check
    // before ensures that minDist is at most rows - 1, so the maximum cannot drop below it.
    maxDist = std::min(maxDist, static_cast<int>(rows) - 1);

    // The distance between the centres of the first two B-scans stands for the whole stack. A
    // single B-scan has no neighbour to measure to and keeps 1.0.
    double bScanDistance = 1.0;
    if (scan->getNrOfBScans() > 1) {
        const krv::Vector2<double> d = scan->getBScan(1)->getCenter() - scan->getBScan(0)->getCenter();
        bScanDistance = std::sqrt(d.x * d.x + d.y * d.y);
    }
    const krv::Vector3<double>& imageSpacing = images.front()->getSpacing();
    spacingILM = Spacing{imageSpacing.x, imageSpacing.y, bScanDistance};
    spacingISe = spacingILM;

    const LayerNamePtr ilmCoarse = std::make_shared<LayerNameILMCoarse>();
    const LayerNamePtr iseCoarse = std::make_shared<LayerNameISeCoarse>();
    SliceStackProperties properties({ilmCoarse, iseCoarse}, columns, slices);
    properties.setCostFunction(ilmCoarse, SliceStackProperties::CostFunctionPtr(new CostFunctionILM));
    properties.setCostFunction(iseCoarse, SliceStackProperties::CostFunctionPtr(new CostFunctionISe));
    // Both cost functions look for dark above bright, and both layers get the full image height to
    // search. It is these bounds that place the coarse ISe minDist to maxDist rows below the
    // coarse ILM.
    properties.setInterSurfDistance(ilmCoarse, iseCoarse, constantMatrix(slices, columns, minDist),
                                    constantMatrix(slices, columns, maxDist));
    const LayerMatrixPtr top = constantMatrix(slices, columns, 0);
    // Rows are counted from 0, so the range ends at the last row of the shrunk image.
    const LayerMatrixPtr bottom = constantMatrix(slices, columns, static_cast<int>(rows) - 1);
    for (const LayerNamePtr& layer : {ilmCoarse, iseCoarse}) {
        properties.setSearchRange(layer, top, bottom);
        // The weight across B-scans (200) comes first, then the one along a B-scan (600), in the
        // same order as in the fine search.
        properties.setShapeRegularizaton(layer, 200, 600, 1, 1);
    }
    if (aborted())
        return;

    const MaskMatrixPtr graphMask(new MaskMatrix(maskCoarse));
    SliceStackGraphQPBO graph(images, properties, graphMask, m_watcher, 8.0);
    // Comes before the validity check, so that an abort during the build does not surface as a
    // failed build.
    if (aborted())
        return;
    KRV_OCT_CHECK(!graph.isValid(), kCoarsePrivate, "The graph could not be built.");
    graph.segment();
    if (aborted())
        return;
    m_watcher->setStatus(QStringLiteral("Setting layers"));
    targetILM = layerOf(graph.getLayer(ilmCoarse), kCoarsePrivate, ilmCoarse->getId());
    targetISe = layerOf(graph.getLayer(iseCoarse), kCoarsePrivate, iseCoarse->getId());
    m_watcher->setStatus(QStringLiteral("Coarse segmentation finished."));
    std::cout << "ILMCoarse DONE..." << std::endl;
}

// coarseILM must already have the full size, one row for each B-scan and one column for each
// A-scan, as segmentILMCoarse delivers it. It is read but not changed; the result goes to
// targetILM.
void ILMSearch::segmentILMFineRegularized(const LayerMatrixPtr& targetILM,
                                          const LayerMatrixPtr& coarseILM, const OCTScanPtr& scan,
                                          const ILMStepProps& props, bool followRetinaCourse)
{
    if (aborted())
        return;
    m_watcher->setProgress(0.0f);
    std::cout << "startSegmentation ILMFine..." << std::endl;
    KRV_OCT_CHECK(targetILM.isNull(), kFinePrivate, "target ILM layer is null.");
    KRV_OCT_CHECK(coarseILM.isNull(), kFinePrivate, "ILM coarse layer is null.");
    KRV_OCT_CHECK(scan.isNull(), kFinePrivate, "OCT scan is null.");
    if (!isSegmentablePattern(scan->getScanPattern()))
        throw krv::Exception(detail::checkMessage(
            __FILE__, kFinePrivate,
            QStringLiteral("Trying to segment %1 OCT scan pattern, but only volumes "
                           "and straight and circular bScans can be segmented")
                .arg(patternName(*scan))));

    KRV_OCT_CHECK(scan->getNrOfBScans() == 0, kFinePrivate, "OCT has no BScans.");
    const QSharedPointer<BScan> first = scan->getBScan(0);
    KRV_OCT_CHECK(first.isNull() || first->getImage().isNull(), kFinePrivate,
                  "First BScan has no image.");
    const unsigned aScans = first->getNrOfAScans();
    // The first B-scan's height stands for all B-scans when the bands are cut off at the last row.
    const unsigned rows = static_cast<unsigned>(first->getImage()->getRows());
    const unsigned bScans = scan->getNrOfBScans();
    KRV_OCT_CHECK(coarseILM->rows() != bScans, kFinePrivate, "ILM coarse layer row size mismatch.");
    KRV_OCT_CHECK(coarseILM->columns() != aScans, kFinePrivate,
                  "ILM coarse layer column size mismatch.");
    // Every column needs a band of at least two rows inside the image.
    KRV_OCT_CHECK(rows < 3, kFinePrivate,
                  "The B-scans have too few rows for the ILM search: at least 3 are needed.");

    bool shapeEnabled = false;
    std::uint32_t weightX = 0;
    std::uint32_t weightZ = 0;
    props.getShapeRegILM(shapeEnabled, weightX, weightZ);
    if (aborted())
        return;

    const QList<krv::ImagePtr> images = scan->getBScanImages();
    const LayerMatrixPtr coarse(new LayerMatrix(*coarseILM));
    const LayerMatrixPtr top(new LayerMatrix(bScans, aScans));
    const LayerMatrixPtr bottom(new LayerMatrix(bScans, aScans));
    // With the coarse ILM at row 100 the band runs from row 88 to row 130. For a damaged coarse
    // row of 600 in a 496-row image the bottom is held at 495, and the loop below sets the top to
    // 493. The check for 3 rows above keeps the bottom at 2 or more, so bottom - 2 cannot go
    // negative.
    LayerUtils::getSearchRangeLayers(coarse, top, bottom, 12, 30, rows - 1);
    // A coarse ILM below the image (a damaged stored layer) would give an
    // empty or inverted band: keep at least two rows above the bottom.
    for (unsigned b = 0; b < bScans; ++b)
        for (unsigned a = 0; a < aScans; ++a)
            (*top)(b, a) = std::min<unsigned short>((*top)(b, a),
                                                    static_cast<unsigned short>((*bottom)(b, a) - 2));
    m_watcher->setProgress(0.1f);

    const LayerNamePtr ilm = std::make_shared<LayerNameILM>();
    SliceStackProperties properties({ilm}, aScans, bScans);
    properties.setCostFunction(ilm, SliceStackProperties::CostFunctionPtr(new CostFunctionILM));
    properties.setSearchRange(ilm, top, bottom);
    // Over a wide mouse volume the ILM at the edges moves more rows from one
    // B-scan to the next than its limit allows, and the outermost B-scans
    // would be held toward their one neighbour.
    if (followRetinaCourse)
        properties.setCourseAcrossSlices(
            ilm,
            RetinaCourse::within(RetinaCourse::Reach::BeyondReferenceDistance, *scan, *coarseILM,
                                 props.getMaskMatrix().data()),
            SliceStackProperties::CourseTerms::MovementLimitAndSmoothness);
    // The getter delivers X before Z, while this call takes Z before X, so the two weights change
    // places. With the regularization off, zero weights are set explicitly.
    if (shapeEnabled)
        properties.setShapeRegularizaton(ilm, weightZ, weightX, 1, 1);
    else
        properties.setShapeRegularizaton(ilm, 0, 0, 1, 1);
    // The graph is given a higher figure when the smoothness terms are in use.
    const double edgesPerNode = shapeEnabled ? 7.0 : 5.0;
    if (aborted())
        return;

    // Has to precede the copy, which dereferences the mask; the course above is just handed the
    // raw pointer.
    KRV_OCT_CHECK(props.getMaskMatrix().isNull(), kFinePrivate, "Mask is null.");
    // The graph gets a mask of its own, so the one held by the props is not shared with it.
    const MaskMatrixPtr graphMask(new MaskMatrix(*props.getMaskMatrix()));
    SliceStackGraphQPBO graph(images, properties, graphMask, m_watcher, edgesPerNode);
    if (aborted())
        return;
    // Reached when the run was not aborted, so an invalid graph here is a real failure and is
    // thrown.
    KRV_OCT_CHECK(!graph.isValid(), kFinePrivate, "The graph could not be built");
    graph.segment();
    if (aborted())
        return;
    m_watcher->setStatus(QStringLiteral("Setting layers"));
    *targetILM = layerOf(graph.getLayer(ilm), kFinePrivate, ilm->getId());
    // Reported after the layer has been written, so full progress from here means that targetILM
    // holds the result.
    m_watcher->setProgress(1.0f);
    std::cout << "ILMFine DONE..." << std::endl;
}

} // namespace krv::oct
