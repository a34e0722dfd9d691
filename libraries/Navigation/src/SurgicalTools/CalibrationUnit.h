#pragma once

#include "krvNavigationExport.h"

#include "SurgicalTools/SurgicalTool.h"

#include <map>

class Calibrator;

// A calibration device that monitors tools, each with the calibrator that
// follows it. Neither tools nor calibrators are owned.
class KRV_NAVIGATION_EXPORT CalibrationUnit : public SurgicalTool
{
    Q_OBJECT

public:
    CalibrationUnit();
    CalibrationUnit(const CalibrationUnit& other);
    ~CalibrationUnit() override;

    // Starts calibrating the tool with this unit; whether it was taken up.
    virtual bool startCalibration(SurgicalTool& tool) = 0;

protected:
    // Keeps the first calibrator given for a tool.
    void addMonitoredTool(SurgicalTool& tool, Calibrator& calibrator);
    bool isMonitored(SurgicalTool& tool) const;
    Calibrator* getCalibrator(SurgicalTool& tool) const;

private:
    std::map<SurgicalTool*, Calibrator*> m_monitoredTools;
};
