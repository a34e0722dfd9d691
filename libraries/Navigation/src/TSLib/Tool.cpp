/*
 * Holds a tool's geometry, its live pose and its encoded log block, and turns the block back into
 * a tool for replay. Setters of logged values change a field under m_mutex, release it and call
 * updateLogStream(), which encodes the fields again, so logging a tool's content only writes bytes
 * already prepared. Poses arrive through averaging filters, directly through updateTransform(), or
 * from a recorded entry. A missing pose is marked by invalidValue in the first rotation element,
 * which the pose readers test before they touch their outputs. The sizes of the real-time entry
 * and of the position list follow from the real markers, which stay fixed after construction.
 */
#include "TSLib/Tool.h"

#include "Base/LogLine.h"
#include "TSLib/ToolLogFormat.h"

#include <algorithm>
#include <cstring>
#include <iostream>

namespace fmt = ToolLogFormat;

const Vector3d Tool::invalidVector(Tool::invalidValue, Tool::invalidValue, Tool::invalidValue);

namespace {

// Bounds for both tolerances, max3D and maxRMS; a result of 0 stands for no tolerance.
constexpr double minTolerance = 0.005;
constexpr double maxTolerance = 1.275;

float checkedTolerance(float value)
{
    const double widened = static_cast<double>(value);
    return widened >= minTolerance && widened <= maxTolerance ? value : 0.0f;
}

// Returns a copy, so the value stays usable after the caller has released the lock that protects
// the list.
Vector3d elementOr(const std::vector<Vector3d>& list, unsigned int i, const Vector3d& fallback)
{
    return i < list.size() ? list[i] : fallback;
}

// Texts longer than the field are cut so that the terminator always fits.
void putText(unsigned char* out, const std::string& text)
{
    // A text of 40 characters keeps its first 31, and byte 31 takes the terminator, which
    // getText() insists on when the block is read back.
    const std::size_t length = std::min(text.size(), fmt::textSize - 1);
    std::memcpy(out, text.data(), length);
    out[length] = '\0';
}

// False when the field holds no terminator.
bool getText(const unsigned char* in, std::string& text)
{
    const auto* begin = reinterpret_cast<const char*>(in);
    // The search stops at the end of the 32-byte field, so a text without terminator cannot run on
    // into the next field.
    const auto* end = static_cast<const char*>(std::memchr(begin, '\0', fmt::textSize));
    if (!end)
        return false;
    text.assign(begin, end);
    return true;
}

// The caller has to keep count within both the list and the field. Component c of vector i lands
// at 12 * i + 4 * c, so y of vector 2 is at byte 28. Values are narrowed to single precision here.
void putVectors(unsigned char* out, const std::vector<Vector3d>& list, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        for (int c = 0; c < 3; ++c)
            fmt::putFloat(out + i * fmt::vectorSize + 4 * c, static_cast<float>(list[i][c]));
}

// The count must have passed countInRange() first: a negative one would turn into a huge size in
// the cast below.
std::vector<Vector3d> getVectors(const unsigned char* in, int count)
{
    std::vector<Vector3d> list(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < list.size(); ++i)
        for (int c = 0; c < 3; ++c)
            list[i][c] = static_cast<double>(fmt::getFloat(in + i * fmt::vectorSize + 4 * c));
    return list;
}

// The lower bound matters because counts are read as signed numbers: a damaged word with its top
// bit set arrives here as a negative count.
bool countInRange(int count, int maximum)
{
    return count >= 0 && count <= maximum;
}

} // namespace

