/*
 * Puts the control panel of the base class beside a segmentation editor and passes on to the
 * editor the scan, segmentation or clearing that the base asks for. The constructor builds both
 * sides and tries to start the viewer. The slots then check hasEditor() before touching the editor
 * and wrap the call in guarded(), tracing a failure. This class stores no scan or segmentation
 * itself; the current ones live in the base.
 */
#include "OCTManualSegmentationModule.h"

#include "view/OCTScanControlWidget.h"
#include "view/OCTSegmentationEditorWidget.h"
#include "view/ScrollStrip.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <iostream>
#include <utility>

namespace krv::oct {

namespace {

void trace(const char* line)
{
    // std::endl flushes each line, so the last trace is out even if the next step crashes.
    std::cout << line << std::endl;
}

} // namespace

OCTManualSegmentationModule::OCTManualSegmentationModule(OCTDataHolder* holder, QString name)
    : OCTModule(holder, std::move(name))
{
    m_mainWidget = new QWidget;
    auto* mainLayout = new QHBoxLayout(m_mainWidget);
    mainLayout->addWidget(new ScrollStrip(Qt::Vertical, m_controlWidget, m_mainWidget));
    auto* rightWidget = new QWidget(m_mainWidget);
    auto* rightLayout = new QVBoxLayout(rightWidget);
    mainLayout->addWidget(rightWidget);

    m_segmentationViewer = new OCTSegmentationEditorWidget(rightWidget);
    // A failed start does not end the construction: the editor widget is still connected and laid
    // out, and hasEditor() keeps the slots away from it as long as getViewer() is null.
    if (!guarded(QStringLiteral("Error Initializing the viewer"), QStringLiteral("Initializing the viewer failed:\n"),
                 [this] { m_segmentationViewer->initViewer(); }))
        trace("OCTManualSegmentationModule constructor: error initializing the viewer");

    // Signal to signal: the editor's own signal is emitted with the panel's index, without a slot
    // of this tab in between.
    KRV_ASSERT(connect(m_controlWidget, SIGNAL(bScanSelected(int)), m_segmentationViewer, SIGNAL(setActiveSlice(int))));
    KRV_ASSERT(connect(m_controlWidget, SIGNAL(aScanSelected(int)), m_segmentationViewer, SIGNAL(setYHintLine(int))));
    rightLayout->addWidget(m_segmentationViewer);
}

OCTManualSegmentationModule::~OCTManualSegmentationModule()
{
    // The panel, the right-hand panel and the editor go with it.
    delete m_mainWidget.data();
}

QWidget* OCTManualSegmentationModule::getMainWidget()
{
    return m_mainWidget.data();
}

bool OCTManualSegmentationModule::hasEditor() const
{
    return m_segmentationViewer->getViewer() != nullptr;
}

void OCTManualSegmentationModule::setOCTScan(OCTScanPtr oct)
{
    trace("OCTManualSegmentationModule::setOCTScan()");
    if (!hasEditor())
        return;
    if (!guarded(QStringLiteral("Error Setting the OCT"), QStringLiteral("Setting the OCT failed:\n"),
                 [&] { m_segmentationViewer->setOCTScan(oct); }))
        trace("OCTManualSegmentationModule::setOCTScan: error setting the OCT in the viewer");
}

void OCTManualSegmentationModule::setOCTScanSegmentation(OCTScanSegPtr octSeg)
{
    trace("OCTManualSegmentationModule::setOCTScanSegmentation()");
    if (!octSeg) {
        trace("OCTManualSegmentationModule::setOCTScanSegmentation: octSeg is null");
        return;
    }
    const OCTScanPtr oct = octSeg->getOCTScan();
    if (!oct) {
        trace("OCTManualSegmentationModule::setOCTScanSegmentation: oct is null");
        return;
    }
    // Only traced, not a reason to stop: the base has already tried to load the scan and keeps it
    // current even if that failed.
    if (!oct->isLoaded())
        trace("OCTManualSegmentationModule::setOCTScanSegmentation: oct is not loaded");
    if (!hasEditor())
        return;
    if (!guarded(QStringLiteral("Error Setting the Segmentation"), QStringLiteral("Setting the segmentation failed:\n"),
                 [&] { m_segmentationViewer->setSegmentation(octSeg); }))
        trace("OCTManualSegmentationModule::setOCTScanSegmentation: error setting the segmentation in the viewer");
}

void OCTManualSegmentationModule::clearOCT()
{
    trace("OCTManualSegmentationModule::clearOCT()");
    if (!hasEditor())
        return;
    if (!guarded(QStringLiteral("Error Removing the OCT from the Viewer"),
                 QStringLiteral("Removing the OCT from the viewer failed:\n"),
                 [&] { m_segmentationViewer->clearOCT(); }))
        trace("OCTManualSegmentationModule::clearOCT: error removing the OCT from the viewer");
}

} // namespace krv::oct
