/*
 * Pins down how the affine transforms TransMatrix2d and TransMatrix3d compose, snap, invert, split
 * into screw motions, map points and convert to arrays and text. Each test builds its own
 * matrices, so no state is shared and the tests can run in any order. Expected values are small
 * enough to work out by hand and are mostly compared through near, with exactly or plain equality
 * where rounding must not show. Messages are checked by running the call in a lambda under
 * stdoutOf and comparing the text it printed.
 */
#include "GeometryTestSupport.h"

#include "Matrix2x2.h"
#include "Matrix3x3.h"
#include "TransMatrix2d.h"
#include "TransMatrix3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

using krv::test::exactly;
using krv::test::near;
using krv::test::pi;
using krv::test::stdoutOf;
using krv::test::textOf;

// The two spellings differ in order: a *= b stores b * a, so b acts last, while a * b lets b act
// first. With the origin, shift then turn goes (1, 0, 0) to (0, 1, 0); turn then shift leaves the
// origin in place and ends at (1, 0, 0). Replacing one form by the other silently reorders the
// motion.
TEST(TransMatrix, CompoundProductAppendsWhileProductPrepends)
{
    const TransMatrix3d shift = TransMatrix3d::makeTranslate(1, 0, 0);
    const TransMatrix3d turn = TransMatrix3d::makeRotateZ(pi / 2);
    TransMatrix3d compound = shift;
    compound *= turn; // turn . shift: shift first, then turn
    EXPECT_TRUE(near(compound * Vector3d(0, 0, 0), Vector3d(0, 1, 0)));
    EXPECT_TRUE(near((shift * turn) * Vector3d(0, 0, 0), Vector3d(1, 0, 0)));
    EXPECT_TRUE(near(compound, turn * shift));

    const TransMatrix2d shift2 = TransMatrix2d::makeTranslate(1, 0);
    TransMatrix2d compound2 = shift2;
    compound2 *= TransMatrix2d::makeRotateOrigin(pi / 2);
    EXPECT_TRUE(near(compound2 * Vector2d(0, 0), Vector2d(0, 1)));
    EXPECT_TRUE(near((shift2 * TransMatrix2d::makeRotateOrigin(pi / 2)) * Vector2d(0, 0),
                     Vector2d(1, 0)));
}

// Every mutator multiplies from the left, so it also moves the translation already stored. The
// quarter turn maps (x, y) to (-y, x), which takes the translation (1, 2, 3) to (-2, 1, 3).
TEST(TransMatrix, MutatorsActAfterTheCurrentTransform)
{
    TransMatrix3d t = TransMatrix3d::makeTranslate(1, 2, 3);
    t.rotateZ(pi / 2);
    EXPECT_TRUE(near(t * Vector3d(0, 0, 0), Vector3d(-2, 1, 3)));
    // Row i is multiplied by factor i: (-2, 1, 3) becomes (-4, 3, 12), and the -1 and 1 of the
    // turn become -2 and 3.
    t.scale(2, 3, 4); // rows scaled, translation included
    EXPECT_TRUE(near(t.getTranslation(), Vector3d(-4, 3, 12)));
    EXPECT_TRUE(near(t.getRotation(), Matrix3x3(0, -2, 0, 3, 0, 0, 0, 0, 4)));
    t.translate(1, 1, 1);
    EXPECT_TRUE(near(t.getTranslation(), Vector3d(-3, 4, 13)));

    // The axis has length 2 but still gives a plain quarter turn, so its length does not scale the
    // result. (1, 0, 0) goes to (0, 1, 0) about z, then to (0, 0, 1) about x.
    TransMatrix3d r;
    r.rotate(Vector3d(0, 0, 2), pi / 2);
    r.rotateX(pi / 2);
    EXPECT_TRUE(near(r * Vector3d(1, 0, 0), Vector3d(0, 0, 1)));
    // Two arguments mean sine and cosine, not an angle. Sine 1 and cosine 0 are a quarter turn
    // about y, which takes (0, 0, 1) back to (1, 0, 0); swapped, they would be the identity.
    r.rotateY(1.0, 0.0); // sine first
    EXPECT_TRUE(near(r * Vector3d(1, 0, 0), Vector3d(1, 0, 0)));

    TransMatrix2d p = TransMatrix2d::makeTranslate(1, 2);
    // The chain must keep changing p itself, since p is read afterwards. The origin's image goes
    // (1, 2), (-2, 1), (-4, 3), (-3, 4).
    p.rotateOrigin(pi / 2).scale(2, 3).translate(Vector2d(1, 1));
    EXPECT_TRUE(near(p * Vector2d(0, 0), Vector2d(-3, 4)));
}