// Builds a tool from a description. The position list is sized from m_realMarkers, not from the
// parameter, which has been moved from by then; this works because m_realMarkers is declared
// earlier in the class and so is initialised first. Every position starts as invalidVector until a
// first update arrives.
Tool::Tool(int ID, int GID, const std::string& name, const std::string& label, const std::string& owner,
           int type, int startCalibrationPoint, int calibrationDate, std::vector<Vector3d> realMarkers,
           std::vector<Vector3d> imaginaryMarkers, unsigned int numberOfJacks, unsigned int avgBufferSize)
    : m_ID(ID),
      m_label(label),
      m_name(name),
      m_owner(owner),
      m_calibrationDate(calibrationDate),
      m_type(type),
      m_startCalibrationPoint(startCalibrationPoint),
      m_GID(GID),
      m_realMarkers(std::move(realMarkers)),
      m_imaginaryMarkers(std::move(imaginaryMarkers)),
      m_numberOfJacks(numberOfJacks),
      m_realMarkerPositions(m_realMarkers.size(), invalidVector),
      m_translation(0.0, 0.0, 0.0),
      m_avgBufferSize(avgBufferSize),
      m_storedTranslation(0.0, 0.0, 0.0)
{
    std::cout << std::string(87, '-') << std::endl;
    std::cout << "Tool: avgBufferSize = " << avgBufferSize << std::endl;
    createRealTimeBuffer();
    createFilters();
    // Fills the log block once, so that it is valid before any setter has run. During construction
    // the virtual printTo() resolves to Tool's own version, not to that of a derived class.
    updateLogStream();
}

// The block read from the stream stays in m_logBlock as it was recorded, so it is not encoded
// again here. Owner, calibration date and start calibration point are not part of the block and
// keep their defaults.
Tool::Tool(std::FILE* stream, unsigned int avgBufferSize)
    : m_translation(0.0, 0.0, 0.0), m_avgBufferSize(avgBufferSize), m_storedTranslation(0.0, 0.0, 0.0)
{
    // Set before anything can fail, so both early returns leave -8 behind. Such a tool has neither
    // filters nor a real-time buffer, so callers need to check getStatus() before they feed it
    // live data.
    m_status = -8;
    if (!fmt::readExactly(stream, m_logBlock.data(), m_logBlock.size())) {
        KRV_LOG("toolserver") << "ERROR during creation of the tool in replay mode - could not read "
                                 "enough bytes from logstream handle.\n";
        return;
    }
    if (!readLogBlock(m_logBlock)) {
        KRV_LOG("toolserver") << "ERROR during creation of the tool in replay mode - the tool block "
                                 "in the logstream is corrupt.\n";
        return;
    }
    // Has to follow readLogBlock(), which fills m_realMarkers; the buffer size below depends on
    // the same list.
    m_realMarkerPositions.assign(m_realMarkers.size(), invalidVector);
    createRealTimeBuffer();
    m_status = 0;
    createFilters();
    std::cout << "done.\n";
}

Tool::~Tool() = default;

void Tool::printTo()
{
}

bool Tool::toolCreationComplete()
{
    return true;
}

// Decodes the fields in the layout that fillLogBlock() writes. It takes no lock because only the
// constructor calls it, before another thread can know the tool.
bool Tool::readLogBlock(const Block& block)
{
    const unsigned char* in = block.data();
    const int realCount = fmt::getInt(in + fmt::realCountOffset);
    const int normalCount = fmt::getInt(in + fmt::normalCountOffset);
    const int imaginaryCount = fmt::getInt(in + fmt::imaginaryCountOffset);
    // A writer never records more than the block holds; anything else is a
    // damaged file, and trusting it would read past the block.
    if (!countInRange(realCount, fmt::maxRealMarkers) || !countInRange(normalCount, fmt::maxNormals)
        || !countInRange(imaginaryCount, fmt::maxImaginaryMarkers))
        return false;
    if (!getText(in + fmt::nameOffset, m_name) || !getText(in + fmt::labelOffset, m_label))
        return false;

    m_ID = fmt::getInt(in + fmt::idOffset);
    m_GID = fmt::getInt(in + fmt::gidOffset);
    m_type = fmt::getInt(in + fmt::typeOffset);
    m_numberOfJacks = fmt::getBE32(in + fmt::jacksOffset);
    m_markerAngleLimit = fmt::getInt(in + fmt::angleLimitOffset);
    // As recorded: the file holds what the setters accepted back then.
    m_max3D = fmt::getFloat(in + fmt::max3DOffset);
    m_maxRMS = fmt::getFloat(in + fmt::maxRMSOffset);
    m_minMarkers = fmt::getInt(in + fmt::minMarkersOffset);

    KRV_LOG("toolserver") << "nR:" << realCount << std::endl;
    m_realMarkers = getVectors(in + fmt::realMarkersOffset, realCount);
    m_imaginaryMarkers = getVectors(in + fmt::imaginaryMarkersOffset, imaginaryCount);
    m_normalVectors = getVectors(in + fmt::normalsOffset, normalCount);
    return true;
}

