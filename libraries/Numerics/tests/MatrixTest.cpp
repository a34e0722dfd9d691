/*
 * Checks the 2x2 and 3x3 matrices from construction and arithmetic through inversion to rotations.
 * Small integers allow exact comparison in the arithmetic tests, while results that involve angles
 * are compared within a tolerance. The rotation tests mostly work in a circle: a matrix is taken
 * apart into angles or an axis, and these must rebuild it. Two local helpers supply diagonal
 * matrices and the z-x-y product of rotations used as reference.
 */
#include "GeometryTestSupport.h"

#include "Matrix2x2.h"
#include "Matrix3x3.h"

#include "Base/Exception.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using krv::test::exactly;
using krv::test::near;
using krv::test::pi;

namespace {

Matrix3x3 diagonal(double a, double b, double c)
{
    return {a, 0, 0, 0, b, 0, 0, 0, c};
}

// Takes the angles in the order x, y, z, as getEulerZXY returns them, but multiplies z, x, y.
// Applied to a column vector, the y rotation therefore acts first and the z rotation last.
Matrix3x3 zxy(double ax, double ay, double az)
{
    return Matrix3x3::makeRotationZ(az) * Matrix3x3::makeRotationX(ax)
           * Matrix3x3::makeRotationY(ay);
}

} // namespace

TEST(Matrix, DefaultIsTheSharedIdentity)
{
    EXPECT_TRUE(exactly(Matrix3x3(), diagonal(1, 1, 1)));
    // Compares addresses: each call must return the same object, not an equal copy.
    EXPECT_EQ(&Matrix3x3::identity(), &Matrix3x3::identity());
    EXPECT_TRUE(exactly(Matrix3x3::identity(), Matrix3x3()));
    EXPECT_EQ(Matrix2x2(), Matrix2x2(1, 0, 0, 1));
    EXPECT_EQ(&Matrix2x2::identity(), &Matrix2x2::identity());
}

