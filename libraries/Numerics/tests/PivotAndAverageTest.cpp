/*
 * Checks pivot calibration, the linear solver behind PivotingAlgorithm and a running average
 * against values known in advance. The pivot tests build tool poses whose tip stays on one point,
 * run the search with standard output captured, and compare the code, point, error and printed
 * text. Outputs are preset to unlikely values, so a check afterwards shows whether the call wrote
 * them.
 */
#include "GeometryTestSupport.h"

#include "PivotingAlgorithm.h"
#include "floatAvg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

using krv::test::near;
using krv::test::stdoutOf;

namespace {

// A tool with tip offset (0, 0, 100) turned about the pivot (10, 20, 30).
std::vector<TransMatrix3d> posesAboutPivot()
{
    const Vector3d tip(0, 0, 100);
    const Vector3d pivot(10, 20, 30);
    std::vector<TransMatrix3d> poses;
    // The axes point in different directions on purpose: turns about a single axis would leave the
    // pivot free to slide along it.
    const Vector3d axes[] = {{1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, -1, 0.5}, {0, 1, 1}};
    for (const Vector3d& axis : axes) {
        const Matrix3x3 r = Matrix3x3::makeRotation(axis, 0.3);
        // Solves r * tip + t = pivot for t, so the tip lands on (10, 20, 30) in each pose.
        poses.emplace_back(r, pivot - r * tip);
    }
    return poses;
}

} // namespace

TEST(Pivoting, FindsThePivotPoint)
{
    Vector3d pivot;
    double error = -5;
    short code = 99;
    const std::vector<TransMatrix3d> poses = posesAboutPivot();
    const std::string out = stdoutOf([&] { code = PivotingAlgorithm::getPivotPoint(5, poses, pivot, error); });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(near(pivot, Vector3d(10, 20, 30), 1e-6));
    EXPECT_GT(error, 0.0);
    std::ostringstream expected;
    expected << "PivotingAlgorithm: Pivoting: \nPivotingAlgorithm: nFrames: 5\n"
             << "PivotingAlgorithm: transform[ 1 ]: " << poses[1] << "\n";
    EXPECT_EQ(out, expected.str());
}

TEST(Pivoting, RefusesTooFewOrEqualPoses)
{
    const std::vector<TransMatrix3d> poses = posesAboutPivot();
    const TransMatrix3d same = poses[0];
    struct Case { std::vector<TransMatrix3d> poses; int frames; short code; };
    // Two equal poses and a third contain just one relative rotation, which leaves a whole axis of
    // possible pivots.
    const Case cases[] = {
        {{same, same, same}, 3, 2},
        {{same, same, poses[1]}, 3, 2},
        {poses, 2, 1},
        // More frames than poses: only the poses there are count.
        {{poses[0], poses[1]}, 7, 1},
    };
    for (const Case& c : cases) {
        Vector3d pivot(1, 2, 3);
        double error = 42;
        short code = 99;
        stdoutOf([&] { code = PivotingAlgorithm::getPivotPoint(c.frames, c.poses, pivot, error); });
        EXPECT_EQ(code, c.code) << c.frames;
        EXPECT_EQ(pivot, Vector3d(1, 2, 3));
        EXPECT_EQ(error, 42);
    }
    // Only the three announcement lines are written for nFrames = 2.
    const std::string out = stdoutOf([&] {
        Vector3d p;
        double e;
        PivotingAlgorithm::getPivotPoint(2, poses, p, e);
    });
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3);
}

TEST(Pivoting, GaussJordanSolvesAndInverts)
{
    // The equations are y = 2 and x = 3, with a zero where the first pivot would be. The solution
    // replaces b and the inverse replaces the matrix, which here is its own inverse.
    double row0[] = {0, 1};
    double row1[] = {1, 0};
    double* a[] = {row0, row1};
    double b[] = {2, 3};
    EXPECT_EQ(PivotingAlgorithm::gaussJordanElimination(a, 2, b), 0);
    EXPECT_EQ(b[0], 3);
    EXPECT_EQ(b[1], 2);
    EXPECT_EQ(row0[0], 0);
    EXPECT_EQ(row0[1], 1);
    EXPECT_EQ(row1[0], 1);
    EXPECT_EQ(row1[1], 0);

    // The second row is twice the first, so the determinant 1 * 4 - 2 * 2 is 0.
    double s0[] = {1, 2};
    double s1[] = {2, 4};
    double* singular[] = {s0, s1};
    double sb[] = {1, 1};
    EXPECT_LT(PivotingAlgorithm::gaussJordanElimination(singular, 2, sb), 0);
}

TEST(RunningAverage, MeanOverTheWindow)
{
    floatAvg avg(3);
    const float in[] = {3, 6, 9, 12};
    // Until the window is full the mean covers the values present: (3 + 6) / 2 = 4.5. The fourth
    // value pushes out the 3: (6 + 9 + 12) / 3 = 9.
    const float out[] = {3, 4.5, 6, 9};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(avg.addValue(in[i]), out[i]) << i;

    // A copy continues from the same window with its own ring.
    floatAvg copy(avg);
    // The copy drops its 6 for the 0: (9 + 12 + 0) / 3 = 7. The original then gives (9 + 12 + 3) /
    // 3 = 8, unaffected by that 0.
    EXPECT_EQ(copy.addValue(0), 7.0f);
    EXPECT_EQ(avg.addValue(3), 8.0f);

    for (unsigned size : {0u, 1u}) {
        floatAvg passThrough(size);
        EXPECT_EQ(passThrough.addValue(2.5f), 2.5f);
        EXPECT_EQ(passThrough.addValue(-7.0f), -7.0f);
    }
}
