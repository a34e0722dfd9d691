/*
 * Turns the movement signals of a calibration unit and a tool into stored poses and calibration
 * steps. Both bodies' poses are kept, but only a tool movement runs updateFromPoses(), with the
 * unit pose that came last before it.
 */
#include "SurgicalTools/Calibrator.h"

#include "SurgicalTools/CalibrationUnit.h"

Calibrator::Calibrator(CalibrationUnit& unit, SurgicalTool& tool)
    : m_unit(unit), m_tool(tool)
{
    QObject::connect(&unit, SIGNAL(ToolMovedSIG(TransMatrix3d, bool)), this,
                     SLOT(sltUpdateCalUnitShield(TransMatrix3d, bool)));
    QObject::connect(&tool, SIGNAL(ToolMovedSIG(TransMatrix3d, bool)), this,
                     SLOT(sltUpdateToolShield(TransMatrix3d, bool)));
}

Calibrator::~Calibrator() = default;

void Calibrator::remember(std::deque<TransMatrix3d>& history, const TransMatrix3d& pose)
{
    // Trims before adding, so the eleventh pose pushes out the first and the size stays at 10.
    while (history.size() >= HistorySize)
        history.pop_front();
    history.push_back(pose);
}

void Calibrator::sltUpdateCalUnitShield(TransMatrix3d pose, bool)
{
    m_latestUnitPose = pose;
    remember(m_unitHistory, pose);
}

void Calibrator::sltUpdateToolShield(TransMatrix3d pose, bool)
{
    m_latestToolPose = pose;
    // Stored before the calibration step, so the history holds the pose as received even if
    // updateFromPoses() changes the latest one.
    remember(m_toolHistory, pose);
    updateFromPoses(m_latestUnitPose, m_latestToolPose);
}
