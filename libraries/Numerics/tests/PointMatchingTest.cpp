/*
 * Tests three point matchers that find the rigid transform taking source points onto their paired
 * targets. Most targets are made by applying a known transform, so the result can be compared with
 * it directly. The matchers share one order of calls: setup takes the pairs and reports whether
 * they suffice, then calculate fills in the transform and returns the remaining error. Further
 * cases bring noise, mirroring, scaling, too few pairs and not-a-number input, and check that a
 * failed calculation leaves the caller's transform alone.
 */
#include "GeometryTestSupport.h"

#include "LmMatching.h"
#include "QuaternionMatching.h"
#include "WangMatching.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using krv::test::near;
using krv::test::pi;
using krv::test::stdoutOf;

namespace {

using Pairs = std::vector<PbRegAlgorithm::PairedPoint>;

Pairs pairsUnder(const TransMatrix3d& t, const std::vector<Vector3d>& sources)
{
    Pairs pairs;
    for (const Vector3d& s : sources)
        pairs.push_back({s, t * s});
    return pairs;
}

// The fourth point lies off the plane of the other three. Four pairs are also the fewest that
// QuaternionMatching::setup accepts, as three are refused further down.
const std::vector<Vector3d> fourPoints = {{0, 0, 0}, {10, 0, 0}, {0, 20, 0}, {3, 4, 15}};

std::vector<Vector3d> tenPoints()
{
    std::vector<Vector3d> points;
    // Unrelated frequencies scatter the points without a random generator, so the values repeat
    // from run to run. They stay within 100, 60 and 40 of zero along x, y and z.
    for (int i = 0; i < 10; ++i)
        points.emplace_back(100.0 * std::sin(1.3 * i), 60.0 * std::cos(0.7 * i + 1), 40.0 * std::sin(2.1 * i + 0.5));
    return points;
}

TransMatrix3d quarterTurnAndShift()
{
    TransMatrix3d t(Matrix3x3::makeRotationZ(pi / 2), Vector3d(1, 2, 3));
    return t;
}

} // namespace

TEST(ClosedFormMatching, RecoverARigidTransform)
{
    const TransMatrix3d truth = quarterTurnAndShift();
    const Pairs pairs = pairsUnder(truth, fourPoints);

    QuaternionMatching quaternion;
    ASSERT_TRUE(quaternion.setup(pairs));
    TransMatrix3d q;
    EXPECT_NEAR(quaternion.calculate(q), 0.0, 1e-9);
    EXPECT_TRUE(near(q, truth, 1e-9));
    EXPECT_NEAR(quaternion.getRelativeScale(), 1.0, 1e-12);

    WangMatching wang;
    ASSERT_TRUE(wang.setup(pairs));
    TransMatrix3d w;
    EXPECT_NEAR(wang.calculate(w), 0.0, 1e-9);
    EXPECT_TRUE(near(w, truth, 1e-9));

    // An arbitrary rotation over more points.
    const TransMatrix3d general(Matrix3x3::makeRotation(Vector3d(1, -2, 0.5), 2.2), Vector3d(-30, 12, 7));
    const Pairs many = pairsUnder(general, tenPoints());
    // Both matchers are used a second time, so setup has to drop the earlier four pairs: no single
    // transform would fit both sets with zero error.
    ASSERT_TRUE(quaternion.setup(many));
    ASSERT_TRUE(wang.setup(many));
    EXPECT_NEAR(quaternion.calculate(q), 0.0, 1e-8);
    EXPECT_NEAR(wang.calculate(w), 0.0, 1e-8);
    EXPECT_TRUE(near(q, general, 1e-9));
    EXPECT_TRUE(near(w, general, 1e-9));
}

TEST(ClosedFormMatching, NoiseMirrorAndScale)
{
    const TransMatrix3d truth(Matrix3x3::makeRotation(Vector3d(0, 1, 1), 0.4), Vector3d(5, -5, 2));
    Pairs noisy = pairsUnder(truth, tenPoints());
    for (std::size_t i = 0; i < noisy.size(); ++i)
        noisy[i].target += Vector3d(std::sin(3.0 * i), std::cos(5.0 * i), std::sin(7.0 * i + 1)) * 0.5;
    QuaternionMatching quaternion;
    WangMatching wang;
    quaternion.setup(noisy);
    wang.setup(noisy);
    TransMatrix3d q, w;
    const double rms = quaternion.calculate(q);
    const double mean = wang.calculate(w);
    // With noise there is no exact fit to compare with, so the two methods are held against each
    // other.
    EXPECT_TRUE(near(q.getRotation(), w.getRotation(), 1e-9));
    // The two errors are different measures: a root mean square lies above the plain mean as soon
    // as the distances differ, as 1 and 3 give 2.24 against 2.
    EXPECT_GT(rms, mean);
    EXPECT_GT(mean, 0.1);

    // Targets mirrored in the x-y plane: still a proper rotation.
    Pairs mirrored;
    for (const Vector3d& s : tenPoints())
        mirrored.push_back({s, Vector3d(s.x(), s.y(), -s.z())});
    quaternion.setup(mirrored);
    wang.setup(mirrored);
    quaternion.calculate(q);
    wang.calculate(w);
    // The exact fit would be the reflection diag(1, 1, -1) with determinant -1, which is no
    // rotation, so the matchers have to settle for the best transform with determinant +1.
    EXPECT_NEAR(w.getRotation().determinant(), 1.0, 1e-9);
    EXPECT_NEAR(q.getRotation().determinant(), 1.0, 1e-9);
    EXPECT_TRUE(near(q.getRotation(), w.getRotation(), 1e-6));

    // Targets scaled by 2 about the centroid.
    Pairs scaled;
    for (const Vector3d& s : fourPoints)
        scaled.push_back({s, s * 2.0});
    quaternion.setup(scaled);
    // The scale compares squared lengths, so a factor of 2 gives 4.
    EXPECT_NEAR(quaternion.getRelativeScale(), 4.0, 1e-12);
}

