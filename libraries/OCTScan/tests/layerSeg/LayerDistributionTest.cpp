/*
 * Checks a single layer-distance distribution: finding the cell for a position, turning mean and
 * deviation into distances in image rows, and narrowing a search range between two surfaces. Small
 * helpers build grids whose values reveal which cell was read, or uniform ones whose results can
 * be worked out by hand. Grid and scan each have their own fovea position, and lookups meet at
 * that common point. Distances are held in millimetres and converted with the scan's y spacing,
 * here a power of two so that the arithmetic stays exact.
 */
#include "layerSeg/LayerDistribution.h"

#include "Base/Exception.h"
#include "ExceptionText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using krv::oct::LayerDistribution;
using Matrix = krv::DynamicMatrix<unsigned short>;
using MatrixPtr = QSharedPointer<Matrix>;

namespace {

const std::string kConstructorPrefix =
    "OCTScan/src/layerSeg/LayerDistribution.cpp::krv::oct::LayerDistribution::LayerDistribution: ";
const std::string kAddSubtractPrefix = "OCTScan/src/layerSeg/LayerDistribution.cpp::krv::oct::"
                                       "LayerDistribution::addSubtractRelativeSearchRange: ";

// Fills each cell from its row and column, so that a looked-up value can be traced back to its
// cell.
LayerDistribution::Grid gridOf(int rows, int columns, double (*value)(int, int))
{
    LayerDistribution::Grid grid(rows, QVector<double>(columns));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            grid[r][c] = value(r, c);
    return grid;
}

LayerDistribution::Grid constantGrid(double value, int rows = 2, int columns = 2)
{
    return LayerDistribution::Grid(rows, QVector<double>(columns, value));
}

// A 3 x 4 grid with cells 0.25 apart in x and 0.5 in z; the fovea lies at
// grid row 1, column 1. Cell (r, c) holds 10 r + c, its variance 100 + that.
LayerDistribution indexedDistribution()
{
    // The fovea offset is given row direction first: 0.5 / 0.5 is row 1 and 0.25 / 0.25 is column
    // 1. The y spacing of 9.0 plays no part in a lookup; used by mistake for x or z, it would lead
    // to other cells.
    return LayerDistribution(gridOf(3, 4, [](int r, int c) { return 10.0 * r + c; }),
                             gridOf(3, 4, [](int r, int c) { return 100.0 + 10.0 * r + c; }),
                             Vector3d(0.25, 9.0, 0.5), Vector2d(0.5, 0.25), "ILM", "GCL");
}

// Row spacing of the test scans: a power of two, so that every distance below
// is exact in single precision.
const double kRowSpacing = 1.0 / 128.0;

// A distribution that is the same everywhere: the mean and the standard
// deviation given in image rows of kRowSpacing.
LayerDistribution uniformDistribution(double meanRows, double deviationRows)
{
    // The constructor takes a variance, so the deviation is converted to millimetres and squared:
    // 2 rows are 2 / 128 = 0.015625 mm.
    const double deviation = deviationRows * kRowSpacing;
    return LayerDistribution(constantGrid(meanRows * kRowSpacing),
                             constantGrid(deviation * deviation), Vector3d(0.25, 1.0, 0.5),
                             Vector2d(0.0, 0.0), "A", "B");
}

MatrixPtr matrixOf(unsigned rows, unsigned columns, unsigned short value)
{
    // The pointer may be const while the matrix stays writable, which the search range tests need
    // because their matrices are changed in place.
    MatrixPtr matrix(new Matrix(rows, columns));
    matrix->fill(value);
    return matrix;
}

// The y component is the height of one image row and turns millimetres back into rows.
const Vector3d kScanSpacing(0.25, kRowSpacing, 0.5);

} // namespace

// Positions are distances from the fovea. Each is divided by the spacing, moved by the fovea's
// cell and rounded to the nearest index: x -0.2 gives -0.8 + 1 = 0.2, column 0, and so the value
// 10.
TEST(LayerDistribution, LookupTakesTheNearestCellAndClampsAtEveryEdge)
{
    const LayerDistribution distribution = indexedDistribution();
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float x;
        float z;
        float mean;
    };
    // The huge and infinite positions do not fit an int, so they have to be limited to the grid
    // before the conversion to an index. NaN is expected to select index 0 on its axis, while the
    // other axis is still looked up normally: NaN with z 0.5 gives row 2, column 0, value 20.
    const std::vector<Case> cases = {
        {0.0f, 0.0f, 11},          // the fovea
        {-0.25f, -0.5f, 0},        // first cell
        {0.5f, 0.5f, 23},         // last row, last column
        {0.124f, 0.0f, 11},        // just below half a cell
        {0.125f, 0.0f, 12},        // half a cell rounds up
        {0.0f, 0.25f, 21},
        {-0.2f, 0.0f, 10},
        {-5.0f, 0.0f, 10},         // left of the grid
        {5.0f, 0.0f, 13},          // right of the grid
        {0.0f, -5.0f, 1},          // above
        {0.0f, 5.0f, 21},          // below
        {1e30f, -1e30f, 3},
        {-inf, inf, 20},
        {nan, nan, 0},
        {nan, 0.5f, 20},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(distribution.getMeanAt(c.x, c.z), c.mean) << c.x << ", " << c.z;
        // The variance grid is the mean grid plus 100, so this fails if the two lookups pick
        // different cells.
        EXPECT_EQ(distribution.getVarianceAt(c.x, c.z), 100 + c.mean) << c.x << ", " << c.z;
    }
    EXPECT_EQ(distribution.getTopLayerName(), "ILM");
    EXPECT_EQ(distribution.getBottomLayerName(), "GCL");
}

