/*
 * Adds a fitted sphere to a points collection and caches its centre and radius behind a valid
 * flag. Adding a point through addPoint clears the flag, and the next request for the centre or
 * radius runs the fit again. The fit takes its start values from the bounding box of the points,
 * hands them to CaSphereFit, stores the result, sets the flag and notifies. Saving writes the
 * cached values together with the flag, and loading refits when the flag was stored as false.
 */
#include "DataItems/PivotingPointData.h"

#include "Base/LogLine.h"
#include "CaSphereFit.h"
#include "Data/DataTreeNode.h"
#include "DataItems/DataItemFactory.h"
#include "DataItems/ItemAttributes.h"

#include <algorithm>

namespace {

using PivotingPointDataFactory = DataItemFactory<PivotingPointData, &createFactory>;

const QString pointKey = QStringLiteral("PivotingPoint");
const QString validKey = QStringLiteral("ValidFlag");
const QString radiusKey = QStringLiteral("Radius");

} // namespace

KRV_FACTORY_CREATE_FUNCTION(PivotingPointDataFactory)

const char* const PivotingPointData::PIVOTING_POINT_CHANGED = "PivotingPointData::PIVOTING_POINT_CHANGED";

PivotingPointData::PivotingPointData() = default;

PivotingPointData::PivotingPointData(const PivotingPointData& other)
    : krv::PointsCollectionData(other)
{
    // The fit is computed from the copied points instead of being taken from other. With fewer
    // than three points this logs an error and the copy stays without a valid fit, its radius 0.
    updatePivotingPoint();
}

PivotingPointData& PivotingPointData::operator=(const PivotingPointData& other)
{
    if (&other == this)
        return *this;
    krv::PointsCollectionData::operator=(other);
    updatePivotingPoint();
    return *this;
}

PivotingPointData::~PivotingPointData() = default;

_krv::StringMixer PivotingPointData::classId()
{
    return "PivotingPointData";
}

_krv::StringMixer PivotingPointData::getClassId() const
{
    return classId();
}

bool PivotingPointData::isA(const _krv::StringMixer& id) const
{
    return id == classId() || krv::PointsCollectionData::isA(id);
}

bool PivotingPointData::addPoint(const Vector3d& point, const std::string& name)
{
    // Marks the cached fit as stale without computing anything, so a long recording costs one fit
    // at the next request and not one per point.
    m_valid = false;
    return addItem(point, name);
}

bool PivotingPointData::updatePivotingPoint()
{
    const int count = static_cast<int>(getNumberOfItems());
    if (count < 3) {
        KRV_ERROR << "Not enought points to run PivotingAlgorithm.";
        return false;
    }
    std::vector<Vector3d> points;
    getAllItems(points);
    Vector3d centre;
    double radius = 0.0;
    calculateStartValues(points.data(), count, centre, radius);

    CaSphereFit fit(count);
    fit.setPoints(points.data());
    // Parameters 0 to 2 are the centre and 3 is the radius; the results are read back below in the
    // same order.
    fit.setEstimate(0, centre.x());
    fit.setEstimate(1, centre.y());
    fit.setEstimate(2, centre.z());
    fit.setEstimate(3, radius);
    fit.compute();
    m_pivotingPoint = Vector3d(fit.getResult(0), fit.getResult(1), fit.getResult(2));
    m_radius = fit.getResult(3);

    // Set before the notification, so an observer that asks for the point while being notified
    // reads the new fit instead of starting another one.
    m_valid = true;
    notify(PIVOTING_POINT_CHANGED);
    return true;
}

bool PivotingPointData::getPivotingPoint(Vector3d& point)
{
    if (!m_valid && !updatePivotingPoint())
        return false;
    point = m_pivotingPoint;
    return true;
}

double PivotingPointData::getRadius()
{
    if (!m_valid)
        updatePivotingPoint();
    return m_radius;
}

bool PivotingPointData::getPointCloud(std::vector<Vector3d>& points) const
{
    getAllItems(points);
    return true;
}

void PivotingPointData::calculateStartValues(const Vector3d* points, int count, Vector3d& centre, double& radius)
{
    // The bounds start at +-10000, as they always have: clouds lying wholly
    // beyond them get that bound instead of their own.
    double minimum[3] = {10000.0, 10000.0, 10000.0};
    double maximum[3] = {-10000.0, -10000.0, -10000.0};
    for (int i = 0; i < count; ++i) {
        for (int axis = 0; axis < 3; ++axis) {
            minimum[axis] = std::min(minimum[axis], points[i][axis]);
            maximum[axis] = std::max(maximum[axis], points[i][axis]);
        }
    }
    double extent[3];
    for (int axis = 0; axis < 3; ++axis)
        extent[axis] = maximum[axis] - minimum[axis];
    // For points spanning 0 to 10, 0 to 4 and 0 to 2 the extents are 10, 4 and 2, which gives the
    // centre (5, 2, 1) and the radius 5.
    centre = Vector3d(minimum[0] + extent[0] / 2, minimum[1] + extent[1] / 2, minimum[2] + extent[2] / 2);
    radius = std::max({extent[0], extent[1], extent[2]}) / 2;
}

CaError PivotingPointData::doSave(DataTreeNode* node, QMap<QString, QString>& savedPaths) const
{
    const CaError error = krv::PointsCollectionData::doSave(node, savedPaths);
    if (error != CaError::nullError)
        return error;
    // Saving is const and does not refit, so a stale point and radius are written as they are, and
    // the flag tells the load to redo them.
    node->writeAttribute(pointKey, m_pivotingPoint);
    node->writeAttribute(validKey, m_valid);
    node->writeAttribute(radiusKey, m_radius);
    return error;
}

CaError PivotingPointData::doLoad(DataTreeNode* node, QMap<QString, Data*>& loadedItems)
{
    CaError error = krv::PointsCollectionData::doLoad(node, loadedItems);
    if (error != CaError::nullError) {
        KRV_ERROR << "Error from BaseClass.";
        return error;
    }
    const auto read = [node](const QString& key, auto& value) {
        const CaError result = readItemAttribute(node, key, value);
        if (result != CaError::nullError)
            KRV_ERROR << "Cannot get attribute '" << key << "'. Reason: " << result.toString();
        return result;
    };
    if ((error = read(pointKey, m_pivotingPoint)) != CaError::nullError
        || (error = read(validKey, m_valid)) != CaError::nullError
        || (error = read(radiusKey, m_radius)) != CaError::nullError)
        return error;
    // The result is not passed on: an item with too few points for a fit still loads successfully
    // and keeps its flag false.
    if (!m_valid)
        updatePivotingPoint();
    return CaError::nullError;
}
