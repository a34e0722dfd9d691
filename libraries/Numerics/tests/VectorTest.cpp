/*
 * Fixes the arithmetic rules of Vector2d, Vector3d and VectorNd that a caller could easily guess
 * wrong: comparison with a tolerance, ordering by length, lenient indexing and the handling of
 * very short or undefined vectors. Each test works on its own local values. Expected numbers are
 * compared directly where doubles represent them without error, and with EXPECT_DOUBLE_EQ where a
 * division or root rounds.
 */
#include "GeometryTolerance.h"
#include "Vector2d.h"
#include "Vector3d.h"
#include "VectorNd.h"

#include <gtest/gtest.h>

#include <cmath>

// The tolerance is the float nearest to 1e-6 widened to double, a little less than 1e-6. That
// decides the second comparison: 1 + 1e-6 differs from 1 by about 9.99999999918e-7, just above the
// tolerance, while a double 1e-6 would let it pass as equal.
TEST(Vector, ToleranceIsOneMillionthInSinglePrecision)
{
    EXPECT_EQ(krv::geometryEpsilon, 9.999999974752427e-7);
    EXPECT_EQ(Vector3d(1, 0, 0) == Vector3d(1 + 5e-7, 0, 0), 1);
    EXPECT_EQ(Vector3d(1, 0, 0) == Vector3d(1 + 1e-6, 0, 0), 0);
    EXPECT_EQ(Vector2d(1, 0) != Vector2d(1 + 1e-6, 0), 1);
    EXPECT_EQ(Vector3d(4e-7, -4e-7, 0).zero(), 1);
    // isSingular and equal take their own tolerance: 0.01 and 0.05 are both within 0.1.
    EXPECT_TRUE(Vector3d(0.01, 0, 0).isSingular(0.1));
    EXPECT_EQ(Vector2d(1, 2).equal(Vector2d(1.05, 2), 0.1), 1);
}

// (3, 4) and (0, 5) both have length 5, so <= and >= hold together although the vectors differ.
// Neither implies ==, which matters for sorting or for use as a map key.
TEST(Vector, OrderingsCompareLengthsOnly)
{
    EXPECT_EQ(Vector3d(1, 0, 0) < Vector3d(0, -2, 0), 1);
    EXPECT_EQ(Vector3d(0, 3, 0) > Vector3d(-2, 0, 0), 1);
    EXPECT_EQ(Vector2d(3, 4) <= Vector2d(0, 5), 1);
    EXPECT_EQ(Vector2d(3, 4) >= Vector2d(-5, 0), 1);
}

// An index out of range gives no error: 7 reads z and -1 reads y.
TEST(Vector, IndexingFallsBackToTheLastComponent)
{
    Vector3d v(1, 2, 3);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[1], 2);
    EXPECT_EQ(v[7], 3);
    const Vector2d w(4, 5);
    EXPECT_EQ(w[-1], 5);
}

// The argument is the wanted length, the result the length before: (3, 4) returns 5 and becomes
// (0.6, 0.8), or (1.2, 1.6) for length 2.
TEST(Vector, NormalizationKeepsShortVectorsAndReturnsTheOldLength)
{
    Vector2d v(3, 4);
    EXPECT_DOUBLE_EQ(v.normalize(1.0), 5.0);
    EXPECT_DOUBLE_EQ(v.x(), 0.6);
    EXPECT_DOUBLE_EQ(v.y(), 0.8);
    Vector2d w(3, 4);
    w.normalize(2.0);
    EXPECT_DOUBLE_EQ(w.x(), 1.2);
    EXPECT_DOUBLE_EQ(w.y(), 1.6);

    // Below the tolerance the vector stays as it is and normalize() returns 0, not 5e-7. A caller
    // can use that 0 to tell that the result does not have unit length.
    Vector3d tiny(5e-7, 0, 0);
    EXPECT_EQ(tiny.normalize(), 0.0);
    EXPECT_EQ(tiny.x(), 5e-7);
    EXPECT_EQ(tiny.normalized().x(), 5e-7);
    EXPECT_EQ(normalize(Vector2d(5e-7, 0)).x(), 5e-7);
    EXPECT_DOUBLE_EQ(normalize(Vector3d(0, 0, 2), 3.0).z(), 3.0);
}

