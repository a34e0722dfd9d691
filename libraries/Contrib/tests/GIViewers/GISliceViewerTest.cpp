/*
 * Drives a slice viewer through its public calls and checks what its scene shows, which slice it
 * announces and who keeps its objects alive. A stack is set first, objects are then attached to
 * slice indices, and only activating a slice makes its image and objects visible. Objects can be
 * attached to slices, to the viewer as a whole, or to both, and many tests turn on which of these
 * links a call cuts. Ownership is shared through QSharedPointer, so an object that has left the
 * viewer is recognised by its null scene pointer.
 */
#include "GIViewers/GISliceViewer.h"

#include "GIViewers/GIVector2DList.h"

#include "ExceptionText.h"
#include "StdoutCapture.h"
#include "ViewerTestSupport.h"

#include "Base/Exception.h"

#include <QPointer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <vector>

namespace krv::test {
namespace {

using ObjectPtr = QSharedPointer<RecordingObject>;

// Slice k is filled with the value 40 k + 20.
QList<ConstImagePtr> stack(int count, int columns = 16, int rows = 12, double spacingX = 0.5,
                           double spacingY = 0.25)
{
    QList<ConstImagePtr> slices;
    for (int k = 0; k < count; ++k)
        slices.append(flatImage(columns, rows, spacingX, spacingY, 40 * k + 20));
    return slices;
}

// Objects as the views create them: hidden until their slice is shown.
ObjectPtr hiddenObject()
{
    auto object = ObjectPtr::create();
    // Starting hidden means that a later visible state can only come from the viewer showing the
    // object's slice.
    object->setVisible(false);
    return object;
}

// The two hint lines are the viewer's only polylines.
std::vector<GIVector2DList*> hintLines(const GISliceViewer& viewer)
{
    // The scene hands out base item pointers, so the cast picks out the polylines. The result
    // holds plain pointers without ownership, to be used only while the viewer lives.
    std::vector<GIVector2DList*> lines;
    for (QGraphicsItem* item : viewer.scene()->items())
        if (auto* line = dynamic_cast<GIVector2DList*>(item))
            lines.push_back(line);
    return lines;
}

// Both lines stay in the scene while hidden, so an empty result means that none is shown, not that
// none exists. The rectangles are in item coordinates, which match scene positions as long as the
// lines themselves are not moved.
std::vector<QRectF> visibleHintLines(const GISliceViewer& viewer)
{
    std::vector<QRectF> shown;
    for (const GIVector2DList* line : hintLines(viewer))
        if (line->isVisible())
            shown.push_back(line->boundingRect());
    return shown;
}

// The result keeps the order of the argument, so entry k answers for the object attached to slice
// k.
std::vector<bool> visibility(const std::vector<ObjectPtr>& objects)
{
    std::vector<bool> visible;
    for (const ObjectPtr& object : objects)
        visible.push_back(object->isVisible());
    return visible;
}

TEST(GISliceViewerTest, AStackShowsNothingUntilASliceIsActivatedThenOnlyThatSlicesObjects)
{
    GISliceViewer viewer;
    QSignalSpy activeSlice(&viewer, &GISliceViewer::activeSliceChanged);
    const QList<ConstImagePtr> slices = stack(5);
    viewer.setSlices(slices);
    EXPECT_EQ(activeSlice.count(), 0);
    EXPECT_FALSE(viewer.getImage());

    std::vector<ObjectPtr> objects;
    for (int k = 0; k < 5; ++k) {
        objects.push_back(hiddenObject());
        viewer.addSliceObject(objects.back(), k);
    }
    viewer.setActiveSlice(2);
    ASSERT_EQ(activeSlice.count(), 1);
    EXPECT_EQ(activeSlice.at(0).at(0).toInt(), 2);
    EXPECT_EQ(viewer.getImage(), slices[2]);
    EXPECT_EQ(visibility(objects), (std::vector<bool>{false, false, true, false, false}));

    // The object is activated by hand here, so that the later inactive state is an effect of
    // leaving slice 2 and not just the initial state.
    objects[2]->setActive(true);
    viewer.setActiveSlice(4);
    EXPECT_EQ(activeSlice.at(1).at(0).toInt(), 4);
    EXPECT_EQ(viewer.getImage(), slices[4]);
    EXPECT_EQ(visibility(objects), (std::vector<bool>{false, false, false, false, true}));
    // The slice left behind is also deactivated.
    EXPECT_FALSE(objects[2]->isActive());
}

TEST(GISliceViewerTest, AnIndexOutsideTheStackShowsNothingAndAnnouncesNoSlice)
{
    // With five slices the valid indices are 0 to 4: 5 is the first one past the end, 7 lies
    // further out and -1 lies below the start.
    for (const int index : {5, 7, -1}) {
        SCOPED_TRACE(index);
        GISliceViewer viewer;
        viewer.setSlices(stack(5));
        const ObjectPtr object = hiddenObject();
        viewer.addSliceObject(object, 2);
        viewer.setActiveSlice(2);
        object->setActive(true);
        // The spy is created after slice 2 was activated, so the single signal it counts belongs
        // to the index outside the stack.
        QSignalSpy activeSlice(&viewer, &GISliceViewer::activeSliceChanged);

        viewer.setActiveSlice(index);
        ASSERT_EQ(activeSlice.count(), 1);
        // The signal carries -1 for each of these indices, so a listener never receives 5 or 7 as
        // a slice number.
        EXPECT_EQ(activeSlice.at(0).at(0).toInt(), -1);
        EXPECT_EQ(viewer.getImageRect(), QRectF(0, 0, 0, 0));
        EXPECT_FALSE(object->isVisible());
        EXPECT_FALSE(object->isActive());
        // Without an active slice the row and column lines have no image to follow.
        viewer.setXHintLine(3);
        viewer.setYHintLine(3);
        EXPECT_TRUE(visibleHintLines(viewer).empty());
    }
}

TEST(GISliceViewerTest, ASliceWithoutImageShowsItsObjectsButIsNotActive)
{
    GISliceViewer viewer;
    QList<ConstImagePtr> slices = stack(3);
    slices[1].reset();
    viewer.setSlices(slices);
    const ObjectPtr object = hiddenObject();
    viewer.addSliceObject(object, 1);
    QSignalSpy activeSlice(&viewer, &GISliceViewer::activeSliceChanged);
    // Index 1 lies inside the stack, so the objects attached to it appear. The announced index
    // depends on the image as well, and without one it is -1.
    viewer.setActiveSlice(1);
    EXPECT_EQ(activeSlice.at(0).at(0).toInt(), -1);
    EXPECT_TRUE(object->isVisible());
}

TEST(GISliceViewerTest, HintLinesCrossTheImageAtScenePositionsOrThroughPixelCentres)
{
    GISliceViewer viewer;
    // 512 columns of 0.01 make the image 5.12 wide and 496 rows of 0.002 make it 0.992 high. Pixel
    // 0 has its centre at the origin, so the image begins half a pixel before it, at -0.005 and
    // -0.001.
    viewer.setSlices(stack(2, 512, 496, 0.01, 0.002));
    viewer.setActiveSlice(1);
    ASSERT_EQ(hintLines(viewer).size(), 2u);
    EXPECT_TRUE(visibleHintLines(viewer).empty());

    // The image covers x from -0.005 to 5.115 and y from -0.001 to 0.991.
    const double left = -0.005, width = 5.12, top = -0.001, height = 0.992;
    // The argument type selects the overload: an int is a pixel index, a double is a scene
    // position. Column 511 therefore lies at 511 * 0.01 = 5.11 and row 100 at 100 * 0.002 = 0.2,
    // while 1.2345 and 0.5 are used as they are. The Y line is vertical and has no width; the X
    // line is horizontal and has no height.
    const struct
    {
        const char* name;
        void (*draw)(GISliceViewer&);
        QRectF line;
    } cases[] = {
        {"column 0", [](GISliceViewer& v) { v.setYHintLine(0); }, QRectF(0.0, top, 0.0, height)},
        {"column 511", [](GISliceViewer& v) { v.setYHintLine(511); }, QRectF(5.11, top, 0.0, height)},
        {"row 100", [](GISliceViewer& v) { v.setXHintLine(100); }, QRectF(left, 0.2, width, 0.0)},
        {"x = 1.2345", [](GISliceViewer& v) { v.setYHintLine(1.2345); }, QRectF(1.2345, top, 0.0, height)},
        {"y = 0.5", [](GISliceViewer& v) { v.setXHintLine(0.5); }, QRectF(left, 0.5, width, 0.0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Activating a slice hides both lines, even when it is the current slice. Without this,
        // the column line of the second case would still be visible in the row case, and two lines
        // would be counted instead of one.
        viewer.setActiveSlice(1);
        c.draw(viewer);
        const std::vector<QRectF> shown = visibleHintLines(viewer);
        ASSERT_EQ(shown.size(), 1u);
        // The positions are products of spacings such as 0.01 that have no exact binary form, so
        // they are compared with a tolerance.
        EXPECT_NEAR(shown[0].x(), c.line.x(), 1e-12);
        EXPECT_NEAR(shown[0].y(), c.line.y(), 1e-12);
        EXPECT_NEAR(shown[0].width(), c.line.width(), 1e-12);
        EXPECT_NEAR(shown[0].height(), c.line.height(), 1e-12);
    }
    viewer.setXHintLine(10);
    viewer.setYHintLine(10);
    EXPECT_EQ(visibleHintLines(viewer).size(), 2u);
    viewer.setActiveSlice(0);
    EXPECT_TRUE(visibleHintLines(viewer).empty());
}

TEST(GISliceViewerTest, AnObjectIsListedOncePerSliceAndMayBelongToSeveralSlices)
{
    GISliceViewer viewer;
    viewer.setSlices(stack(3));
    const ObjectPtr shared = hiddenObject();
    viewer.addSliceObject(shared, 0);
    // The repeated call is accepted without an error but must not add a second entry.
    viewer.addSliceObject(shared, 0);
    viewer.addSliceObject(shared, 2);

    viewer.setActiveSlice(0);
    EXPECT_TRUE(shared->isVisible());
    press(viewer.viewport(), {5, 5});
    release(viewer.viewport(), {5, 5});
    // A second entry for slice 0 would deliver the same press twice, so one recorded press shows
    // that the duplicate was dropped.
    EXPECT_EQ(shared->downs.size(), 1);
    viewer.setActiveSlice(1);
    EXPECT_FALSE(shared->isVisible());
    viewer.setActiveSlice(2);
    EXPECT_TRUE(shared->isVisible());

    // Removing it from one slice leaves it in the scene for the other, and a
    // viewer-wide object stays when it leaves a slice.
    viewer.removeSliceObject(shared, 0);
    EXPECT_EQ(shared->scene(), viewer.scene());
    // Going to slice 0 and back makes the viewer hide the object and show it again, which works
    // only if slice 2 still lists it.
    viewer.setActiveSlice(0);
    viewer.setActiveSlice(2);
    EXPECT_TRUE(shared->isVisible());
    const ObjectPtr viewerWide = ObjectPtr::create();
    viewer.addGIObject(viewerWide);
    viewer.addSliceObject(viewerWide, 1);
    // The shared object was known only through its slices, so it leaves the scene. The other one
    // was also added to the viewer itself, and that link survives.
    viewer.clearSliceObjects();
    EXPECT_EQ(shared->scene(), nullptr);
    EXPECT_EQ(viewerWide->scene(), viewer.scene());
}

TEST(GISliceViewerTest, SliceObjectsOutsideTheStackAreRefused)
{
    GISliceViewer viewer;
    viewer.setSlices(stack(5));
    const ObjectPtr object = hiddenObject();
    // The member pointer lets adding and removing run through the same check. Valid slices are 0
    // to 4, so 5 and -1 test both ends.
    const struct
    {
        const char* operation;
        int slice;
        void (GISliceViewer::*call)(GIObjectPtr, int);
    } cases[] = {
        {"krv::GISliceViewer::addSliceObject", 5, &GISliceViewer::addSliceObject},
        {"krv::GISliceViewer::addSliceObject", -1, &GISliceViewer::addSliceObject},
        {"krv::GISliceViewer::removeSliceObject", 5, &GISliceViewer::removeSliceObject},
        {"krv::GISliceViewer::removeSliceObject", -1, &GISliceViewer::removeSliceObject},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slice);
        // The message has to name the function that was called, for example
        // "krv::GISliceViewer::addSliceObject: slice 5 is not one of the 5 slices of the viewer."
        EXPECT_EQ(messageOf<InvalidArgument>([&] { (viewer.*c.call)(object, c.slice); }),
                  std::string(c.operation) + ": slice " + std::to_string(c.slice)
                      + " is not one of the 5 slices of the viewer.");
    }
    // A refused call must leave no trace: the object has not entered the scene, although its slice
    // was the only thing wrong.
    EXPECT_EQ(object->scene(), nullptr);
}

TEST(GISliceViewerTest, ThePressedMouseReachesEveryObjectOfTheShownSliceAndMovesReachAllSlices)
{
    GISliceViewer viewer;
    viewer.setSlices(stack(3));
    const ObjectPtr shown = hiddenObject();
    const ObjectPtr other = hiddenObject();
    const ObjectPtr viewerWide = ObjectPtr::create();
    viewer.addSliceObject(shown, 1);
    viewer.addSliceObject(other, 2);
    viewer.addGIObject(viewerWide);
    viewer.setActiveSlice(1);

    QWidget* viewport = viewer.viewport();
    // Three different points make each recorded position point to one event. The moves to c before
    // the press and to a after the release have no button held, and neither slice object records
    // them.
    const QPoint a(30, 40), b(80, 90), c(120, 60);
    move(viewport, c);
    press(viewport, a);
    move(viewport, b, Qt::LeftButton);
    release(viewport, c);
    move(viewport, a);

    // Slice objects are not filtered by their active flag: they ignore the
    // mouse themselves while inactive.
    EXPECT_EQ(shown->downs, QList<QPointF>{viewer.mapToScene(a)});
    EXPECT_EQ(shown->moves, QList<QPointF>{viewer.mapToScene(b)});
    EXPECT_EQ(shown->ups, QList<QPointF>{viewer.mapToScene(c)});
    EXPECT_TRUE(other->downs.isEmpty());
    EXPECT_EQ(other->moves, QList<QPointF>{viewer.mapToScene(b)});
    EXPECT_TRUE(other->ups.isEmpty());
    // Viewer-wide objects still need to be active.
    EXPECT_TRUE(viewerWide->downs.isEmpty());
}

TEST(GISliceViewerTest, ReinitSceneReleasesObjectsAndSlicesButKeepsTheHintLines)
{
    GISliceViewer viewer;
    viewer.setSlices(stack(3));
    const ObjectPtr sliceObject = hiddenObject();
    const ObjectPtr viewerWide = ObjectPtr::create();
    viewer.addSliceObject(sliceObject, 0);
    viewer.addGIObject(viewerWide);
    viewer.setActiveSlice(0);

    // The call reports its start and end on standard output, so the text is captured and compared
    // as part of its behaviour.
    const std::string output = stdoutOf([&] { viewer.reinitScene(); });
    EXPECT_EQ(output, "GISliceViewer::reinitScene()\nGISliceViewer::reinitScene() done\n");
    EXPECT_EQ(sliceObject->scene(), nullptr);
    EXPECT_EQ(viewerWide->scene(), nullptr);
    EXPECT_EQ(hintLines(viewer).size(), 2u);
    QSignalSpy activeSlice(&viewer, &GISliceViewer::activeSliceChanged);
    // Index 0 was valid before the reset. It now yields -1, because no slices are left.
    viewer.setActiveSlice(0);
    EXPECT_EQ(activeSlice.at(0).at(0).toInt(), -1);

    // The lines still work on the next stack.
    viewer.setSlices(stack(2));
    viewer.setActiveSlice(1);
    viewer.setYHintLine(0);
    EXPECT_EQ(visibleHintLines(viewer).size(), 1u);
}

TEST(GISliceViewerTest, RemovingAnObjectFromTheViewerTakesItOutOfEverySlice)
{
    GISliceViewer viewer;
    viewer.setSlices(stack(3));
    const ObjectPtr object = hiddenObject();
    viewer.addSliceObject(object, 0);
    viewer.addSliceObject(object, 2);
    // One call has to cut the links to both slice 0 and slice 2; a link left on slice 2 would show
    // the object again when that slice is activated below.
    viewer.removeGIObject(object);
    EXPECT_EQ(object->scene(), nullptr);
    viewer.setActiveSlice(2);
    EXPECT_FALSE(object->isVisible());

    const ObjectPtr cleared = hiddenObject();
    viewer.addSliceObject(cleared, 1);
    // Clearing the viewer's objects also covers those attached only to a slice, not just the ones
    // added with addGIObject.
    viewer.clearGIObjects();
    EXPECT_EQ(cleared->scene(), nullptr);
    // The stack itself stays.
    viewer.setActiveSlice(1);
    EXPECT_TRUE(viewer.getImage());
}

TEST(GISliceViewerTest, ANewStackReleasesTheObjectsOfTheOldOne)
{
    // Both objects are declared outside the block so that they outlive the viewer and can still be
    // examined after its destruction.
    const ObjectPtr sliceObject = hiddenObject();
    const ObjectPtr viewerWide = ObjectPtr::create();
    {
        GISliceViewer viewer;
        viewer.setSlices(stack(3));
        viewer.addSliceObject(sliceObject, 1);
        viewer.addGIObject(viewerWide);
        // This object is attached twice, to the viewer and to a slice. A new stack cuts only the
        // slice link, so it stays in the scene.
        viewer.addSliceObject(viewerWide, 2);
        viewer.setSlices(stack(4));
        EXPECT_EQ(sliceObject->scene(), nullptr);
        EXPECT_EQ(viewerWide->scene(), viewer.scene());
        // No slice of the new stack holds the old objects.
        viewer.setActiveSlice(1);
        // Index 1 exists in both stacks, so an object list carried over from the old stack would
        // make the object visible here.
        EXPECT_FALSE(sliceObject->isVisible());
    }
    // The viewer went without deleting the old object under its owner.
    EXPECT_EQ(sliceObject->scene(), nullptr);
    EXPECT_EQ(viewerWide->scene(), nullptr);
}

TEST(GISliceViewerTest, AVolumeIsShownSliceBySlice)
{
    const ImagePtr volume = Image::create(ImageBase::UInt8, {6, 4, 3}, {0.5, 0.25, 2.0});
    auto* voxels = static_cast<unsigned char*>(volume->getData());
    // A slice holds 6 * 4 = 24 voxels, and the integer division gives every voxel of one slice the
    // same value: 0, 50 and 100. Slice 2 starts at voxel 48, and 48 / 24 * 50 = 100 is the value
    // expected below.
    for (int i = 0; i < 6 * 4 * 3; ++i)
        voxels[i] = static_cast<unsigned char>(i / 24 * 50);
    GISliceViewer viewer;
    viewer.setVolume(volume);
    viewer.setActiveSlice(2);
    const ConstImagePtr shown = viewer.getImage();
    ASSERT_TRUE(shown);
    // The slice is still a three-dimensional image, with a depth of 1.
    EXPECT_EQ(shown->getDimensions(), Vector3<int>(6, 4, 1));
    EXPECT_EQ(static_cast<const unsigned char*>(shown->getData())[0], 100);
    // The rectangle starts half a voxel before the origin, at -0.5 / 2 and -0.25 / 2, and measures
    // 6 * 0.5 = 3 by 4 * 0.25 = 1.
    EXPECT_EQ(viewer.getImageRect(), QRectF(-0.25, -0.125, 3.0, 1.0));
}

TEST(GISliceViewerTest, DestructionLeavesListedObjectsToTheirOtherOwners)
{
    const ObjectPtr sliceObject = hiddenObject();
    const ObjectPtr viewerWide = ObjectPtr::create();
    auto lastShare = hiddenObject();
    // The watch does not own the object, so it can report the deletion without delaying it.
    const QPointer<RecordingObject> lastShareWatch(lastShare.data());
    {
        GISliceViewer viewer;
        viewer.show();
        viewer.setSlices(stack(3));
        viewer.addSliceObject(sliceObject, 1);
        viewer.addSliceObject(lastShare, 2);
        viewer.addGIObject(viewerWide);
        viewer.setActiveSlice(1);
        viewer.setXHintLine(2);
        // From here on the viewer holds the last share. The object must therefore be deleted
        // together with the viewer, while the two objects still shared outside are only taken out
        // of the scene.
        lastShare.reset();
    }
    EXPECT_EQ(sliceObject->scene(), nullptr);
    EXPECT_EQ(viewerWide->scene(), nullptr);
    EXPECT_TRUE(lastShareWatch.isNull());
}

TEST(GISliceViewerDeathTest, DeletingAHintLineOrASliceObjectFailsTheDeletionAssertion)
{
    // In this style the child process runs the test binary afresh instead of continuing from a
    // bare fork, which matters when the parent may already have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* const assertion = "You are not allowed to delete this object";
    EXPECT_DEATH(
        {
            GISliceViewer viewer;
            viewer.scene()->clear();
        },
        assertion);
    EXPECT_DEATH(
        {
            GISliceViewer viewer;
            viewer.setSlices(stack(2));
            const ObjectPtr object = hiddenObject();
            viewer.addSliceObject(object, 1);
            delete object.data();
        },
        assertion);
}

} // namespace
} // namespace krv::test
