#include "layerSeg/RetinaCourse.h"

#include "layerSeg/BScanDistanceScale.h"

#include "data/OCTScan.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace krv::oct {

namespace {

constexpr double kWholeRowTolerance = 1e-6;

// The mean of the middle half of a B-scan's depths: drusen lift a part of
// them, a masked or failed stretch may drop some.
double middleHalfMean(std::vector<int>& depths)
{
    std::sort(depths.begin(), depths.end());
    const std::size_t first = depths.size() / 4;
    const std::size_t end = depths.size() - depths.size() / 4;
    double sum = 0.0;
    for (std::size_t k = first; k < end; ++k)
        sum += depths[k];
    return sum / static_cast<double>(end - first);
}

// depth = a + b * x + c * x * x, x in millimetres from the middle B-scan.
struct Parabola
{
    double a = 0.0;
    double b = 0.0;
    double c = 0.0;

    double at(double x) const { return a + b * x + c * x * x; }
};

// Sums of x^k (k = 0..4) and of y * x^k (k = 0..2) over the B-scans with a
// level.
struct Sums
{
    double x[5] = {};
    double y[3] = {};
};

double determinant3(const double m[3][3])
{
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1])
           - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0])
           + m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// The least-squares parabola; false where the B-scans do not fix it.
bool fitParabola(const Sums& s, Parabola& p)
{
    const double m[3][3] = {{s.x[0], s.x[1], s.x[2]}, {s.x[1], s.x[2], s.x[3]}, {s.x[2], s.x[3], s.x[4]}};
    const double d = determinant3(m);
    if (!(std::fabs(d) > 1e-12))
        return false;
    double coefficients[3];
    for (int k = 0; k < 3; ++k) {
        double replaced[3][3];
        for (int r = 0; r < 3; ++r)
            for (int col = 0; col < 3; ++col)
                replaced[r][col] = col == k ? s.y[r] : m[r][col];
        coefficients[k] = determinant3(replaced) / d;
    }
    p = Parabola{coefficients[0], coefficients[1], coefficients[2]};
    return true;
}

// The least-squares line through the levels less the curvature c.
bool fitLine(const Sums& s, double c, Parabola& p)
{
    const double d = s.x[0] * s.x[2] - s.x[1] * s.x[1];
    if (!(std::fabs(d) > 1e-12))
        return false;
    const double y0 = s.y[0] - c * s.x[2];
    const double y1 = s.y[1] - c * s.x[3];
    p = Parabola{(y0 * s.x[2] - y1 * s.x[1]) / d, (s.x[0] * y1 - s.x[1] * y0) / d, c};
    return true;
}

} // namespace

QVector<int> RetinaCourse::of(const OCTScan& scan, const LayerMatrix& boundary, const MaskMatrix* mask)
{
    const auto slices = static_cast<int>(boundary.rows());
    QVector<double> levels(slices, 0.0);
    QVector<bool> hasLevel(slices, false);
    const bool masked = mask && mask->rows() == boundary.rows() && mask->columns() == boundary.columns();
    std::vector<int> depths;
    for (int z = 0; z < slices; ++z) {
        depths.clear();
        for (unsigned x = 0; x < boundary.columns(); ++x) {
            if (!masked || (*mask)(static_cast<unsigned>(z), x) == 0)
                depths.push_back(boundary(static_cast<unsigned>(z), x));
        }
        if (depths.empty())
            continue;
        levels[z] = middleHalfMean(depths);
        hasLevel[z] = true;
    }
    const Vector3d spacing = scan.getVolumeSpacing();
    return fitted(levels, hasLevel, spacing.z(), spacing.y());
}

QVector<int> RetinaCourse::within(Reach reach, const OCTScan& scan, const LayerMatrix& boundary,
                                  const MaskMatrix* mask)
{
    if (reach == Reach::BeyondReferenceDistance && !BScanDistanceScale::of(scan).beyondReference())
        return {};
    return of(scan, boundary, mask);
}

QVector<int> RetinaCourse::fitted(const QVector<double>& levels, const QVector<bool>& hasLevel,
                                  double bScanDistance, double axialSpacing)
{
    const int slices = levels.size();
    QVector<int> course(slices, 0);
    if (!(bScanDistance > 0.0) || !(axialSpacing > 0.0) || !std::isfinite(bScanDistance)
        || !std::isfinite(axialSpacing) || hasLevel.size() != slices)
        return course;

    const double middle = 0.5 * (slices - 1);
    const auto position = [&](int z) { return (z - middle) * bScanDistance; };
    Sums sums;
    int count = 0;
    for (int z = 0; z < slices; ++z) {
        if (!hasLevel[z])
            continue;
        ++count;
        const double x = position(z);
        double power = 1.0;
        for (int k = 0; k < 5; ++k) {
            sums.x[k] += power;
            if (k < 3)
                sums.y[k] += power * levels[z];
            power *= x;
        }
    }
    if (count < 2)
        return course;

    // Rows per square millimetre that the curvature may reach.
    const double maximum = kMaximumCurvature / (axialSpacing * 1000.0);
    Parabola shape;
    const bool curved = count >= 3 && fitParabola(sums, shape);
    if (!curved || std::fabs(shape.c) > maximum) {
        const double c = curved ? std::copysign(maximum, shape.c) : 0.0;
        if (!fitLine(sums, c, shape))
            return course;
    }

    int rows = 0;
    for (int z = 1; z < slices; ++z) {
        const double moves = shape.at(position(z)) - shape.at(position(z - 1));
        // A whole number of rows must not lose one to the fit's rounding.
        rows += static_cast<int>(moves + std::copysign(kWholeRowTolerance, moves));
        course[z] = rows;
    }
    return course;
}

} // namespace krv::oct
