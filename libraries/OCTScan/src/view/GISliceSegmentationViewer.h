#pragma once

#include "data/LayerName.h"
#include "data/OCTScanSegmentation.h"

#include "GIViewers/GISliceViewer.h"

#include <QList>
#include <QMap>

namespace krv::oct {

// A slice viewer that draws the layer boundaries of a segmentation over its
// B-scans: per B-scan, layer and run of unmasked A-scans one layer item among
// that B-scan's slice objects. Single layers can be hidden; they stay hidden
// on every B-scan until shown again or until the next build.
class GISliceSegmentationViewer : public krv::GISliceViewer
{
    Q_OBJECT

public:
    explicit GISliceSegmentationViewer(QWidget* parent = nullptr);
    ~GISliceSegmentationViewer() override;

    // Replaces what is shown: the slices must be set first, slice b being the
    // image of B-scan b.
    virtual void setSegmentation(OCTScanSegPtr segmentation);
    // B-scans beyond the slices, and B-scans without a segmentation, get no
    // items.
    virtual void buildSegmentation(OCTScanSegPtr segmentation);

public slots:
    void setActiveSlice(int index) override;
    void rebuildSegmentation();
    void removeSegmentation();
    virtual void layerVisibilityChanged(LayerNamePtr layerName, bool visible);
    // Shows the active slice again with the layer visibility applied.
    void refresh();

protected:
    // The chosen layer item of the editor; reset by every build.
    int m_selectedSegLayerIndex = -1;

private:
    void buildBScan(int bScan, const BScanSegmentation& layers, const SegmentationMaskPtr& mask);
    void applyLayerVisibility();

    OCTScanSegPtr m_segmentation;
    QMap<LayerNamePtr, bool> m_layerVisibility;
};

} // namespace krv::oct