// Each of the nine rotation elements and three translation components has a filter of its own.
// Rotation filters are stored row by row, so element [1][2] uses filter 5.
void Tool::createFilters()
{
    m_rotationFilters.assign(9, floatAvg(m_avgBufferSize));
    m_translationFilters.assign(3, floatAvg(m_avgBufferSize));
}

void Tool::createRealTimeBuffer()
{
    // Four extra triples hold the rotation (three) and the translation (one). A tool with 4
    // markers needs (4 + 4) * 3 * 4 = 96 bytes, and the largest entry, with 32 markers, takes 432.
    m_realTimeBufferSize = (getNumberOfLoggedRealMarkers() + 4) * 3 * sizeof(float);
    m_realTimeBuffer.assign(m_realTimeBufferSize, 0);
}

// Takes no lock, since the real markers do not change after construction. It must stay that way:
// logToolRTData() and replayToolRTData() call it while they hold the non-recursive mutex.
unsigned int Tool::getNumberOfLoggedRealMarkers() const
{
    return std::min(getNumberOfRealMarkers(), static_cast<unsigned int>(fmt::maxRealMarkers));
}

// ---------------------------------------------------------------- descriptive

int Tool::getStatus() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_status;
}

int Tool::getStartMarker() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_startMarker;
}

int Tool::getMarkerAngleLimit() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_markerAngleLimit;
}

float Tool::getMax3D() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_max3D;
}

float Tool::getMaxRMS() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_maxRMS;
}

int Tool::getMinMarkers() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_minMarkers;
}

unsigned int Tool::getNumberOfImaginaryMarkers() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<unsigned int>(m_imaginaryMarkers.size());
}

unsigned int Tool::getNumberOfNormalVectors() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<unsigned int>(m_normalVectors.size());
}

Vector3d Tool::getRealMarker(unsigned int i) const
{
    // Needs no lock, unlike the two getters below, whose lists can be resized by setters.
    return elementOr(m_realMarkers, i, invalidVector);
}

Vector3d Tool::getImaginaryMarker(unsigned int i) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return elementOr(m_imaginaryMarkers, i, invalidVector);
}

Vector3d Tool::getNormalVector(unsigned int i) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return elementOr(m_normalVectors, i, invalidVector);
}

// The status is not part of the log block, so no rebuild follows; the same holds for the start
// marker.
void Tool::setStatus(int status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_status = status;
}

void Tool::setStartMarker(int marker)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_startMarker = marker;
}

// The inner scope releases the mutex before updateLogStream() locks it again. std::mutex is not
// recursive, so calling it with the lock held would block the thread on itself. The other setters
// of logged values follow the same pattern.
void Tool::setMarkerAngleLimit(int limit)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_markerAngleLimit = limit;
    }
    updateLogStream();
}

void Tool::setMinMarkers(int count)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_minMarkers = count;
    }
    updateLogStream();
}

void Tool::setMax3D(float value)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_max3D = checkedTolerance(value);
    }
    updateLogStream();
}

void Tool::setMaxRMS(float value)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_maxRMS = checkedTolerance(value);
    }
    updateLogStream();
}

