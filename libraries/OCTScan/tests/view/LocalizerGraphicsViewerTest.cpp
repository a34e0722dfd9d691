// The localizer with its B-scan lines, the selection by mouse, the mask and
// the mask-editing dialog.

#include "view/EditMaskDialog.h"
#include "view/LocalizerGraphicsViewer.h"

#include "GeneratedScan.h"
#include "StdoutCapture.h"
#include "ViewerTestSupport.h"

#include "GIViewers/GIVector2DList.h"
#include "GIViewers/RegionTool.h"

#include <QGraphicsPathItem>
#include <QGraphicsPolygonItem>
#include <QGraphicsRectItem>
#include <QImage>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace krv::oct {
namespace {

using krv::test::ExportPattern;
using krv::test::press;
using krv::test::release;
using krv::test::stdoutOf;
using test::GeneratedScan;

// Builds one inner list per B-scan in the order of the truth, so that positions[b][a] in the tests
// below is A-scan a of B-scan b.
QList<QList<krv::Vector2d>> positionsOf(const krv::test::ExportTruth& truth)
{
    QList<QList<krv::Vector2d>> positions;
    for (const krv::test::BScanTruth& bScan : truth.bScans)
        positions.append(bScan.positions);
    return positions;
}

// Generated scans whose A-scans and B-scans lie several screen pixels apart
// on a 400-pixel view of a 4.8 mm localizer.
krv::test::ExportShape spreadOut(ExportPattern pattern)
{
    // The circle is a single B-scan of 24 A-scans; the volumes have 6 B-scans of 16 A-scans, so
    // their last valid indices are 5 and 15.
    const bool circle = pattern == ExportPattern::CircleClockwise;
    krv::test::ExportShape shape = test::shapeOf(pattern, circle ? 1 : 6, circle ? 24 : 16, 16);
    // At 400 pixels for 160 * 0.03 = 4.8 mm a millimetre takes about 83 pixels: neighbouring
    // A-scans of a volume lie 10 pixels apart and its B-scans 25. Closer spacings would let a
    // click that is a pixel off hit a neighbour.
    shape.lateralSpacing = 0.12;
    shape.bScanSpacing = 0.3;
    shape.localizerSize = 160;
    shape.localizerSpacing = 0.03;
    shape.origin = circle ? krv::Vector2d(2.4, 2.4) : krv::Vector2d(1.0, 1.0);
    shape.circleRadius = 1.2;
    return shape;
}

// Looks at the direct children of the item and returns the first path item among them, or null
// when there is none.
const QGraphicsPathItem* pathOf(const QGraphicsItem* item)
{
    for (QGraphicsItem* child : item->childItems())
        if (auto* path = qgraphicsitem_cast<QGraphicsPathItem*>(child))
            return path;
    return nullptr;
}

// The position lines of the scene, each with its drawn vertices.
struct Line
{
    QList<QPointF> vertices;
    QColor colour;
};

// Finds the position lines by their class and reads vertices and colour from the path item that
// each has as a child. The order is the scene's stacking order, so callers look a line up by its
// vertices and not by its index.
std::vector<Line> linesOf(const LocalizerGraphicsViewer& viewer)
{
    std::vector<Line> lines;
    for (QGraphicsItem* item : viewer.scene()->items(Qt::AscendingOrder)) {
        // dynamic_cast asks for the real class, whereas qgraphicsitem_cast would rely on the
        // number that the item's type() returns.
        if (!dynamic_cast<krv::GIVector2DList*>(item))
            continue;
        const QGraphicsPathItem* path = pathOf(item);
        Line line{{}, path->pen().color()};
        // Closing a subpath adds an element that leads back to the start, so a closed ring of 24
        // A-scans would show up here as 25 vertices.
        for (int i = 0; i < path->path().elementCount(); ++i)
            line.vertices.append(path->path().elementAt(i));
        lines.push_back(line);
    }
    return lines;
}

// The colour of the line through the B-scan's first A-scan.
QColor colourOf(const LocalizerGraphicsViewer& viewer, const QList<krv::Vector2d>& bScan)
{
    // value(0) gives a default point instead of an assertion when a line has no vertices.
    for (const Line& line : linesOf(viewer))
        if (line.vertices.value(0) == QPointF(bScan[0].x, bScan[0].y))
            return line.colour;
    // An invalid colour equals neither red nor green, so a missing line fails the caller's
    // comparison.
    return QColor();
}

// The A-scan cross: the only scaled polygon.
const QGraphicsPolygonItem* markerOf(const LocalizerGraphicsViewer& viewer)
{
    // The scene lists hidden items too, so a cross that is present but hidden is still found and
    // its visibility can be tested. The scale is compared exactly: whoever changes the cross's
    // size in the viewer must change it here as well.
    for (QGraphicsItem* item : viewer.scene()->items())
        if (auto* polygon = qgraphicsitem_cast<QGraphicsPolygonItem*>(item); polygon && polygon->scale() == 0.05)
            return polygon;
    return nullptr;
}

// The item that parents the mask polygons: a polygon item without a polygon.
const QGraphicsPolygonItem* maskGroupOf(const LocalizerGraphicsViewer& viewer)
{
    // The cross has a polygon of its own and the drawn mask polygons have a parent, so neither can
    // be taken for the group. Null means that the scene holds no such group.
    for (QGraphicsItem* item : viewer.scene()->items())
        if (auto* polygon = qgraphicsitem_cast<QGraphicsPolygonItem*>(item);
            polygon && polygon->polygon().isEmpty() && !polygon->parentItem())
            return polygon;
    return nullptr;
}

// Takes rectangles from the whole scene, at whatever depth. The mask test relies on the scanned
// area being the sole rectangle in it.
std::vector<const QGraphicsRectItem*> rectanglesOf(const LocalizerGraphicsViewer& viewer)
{
    std::vector<const QGraphicsRectItem*> rectangles;
    for (QGraphicsItem* item : viewer.scene()->items())
        if (auto* rectangle = qgraphicsitem_cast<QGraphicsRectItem*>(item))
            rectangles.push_back(rectangle);
    return rectangles;
}

// Reads the first argument of each recorded signal, in the order of emission. The result is a
// copy, so clearing the spy afterwards does not change it.
std::vector<int> intsOf(const QSignalSpy& spy)
{
    std::vector<int> values;
    for (const QList<QVariant>& call : spy)
        values.push_back(call.at(0).toInt());
    return values;
}

// Gives each test a fresh viewer on the screen and spies that record both selection signals from
// the start. The tests send their mouse events to the viewport and read the outcome from the
// spies, the scene and the active slice.
class ShownLocalizer : public ::testing::Test
{
protected:
    ShownLocalizer()
    {
        // A frame would take its width from the 400 pixels that the viewport should have.
        viewer.setFrameShape(QFrame::NoFrame);
        viewer.resize(400, 400);
        viewer.show();
    }

