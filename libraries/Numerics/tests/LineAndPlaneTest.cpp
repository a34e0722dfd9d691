/*
 * Checks infinite lines and oriented planes against results that can be worked out by hand. Lines
 * are built from two points or from a position and a direction, then measured against points,
 * other lines and planes. Planes are built from points, normals, transforms or text, and their
 * intersections write into an argument passed by the caller. Several tests fill that argument with
 * 9s first, so a failed call that writes to it is noticed. Each test builds its own objects, so
 * their order does not matter.
 */
#include "GeometryTestSupport.h"

#include "Line3d.h"
#include "Plane3d.h"
#include "TransMatrix3d.h"

#include <gtest/gtest.h>

#include <cmath>

using krv::test::near;
using krv::test::pi;
using krv::test::textOf;

namespace {

// Goes through the setters because the two-vector constructor takes two points. Given (5, 0, 3)
// and (0, 1, 0), that constructor would make the direction (-5, 1, -3).
Line3d lineAlong(const Vector3d& position, const Vector3d& direction)
{
    Line3d line;
    line.setPosition(position);
    line.setDirection(direction);
    return line;
}

} // namespace

TEST(Line3d, SegmentFromTwoPoints)
{
    const Line3d line(Vector3d(1, 2, 3), Vector3d(4, 6, 3));
    // The direction is second point minus first and is not normalised, so its length 5 is also the
    // length of the segment.
    EXPECT_TRUE(near(line.getDirection(), Vector3d(3, 4, 0)));
    EXPECT_EQ(line.length(), 5.0);
    EXPECT_TRUE(near(line.getMiddlePoint(), Vector3d(2.5, 4, 3)));
    // The parameter counts in whole directions from the first point: (1, 2, 3) - (3, 4, 0) = (-2,
    // -2, 3). Values outside 0 to 1 are allowed.
    EXPECT_TRUE(near(line.getPointOnLine(-1), Vector3d(-2, -2, 3)));
    EXPECT_TRUE(near(line[0], Vector3d(1, 2, 3)));
    EXPECT_TRUE(near(line[1], Vector3d(4, 6, 3)));
    // Only 0 and 1 name an end point; index 2 gives the zero vector here.
    EXPECT_TRUE(near(line[2], Vector3d(0, 0, 0)));
    EXPECT_TRUE(near(Line3d().getDirection(), Vector3d()));
}

TEST(Line3d, DistancesAndProjections)
{
    // The length 2 is deliberate: a formula that forgets to divide by the length of the direction
    // would pass with a unit vector but fails here.
    const Line3d xAxis = lineAlong(Vector3d(0, 0, 0), Vector3d(2, 0, 0));
    struct PointCase { Vector3d x; double distance; Vector3d foot; };
    const PointCase points[] = {
        {{0, 5, 0}, 5, {0, 0, 0}},
        {{3, -1, 1}, std::sqrt(2.0), {3, 0, 0}},
        {{-7, 0, 0}, 0, {-7, 0, 0}}, // on the line: itself
        {{0.02, 0.03, 0}, 0.03, {0.02, 0, 0}},
    };
    for (const PointCase& c : points) {
        EXPECT_NEAR(xAxis.getDistanceTo(c.x), c.distance, 1e-12) << c.x;
        EXPECT_TRUE(near(xAxis.getProjectionPoint(c.x), c.foot)) << c.x;
    }
    const Line3d slanted = lineAlong(Vector3d(1, 1, 1), Vector3d(1, 2, -1));
    const Vector3d foot = slanted.getProjectionPoint(Vector3d(4, -2, 0));
    // The foot has no expected value in the test. Two properties fix it instead: it lies on the
    // line, and the remainder is perpendicular to the direction (^ is the dot product). By hand,
    // (3, -3, -1) ^ (1, 2, -1) = -2 over 6 gives the parameter -1/3.
    EXPECT_NEAR(slanted.getDistanceTo(foot), 0.0, 1e-12);
    EXPECT_NEAR((Vector3d(4, -2, 0) - foot) ^ slanted.getDirection(), 0.0, 1e-12);

    struct LineCase { const char* name; Line3d other; double distance; };
    // The last case has a zero direction, so the other line shrinks to the point (1, 3, 4), whose
    // distance from the x axis is sqrt(9 + 16) = 5.
    const LineCase lines[] = {
        {"skew", lineAlong(Vector3d(5, 0, 3), Vector3d(0, 1, 0)), 3},
        {"crossing", lineAlong(Vector3d(5, -1, 0), Vector3d(0, 4, 0)), 0},
        // The skew-line formula divides zero by zero here.
        {"parallel", lineAlong(Vector3d(9, 0, 4), Vector3d(-3, 0, 0)), 4},
        {"same line", lineAlong(Vector3d(1, 0, 0), Vector3d(1, 0, 0)), 0},
        {"a point as the other line", lineAlong(Vector3d(1, 3, 4), Vector3d()), 5},
    };
    for (const LineCase& c : lines) {
        EXPECT_NEAR(xAxis.getDistanceTo(c.other), c.distance, 1e-12) << c.name;
        // Tells a division by zero apart from a merely wrong distance in the test output.
        EXPECT_FALSE(std::isnan(xAxis.getDistanceTo(c.other))) << c.name;
    }
}