// Between vectors * is the cross product and ^ the dot product. In C++ ^ binds weaker than + and
// ==, so dot products need brackets inside larger expressions.
TEST(Vector, ProductsAndAngles)
{
    const Vector3d x(1, 0, 0);
    const Vector3d y(0, 1, 0);
    EXPECT_TRUE((x * y) == Vector3d(0, 0, 1));
    Vector3d a = x;
    a *= y;
    EXPECT_TRUE(a == Vector3d(0, 0, 1));
    EXPECT_EQ(x ^ y, 0.0);
    EXPECT_EQ(spatProduct(x, y, Vector3d(0, 0, 2)), 2.0);
    EXPECT_EQ(det(Vector2d(1, 2), Vector2d(3, 4)), -2.0);

    // For this vector the rounded cosine with itself is 1.0000000000000002.
    const Vector3d skew(0.8, 0.7, 0.3);
    // Makes sure the case still occurs: a plain acos of a value above 1 would be NaN, yet angle()
    // has to return 0 here and pi for the opposite vector.
    ASSERT_GT(cosAngle(skew, skew), 1.0);
    EXPECT_EQ(angle(skew, skew), 0.0);
    EXPECT_EQ(angle(skew, -skew), 3.141592653589793);
    EXPECT_DOUBLE_EQ(angle(x, y), M_PI / 2);
    // A zero vector has no direction; angle() answers 0 while cosAngle() gives NaN.
    EXPECT_EQ(angle(Vector2d(0, 0), Vector2d(1, 1)), 0.0);
    EXPECT_DOUBLE_EQ(angle(Vector2d(1, 0), Vector2d(0, 2)), M_PI / 2);
    EXPECT_TRUE(std::isnan(cosAngle(Vector3d(), x)));
    EXPECT_TRUE(abs(Vector3d(-1, 2, -3)) == Vector3d(1, 2, 3));
}

// The component of smallest magnitude is set to 0, the other two are swapped and one is negated:
// (3, 1, 2) gives (2, 0, -3), whose dot product with the input is 6 - 6 = 0.
TEST(Vector, OrthogonalVectorDropsTheSmallestComponent)
{
    const Vector3d fromZ = Vector3d::makeAnOrthogonalTo(Vector3d(0, 0, 5));
    EXPECT_EQ(fromZ.x(), 0.0);
    EXPECT_EQ(fromZ.y(), 1.0);
    EXPECT_EQ(fromZ.z(), 0.0);
    // Negating the zero component leaves -0.0, which EXPECT_EQ cannot tell from 0.0.
    EXPECT_TRUE(std::signbit(fromZ.z()));

    EXPECT_TRUE(Vector3d::makeAnOrthogonalTo(Vector3d(2, 1, 0)) == normalize(Vector3d(1, -2, 0)));
    EXPECT_TRUE(Vector3d::makeAnOrthogonalTo(Vector3d(3, 1, 2)) == normalize(Vector3d(2, 0, -3)));
    EXPECT_TRUE(Vector3d::makeAnOrthogonalTo(Vector3d(1, 3, 2)) == normalize(Vector3d(0, 2, -3)));
    EXPECT_TRUE(Vector3d::makeAnOrthogonalTo(Vector3d(2, 3, 1)) == normalize(Vector3d(3, -2, 0)));
    EXPECT_TRUE(Vector3d::makeAnOrthogonalTo(Vector3d(1e-7, 0, 0)) == Vector3d(0, 0, 0));
}

// Marking a vector undefined leaves y readable as before, so only isDefined() reveals the state.
TEST(Vector, UndefinedVector)
{
    Vector3d v(1, 2, 3);
    EXPECT_EQ(v.isDefined(), 1);
    v.setUndefined();
    EXPECT_EQ(v.isDefined(), 0);
    EXPECT_EQ(v.y(), 2.0);
    EXPECT_EQ(Vector3d::undefined().isDefined(), 0);
}

TEST(Vector, ArraysAndSwaps)
{
    const float f[] = {1.5f, 2.5f, 3.5f};
    const double d[] = {4, 5, 6};
    EXPECT_TRUE(Vector3d(f) == Vector3d(1.5, 2.5, 3.5));
    // The planar constructor takes the first two of the three values.
    EXPECT_TRUE(Vector2d(d) == Vector2d(4, 5));
    double out[3] = {};
    Vector3d(7, 8, 9).convertToArray(out);
    EXPECT_EQ(out[2], 9.0);

    Vector3d a(1, 1, 1);
    Vector3d b(2, 2, 2);
    swap(a, b);
    EXPECT_EQ(a.x(), 2.0);
    EXPECT_EQ(b.x(), 1.0);
}

// Two VectorNd combine entry by entry, division included, and a number applies to every entry. The
// dot product is 2 + 4 + 6 = 12, and a vector built from a size alone holds zeros.
TEST(VectorNd, ElementWiseOperationsRunOverTheLeftOperand)
{
    const double values[] = {1, 2, 3};
    const VectorNd a(3, values);
    const VectorNd b(3, std::vector<double>{2, 2, 2});
    const VectorNd sum = a + b;
    EXPECT_EQ(sum.size(), 3u);
    EXPECT_EQ(sum[2], 5.0);
    EXPECT_EQ((a - b)[0], -1.0);
    EXPECT_EQ((a / b)[1], 1.0);
    EXPECT_EQ((a * 2.0)[2], 6.0);
    EXPECT_EQ((a / 2.0)[0], 0.5);
    EXPECT_EQ(a.dot(b), 12.0);
    EXPECT_DOUBLE_EQ(a.length(), std::sqrt(14.0));
    EXPECT_EQ(VectorNd(4).length2(), 0.0);
}
