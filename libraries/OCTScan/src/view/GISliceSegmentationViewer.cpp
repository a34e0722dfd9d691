/*
 * Lays the layer boundaries of a segmentation over the B-scan slices as graphics items. A build
 * cuts each layer at its masked A-scans and adds one hidden item per remaining run. Visibility is
 * stored by layer name and copied to the items of the active B-scan when the slice or a layer's
 * visibility changes. The slices have to be set before a build, since B-scans without one get no
 * items.
 */
#include "view/GISliceSegmentationViewer.h"

#include "view/LayerSegmentationGI.h"

#include <QPair>

#include <algorithm>
#include <iostream>

namespace krv::oct {

namespace {

using Run = QPair<int, int>;

// Maximal runs [first, last] of unmasked A-scans that span at least two.
QList<Run> unmaskedRuns(const QList<bool>& masked)
{
    QList<Run> runs;
    // Starting as if a masked A-scan came before lets a run open at index 0.
    bool previousMasked = true;
    int first = 0;
    const int n = masked.size();
    for (int i = 0; i < n; ++i) {
        int last = -1;
        if (!masked[i] && previousMasked)
            first = i;
        else if (masked[i] && !previousMasked)
            last = i - 1;
        // A run that reaches the last A-scan has no masked one behind it to close it.
        if (!masked[i] && i == n - 1)
            last = n - 1;
        // Drops single A-scans as well as steps that close nothing, where last is -1. With A-scans
        // 2 and 4 of 0 to 6 masked, the runs are [0, 1] and [5, 6]; the lone 3 is left out.
        if (last > first)
            runs.append({first, last});
        previousMasked = masked[i];
    }
    return runs;
}

// One entry per value of the layer: the mask row where it has one, unmasked
// where a mask row is missing or shorter than the layer.
QList<bool> maskedAScans(const SegmentationMaskPtr& mask, int bScan, int values)
{
    QList<bool> masked;
    masked.reserve(values);
    std::shared_ptr<QList<bool>> row;
    if (mask && mask->getMaskMatrix() && static_cast<unsigned int>(bScan) < mask->getMaskMatrix()->rows())
        row = mask->getMaskRow(static_cast<unsigned int>(bScan));
    for (int a = 0; a < values; ++a)
        masked.append(row && a < row->size() && row->at(a));
    return masked;
}

} // namespace

GISliceSegmentationViewer::GISliceSegmentationViewer(QWidget* parent) : GISliceViewer(parent)
{
    setDraggingEnabled(true);
    setInteractive(true);
}

GISliceSegmentationViewer::~GISliceSegmentationViewer() = default;

void GISliceSegmentationViewer::setSegmentation(OCTScanSegPtr segmentation)
{
    // Also forgets the visibility choices made for the previous segmentation. The parameter is a
    // copy of the pointer, so the reset cannot release the segmentation being set.
    removeSegmentation();
    clearSliceObjects();
    m_segmentation = segmentation;
    buildSegmentation(m_segmentation);
}

void GISliceSegmentationViewer::buildSegmentation(OCTScanSegPtr segmentation)
{
    clearSliceObjects();
    m_segmentation = segmentation;
    m_selectedSegLayerIndex = -1;
    if (!segmentation) {
        std::cout << "no OCTScanSegmentation!" << std::endl;
        return;
    }
    // A rebuild passes here too, so layers hidden earlier count as visible again.
    for (const LayerNamePtr& name : segmentation->getAllLayerNames())
        m_layerVisibility[name] = true;

    const SegmentationMaskPtr mask = segmentation->getSegmentationMask();
    // B-scans without a slice (a segmentation of a longer scan) are left out.
    const int bScans = std::min({segmentation->getNrOfBScans(), static_cast<int>(m_slices.size()),
                                 static_cast<int>(m_sliceObjects.size())});
    for (int b = 0; b < bScans; ++b) {
        const BScanSegmentationPtr layers = segmentation->getBScanSegmentation(b);
        if (!layers) {
            std::cout << "bscan segmentaion is null!" << std::endl;
            continue;
        }
        buildBScan(b, *layers, mask);
    }
}

void GISliceSegmentationViewer::buildBScan(int bScan, const BScanSegmentation& layers,
                                           const SegmentationMaskPtr& mask)
{
    const ConstImagePtr& image = m_slices[bScan];
    if (!image)
        return;
    const double lateralSpacing = image->getSpacing().x;
    const double axialResolution = image->getSpacing().y;
    // The height is in the units of the spacing, not in rows: 500 rows at 0.004 give 2.0.
    const double height = image->getRows() * axialResolution;
    for (const BScanSegmentationLayerPtr& layer : layers.getAllLayers()) {
        // A null layer counts as having no values, which yields no runs and so no item.
        const int values = layer ? static_cast<int>(layer->getNrOfValues()) : 0;
        // A masked gap splits a layer into several items, so an item's position among the slice
        // objects is not a layer number.
        for (const Run& run : unmaskedRuns(maskedAScans(mask, bScan, values))) {
            GIObjectPtr item(new LayerSegmentationGI(layer, run.first, run.second, axialResolution,
                                                     lateralSpacing, height));
            // Stays hidden until setActiveSlice, refresh or layerVisibilityChanged applies the
            // stored visibility to the active B-scan.
            item->setVisible(false);
            item->setFlag(QGraphicsItem::ItemIsSelectable, false);
            addSliceObject(item, bScan);
        }
    }
}

void GISliceSegmentationViewer::setActiveSlice(int index)
{
    // The base call comes first because applyLayerVisibility works on the current slice index.
    GISliceViewer::setActiveSlice(index);
    applyLayerVisibility();
}

void GISliceSegmentationViewer::rebuildSegmentation()
{
    clearSliceObjects();
    if (m_segmentation)
        buildSegmentation(m_segmentation);
}

void GISliceSegmentationViewer::removeSegmentation()
{
    clearSliceObjects();
    m_segmentation.reset();
    m_layerVisibility.clear();
    m_selectedSegLayerIndex = -1;
}

void GISliceSegmentationViewer::layerVisibilityChanged(LayerNamePtr layerName, bool visible)
{
    // Stored even when no slice is active, so that B-scans activated later follow the choice.
    m_layerVisibility[layerName] = visible;
    if (hasActiveSliceObjects()) {
        for (const GIObjectPtr& object : std::as_const(m_sliceObjects[m_currentImgIndex])) {
            auto* item = qobject_cast<LayerSegmentationGI*>(object.data());
            if (!item || item->getLayerName() != layerName)
                continue;
            std::cout << "setting layer visibility of " << item->getLayerName()->getShortName().toStdString()
                      << " to " << (visible ? 1 : 0) << std::endl;
            item->setVisible(visible);
        }
    }
    applyLayerVisibility();
}

void GISliceSegmentationViewer::refresh()
{
    // Goes through the virtual method, so a subclass's handling of a slice change runs as well.
    setActiveSlice(m_currentImgIndex);
}

void GISliceSegmentationViewer::applyLayerVisibility()
{
    if (!hasActiveSliceObjects())
        return;
    for (const GIObjectPtr& object : std::as_const(m_sliceObjects[m_currentImgIndex])) {
        // A layer name with no stored entry counts as hidden; objects of other types keep their
        // state.
        if (auto* item = qobject_cast<LayerSegmentationGI*>(object.data()))
            item->setVisible(m_layerVisibility.value(item->getLayerName(), false));
    }
}

} // namespace krv::oct