TEST(Line3d, Angles)
{
    const Line3d x = lineAlong(Vector3d(), Vector3d(1, 0, 0));
    // Positions play no part in the angle: these two lines never meet, yet the result is pi / 2.
    EXPECT_DOUBLE_EQ(x.getAngle(lineAlong(Vector3d(4, 4, 4), Vector3d(0, 3, 0))), pi / 2);
    // The angle is between directions, not between undirected lines, so opposite directions give
    // pi and not 0.
    EXPECT_DOUBLE_EQ(x.getAngle(lineAlong(Vector3d(), Vector3d(-1, 0, 0))), pi);
    // For this direction the rounded cosine with itself exceeds 1.
    const Line3d skew = lineAlong(Vector3d(), Vector3d(0.8, 0.7, 0.3));
    // The cosine has to be limited to 1 before the arc cosine, which would otherwise return NaN.
    EXPECT_EQ(skew.getAngle(skew), 0.0);
    EXPECT_EQ(x.getAngle(Line3d()), 0.0); // NaN cosine

    // Projected onto the x-y plane the z components vanish.
    const Plane3d xy;
    const Line3d steep = lineAlong(Vector3d(0, 0, 5), Vector3d(1, 1, 10));
    // (1, 1, 10) becomes (1, 1, 0), 45 degrees from x. Without the projection the angle would be
    // about 84 degrees.
    EXPECT_DOUBLE_EQ(x.getProjectionAngle(steep, xy), pi / 4);
}

TEST(Plane3d, ConstructionAndNormals)
{
    const Plane3d byPoints(Vector3d(0, 0, 0), Vector3d(1, 0, 0), Vector3d(0, 1, 0));
    // The order of the points decides the side: the edges (1, 0, 0) and (0, 1, 0) cross to (0, 0,
    // 1).
    EXPECT_TRUE(near(byPoints.getNormal(), Vector3d(0, 0, 1)));
    Vector3d point(9, 9, 9);
    EXPECT_TRUE(byPoints.getPoint(2, point));
    EXPECT_TRUE(near(point, Vector3d(0, 1, 0)));
    EXPECT_FALSE(byPoints.getPoint(3, point));

    const Plane3d byNormal(Vector3d(0, 0, 0), Vector3d(0, 0, 5));
    EXPECT_TRUE(near(byNormal.getNormal(), Vector3d(0, 0, 1)));
    // Reset so that the check after the failed call can show the argument was left alone. A plane
    // made from a point and a normal has no defining points to return.
    point = Vector3d(9, 9, 9);
    EXPECT_FALSE(byNormal.getPoint(0, point));
    EXPECT_TRUE(near(point, Vector3d(9, 9, 9)));

    const Plane3d copy = byPoints;
    EXPECT_TRUE(copy.getPoint(1, point));
    EXPECT_TRUE(near(point, Vector3d(1, 0, 0)));

    // From a transform: the translation and the rotated z axis, not normalised.
    TransMatrix3d frame = TransMatrix3d::makeRotateX(pi / 2);
    frame.scale(2, 2, 2);
    // Translating last leaves the position at exactly (1, 2, 3), untouched by the rotation and the
    // scaling. The z axis turns to (0, -1, 0) and is then stretched to (0, -2, 0).
    frame.translate(1, 2, 3);
    Plane3d fromFrame(frame);
    EXPECT_TRUE(near(fromFrame.getPosition(), Vector3d(1, 2, 3)));
    EXPECT_TRUE(near(fromFrame.getNormal(), Vector3d(0, -2, 0)));
    Plane3d withPoints = byPoints;
    withPoints.setValue(frame);
    EXPECT_TRUE(withPoints.getPoint(0, point)) << "setValue keeps the defining points";

    fromFrame.setNormal(Vector3d(3, 0, 4));
    // setNormal divides by the length, here 5, whereas a normal taken from a transform keeps its
    // length.
    EXPECT_TRUE(near(fromFrame.getNormal(), Vector3d(0.6, 0, 0.8)));
    fromFrame.negate();
    EXPECT_TRUE(near(fromFrame.getNormal(), Vector3d(-0.6, 0, -0.8)));
    fromFrame.setNormal(Vector3d(0, 0, 1e-7)); // too short to normalise
    EXPECT_TRUE(near(fromFrame.getNormal(), Vector3d(0, 0, 1e-7)));
}

