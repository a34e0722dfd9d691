/*
 * Holds the last known measurements of a tool: its transform, imaginary points and real points,
 * each with a validity flag, and one rms value they share. The update methods ask the server by
 * tool name, store a good answer through the setters, and clear the flag on a negative status.
 * Methods call each other while holding the lock, so the mutex has to be recursive. The fixed
 * geometry stays in CaRigidBody, whose point counts are changed together with the lists here.
 */
#include "TSLib/CaTool.h"

#include "TSClientInterface/CaToolServer.h"

#include <algorithm>

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// A marker the server does not see comes with every coordinate at -3e28.
constexpr double visibleLimit2 = 10000000.0;

// Compares squared lengths, so the limit is a distance of about 3162 from the origin. The point
// (1000, 1000, 1000) gives 3,000,000 and counts as seen.
bool isSeen(const Vector3d& p)
{
    return p.x() * p.x() + p.y() * p.y() + p.z() * p.z() < visibleLimit2;
}

std::size_t countOf(int number)
{
    return static_cast<std::size_t>(std::max(0, number));
}

} // namespace

CaTool::CaTool(CaToolServer* server, const char* name, unsigned char type, int numberOfImags,
               int numberOfReals)
    : CaRigidBody(name, numberOfImags, numberOfReals),
      m_server(server),
      m_type(type),
      m_imags(countOf(numberOfImags)),
      m_reals(countOf(numberOfReals))
{
}

CaTool::~CaTool() = default;

// Returns a copy, so the result stays consistent after the lock is released. The index is not
// checked and must be in range.
Vector3d CaTool::getImag(int index) const
{
    Lock lock(m_mutex);
    return m_imags[index];
}

Vector3d CaTool::getReal(int index) const
{
    Lock lock(m_mutex);
    return m_reals[index];
}

// Fills both outputs even when the transform is invalid; only the return value tells whether they
// may be used.
bool CaTool::getTransform(Matrix3x3& rotation, Vector3d& translation) const
{
    Lock lock(m_mutex);
    rotation = m_rotation;
    translation = m_translation;
    return m_transformValid;
}

void CaTool::setImags(const Vector3d* points)
{
    Lock lock(m_mutex);
    if (points)
        std::copy(points, points + m_imags.size(), m_imags.begin());
    m_imagsValid = true;
}

// Takes no lock itself, so callers must hold m_mutex.
void CaTool::storePoints(std::vector<Vector3d>& target, bool& valid, const Vector3d* points, int available)
{
    // The server's buffers are fixed; a tool with more points keeps the rest.
    const std::size_t count = std::min(target.size(), countOf(available));
    std::copy(points, points + count, target.begin());
    valid = true;
}

// setImags() reads as many points as the tool has, so it may be used only if the buffer covers
// them all. A tool with 10 points and a buffer of 8 goes through storePoints(), which replaces the
// first 8. Call this with the lock held.
void CaTool::setImagsBounded(const Vector3d* points, int available)
{
    if (m_imags.size() <= countOf(available))
        setImags(points);
    else
        storePoints(m_imags, m_imagsValid, points, available);
}

// The old points stay in place; only the flag and the rms, where -1 stands for no value, show that
// they are outdated.
void CaTool::setImagsInvalid()
{
    Lock lock(m_mutex);
    m_imagsValid = false;
    m_rms = -1.0F;
}

int CaTool::updateImags()
{
    Lock lock(m_mutex);
    // Without points there is nothing to ask: this counts as success, and no signal is emitted.
    if (m_imags.empty())
        return 0;
    if (!m_server)
        return -1;
    Vector3d points[CaToolServer::MaxImags];
    int unused = 0;
    float rms = -1.0F;
    const int status = m_server->getToolImags(getName(), points, &unused, &rms);
    if (status < 0) {
        setImagsInvalid();
    } else {
        setImagsBounded(points, CaToolServer::MaxImags);
        m_rms = rms;
    }
    // Emitted after success and failure alike, still under the lock. A directly connected slot
    // runs in this thread and can call back into the tool because the mutex is recursive.
    emit ImagsUpdatedSIG(m_imagsValid);
    return status;
}

void CaTool::setReals(const Vector3d* points)
{
    Lock lock(m_mutex);
    if (points)
        std::copy(points, points + m_reals.size(), m_reals.begin());
    m_realsValid = true;
}

void CaTool::setRealsInvalid()
{
    Lock lock(m_mutex);
    m_realsValid = false;
    m_rms = -1.0F;
}

int CaTool::updateReals()
{
    Lock lock(m_mutex);
    if (m_reals.empty())
        return 0;
    if (!m_server)
        return -1;
    m_rms = -1.0F;
    Vector3d points[CaToolServer::MaxReals];
    int unused = 0;
    float rms = -1.0F;
    const int status = m_server->getToolReals(getName(), points, &unused, &rms);
    if (status < 0) {
        setRealsInvalid();
    } else {
        // The same rule as in setImagsBounded(): setReals() copies the tool's full count, so it is
        // used only up to 32 markers.
        if (m_reals.size() <= CaToolServer::MaxReals)
            setReals(points);
        else
            storePoints(m_reals, m_realsValid, points, CaToolServer::MaxReals);
        m_rms = rms;
    }
    emit RealsUpdatedSIG(m_realsValid);
    return status;
}

void CaTool::setTransform(const Matrix3x3& rotation, const Vector3d& translation, bool notify)
{
    Lock lock(m_mutex);
    m_rotation = rotation;
    m_translation = translation;
    m_transformValid = true;
    if (notify)
        notifyAboutNewTransformation();
}