TEST(LayerDistribution, ConstructorRefusesInconsistentGrids)
{
    const LayerDistribution::Grid two = constantGrid(1.0);
    const Vector3d spacing(1.0, 1.0, 1.0);
    struct Case
    {
        LayerDistribution::Grid mean;
        LayerDistribution::Grid variance;
        Vector3d spacing;
        std::string text;
    };
    // Two empty grids agree in size and therefore get past the first check to the second. A NaN
    // spacing has to be refused although NaN <= 0 is false, so the check cannot be a plain
    // comparison of that form. The last case has matching row counts and differs only within the
    // variance rows.
    const std::vector<Case> cases = {
        {two, constantGrid(1.0, 3), spacing, "Mismatch between mean and variance vectors."},
        {{}, {}, spacing, "Mean vector <= 0."},
        {two, two, Vector3d(0.0, 1.0, 1.0), "X-Spacing <= 0."},
        {two, two, Vector3d(1.0, -1.0, 1.0), "Y-Spacing <= 0."},
        {two, two, Vector3d(1.0, 1.0, std::nan("")), "Z-Spacing <= 0."},
        {constantGrid(1.0, 2, 0), constantGrid(1.0, 2, 0), spacing,
         "Grid rows are empty or differ in length."},
        {two, {QVector<double>(2), QVector<double>(1)}, spacing,
         "Grid rows are empty or differ in length."},
    };
    for (const Case& c : cases) {
        const std::string message = krv::test::messageOf<krv::Assertion>([&] {
            LayerDistribution(c.mean, c.variance, c.spacing, Vector2d(0, 0), "A", "B");
        });
        EXPECT_EQ(message, kConstructorPrefix + c.text);
    }
}

TEST(LayerDistribution, DistanceLayersAreMeanMinusAndPlusScaledDeviation)
{
    // Mean 20 rows, deviation 2 rows: 20 -/+ 2.9 * 2 = 14.2 and 25.8.
    const LayerDistribution distribution = uniformDistribution(20.0, 2.0);
    // The number of columns, 5, is passed before the number of rows, 3; the shape checks below
    // would catch a swap.
    const MatrixPtr minimum =
        distribution.getMinDistanceLayer(kScanSpacing, 5, 3, Vector2d(0.5, 0.5), 2.9f);
    const MatrixPtr maximum =
        distribution.getMaxDistanceLayer(kScanSpacing, 5, 3, Vector2d(0.5, 0.5), 2.9f);
    ASSERT_EQ(minimum->rows(), 3u);
    ASSERT_EQ(minimum->columns(), 5u);
    ASSERT_TRUE(maximum->hasSameShape(*minimum));
    // The fraction is cut off, not rounded: 25.8 rows become 25.
    EXPECT_EQ(*minimum, *matrixOf(3, 5, 14));
    EXPECT_EQ(*maximum, *matrixOf(3, 5, 25));

    // Where factor times deviation reaches the mean the minimum is 0.
    const LayerDistribution wide = uniformDistribution(20.0, 10.0);
    EXPECT_EQ(*wide.getMinDistanceLayer(kScanSpacing, 2, 2, Vector2d(0, 0), 2.0f), *matrixOf(2, 2, 0));
    EXPECT_EQ(*wide.getMaxDistanceLayer(kScanSpacing, 2, 2, Vector2d(0, 0), 2.0f), *matrixOf(2, 2, 40));

    // Distances beyond the 16-bit range saturate instead of wrapping.
    const LayerDistribution huge = uniformDistribution(1e6, 1.0);
    // The distance is 1000001 rows; reduced modulo 65536 it would come out as 16961.
    EXPECT_EQ(*huge.getMaxDistanceLayer(kScanSpacing, 1, 1, Vector2d(0, 0), 1.0f),
              *matrixOf(1, 1, 65535));
}

