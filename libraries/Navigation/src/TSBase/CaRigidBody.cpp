/*
 * Keeps the name, marker positions and further points of a body, and tells observers when the
 * points change. Each change of the real points goes through the same order: store, recompute the
 * signature, notify, so an observer that reads the signature finds it matching the new points.
 * Imaginary points do not enter the signature.
 */
#include "TSBase/CaRigidBody.h"

#include <algorithm>

const char* const CaRigidBody::RIGIMAGS_CHANGED = "CaRigidBody::RIGIMAGS_CHANGED";
const char* const CaRigidBody::RIGREALS_CHANGED = "CaRigidBody::RIGREALS_CHANGED";

namespace {

std::size_t countOf(int number)
{
    return static_cast<std::size_t>(std::max(0, number));
}

} // namespace

CaRigidBody::CaRigidBody(const char* name, int numberOfImags, int numberOfReals)
    : m_rigImags(countOf(numberOfImags)), m_rigReals(countOf(numberOfReals))
{
    setName(name);
}

CaRigidBody::~CaRigidBody() = default;

// Null is stored as an empty name. The Qt object name is kept equal to m_name.
void CaRigidBody::setName(const char* name)
{
    m_name = name ? name : "";
    setObjectName(QString::fromStdString(m_name));
}

void CaRigidBody::setRigImag(int index, const Vector3d& point)
{
    m_rigImags[index] = point;
    notify(RIGIMAGS_CHANGED);
}

void CaRigidBody::setRigImags(const Vector3d* points)
{
    if (points)
        std::copy(points, points + m_rigImags.size(), m_rigImags.begin());
    notify(RIGIMAGS_CHANGED);
}

// The array must hold getNumberOfReals() points. Null copies nothing, but the signature is still
// recomputed and observers are still notified.
void CaRigidBody::setRigReals(const Vector3d* points)
{
    if (points)
        std::copy(points, points + m_rigReals.size(), m_rigReals.begin());
    computeSignature();
    notify(RIGREALS_CHANGED);
}

void CaRigidBody::setNumberOfReals(int numberOfReals)
{
    if (numberOfReals == getNumberOfReals())
        return;
    m_rigReals.resize(countOf(numberOfReals), Vector3d(0.0, 0.0, 0.0));
    computeSignature();
    notify(RIGREALS_CHANGED);
}

void CaRigidBody::setNumberOfImags(int numberOfImags)
{
    if (numberOfImags == getNumberOfImags())
        return;
    m_rigImags.resize(countOf(numberOfImags), Vector3d(0.0, 0.0, 0.0));
    notify(RIGIMAGS_CHANGED);
}

// The points (1, 2, 3) and (4, 5, 6) give 6 + 15 = 21.
void CaRigidBody::computeSignature()
{
    // Bodies are matched by exact equality of this sum, so the order of the
    // additions must never change.
    m_signature = 0.0;
    for (const Vector3d& point : m_rigReals)
        m_signature += point.y() + point.x() + point.z();
}
