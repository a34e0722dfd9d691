#pragma once

#include "OCTModule.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace krv::oct {

class MeasurementWidget;

// The tab "OCT Measurement": the thickness between two boundaries of the
// current segmentation as a colour map with the ETDRS grid on the scan's
// localizer, and the table of the mean thickness per layer group and
// sector, in the measurement panel beside the control panel. Choosing scans
// and segmentations, and taking them over from the other OCT tabs, is the
// base's work; this tab hands them to the panel, the segmentation only once
// its scan's pixels are loaded.
//
// Should the panel fail to be built, the tab keeps the control panel alone
// and its slots only trace what they were asked.
class OCTMeasurementModule : public OCTModule
{
    Q_OBJECT

public:
    using PanelFactory = std::function<std::unique_ptr<MeasurementWidget>()>;

    OCTMeasurementModule(OCTDataHolder* holder, QString name);
    // The same with the panel of the factory's making; a krv::Exception out
    // of it leaves the tab without a panel.
    OCTMeasurementModule(OCTDataHolder* holder, QString name, const PanelFactory& createPanel);
    ~OCTMeasurementModule() override;

public slots:
    QWidget* getMainWidget() override;
    void setOCTScan(OCTScanPtr oct) override;
    void setOCTScanSegmentation(OCTScanSegPtr octSeg) override;
    void clearOCT() override;

private:
    void createPanel(const PanelFactory& createPanel);
    void clearPanel();

    QPointer<QWidget> m_mainWidget;
    // Null when building it failed.
    MeasurementWidget* m_measurementWidget = nullptr;
};

} // namespace krv::oct
