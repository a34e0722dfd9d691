/*
 * Declares the base for calibrations that work on pairs of poses. The two slots feed the stored
 * poses, and a subclass supplies the computation in updateFromPoses(), which can also draw on the
 * two histories.
 */
#pragma once

#include "krvNavigationExport.h"

#include "TransMatrix3d.h"

#include <QObject>

#include <deque>

class CalibrationUnit;
class SurgicalTool;

// The calibration of one tool with one calibration unit: follows both
// bodies' movements and keeps their latest poses.
class KRV_NAVIGATION_EXPORT Calibrator : public QObject
{
    Q_OBJECT

public:
    // Upper limit for each of the two histories.
    static constexpr std::size_t HistorySize = 10;

    Calibrator(CalibrationUnit& unit, SurgicalTool& tool);
    ~Calibrator() override;

    CalibrationUnit& getCalibrationUnit() const { return m_unit; }
    SurgicalTool& getTool() const { return m_tool; }
    const std::deque<TransMatrix3d>& getUnitHistory() const { return m_unitHistory; }
    const std::deque<TransMatrix3d>& getToolHistory() const { return m_toolHistory; }
    const TransMatrix3d& getLatestUnitPose() const { return m_latestUnitPose; }
    const TransMatrix3d& getLatestToolPose() const { return m_latestToolPose; }

    // Runs on each tool movement. The arguments are the stored latest poses themselves, so a
    // change made here remains until that body's next movement.
    virtual void updateFromPoses(TransMatrix3d& unitPose, TransMatrix3d& toolPose) = 0;

public slots:
    void sltUpdateCalUnitShield(TransMatrix3d pose, bool isValid);
    void sltUpdateToolShield(TransMatrix3d pose, bool isValid);

private:
    static void remember(std::deque<TransMatrix3d>& history, const TransMatrix3d& pose);

    // Held by reference and not owned: both must outlive any use of the getters above.
    CalibrationUnit& m_unit;
    SurgicalTool& m_tool;
    // Oldest pose at the front, newest at the back.
    std::deque<TransMatrix3d> m_unitHistory;
    std::deque<TransMatrix3d> m_toolHistory;
    TransMatrix3d m_latestUnitPose;
    TransMatrix3d m_latestToolPose;
};
