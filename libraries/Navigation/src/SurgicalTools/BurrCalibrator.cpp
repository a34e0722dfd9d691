/*
 * Derives two calibration points and two hole centres from three imags of the calibrator's rigid
 * body, and tests whether a tool's tip lies at a hole. Queries go through featuresIn, which
 * updates that body's imags and has features compute all four positions afresh, so no result is
 * kept between calls. On failure the points come back undefined and the hole tests false.
 */
#include "SurgicalTools/BurrCalibrator.h"

#include "Base/LogLine.h"
#include "TSLib/CaTool.h"

BurrCalibrator::BurrCalibrator() = default;

BurrCalibrator::~BurrCalibrator() = default;

BurrCalibrator::Features BurrCalibrator::features(const Vector3d& p0, const Vector3d& p1, const Vector3d& p2)
{
    // The frame is not re-orthogonalised: a and b come as the block was
    // built, n is perpendicular to both.
    const Vector3d a = normalize(p2 - p1);
    const Vector3d b = normalize(p0 - p1);
    const Vector3d n = normalize(cross(a, b));
    // With p1 = (0, 0, 0), p2 = (100, 0, 0) and p0 = (0, 50, 0), a, b and n are the x, y and z
    // axes, and hole5mm comes to (2.5, 15, -2.45).
    Features result;
    result.calibrationPoint0 = p0 + 17.0 * a - 2.5 * b + 10.5 * n;
    result.calibrationPoint1 = p1 + 17.0 * a + 10.5 * n;
    result.hole5mm = p0 + 2.5 * a - 35.0 * b - 2.45 * n;
    result.hole8mm = p0 + 32.5 * a - 35.0 * b - 2.45 * n;
    return result;
}

bool BurrCalibrator::featuresIn(SurgicalTool* tool, Features& out) const
{
    CaTool* body = getRigidBody();
    if (!body || body->getNumberOfImags() < 3)
        return false;
    // A null tool selects the plain update; a tool without a rigid body fails before the imags are
    // touched.
    if (tool) {
        if (!tool->getRigidBody())
            return false;
        body->updateImags(tool->getRigidBody());
    } else {
        body->updateImags();
    }
    if (!body->isImagsValid())
        return false;
    out = features(body->getImag(0), body->getImag(1), body->getImag(2));
    return true;
}

Vector3d BurrCalibrator::getCalibrationPoint0(SurgicalTool* tool)
{
    Features found;
    return featuresIn(tool, found) ? found.calibrationPoint0 : Vector3d::undefined();
}

Vector3d BurrCalibrator::getCalibrationPoint1(SurgicalTool* tool)
{
    Features found;
    return featuresIn(tool, found) ? found.calibrationPoint1 : Vector3d::undefined();
}

bool BurrCalibrator::isIn5mmHole(SurgicalTool* tool) const
{
    return isInHole(tool, &Features::hole5mm);
}

bool BurrCalibrator::isIn8mmHole(SurgicalTool* tool) const
{
    return isInHole(tool, &Features::hole8mm);
}

bool BurrCalibrator::isInHole(SurgicalTool* tool, Vector3d Features::*hole) const
{
    if (!tool || !getRigidBody())
        return false;
    CaTool* toolBody = tool->getRigidBody();
    if (!toolBody || toolBody->getNumberOfImags() < 1) {
        KRV_ERROR << "Rigid body is not defined.";
        return false;
    }
    Features found;
    if (!featuresIn(tool, found)) {
        KRV_ERROR << "Imags are not valid.";
        return false;
    }
    const Vector3d centre = found.*hole;
    const Vector3d tip = toolBody->getRigImag(0);
    for (int i = 0; i < 3; ++i) {
        // Each axis is tested alone, bounds included, so the accepted region is a cube around the
        // centre; the negated form also rejects a NaN coordinate.
        if (!(centre[i] - HoleTolerance <= tip[i] && tip[i] <= centre[i] + HoleTolerance))
            return false;
    }
    return true;
}
