/*
 * Keeps a start point, an end point and a diameter, each with its own flag, and stores them as
 * attributes of a tree node. The setters raise the flag and announce a content change; isValid
 * combines the three flags with a minimum length. Saving and loading mirror each other: base class
 * part first, then the flags, then the values whose flag is set.
 */
#include "DataItems/TrajectoryData.h"

#include "Base/LogLine.h"
#include "Data/DataTreeNode.h"
#include "DataItems/DataItemFactory.h"
#include "DataItems/ItemAttributes.h"

namespace {

using TrajectoryDataFactory = DataItemFactory<TrajectoryData, &createFactory>;

// The keys are part of the stored format: renaming one, even along with its member, makes data
// saved before unreadable.
const QString startValidKey = QStringLiteral("m_startPointValid");
const QString endValidKey = QStringLiteral("m_endPointValid");
const QString diameterValidKey = QStringLiteral("m_diameterValid");
const QString startKey = QStringLiteral("m_startPoint");
const QString endKey = QStringLiteral("m_endPoint");
const QString diameterKey = QStringLiteral("m_diameter");

// Start and end closer than this, squared, give no direction. The bound has
// always been the single-precision 1e-6.
const double minimumSquaredLength = static_cast<double>(1e-6f);

} // namespace

KRV_FACTORY_CREATE_FUNCTION(TrajectoryDataFactory)

TrajectoryData::TrajectoryData() = default;
TrajectoryData::TrajectoryData(const TrajectoryData& other) = default;
TrajectoryData& TrajectoryData::operator=(const TrajectoryData& other) = default;
TrajectoryData::~TrajectoryData() = default;

_krv::StringMixer TrajectoryData::classId()
{
    return "TrajectoryData";
}

_krv::StringMixer TrajectoryData::getClassId() const
{
    return classId();
}

bool TrajectoryData::isA(const _krv::StringMixer& id) const
{
    return id == classId() || TrackableData::isA(id);
}

void TrajectoryData::setStartPoint(const Vector3d& point)
{
    m_startPoint = point;
    m_startPointValid = true;
    notify(Data::CONTENT_CHANGED);
}

void TrajectoryData::setEndPoint(const Vector3d& point)
{
    m_endPoint = point;
    m_endPointValid = true;
    notify(Data::CONTENT_CHANGED);
}

void TrajectoryData::setDiameter(double diameter)
{
    m_diameter = diameter;
    m_diameterValid = true;
    notify(Data::CONTENT_CHANGED);
}

// One cleared flag is enough, as isValid needs all three. End point and diameter stay set, so the
// next setStartPoint alone can make the trajectory valid again.
void TrajectoryData::setInvalid()
{
    m_startPointValid = false;
    notify(Data::CONTENT_CHANGED);
}

bool TrajectoryData::isValid() const
{
    if (!m_startPointValid || !m_endPointValid || !m_diameterValid)
        return false;
    // Compares squared lengths: points 0.0005 apart give 2.5e-7 and are refused, points 0.002
    // apart give 4e-6 and pass.
    return m_startPoint.distance2(m_endPoint) >= minimumSquaredLength;
}

CaError TrajectoryData::doSave(DataTreeNode* node, QMap<QString, QString>& savedPaths) const
{
    CaError error = TrackableData::doSave(node, savedPaths);
    // Leaves the node's result in error, so the chains below can stop at the first failure and
    // return exactly that error.
    const auto write = [node, &error](const QString& key, const auto& value) {
        error = node->writeAttribute(key, value);
        if (error == CaError::nullError)
            return true;
        KRV_ERROR << "could not save attrivute '" << key << "'";
        return false;
    };
    if (error != CaError::nullError || !write(startValidKey, m_startPointValid)
        || !write(endValidKey, m_endPointValid) || !write(diameterValidKey, m_diameterValid))
        return error;
    // Runs after the flags are written; a value whose flag is false gets no attribute, which
    // doLoad relies on.
    if ((m_startPointValid && !write(startKey, m_startPoint)) || (m_endPointValid && !write(endKey, m_endPoint))
        || (m_diameterValid && !write(diameterKey, m_diameter)))
        return error;
    return CaError::nullError;
}

CaError TrajectoryData::doLoad(DataTreeNode* node, QMap<QString, Data*>& loadedItems)
{
    CaError error = TrackableData::doLoad(node, loadedItems);
    const auto read = [node, &error](const QString& key, auto& value) {
        error = readItemAttribute(node, key, value);
        if (error == CaError::nullError)
            return true;
        KRV_ERROR << "Cannot get attribute '" << key << "'. Reason: " << error.toString();
        return false;
    };
    // The flags must be read before the values, because they decide which values are expected in
    // the node. They go straight into the members, so a later failure leaves the item partly
    // loaded.
    if (error != CaError::nullError || !read(startValidKey, m_startPointValid)
        || !read(endValidKey, m_endPointValid) || !read(diameterValidKey, m_diameterValid))
        return error;
    // A value whose flag was loaded as false is not read and keeps what the member held before.
    if ((m_startPointValid && !read(startKey, m_startPoint)) || (m_endPointValid && !read(endKey, m_endPoint))
        || (m_diameterValid && !read(diameterKey, m_diameter)))
        return error;
    return CaError::nullError;
}
