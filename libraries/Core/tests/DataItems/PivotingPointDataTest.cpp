/*
 * Checks an item that fits a sphere to its points and gives the centre as pivoting point. The fit
 * runs on demand: adding points leaves it pending, and the first query computes it and announces
 * the change. The tests count those events to tell a new fit from a remembered one, and then check
 * too few points, copying and storage.
 */
#include "DataItems/PivotingPointData.h"

#include "EventLog.h"
#include "LogCapture.h"
#include "StoredItems.h"
#include "TextOf.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using krv::test::EventLog;
using krv::test::LogCapture;
using krv::test::textOf;
using testing::HasSubstr;

namespace {

const Vector3d centre(10, 20, 30);
const double radius = 50;

// Points on the sphere around centre: rings of latitude, unevenly spread so
// that the bounding box does not already give the answer.
std::vector<Vector3d> pointsOnTheSphere()
{
    // Four rings of five points give 20 points, with polar angles from 0.55 to 2.2. The azimuth
    // starts 0.3 further on with each ring, so the points of different rings do not line up.
    std::vector<Vector3d> points;
    for (int ring = 1; ring < 5; ++ring) {
        const double polar = ring * 0.55;
        for (int step = 0; step < 5; ++step) {
            const double azimuth = step * 1.1 + ring * 0.3;
            points.push_back(centre
                             + radius
                                   * Vector3d(std::sin(polar) * std::cos(azimuth),
                                              std::sin(polar) * std::sin(azimuth), std::cos(polar)));
        }
    }
    return points;
}

// A failed ASSERT_TRUE leaves only this helper, not the test that called it. The names p0, p1 and
// so on appear again in the stored attributes.
void addAll(PivotingPointData& item, const std::vector<Vector3d>& points)
{
    for (std::size_t i = 0; i < points.size(); ++i)
        ASSERT_TRUE(item.addPoint(points[i], "p" + std::to_string(i)));
}

} // namespace

TEST(PivotingPointData, PointsOnASphereGiveItsCentreAndRadiusFittedOnce)
{
    PivotingPointData item;
    EventLog events;
    events.watch(item, PivotingPointData::PIVOTING_POINT_CHANGED);
    addAll(item, pointsOnTheSphere());
    EXPECT_TRUE(events.take().empty()) << "points alone fit nothing";

    Vector3d pivot;
    // This first query runs the fit and causes the single event counted below; getRadius() and the
    // second query reuse its result.
    ASSERT_TRUE(item.getPivotingPoint(pivot));
    EXPECT_NEAR(pivot.x(), centre.x(), 1e-6);
    EXPECT_NEAR(pivot.y(), centre.y(), 1e-6);
    EXPECT_NEAR(pivot.z(), centre.z(), 1e-6);
    EXPECT_NEAR(item.getRadius(), radius, 1e-6);
    EXPECT_TRUE(item.getPivotingPoint(pivot));
    EXPECT_EQ(events.take().size(), 1u) << "later queries do not fit again";

    std::vector<Vector3d> cloud;
    EXPECT_TRUE(item.getPointCloud(cloud));
    EXPECT_EQ(cloud.size(), pointsOnTheSphere().size());

    // A new point calls for a new fit; one through the collection does not.
    item.addItem(Vector3d(1000, 0, 0));
    // Called for its possible side effect: if addItem had marked the fit as outdated, this query
    // would fit again and leave an event.
    item.getRadius();
    EXPECT_TRUE(events.take().empty());
    // The new point (10, 20, -20) lies on the sphere and would not change the radius by itself. It
    // makes the next query fit again, and that fit also takes in the far point added before.
    item.addPoint(centre + Vector3d(0, 0, -radius), "south");
    EXPECT_GT(std::abs(item.getRadius() - radius), 1.0) << "the far point pulls the sphere";
    EXPECT_EQ(events.take().size(), 1u);
}

TEST(PivotingPointData, FewerThanThreePointsFitNothingAndKeepTheLastFit)
{
    PivotingPointData item;
    item.addPoint(Vector3d(1, 0, 0), "a");
    item.addPoint(Vector3d(0, 1, 0), "b");
    LogCapture errors("ERROR");
    // A recognisable value, to show that a failed query leaves its output untouched.
    Vector3d pivot(7, 7, 7);
    EXPECT_FALSE(item.getPivotingPoint(pivot));
    EXPECT_EQ(textOf(pivot), "[7, 7, 7]");
    // Without any earlier fit the radius is zero.
    EXPECT_EQ(item.getRadius(), 0.0);
    EXPECT_FALSE(item.updatePivotingPoint());
    EXPECT_THAT(errors.text(), HasSubstr("Not enought points to run PivotingAlgorithm."));

    // An assignment of too few points keeps the fit the item had.
    PivotingPointData fitted;
    addAll(fitted, pointsOnTheSphere());
    ASSERT_NEAR(fitted.getRadius(), radius, 1e-6);
    PivotingPointData few;
    few.addPoint(Vector3d(), "only");
    // The points are replaced, so one is left, but a single point cannot be fitted and the radius
    // stays at 50.
    fitted = few;
    EXPECT_EQ(fitted.getNumberOfItems(), 1u);
    EXPECT_NEAR(fitted.getRadius(), radius, 1e-6);

    // A copy fits its points at once.
    PivotingPointData source;
    addAll(source, pointsOnTheSphere());
    PivotingPointData copy(source);
    Vector3d copied;
    EXPECT_TRUE(copy.getPivotingPoint(copied));
    EXPECT_NEAR(copied.z(), centre.z(), 1e-6);
}

TEST(PivotingPointData, TheFitIsStoredAndOnlyAFitStoredAsInvalidIsRedone)
{
    PivotingPointData item;
    addAll(item, pointsOnTheSphere());
    // The result is ignored: the call runs the fit, so that a valid one is saved.
    item.getRadius();
    const DataTree tree = krv::test::savedTree(item);
    DataTreeNode* node = krv::test::itemNode(tree);
    const auto stored = krv::test::ownAttributesOf(node);
    EXPECT_EQ(stored.at("ValidFlag"), "1");
    EXPECT_EQ(stored.at("Radius"), "50");
    EXPECT_EQ(stored.at("PivotingPoint"), "[10, 20, 30]");
    // Each name is written after its index; the first ten characters cover two such pairs.
    EXPECT_EQ(stored.at("itemNames").substr(0, 10), "0 p0 1 p1 ");

    // A valid fit is taken as stored, an invalid one is redone from the points.
    node->insertAttribute("Radius", "3");
    CaError error;
    DataPointer<PivotingPointData> loaded = krv::test::loadedItem<PivotingPointData>(node, error);
    ASSERT_TRUE(loaded) << error.toString();
    EXPECT_EQ(loaded->getRadius(), 3.0);
    // The radius of 3 is still in the node, so getting about 50 back proves that the fit was
    // redone.
    node->insertAttribute("ValidFlag", "0");
    loaded = krv::test::loadedItem<PivotingPointData>(node, error);
    ASSERT_TRUE(loaded) << error.toString();
    // The points were stored with six significant digits.
    EXPECT_NEAR(loaded->getRadius(), radius, 1e-4);
    EXPECT_EQ(loaded->getNumberOfItems(), pointsOnTheSphere().size());
}
