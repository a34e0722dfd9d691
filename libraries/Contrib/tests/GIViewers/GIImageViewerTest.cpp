/*
 * Checks the base image viewer from outside: zoom and fit, wheel and drag, pixel positions, which
 * objects get the mouse, and who may delete scene items. Zoom is checked through the view scale,
 * which equals the zoom divided by the finer pixel spacing. Many tests use a shown viewer of known
 * size, because an image set while the viewer is hidden is fitted only when it is first shown. The
 * death test covers deletions that trip the guard, and the two tests after it cover removals that
 * must pass quietly.
 */
#include "GIViewers/GIImageViewer.h"

#include "ViewerTestSupport.h"

#include <QGraphicsPixmapItem>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace krv::test {
namespace {

// A shown viewer whose viewport is exactly the given size.
std::unique_ptr<GIImageViewer> shownViewer(int width, int height)
{
    auto viewer = std::make_unique<GIImageViewer>();
    // A frame would take its width from the viewport, which the fit calculations need at exactly
    // this size.
    viewer->setFrameShape(QFrame::NoFrame);
    viewer->resize(width, height);
    viewer->show();
    return viewer;
}

void expectViewScale(const GIImageViewer& viewer, double expected)
{
    // Both axes must agree: the view scales x and y alike even when the pixel spacings differ.
    EXPECT_NEAR(viewer.getViewScale().x, expected, 1e-9);
    EXPECT_NEAR(viewer.getViewScale().y, expected, 1e-9);
}

// One image and zoom range, with the view scale expected after the fit and after one further zoom
// request.
struct FitCase
{
    int columns;
    int rows;
    double spacingX;
    double spacingY;
    double zoomMinimum;
    double zoomMaximum;
    double fittedScale;   // of the view after the fit
    double probeZoom;     // asked for after the fit
    double probeScale;    // view scale that results
};

// Fitting leaves fitInView's scale and widens the zoom range to hold the
// fitted zoom (view scale times the finer spacing); the probe shows where
// the range ends now. A 104 x 104 viewport leaves 100 x 100 inside fitInView's margin.
TEST(GIImageViewerTest, FitShowsTheWholeImageAndWidensTheZoomRangeToHoldTheFittedZoom)
{
    // In the first case the width limits the scale to 100 / 50 = 2. The last image is 25 x 200
    // units, so its height gives 100 / 200 = 0.5; its probe of 100 is held at zoom 10, a view
    // scale of 40.
    const FitCase cases[] = {
        // 50 x 25 physical units fit at scale 2: zoom 2 * 0.25 = 0.5, below
        // the minimum 1, which drops to 0.5.
        {100, 100, 0.5, 0.25, 1.0, 10.0, 2.0, 0.1, 0.5 / 0.25},
        // Within the range nothing widens: zoom 0.1 is allowed.
        {100, 100, 0.5, 0.25, 0.1, 10.0, 2.0, 0.1, 0.1 / 0.25},
        // 10 x 10 units fit at scale 10: zoom 10 above the maximum 5, which
        // rises to 10.
        {10, 10, 1.0, 1.0, 0.1, 5.0, 10.0, 20.0, 10.0},
        // The finer axis is x here.
        {100, 400, 0.25, 0.5, 0.1, 10.0, 0.5, 100.0, 10.0 / 0.25},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.columns << " x " << c.rows << " spacing " << c.spacingX
                                        << ", " << c.spacingY);
        auto viewer = shownViewer(104, 104);
        // The range is set before the image, because it is the fit in setImage that must widen it.
        viewer->setZoomRange(c.zoomMinimum, c.zoomMaximum);
        viewer->setImage(flatImage(c.columns, c.rows, c.spacingX, c.spacingY), false);
        expectViewScale(*viewer, c.fittedScale);
        // Asking for a zoom at or beyond one end of the range makes that limit visible in the view
        // scale.
        viewer->setZoom(c.probeZoom);
        expectViewScale(*viewer, c.probeScale);
    }
}

