#pragma once

#include "view/OCTSegmentationViewerWidget.h"

namespace krv::oct {

// The B-scan view of manual segmentation: the segmentation view with its
// layer check boxes, whose viewer is the editor, so that a layer can be
// picked and moved by hand (see GISliceSegmentationEditor).
class OCTSegmentationEditorWidget : public OCTSegmentationViewerWidget
{
    Q_OBJECT

public:
    explicit OCTSegmentationEditorWidget(QWidget* parent = nullptr);
    ~OCTSegmentationEditorWidget() override;

    // Hosts an editor unless a viewer is hosted already; later calls change
    // nothing.
    void initViewer() override;
};

} // namespace krv::oct
