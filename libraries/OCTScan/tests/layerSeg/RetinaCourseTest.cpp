#include "layerSeg/RetinaCourse.h"

#include "data/TestScans.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace krv::oct {
namespace {

// Levels in rows of a retina that lies depth(x) micrometres deeper at x
// millimetres from the middle B-scan.
template <typename Depth>
QVector<double> levelsOf(int bScans, double distance, double axialSpacing, Depth depth)
{
    QVector<double> levels;
    for (int z = 0; z < bScans; ++z)
        levels << 300.0 + depth((z - 0.5 * (bScans - 1)) * distance) / (axialSpacing * 1000.0);
    return levels;
}

// The course follows a tilted, curved retina by the whole rows it moves from
// one B-scan to the next, never more; it does not take a druse that lifts a
// small volume for the retina's course, nor movements of less than a row.
TEST(RetinaCourse, FollowsTheEyesShapeByWholeRowsAndNotADruse)
{
    // 25 B-scans 0.25 mm apart at 3.9 micrometres a row, 8 micrometres per
    // millimetre of tilt and 10 per square millimetre of curvature: 4 rows
    // from one edge B-scan to the next.
    const QVector<double> tilted =
        levelsOf(25, 0.25, 0.0039, [](double x) { return 8.0 * x + 10.0 * x * x; });
    const QVector<int> course = RetinaCourse::fitted(tilted, QVector<bool>(25, true), 0.25, 0.0039);
    ASSERT_EQ(course.size(), 25);
    EXPECT_EQ(course[0], 0);
    for (int z = 1; z < 25; ++z) {
        SCOPED_TRACE(z);
        const double moves = tilted[z] - tilted[z - 1];
        const int step = course[z] - course[z - 1];
        EXPECT_LE(std::abs(step), std::fabs(moves));
        EXPECT_LT(std::fabs(moves) - std::abs(step), 1.0);
    }
    EXPECT_EQ(course[24] - course[23], 4);
    EXPECT_EQ(course[1] - course[0], -3);

    // A B-scan without a level is left out of the fit.
    QVector<double> gap = tilted;
    QVector<bool> hasLevel(25, true);
    gap[3] = 0.0;
    hasLevel[3] = false;
    EXPECT_EQ(RetinaCourse::fitted(gap, hasLevel, 0.25, 0.0039), course);

    // 5 B-scans 0.2 mm apart over a druse that lifts the coarse boundary's
    // level by up to 7 rows: far more curved than an eye, its course moves
    // by a row at most.
    const QVector<double> druse{130.0, 125.0, 123.0, 125.0, 130.0};
    const QVector<int> overDruse = RetinaCourse::fitted(druse, QVector<bool>(5, true), 0.2, 0.0027);
    ASSERT_EQ(overDruse.size(), 5);
    for (int z = 1; z < 5; ++z)
        EXPECT_LE(std::abs(overDruse[z] - overDruse[z - 1]), 1) << z;

    // Less than a row from one B-scan to the next.
    const QVector<double> gentle =
        levelsOf(25, 0.25, 0.0039, [](double x) { return 9.0 * x; });
    EXPECT_EQ(RetinaCourse::fitted(gentle, QVector<bool>(25, true), 0.25, 0.0039),
              QVector<int>(25, 0));
}

TEST(RetinaCourse, IsFlatWhereNothingFixesIt)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        const char* what;
        QVector<double> levels;
        QVector<bool> hasLevel;
        double distance;
        double axialSpacing;
        QVector<int> course;
    } cases[] = {
        {"one B-scan", {100.0}, {true}, 0.25, 0.0039, {0}},
        {"two B-scans: a line", {100.0, 110.5}, {true, true}, 0.25, 0.0039, {0, 10}},
        {"one level", {100.0, 0.0, 0.0}, {true, false, false}, 0.25, 0.0039, {0, 0, 0}},
        {"no B-scan distance", {100.0, 110.0, 120.0}, {true, true, true}, 0.0, 0.0039, {0, 0, 0}},
        {"no axial spacing", {100.0, 110.0, 120.0}, {true, true, true}, 0.25, nan, {0, 0, 0}},
        {"levels without flags", {100.0, 110.0, 120.0}, {true}, 0.25, 0.0039, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RetinaCourse::fitted(c.levels, c.hasLevel, c.distance, c.axialSpacing), c.course);
    }
}

// The level of a B-scan leaves masked A-scans out: there the boundary may
// hold anything.
TEST(RetinaCourse, MaskedAScansAreLeftOut)
{
    test::TestScanLayout layout;
    layout.bScans = 5;
    layout.aScans = 8;
    layout.rows = 200;
    layout.bScanStep = {0.0, 0.25};
    const OCTScanPtr scan = test::makeScan(layout);
    scan->ensureLoaded();
    LayerMatrix boundary(5, 8);
    MaskMatrix mask(5, 8);
    for (unsigned z = 0; z < 5; ++z) {
        for (unsigned x = 0; x < 8; ++x) {
            const bool masked = x < 4;
            mask(z, x) = masked ? 1 : 0;
            boundary(z, x) = static_cast<unsigned short>(masked ? 190 - 40 * z : 50 + 6 * z);
        }
    }
    EXPECT_EQ(RetinaCourse::of(*scan, boundary, &mask), (QVector<int>{0, 6, 12, 18, 24}));
    EXPECT_NE(RetinaCourse::of(*scan, boundary, nullptr), (QVector<int>{0, 6, 12, 18, 24}));
}

} // namespace
} // namespace krv::oct
