// The geometry operations of OCTScan: how its B-scans lie on the localizer
// and on a regular volume grid.

#include "data/OCTScan.h"

#include "Vector2d.h"
#include "data/OCTCheck.h"

#include <cmath>

using krv::oct::BScan;
using Point = krv::Vector2<double>;

namespace {

// The value is zero when p and q are parallel and changes sign when they are swapped. The callers
// below pass the A-scan step first in numerator and denominator alike, so the sign cancels in
// their quotients.
double cross(const Point& p, const Point& q)
{
    return p.x * q.y - p.y * q.x;
}

// Of the two components of d = j * a (+ perpendicular part), the one that
// determines j best: dividing by a.x alone breaks down for B-scans that run
// along the localizer's y axis. For B-scans nearer the x axis this is the
// plain x-component division.
double aScanIndexAlong(const Point& a, const Point& alongA)
{
    // The larger component is the divisor, so it is zero only if a is the zero vector, which
    // callers must rule out first. For a = (0, 0.01) and alongA = (0, 0.05) the y branch gives 5,
    // where x would divide zero by zero.
    if (std::fabs(a.x) >= std::fabs(a.y))
        return alongA.x / a.x;
    return alongA.y / a.y;
}

QString patternName(const krv::oct::OCTScanPattern& pattern)
{
    return pattern.name();
}

} // namespace

// The reference is borrowed from m_bScans and shares no ownership. The emptiness test has to come
// first, because front() may not be called on an empty list.
const BScan& OCTScan::firstBScan(const char* operation, const char* noBScans, const char* isNull) const
{
    KRV_OCT_CHECK(m_bScans.isEmpty(), operation, noBScans);
    KRV_OCT_CHECK(m_bScans.front().isNull(), operation, isNull);
    return *m_bScans.front();
}

// This one step stands for the whole grid, so index conversions are exact only where A-scans are
// evenly spaced. The B-scan needs at least two A-scans.
Point OCTScan::aScanStep(const BScan& first) const
{
    return first.getAScanPosition(1) - first.getAScanPosition(0);
}

// Only the second B-scan is tested for null. Callers must have passed firstBScan() before, since
// front() is dereferenced here. The step need not be perpendicular to the A-scan step.
Point OCTScan::bScanStep(const char* operation, const char* isNull) const
{
    KRV_OCT_CHECK(m_bScans.size() < 2, operation,
                  QString("only have %1 BScans, but need at least two.").arg(m_bScans.size()));
    KRV_OCT_CHECK(m_bScans.at(1).isNull(), operation, isNull);
    return m_bScans.at(1)->getAScanPosition(0) - m_bScans.front()->getAScanPosition(0);
}

Point OCTScan::getSliceSpacing() const
{
    const char* operation = "OCTScan::getSliceSpacing";
    // isPattern() dereferences m_scanPattern, so a pattern must be set before any geometry call
    // that tests it.
    KRV_OCT_CHECK(!isPattern(krv::oct::OCTScanPatternVolume()) && !isPattern(krv::oct::OCTScanPatternSingleBScan())
                      && !isPattern(krv::oct::OCTScanPatternCircularBScan())
                      && !isPattern(krv::oct::OCTScanPatternStar()),
                  operation, QString("not implemented for OCT scan pattern %1.").arg(patternName(*m_scanPattern)));
    const BScan& first = firstBScan(operation, "there are no BScans.", "first BScan is null");
    // The length is the straight distance between two positions, which on a circular B-scan is the
    // chord and not the arc.
    return {aScanStep(first).length(), first.getAxialResolution()};
}

Vector3d OCTScan::getVolumeSpacing() const
{
    // This call also checks the first B-scan, which bScanStep() below relies on.
    const Point slice = getSliceSpacing();
    // Stays 1.0 where no B-scan distance is taken: for the other patterns and for a volume of one
    // B-scan. It is no measured spacing, but it lets the coordinate conversions multiply and
    // divide by z.
    double z = 1.0;
    if (isPattern(krv::oct::OCTScanPatternVolume()) && m_bScans.size() > 1)
        z = bScanStep("OCTScan::getVolumeSpacing", "second BScan is null").length();
    return {slice.x, slice.y, z};
}

Point OCTScan::getVolumeOrigin() const
{
    return firstBScan("OCTScan::getVolumeOrigin", "there are no BScans", "the first BScan is null").getAScanPosition(0);
}