    // Rounds to a whole pixel and uses the view's current transformation, so it has to be called
    // after the scan is set.
    QPoint onScreen(const krv::Vector2d& position) const
    {
        return viewer.mapFromScene(QPointF(position.x, position.y));
    }

    // Press and release at one point, without a move between them. The selection is announced by
    // the press, and the release adds no signal of its own.
    void click(const QPoint& at)
    {
        press(viewer.viewport(), at);
        release(viewer.viewport(), at);
    }

    // Must stay above the spies: members are built in the order of declaration, and the spies
    // connect to the viewer as they are built.
    LocalizerGraphicsViewer viewer;
    QSignalSpy bScans{&viewer, &LocalizerGraphicsViewer::bScanSelected};
    QSignalSpy aScans{&viewer, &LocalizerGraphicsViewer::aScanSelected};
};

// One viewer is given the three scans in turn, without clearing it between them. The line count
// has to be 6, 6 and 1, so lines left over from the scan before would fail the test.
TEST_F(ShownLocalizer, ShowsTheLocalizerWithALineThroughTheAScansOfEveryBScan)
{
    for (ExportPattern pattern :
         {ExportPattern::VolumeHorizontal, ExportPattern::VolumeVertical, ExportPattern::CircleClockwise}) {
        const GeneratedScan generated(spreadOut(pattern));
        viewer.setOCT(generated.scan());
        const QList<QList<krv::Vector2d>> expected = positionsOf(generated.truth());

        EXPECT_EQ(viewer.getSliceCount(), expected.size());
        // -1 stands for no active B-scan, which is also why each line is expected in green below.
        EXPECT_EQ(viewer.getActiveSlice(), -1);
        EXPECT_EQ(viewer.getImage(), generated.scan()->getLocalizer()->getImage());
        const std::vector<Line> lines = linesOf(viewer);
        ASSERT_EQ(lines.size(), std::size_t(expected.size()));
        for (const QList<krv::Vector2d>& bScan : expected) {
            // An open path through every A-scan: a ring is not closed.
            QList<QPointF> vertices;
            for (const krv::Vector2d& p : bScan)
                vertices.append(QPointF(p.x, p.y));
            // Compares whole vertex lists, so a line with an A-scan missing, added or out of order
            // is not found. The order of the lines themselves does not matter.
            const auto found = std::find_if(lines.begin(), lines.end(),
                                            [&](const Line& line) { return line.vertices == vertices; });
            EXPECT_NE(found, lines.end());
            EXPECT_EQ(colourOf(viewer, bScan), QColor(Qt::green));
        }
    }
}

TEST_F(ShownLocalizer, AClickSelectsTheNearestBScanAndAScanOfEveryScanPattern)
{
    const struct
    {
        ExportPattern pattern;
        std::vector<std::pair<int, int>> targets; // (B-scan, A-scan), clicked in order
    } cases[] = {
        {ExportPattern::VolumeHorizontal, {{0, 0}, {3, 7}, {5, 15}, {2, 9}}},
        {ExportPattern::VolumeVertical, {{5, 0}, {1, 12}, {4, 3}}},
        {ExportPattern::CircleClockwise, {{0, 0}, {0, 6}, {0, 23}, {0, 17}}},
    };
    for (const auto& c : cases) {
        const GeneratedScan generated(spreadOut(c.pattern));
        const QList<QList<krv::Vector2d>> positions = positionsOf(generated.truth());
        viewer.setOCT(generated.scan());
        for (const auto& [b, a] : c.targets) {
            // Emptied before each click, so that the lists below hold the signals of this click
            // alone.
            bScans.clear();
            aScans.clear();
            const int before = viewer.getActiveSlice();
            // Slightly off the A-scan, as a hand clicks.
            click(onScreen(positions[b][a]) + QPoint(1, -1));
            // The B-scan is announced when it changes, the A-scan at each click. On the circle the
            // first click leads from -1 to 0 and is announced; the following ones stay on B-scan 0
            // and announce just A-scans 6, 23 and 17.
            EXPECT_EQ(intsOf(bScans), b == before ? std::vector<int>{} : std::vector<int>{b});
            EXPECT_EQ(intsOf(aScans), std::vector<int>{a});
            EXPECT_EQ(viewer.getActiveSlice(), b);
            for (int other = 0; other < positions.size(); ++other)
                EXPECT_EQ(colourOf(viewer, positions[other]), other == b ? QColor(Qt::red) : QColor(Qt::green));
            const QGraphicsPolygonItem* marker = markerOf(viewer);
            ASSERT_NE(marker, nullptr);
            EXPECT_TRUE(marker->isVisible());
            // The cross snaps to the A-scan's own position and does not stay at the clicked point,
            // which is a pixel off.
            EXPECT_EQ(marker->pos(), QPointF(positions[b][a].x, positions[b][a].y));
        }
    }
}

TEST_F(ShownLocalizer, ADragFollowsTheMouseAndAMoveWithoutButtonSelectsNothing)
{
    const GeneratedScan generated(spreadOut(ExportPattern::VolumeHorizontal));
    const QList<QList<krv::Vector2d>> positions = positionsOf(generated.truth());
    viewer.setOCT(generated.scan());

    krv::test::move(viewer.viewport(), onScreen(positions[2][4]));
    EXPECT_EQ(bScans.count() + aScans.count(), 0);
    EXPECT_EQ(viewer.getActiveSlice(), -1);

    press(viewer.viewport(), onScreen(positions[2][4]));
    krv::test::move(viewer.viewport(), onScreen(positions[2][5]), Qt::LeftButton);
    krv::test::move(viewer.viewport(), onScreen(positions[2][5]), Qt::LeftButton);
    krv::test::move(viewer.viewport(), onScreen(positions[3][5]), Qt::LeftButton);
    release(viewer.viewport(), onScreen(positions[3][5]));
    // The press announces B-scan 2, the two moves within it announce none, and the move to B-scan
    // 3 announces 3.
    EXPECT_EQ(intsOf(bScans), std::vector<int>({2, 3}));
    // Every event announces its A-scan, the same one too.
    EXPECT_EQ(intsOf(aScans), std::vector<int>({4, 5, 5, 5}));
}

TEST_F(ShownLocalizer, OfEquallyNearPositionsTheFirstBScanAndAScanWin)
{
    // Without an image and with a fixed scene rectangle, viewport points map
    // to scene points exactly.
    viewer.setSceneRect(QRectF(-200, -200, 400, 400));
    const QPoint at(150, 220);
    const QPointF p = viewer.mapToScene(at);
    // Positions are given as offsets from the scene point under the click, so the distances are
    // known and ties are real ones.
    const auto shifted = [&](double dx, double dy) { return krv::Vector2d(p.x() + dx, p.y() + dy); };
    // Three positions tie at distance 1: A-scans 1 and 2 of the first B-scan and A-scan 0 of the
    // second. The lower B-scan index wins, then the lower A-scan index.
    viewer.setSlicePositions({
        {shifted(-9, -9), shifted(-1, 0), shifted(1, 0), shifted(0, 3)},
        {shifted(0, -1), shifted(9, 9)},
    });
    click(at);
    EXPECT_EQ(intsOf(bScans), std::vector<int>{0});
    EXPECT_EQ(intsOf(aScans), std::vector<int>{1});

    bScans.clear();
    aScans.clear();
    // Three tie again, at distance 2. Here the winner has A-scan index 1 while the second B-scan
    // offers index 0, so the B-scan's order has to count before the A-scan's.
    viewer.setSlicePositions({{shifted(5, 5), shifted(0, 2)}, {shifted(0, -2), shifted(2, 0)}});
    click(at);
    // B-scan 0 is announced again although it was chosen before, because new slice positions leave
    // no B-scan active.
    EXPECT_EQ(intsOf(bScans), std::vector<int>{0});
    EXPECT_EQ(intsOf(aScans), std::vector<int>{1});
}

TEST_F(ShownLocalizer, ShowsTheActiveBScanInRedTheOthersInGreenAndTheAScanInWhite)
{
    const GeneratedScan generated(spreadOut(ExportPattern::VolumeHorizontal));
    viewer.setOCT(generated.scan());
    viewer.setActiveSlice(2);
    viewer.setActivePosition(8);
    // RGB32 pixels read back with full alpha, as qRgb() builds them, so whole pixel values can be
    // compared.
    const QImage shown = viewer.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint marker = onScreen(generated.truth().bScans[2].positions[8]);
    int red = 0;
    int green = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            const QRgb pixel = shown.pixel(x, y);
            // A comparison adds 0 or 1. Blended pixels at the edge of a line do not count, which
            // is why the limits below are lower bounds.
            red += pixel == qRgb(255, 0, 0);
            green += pixel == qRgb(0, 255, 0);
        }
    }
    // A line is 15 * 0.12 = 1.8 mm long, about 150 pixels; 100 leaves room for the cross and for
    // blended pixels.
    EXPECT_GT(red, 100);
    EXPECT_GT(green, 5 * 100);
    int white = 0;
    for (int dy = -5; dy <= 5; ++dy)
        for (int dx = -5; dx <= 5; ++dx)
            white += shown.pixel(marker + QPoint(dx, dy)) == qRgb(255, 255, 255);
    EXPECT_GT(white, 4);
}

