/*
 * Maintains three axes of a drill in its own frame: the body axis, the drill axis and the
 * corrected axis that follows either the bit or a guide's channel. Attaching a body sets all
 * three, and setters then adjust the bit. Each valid movement first tries the guide and otherwise
 * falls back to the drill axis.
 */
#include "SurgicalTools/DrillTool.h"

#include "Matrix3x3.h"
#include "SurgicalTools/DrillGuide.h"
#include "TSLib/CaTool.h"

#include <iostream>

DrillTool::DrillTool() = default;

DrillTool::~DrillTool() = default;

void DrillTool::setDrillDiameter(double diameter)
{
    if (diameter == m_drillDiameter)
        return;
    m_drillDiameter = diameter;
    emit ConfigUpdateSIG();
    emit StateChangeSIG("DrillTool::Diameter");
}

void DrillTool::setDrillLength(double length)
{
    // The direction comes from the body axis, so a tilt set by setTip() is dropped. With a body
    // axis of (0,0,100) and length 60 it becomes (0,0,60).
    m_drillAxis.setDirection(length * normalize(m_bodyAxis.getDirection()));
    std::cout << "DrillTool->length: " << length << std::endl;
    emit ConfigUpdateSIG();
    emit StateChangeSIG("DrillTool::Length");
}

void DrillTool::setTip(const Vector3d& tip)
{
    // Position plus direction of the body axis is imaginary point 0, where the bit starts. With
    // that point at (0,0,100), a tip at (0,0,150) gives the direction (0,0,50).
    m_drillAxis.setDirection(tip - (m_bodyAxis.getPosition() + m_bodyAxis.getDirection()));
    correctAxis();
    emit ConfigUpdateSIG();
    emit StateChangeSIG("DrillTool::Tip");
}

void DrillTool::calibrating(CalibrationUnit&)
{
    emit StateChangeSIG("DrillTool::Calibrating");
}

void DrillTool::correctAxis()
{
    // Without a change there is no signal, which matters because this runs on every valid movement
    // that does not snap.
    if (m_correctedAxis.getPosition() == m_drillAxis.getPosition()
        && m_correctedAxis.getDirection() == m_drillAxis.getDirection())
        return;
    m_correctedAxis = m_drillAxis;
    emit ConfigUpdateSIG();
}

void DrillTool::rigidBodyAttached(CaTool* body)
{
    if (!body || body->getNumberOfImags() < 2)
        return;
    const Vector3d r0 = body->getRigImag(0);
    const Vector3d r1 = body->getRigImag(1);
    m_bodyAxis.setPosition(r1);
    m_bodyAxis.setDirection(r0 - r1);
    m_drillAxis.setPosition(r1 + (r0 - r1));
    m_drillAxis.setDirection(r0 - r1);
    correctAxis();
    emit ConfigUpdateSIG();
}

void DrillTool::rigidBodyMovedSLT(TransMatrix3d pose, bool isValid)
{
    // The axis is settled before the base class emits ToolMovedSIG, so directly connected
    // receivers read the axis that belongs to this pose. An invalid pose leaves it as it was.
    if (isValid && !snapToGuide(pose))
        correctAxis();
    SurgicalTool::rigidBodyMovedSLT(pose, isValid);
}

bool DrillTool::snapToGuide(const TransMatrix3d& pose)
{
    TransMatrix3d guidePose;
    if (!m_drillGuide || !m_drillGuide->getToolTransformation(guidePose))
        return false;
    TransMatrix3d toDrill = pose;
    if (!toDrill.invert())
        return false;
    // From the guide's frame to camera coordinates, then through the inverted drill pose into the
    // drill's frame.
    const Vector3d entry = toDrill * (guidePose * m_drillGuide->getEntryPoint());
    const Vector3d offset = entry - m_drillAxis.getPosition();
    const double distance = offset.length();
    const double drillLength = m_drillAxis.getDirection().length();
    // The entry must be nearer to the bit's start than the bit is long. Written negated, the test
    // also rejects a NaN.
    if (!(drillLength > distance))
        return false;
    // A direction takes the rotations only; the translations would falsify it.
    const Vector3d axis =
        toDrill.getRotation() * (guidePose.getRotation() * m_drillGuide->getDrillAxis());
    if (!(angle(axis, m_drillAxis.getDirection()) < SnapAngleLimit))
        return false;
    const Vector3d unitAxis = normalize(axis);
    // Chooses the side of the entry on which the corrected axis starts, keeping the bit's distance
    // from it. With axis (0,0,100) and offset (0,0,30), 130 > 100 and the start lies 30 before the
    // entry; with offset (0,0,-30), 70 is less than 100 and it lies 30 beyond.
    const Vector3d towards = offset + axis;
    m_correctedAxis.setPosition(towards.length() > axis.length() ? entry - distance * unitAxis
                                                                 : entry + distance * unitAxis);
    m_correctedAxis.setDirection(drillLength * unitAxis);
    emit ConfigUpdateSIG();
    return true;
}
