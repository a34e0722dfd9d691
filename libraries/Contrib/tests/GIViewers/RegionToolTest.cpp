/*
 * Plays mouse actions on a shown viewer and checks the polygons that a region tool announces and
 * draws. Most cases are rows of a table: each lists its steps, the polygons expected from them and
 * the position of each closing click. The steps go to the viewport as mouse events and reach the
 * tool because it has grabbed the mouse. Results are read in two ways, from the signals and from
 * the polygon item that the tool keeps as its child.
 */
#include "GIViewers/RegionTool.h"

#include "GIViewers/GIImageViewer.h"

#include "ViewerTestSupport.h"

#include <QGraphicsPolygonItem>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <vector>

namespace krv::test {
namespace {

// Hover and LeftDrag are both moves and differ only in whether the left button is held. Reset is
// not a mouse event but a direct call on the tool.
enum class Action { LeftClick, RightClick, Hover, LeftPress, LeftDrag, LeftRelease, Reset };

struct Step
{
    Action action;
    // Reset ignores this position; the table still fills it in.
    QPoint at;
};

struct Drawing
{
    const char* name;
    std::vector<Step> steps;
    // Every announced polygon, and the mouse position of the closing click.
    std::vector<QPolygonF> polygons;
    // Runs parallel to the polygons: entry i belongs to polygon i, so both lists need the same
    // length.
    std::vector<QPointF> closingPositions;
};

// A shown viewer with a region tool that grabs the mouse. The scene
// rectangle is fixed to the viewport, so viewport points are scene points.
struct DrawingViewer
{
    // The order matters: an item can grab the mouse only once it is in a scene, so the tool is
    // added first. The frame is removed because it would take space from the viewport, which would
    // then no longer match the 200 by 200 scene rectangle.
    DrawingViewer()
    {
        viewer.setFrameShape(QFrame::NoFrame);
        viewer.resize(200, 200);
        viewer.setSceneRect(QRectF(0, 0, 200, 200));
        viewer.show();
        viewer.scene()->addItem(&tool);
        tool.grabMouse();
    }

    // The polygon item the tool draws into.
    const QGraphicsPolygonItem* shown() const
    {
        // value(0) gives a null pointer when the tool has no child, and the cast passes it on, so
        // callers check for null.
        return qgraphicsitem_cast<QGraphicsPolygonItem*>(tool.childItems().value(0));
    }

