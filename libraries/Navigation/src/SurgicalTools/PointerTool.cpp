/*
 * Computes a pointer's tip by having its rigid body convert the imaginary points into the wanted
 * frame and then reading point 0. The conversion must come first, since getImag() reads its
 * result.
 */
#include "SurgicalTools/PointerTool.h"

#include "TSLib/CaTool.h"

PointerTool::PointerTool() = default;

PointerTool::~PointerTool() = default;

Vector3d PointerTool::getTipPosition(SurgicalTool* reference)
{
    CaTool* body = getRigidBody();
    if (!body || body->getNumberOfImags() < 1)
        return Vector3d::undefined();
    if (reference && reference->getRigidBody())
        body->updateImags(reference->getRigidBody());
    else
        body->updateImags();
    return body->getImag(0);
}

bool PointerTool::getTipPosition(Vector3d* tip, const SurgicalTool* reference)
{
    CaTool* body = getRigidBody();
    if (!body || body->getNumberOfImags() < 1)
        return false;
    if (!reference)
        body->updateImags();
    else if (reference->getRigidBody())
        body->updateImags(reference->getRigidBody());
    // Written even when the result is false for invalid points; null asks for the validity alone.
    if (tip)
        *tip = body->getImag(0);
    return body->isImagsValid();
}
