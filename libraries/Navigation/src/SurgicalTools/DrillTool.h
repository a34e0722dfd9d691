#pragma once

#include "krvNavigationExport.h"

#include "Line3d.h"
#include "SurgicalTools/SurgicalTool.h"
#include "Vector3d.h"

class CalibrationUnit;
class DrillGuide;

// A tracked drill. Its body axis runs from rigid-body imaginary point 1
// towards point 0, its bit (the drill axis) continues from there. Near a
// visible guide and roughly aligned with its channel, the corrected axis
// snaps onto the channel, so that the planned line follows the guide rather
// than the noisier drill pose. All axes are in the drill's own frame.
class KRV_NAVIGATION_EXPORT DrillTool : public SurgicalTool
{
    Q_OBJECT

public:
    // Guides further off than this angle (radians) are not snapped to.
    static constexpr double SnapAngleLimit = 0.35;

    DrillTool();
    ~DrillTool() override;

    const Line3d& getCorrectedAxis() const { return m_correctedAxis; }
    const Line3d& getBodyAxis() const { return m_bodyAxis; }
    const Line3d& getDrillAxis() const { return m_drillAxis; }
    double getDrillDiameter() const { return m_drillDiameter; }

    void setDrillGuide(DrillGuide* guide) { m_drillGuide = guide; }
    void setDrillDiameter(double diameter);
    void setDrillLength(double length);
    void setTip(const Vector3d& tip);
    void calibrating(CalibrationUnit& unit);

protected:
    void correctAxis();

protected slots:
    void rigidBodyAttached(CaTool* body) override;
    void rigidBodyMovedSLT(TransMatrix3d pose, bool isValid) override;

private:
    bool snapToGuide(const TransMatrix3d& pose);

    Line3d m_correctedAxis;
    Line3d m_bodyAxis;
    Line3d m_drillAxis;
    double m_drillDiameter = 2.0;
    DrillGuide* m_drillGuide = nullptr;
};
