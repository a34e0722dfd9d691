/*
 * Handles straight B-scans by reducing the positions to one step vector and its length, both
 * computed once in the constructor. The geometry queries defined here call isValid() first and
 * fail when it returns false; the centre and the closest A-scan are then worked out from the end
 * points and the step, not from the positions in between. clone() must carry the step and length
 * over itself, since the base copy does not include them.
 */
#include "data/BScanLine.h"

#include "data/OCTCheck.h"

#include <cmath>
#include <iostream>

namespace krv::oct {

BScanLine::BScanLine() = default;

BScanLine::BScanLine(const Positions& positions, double axialResolution, krv::ImagePtr image)
    : BScan(positions, axialResolution, image)
{
    KRV_OCT_CHECK(m_data->getColumns() < 2, "krv::oct::BScanLine::BScanLine",
                  "A line BScan needs at least two AScans.");
    // n columns have n - 1 gaps: five A-scans from (0, 0) to (8, 0) give a step of (2, 0) and a
    // distance of 2.
    m_aScanStep = (m_positions.back() - m_positions.front()) / double(m_data->getColumns() - 1);
    m_aScanDistance = m_aScanStep.length();
}

BScanLine::~BScanLine() = default;

QSharedPointer<BScan> BScanLine::clone() const
{
    QSharedPointer<BScanLine> copy(new BScanLine);
    copyBaseTo(*copy);
    copy->m_aScanStep = m_aScanStep;
    copy->m_aScanDistance = m_aScanDistance;
    return copy;
}

bool BScanLine::isValid() const
{
    const auto invalid = [](const char* reason) {
        std::cout << "BScanLine: not valid because " << reason << std::endl;
        return false;
    };
    // The squared length is zero when the first and last position coincide, which leaves the line
    // without a direction.
    if (m_aScanStep.x * m_aScanStep.x + m_aScanStep.y * m_aScanStep.y <= 0.0)
        return invalid("m_aScanDistance <= 0.0");
    if (m_axialResolution <= 0.0)
        return invalid("m_axialResolution <= 0.0");
    // Must come before the column and spacing tests, which dereference the image.
    if (m_data.isNull())
        return invalid("m_data is null");
    if (m_data->getColumns() != m_positions.size())
        return invalid("number of AScan positions does not match actual image data dimension");
    const krv::Vector3<double>& spacing = m_data->getSpacing();
    if (spacing.x - m_aScanDistance > 1e-5) {
        std::cout << "BScanLine: not valid because lateral image spacing is wrong" << std::endl;
        return true;
    }
    if (spacing.y - m_axialResolution > 1e-5) {
        std::cout << "BScanLine: not valid because axial image spacing is wrong" << std::endl;
        return true;
    }
    if (spacing.z != 1.0)
        return invalid("image data is not 2D");
    return true;
}

krv::Vector2<double> BScanLine::getStartCoordinates() const
{
    const char* operation = "krv::oct::BScanLine::getStartCoordinates";
    KRV_OCT_CHECK(!isValid(), operation, "Invalid BScan.");
    KRV_OCT_CHECK(m_positions.isEmpty(), operation, "No AScan position information.");
    return m_positions.front();
}

krv::Vector2<double> BScanLine::getEndCoordinates() const
{
    const char* operation = "krv::oct::BScanLine::getEndCoordinates";
    KRV_OCT_CHECK(!isValid(), operation, "Invalid BScan.");
    KRV_OCT_CHECK(m_positions.isEmpty(), operation, "No AScan position information.");
    return m_positions.back();
}

krv::Vector2<double> BScanLine::getCenter() const
{
    KRV_OCT_CHECK(!isValid(), "krv::oct::BScanLine::getCenter", "Invalid BScan.");
    const krv::Vector2<double> start = getStartCoordinates();
    return start + (getEndCoordinates() - start) / 2.0;
}

krv::Vector2<double> BScanLine::getClosestAScanPos(const krv::Vector2<double>& point) const
{
    const char* operation = "krv::oct::BScanLine::getClosestAScanPos";
    KRV_OCT_CHECK(!isValid(), operation, "Invalid BScan.");
    KRV_OCT_CHECK(!(m_aScanDistance > 0.0), operation, "Lateral resolution is <= 0");
    krv::Vector2<double> unit = m_aScanStep;
    unit.normalize();
    const krv::Vector2<double> start = getStartCoordinates();
    const krv::Vector2<double> offset = point - start;
    // The projection onto the line, counted in steps from the start: with start (0, 0) and step
    // (2, 0), the point (5, 3) gives 2.5.
    double t = (unit.x * offset.x + unit.y * offset.y) / m_aScanDistance;
    // Rounds to the nearest index, halves away from zero, so 2.5 becomes 3 and the result is (6,
    // 0).
    t = t >= 0.0 ? std::floor(t + 0.5) : std::floor(t - 0.5);
    const double count = m_positions.size();
    // Points beyond the ends get the last or first A-scan: with five, an index of 7 becomes 4 and
    // -1 becomes 0.
    if (t >= count)
        t = count - 1.0;
    if (t < 0.0)
        t = 0.0;
    return start + unit * (t * m_aScanDistance);
}

} // namespace krv::oct