krv::Vector3<int> OCTScan::getVolumeSize() const
{
    const char* operation = "OCTScan::getVolumeSize";
    const BScan& first = firstBScan(operation, "there are no BScans.", "first BScan is null");
    KRV_OCT_CHECK(!isPattern(krv::oct::OCTScanPatternVolume()) && !isPattern(krv::oct::OCTScanPatternSingleBScan())
                      && !isPattern(krv::oct::OCTScanPatternCircularBScan()),
                  operation, QString("not implemented for OCT scan pattern %1.").arg(patternName(*m_scanPattern)));
    // The first B-scan speaks for all: the others are not compared with it.
    return {static_cast<int>(first.getNrOfAScans()), first.getImage()->getRows(), m_bScans.size()};
}

Matrix2x2 OCTScan::getOrientationOnLocalizer() const
{
    if (m_bScans.isEmpty())
        return Matrix2x2::identity();
    const char* operation = "OCTScan::getOrientationOnLocalizer";
    // The empty message can never appear, as an empty list has already returned the identity.
    const BScan& first = firstBScan(operation, "", "First BScan is null");
    Point u(1.0, 0.0);
    if (first.getNrOfAScans() > 1)
        u = first.getDirection();
    // Without a second B-scan the second axis is u turned by a right angle: u = (1, 0) gives v =
    // (0, -1).
    Point v(u.y, -u.x);
    if (m_bScans.size() >= 2) {
        KRV_OCT_CHECK(m_bScans.at(1).isNull(), operation, "Second BScan is null");
        // The measured direction replaces the perpendicular one and is not made orthogonal to u,
        // so the transpose of the matrix is not in general its inverse.
        v = m_bScans.at(1)->getAScanPosition(0) - first.getAScanPosition(0);
        v.normalize();
    }
    return Matrix2x2(u.x, v.x, u.y, v.y);
}

Point OCTScan::getCenter() const
{
    const char* operation = "OCTScan::getCenter";
    if (isPattern(krv::oct::OCTScanPatternSingleBScan()) || isPattern(krv::oct::OCTScanPatternCircularBScan())
        || isPattern(krv::oct::OCTScanPatternStar()))
        return firstBScan(operation, "There are no BScans.", "First BScan is null.").getCenter();
    if (!isPattern(krv::oct::OCTScanPatternVolume()))
        KRV_OCT_NOT_IMPLEMENTED(operation,
                                QString("Not implemented for OCT scan pattern type %1").arg(patternName(*m_scanPattern)));
    const Point origin = getVolumeOrigin();
    const Matrix2x2 orientation = getOrientationOnLocalizer();
    const krv::Vector3<int> size = getVolumeSize();
    const Vector3d spacing = getVolumeSpacing();
    // Half the extent along each axis, counting a full spacing for each A-scan and B-scan: 500
    // A-scans 0.01 apart give 2.5. The orientation's columns carry direction only, so the spacing
    // has to come in here.
    const Vector2d half(size.x * spacing.x() * 0.5, size.z * spacing.z() * 0.5);
    const Vector2d offset = orientation * half;
    return origin + Point(offset.x(), offset.y());
}

Point OCTScan::localizerCoordToVolumeIndex(const Point& point) const
{
    const char* operation = "OCTScan::localizerCoordToVolumeIndex";
    const BScan& first = firstBScan(operation, "There are no BScans.", "first BScan is null.");
    const Point a = aScanStep(first);
    const Point d = point - first.getAScanPosition(0);
    if (isPattern(krv::oct::OCTScanPatternVolume())) {
        const Point b = bScanStep(operation, "second BScan is null.");
        // d = j a + i b. With a and b (nearly) parallel the grid has no second
        // axis and no point has a unique index.
        const double determinant = cross(a, b);
        // The limit scales with both step lengths, so it judges the angle between them and not the
        // spacing. The negated comparison also refuses a zero step and NaN.
        KRV_OCT_CHECK(!(std::fabs(determinant) > 1e-12 * a.length() * b.length()), operation,
                      "AScan and BScan directions are collinear.");
        // Crossing with a removes the j part of d. With a = (0.01, 0), b = (0, 0.1) and d = (0.05,
        // 0.2), i = 0.002 / 0.001 = 2; the rest (0.05, 0) gives j = 5. Neither index is rounded or
        // clamped to the grid.
        const double i = cross(a, d) / determinant;
        const double j = aScanIndexAlong(a, d - b * i);
        return {i, j};
    }
    if (isPattern(krv::oct::OCTScanPatternSingleBScan())) {
        const double lengthSquared = a.x * a.x + a.y * a.y;
        KRV_OCT_CHECK(!(lengthSquared > 0.0), operation, "The first two AScans lie at the same position.");
        const Point n(-a.y, a.x);
        // n * t is the part of d perpendicular to the B-scan; without it, j is that of the nearest
        // point on the line. For a = (0.01, 0) and d = (0.03, 0.5), t is 50 and j is 3.
        const double t = cross(a, d) / lengthSquared;
        return {0.0, aScanIndexAlong(a, d - n * t)};
    }
    KRV_OCT_NOT_IMPLEMENTED(operation, QString("not implemented for OCT scan pattern %1").arg(patternName(*m_scanPattern)));
}