// In doubles the cosine of pi / 2 comes out near 6e-17 instead of 0. The angle forms replace such
// entries by clean 0, 1 and -1, so these comparisons can do without a tolerance.
TEST(TransMatrix, AngleFormsSnapNearlyAxisAlignedRotations)
{
    EXPECT_TRUE(exactly(TransMatrix3d::makeRotateZ(pi / 2).getRotation(),
                        Matrix3x3(0, -1, 0, 1, 0, 0, 0, 0, 1)));
    EXPECT_TRUE(exactly(TransMatrix3d::makeRotateX(-pi / 2).getRotation(),
                        Matrix3x3(1, 0, 0, 0, 0, 1, 0, -1, 0)));
    EXPECT_TRUE(exactly(TransMatrix3d::makeRotateY(pi).getRotation(),
                        Matrix3x3(-1, 0, 0, 0, 1, 0, 0, 0, -1)));
    // The switch lies between these two angles: at 0.001 the cosine misses 1 by about 5e-7 and the
    // turn vanishes into the identity, at 0.002 it misses by about 2e-6 and the turn survives.
    // Many tiny turns applied one by one can therefore add up to nothing.
    EXPECT_TRUE(exactly(TransMatrix3d::makeRotateZ(0.001).getRotation(), Matrix3x3()));
    EXPECT_NE(TransMatrix3d::makeRotateZ(0.002).getRotation()[0][1], 0.0);
    EXPECT_TRUE(exactly(TransMatrix3d::makeRotate(Vector3d(0, 0, 5), pi / 2).getRotation(),
                        Matrix3x3(0, -1, 0, 1, 0, 0, 0, 0, 1)));
    // The matrix rotation does not snap.
    EXPECT_NE(Matrix3x3::makeRotationZ(pi / 2)[0][0], 0.0);

    const TransMatrix2d planar = TransMatrix2d::makeRotateOrigin(pi / 2);
    EXPECT_EQ(planar(0, 0), 0.0);
    EXPECT_EQ(planar(0, 1), -1.0);
}

// Turns the first direction onto the second. Lengths do not matter: (1, 0, 0) and (0, 2, 0) give
// the quarter turn about z, and two equal directions give the identity.
TEST(TransMatrix, RotationBetweenDirections)
{
    EXPECT_TRUE(near(TransMatrix3d::makeRotate(Vector3d(1, 0, 0), Vector3d(0, 2, 0)),
                     TransMatrix3d::makeRotateZ(pi / 2)));
    EXPECT_TRUE(near(TransMatrix3d::makeRotate(Vector3d(1, 1, 0), Vector3d(1, 1, 0)),
                     TransMatrix3d()));
    // Anti-parallel directions give a point reflection: the operation is meant
    // for directions that are not parallel.
    EXPECT_TRUE(near(TransMatrix3d::makeRotate(Vector3d(1, 0, 0), Vector3d(-1, 0, 0)).getRotation(),
                     Matrix3x3() * -1.0));
}