// Normals may grow only up to the number of real markers. With 4 real markers and no normals yet,
// setting index 2 creates three normals, the first two being zero vectors, while index 5 is
// ignored.
void Tool::setNormalVector(unsigned int i, const Vector3d& normal)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (i < m_normalVectors.size()) {
            m_normalVectors[i] = normal;
        } else if (i < m_realMarkers.size()) {
            m_normalVectors.resize(i + 1, Vector3d(0.0, 0.0, 0.0));
            m_normalVectors[i] = normal;
        }
    }
    updateLogStream();
}

// Growing the list fills any gap with zero vectors. The list may become longer than the log can
// hold: fillLogBlock() records only the first 8.
void Tool::setImaginaryMarker(unsigned int i, const Vector3d& marker)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (i >= m_imaginaryMarkers.size())
            m_imaginaryMarkers.resize(i + 1, Vector3d(0.0, 0.0, 0.0));
        m_imaginaryMarkers[i] = marker;
    }
    updateLogStream();
}

// ---------------------------------------------------------------- live data

void Tool::updateRealMarker(unsigned int i, const Vector3d& position)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (i < m_realMarkerPositions.size()) {
            m_realMarkerPositions[i] = position;
            return;
        }
    }
    // Reached only for an index out of range. The lock is already released, so the message does
    // not hold up other threads; m_name is fixed after construction and can be read without it.
    KRV_LOG("toolserver") << "Update error - invalid real marker #" << i << " for " << m_name;
}

void Tool::updateRotation(const Matrix3x3& rotation)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m_rotation[r][c] = static_cast<double>(
                m_rotationFilters[static_cast<std::size_t>(3 * r + c)].addValue(static_cast<float>(rotation[r][c])));
    // An average of rotation matrices is in general not a rotation. The identity averaged with a
    // quarter turn about z, for instance, has two columns of length 0.71 only. relativePose()
    // relies on the transpose being the inverse, so this has to be restored.
    m_rotation.orthonormalize();
}

void Tool::updateRotation(const float rotation[3][3])
{
    updateRotation(Matrix3x3(rotation));
}

void Tool::updateTranslation(const Vector3d& translation)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int c = 0; c < 3; ++c)
        m_translation[c] = static_cast<double>(
            m_translationFilters[static_cast<std::size_t>(c)].addValue(static_cast<float>(translation[c])));
}

// The way to mark a tool as lost: the filters and the orthonormalisation could alter invalidValue,
// and the readers' exact comparison would then miss it. The filters are left as they are, so the
// next smoothed update continues from their earlier history.
void Tool::updateTransform(const Vector3d& translation, const Matrix3x3& rotation)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rotation = rotation;
    m_translation = translation;
}

void Tool::updateRms(const float& rms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rms = rms;
}

// Copies rotation and translation under one lock so that the stored pair belongs to one moment. An
// invalid pose is stored too, and getStoredTransform() then returns 0.
void Tool::storeCurrentRigidTransform()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_storedRotation = m_rotation;
    m_storedTranslation = m_translation;
}

bool Tool::isVisible() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The exact comparison works because invalidValue is a single-precision number widened to
    // double, so it also survives being written to the log as a float and read back.
    return m_rotation[0][0] != invalidValue;
}

void Tool::getRealMarkerPosition(unsigned int i, Vector3d& position) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    position = elementOr(m_realMarkerPositions, i, invalidVector);
}

void Tool::getRms(float& rms) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    rms = m_rms;
}

int Tool::getRotationMatrix(Matrix3x3& rotation) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_rotation[0][0] == invalidValue)
        return 0;
    rotation = m_rotation;
    return 1;
}

int Tool::getTransform(Matrix3x3& rotation, Vector3d& translation) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_rotation[0][0] == invalidValue)
        return 0;
    rotation = m_rotation;
    translation = m_translation;
    return 1;
}