void CaTool::setTransformInvalid()
{
    Lock lock(m_mutex);
    m_transformValid = false;
    m_rms = -1.0F;
}

// Listeners are told of a new transform only on success; a failure just clears the flag and
// returns the status.
int CaTool::updateTransform()
{
    Lock lock(m_mutex);
    if (!m_server)
        return -1;
    double rotation[3][3] = {};
    double translation[3] = {0.0, 0.0, 0.0};
    float rms = -1.0F;
    const int status = m_server->getToolTransform(getName(), rotation, translation, &rms);
    if (status < 0) {
        setTransformInvalid();
        return status;
    }
    setTransform(Matrix3x3(rotation), Vector3d(translation), true);
    // setTransform() leaves the rms alone, so the value belonging to this transform is stored
    // here.
    m_rms = rms;
    return status;
}

// Compares only the fixed geometry; name, type and port play no part.
bool CaTool::equals(const CaTool& other) const
{
    return getNumberOfReals() == other.getNumberOfReals()
           && getNumberOfImags() == other.getNumberOfImags()
           && getSignature() == other.getSignature();
}

void CaTool::plug(int port)
{
    Lock lock(m_mutex);
    m_port = port;
    emit ToolPluggedSIG();
}

// Unplugging a tool that is not plugged does nothing, so a second call emits no second signal.
void CaTool::unplug()
{
    Lock lock(m_mutex);
    if (!isPlugged())
        return;
    m_port = NOPORT;
    emit ToolUnpluggedSIG();
}

int CaTool::calibrate()
{
    Lock lock(m_mutex);
    if (getNumberOfImags() == 0)
        return 0;
    if (!m_server)
        return -1;
    // Sends the defined imaginary points from the rigid body, not the measured ones in m_imags.
    return m_server->calibrate(getName(), getRigImags(), getNumberOfImags());
}

// Computes the imaginary points in the frame of the reference from two transforms instead of
// asking the server for them. The results of updateTransform() are read from the validity flags,
// not from its return values. This overload emits no ImagsUpdatedSIG.
int CaTool::updateImags(CaTool* reference)
{
    Lock lock(m_mutex);
    updateTransform();
    if (reference)
        reference->updateTransform();
    // The tool is checked before the reference, so -10 is returned when both are invalid.
    if (!m_transformValid) {
        setImagsInvalid();
        return -10;
    }
    if (!reference || !reference->isTransformValid()) {
        setImagsInvalid();
        return -9;
    }
    // The transpose of a rotation is its inverse. Each point goes from the tool's frame to the
    // tracker's, then into the reference's: with identity rotations, a point (1, 0, 0), the tool
    // at (10, 0, 0) and the reference at (4, 0, 0) the result is (7, 0, 0).
    const Matrix3x3 toReference = reference->getRotation().transpose();
    const Vector3d referenceOrigin = reference->getTranslation();
    Vector3d points[CaToolServer::MaxImags];
    const int count = std::min(getNumberOfImags(), CaToolServer::MaxImags);
    for (int i = 0; i < count; ++i)
        points[i] = toReference * (m_rotation * getRigImag(i) + m_translation - referenceOrigin);
    setImagsBounded(points, CaToolServer::MaxImags);
    return 0;
}

// Asks the server anew on each call. The markers are fetched only if all of them have to be
// visible.
bool CaTool::hasValidTransformation(bool allRealsVisible)
{
    Lock lock(m_mutex);
    updateTransform();
    if (!allRealsVisible)
        return m_transformValid;
    updateReals();
    return m_transformValid && numberOfRealsVisible() == getNumberOfReals();
}

// Judges the stored points without asking the server, so the answer is as old as the last update.
int CaTool::numberOfRealsVisible() const
{
    Lock lock(m_mutex);
    return static_cast<int>(std::count_if(m_reals.begin(), m_reals.end(), isSeen));
}

bool CaTool::isRealVisible(int index) const
{
    Lock lock(m_mutex);
    return index >= 0 && static_cast<std::size_t>(index) < m_reals.size() && isSeen(m_reals[index]);
}

bool CaTool::isToolVisible() const
{
    // Three points that are not on one line are the fewest that fix a position and orientation in
    // space.
    return numberOfRealsVisible() > 2;
}

void CaTool::notifyAboutNewTransformation()
{
    Lock lock(m_mutex);
    emit TransformationUpdatedSIG(TransMatrix3d(m_rotation, m_translation), m_transformValid);
}

// The defined and the measured list must keep the same length, since hasValidTransformation()
// compares the visible count with getNumberOfReals(). Leading points survive a change; added ones
// start at zero.
void CaTool::setNumberOfReals(int numberOfReals)
{
    Lock lock(m_mutex);
    if (numberOfReals == getNumberOfReals())
        return;
    CaRigidBody::setNumberOfReals(numberOfReals);
    m_reals.resize(countOf(numberOfReals), Vector3d(0.0, 0.0, 0.0));
}

// Resizes both lists for the same reason: updateImags() fills m_imags by the count of the defined
// points.
void CaTool::setNumberOfImags(int numberOfImags)
{
    Lock lock(m_mutex);
    if (numberOfImags == getNumberOfImags())
        return;
    CaRigidBody::setNumberOfImags(numberOfImags);
    m_imags.resize(countOf(numberOfImags), Vector3d(0.0, 0.0, 0.0));
}