// With a finer spacing of 0.25 a zoom of 1 is a view scale of 1 / 0.25 = 4. Asking for 20 is held
// at 10 and gives 40; asking for 0.01 is held at 0.1 and gives 0.4.
TEST(GIImageViewerTest, ZoomIsClampedToTheRangeAndShowsOneFineSpacingStepPerPixelAtOne)
{
    auto viewer = shownViewer(104, 104);
    viewer->setImage(flatImage(100, 100, 0.5, 0.25), false);
    viewer->setZoomRange(0.1, 10.0);
    const struct
    {
        double zoom;
        double viewScale;
    } cases[] = {{1.0, 4.0}, {2.0, 8.0}, {20.0, 40.0}, {0.01, 0.4}, {10.0, 40.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zoom);
        viewer->setZoom(c.zoom);
        expectViewScale(*viewer, c.viewScale);
    }
}

TEST(GIImageViewerTest, ZoomBeforeAnyImageLeavesTheViewAsItIs)
{
    // No spacing to scale by yet: the transform must not become infinite.
    auto viewer = shownViewer(104, 104);
    viewer->setZoom(3.0);
    EXPECT_TRUE(viewer->transform().isIdentity());
}

// The factor is 1 + delta / 500: a delta of 120 gives 1.24 and -120 gives 0.76. Two notches in one
// event add up to 1 + 240 / 500 = 1.48 instead of multiplying to 1.5376. From 9.0 a notch would
// reach 11.16 and from 0.12 it would fall to 0.0912, so both meet the limits.
TEST(GIImageViewerTest, AWheelNotchScalesTheZoomByAFifthOfItsEighthsOfADegree)
{
    const struct
    {
        double startZoom;
        int delta;
        double zoom;
    } cases[] = {
        {1.0, 120, 1.24},  {1.0, -120, 0.76},  {2.0, 120, 2.48},  {1.0, 240, 1.48},
        {9.0, 120, 10.0},  // clamped to the maximum
        {0.12, -120, 0.1}, // clamped to the minimum
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.startZoom << " by " << c.delta);
        auto viewer = shownViewer(104, 104);
        viewer->setImage(flatImage(100, 100, 0.5, 0.25), false);
        viewer->setZoomRange(0.1, 10.0);
        viewer->setWheelZoomEnabled(true);
        viewer->setZoom(c.startZoom);
        wheel(viewer->viewport(), {50, 50}, c.delta);
        expectViewScale(*viewer, c.zoom / 0.25);
    }
}

TEST(GIImageViewerTest, WithoutWheelZoomTheWheelNeitherZoomsNorScrolls)
{
    auto viewer = shownViewer(104, 104);
    viewer->setImage(flatImage(100, 100, 1.0, 1.0), false);
    // At scale 4 the image covers 400 pixels in a viewport of 104, so there is room to scroll and
    // an unwanted scroll would show.
    viewer->setZoom(4.0);
    const QTransform before = viewer->transform();
    // The scene point at the centre reveals scrolling, which leaves transform() unchanged.
    const QPointF sceneAtCentre = viewer->mapToScene(52, 52);
    wheel(viewer->viewport(), {52, 52}, 120);
    wheel(viewer->viewport(), {52, 52}, -360);
    EXPECT_EQ(viewer->transform(), before);
    EXPECT_EQ(viewer->mapToScene(52, 52), sceneAtCentre);
}

