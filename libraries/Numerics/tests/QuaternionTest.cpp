/*
 * Pins down the conventions of Quaternion: component order, sign, normalisation, conversion to and
 * from matrices, arithmetic and text form. Constructors and arithmetic results are expected to
 * have unit length and a scalar part that is not negative, while writes through accessors and
 * plain assignment keep the raw values. Conversions are checked by comparing rotation matrices,
 * because a quaternion made from a matrix stands for the inverse rotation. Two small helpers build
 * a turn about z and read back the rotation matrix.
 */
#include "GeometryTestSupport.h"

#include "Matrix3x3.h"
#include "Quaternion.h"
#include "TransMatrix3d.h"

#include <gtest/gtest.h>

#include <cmath>

using krv::test::near;
using krv::test::pi;
using krv::test::stdoutOf;
using krv::test::textOf;

namespace {

::testing::AssertionResult isQuaternion(const Quaternion& q, double x, double y, double z, double w)
{
    // Components are compared with their signs, so q and -q count as different although they
    // describe the same rotation. That lets the tests check the sign rule as well.
    const double tolerance = 1e-12;
    if (std::fabs(q.x() - x) < tolerance && std::fabs(q.y() - y) < tolerance
        && std::fabs(q.z() - z) < tolerance && std::fabs(q.w() - w) < tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << textOf(q) << " is not [" << x << " " << y << " " << z
                                         << " " << w << "]";
}

Quaternion aboutZ(double angle)
{
    // The order is x, y, z, w, and a turn by an angle uses the sine and cosine of half of it.
    return {0, 0, std::sin(angle / 2), std::cos(angle / 2)};
}

Matrix3x3 rotationOf(const Quaternion& q)
{
    return static_cast<TransMatrix3d>(q).getRotation();
}

} // namespace

TEST(Quaternion, KeepsItselfNormalisedWithANonNegativeScalar)
{
    EXPECT_TRUE(isQuaternion(Quaternion(), 0, 0, 0, 1));
    EXPECT_TRUE(isQuaternion(Quaternion::identity(), 0, 0, 0, 1));
    EXPECT_TRUE(isQuaternion(Quaternion(0, 0, 0, -1), 0, 0, 0, 1));
    EXPECT_TRUE(isQuaternion(Quaternion(0, 0, 0, 2), 0, 0, 0, 1));
    // Dividing by the length 5 gives (0.6, 0, 0, -0.8), and the negative scalar then flips the
    // signs.
    EXPECT_TRUE(isQuaternion(Quaternion(3, 0, 0, -4), -0.6, 0, 0, 0.8));
    const double values[] = {0, 2, 0, 0};
    EXPECT_TRUE(isQuaternion(Quaternion(values), 0, 1, 0, 0));
    EXPECT_TRUE(isQuaternion(Quaternion(Vector3d(0, 0, 1), 1), 0, 0, std::sqrt(0.5), std::sqrt(0.5)));

    Quaternion q;
    // Writing through an accessor does not normalise, so the length is 2 until normalize is
    // called, which returns the length it found.
    q.w() = 2;
    EXPECT_EQ(q.normalize(), 2.0);
    EXPECT_EQ(q.normalize(), 1.0); // already of unit length
    q.x() = 3;
    q.w() = -4;
    const Quaternion assigned = q; // copying normalises
    EXPECT_TRUE(isQuaternion(assigned, -0.6, 0, 0, 0.8));
    Quaternion target;
    target = q; // assignment does not
    EXPECT_EQ(target.w(), -4.0);
    EXPECT_EQ(target.length(), 5.0);
    EXPECT_TRUE(isQuaternion(target.normalized(), -0.6, 0, 0, 0.8));
}

TEST(Quaternion, ConvertsToAndFromRotationMatrices)
{
    EXPECT_TRUE(near(rotationOf(aboutZ(0.5)), Matrix3x3::makeRotationZ(0.5)));
    EXPECT_TRUE(near(static_cast<TransMatrix3d>(aboutZ(0.5)).getTranslation(), Vector3d()));

    struct Case { const char* name; Matrix3x3 m; double x, y, z, w; };
    // The half turns have trace -1 and hence w = 0, where a formula that divides by w cannot be
    // used. Either sign of the axis would describe the same turn; the table fixes the positive
    // one.
    const Case cases[] = {
        // The matrix conversion yields the conjugate, i.e. the inverse rotation.
        {"Rz(0.5)", Matrix3x3::makeRotationZ(0.5), 0, 0, -std::sin(0.25), std::cos(0.25)},
        {"diag(-1, -1, 1): half turn about z", Matrix3x3(-1, 0, 0, 0, -1, 0, 0, 0, 1), 0, 0, 1, 0},
        {"diag(1, -1, -1): half turn about x", Matrix3x3(1, 0, 0, 0, -1, 0, 0, 0, -1), 1, 0, 0, 0},
        {"diag(-1, 1, -1): half turn about y", Matrix3x3(-1, 0, 0, 0, 1, 0, 0, 0, -1), 0, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(isQuaternion(Quaternion(c.m), c.x, c.y, c.z, c.w));
        // The translation (1, 2, 3) must not influence the result.
        EXPECT_TRUE(isQuaternion(Quaternion(TransMatrix3d(c.m, Vector3d(1, 2, 3))), c.x, c.y, c.z, c.w));
    }

    const Matrix3x3 general = Matrix3x3::makeRotation(Vector3d(1, -2, 2), 1.3);
    // Going to a quaternion inverts the rotation and coming back does not, so the round trip ends
    // at the transpose.
    EXPECT_TRUE(near(rotationOf(Quaternion(general)), general.transpose()));
    // Nearer than about 8 degrees to a half turn the rotation counts as one.
    const Matrix3x3 nearlyHalf = Matrix3x3::makeRotationZ(pi - 0.1);
    // 0.1 radians are about 5.7 degrees, inside that limit, so w is 0 instead of sin(0.05), which
    // is about 0.05.
    EXPECT_TRUE(isQuaternion(Quaternion(nearlyHalf), 0, 0, 1, 0));
}

TEST(Quaternion, HamiltonProductComposesRotations)
{
    const Quaternion a = aboutZ(0.4);
    // A turn by 0.7 about an axis other than z, so a and b do not commute and the order of the
    // product matters.
    const Quaternion b(Vector3d(1, 1, 0).normalized() * std::sin(0.35), std::cos(0.35));
    EXPECT_TRUE(near(rotationOf(a * b), rotationOf(a) * rotationOf(b)));
    EXPECT_TRUE(isQuaternion(Quaternion() * b, b.x(), b.y(), b.z(), b.w()));
    Quaternion c = a;
    c *= b;
    EXPECT_TRUE(isQuaternion(c, (a * b).x(), (a * b).y(), (a * b).z(), (a * b).w()));

    // A negative scalar in the product comes back with all signs flipped.
    const Quaternion big = aboutZ(2.4);
    // The half angles add up to 1.2 + 1.2 = 2.4, whose cosine is about -0.74.
    EXPECT_TRUE(isQuaternion(big * big, 0, 0, -std::sin(2.4), -std::cos(2.4)));

    EXPECT_TRUE(isQuaternion(a.conjugate(), 0, 0, -std::sin(0.2), std::cos(0.2)));
    EXPECT_TRUE(near(rotationOf(a * a.conjugate()), Matrix3x3()));
    EXPECT_DOUBLE_EQ(a ^ a, 1.0);
    // Sums are normalised too, so adding a quaternion to itself gives it back.
    EXPECT_TRUE(isQuaternion(aboutZ(0.4) + aboutZ(0.4), 0, 0, std::sin(0.2), std::cos(0.2)));
    Quaternion sum = Quaternion(1, 0, 0, 0);
    sum += Quaternion(0, 1, 0, 0);
    EXPECT_TRUE(isQuaternion(sum, std::sqrt(0.5), std::sqrt(0.5), 0, 0));
    // The difference (0.71, 0.71, 0, -1) has length sqrt(2). Dividing gives (0.5, 0.5, 0, -0.71),
    // and the sign rule turns that into the values below.
    sum -= Quaternion(0, 0, 0, 1);
    EXPECT_TRUE(isQuaternion(sum, -0.5, -0.5, 0, 0.5 * std::sqrt(2.0)));
    EXPECT_TRUE(isQuaternion(Quaternion(1, 0, 0, 0) - Quaternion(0, 0, 0, 1), -std::sqrt(0.5), 0, 0,
                             std::sqrt(0.5)));
}

TEST(Quaternion, IndexingAndTextForm)
{
    Quaternion q(0.5, 0.5, 0.5, 0.5);
    // The const reference selects the read-only operators, which return 0 for a bad index. The
    // writable ones return a reference to x instead, so a write through a bad index would change
    // x.
    const Quaternion& cq = q;
    EXPECT_EQ(cq[1], 0.5);
    EXPECT_EQ(cq(3), 0.5);
    EXPECT_EQ(stdoutOf([&] { EXPECT_EQ(cq[4], 0.0); }),
              "Error:[Quaternion::operator[]] Index out of range!\n");
    EXPECT_EQ(stdoutOf([&] { EXPECT_EQ(cq(-1), 0.0); }),
              "Error:[Quaternion::operator()] Index out of range!\n");
    EXPECT_EQ(stdoutOf([&] { EXPECT_EQ(&q[-1], &q.x()); }),
              "Error:[Quaternion::operator[]] Index out of range!\n");
    EXPECT_EQ(stdoutOf([&] { EXPECT_EQ(&q(9), &q.x()); }),
              "Error:[Quaternion::operator()] Index out of range!\n");
    q[2] = 7;
    EXPECT_EQ(q.z(), 7.0);

    EXPECT_EQ(textOf(Quaternion()), "[0 0 0 1]");
    EXPECT_EQ(textOf(Quaternion(0.5, -0.5, 0.5, 0.5)), "[0.5 -0.5 0.5 0.5]");
}