TEST(Plane3d, DistancesProjectionsAndIntersections)
{
    const Plane3d xy;
    // The distance is signed: negative on the side away from the normal, which is (0, 0, 1) for a
    // default plane.
    EXPECT_EQ(xy.getDistanceTo(Vector3d(0, 0, -2)), -2.0);
    EXPECT_EQ(xy.getAbsoluteDistanceTo(Vector3d(0, 0, -2)), 2.0);
    EXPECT_TRUE(near(xy.getProjectionPoint(Vector3d(3, 4, 5)), Vector3d(3, 4, 0)));

    struct LineCase { const char* name; Line3d line; Vector3d expected; };
    // In the first case the direction is (1, 2, 2), so z reaches 0 at the parameter -0.5, giving
    // (0.5, 0, 0). That is outside the two points, which shows that the line counts as infinite.
    const LineCase lines[] = {
        {"crossing", Line3d(Vector3d(1, 1, 1), Vector3d(2, 3, 3)), {0.5, 0, 0}},
        {"parallel", lineAlong(Vector3d(0, 0, 1), Vector3d(1, 0, 0)), Vector3d::undefined()},
        {"in the plane", lineAlong(Vector3d(), Vector3d(0, 1, 0)), Vector3d::undefined()},
        {"degenerate", Line3d(), Vector3d::undefined()},
    };
    for (const LineCase& c : lines) {
        const Vector3d hit = xy.getIntersectionPoint(c.line);
        // Comparing text lets one check serve both real points and the undefined vector.
        EXPECT_EQ(textOf(hit), textOf(c.expected)) << c.name;
    }
    // Pins the text itself, since the table only compares one undefined vector with another.
    EXPECT_EQ(textOf(xy.getIntersectionPoint(lineAlong(Vector3d(), Vector3d(1, 0, 0)))), "?");
    Plane3d flat(Vector3d(), Vector3d(0, 0, 1));
    flat.setNormal(Vector3d(0, 0, 0));
    // With a zero normal there is no direction to project along, so the result must be undefined
    // and not some arbitrary point.
    EXPECT_EQ(flat.getProjectionPoint(Vector3d(1, 1, 1)).isDefined(), 0);

    // Three planes.
    const Vector3d p(1, 2, 3);
    const Plane3d px(p, Vector3d(1, 0, 0));
    const Plane3d py(p, Vector3d(0, 2, 0));
    const Plane3d pz(p, Vector3d(0, 0, 3));
    Vector3d common(9, 9, 9);
    EXPECT_TRUE(px.intersect(py, pz, common));
    EXPECT_TRUE(near(common, p));
    const Plane3d tilted(Vector3d(0, 0, 1), Vector3d(1, 1, 1));
    // With x = 1 and y = 2 the tilted plane x + y + z = 1 requires z = -2, so a result left over
    // from the previous call would fail the distance check.
    EXPECT_TRUE(px.intersect(py, tilted, common));
    EXPECT_NEAR(tilted.getDistanceTo(common), 0.0, 1e-12);
    common = Vector3d(9, 9, 9);
    // The third plane, x = 5, is parallel to px, so there is no common point and the output must
    // stay as it was.
    EXPECT_FALSE(px.intersect(py, Plane3d(Vector3d(5, 5, 5), Vector3d(1, 0, 0)), common));
    EXPECT_TRUE(near(common, Vector3d(9, 9, 9)));

    // Two planes.
    Line3d line = lineAlong(Vector3d(9, 9, 9), Vector3d(9, 9, 9));
    EXPECT_TRUE(px.intersect(py, line));
    // Any point (1, 2, z) would be on both planes. The expected one has z = 0, although both
    // planes were built at z = 3.
    EXPECT_TRUE(near(line.getPosition(), Vector3d(1, 2, 0)));
    EXPECT_TRUE(near(line.getDirection(), Vector3d(0, 0, 1)));
    // Parallel planes with opposite normals. The line must still hold the result of the successful
    // call above.
    EXPECT_FALSE(xy.intersect(Plane3d(Vector3d(0, 0, 4), Vector3d(0, 0, -1)), line));
    EXPECT_TRUE(near(line.getDirection(), Vector3d(0, 0, 1)));
}