TEST(GIImageViewerTest, HandDragPanningKeepsTheScenePointUnderTheCursor)
{
    auto viewer = shownViewer(200, 200);
    viewer->setDraggingEnabled(true);
    viewer->setImage(flatImage(100, 100, 1.0, 1.0), true);
    // 400 pixels of image in a viewport of 200 give the drags room; at a scroll limit the point
    // would slip from under the cursor.
    viewer->setZoom(4.0);
    QWidget* viewport = viewer->viewport();

    const QPoint grabbed(100, 100);
    const QPointF underCursor = viewer->mapToScene(grabbed);
    press(viewport, grabbed);
    // The moves go right and down, then left and up, then almost back to the start, so errors that
    // pile up over several moves would show too.
    for (const QPoint at : {QPoint(130, 115), QPoint(60, 70), QPoint(101, 99)}) {
        SCOPED_TRACE(testing::Message() << at.x() << ", " << at.y());
        move(viewport, at, Qt::LeftButton);
        const QPointF now = viewer->mapToScene(at);
        EXPECT_NEAR(now.x(), underCursor.x(), 1e-9);
        EXPECT_NEAR(now.y(), underCursor.y(), 1e-9);
    }
    release(viewport, {101, 99});

    // Without panning a drag leaves the view where it is.
    viewer->setDraggingEnabled(false);
    const QPointF fixed = viewer->mapToScene(QPoint(0, 0));
    press(viewport, {100, 100});
    move(viewport, {150, 140}, Qt::LeftButton);
    release(viewport, {150, 140});
    EXPECT_EQ(viewer->mapToScene(QPoint(0, 0)), fixed);
}

TEST(GIImageViewerTest, PixelCentresLieAtMultiplesOfTheSpacingInTheScene)
{
    auto viewer = shownViewer(400, 400);
    // Before an image is set the scale is 1 on both axes and the rectangle is empty.
    EXPECT_EQ(viewer->getImageScale(), Vector2d(1.0, 1.0));
    EXPECT_EQ(viewer->getImageRect(), QRectF(0, 0, 0, 0));

    // The grey values run from 10 for the first pixel to 20 * 11 + 10 = 230 for the last, so each
    // pixel differs and a swapped or shifted one is caught.
    const ConstImagePtr image = greyImage(4, 3, 2.0, 1.0, [](int c, int r) { return 20 * (c + 4 * r) + 10; });
    viewer->setImage(image, false);
    EXPECT_EQ(viewer->getImageScale(), Vector2d(2.0, 1.0));
    // The image edge lies half a pixel before the first centre: -2 / 2 = -1 and -1 / 2 = -0.5. The
    // size is 4 * 2 = 8 by 3 * 1 = 3.
    EXPECT_EQ(viewer->getImageRect(), QRectF(-1.0, -0.5, 8.0, 3.0));

    const QImage shown = viewer->viewport()->grab().toImage();
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            SCOPED_TRACE(testing::Message() << "pixel " << c << ", " << r);
            const QPoint centre = viewer->mapFromScene(QPointF(c * 2.0, r * 1.0));
            EXPECT_EQ(qGray(shown.pixel(centre)), 20 * (c + 4 * r) + 10);
        }
    }
    // Outside the image the light grey background.
    const QPoint outside = viewer->mapFromScene(QPointF(-1.0, 3.5));
    // The bottom edge is at -0.5 + 3 = 2.5, so y = 3.5 lies one unit below the image.
    EXPECT_EQ(QColor(shown.pixel(outside)), QColor(Qt::lightGray));
}

TEST(GIImageViewerTest, ANullImageClearsTheViewWithoutSignalAndKeepsTheZoom)
{
    auto viewer = shownViewer(104, 104);
    QSignalSpy imageSet(viewer.get(), &GIImageViewer::imageSet);
    const ConstImagePtr image = flatImage(100, 100, 0.5, 0.25);
    viewer->setImage(image, false);
    ASSERT_EQ(imageSet.count(), 1);
    EXPECT_EQ(imageSet.at(0).at(0).value<ConstImagePtr>(), image);

    viewer->setZoom(3.0);
    const QTransform zoomed = viewer->transform();
    // The view reset asked for here has no effect without an image, so the transform must stay as
    // zoomed.
    viewer->setImage(ConstImagePtr(), true);
    EXPECT_EQ(imageSet.count(), 1);
    EXPECT_EQ(viewer->getImageRect(), QRectF(0, 0, 0, 0));
    EXPECT_TRUE(viewer->scene()->items().isEmpty());
    EXPECT_FALSE(viewer->getImage());
    EXPECT_EQ(viewer->transform(), zoomed);
}