TEST_F(ShownLocalizer, IndicesOutsideTheScanChangeNothing)
{
    const GeneratedScan generated(spreadOut(ExportPattern::VolumeHorizontal));
    viewer.setOCT(generated.scan());
    viewer.setActivePosition(3); // no B-scan active yet
    // The cross is not merely hidden here: no such item is in the scene yet.
    EXPECT_EQ(markerOf(viewer), nullptr);

    viewer.setActiveSlice(1);
    viewer.setActivePosition(3);
    EXPECT_EQ(stdoutOf([&] { viewer.setActiveSlice(6); }), "ERROR: index bigger than m_slicePositionsGI\n");
    viewer.setActiveSlice(-1);
    // 16 is one past the last A-scan, and 6 above one past the last B-scan. Neither these nor -1
    // may move the selection from B-scan 1, A-scan 3.
    viewer.setActivePosition(16);
    viewer.setActivePosition(-1);
    EXPECT_EQ(viewer.getActiveSlice(), 1);
    EXPECT_EQ(markerOf(viewer)->pos(), QPointF(generated.truth().bScans[1].positions[3].x,
                                               generated.truth().bScans[1].positions[3].y));
    EXPECT_TRUE(markerOf(viewer)->isVisible());
    // A new B-scan hides the cross until its A-scan is chosen.
    viewer.setActiveSlice(4);
    EXPECT_FALSE(markerOf(viewer)->isVisible());
}