int Tool::getStoredTransform(Matrix3x3& rotation, Vector3d& translation) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_storedRotation[0][0] == invalidValue)
        return 0;
    rotation = m_storedRotation;
    translation = m_storedTranslation;
    return 1;
}

int Tool::getTranslationVector(Vector3d& translation) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Looks at the translation alone, so the result does not depend on whether the rotation is
    // valid.
    if (m_translation.x() == invalidValue)
        return 0;
    translation = m_translation;
    return 1;
}

// R and t are both input and output, so the reference pose is saved before they are overwritten. R
// * toolRotation.transpose() reduces to the inverse reference rotation, which makes t that inverse
// applied to (toolTranslation - referenceTranslation). With an unrotated reference at (10, 0, 0)
// and the tool at (15, 0, 0), t becomes (5, 0, 0).
int Tool::relativePose(const Matrix3x3& toolRotation, const Vector3d& toolTranslation, Matrix3x3& R,
                       Vector3d& t)
{
    if (toolRotation[0][0] == invalidValue)
        return 0;
    const Matrix3x3 referenceInverse = R.transpose();
    const Vector3d referenceTranslation = t;
    R = referenceInverse * toolRotation;
    t = (R * toolRotation.transpose()) * toolTranslation - referenceInverse * referenceTranslation;
    return 1;
}

int Tool::calculateTransformationToReference(Matrix3x3& R, Vector3d& t) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return relativePose(m_rotation, m_translation, R, t);
}

int Tool::calculateTransformationToReference(const Tool* reference, Matrix3x3& R, Vector3d& t) const
{
    Matrix3x3 referenceRotation;
    Vector3d referenceTranslation;
    // One lock at a time, so that two tools referring to each other never
    // wait for one another.
    if (!reference || reference->getTransform(referenceRotation, referenceTranslation) == 0)
        return -1;
    // Works on local copies, so the caller's R and t change only on success. A result of 0 means
    // the reference had a pose but this tool has none.
    const int result = calculateTransformationToReference(referenceRotation, referenceTranslation);
    if (result == 1) {
        R = referenceRotation;
        t = referenceTranslation;
    }
    return result;
}

int Tool::calculateStoredTransformationToReference(Matrix3x3& R, Vector3d& t) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return relativePose(m_storedRotation, m_storedTranslation, R, t);
}

// A null reference gives -1, just like a reference whose stored pose is invalid.
int Tool::calculateStoredTransformationToReference(const Tool* reference, Matrix3x3& R, Vector3d& t) const
{
    Matrix3x3 referenceRotation;
    Vector3d referenceTranslation;
    if (!reference || reference->getStoredTransform(referenceRotation, referenceTranslation) == 0)
        return -1;
    const int result = calculateStoredTransformationToReference(referenceRotation, referenceTranslation);
    if (result == 1) {
        R = referenceRotation;
        t = referenceTranslation;
    }
    return result;
}

// ---------------------------------------------------------------- tool log