TEST(Matrix, ConstructionFromArraysAndRows)
{
    const double d[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    // These values are exact in float too, so the conversion to double may be compared without a
    // tolerance.
    const float f[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    const Vector3d rows[3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    const Matrix3x3 expected(1, 2, 3, 4, 5, 6, 7, 8, 9);
    EXPECT_TRUE(exactly(Matrix3x3(d), expected));
    EXPECT_TRUE(exactly(Matrix3x3(f), expected));
    EXPECT_TRUE(exactly(Matrix3x3(rows), expected));
    EXPECT_TRUE(near(expected.col(0), Vector3d(1, 4, 7)));
    EXPECT_TRUE(near(expected.col(5), Vector3d(3, 6, 9))); // any other index: column 2
    double out[3][3] = {};
    expected.convertToArray(out);
    // Row 2, column 1. A copy with rows and columns swapped would give 6.
    EXPECT_EQ(out[2][1], 8.0);

    const double d2[2][2] = {{1, 2}, {3, 4}};
    const Vector2d rows2[2] = {{1, 2}, {3, 4}};
    EXPECT_EQ(Matrix2x2(d2), Matrix2x2(1, 2, 3, 4));
    EXPECT_EQ(Matrix2x2(rows2), Matrix2x2(Vector2d(1, 2), Vector2d(3, 4)));
}

TEST(Matrix, ArithmeticAndProducts)
{
    // The final 10 instead of 9 makes the determinant -3; with 9 the matrix would be singular.
    const Matrix3x3 a(1, 2, 3, 4, 5, 6, 7, 8, 10);
    const Matrix3x3 b(0, 1, 0, -1, 0, 0, 0, 0, 2);
    // First row by hand: (1, 2, 3) times the columns of b gives 2 * -1 = -2, 1 * 1 = 1 and 3 * 2 =
    // 6.
    EXPECT_TRUE(exactly(a * b, Matrix3x3(-2, 1, 6, -5, 4, 12, -8, 7, 20)));
    Matrix3x3 c = a;
    c *= b; // post-multiplication, unlike the transforms
    EXPECT_TRUE(exactly(c, a * b));
    EXPECT_TRUE(near(a * Vector3d(1, 0, -1), Vector3d(-2, -2, -3)));
    EXPECT_TRUE(near(Vector3d(1, 0, -1) * a, Vector3d(-6, -6, -7))); // row vector
    EXPECT_TRUE(exactly(a + b - b, a));
    EXPECT_TRUE(exactly(a * 2.0 / 2.0, a));
    EXPECT_EQ(a.determinant(), -3.0);
    EXPECT_EQ(a.trace(), 16.0);
    EXPECT_TRUE(exactly(a.transpose(), Matrix3x3(1, 4, 7, 2, 5, 8, 3, 6, 10)));

    const Matrix2x2 m(1, 2, 3, 4);
    Matrix2x2 n = m;
    n *= Matrix2x2(0, 1, 1, 0);
    // Multiplying by the swap matrix on the right exchanges columns. On the left it would exchange
    // rows and give (3, 4, 1, 2).
    EXPECT_EQ(n, Matrix2x2(2, 1, 4, 3));
    EXPECT_TRUE(near(m * Vector2d(1, 1), Vector2d(3, 7)));
    EXPECT_TRUE(near(Vector2d(1, 1) * m, Vector2d(4, 6)));
    EXPECT_EQ(m.determinant(), -2.0);
    EXPECT_EQ(m.transpose(), Matrix2x2(1, 3, 2, 4));
}

TEST(Matrix, ProductsSumFromPositiveZero)
{
    // Each product is -0.0; image geometry relies on the sum being +0.0.
    const Vector3d v = Matrix3x3(-1, -1, -1, 0, 0, 0, 0, 0, 0) * Vector3d(0, 0, 0);
    // The sign bit has to be read because -0.0 == 0.0 is true. Adding only negative zeros gives
    // -0.0, but a sum started at +0.0 stays +0.0.
    EXPECT_FALSE(std::signbit(v.x()));
}

TEST(Matrix, EqualityUsesTheGeometryTolerance)
{
    Matrix3x3 a;
    a[2][1] = 5e-7;
    EXPECT_EQ(a == Matrix3x3(), 1);
    // The tolerance is exclusive: a difference of 5e-7 still counts as equal, 1e-6 no longer does.
    a[2][1] = 1e-6;
    EXPECT_EQ(a != Matrix3x3(), 1);
    Matrix3x3 nan;
    // Every ordered comparison with NaN is false, so equality must ask whether the difference is
    // below the tolerance. Asking whether it is above would make NaN equal to anything.
    nan[0][0] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(nan != Matrix3x3(), 1);
}

TEST(Matrix, InversionFailsOnlyOnAnExactlyZeroDeterminant)
{
    Matrix2x2 m(1, 2, 3, 4);
    EXPECT_TRUE(m.invert());
    // The determinant is -2, so (4, -2, -3, 1) divided by it gives these entries.
    EXPECT_EQ(m, Matrix2x2(-2, 1, 1.5, -0.5));

    Matrix2x2 singular(1, 2, 2, 4);
    EXPECT_FALSE(singular.invert());
    // A failed invert reports false and leaves the matrix as it was; inverse has no such return
    // value and throws.
    EXPECT_EQ(singular, Matrix2x2(1, 2, 2, 4));
    EXPECT_THROW(singular.inverse(), krv::RuntimeException);

    // The second row is twice the first, and with integers the determinant comes out as exactly 0,
    // without rounding.
    Matrix3x3 singular3(1, 2, 3, 2, 4, 6, 0, 0, 1);
    EXPECT_FALSE(singular3.invert());
    EXPECT_TRUE(exactly(singular3, Matrix3x3(1, 2, 3, 2, 4, 6, 0, 0, 1)));
    try {
        singular3.inverse();
        // Reached only if nothing was thrown; otherwise the test would pass without checking the
        // message.
        ADD_FAILURE() << "no exception";
    } catch (const krv::RuntimeException& e) {
        EXPECT_STREQ(e.what(), "Inversion of Matrix not possible!");
    }

    // No tolerance: a tiny determinant still inverts.
    const Matrix3x3 tiny = diagonal(1e-8, 1e-8, 1e-8);
    // The determinant is about 1e-24. The entries of the inverse are 1e8, so the tolerance 1e-4 is
    // still a relative accuracy of 1e-12.
    EXPECT_TRUE(near(tiny.inverse(), diagonal(1e8, 1e8, 1e8), 1e-4));
    const Matrix3x3 general(2, -1, 0, 1, 3, 1, 0, 5, -2);
    EXPECT_TRUE(near(general.inverse() * general, Matrix3x3()));
    EXPECT_TRUE(near(general * general.inverse(), Matrix3x3()));
}

TEST(Matrix, RotationsFollowTheRightHandRule)
{
    const double a = 0.7;
    // The three quarter turns follow the cycle x to y, y to z, z to x; a wrong sign in any of them
    // would give the negative axis.
    EXPECT_TRUE(near(Matrix3x3::makeRotationZ(pi / 2) * Vector3d(1, 0, 0), Vector3d(0, 1, 0)));
    EXPECT_TRUE(near(Matrix3x3::makeRotationX(pi / 2) * Vector3d(0, 1, 0), Vector3d(0, 0, 1)));
    EXPECT_TRUE(near(Matrix3x3::makeRotationY(pi / 2) * Vector3d(0, 0, 1), Vector3d(1, 0, 0)));
    EXPECT_TRUE(near(Matrix2x2::makeRotation(pi / 2) * Vector2d(1, 0), Vector2d(0, 1)));
    // The axis is normalised; the axis formula agrees with the elementary rotations.
    EXPECT_TRUE(near(Matrix3x3::makeRotation(Vector3d(0, 0, 3), a), Matrix3x3::makeRotationZ(a)));
    EXPECT_TRUE(near(Matrix3x3::makeRotation(Vector3d(2, 0, 0), a), Matrix3x3::makeRotationX(a)));
    // Turning about the negative y axis equals turning about y by the negative angle.
    EXPECT_TRUE(near(Matrix3x3::makeRotation(Vector3d(0, -1, 0), a), Matrix3x3::makeRotationY(-a)));

    Matrix3x3 m = Matrix3x3::makeRotationZ(0.3);
    // Each of these calls multiplies on the right, which is why starting from z and adding x, then
    // y gives the same product as zxy.
    m.rotateX(0.2);
    m.rotateY(0.1);
    EXPECT_TRUE(near(m, zxy(0.2, 0.1, 0.3)));
    m.rotateZ(0.4);
    EXPECT_TRUE(near(m, zxy(0.2, 0.1, 0.3) * Matrix3x3::makeRotationZ(0.4)));
}

TEST(Matrix, RotationBetweenTwoDirections)
{
    struct Case { Vector3d from; Vector3d to; Matrix3x3 expected; };
    // Lengths must not matter: (0, 0, 2) to (0, -3, 0) is a plain quarter turn about x. Parallel
    // directions, as in the last case, give the identity.
    const Case cases[] = {
        {{1, 0, 0}, {0, 1, 0}, Matrix3x3::makeRotationZ(pi / 2)},
        {{0, 0, 2}, {0, -3, 0}, Matrix3x3::makeRotationX(pi / 2)},
        // Opposite: (1,0,0) x (1,0,0) vanishes, so (1,0,0) x (0,1,0) is the axis.
        {{1, 0, 0}, {-1, 0, 0}, Matrix3x3::makeRotation(Vector3d(0, 0, 1), pi)},
        {{0, 1, 0}, {0, -1, 0}, Matrix3x3::makeRotation(Vector3d(0, 0, -1), pi)},
        {{1, 2, 3}, {2, 4, 6}, Matrix3x3()},
    };
    for (const Case& c : cases) {
        const Matrix3x3 m(c.from, c.to);
        EXPECT_TRUE(near(m, c.expected)) << c.from << " -> " << c.to;
        // Checks the purpose directly, whatever the expected matrix says. Both sides are
        // normalised because a rotation keeps the length of its input, which may differ from that
        // of the target.
        EXPECT_TRUE(near((m * c.from).normalized(), c.to.normalized())) << c.from << " -> " << c.to;
    }
}

TEST(Matrix, EulerAnglesAxisAndInverseOfRotations)
{
    // About 1.7e-5 below pi / 2. The case that subtracts a further 1e-6 is close to the pole but
    // must still return its angle to within 1e-9.
    const double limitAngle = 1.5707796326794896;
    const Vector3d diagonalAxis = Vector3d(1, 1, 0).normalized();
    // A false flag means that the table holds no expected values, only placeholders; the
    // rebuilding checks in the loop still apply.
    struct Case
    {
        const char* name;
        Matrix3x3 m;
        bool knownAngles;
        double ax, ay, az; // getEulerZXY
        bool knownAxis;
        Vector3d rotAxis; // axis times angle
        Vector3d rotDir;  // with the sign that rotDir reports
    };
    // rotAxis and rotDir have opposite signs: Rz(0.5) gives (0, 0, 0.5) and (0, 0, -1). At ax = pi
    // / 2 the y and z rotations turn about the same line, so only their combination is fixed; the
    // expected split puts it all into z, leaving ay at 0. The half turn is expected as -pi, not
    // pi.
    const Case cases[] = {
        {"Rz(0.3) Rx(0.2) Ry(0.1)", zxy(0.2, 0.1, 0.3), true, 0.2, 0.1, 0.3, false, {}, {}},
        {"Rz(0.5)", Matrix3x3::makeRotationZ(0.5), true, 0, 0, 0.5, true, {0, 0, 0.5}, {0, 0, -1}},
        {"axis (1,1,0) by 1", Matrix3x3::makeRotation(Vector3d(1, 1, 0), 1.0), false, 0, 0, 0,
         true, diagonalAxis, -diagonalAxis},
        {"Rx(pi/2): upper pole branch", Matrix3x3::makeRotationX(pi / 2), true, pi / 2, 0, 0, true,
         {pi / 2, 0, 0}, {-1, 0, 0}},
        {"Rx(-pi/2): lower pole branch", Matrix3x3::makeRotationX(-pi / 2), true, -pi / 2, 0, 0,
         true, {-pi / 2, 0, 0}, {1, 0, 0}},
        {"Rz(0.4) Rx(pi/2): the pole branch keeps z", zxy(pi / 2, 0, 0.4), true, pi / 2, 0, 0.4,
         false, {}, {}},
        {"Rx just inside the pole limit", Matrix3x3::makeRotationX(limitAngle - 1e-6), true,
         limitAngle - 1e-6, 0, 0, true, {limitAngle - 1e-6, 0, 0}, {-1, 0, 0}},
        // M + I is exactly singular: no direction, no axis.
        {"half turn diag(-1,-1,1)", diagonal(-1, -1, 1), true, 0, 0, -pi, true, {0, 0, 0},
         {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Start values that no case expects, so an angle that is never written shows up.
        double ax = 9;
        double ay = 9;
        double az = 9;
        c.m.getEulerZXY(ax, ay, az);
        if (c.knownAngles) {
            EXPECT_NEAR(ax, c.ax, 1e-9);
            EXPECT_NEAR(ay, c.ay, 1e-9);
            EXPECT_NEAR(az, c.az, 1e-9);
        }
        EXPECT_TRUE(near(zxy(ax, ay, az), c.m, 1e-9)) << "the angles rebuild the matrix";

        const Vector3d v = c.m.rotAxis();
        if (c.knownAxis) {
            EXPECT_TRUE(near(v, c.rotAxis, 1e-9));
            EXPECT_TRUE(near(c.m.rotDir(), c.rotDir, 1e-9));
        }
        // The half turn yields the zero vector, which has no direction to rotate about, so it
        // cannot be rebuilt this way.
        if (!v.zero()) {
            EXPECT_TRUE(near(Matrix3x3::makeRotation(v, v.length()), c.m, 1e-9))
                << "the rotation vector rebuilds the matrix";
            EXPECT_NEAR(v.length(), c.m.rotAngle(), 1e-12);
        }

        EXPECT_TRUE(near(c.m.inverse(), c.m.transpose()))
            << "a rotation inverts to its transpose";
    }
}

TEST(Matrix, HalfTurnOfTheElementaryRotationHasADirection)
{
    // sin(pi) is not 0 in double precision, so M + I is not exactly singular.
    const Vector3d d = Matrix3x3::makeRotationZ(pi).rotDir();
    // Only a finite, nonzero direction is required, since what remains of the singular matrix
    // comes from sin(pi), about 1.2e-16.
    EXPECT_TRUE(std::isfinite(d.x()) && std::isfinite(d.y()) && std::isfinite(d.z()));
    EXPECT_FALSE(d.zero());
}

TEST(Matrix, OrthonormalizeKeepsTheFirstRowDirection)
{
    Matrix3x3 m(2, 0, 0, 1, 3, 0, 1, 1, 4);
    m.orthonormalize();
    // Row 0 shrinks to (1, 0, 0). Row 1 loses its share along row 0, (1, 3, 0) - (1, 0, 0) = (0,
    // 3, 0), and becomes (0, 1, 0); row 2 ends as (0, 0, 1).
    EXPECT_TRUE(near(m, Matrix3x3()));

    Matrix3x3 skewed = Matrix3x3::makeRotation(Vector3d(1, 2, 3), 0.8);
    const Vector3d firstRow = skewed[0];
    // Tilts row 1 towards row 0 and then stretches row 2, so both perpendicularity and unit length
    // need repair. Row 0 is still a unit vector and must come back unchanged.
    skewed[1] += 0.01 * skewed[0];
    skewed[2] *= 1.5;
    skewed.orthonormalize();
    // The entries of this product are the dot products of the rows, so the identity means unit
    // rows that are perpendicular to each other.
    EXPECT_TRUE(near(skewed * skewed.transpose(), Matrix3x3()));
    EXPECT_TRUE(near(skewed[0], firstRow));
}
