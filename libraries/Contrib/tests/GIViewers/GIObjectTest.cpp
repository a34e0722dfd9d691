/*
 * Checks how a graphics object measures distance and glows, and how a polyline turns its points
 * into a drawn path. The object tests call a RecordingObject directly, without a scene or mouse
 * events. The polyline tests go through a small subclass that exposes the inner path item, so path
 * and pen are compared as drawn, not as they were passed in.
 */
#include "GIViewers/GIVector2DList.h"

#include "ViewerTestSupport.h"

#include <QGraphicsDropShadowEffect>
#include <QGraphicsPathItem>
#include <QPainterPath>
#include <QPointer>

#include <gtest/gtest.h>

namespace krv::test {
namespace {

// Lets the tests read the path that the polyline hands to its path item.
class InspectableList : public GIVector2DList
{
public:
    using GIVector2DList::GIVector2DList;
    QPainterPath path() const { return pathItem()->path(); }
    QPen pathPen() const { return pathItem()->pen(); }
};

TEST(GIObjectTest, DistanceIsMeasuredToTheCentreOfTheBoundingRectangle)
{
    // The rectangle starts at (1, 2) and measures 4 by 6, so its centre is (3, 5). The point (6,
    // 9) is off by 3 and 4, which gives 5. The point (3, -1) lies outside the rectangle, yet its
    // distance is still taken to the centre: 6, not the 3 to the top edge.
    const RecordingObject object(QRectF(1.0, 2.0, 4.0, 6.0));
    const struct
    {
        QPointF point;
        double distance;
    } cases[] = {{{3.0, 5.0}, 0.0}, {{6.0, 9.0}, 5.0}, {{0.0, 5.0}, 3.0}, {{3.0, -1.0}, 6.0}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(object.distanceTo(c.point), c.distance);
}

TEST(GIObjectTest, HighlightGivesOneRedGlowAndUnhighlightRemovesIt)
{
    RecordingObject object;
    EXPECT_FALSE(object.isActive());
    EXPECT_EQ(object.zValue(), 1.0);

    object.highlight();
    // A QPointer turns null when its object is deleted, so the test does not depend on comparing
    // addresses, which a new effect could reuse.
    const QPointer<QGraphicsEffect> first = object.graphicsEffect();
    object.highlight();
    // The first glow was deleted, not stacked under the second.
    EXPECT_TRUE(first.isNull());
    const auto* glow = qobject_cast<QGraphicsDropShadowEffect*>(object.graphicsEffect());
    ASSERT_NE(glow, nullptr);
    EXPECT_EQ(glow->color(), QColor(Qt::red));
    EXPECT_EQ(glow->blurRadius(), 8.0);
    EXPECT_EQ(glow->offset(), QPointF(0.0, 0.0));
    EXPECT_TRUE(glow->isEnabled());

    object.unhighlight();
    EXPECT_EQ(object.graphicsEffect(), nullptr);
}

TEST(GIVector2DListTest, ThePathRunsThroughThePointsInOrder)
{
    const struct
    {
        const char* name;
        QList<Vector2d> points;
    } cases[] = {
        {"no points", {}},
        {"one point: a move only", {{1.5, 2.5}}},
        {"three points", {{0.0, 0.0}, {1.0, 0.5}, {2.0, -0.5}}},
    };
    InspectableList list;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One list serves all cases, so resetList has to replace the earlier points; if it
        // appended them, the third case would count four elements instead of three.
        list.resetList(c.points);
        const QPainterPath path = list.path();
        ASSERT_EQ(path.elementCount(), c.points.size());
        for (int i = 0; i < path.elementCount(); ++i) {
            const QPainterPath::Element element = path.elementAt(i);
            EXPECT_EQ(element.type, i == 0 ? QPainterPath::MoveToElement : QPainterPath::LineToElement);
            EXPECT_EQ(QPointF(element), QPointF(c.points[i].x, c.points[i].y));
        }
        EXPECT_EQ(list.boundingRect(), list.path().controlPointRect());
    }
}

TEST(GIVector2DListTest, APolylineIsGreenWithTheGivenWidthOrACosmeticOnePixelPen)
{
    const InspectableList built({{0.0, 0.0}, {3.0, 4.0}}, 0.02);
    EXPECT_EQ(built.path().elementCount(), 2);
    EXPECT_EQ(built.pathPen().color(), QColor(Qt::green));
    EXPECT_EQ(built.pathPen().widthF(), 0.02);
    EXPECT_EQ(built.zValue(), 1.0);

    // The pen starts 0.5 wide so that resetPenWidth has a width to undo. The colour is set before
    // the reset, which shows that the reset keeps it.
    InspectableList list({{0.0, 0.0}, {3.0, 4.0}}, 0.5);
    list.setColor(Qt::white);
    list.resetPenWidth();
    EXPECT_EQ(list.pathPen().color(), QColor(Qt::white));
    EXPECT_TRUE(list.pathPen().isCosmetic());
    // A cosmetic pen adds nothing to the extent in scene units.
    EXPECT_EQ(list.boundingRect(), QRectF(0.0, 0.0, 3.0, 4.0));
}

} // namespace
} // namespace krv::test
