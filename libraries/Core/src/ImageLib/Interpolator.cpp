/*
 * Evaluates a piecewise-linear curve over control points that each insertion leaves sorted by x.
 * Lookup depends on that order: it tests both ends first, then scans for the first point beyond
 * the argument.
 */
#include "ImageLib/Interpolator.h"

#include <algorithm>

namespace krv {

Interpolator::~Interpolator() = default;

void Interpolator::insert(double x, double y, Transit transit)
{
    m_controlPoints.push_back(ControlPoint{x, y, transit});
    std::stable_sort(m_controlPoints.begin(), m_controlPoints.end(),
                     [](const ControlPoint& a, const ControlPoint& b) { return a.x < b.x; });
}

void Interpolator::clear()
{
    m_controlPoints.clear();
}

double Interpolator::map(double x) const
{
    if (m_controlPoints.empty())
        return 0.0;
    if (m_input)
        x = m_input->map(x);
    if (m_controlPoints.front().x >= x)
        return m_controlPoints.front().y;
    if (x >= m_controlPoints.back().x)
        return m_controlPoints.back().y;
    // Only NaN fails every comparison and falls through.
    for (std::size_t i = 1; i < m_controlPoints.size(); ++i) {
        // The strict comparison selects the last of several points at one x, so the two positions
        // differ and the slope never divides by zero. At x = 1, points (1, 5) and (1, 9) inside
        // the curve give 9.
        if (m_controlPoints[i].x > x)
            return interpolate(m_controlPoints[i - 1], m_controlPoints[i], x);
    }
    return 0.0;
}

double Interpolator::interpolate(const ControlPoint& a, const ControlPoint& b, double x) const
{
    // The order of operations fixes the last bits of stored colours.
    const double slope = (b.y - a.y) / (b.x - a.x);
    return (a.y - a.x * slope) + slope * x;
}

} // namespace krv