TEST_F(ShownLocalizer, AScanThatCannotBeShownLeavesTheViewerEmpty)
{
    const GeneratedScan shown(spreadOut(ExportPattern::VolumeHorizontal));
    const GeneratedScan notLoaded(spreadOut(ExportPattern::VolumeVertical), false);
    viewer.setOCT(shown.scan());
    // The viewer clears itself before it looks at the new scan, so a refused scan also removes the
    // one shown before. The printed lines fix that order.
    EXPECT_EQ(stdoutOf([&] { viewer.setOCT(notLoaded.scan()); }),
              "LocalizerGraphicsViewer::clearOCT()\nLocalizerGraphicsViewer::setOCT OCTScan is not loaded\n");
    EXPECT_FALSE(notLoaded.scan()->isLoaded());
    EXPECT_EQ(viewer.getSliceCount(), 0);
    EXPECT_TRUE(viewer.scene()->items().isEmpty());

    // Shown once more, so that the null scan has something to clear.
    viewer.setOCT(shown.scan());
    EXPECT_EQ(stdoutOf([&] { viewer.setOCT(OCTScanPtr()); }),
              "LocalizerGraphicsViewer::clearOCT()\nLocalizerGraphicsViewer::setOCT OCTScan is null\n");
    EXPECT_TRUE(viewer.scene()->items().isEmpty());
    click(QPoint(200, 200));
    EXPECT_EQ(aScans.count(), 0);
}

