#pragma once

#include "data/OCTScan.h"
#include "data/OCTScanSegmentation.h"

#include <QWidget>

namespace krv::oct {

class GISliceSegmentationViewer;
class LayerSelectionWidget;

// The main view of the OCT modules: one B-scan at a time with its layer
// boundaries, and below it a check box per layer. It forwards slice and hint
// line requests to the viewer and the viewer's slice changes outwards.
class OCTSegmentationViewerWidget : public QWidget
{
    Q_OBJECT

public:
    // Makes no viewer: initViewer does, once, right after construction.
    explicit OCTSegmentationViewerWidget(QWidget* parent = nullptr);
    ~OCTSegmentationViewerWidget() override;

    // Creates the viewer unless a derived host made its own first, the layer
    // check boxes and the connections. Later calls change nothing.
    virtual void initViewer();

    GISliceSegmentationViewer* getViewer() const { return m_sliceViewer; }
    LayerSelectionWidget* getLayerSelectionWidget() const { return m_layerVisibilityWidget; }

signals:
    void activeSliceChanged(int index);
    void setActiveSlice(int index);
    void setYHintLine(int aScan);

public slots:
    // Throws krv::Assertion for a null scan; the scan's own decoding failures
    // reach the caller.
    void setOCTScan(OCTScanPtr octScan);
    // Throws krv::Assertion for a null segmentation.
    void setSegmentation(OCTScanSegPtr octScan);
    // Empties the viewer and removes the layer check boxes.
    void clearOCT();

protected:
    // Makes the viewer, made without parent, the hosted one: zoom by wheel
    // within 0.1 ... 10, hand-drag panning, placed above the check boxes.
    void hostViewer(GISliceSegmentationViewer* viewer);

    GISliceSegmentationViewer* m_sliceViewer = nullptr;
    LayerSelectionWidget* m_layerVisibilityWidget = nullptr;
};

} // namespace krv::oct