TEST(ClosedFormMatching, TooFewAndDegeneratePairs)
{
    const Pairs three = pairsUnder(quarterTurnAndShift(), {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    QuaternionMatching quaternion;
    EXPECT_FALSE(quaternion.setup(three));
    // The translation by 7 marks the transform, so the comparison after the failed call shows that
    // nothing was written.
    TransMatrix3d t = TransMatrix3d::makeTranslate(7, 7, 7);
    EXPECT_EQ(quaternion.calculate(t), PbRegAlgorithm::CALC_ERROR);
    EXPECT_EQ(t, TransMatrix3d::makeTranslate(7, 7, 7));

    // Collinear points fix no rotation.
    const Pairs line = pairsUnder(quarterTurnAndShift(), {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
    // Four pairs are enough for setup even though they lie on a line; the undetermined rotation is
    // reported by calculate.
    ASSERT_TRUE(quaternion.setup(line));
    EXPECT_EQ(quaternion.calculate(t), PbRegAlgorithm::CALC_ERROR);
    EXPECT_EQ(t, TransMatrix3d::makeTranslate(7, 7, 7));

    // Wang keeps even a single pair: identity rotation, centroid shift.
    WangMatching wang;
    // The answer is false, yet the pair is kept and calculate still works with it: (4, 5, 6) - (1,
    // 1, 1) = (3, 4, 5).
    EXPECT_FALSE(wang.setup({{Vector3d(1, 1, 1), Vector3d(4, 5, 6)}}));
    EXPECT_NEAR(wang.calculate(t), 0.0, 1e-12);
    EXPECT_TRUE(near(t, TransMatrix3d::makeTranslate(3, 4, 5)));

    // An empty list must replace the pair held before, otherwise calculate would succeed again
    // with the shift (3, 4, 5).
    EXPECT_FALSE(wang.setup({}));
    t = TransMatrix3d::makeTranslate(7, 7, 7);
    EXPECT_EQ(wang.calculate(t), PbRegAlgorithm::CALC_ERROR);
    EXPECT_EQ(t, TransMatrix3d::makeTranslate(7, 7, 7));
}

TEST(ClosedFormMatching, NotANumberFails)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Pairs pairs = pairsUnder(quarterTurnAndShift(), fourPoints);
    pairs[2].target = Vector3d(nan, 1, 1);
    TransMatrix3d t = TransMatrix3d::makeTranslate(7, 7, 7);

    QuaternionMatching quaternion;
    quaternion.setup(pairs);
    EXPECT_EQ(quaternion.calculate(t), PbRegAlgorithm::CALC_ERROR);
    WangMatching wang;
    wang.setup(pairs);
    EXPECT_EQ(wang.calculate(t), PbRegAlgorithm::CALC_ERROR);
    LmMatching lm;
    lm.setup(pairs);
    // Here the result is 0.0 where the two closed-form matchers return CALC_ERROR. The check of t
    // below covers all three calls.
    EXPECT_EQ(lm.calculate(t), 0.0);
    EXPECT_EQ(t, TransMatrix3d::makeTranslate(7, 7, 7));
}

TEST(LmMatching, RecoversRigidTransforms)
{
    const TransMatrix3d small(Matrix3x3::makeRotationZ(0.3) * Matrix3x3::makeRotationY(-0.2)
                                  * Matrix3x3::makeRotationX(0.4),
                              Vector3d(20, 5, -7));
    for (const TransMatrix3d& truth : {small, quarterTurnAndShift()}) {
        LmMatching lm;
        ASSERT_TRUE(lm.setup(pairsUnder(truth, tenPoints())));
        TransMatrix3d first, second;
        const double rms = lm.calculate(first);
        // The bounds are much wider than the 1e-9 asked of the closed-form matchers.
        EXPECT_LT(rms, 1e-2);
        EXPECT_TRUE(near(first, truth, 1e-3));
        // Repeating calculate after one setup must give exactly the same numbers, so it may not
        // leave anything behind that changes the next run.
        EXPECT_EQ(lm.calculate(second), rms);
        EXPECT_EQ(first, second);
    }

    LmMatching four;
    ASSERT_TRUE(four.setup(pairsUnder(quarterTurnAndShift(), fourPoints)));
    TransMatrix3d t;
    EXPECT_LT(four.calculate(t), 1e-2);
    EXPECT_TRUE(near(t, quarterTurnAndShift(), 1e-3));
}

TEST(LmMatching, ScaleAndTooFewPairs)
{
    Pairs scaled;
    for (const Vector3d& s : tenPoints())
        scaled.push_back({s, s * 2.0});
    LmMatching lm;
    ASSERT_TRUE(lm.setup(scaled));
    EXPECT_NEAR(lm.getRelativeScale(), 4.0, 1e-12);

    LmMatching fresh;
    EXPECT_FALSE(fresh.setup(pairsUnder(TransMatrix3d(), {{0, 0, 0}, {1, 0, 0}})));
    TransMatrix3d t = TransMatrix3d::makeTranslate(1, 2, 3);
    // Starting from -5 proves that the 0.0 checked below comes from the call.
    double result = -5;
    EXPECT_EQ(stdoutOf([&] { result = fresh.calculate(t); }),
              "Error: [LmMatching::calculate] Needs at least 3 points to calculate!\n");
    EXPECT_EQ(result, 0.0);
    EXPECT_EQ(t, TransMatrix3d::makeTranslate(1, 2, 3));
}