TEST_F(ShownLocalizer, DrawsTheMaskPolygonsAndTheScannedAreaAndReplacesThemWithTheNextMask)
{
    const GeneratedScan generated(spreadOut(ExportPattern::VolumeHorizontal));
    viewer.setOCT(generated.scan());
    const SegmentationMaskPtr mask = generated.segment()->getSegmentationMask();
    const QPolygonF first({{1.2, 1.2}, {2.0, 1.2}, {2.0, 2.0}});
    const QPolygonF second({{2.2, 2.2}, {2.9, 2.2}, {2.9, 2.9}, {2.2, 2.9}});
    mask->addPolygon(first);
    mask->addPolygon(second);

    viewer.setMask(mask);
    const QGraphicsPolygonItem* group = maskGroupOf(viewer);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->childItems().size(), 2);
    for (int i = 0; i < 2; ++i) {
        const auto* polygon = qgraphicsitem_cast<QGraphicsPolygonItem*>(group->childItems()[i]);
        ASSERT_NE(polygon, nullptr);
        EXPECT_EQ(polygon->polygon(), i == 0 ? first : second);
        EXPECT_EQ(polygon->pen().color(), QColor(Qt::red));
        // A cosmetic pen keeps its width in pixels at each zoom, where a width in scene units
        // would grow with the picture.
        EXPECT_TRUE(polygon->pen().isCosmetic());
        EXPECT_EQ(polygon->brush().color(), QColor(200, 0, 0, 100));
        EXPECT_EQ(polygon->brush().style(), Qt::SolidPattern);
    }
    ASSERT_EQ(rectanglesOf(viewer).size(), 1u);
    EXPECT_EQ(rectanglesOf(viewer)[0]->rect(), mask->getBoundingRect());
    EXPECT_EQ(rectanglesOf(viewer)[0]->pen().color(), QColor(Qt::red));
    EXPECT_EQ(rectanglesOf(viewer)[0]->pen().widthF(), 0.01);
    EXPECT_EQ(rectanglesOf(viewer)[0]->brush().style(), Qt::NoBrush);

    // A null mask takes only the rectangle away.
    EXPECT_EQ(stdoutOf([&] { viewer.setMask(nullptr); }), "LocalizerGraphicsViewer::setMask\n--- mask is null!\n");
    EXPECT_TRUE(rectanglesOf(viewer).empty());
    // The polygons of the former mask stay until the next mask replaces them.
    EXPECT_EQ(maskGroupOf(viewer)->childItems().size(), 2);

    mask->clear();
    mask->addPolygon(second);
    viewer.setMask(mask);
    // One child and not three: the two polygons drawn before are gone.
    EXPECT_EQ(maskGroupOf(viewer)->childItems().size(), 1);
    EXPECT_EQ(rectanglesOf(viewer).size(), 1u);

    viewer.clearOCT();
    EXPECT_TRUE(viewer.scene()->items().isEmpty());
    EXPECT_EQ(viewer.getSliceCount(), 0);
    EXPECT_EQ(viewer.getActiveSlice(), -1);
}