void Tool::fillLogBlock(Block& block) const
{
    // Clears the unused vector slots and the text padding, so equal tools give equal blocks. The
    // caller holds the lock.
    block.fill(0);
    unsigned char* out = block.data();
    putText(out + fmt::nameOffset, m_name);
    putText(out + fmt::labelOffset, m_label);
    fmt::putInt(out + fmt::typeOffset, m_type);

    // Capping the count keeps the vectors inside their field: 32 markers of 12 bytes from offset
    // 72 end at 456, exactly where the count of normals begins.
    const std::size_t realCount = std::min<std::size_t>(m_realMarkers.size(), fmt::maxRealMarkers);
    fmt::putBE32(out + fmt::realCountOffset, static_cast<std::uint32_t>(realCount));
    putVectors(out + fmt::realMarkersOffset, m_realMarkers, realCount);
    const std::size_t normalCount = std::min<std::size_t>(m_normalVectors.size(), fmt::maxNormals);
    fmt::putBE32(out + fmt::normalCountOffset, static_cast<std::uint32_t>(normalCount));
    putVectors(out + fmt::normalsOffset, m_normalVectors, normalCount);
    const std::size_t imaginaryCount =
        std::min<std::size_t>(m_imaginaryMarkers.size(), fmt::maxImaginaryMarkers);
    fmt::putBE32(out + fmt::imaginaryCountOffset, static_cast<std::uint32_t>(imaginaryCount));
    putVectors(out + fmt::imaginaryMarkersOffset, m_imaginaryMarkers, imaginaryCount);

    fmt::putInt(out + fmt::idOffset, m_ID);
    fmt::putBE32(out + fmt::jacksOffset, m_numberOfJacks);
    fmt::putInt(out + fmt::angleLimitOffset, m_markerAngleLimit);
    fmt::putFloat(out + fmt::max3DOffset, m_max3D);
    fmt::putFloat(out + fmt::maxRMSOffset, m_maxRMS);
    fmt::putInt(out + fmt::gidOffset, m_GID);
    fmt::putInt(out + fmt::minMarkersOffset, m_minMarkers);
}

void Tool::updateLogStream()
{
    // Runs before the lock is taken, so an override may call the locking getters without blocking
    // itself.
    printTo();
    Block block;
    std::lock_guard<std::mutex> lock(m_mutex);
    fillLogBlock(block);
    m_logBlock = block;
}

std::vector<unsigned char> Tool::getLogBlock() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return {m_logBlock.begin(), m_logBlock.end()};
}

void Tool::logToolContent(std::FILE* stream) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::fwrite(m_logBlock.data(), 1, m_logBlock.size(), stream);
}

// Writes marker positions, then the rotation row by row, then the translation; replayToolRTData()
// depends on this order. The shared buffer is mutable and is reused for each entry, which is why
// the lock is held until the write is done.
void Tool::logToolRTData(std::FILE* stream) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    unsigned char* out = m_realTimeBuffer.data();
    // The entry holds as many markers as the block says, so that a reader
    // keeps its place in the file.
    const unsigned int markers = getNumberOfLoggedRealMarkers();
    for (unsigned int i = 0; i < markers; ++i)
        for (int c = 0; c < 3; ++c, out += 4)
            fmt::putFloat(out, static_cast<float>(m_realMarkerPositions[i][c]));
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c, out += 4)
            fmt::putFloat(out, static_cast<float>(m_rotation[r][c]));
    for (int c = 0; c < 3; ++c, out += 4)
        fmt::putFloat(out, static_cast<float>(m_translation[c]));
    std::fwrite(m_realTimeBuffer.data(), 1, m_realTimeBufferSize, stream);
}

bool Tool::replayToolRTData(std::FILE* stream)
{
    // Reading into a local buffer first keeps the old pose intact after a short read and keeps
    // file access outside the lock. The entry length comes from this tool's own markers, so the
    // stream has to stand at an entry written for the same tool.
    std::vector<unsigned char> entry(m_realTimeBufferSize);
    if (!fmt::readExactly(stream, entry.data(), entry.size()))
        return false;
    const unsigned char* in = entry.data();
    std::lock_guard<std::mutex> lock(m_mutex);
    const unsigned int markers = getNumberOfLoggedRealMarkers();
    for (unsigned int i = 0; i < markers; ++i)
        for (int c = 0; c < 3; ++c, in += 4)
            m_realMarkerPositions[i][c] = static_cast<double>(fmt::getFloat(in));
    // Recorded values bypass the filters, so a pose logged as invalid is invalid again after
    // replay.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c, in += 4)
            m_rotation[r][c] = static_cast<double>(fmt::getFloat(in));
    for (int c = 0; c < 3; ++c, in += 4)
        m_translation[c] = static_cast<double>(fmt::getFloat(in));
    return true;
}
