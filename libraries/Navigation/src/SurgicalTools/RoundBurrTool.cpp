/*
 * Keeps a burr's radius and edits the imaginary points of its rigid body, which hold the head and
 * the axis. setAxis() overwrites both points and so undoes the shift made by setRadius(); the
 * radius therefore belongs after the axis.
 */
#include "SurgicalTools/RoundBurrTool.h"

#include "Base/LogLine.h"
#include "TSLib/CaTool.h"

#include <vector>

RoundBurrTool::RoundBurrTool() = default;

RoundBurrTool::RoundBurrTool(const RoundBurrTool& other)
    : SurgicalTool(other), m_radius(other.m_radius)
{
}

RoundBurrTool::~RoundBurrTool() = default;

void RoundBurrTool::setRadius(const double& radius)
{
    // Negated so that a NaN also counts as unset.
    if (!(radius > 0.0)) {
        m_radius = -1.0;
        return;
    }
    m_radius = radius;
    CaTool* body = getRigidBody();
    // The radius is kept even when there is no body whose point could be moved.
    if (!body || body->getNumberOfImags() < 2)
        return;
    const Vector3d p0 = body->getRigImag(0);
    const Vector3d p1 = body->getRigImag(1);
    // With p0 at (0,0,10), p1 at the origin and radius 3, p0 moves to (0,0,7).
    body->setRigImag(0, p0 - radius * normalize(p0 - p1));
    // The signal carries whole units only: 2.5 arrives as 2.
    emit burrRadiusChangedSIG(static_cast<int>(radius));
}

Vector3d RoundBurrTool::getBurrPosition(SurgicalTool* reference)
{
    CaTool* body = getRigidBody();
    if (!reference || !reference->getRigidBody() || !body || body->getNumberOfImags() < 1)
        return Vector3d::undefined();
    body->updateImags(reference->getRigidBody());
    return body->getImag(0);
}

bool RoundBurrTool::setAxis(const Vector3d& first, const Vector3d& second)
{
    CaTool* body = getRigidBody();
    if (!body) {
        KRV_ERROR << "Rigid body is not defined.";
        return false;
    }
    if (body->getNumberOfImags() < 2) {
        KRV_ERROR << "Rigid body has only one imaginary.";
        return false;
    }
    // Starts from a copy of all points, so that those after the first two keep their values when
    // the array is written back.
    std::vector<Vector3d> points(body->getRigImags(), body->getRigImags() + body->getNumberOfImags());
    points[0] = first;
    points[1] = second;
    body->setRigImags(points.data());
    emit toolRecalibratedSIG();
    return true;
}
