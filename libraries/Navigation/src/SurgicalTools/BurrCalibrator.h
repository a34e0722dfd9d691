#pragma once

#include "krvNavigationExport.h"

#include "SurgicalTools/SurgicalTool.h"
#include "Vector3d.h"

// A calibration block for burrs. Its first three rigid-body imaginary
// points span the block's frame, from which the calibration points and the
// 5 mm and 8 mm holes follow.
class KRV_NAVIGATION_EXPORT BurrCalibrator : public SurgicalTool
{
    Q_OBJECT

public:
    // How far (per coordinate, inclusive) a tip may lie from a hole centre.
    static constexpr double HoleTolerance = 10.0;

    BurrCalibrator();
    ~BurrCalibrator() override;

    // In the tool's frame, or in camera coordinates for a null tool;
    // undefined when the points cannot be had.
    Vector3d getCalibrationPoint0(SurgicalTool* tool);
    Vector3d getCalibrationPoint1(SurgicalTool* tool);
    bool isIn5mmHole(SurgicalTool* tool) const;
    bool isIn8mmHole(SurgicalTool* tool) const;

    // The features in the frame of the three points p0, p1, p2.
    struct Features
    {
        Vector3d calibrationPoint0;
        Vector3d calibrationPoint1;
        Vector3d hole5mm;
        Vector3d hole8mm;
    };
    static Features features(const Vector3d& p0, const Vector3d& p1, const Vector3d& p2);

private:
    // The features in the tool's frame (camera frame for null); false when
    // the imaginary points cannot be had.
    bool featuresIn(SurgicalTool* tool, Features& out) const;
    bool isInHole(SurgicalTool* tool, Vector3d Features::*hole) const;
};
