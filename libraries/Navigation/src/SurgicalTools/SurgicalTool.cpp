/*
 * Links an instrument to its tracked rigid body and passes the body's movements on as its own. The
 * tool box plugs a body in through setRigidBody(), which runs the attach hook, announces the body
 * and then connects its movement signal to rigidBodyMovedSLT(). Subclasses override the hooks to
 * read geometry or to react before a movement is passed on. Pose and visibility queries go
 * straight to the body and report false without one.
 */
#include "SurgicalTools/SurgicalTool.h"

#include "Base/Exception.h"
#include "Matrix3x3.h"
#include "TSLib/CaTool.h"

#include <QMetaType>

#include <ostream>

namespace {

// Queued movement signals (the update thread polls the tracker) carry the
// pose by value.
[[maybe_unused]] const int metaTypesRegistered = [] {
    qRegisterMetaType<TransMatrix3d>("TransMatrix3d");
    qRegisterMetaType<SurgicalTool*>("SurgicalTool*");
    qRegisterMetaType<SurgicalTool*>("SurgicalTool");
    return 1;
}();

} // namespace

SurgicalTool::SurgicalTool() = default;

// QObject cannot be copied, so the copy starts with a fresh base and no connections. The explicit
// m_name() makes its name empty instead of the default "<no name>".
SurgicalTool::SurgicalTool(const SurgicalTool&)
    : QObject(), m_name()
{
}

SurgicalTool::~SurgicalTool() = default;

CaFactory<SurgicalTool>& SurgicalTool::getFactory()
{
    // Created on first use, so registration works whatever the order of static initialisation.
    static CaFactory<SurgicalTool> factory;
    return factory;
}

std::unique_ptr<SurgicalTool> SurgicalTool::createTool(const std::string& classId)
{
    return getFactory().create(classId);
}

void SurgicalTool::setName(const std::string& name)
{
    if (!name.empty())
        m_name = name;
}

CaTool* SurgicalTool::getRigidBody() const
{
    return m_rigidBody.data();
}

bool SurgicalTool::getToolTransformation(TransMatrix3d& out) const
{
    Matrix3x3 rotation;
    Vector3d translation;
    // On failure `out` keeps its old value.
    if (!m_rigidBody || !m_rigidBody->getTransform(rotation, translation))
        return false;
    out.setRotation(rotation);
    out.setTranslation(translation);
    return true;
}

bool SurgicalTool::hasValidTransformation(bool allRealsVisible) const
{
    return m_rigidBody && m_rigidBody->hasValidTransformation(allRealsVisible);
}

bool SurgicalTool::isToolVisible() const
{
    return m_rigidBody && m_rigidBody->isToolVisible();
}

void SurgicalTool::printSelf(std::ostream& out) const
{
    out << "SurgicalTool:\n"
        << "=============\n"
        << "tool name : " << m_name << "\n"
        << "rigid body: " << static_cast<const void*>(m_rigidBody.data()) << "\n";
}

// Hook run by setRigidBody() when the new body is already stored but its movements are not yet
// connected. It also runs for null and again for the same body, so overrides must cope with both.
void SurgicalTool::rigidBodyAttached(CaTool*)
{
}

void SurgicalTool::rigidBodyDetached(CaTool*)
{
}

// An override has to call this version, or ToolMovedSIG is not emitted.
void SurgicalTool::rigidBodyMovedSLT(TransMatrix3d transform, bool isValid)
{
    emit ToolMovedSIG(transform, isValid);
}

void SurgicalTool::setRigidBody(CaTool* body)
{
    // A destroyed body took its connections along and reads as null.
    if (m_rigidBody && m_rigidBody != body) {
        // Each body set here was connected below, so finding nothing to disconnect means the
        // bookkeeping is broken.
        if (!QObject::disconnect(m_rigidBody, nullptr, this, nullptr))
            krv::detail::failAssertion("disconnect( rigidBody, 0, this, 0 )", __FILE__, __LINE__);
    }
    // Attaching the body that is attached already must not connect its
    // movements twice.
    if (m_rigidBody == body && body)
        QObject::disconnect(body, nullptr, this, nullptr);
    m_rigidBody = body;
    // Geometry first, then the announcement, then the connection: receivers of the signal find the
    // subclass up to date, and no movement is handled with the previous body's geometry.
    rigidBodyAttached(body);
    emit RigidBodyPluggedSIG(body);
    if (body) {
        QObject::connect(body, SIGNAL(TransformationUpdatedSIG(TransMatrix3d, bool)), this,
                         SLOT(rigidBodyMovedSLT(TransMatrix3d, bool)));
    }
}

void SurgicalTool::removeRigidBody()
{
    CaTool* old = m_rigidBody.data();
    // Cleared before the hook and the signal, so getRigidBody() is null for both and the old body
    // reaches them only as the argument.
    m_rigidBody = nullptr;
    rigidBodyDetached(old);
    emit RigidBodyUnpluggedSIG(old);
}
