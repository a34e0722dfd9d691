#include "OCTMeasurementModule.h"

#include "view/MeasurementWidget.h"
#include "view/OCTScanControlWidget.h"
#include "view/ScrollStrip.h"

#include <QHBoxLayout>

#include <iostream>
#include <utility>

namespace krv::oct {

namespace {

void trace(const char* line)
{
    std::cout << line << std::endl;
}

std::unique_ptr<MeasurementWidget> makePanel()
{
    return std::make_unique<MeasurementWidget>();
}

} // namespace

OCTMeasurementModule::OCTMeasurementModule(OCTDataHolder* holder, QString name)
    : OCTMeasurementModule(holder, std::move(name), makePanel)
{}

OCTMeasurementModule::OCTMeasurementModule(OCTDataHolder* holder, QString name, const PanelFactory& createPanel)
    : OCTModule(holder, std::move(name))
{
    m_mainWidget = new QWidget;
    auto* layout = new QHBoxLayout(m_mainWidget);
    layout->addWidget(new ScrollStrip(Qt::Vertical, m_controlWidget, m_mainWidget));
    this->createPanel(createPanel);
}

OCTMeasurementModule::~OCTMeasurementModule()
{
    // The control panel and the measurement panel go with it.
    delete m_mainWidget.data();
}

void OCTMeasurementModule::createPanel(const PanelFactory& createPanel)
{
    std::unique_ptr<MeasurementWidget> panel;
    if (!guarded(QStringLiteral("Error Creating the Measurement Widget"),
                 QStringLiteral("Creating the measurement widget failed:\n"), [&] { panel = createPanel(); })
        || !panel)
        return;
    m_measurementWidget = panel.release();
    m_mainWidget->layout()->addWidget(m_measurementWidget);
}

QWidget* OCTMeasurementModule::getMainWidget()
{
    return m_mainWidget.data();
}

void OCTMeasurementModule::setOCTScan(OCTScanPtr oct)
{
    trace("OCTMeasurementModule::setOCTScan");
    if (!m_measurementWidget)
        return;
    // Deleting a segmentation while no scan is chosen asks to show no scan:
    // the panel then shows nothing, rather than refusing with a box.
    if (!oct) {
        clearPanel();
        return;
    }
    guarded(QStringLiteral("Error Setting the OCT in the viewer"), QStringLiteral("Setting the OCT failed:\n"),
            [&] { m_measurementWidget->setOCT(oct); });
}

void OCTMeasurementModule::setOCTScanSegmentation(OCTScanSegPtr octSeg)
{
    trace("OCTMeasurementModule::setOCTScanSegmentation");
    if (!octSeg) {
        trace("OCTMeasurementModule::setOCTScanSegmentation: OCT segmentation is "
              "null");
        return;
    }
    const OCTScanPtr oct = octSeg->getOCTScan();
    if (!oct) {
        trace("OCTMeasurementModule::setOCTScanSegmentation: OCT is null");
        return;
    }
    if (!m_measurementWidget)
        return;
    // The panel measures on the scan's A-scans; whether it can show a
    // segmentation of a scan that would not load is for it to say.
    guarded(QStringLiteral("Error loading the OCT"), QStringLiteral("Loading the OCT failed:\n"),
            [&] { oct->ensureLoaded(); });
    guarded(QStringLiteral("Error Setting the segmentation in the viewer"),
            QStringLiteral("Setting the segmentation failed:\n"),
            [&] { m_measurementWidget->setSegmentation(octSeg); });
}

void OCTMeasurementModule::clearOCT()
{
    trace("OCTMeasurementModule::clearOCT()");
    if (m_measurementWidget)
        clearPanel();
}

void OCTMeasurementModule::clearPanel()
{
    guarded(QStringLiteral("Error Removing the OCT from the viewer"),
            QStringLiteral("Removing the OCT from the viewer failed:\n"), [&] { m_measurementWidget->clearOCT(); });
}

} // namespace krv::oct