Point OCTScan::localizerCoordToVolumeCoord(const Point& point) const
{
    const Point index = localizerCoordToVolumeIndex(point);
    const Vector3d spacing = getVolumeSpacing();
    // The components cross over: the index is (B-scan, A-scan), while the spacing holds the A-scan
    // distance in x and the B-scan distance in z.
    return {index.x * spacing.z(), index.y * spacing.x()};
}

Point OCTScan::volumeCoordToLocalizerCoords(const Point& coordinate) const
{
    const Vector3d spacing = getVolumeSpacing();
    return volumeIndexToLocalizerCoords(Point(coordinate.x / spacing.z(), coordinate.y / spacing.x()));
}

// Extends the first steps linearly, so fractional indices and ones outside the scan are accepted.
// For a single B-scan index.x is ignored; a volume needs two B-scans.
Point OCTScan::volumeIndexToLocalizerCoords(const Point& index) const
{
    const char* operation = "OCTScan::volumeIndexToLocalizerCoords";
    KRV_OCT_CHECK(m_bScans.isEmpty(), operation, "there are no BScans");
    const BScan& first = firstBScan(operation, "there are no BScans", "first BScan is null");
    const Point a = aScanStep(first);
    const Point origin = first.getAScanPosition(0);
    if (isPattern(krv::oct::OCTScanPatternVolume()))
        return origin + bScanStep(operation, "second BScan is null") * index.x + a * index.y;
    if (isPattern(krv::oct::OCTScanPatternSingleBScan()))
        return origin + a * index.y;
    KRV_OCT_NOT_IMPLEMENTED(operation, QString("not implemented for OCT scan pattern %1").arg(patternName(*m_scanPattern)));
}

Point OCTScan::volumeIndexToLocalizerCoords(int bScan, int aScan) const
{
    const char* operation = "OCTScan::volumeIndexToLocalizerCoords";
    KRV_OCT_CHECK(m_bScans.isEmpty(), operation, "there are no BScans");
    if (isPattern(krv::oct::OCTScanPatternVolume()) || isPattern(krv::oct::OCTScanPatternSingleBScan()))
        return volumeIndexToLocalizerCoords(Point(bScan, aScan));
    // These patterns have no common step between B-scans, so the stored position is looked up
    // instead of computed.
    if (isPattern(krv::oct::OCTScanPatternStar()) || isPattern(krv::oct::OCTScanPatternCircularBScan())) {
        firstBScan(operation, "there are no BScans", "first BScan is null");
        // Must precede the cast to unsigned below, which would turn -1 into a huge index.
        KRV_OCT_CHECK(bScan < 0 || aScan < 0, operation, "Cannot handle negative volume index coordinates.");
        KRV_OCT_CHECK(bScan >= m_bScans.size(), operation,
                      QString("Tried to access BScan Nr %1, but only have %2.").arg(bScan).arg(m_bScans.size()));
        KRV_OCT_CHECK(m_bScans.at(bScan).isNull(), operation, QString("BScan Nr %1 is null.").arg(bScan));
        return m_bScans.at(bScan)->getAScanPosition(static_cast<unsigned int>(aScan));
    }
    // Called for its checks alone, so that a null first B-scan is reported before the unsupported
    // pattern.
    firstBScan(operation, "there are no BScans", "first BScan is null");
    KRV_OCT_NOT_IMPLEMENTED(operation, QString("not implemented for OCT scan pattern %1").arg(patternName(*m_scanPattern)));
}
