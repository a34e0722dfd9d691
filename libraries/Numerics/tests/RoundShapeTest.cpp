/*
 * Checks circles, spheres and cylinders: their default values, text forms and distances to points.
 * The distance cases are small enough to work out by hand and include points inside, outside and
 * on the shape. The tests also record where a direction is normalised and where it is kept as
 * given, since the shapes differ in this.
 */
#include "GeometryTestSupport.h"

#include "Circle2d.h"
#include "Circle3d.h"
#include "Cylinder3d.h"
#include "Plane3d.h"
#include "Sphere3d.h"

#include <gtest/gtest.h>

#include <cmath>

using krv::test::near;
using krv::test::textOf;

TEST(RoundShape, Defaults)
{
    EXPECT_EQ(textOf(Circle2d()), "[0, 0 / 1]");
    EXPECT_EQ(textOf(Circle3d()), "center: [0, 0, 0]normal: [0, 0, 1]radius: 1");
    EXPECT_EQ(textOf(Cylinder3d()), "position: [0, 0, 0]direction: [0, 1, 0]radius: 1");
    // No sphere yet: an undefined center and a negative radius.
    EXPECT_EQ(textOf(Sphere3d()), "[ ?, -1 ]");
    EXPECT_EQ(Sphere3d().getPosition().isDefined(), 0);
}

TEST(RoundShape, CircleDistances)
{
    const Circle2d circle(Vector2d(0, 0), 2);
    struct Case2 { Vector2d p; double signedDistance; };
    // The signed value is the distance from the center minus the radius: 3 - 2 = 1 outside, 0 - 2
    // = -2 at the center.
    for (const Case2& c : {Case2{{3, 0}, 1}, Case2{{0, 0}, -2}, Case2{{0, -2}, 0}}) {
        EXPECT_DOUBLE_EQ(circle.getSignedDistanceTo(c.p), c.signedDistance) << c.p;
        EXPECT_DOUBLE_EQ(circle.getDistanceTo(c.p), std::fabs(c.signedDistance)) << c.p;
    }
    EXPECT_EQ(textOf(Circle2d(1.5, -2, 3)), "[1.5, -2 / 3]");

    const Circle3d ring(Vector3d(0, 0, 0), Vector3d(0, 0, 5), 1);
    EXPECT_TRUE(near(ring.getNormal(), Vector3d(0, 0, 1)));
    EXPECT_TRUE(near(ring.getPlane().getNormal(), Vector3d(0, 0, 1)));
    struct Case3 { Vector3d x; double distance; };
    // This is the distance to the curve, not to the disc, so the center is 1 away. The point (0,
    // -4, 4) lies 4 - 1 = 3 outwards and 4 above the ring, which gives 5.
    for (const Case3& c : {Case3{{1, 0, 1}, 1}, Case3{{0, 0, 0}, 1}, Case3{{0, -4, 4}, 5},
                           Case3{{0.6, 0.8, 0}, 0}}) {
        EXPECT_NEAR(ring.getDistanceTo(c.x), c.distance, 1e-12) << c.x;
    }
    // The normal (3, 0, 4) has length 5 and is normalised by the constructor.
    const Circle3d tilted(1, 2, 3, 3, 0, 4, 2);
    EXPECT_TRUE(near(tilted.getNormal(), Vector3d(0.6, 0, 0.8)));
    Circle3d kept = tilted;
    kept.setNormal(Vector3d(0, 0, 3)); // taken as given
    EXPECT_TRUE(near(kept.getNormal(), Vector3d(0, 0, 3)));
}

TEST(RoundShape, SphereAndCylinder)
{
    const Sphere3d sphere(Vector3d(0, 0, 0), 2);
    EXPECT_TRUE(sphere.isPointInside(Vector3d(2, 0, 0)));
    EXPECT_EQ(sphere.getDistanceTo(Vector3d(2, 0, 0)), 0.0);
    EXPECT_EQ(sphere.getDistanceTo(Vector3d(0, 0, 3)), 1.0);
    // Unlike Circle2d::getDistanceTo, the sphere's distance keeps its sign: 1 - 2 = -1 inside.
    EXPECT_EQ(sphere.getDistanceTo(Vector3d(0, 1, 0)), -1.0);
    EXPECT_FALSE(sphere.isPointInside(Vector3d(0, 0, 2.0001)));

    const Cylinder3d cylinder(Vector3d(1, 2, 3), Vector3d(0, 0, 4), 0.5);
    EXPECT_TRUE(near(cylinder.getDirection(), Vector3d(0, 0, 4))); // not normalised
    EXPECT_EQ(textOf(cylinder), "position: [1, 2, 3]direction: [0, 0, 4]radius: 0.5");
}
