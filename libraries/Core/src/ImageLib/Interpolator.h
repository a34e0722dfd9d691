#pragma once

#include "krvCoreExport.h"

#include "ImageLib/SingleValuedFunction1.h"

#include <vector>

namespace krv {

// A piecewise-linear function through control points: constant at the end
// values outside the span of the points, linear between neighbours. An
// optional upstream interpolator is applied to the argument first.
class KRV_CORE_EXPORT Interpolator : public SingleValuedFunction1<double, double>
{
public:
    // Recorded with each point; mapping is linear whatever the value.
    enum Transit : int { STEP = 0, LINEAR = 1 };

    struct ControlPoint
    {
        double x;
        double y;
        Transit transit;
    };

    Interpolator() = default;
    // Copies the points; the upstream interpolator is shared, not copied.
    Interpolator(const Interpolator& other) = default;
    Interpolator& operator=(const Interpolator& other) = default;
    ~Interpolator() override;

    double operator()(const double& x) const override { return map(x); }

    // Points at one position keep the order in which they were inserted.
    void insert(double x, double y, Transit transit);
    // Removes the points; the upstream interpolator stays.
    void clear();
    // Not owned; null removes it. Upstream chains must not form a cycle.
    void setInput(Interpolator* input) { m_input = input; }

    // 0.0 without points, and for NaN.
    double map(double x) const;

    const std::vector<ControlPoint>& getControlPoints() const { return m_controlPoints; }

private:
    double interpolate(const ControlPoint& a, const ControlPoint& b, double x) const;

    std::vector<ControlPoint> m_controlPoints;
    Interpolator* m_input = nullptr;
};

} // namespace krv