TEST(Plane3d, IntersectionLineLiesOnPlanesWithUnnormalisedNormals)
{
    // A plane built from a scaling frame keeps a normal of length 2.
    TransMatrix3d frame = TransMatrix3d::makeScale(2, 2, 2);
    frame.translate(0, 0, 3);
    const Plane3d scaled(frame);
    // Guards the premise: with a unit normal the checks below would no longer cover the
    // unnormalised case.
    ASSERT_DOUBLE_EQ(scaled.getNormal().length(), 2.0);
    const Plane3d side(Vector3d(1, 0, 0), Vector3d(1, 0, 0));
    Line3d line;
    ASSERT_TRUE(scaled.intersect(side, line));
    // The value 0 tests the position of the line, the other two its direction. The common line is
    // x = 1, z = 3.
    for (double s : {-1.0, 0.0, 2.5}) {
        EXPECT_NEAR(scaled.getDistanceTo(line.getPointOnLine(s)), 0.0, 1e-12);
        EXPECT_NEAR(side.getDistanceTo(line.getPointOnLine(s)), 0.0, 1e-12);
    }
}

TEST(Plane3d, SamePlaneNeedsTheSameOrientation)
{
    struct Case { const char* name; Plane3d other; float tolerance; bool same; };
    const Case cases[] = {
        {"identical", Plane3d(), 1e-3f, true},
        {"shifted within the plane", Plane3d(Vector3d(5, -3, 0), Vector3d(0, 0, 2)), 1e-3f, true},
        {"opposite normal", Plane3d(Vector3d(), Vector3d(0, 0, -1)), 1e-3f, false},
        {"offset below the tolerance", Plane3d(Vector3d(0, 0, 0.01), Vector3d(0, 0, 1)), 0.1f, true},
        {"offset above the tolerance", Plane3d(Vector3d(0, 0, 0.2), Vector3d(0, 0, 1)), 0.1f, false},
        {"tilted", Plane3d(Vector3d(), Vector3d(0, 0.01, 1)), 1e-3f, false},
    };
    for (const Case& c : cases) {
        // Made anew for each case because the comparison may change the plane it is called on.
        Plane3d plane;
        EXPECT_EQ(plane.isSamePlaneAs(c.other, c.tolerance), c.same) << c.name;
    }

    // The own normal is normalised as a side effect.
    std::istringstream in("[PLANE [0, 0, 0], [0, 0, 4]]");
    Plane3d read;
    in >> read;
    // Reading from text keeps the length 4, unlike the constructor that takes a position and a
    // normal, so this plane can show the change.
    ASSERT_DOUBLE_EQ(read.getNormal().z(), 4.0);
    EXPECT_TRUE(read.isSamePlaneAs(Plane3d(), 1e-3f));
    EXPECT_DOUBLE_EQ(read.getNormal().z(), 1.0);
}

TEST(Plane3d, TextThatIsNoPlaneLeavesStreamAndPlaneAlone)
{
    struct Case { const char* text; const char* rest; };
    // The rest shows what the reader must give back: everything from the bracket on, including
    // blanks between the letters. Only leading blanks are consumed, as the third case shows.
    const Case cases[] = {
        {"[PLAN [1, 2, 3]", "[PLAN [1, 2, 3]"},
        {"[ P L x", "[ P L x"},
        {"  [1, 2, 3]", "[1, 2, 3]"},
        {"PLANE", "PLANE"},
        {"[PLA", "[PLA"},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.text);
        Plane3d plane(Vector3d(1, 1, 1), Vector3d(1, 0, 0));
        in >> plane;
        EXPECT_FALSE(in.fail()) << c.text;
        EXPECT_EQ(textOf(plane), "[PLANE [1, 1, 1], [1, 0, 0]]") << c.text;
        std::string rest;
        // Works only if the stream is still readable, even for "[PLA", where the text ran out in
        // the middle of the keyword.
        std::getline(in, rest);
        EXPECT_EQ(rest, c.rest) << c.text;
    }

    // A failure after the position keeps the new position and the old normal.
    std::istringstream half("[PLANE [4, 5, 6], [x]");
    Plane3d plane(Vector3d(1, 1, 1), Vector3d(1, 0, 0));
    half >> plane;
    // Once the keyword has matched, bad input is a real error and sets the fail state instead of
    // being handed back.
    EXPECT_TRUE(half.fail());
    EXPECT_EQ(textOf(plane), "[PLANE [4, 5, 6], [1, 0, 0]]");
}
