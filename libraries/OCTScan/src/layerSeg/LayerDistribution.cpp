/*
 * Turns grids of mean distance and variance into limits in image rows for each cell of a scan. The
 * constructor refuses empty, ragged or mismatched grids and non-positive spacings, so the lookups
 * index without further checks. The minimum and maximum layers share one loop, which maps a matrix
 * cell to a position relative to the fovea, reads the nearest grid cell and divides millimetres by
 * the row spacing. Narrowing a search band uses the same lookups on two priors and changes the
 * caller's matrices in place.
 */
#include "layerSeg/LayerDistribution.h"

#include "data/OCTCheck.h"

#include <cmath>
#include <limits>

namespace krv::oct {

namespace {

const char* const kConstructor = "krv::oct::LayerDistribution::LayerDistribution";
const char* const kAddSubtract = "krv::oct::LayerDistribution::addSubtractRelativeSearchRange";

// Nearest grid index of a coordinate, clamped to [0, count - 1]. Positions
// far outside the grid and NaN never reach the integer conversion.
int clampedIndex(double position, double offset, double spacing, int count)
{
    // Adding 0.5 makes the later truncation round to the nearest cell: position 0.3, offset 3 and
    // spacing 0.5 give 6.6 + 0.5 = 7.1, so index 7.
    const double index = (position + offset) / spacing + 0.5;
    // Written as a negation so that NaN, which fails every comparison, also ends at index 0.
    if (!(index >= 1.0))
        return 0;
    if (index >= static_cast<double>(count))
        return count - 1;
    return static_cast<int>(index);
}

// A row count as a 16-bit matrix value: truncated, saturating at the top of
// the range instead of wrapping.
unsigned short toRows(float value)
{
    // The value must be neither negative nor NaN, as neither converts to an unsigned type; callers
    // test for a positive result first.
    const float largest = static_cast<float>(std::numeric_limits<unsigned short>::max());
    return value >= largest ? std::numeric_limits<unsigned short>::max()
                            : static_cast<unsigned short>(value);
}

bool gridIsRectangular(const LayerDistribution::Grid& grid)
{
    // first() needs a grid with at least one row, so the constructor tests for emptiness and equal
    // sizes before it calls this.
    const int columns = grid.first().size();
    if (columns == 0)
        return false;
    for (const QVector<double>& row : grid) {
        if (row.size() != columns)
            return false;
    }
    return true;
}

// Cell (r, c) of a scan matrix as a position relative to the fovea.
struct ScanPosition
{
    float x;
    float z;
};

ScanPosition scanPosition(unsigned r, unsigned c, const Vector3d& scanSpacing, const Vector2d& fovea)
{
    // Column 100 at 0.01 mm with the fovea at x = 3 mm lies at -2 mm. The lookup later adds the
    // grid's own fovea offset, which aligns scan and grid at the fovea.
    return {static_cast<float>(c * scanSpacing.x() - fovea[1]),
            static_cast<float>(r * scanSpacing.z() - fovea[0])};
}

} // namespace

LayerDistribution::LayerDistribution(const Grid& mean, const Grid& variance,
                                     const Vector3d& spacing, const Vector2d& foveaOffset,
                                     const QString& topLayerName, const QString& bottomLayerName)
    : m_mean(mean),
      m_variance(variance),
      m_spacing(spacing),
      m_foveaOffset(foveaOffset),
      m_topLayerName(topLayerName),
      m_bottomLayerName(bottomLayerName)
{
    KRV_OCT_CHECK(mean.size() != variance.size(), kConstructor,
                  "Mismatch between mean and variance vectors.");
    KRV_OCT_CHECK(mean.isEmpty(), kConstructor, "Mean vector <= 0.");
    // The negated comparison refuses NaN as well as zero and negative spacings.
    KRV_OCT_CHECK(!(spacing.x() > 0.0), kConstructor, "X-Spacing <= 0.");
    KRV_OCT_CHECK(!(spacing.y() > 0.0), kConstructor, "Y-Spacing <= 0.");
    KRV_OCT_CHECK(!(spacing.z() > 0.0), kConstructor, "Z-Spacing <= 0.");
    // Every lookup indexes a row by the length of its grid's first row.
    KRV_OCT_CHECK(!gridIsRectangular(mean) || !gridIsRectangular(variance), kConstructor,
                  "Grid rows are empty or differ in length.");
}

LayerDistribution::~LayerDistribution() = default;

float LayerDistribution::valueAt(const Grid& grid, float x, float z) const
{
    // The offset holds z at index 0 and x at index 1, so rows pair with element 0 and columns with
    // element 1.
    const int row = clampedIndex(z, m_foveaOffset[0], m_spacing.z(), grid.size());
    const int column = clampedIndex(x, m_foveaOffset[1], m_spacing.x(), grid.first().size());
    return static_cast<float>(grid[row][column]);
}

float LayerDistribution::getMeanAt(float x, float z) const
{
    return valueAt(m_mean, x, z);
}

float LayerDistribution::getVarianceAt(float x, float z) const
{
    return valueAt(m_variance, x, z);
}

LayerDistribution::LayerMatrixPtr LayerDistribution::getMinDistanceLayer(
    const Vector3d& scanSpacing, unsigned columns, unsigned rows, const Vector2d& fovea,
    float factor) const
{
    return distanceLayer(Bound::Minimum, scanSpacing, columns, rows, fovea, factor);
}

LayerDistribution::LayerMatrixPtr LayerDistribution::getMaxDistanceLayer(
    const Vector3d& scanSpacing, unsigned columns, unsigned rows, const Vector2d& fovea,
    float factor) const
{
    return distanceLayer(Bound::Maximum, scanSpacing, columns, rows, fovea, factor);
}

LayerDistribution::LayerMatrixPtr LayerDistribution::distanceLayer(
    Bound bound, const Vector3d& scanSpacing, unsigned columns, unsigned rows,
    const Vector2d& fovea, float factor) const
{
    LayerMatrixPtr result(new krv::DynamicMatrix<unsigned short>(rows, columns));
    // Millimetres divided by this give image rows, so the y spacing has to be positive.
    const float rowSpacing = static_cast<float>(scanSpacing.y());
    for (unsigned r = 0; r < rows; ++r) {
        for (unsigned c = 0; c < columns; ++c) {
            const ScanPosition p = scanPosition(r, c, scanSpacing, fovea);
            const float m = getMeanAt(p.x, p.z) / rowSpacing;
            // The root is taken before scaling, so factor counts standard deviations, not
            // variances.
            const float s = std::sqrt(getVarianceAt(p.x, p.z)) * factor / rowSpacing;
            unsigned short value = 0;
            if (bound == Bound::Minimum) {
                // With m = 25 and s = 5.5 the minimum is 19.5, stored as 19, and the maximum 30.5,
                // stored as 30. A deviation as large as the mean leaves 0.
                if (m > 0.0f && s < m)
                    value = toRows(m - s);
            } else {
                const float v = m + s;
                if (v > 0.0f)
                    value = toRows(v);
            }
            (*result)(r, c) = value;
        }
    }
    return result;
}

void LayerDistribution::addSubtractRelativeSearchRange(const LayerMatrixPtr& top,
                                                       const LayerMatrixPtr& bottom,
                                                       const LayerDistribution& lower,
                                                       const Vector3d& scanSpacing,
                                                       const Vector2d& fovea, float factor) const
{
    KRV_OCT_CHECK(top.isNull(), kAddSubtract, "Top layer is null.");
    KRV_OCT_CHECK(top->columns() == 0, kAddSubtract, "Top layer has no columns.");
    KRV_OCT_CHECK(top->rows() == 0, kAddSubtract, "Top layer has no rows.");
    KRV_OCT_CHECK(bottom.isNull(), kAddSubtract, "Bottom layer is null.");
    KRV_OCT_CHECK(bottom->columns() != top->columns(), kAddSubtract,
                  "Mismatch between bottom and top layer columns.");
    KRV_OCT_CHECK(bottom->rows() != top->rows(), kAddSubtract,
                  "Mismatch between bottom and top layer rows.");
    KRV_OCT_CHECK(!(scanSpacing.x() > 0.0), kAddSubtract, "Layer X-spacing <= 0.");
    KRV_OCT_CHECK(!(scanSpacing.y() > 0.0), kAddSubtract, "Layer Y-spacing <= 0.");
    KRV_OCT_CHECK(!(scanSpacing.z() > 0.0), kAddSubtract, "Layer Z-spacing <= 0.");

    // Reads go to copies, so that top and bottom may be one matrix.
    const krv::DynamicMatrix<unsigned short> topCopy = *top;
    const krv::DynamicMatrix<unsigned short> bottomCopy = *bottom;
    const float rowSpacing = static_cast<float>(scanSpacing.y());
    for (unsigned r = 0; r < topCopy.rows(); ++r) {
        for (unsigned c = 0; c < topCopy.columns(); ++c) {
            const ScanPosition p = scanPosition(r, c, scanSpacing, fovea);
            const float mA = getMeanAt(p.x, p.z) / rowSpacing;
            const float sA = std::sqrt(getVarianceAt(p.x, p.z)) * factor / rowSpacing;
            const float mB = lower.getMeanAt(p.x, p.z) / rowSpacing;
            const float sB = std::sqrt(lower.getVarianceAt(p.x, p.z)) * factor / rowSpacing;

            // Subtracted as signed integers, so a bottom above the top gives a negative width
            // instead of wrapping.
            const int width = static_cast<int>(bottomCopy(r, c)) - static_cast<int>(topCopy(r, c));
            // The width that the two mean distances leave unexplained; it is negative when the
            // band is narrower than their sum.
            const float gap = static_cast<float>(width) - mA - mB;
            // The upper distance takes the share sA² / (sA² + sB²) of the gap. The factor cancels
            // out here and only affects the margin w.
            const float t = ((gap * sA) / (sB * sB + sA * sA)) * sA;
            const float w = sB < sA ? sB : sA;
            const float up = std::floor((mA + t) - w);
            // The lower distance gets the rest of the gap. For top 100, bottom 160, mA 20, mB 30,
            // sA 4 and sB 2, the gap is 10, t is 8 and w is 2. So up is 26 and down is 30, and the
            // band becomes 126 to 130 around the expected row 128.
            const float down = std::floor(((gap / sB - t / sB) * sB + mB) - w);

            // NaN shares (both deviations 0) fail every comparison and move
            // nothing.
            if (up > 0.0f)
                (*top)(r, c) = toRows(static_cast<float>((*top)(r, c)) + up);
            const unsigned short bottomValue = (*bottom)(r, c);
            // A whole number below bottomValue + 1 is at most bottomValue, so the subtraction
            // cannot wrap below 0. A larger shift leaves the bottom where it is.
            if (down > 0.0f && down < static_cast<float>(bottomValue) + 1.0f)
                (*bottom)(r, c) =
                    static_cast<unsigned short>(bottomValue - static_cast<unsigned short>(down));
        }
    }
}

} // namespace krv::oct