TEST(EditMaskDialog, OffersTheLocalizerForDrawingAndAButtonToDeleteEveryMask)
{
    EditMaskDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), "Edit Mask");
    LocalizerGraphicsViewer* viewer = dialog.getLocalizerViewer();
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->parentWidget(), &dialog);
    EXPECT_EQ(viewer->dragMode(), QGraphicsView::NoDrag);
    // The dialog's own tool holds the mouse from the start. Without a grabber the cast yields null
    // as well, and the test fails.
    EXPECT_NE(dynamic_cast<krv::RegionTool*>(viewer->scene()->mouseGrabberItem()), nullptr);

    const QList<QPushButton*> buttons = dialog.findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons[0]->text(), "Delete All Masks");
    QSignalSpy cleared(&dialog, &EditMaskDialog::btnClearClicked);
    buttons[0]->click();
    EXPECT_EQ(cleared.count(), 1);
}

TEST(EditMaskDialog, ClicksDrawThePolygonOfTheHostsToolAndSelectNoScanPosition)
{
    // As the control panel does it: its own tool, added after the scan.
    const GeneratedScan generated(spreadOut(ExportPattern::VolumeHorizontal));
    EditMaskDialog dialog;
    LocalizerGraphicsViewer* viewer = dialog.getLocalizerViewer();
    viewer->setOCT(generated.scan());
    krv::RegionTool tool;
    viewer->scene()->addItem(&tool);
    dialog.resize(500, 400);
    dialog.show();
    // The scene sends mouse events to the item that grabbed last, so this tool takes them over
    // from the dialog's own.
    tool.grabMouse();

    // The signal is overloaded, so the variant with a polygon has to be named.
    QSignalSpy polygons(&tool, QOverload<QPolygonF>::of(&krv::RegionTool::polygonCreated));
    QSignalSpy aScans(viewer, &LocalizerGraphicsViewer::aScanSelected);
    QSignalSpy bScans(viewer, &LocalizerGraphicsViewer::bScanSelected);
    // Mapped after the dialog is shown, since the layout and with it the view's transformation can
    // change until then.
    const QPoint a = viewer->mapFromScene(QPointF(1.2, 1.2));
    const QPoint b = viewer->mapFromScene(QPointF(2.0, 1.2));
    const QPoint c = viewer->mapFromScene(QPointF(2.0, 2.0));
    press(viewer->viewport(), a);
    release(viewer->viewport(), a);
    krv::test::move(viewer->viewport(), b);
    press(viewer->viewport(), b);
    release(viewer->viewport(), b);
    krv::test::move(viewer->viewport(), c);
    // The left clicks at a and b set corners; the right click at c finishes the polygon, which is
    // announced once.
    press(viewer->viewport(), c, Qt::RightButton);
    release(viewer->viewport(), c, Qt::RightButton);
    EXPECT_EQ(polygons.count(), 1);
    EXPECT_EQ(aScans.count() + bScans.count(), 0);
    EXPECT_EQ(viewer->getActiveSlice(), -1);
    // Adding the tool gave it to the scene, which deletes its items. It lives on the stack here
    // and has to be taken back.
    viewer->scene()->removeItem(&tool);
}

} // namespace
} // namespace krv::oct
