/*
 * Puts the editor in place of the plain slice viewer by hosting it before the base class's
 * initViewer runs; that call then finds a viewer present and adds only the check boxes and
 * connections.
 */
#include "view/OCTSegmentationEditorWidget.h"

#include "view/GISliceSegmentationEditor.h"

#include <iostream>

namespace krv::oct {

OCTSegmentationEditorWidget::OCTSegmentationEditorWidget(QWidget* parent) : OCTSegmentationViewerWidget(parent) {}

OCTSegmentationEditorWidget::~OCTSegmentationEditorWidget() = default;

void OCTSegmentationEditorWidget::initViewer()
{
    std::cout << "OCTSegmentationEditorWidget::initViewer()" << std::endl;
    if (!m_sliceViewer)
        hostViewer(new GISliceSegmentationEditor);
    OCTSegmentationViewerWidget::initViewer();
}

} // namespace krv::oct