// invert() works in place and tells by its result whether it did anything. When the determinant is
// too close to zero it returns false and the matrix keeps its value, so a caller must look at the
// result before using the matrix as an inverse.
TEST(TransMatrix, InversionRespectsTheSingularityLimit)
{
    struct Case { const char* name; TransMatrix3d t; bool invertible; };
    TransMatrix3d rigid = TransMatrix3d::makeRotate(Vector3d(1, 2, 2), 0.9);
    rigid.translate(3, -1, 2);
    // The scale cases sit on both sides of the limit: determinant 1e-15 is refused, 1e-4 is
    // accepted. The affine case has determinant 2 * 12 - 1 * (0 - 1) = 25 and shows that the
    // linear part need not be a rotation.
    const Case cases[] = {
        {"scale 1e-5: determinant 1e-15", TransMatrix3d::makeScale(1e-5, 1e-5, 1e-5), false},
        {"scale (1e-4, 1, 1)", TransMatrix3d::makeScale(1e-4, 1, 1), true},
        {"zero", TransMatrix3d(0, 0, 0, 0, 0, 0, 0, 0, 0), false},
        {"rigid", rigid, true},
        {"affine", TransMatrix3d(2, 1, 0, 5, 0, 3, 1, -2, 1, 0, 4, 7), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransMatrix3d inverse = c.t;
        EXPECT_EQ(inverse.invert(), c.invertible);
        if (c.invertible) {
            // Both orders are multiplied out, so rotation and translation have to be undone from
            // either side.
            EXPECT_TRUE(near(inverse * c.t, TransMatrix3d(), 1e-9));
            EXPECT_TRUE(near(c.t * inverse, TransMatrix3d(), 1e-9));
        } else {
            EXPECT_TRUE(inverse == c.t);
        }
    }

    TransMatrix2d planar = TransMatrix2d::makeRotate(Vector2d(1, 2), 0.3);
    // The factors 2 and 0.5 cancel in the determinant, which stays 1, although the matrix is no
    // longer a rotation.
    planar.scale(2, 0.5);
    TransMatrix2d planarInverse = planar;
    ASSERT_TRUE(planarInverse.invert());
    EXPECT_TRUE(planarInverse * planar == TransMatrix2d());
    // Determinant 1e-7 * 1e-6 = 1e-13, too small for the planar version as well.
    TransMatrix2d tiny = TransMatrix2d::makeScale(1e-7, 1e-6);
    EXPECT_FALSE(tiny.invert());
    EXPECT_TRUE(tiny == TransMatrix2d::makeScale(1e-7, 1e-6));
}

// A rigid motion is a turn by angle about an axis through point, plus a shift d along that axis.
// The test checks the four parts where they are known and always checks that screwComposition
// rebuilds the transform from them.
TEST(TransMatrix, ScrewDecompositionAndComposition)
{
    struct Case
    {
        const char* name;
        TransMatrix3d t;
        // Where false, only the round trip is checked. Flipping the axis together with the signs
        // of angle and d describes the same motion, and the round trip accepts either answer.
        bool known; // the outputs below are given
        double d, angle;
        Vector3d axis, point;
    };
    // The axis runs through the point the motion leaves fixed: x = 1 - y and y = x give (0.5, 0.5,
    // 0). The shift is at right angles to z, so d is 0.
    TransMatrix3d quarterTurnShifted = TransMatrix3d::makeRotateZ(pi / 2);
    quarterTurnShifted.translate(1, 0, 0);
    TransMatrix3d general = TransMatrix3d::makeRotate(Vector3d(1, 2, 2), 0.9);
    general.translate(3, -1, 2);
    TransMatrix3d downwards = TransMatrix3d::makeRotate(Vector3d(0, 0, -1), 0.4);
    downwards.translate(0.5, 0, 2);
    // A pure translation reports its own direction as axis with angle 0; the identity has no
    // direction at all and reports a zero axis. In the screw case the point (1, 0, 3) is at right
    // angles to the axis, which makes it the axis point nearest the origin.
    const Case cases[] = {
        {"pure translation", TransMatrix3d::makeTranslate(0, 0, 5), true, 5, 0, {0, 0, 1},
         {0, 0, 0}},
        {"quarter turn about z, then a shift", quarterTurnShifted, true, 0, pi / 2, {0, 0, 1},
         {0.5, 0.5, 0}},
        {"screw about a tilted axis", TransMatrix3d::screwComposition(2, 0.7, Vector3d(0, 1, 0),
                                                                       Vector3d(1, 0, 3)),
         true, 2, 0.7, {0, 1, 0}, {1, 0, 3}},
        {"turn about -z (axis anti-parallel to z)", downwards, false, 0, 0, {}, {}},
        {"general rigid transform", general, false, 0, 0, {}, {}},
        {"identity", TransMatrix3d(), true, 0, 0, {0, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Start values that no known case expects, so an output the call left unwritten would
        // show, even for the identity with its zeros.
        double d = -1;
        double angle = -1;
        Vector3d axis(9, 9, 9);
        Vector3d point(9, 9, 9);
        c.t.screwDecomposition(d, angle, axis, point);
        if (c.known) {
            EXPECT_NEAR(d, c.d, 1e-9);
            EXPECT_NEAR(angle, c.angle, 1e-9);
            EXPECT_TRUE(near(axis, c.axis, 1e-9));
            EXPECT_TRUE(near(point, c.point, 1e-9));
        }
        EXPECT_TRUE(near(TransMatrix3d::screwComposition(d, angle, axis, point), c.t, 1e-9))
            << "the parts compose back";
    }
}

// Points take rotation and translation, vectors the rotation alone. Here (1, 0, 0) turns to (0, 1,
// 0) and, as a point, moves on to (1, 3, 3).
TEST(TransMatrix, PointVectorAndNormalMapping)
{
    TransMatrix3d t = TransMatrix3d::makeRotateZ(pi / 2);
    t.translate(1, 2, 3);
    EXPECT_TRUE(near(transformAsPoint(t, Vector3d(1, 0, 0)), Vector3d(1, 3, 3)));
    EXPECT_TRUE(near(transformAsVector(t, Vector3d(1, 0, 0)), Vector3d(0, 1, 0)));
    // The transposed rotation, i.e. the inverse one, normalised.
    EXPECT_TRUE(near(transformAsNormal(t, Vector3d(2, 0, 0)), Vector3d(0, -1, 0)));

    // The turn is about (1, 1), so (2, 1) is the offset (1, 0), which turns to (0, 1) and lands on
    // (1, 2). The normal (3, 0) goes the opposite way round and is cut to length 1.
    const TransMatrix2d p = TransMatrix2d::makeRotate(Vector2d(1, 1), pi / 2);
    EXPECT_TRUE(near(transformAsPoint(p, Vector2d(2, 1)), Vector2d(1, 2)));
    EXPECT_TRUE(near(transformAsVector(p, Vector2d(1, 0)), Vector2d(0, 1)));
    EXPECT_TRUE(near(transformAsNormal(p, Vector2d(3, 0)), Vector2d(0, -1)));
}

// center() finds the point c with L * c + t = c, where L is the linear part and t the translation.
// A turn about (3, -2) has to give that point back.
TEST(TransMatrix, CenterIsTheFixedPoint)
{
    const TransMatrix2d rotation = TransMatrix2d::makeRotate(Vector2d(3, -2), 0.8);
    EXPECT_TRUE(near(rotation.center(), Vector2d(3, -2), 1e-12));
    EXPECT_TRUE(near(rotation * rotation.center(), rotation.center(), 1e-12));
    // I - L is singular for a pure translation: no fixed point.
    EXPECT_TRUE(near(TransMatrix2d::makeTranslate(4, 5).center(), Vector2d(0, 0)));
}

// A bad index does not stop the program: it prints a line and falls back to a substitute, which
// differs between reading and writing access.
TEST(TransMatrix, IndexChecksReportOnStandardOutput)
{
    TransMatrix3d t(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12);
    const TransMatrix3d& ct = t;
    const std::string error3 = "Error:[TransMatrix3d::operator()] : Index out of range!\n";
    // Reading through the const operator() accepts row 3 as the implied bottom row 0, 0, 0, 1
    // without a message. Row 4 and column -1 are out of range, print the error and read as 0.
    EXPECT_EQ(stdoutOf([&] { EXPECT_EQ(ct(3, 3), 1.0); }), "");
    EXPECT_EQ(stdoutOf([&] { EXPECT_EQ(ct(3, 0), 0.0); }), "");
    EXPECT_EQ(stdoutOf([&] { EXPECT_EQ(ct(4, 0), 0.0); }), error3);
    EXPECT_EQ(stdoutOf([&] { EXPECT_EQ(ct(0, -1), 0.0); }), error3);
    // For writing access row 3 is out of range too. The reference falls back to element (0, 0),
    // and a bad row index to row 0, so a write through either would change real entries.
    EXPECT_EQ(stdoutOf([&] { EXPECT_EQ(&t(3, 0), &t(0, 0)); }), error3);
    EXPECT_EQ(stdoutOf([&] { EXPECT_EQ(&t[5], &t[0]); }),
              "Error:[TransMatrix3d::operator[]] : Index out of range!\n");
    // The const row access has no element to protect and yields a default row instead of row 0.
    EXPECT_EQ(stdoutOf([&] { EXPECT_TRUE(ct[-1] == TransMatrix3d::Row()); }),
              "Error:[TransMatrix3d::operator[]] : Index out of range!\n");
    EXPECT_EQ(t[2][3], 12.0);

    TransMatrix2d p(1, 2, 3, 4, 5, 6);
    const TransMatrix2d& cp = p;
    // Unlike the 3d class, the planar one reports its bottom row as out of range even for reading.
    EXPECT_EQ(stdoutOf([&] { EXPECT_EQ(cp(2, 0), 0.0); }),
              "Error:[TransMatrix2d::operator()] : Index out of range!\n");
    EXPECT_EQ(stdoutOf([&] { EXPECT_EQ(&p[2], &p[0]); }),
              "Error:[TransMatrix2d::operator[]] : Index out of range!\n");
    // Row 1 is (4, 5, 6); the bad column falls back to its first entry, 4.
    EXPECT_EQ(stdoutOf([&] { EXPECT_EQ(p[1][3], 4.0); }),
              "Error:[TransMatrix2d::Row::operator[]] : Index out of range!\n");
    const TransMatrix2d::Row row = cp[1];
    EXPECT_EQ(stdoutOf([&] { EXPECT_EQ(row(-1), 0.0); }),
              "Error:[TransMatrix2d::Row::operator()] : Index out of range!\n");
    EXPECT_EQ(stdoutOf([&] { EXPECT_EQ(cp(1, 2), 6.0); }), "");
}

TEST(TransMatrix, PredicatesAndConversions)
{
    // Entries of 5e-7 still count as zero, whereas a difference of 1e-6 already makes two
    // transforms unequal. A default transform is the identity, but a default Row is all zeros.
    EXPECT_TRUE(TransMatrix3d(0, 0, 0, 5e-7, 0, 0, 0, 0, 0, 0, 0, -5e-7).zero());
    EXPECT_FALSE(TransMatrix3d().zero());
    EXPECT_TRUE(TransMatrix2d(TransMatrix2d::Row(), TransMatrix2d::Row()).zero());
    EXPECT_TRUE(TransMatrix3d::getIdentity() == TransMatrix3d());
    EXPECT_TRUE(TransMatrix3d::makeTranslate(1e-6, 0, 0) != TransMatrix3d());

    const TransMatrix3d rotation = TransMatrix3d::makeRotate(Vector3d(1, 1, 1), 0.3);
    EXPECT_TRUE(rotation.isRotationNormalized());
    EXPECT_TRUE(rotation.isRotationOrthogonal());
    // The second column is (0.5, 1, 0): longer than 1 and not at right angles to the first, so
    // both predicates fail. A scale of (2, 1, 1) fails only the length test, which shows the two
    // are independent.
    const TransMatrix3d shear(1, 0.5, 0, 0, 1, 0, 0, 0, 1);
    EXPECT_FALSE(shear.isRotationNormalized());
    EXPECT_FALSE(shear.isRotationOrthogonal());
    EXPECT_FALSE(TransMatrix3d::makeScale(2, 1, 1).isRotationNormalized());
    EXPECT_TRUE(TransMatrix3d::makeScale(2, 1, 1).isRotationOrthogonal());

    // Each diagonal entry becomes the product of the other two: 3 * 4, 2 * 4, 2 * 3. The
    // translation is cleared, as the comparison covers the whole transform.
    TransMatrix3d cof = TransMatrix3d::makeScale(2, 3, 4);
    cof.translate(1, 1, 1);
    cof.cofactors();
    EXPECT_TRUE(near(cof, TransMatrix3d::makeScale(12, 8, 6)));

    // Twelve different values reveal any mix-up of rows and columns. Row 1 is 5, 6, 7, 8, so its
    // translation part 8 lands at flat index 1 * 4 + 3 = 7, and the 4x4 forms gain the bottom row
    // 0, 0, 0, 1.
    TransMatrix3d t(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12);
    double r[3][3] = {};
    double tr[3] = {};
    convert(t, r, tr);
    EXPECT_EQ(r[1][2], 7.0);
    EXPECT_EQ(tr[2], 12.0);
    double h[4][4] = {};
    convert(t, h);
    EXPECT_EQ(h[0][3], 4.0);
    EXPECT_EQ(h[3][3], 1.0);
    double flat[16] = {};
    convert(t, flat);
    EXPECT_EQ(flat[7], 8.0);
    EXPECT_EQ(flat[12], 0.0);
    EXPECT_EQ(flat[15], 1.0);
    EXPECT_TRUE(TransMatrix3d(h) == t);
    EXPECT_TRUE(TransMatrix3d(flat) == t);
}

// Numbers use the stream's default format, so 1.0 is written as 1. The translation is the last
// entry of each row.
TEST(TransMatrixTextForm, WritesRowsSeparatedByCommas)
{
    EXPECT_EQ(textOf(TransMatrix3d()), "[[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0]]");
    EXPECT_EQ(textOf(TransMatrix2d::makeTranslate(0.5, -2)), "[[1, 0, 0.5], [0, 1, -2]]");
    EXPECT_EQ(textOf(TransMatrix2d::Row(1, 2, 3)), "[1, 2, 3]");
}

// A failed read does three things: it prints a warning, sets the stream's fail state and leaves
// the target as it was. The tables check all three for single rows and whole transforms.
TEST(TransMatrixTextForm, MalformedTextWarnsAndKeepsTheValue)
{
    const std::string rowWarning2 =
        "Warning:[operator>> (std::istream&, TransMatrix2d::Row&)] : Illegal matrix format!\n";
    const std::string rowWarning3 =
        "Warning:[operator>> (std::istream&, TransMatrix3d::Row&)] : Illegal matrix format!\n";
    const std::string warning2 =
        "Warning:[operator>> (std::istream&, TransMatrix2d&)] : Illegal matrix format!\n";
    const std::string warning3 =
        "Warning:[operator>> (std::istream&, TransMatrix3d&)] : Illegal matrix format!\n";

    struct Case { const char* text; bool ok; std::string printed; };
    const Case rowCases[] = {
        {"(1; 2; 3)", true, ""},   // any separator, ")" closes
        {"[1, 2, 3}", false, rowWarning2},
        {"[1, 2]", false, rowWarning2},
        {"[1, x, 3]", false, rowWarning2},
    };
    for (const Case& c : rowCases) {
        std::istringstream in(c.text);
        // Start values absent from the texts, so a partly assigned row could not pass for a kept
        // one.
        TransMatrix2d::Row row(7, 8, 9);
        EXPECT_EQ(stdoutOf([&] { in >> row; }), c.printed) << c.text;
        EXPECT_EQ(!in.fail(), c.ok) << c.text;
        EXPECT_EQ(textOf(row), c.ok ? "[1, 2, 3]" : "[7, 8, 9]") << c.text;
    }

    // Rows may be split by ";" and brackets may be round or square. When just the outer bracket is
    // wrong the rows are fine and only the transform warns. In the bad-row case one row warning is
    // expected, although another row follows.
    const Case transformCases[] = {
        {"[[1, 0, 0, 1], [0, 1, 0, 2], [0, 0, 1, 3]]", true, ""},
        {"([1 ,0 ,0 ,1];[0 ,1 ,0 ,2];[0 ,0 ,1 ,3])", true, ""},
        {"[[1, 0, 0, 1], [0, 1, 0, 2], [0, 0, 1, 3]}", false, warning3},
        // A bad row reports itself, then the transform.
        {"[[1, 0, 0, 1], [0, 1, 0, 2}, [0, 0, 1, 3]]", false, rowWarning3 + warning3},
        {"[[1, 0, 0, 1], [0, 1, 0, 2]]", false, rowWarning3 + warning3},
    };
    for (const Case& c : transformCases) {
        std::istringstream in(c.text);
        TransMatrix3d t = TransMatrix3d::makeScale(5, 5, 5);
        EXPECT_EQ(stdoutOf([&] { in >> t; }), c.printed) << c.text;
        EXPECT_EQ(!in.fail(), c.ok) << c.text;
        EXPECT_TRUE(t == (c.ok ? TransMatrix3d::makeTranslate(1, 2, 3)
                               : TransMatrix3d::makeScale(5, 5, 5)))
            << c.text;
    }

    // Both rows are well formed; the wrong closing ">" alone makes the read fail, so no row
    // warning appears.
    std::istringstream bad2("[[1, 0, 0], [0, 1, 0]>");
    TransMatrix2d kept = TransMatrix2d::makeScale(3, 3);
    EXPECT_EQ(stdoutOf([&] { bad2 >> kept; }), warning2);
    EXPECT_TRUE(kept == TransMatrix2d::makeScale(3, 3));
}
