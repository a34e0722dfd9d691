/*
 * Holds one scan image with a position for each image column and the axial resolution, and answers
 * geometric questions about those positions. The checked constructor ties image and positions
 * together; the position queries then work on the list alone. KRV_OCT_CHECK is given the condition
 * that counts as an error, not the one that must hold.
 */
#include "data/BScan.h"

#include "ImageLib/ImageTools.h"
#include "data/OCTCheck.h"

#include <limits>

namespace krv::oct {

// Skips the checks of the other constructor, which is why the getters test for a null image or an
// empty list themselves.
BScan::BScan() = default;

BScan::BScan(const Positions& positions, double axialResolution, krv::ImagePtr image)
{
    const char* operation = "krv::oct::BScan::BScan";
    // Has to come first, as the next check reads the image's column count. The members are set
    // only after all three checks.
    KRV_OCT_CHECK(image.isNull(), operation, "Image data is null.");
    KRV_OCT_CHECK(positions.size() != image->getColumns(), operation,
                  "Size mismatch between image and nr of AScans.");
    KRV_OCT_CHECK(axialResolution <= 0.0, operation, "Axial resolution is <= 0");
    m_positions = positions;
    m_axialResolution = axialResolution;
    m_data = image;
}

BScan::~BScan() = default;

krv::ImagePtr BScan::getImage() const
{
    return m_data;
}

krv::ImagePtr BScan::getScaledImage(double scaleX, double scaleY) const
{
    KRV_OCT_CHECK(m_data.isNull(), "krv::oct::BScan::getScaledImage", "Image data is null.");
    // The casts cut off fractions: 101 columns at scale 0.5 become 50. The z dimension is not
    // scaled.
    const krv::Vector3<int> dimensions(static_cast<int>(m_data->getColumns() * scaleX),
                                       static_cast<int>(m_data->getRows() * scaleY),
                                       m_data->getDimensions().z);
    return krv::ImageTools::resize(m_data, dimensions, krv::ImageTools::SMOOTH);
}

// The plain mean of all positions, so it is drawn towards places where they lie closer together.
krv::Vector2<double> BScan::getCenter() const
{
    KRV_OCT_CHECK(m_positions.isEmpty(), "krv::oct::BScan::getCenter",
                  "There is no AScan position information.");
    krv::Vector2<double> sum;
    for (const auto& position : m_positions)
        sum += position;
    return sum / static_cast<double>(m_positions.size());
}

krv::Vector2<double> BScan::getClosestAScanPos(const krv::Vector2<double>& point) const
{
    KRV_OCT_CHECK(m_positions.isEmpty(), "krv::oct::BScan::getClosestAScanPos",
                  "There is no AScan position information.");
    // Compares squared distances, which order the same way without a root. The test is strict, so
    // the first of several equally near positions wins.
    double best = std::numeric_limits<float>::max();
    krv::Vector2<double> closest = m_positions.front();
    for (const auto& position : m_positions) {
        const krv::Vector2<double> d = position - point;
        const double distance = d.x * d.x + d.y * d.y;
        if (distance < best) {
            best = distance;
            closest = position;
        }
    }
    return closest;
}

krv::Vector2<double> BScan::getAScanPosition(unsigned int index) const
{
    KRV_OCT_CHECK(index >= getNrOfAScans(), "krv::oct::BScan::getAScanPosition", "index out of bounds");
    return m_positions.at(static_cast<int>(index));
}

// Unit vector from the first position to the last; those between have no influence. With fewer
// than two positions it falls back to the x axis.
krv::Vector2<double> BScan::getDirection() const
{
    if (m_positions.size() < 2)
        return {1.0, 0.0};
    krv::Vector2<double> direction = m_positions.back() - m_positions.front();
    direction.normalize();
    return direction;
}

void BScan::copyBaseTo(BScan& target) const
{
    target.m_positions = m_positions;
    target.m_axialResolution = m_axialResolution;
    // Calls copy() on the image instead of sharing the pointer, as getImage() does, and passes a
    // null image on as null.
    target.m_data = m_data.isNull() ? krv::ImagePtr() : m_data->copy();
    target.m_metaInfo = m_metaInfo;
}

} // namespace krv::oct