// Zoom 3 is a view scale of 3 / 0.25 = 12, which must survive the second image unless resetView is
// true.
TEST(GIImageViewerTest, WithPanningANewImageKeepsTheViewUnlessAResetIsAsked)
{
    for (const bool resetView : {false, true}) {
        SCOPED_TRACE(resetView);
        auto viewer = shownViewer(104, 104);
        viewer->setDraggingEnabled(true);
        viewer->setImage(flatImage(100, 100, 0.5, 0.25), true);
        expectViewScale(*viewer, 2.0);
        viewer->setZoom(3.0);
        // 20 x 20 units fit at scale 5.
        viewer->setImage(flatImage(40, 80, 0.5, 0.25), resetView);
        expectViewScale(*viewer, resetView ? 5.0 : 3.0 / 0.25);
    }
}

TEST(GIImageViewerTest, AnImageSetWhileHiddenIsFittedWhenFirstShownOnly)
{
    GIImageViewer viewer;
    viewer.setFrameShape(QFrame::NoFrame);
    viewer.resize(104, 104);
    viewer.setImage(flatImage(100, 100, 0.5, 0.25), false);
    // Nothing is fitted while the viewer is hidden, so the transform is still the identity.
    EXPECT_TRUE(viewer.transform().isIdentity());
    viewer.show();
    expectViewScale(viewer, 2.0);

    // The fit belongs to the first show: after hiding and showing again, the zoom of 3 stays.
    viewer.setZoom(3.0);
    viewer.hide();
    viewer.show();
    expectViewScale(viewer, 3.0 / 0.25);
}

TEST(GIImageViewerTest, OnlyActiveObjectsGetTheMouseAndMovesOnlyWhileTheButtonIsDown)
{
    auto viewer = shownViewer(200, 200);
    viewer->setImage(flatImage(100, 100, 0.5, 0.5), false);
    auto active = QSharedPointer<RecordingObject>::create();
    auto inactive = QSharedPointer<RecordingObject>::create();
    // Only this object is made active; the other is listed as well but must record nothing.
    active->setActive(true);
    viewer->addGIObject(active);
    viewer->addGIObject(active); // kept once: one event per press
    viewer->addGIObject(inactive);
    EXPECT_EQ(viewer->scene()->items().count(active.data()), 1);

    QWidget* viewport = viewer->viewport();
    // Four different points, so that each recorded position tells which event it came from.
    const QPoint a(20, 30), b(60, 70), c(90, 40), d(10, 10);
    // The first and last moves have no button down and must not be recorded; only the move to b
    // counts.
    move(viewport, d);
    press(viewport, a);
    move(viewport, b, Qt::LeftButton);
    release(viewport, c);
    move(viewport, d);

    const QList<QPointF> downs{viewer->mapToScene(a)};
    const QList<QPointF> moves{viewer->mapToScene(b)};
    const QList<QPointF> ups{viewer->mapToScene(c)};
    EXPECT_EQ(active->downs, downs);
    EXPECT_EQ(active->moves, moves);
    EXPECT_EQ(active->ups, ups);
    EXPECT_TRUE(inactive->downs.isEmpty() && inactive->moves.isEmpty() && inactive->ups.isEmpty());

    // A removed object hears nothing more.
    viewer->removeGIObject(active);
    EXPECT_EQ(active->scene(), nullptr);
    press(viewport, a);
    // The one entry is the press from before the removal.
    EXPECT_EQ(active->downs.size(), 1);
    release(viewport, a);
}