    GIImageViewer viewer;
    // Declared after the viewer: it leaves the scene before the viewer goes.
    RegionTool tool;
};

TEST(RegionToolTest, ClicksAndDragsDrawAPolygonThatARightClickClosesAndAnnounces)
{
    const QPoint a(10, 10), b(50, 10), c(50, 60), d(5, 5);
    // Each expected polygon ends with its first point repeated. The position of the closing click
    // is not added by itself: a left click at A followed by a right click at C gives A, A, A, and
    // C appears only as the closing position.
    const Drawing drawings[] = {
        {"clicks at A, B and a right click at C: the following point is dropped",
         {{Action::LeftClick, a}, {Action::Hover, b}, {Action::LeftClick, b}, {Action::Hover, c},
          {Action::RightClick, c}},
         {QPolygonF({a, b, c, a})},
         {c}},
        {"one click: with two points nothing is dropped",
         {{Action::LeftClick, a}, {Action::RightClick, a}},
         {QPolygonF({a, a, a})},
         {a}},
        {"a second right click closes the same polygon again",
         {{Action::LeftClick, a}, {Action::Hover, b}, {Action::LeftClick, b}, {Action::Hover, c},
          {Action::RightClick, c}, {Action::RightClick, d}},
         {QPolygonF({a, b, c, a}), QPolygonF({a, b, c, a})},
         {c, d}},
        // The right click drops the last dragged point as the following point.
        {"free-hand: every move with the button held adds a point",
         {{Action::LeftPress, a}, {Action::LeftDrag, b}, {Action::LeftDrag, c},
          {Action::LeftDrag, d}, {Action::LeftRelease, d}, {Action::RightClick, d}},
         {QPolygonF({a, a, b, c, a})},
         {d}},
        {"a right click before any left click has nothing to close", {{Action::RightClick, a}}, {}, {}},
        {"a reset drops the polygon being drawn",
         {{Action::LeftClick, a}, {Action::Hover, b}, {Action::Reset, b}, {Action::RightClick, b}},
         {},
         {}},
        {"moves before the first click draw nothing",
         {{Action::Hover, b}, {Action::LeftClick, a}, {Action::RightClick, c}},
         {QPolygonF({a, a, a})},
         {c}},
    };
    for (const Drawing& expected : drawings) {
        SCOPED_TRACE(expected.name);
        // Each drawing gets a new viewer and tool, so no points or mouse state carry over from the
        // previous one.
        DrawingViewer drawing;
        RegionTool& tool = drawing.tool;
        // The signal has two overloads, with and without the closing position, and each needs its
        // own spy. Both have to fire once per closed polygon.
        QSignalSpy created(&tool, QOverload<QPolygonF>::of(&RegionTool::polygonCreated));
        QSignalSpy createdAt(&tool, QOverload<QPolygonF, QPointF>::of(&RegionTool::polygonCreated));

        QWidget* viewport = drawing.viewer.viewport();
        for (const Step& step : expected.steps) {
            switch (step.action) {
            case Action::LeftClick:
                press(viewport, step.at);
                release(viewport, step.at);
                break;
            case Action::RightClick:
                press(viewport, step.at, Qt::RightButton);
                release(viewport, step.at, Qt::RightButton);
                break;
            case Action::Hover: move(viewport, step.at); break;
            case Action::LeftPress: press(viewport, step.at); break;
            // The held button is what makes the tool add a point here; a plain hover only shifts
            // the last one.
            case Action::LeftDrag: move(viewport, step.at, Qt::LeftButton); break;
            case Action::LeftRelease: release(viewport, step.at); break;
            case Action::Reset: tool.resetPolygon(); break;
            }
        }

        // A wrong count ends the test here, before the loop would read spy entries that do not
        // exist.
        ASSERT_EQ(created.size(), int(expected.polygons.size()));
        ASSERT_EQ(createdAt.size(), int(expected.polygons.size()));
        for (std::size_t i = 0; i < expected.polygons.size(); ++i) {
            EXPECT_EQ(created.at(int(i)).at(0).value<QPolygonF>(), expected.polygons[i]);
            EXPECT_EQ(createdAt.at(int(i)).at(0).value<QPolygonF>(), expected.polygons[i]);
            EXPECT_EQ(createdAt.at(int(i)).at(1).toPointF(), expected.closingPositions[i]);
        }
        // What is shown is the last polygon announced, or nothing.
        ASSERT_NE(drawing.shown(), nullptr);
        EXPECT_EQ(drawing.shown()->polygon(),
                  expected.polygons.empty() ? QPolygonF() : expected.polygons.back());
    }
}

TEST(RegionToolTest, TheRubberBandEdgeFollowsTheMouseWhileDrawing)
{
    DrawingViewer drawing;
    QWidget* viewport = drawing.viewer.viewport();
    // The pointer is fetched once and read after every event, so the tool has to keep drawing into
    // this same item.
    const QGraphicsPolygonItem* shown = drawing.shown();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->pen().color(), QColor(Qt::green));
    EXPECT_TRUE(shown->pen().isCosmetic());
    EXPECT_EQ(shown->brush().color(), QColor(0, 200, 0, 100));

    press(viewport, {10, 10});
    release(viewport, {10, 10});
    // The click leaves two points and a hover moves the second, so the polygon still has two
    // points after both moves: the end at (40, 30) is replaced by (70, 20).
    move(viewport, {40, 30});
    EXPECT_EQ(shown->polygon(), QPolygonF(QVector<QPointF>{QPointF(10, 10), QPointF(40, 30)}));
    move(viewport, {70, 20});
    EXPECT_EQ(shown->polygon(), QPolygonF(QVector<QPointF>{QPointF(10, 10), QPointF(70, 20)}));
    // The tool draws through its child, so its own rectangle has to follow the child's as the
    // polygon changes.
    EXPECT_EQ(drawing.tool.boundingRect(), shown->boundingRect());
}

} // namespace
} // namespace krv::test