TEST(LayerDistribution, DistanceLayersFollowTheGridAcrossTheScan)
{
    // Scan cells 0.25 apart along and 0.5 across B-scans land on successive
    // grid cells; the fovea given in the scan shifts them.
    const LayerDistribution distribution(
        gridOf(3, 4, [](int r, int c) { return (10.0 * r + c + 1) * kRowSpacing; }),
        constantGrid(0.0, 3, 4), Vector3d(0.25, 1.0, 0.5), Vector2d(0.0, 0.0), "A", "B");
    // The scan's fovea is 0.5 across and 0.25 along the B-scans. Columns lie at x -0.25, 0 and
    // 0.25 and fall on grid columns -1, 0 and 1, the first limited to 0. Rows lie at z -0.5 and 0,
    // and both end at grid row 0.
    const MatrixPtr minimum =
        distribution.getMinDistanceLayer(kScanSpacing, 3, 2, Vector2d(0.5, 0.25), 1.0f);
    // Stored row by row; with zero variance the minimum equals the mean, so each value is grid
    // column plus 1.
    const std::vector<unsigned short> expected = {1, 1, 2, 1, 1, 2};
    const std::vector<unsigned short> actual(minimum->data(), minimum->data() + minimum->size());
    EXPECT_EQ(actual, expected);
}

// Two stacked distances share the space between a top and a bottom surface. What the two means
// leave over is divided in proportion to the variances, and both surfaces then move inwards around
// the expected middle one.
TEST(LayerDistribution, RelativeSearchRangeSharesTheGapByVariance)
{
    struct Case
    {
        const char* name;
        double meanA, deviationA, meanB, deviationB;
        unsigned short top, bottom;
        unsigned short expectedTop, expectedBottom;
    };
    // In the last case the gap is 5 - 2 - 30 = -27, so half of it outweighs the upper mean of 2
    // and the top would have to move upwards from 0. Both surfaces are expected to keep their
    // values there. Without any deviation there is no ratio to divide the gap by, and again
    // nothing moves.
    const std::vector<Case> cases = {
        // Gap 100 - 20 - 30 = 50, half each: the middle is expected at 145,
        // the band is 145 -/+ 4.
        {"equal deviations", 20, 4, 30, 4, 100, 200, 141, 149},
        // The whole gap goes to the upper distance; the bottom's reduction
        // is not a number.
        {"no lower deviation", 20, 4, 30, 0, 100, 200, 170, 200},
        {"no deviation at all", 20, 0, 30, 0, 100, 200, 100, 200},
        // The bottom would have to move by 12 rows from 5.
        {"reduction beyond the bottom", 2, 4, 30, 4, 0, 5, 0, 5},
    };
    for (const Case& c : cases) {
        const LayerDistribution upper = uniformDistribution(c.meanA, c.deviationA);
        const LayerDistribution lower = uniformDistribution(c.meanB, c.deviationB);
        // New matrices for each case, because the call writes its result into them.
        const MatrixPtr top = matrixOf(2, 3, c.top);
        const MatrixPtr bottom = matrixOf(2, 3, c.bottom);
        // The object called describes the distance below the top surface, the distribution passed
        // in the one above the bottom surface.
        upper.addSubtractRelativeSearchRange(top, bottom, lower, kScanSpacing, Vector2d(0, 0), 1.0f);
        EXPECT_EQ(*top, *matrixOf(2, 3, c.expectedTop)) << c.name;
        EXPECT_EQ(*bottom, *matrixOf(2, 3, c.expectedBottom)) << c.name;
    }
}

TEST(LayerDistribution, RelativeSearchRangeRefusesBadArgumentsUnchanged)
{
    const LayerDistribution prior = uniformDistribution(20, 4);
    const MatrixPtr top = matrixOf(2, 3, 100);
    const MatrixPtr bottom = matrixOf(2, 3, 200);
    struct Case
    {
        MatrixPtr top;
        MatrixPtr bottom;
        Vector3d spacing;
        std::string text;
    };
    // The top matrix without columns also differs in shape from the bottom, so the checks for
    // emptiness have to come before those for a mismatch to give these texts.
    const std::vector<Case> cases = {
        {MatrixPtr(), bottom, kScanSpacing, "Top layer is null."},
        {matrixOf(2, 0, 0), bottom, kScanSpacing, "Top layer has no columns."},
        {matrixOf(0, 3, 0), bottom, kScanSpacing, "Top layer has no rows."},
        {top, MatrixPtr(), kScanSpacing, "Bottom layer is null."},
        {top, matrixOf(2, 4, 200), kScanSpacing, "Mismatch between bottom and top layer columns."},
        {top, matrixOf(3, 3, 200), kScanSpacing, "Mismatch between bottom and top layer rows."},
        {top, bottom, Vector3d(0, 1, 1), "Layer X-spacing <= 0."},
        {top, bottom, Vector3d(1, 0, 1), "Layer Y-spacing <= 0."},
        {top, bottom, Vector3d(1, 1, -1), "Layer Z-spacing <= 0."},
    };
    for (const Case& c : cases) {
        const std::string message = krv::test::messageOf<krv::Assertion>([&] {
            prior.addSubtractRelativeSearchRange(c.top, c.bottom, prior, c.spacing, Vector2d(0, 0), 1.0f);
        });
        EXPECT_EQ(message, kAddSubtractPrefix + c.text);
    }
    // Most cases share these two matrices, so one comparison at the end shows that no refused call
    // wrote to them.
    EXPECT_EQ(*top, *matrixOf(2, 3, 100));
    EXPECT_EQ(*bottom, *matrixOf(2, 3, 200));
}