// Each way of deleting a guarded item behind the viewer's back ends the
// program with the deletion assertion.
TEST(GIImageViewerDeathTest, DeletingAGuardedItemFailsTheDeletionAssertion)
{
    // The threadsafe style starts the test program afresh for the child instead of only forking,
    // which suits a process that may already run several threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* const assertion = "You are not allowed to delete this object, it's creation and "
                                  "deletion is managed by the viewer!";
    // Each death statement builds its own viewer in the child process, with one image item and one
    // object, both guarded.
    const auto withObject = [](auto deleteIt) {
        GIImageViewer viewer;
        viewer.setImage(flatImage(8, 8, 1.0, 1.0), false);
        auto object = QSharedPointer<RecordingObject>::create();
        viewer.addGIObject(object);
        deleteIt(viewer, object);
    };
    EXPECT_DEATH(withObject([](GIImageViewer&, const QSharedPointer<RecordingObject>& object) {
                     delete object.data();
                 }),
                 assertion);
    EXPECT_DEATH(withObject([](GIImageViewer& viewer, const QSharedPointer<RecordingObject>&) {
                     // This picks out the item that shows the image, which is guarded like the
                     // objects.
                     for (QGraphicsItem* item : viewer.scene()->items())
                         if (qgraphicsitem_cast<QGraphicsPixmapItem*>(item))
                             delete item;
                 }),
                 assertion);
    // Listed objects must be removed before the scene is rebuilt.
    EXPECT_DEATH(withObject([](GIImageViewer& viewer, const QSharedPointer<RecordingObject>&) {
                     viewer.reinitScene();
                 }),
                 assertion);
    EXPECT_DEATH(withObject([](GIImageViewer& viewer, const QSharedPointer<RecordingObject>&) {
                     // Clearing a scene deletes the items it holds, the guarded ones among them.
                     viewer.scene()->clear();
                 }),
                 assertion);
}

// The counterpart of the death test: after removal or clearing by the viewer, dropping the last
// share deletes an object without tripping the guard.
TEST(GIImageViewerTest, TheViewersOwnRemovalsLeaveItemsToBeDeletedQuietly)
{
    GIImageViewer viewer;
    auto removed = QSharedPointer<RecordingObject>::create();
    auto cleared = QSharedPointer<RecordingObject>::create();
    // The QPointers turn null when their objects are deleted, which also proves that the viewer
    // kept no share.
    const QPointer<RecordingObject> removedWatch(removed.data());
    const QPointer<RecordingObject> clearedWatch(cleared.data());
    viewer.addGIObject(removed);
    viewer.addGIObject(cleared);
    viewer.removeGIObject(removed);
    viewer.clearGIObjects();
    removed.reset();
    cleared.reset();
    EXPECT_TRUE(removedWatch.isNull());
    EXPECT_TRUE(clearedWatch.isNull());

    // The image item is replaced, cleared and rebuilt by the viewer alone.
    viewer.setImage(flatImage(8, 8, 1.0, 1.0), false);
    viewer.setImage(flatImage(4, 4, 1.0, 1.0), false);
    viewer.clearImage();
    EXPECT_TRUE(viewer.scene()->items().isEmpty());
    // clearImage takes only the item out of the scene; the image stays available, unlike after
    // setImage with a null image.
    EXPECT_TRUE(viewer.getImage());
    viewer.setImage(flatImage(4, 4, 1.0, 1.0), false);
    // With no object listed any more, the rebuild may run even while an image is shown.
    viewer.reinitScene();
    EXPECT_TRUE(viewer.scene()->items().isEmpty());
}

// The viewer holds a share in each listed object and gives it up on destruction: a last share
// deletes the object, while an object also held elsewhere lives on outside the scene.
TEST(GIImageViewerTest, DestructionLeavesListedObjectsToTheirOtherOwners)
{
    auto kept = QSharedPointer<RecordingObject>::create();
    auto lastShare = QSharedPointer<RecordingObject>::create();
    const QPointer<RecordingObject> lastShareWatch(lastShare.data());
    {
        auto viewer = shownViewer(100, 100);
        viewer->setImage(flatImage(8, 8, 1.0, 1.0), false);
        viewer->addGIObject(kept);
        viewer->addGIObject(lastShare);
        // From here the viewer is the sole owner of this object.
        lastShare.reset();
        ASSERT_FALSE(lastShareWatch.isNull());
    }
    EXPECT_TRUE(lastShareWatch.isNull());
    EXPECT_EQ(kept->scene(), nullptr);
    // Calling into the kept object exercises it after its viewer and scene are gone.
    kept->setActive(true);
}

} // namespace
} // namespace krv::test
