/*
 * Keeps the map from monitored tools to their calibrators that concrete calibration units fill and
 * query; lookups go by the tool's address, and an unknown tool yields null.
 */
#include "SurgicalTools/CalibrationUnit.h"

CalibrationUnit::CalibrationUnit() = default;

// The base copy drops name and body, while the map's pointers are carried over.
CalibrationUnit::CalibrationUnit(const CalibrationUnit& other)
    : SurgicalTool(other), m_monitoredTools(other.m_monitoredTools)
{
}

CalibrationUnit::~CalibrationUnit() = default;

void CalibrationUnit::addMonitoredTool(SurgicalTool& tool, Calibrator& calibrator)
{
    m_monitoredTools.emplace(&tool, &calibrator);
}

bool CalibrationUnit::isMonitored(SurgicalTool& tool) const
{
    return m_monitoredTools.count(&tool) != 0;
}

Calibrator* CalibrationUnit::getCalibrator(SurgicalTool& tool) const
{
    const auto entry = m_monitoredTools.find(&tool);
    return entry == m_monitoredTools.end() ? nullptr : entry->second;
}
