/*
 * Reads the guide's channel from its rigid body on attachment; with fewer than two imaginary
 * points the old values stay.
 */
#include "SurgicalTools/DrillGuide.h"

#include "TSLib/CaTool.h"

DrillGuide::DrillGuide() = default;

DrillGuide::~DrillGuide() = default;

void DrillGuide::rigidBodyAttached(CaTool* body)
{
    if (!body || body->getNumberOfImags() < 2)
        return;
    m_entryPoint = body->getRigImag(1);
    m_drillAxis = body->getRigImag(0) - body->getRigImag(1);
    emit ConfigUpdateSIG();
}
