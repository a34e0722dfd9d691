/*
 * Stacks a slice viewer over a row of layer check boxes and keeps the two on the same
 * segmentation. initViewer must run before setOCTScan, setSegmentation or clearOCT, which use the
 * child widgets without testing for them. A scan is set before its segmentation, because
 * setOCTScan removes the segmentation the viewer holds.
 */
#include "view/OCTSegmentationViewerWidget.h"

#include "view/GISliceSegmentationViewer.h"
#include "view/LayerSelectionWidget.h"

#include "data/OCTCheck.h"

#include "Base/Exception.h"

#include <QVBoxLayout>

#include <iostream>

namespace krv::oct {

OCTSegmentationViewerWidget::OCTSegmentationViewerWidget(QWidget* parent) : QWidget(parent)
{
    std::cout << "OCTSegmentationViewerWidget ctor" << std::endl;
    // The layout has to exist before hostViewer, which adds the viewer to it.
    setLayout(new QVBoxLayout);
}

// The viewer and the check boxes are Qt children through the layout.
OCTSegmentationViewerWidget::~OCTSegmentationViewerWidget() = default;

void OCTSegmentationViewerWidget::initViewer()
{
    // A second call would add a second row of check boxes and connect the
    // viewer twice.
    if (m_layerVisibilityWidget)
        return;
    // A derived class may have hosted its own viewer by now. Either way the viewer enters the
    // layout before the check boxes, which puts it above them.
    if (!m_sliceViewer)
        hostViewer(new GISliceSegmentationViewer);
    m_layerVisibilityWidget = new LayerSelectionWidget(this);
    layout()->addWidget(m_layerVisibilityWidget);

    // Connections written with SIGNAL and SLOT are matched by signature text at run time, so a
    // renamed or retyped slot still compiles and fails only here.
    KRV_ASSERT(connect(m_sliceViewer, SIGNAL(activeSliceChanged(int)), this, SIGNAL(activeSliceChanged(int))));
    KRV_ASSERT(connect(this, SIGNAL(setActiveSlice(int)), m_sliceViewer, SLOT(setActiveSlice(int))));
    KRV_ASSERT(connect(this, SIGNAL(setYHintLine(int)), m_sliceViewer, SLOT(setYHintLine(int))));
    KRV_ASSERT(connect(m_layerVisibilityWidget, SIGNAL(visibilityChanged(LayerNamePtr, bool)), m_sliceViewer,
                       SLOT(layerVisibilityChanged(LayerNamePtr, bool))));
}

void OCTSegmentationViewerWidget::hostViewer(GISliceSegmentationViewer* viewer)
{
    m_sliceViewer = viewer;
    m_sliceViewer->setWheelZoomEnabled(true);
    m_sliceViewer->setZoomRange(0.1, 10.0);
    m_sliceViewer->setDraggingEnabled(true);
    layout()->addWidget(m_sliceViewer);
}

void OCTSegmentationViewerWidget::setOCTScan(OCTScanPtr octScan)
{
    KRV_OCT_CHECK(!octScan, "krv::oct::OCTSegmentationViewerWidget::setOCTScan", "OCT scan is null.");
    // The old slices and segmentation go before loading starts, so if decoding throws, the viewer
    // is not left showing the previous scan.
    m_sliceViewer->removeSlices();
    m_sliceViewer->removeSegmentation();
    octScan->ensureLoaded();
    QList<krv::ConstImagePtr> slices;
    for (const krv::ImagePtr& image : octScan->getBScanImagesConst())
        slices.append(image);
    m_sliceViewer->setSlices(slices);
    m_sliceViewer->refresh();
    m_sliceViewer->fitImageInView();
}

void OCTSegmentationViewerWidget::setSegmentation(OCTScanSegPtr octScan)
{
    KRV_OCT_CHECK(!octScan, "krv::oct::OCTSegmentationViewerWidget::setSegmentation",
                  "OCT scan segmentation is null.");
    // The viewer and the boxes get the same segmentation, so that a toggled box names a layer of
    // the one on display.
    m_sliceViewer->setSegmentation(octScan);
    m_layerVisibilityWidget->setSegmentation(octScan);
    m_sliceViewer->refresh();
    m_sliceViewer->fitImageInView();
}

void OCTSegmentationViewerWidget::clearOCT()
{
    std::cout << "OCTSegmentationViewerWidget::clearOCT()" << std::endl;
    m_sliceViewer->removeSlices();
    m_sliceViewer->removeSegmentation();
    m_sliceViewer->reinitScene();
    // Boxes left standing would offer the layers of a segmentation that is no
    // longer shown, next to a scan that may have none.
    m_layerVisibilityWidget->setSegmentation(OCTScanSegPtr());
}

} // namespace krv::oct
