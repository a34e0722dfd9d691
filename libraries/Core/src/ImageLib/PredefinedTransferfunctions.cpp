/*
 * Builds piecewise-linear colour maps: control points at relative positions from 0 to 1 are
 * stretched over the input range and written into four interpolators, one per channel. pointsOf
 * picks the points, rebuildColorMap clears the interpolators and passes the points through insert,
 * and setColorMap and setInputRange run this again. Copying and assignment take the interpolators
 * out of the source, whose later rebuilds then do nothing.
 */
#include "ImageLib/PredefinedTransferfunctions.h"

#include "ImageLib/ChannelOwnership.h"

#include <cmath>
#include <vector>

namespace krv {

namespace {

struct MapPoint
{
    double t;
    double red;
    double green;
    double blue;
};

// Colours given in 8-bit steps; each channel is the quotient n / 255.
std::vector<MapPoint> rainbowLight()
{
    const double positions[6] = {0.0, 0.2, 0.4, 0.6, 0.8, 1.0};
    const int colours[6][3] = {{255, 71, 0},  {227, 173, 0}, {127, 229, 0},
                               {9, 229, 115}, {0, 175, 224}, {0, 60, 255}};
    std::vector<MapPoint> points;
    for (int i = 0; i < 6; ++i)
        points.push_back({positions[i], colours[i][0] / 255.0, colours[i][1] / 255.0,
                          colours[i][2] / 255.0});
    return points;
}

// The control points of each map, in ascending relative position.
std::vector<MapPoint> pointsOf(PredefinedTransferfunctions::ColorMaps map)
{
    using M = PredefinedTransferfunctions;
    switch (map) {
    case M::GRAY:
        return {{0, 0, 0, 0}, {1, 1, 1, 1}};
    case M::TEMPERATURE:
        return {{0, 1, 1, 1}, {0.25, 0, 0, 1}, {0.5, 1, 0, 1}, {0.75, 1, 0, 0}, {1, 1, 1, 0}};
    case M::RAINBOW:
        return {{0, 0, 0, 0.5}, {0.2, 0, 0, 1}, {0.4, 0, 1, 0},
                {0.6, 1, 1, 0}, {0.8, 1, 0.4, 0}, {1, 1, 0, 0}};
    case M::GLOW:
        return {{0, 0.7, 0, 0}, {0.2, 1, 0, 0}, {0.7, 1, 1, 0}, {1, 1, 1, 1}};
    case M::BLUE_RED:
        return {{0, 0, 0, 1}, {1, 1, 0, 0}};
    case M::RAINBOW_INVERTED:
        return {{0, 1, 0, 0}, {0.2, 1, 0.4, 0}, {0.4, 1, 1, 0},
                {0.6, 0, 1, 0}, {0.8, 0, 0, 1}, {1, 0, 0, 0.5}};
    case M::RAINBOW_LIGHT:
        return rainbowLight();
    case M::NONE:
    // NONE and values without a table, such as 6, give no points, so a rebuild leaves the channels
    // empty.
    default:
        return {};
    }
}

} // namespace

PredefinedTransferfunctions::PredefinedTransferfunctions(ColorMaps map) : m_colorMap(map)
{
    installNewChannels(m_interpolators, [this](ChannelType channel, Interpolator* function) {
        resetChannelFunction(channel, function);
    });
    // The interpolators must be installed by now, since a rebuild returns early when one is
    // missing.
    rebuildColorMap();
}

PredefinedTransferfunctions::PredefinedTransferfunctions(PredefinedTransferfunctions& other)
    : ColorTransferFunction(other)
    , m_colorMap(other.m_colorMap)
    , m_rangeWidth(other.m_rangeWidth)
{
    takeChannels(m_interpolators, other.m_interpolators);
}

PredefinedTransferfunctions&
PredefinedTransferfunctions::operator=(PredefinedTransferfunctions& other)
{
    // Self-assignment has to stop here, because the steps below take the interpolators away from
    // other.
    if (this == &other)
        return *this;
    ColorTransferFunction::operator=(other);
    m_colorMap = other.m_colorMap;
    m_rangeWidth = other.m_rangeWidth;
    takeChannels(m_interpolators, other.m_interpolators);
    return *this;
}

PredefinedTransferfunctions::~PredefinedTransferfunctions() = default;

void PredefinedTransferfunctions::setInputRange(double a, double b)
{
    // The width and the base class's range must both be set before the rebuild, as insert computes
    // positions from the two.
    m_rangeWidth = std::abs(b - a);
    ColorTransferFunction::setInputRange(a, b);
    rebuildColorMap();
}

void PredefinedTransferfunctions::setColorMap(ColorMaps map)
{
    if (map == m_colorMap)
        return;
    m_colorMap = map;
    rebuildColorMap();
}

void PredefinedTransferfunctions::insert(double t, const double (&colour)[4])
{
    // With an input range of 100 to 300 the width is 200, so relative position 0.25 lands at 200 *
    // 0.25 + 100 = 150.
    const double x = m_rangeWidth * t + getInputRange().first;
    for (std::size_t channel = 0; channel < m_interpolators.size(); ++channel)
        m_interpolators[channel]->insert(x, colour[channel], Interpolator::LINEAR);
}

void PredefinedTransferfunctions::rebuildColorMap()
{
    // After handing its interpolators to another object this one has none
    // to rebuild; the points it maps through belong to that object.
    for (const auto& interpolator : m_interpolators)
        if (!interpolator)
            return;
    // Without this, points of the previous map or range would remain among the new ones.
    for (const auto& interpolator : m_interpolators)
        interpolator->clear();
    // Only the first three entries change below; alpha is 1.0 at every point.
    double colour[4] = {0.0, 0.0, 0.0, 1.0};
    for (const MapPoint& point : pointsOf(m_colorMap)) {
        colour[0] = point.red;
        colour[1] = point.green;
        colour[2] = point.blue;
        insert(point.t, colour);
    }
}

} // namespace krv
