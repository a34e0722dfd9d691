// The handles of the quad view: the bar that reports drags and hover, the
// box of zoom buttons along it and the touch button of the centre pieces.

#include "AppBase/QtQVSimpleSplitter.h"

#include "AppBase/QtDraggerButton.h"
#include "AppBase/QtQVSplitterFrame.h"
#include "QuadViewTestSupport.h"

#include <QFrame>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <vector>

using krv::test::moveHeld;
using krv::test::press;
using krv::test::release;

namespace {

// A shown widget for handles and bars to live on.
class Area : public ::testing::Test
{
protected:
    // Widgets put on the area count as visible only if the area is shown as well, in addition to
    // their own show().
    void SetUp() override
    {
        area.resize(400, 300);
        area.show();
    }

    // A handle with the three zoom buttons the quad view gives its outer
    // handles, placed and shown.
    QtQVSimpleSplitter* handleWithButtons(int orientation, int buttonPosition)
    {
        // The area owns the handle and deletes it at the end unless the test deletes it earlier.
        auto* handle = new QtQVSimpleSplitter(&area, orientation, buttonPosition);
        for (int i = 0; i < 3; ++i)
            handle->createButton(nullptr);
        return handle;
    }

    QWidget area;
};

using Bar = Area;

// A move counts when it has a part across the bar: orientation 0 needs a y above 0, orientation 1
// an x above 0, and 2 takes even 0, 0. Thus a bar of orientation 0 drops 20, 0 but reports 0, 7.
TEST_F(Bar, ReportsMovesAcrossItOnlyWhilePressed)
{
    struct Case
    {
        int orientation;
        QPoint to;
        bool reported;
    };
    const std::vector<Case> cases = {
        {0, {20, 30}, true}, {0, {20, 0}, false}, {0, {0, 7}, true},  {1, {30, 20}, true},
        {1, {0, 20}, false}, {1, {7, 0}, true},   {2, {0, 0}, true},  {2, {40, 3}, true},
    };
    for (const Case& c : cases) {
        QtQVSplitterFrame bar(&area, c.orientation);
        bar.setGeometry(10, 10, 100, 100);
        bar.show();
        QSignalSpy moves(&bar, SIGNAL(mmove(QPoint)));

        // The same move comes before, during and after the press, so a count of 1 means that one
        // of the three was reported.
        moveHeld(&bar, c.to);
        press(&bar, {5, 5});
        moveHeld(&bar, c.to);
        release(&bar, {5, 5});
        moveHeld(&bar, c.to);

        ASSERT_EQ(moves.count(), c.reported ? 1 : 0) << "orientation " << c.orientation << " to " << c.to.x()
                                                     << ", " << c.to.y();
        if (c.reported) {
            // The position is reported in global coordinates, so a receiver need not know where
            // the bar lies.
            EXPECT_EQ(moves.first().first().toPoint(), bar.mapToGlobal(c.to));
        }
    }
}

TEST_F(Bar, TellsOnceWhenThePointerComesAndGoes)
{
    QtQVSplitterFrame bar(&area, 1);
    QSignalSpy hover(&bar, SIGNAL(mOnWidget(bool)));
    // Repeated events of one kind are swallowed: enter, enter, leave, leave, enter gives true,
    // false, true.
    for (QEvent::Type type : {QEvent::Enter, QEvent::Enter, QEvent::Leave, QEvent::Leave, QEvent::Enter}) {
        QEvent event(type);
        QApplication::sendEvent(&bar, &event);
    }
    ASSERT_EQ(hover.count(), 3);
    EXPECT_TRUE(hover.at(0).first().toBool());
    EXPECT_FALSE(hover.at(1).first().toBool());
    EXPECT_TRUE(hover.at(2).first().toBool());
}

TEST_F(Bar, ShapeAndCursorFollowTheOrientationAndTheLockTakesTheCursor)
{
    struct Case
    {
        int orientation;
        int kept;
        QFrame::Shape shape;
        Qt::CursorShape cursor;
        int midLineWidth;
    };
    // Orientations outside 0 to 2 end up as 2, checked with 7 and -1. A horizontal line is dragged
    // up and down, hence its vertical size cursor, and a vertical line the other way round.
    for (const Case& c : std::vector<Case>{{0, 0, QFrame::HLine, Qt::SizeVerCursor, 4},
                                           {1, 1, QFrame::VLine, Qt::SizeHorCursor, 4},
                                           {7, 2, QFrame::Box, Qt::SizeAllCursor, 0},
                                           {-1, 2, QFrame::Box, Qt::SizeAllCursor, 0}}) {
        QtQVSplitterFrame bar(&area, c.orientation);
        EXPECT_EQ(bar.getOrientation(), c.kept) << c.orientation;
        EXPECT_EQ(bar.frameShape(), c.shape) << c.orientation;
        EXPECT_EQ(bar.frameShadow(), QFrame::Raised) << c.orientation;
        EXPECT_EQ(bar.midLineWidth(), c.midLineWidth) << c.orientation;
        EXPECT_EQ(bar.cursor().shape(), c.cursor) << c.orientation;

        bar.setLocked(true);
        // Qt clears WA_SetCursor when a widget gives up its own cursor, and the parent's shows
        // instead. Unlocking therefore has to set the cursor for the orientation again.
        EXPECT_FALSE(bar.testAttribute(Qt::WA_SetCursor)) << c.orientation;
        bar.setLocked(false);
        EXPECT_EQ(bar.cursor().shape(), c.cursor) << c.orientation;
    }
}

TEST_F(Bar, TheTouchButtonReportsMovesWhileHeldDown)
{
    QtDraggerButton button(&area, 0);
    button.setGeometry(50, 50, 40, 40);
    button.show();
    QSignalSpy moves(&button, SIGNAL(mouseMoved(QPoint)));

    moveHeld(&button, {10, 10});
    press(&button, {5, 5});
    // A y of 0 is dropped, as on a bar of orientation 0, so two of the three moves made while
    // pressed are reported.
    moveHeld(&button, {10, 0});
    moveHeld(&button, {10, 12});
    // The pointer may run ahead of the button during a fast drag.
    moveHeld(&button, {10, 80});
    release(&button, {10, 80});
    moveHeld(&button, {10, 12});

    ASSERT_EQ(moves.count(), 2);
    EXPECT_EQ(moves.at(0).first().toPoint(), button.mapToGlobal(QPoint(10, 12)));
    EXPECT_EQ(moves.at(1).first().toPoint(), button.mapToGlobal(QPoint(10, 80)));
}

using Handle = Area;

// Along the bar the box keeps a twentieth of the bar's length from the end: 300 pixels give 15 at
// the top and 300 - 98 - 15 = 187 for position 2, while position 1 centres it at (300 - 98) / 2 =
// 101. Across the bar it is centred: the middle 102 less 15 is 87.
TEST_F(Handle, TheButtonBoxSitsAlongTheBarAndStaysOnTheView)
{
    struct Case
    {
        int orientation;
        int buttonPosition;
        QRect bar;
        // At the left edge 2 - 15 is negative and becomes 0. At the right edge 397 - 15 = 382
        // would reach to 413, past 399, so the box goes back by 16, half its width, to 366. At the
        // bottom 282 becomes 266 in the same way.
        QRect box;
    };
    // Three 32-pixel buttons one pixel apart: 32 x 98 along a vertical bar,
    // 98 x 32 along a horizontal one.
    const std::vector<Case> cases = {
        {1, 0, QRect(QPoint(100, 0), QPoint(104, 299)), QRect(QPoint(87, 15), QPoint(118, 112))},
        {1, 2, QRect(QPoint(100, 0), QPoint(104, 299)), QRect(QPoint(87, 187), QPoint(118, 284))},
        {1, 1, QRect(QPoint(100, 0), QPoint(104, 299)), QRect(QPoint(87, 101), QPoint(118, 198))},
        // Held inside at the left edge, moved back by half at the right.
        {1, 0, QRect(QPoint(0, 0), QPoint(4, 299)), QRect(QPoint(0, 15), QPoint(31, 112))},
        {1, 0, QRect(QPoint(395, 0), QPoint(399, 299)), QRect(QPoint(366, 15), QPoint(397, 112))},
        {0, 2, QRect(QPoint(0, 150), QPoint(399, 154)), QRect(QPoint(282, 137), QPoint(379, 168))},
        {0, 0, QRect(QPoint(0, 296), QPoint(399, 299)), QRect(QPoint(20, 266), QPoint(117, 297))},
        {0, 0, QRect(QPoint(10, -3), QPoint(209, 1)), QRect(QPoint(20, 0), QPoint(117, 31))},
    };
    for (const Case& c : cases) {
        QtQVSimpleSplitter* handle = handleWithButtons(c.orientation, c.buttonPosition);
        handle->setPosition(c.bar.topLeft(), c.bar.bottomRight());
        handle->show();
        EXPECT_EQ(handle->getHandleBar()->geometry(), c.bar);
        EXPECT_EQ(handle->getButtonBox()->geometry(), c.box)
            << "orientation " << c.orientation << ", buttons at " << c.buttonPosition;
        EXPECT_TRUE(handle->getButtonBox()->isVisible());
        // Handles of earlier cases would otherwise pile up on the shared area.
        delete handle;
    }
}

TEST_F(Handle, ShowsItsButtonsOnlyWhenTheBarIsShownAndLongEnough)
{
    QtQVSimpleSplitter* handle = handleWithButtons(1, 0);
    QFrame* box = handle->getButtonBox();
    ASSERT_EQ(box->size(), QSize(32, 98));

    // Both corners are inclusive: 0 to 96 is 97 pixels, and 0 to 97 below is 98, exactly the
    // length of the box.
    handle->setPosition({100, 0}, {104, 96});
    handle->show();
    handle->showButtons(true);
    EXPECT_FALSE(box->isVisible()) << "a bar of 97 pixels is shorter than the box";

    // The box appears without another showButtons() call, so placing the handle has to check the
    // length anew.
    handle->setPosition({100, 0}, {104, 97});
    EXPECT_TRUE(box->isVisible()) << "98 pixels hold the box";

    handle->showButtons(false);
    EXPECT_FALSE(box->isVisible());
    handle->showButtons(true);
    EXPECT_TRUE(box->isVisible());

    handle->hide();
    // On a hidden handle this request must not bring out the box by itself.
    handle->showButtons(true);
    EXPECT_FALSE(box->isVisible());
    EXPECT_FALSE(handle->getHandleBar()->isVisible());
}

TEST_F(Handle, PlacingItAtItsOwnRectangleChangesNothing)
{
    QtQVSimpleSplitter handle(&area, 0, 0);
    handle.setPosition({10, 10}, {200, 14});
    QtQVSplitterFrame* bar = handle.getHandleBar();
    // Moved without the handle's knowledge, the bar reveals whether setPosition() touches it. The
    // handle compares with the rectangle it was last given, not with the bar's present geometry.
    bar->setGeometry(0, 0, 5, 5);

    handle.setPosition({10, 10}, {200, 14});
    EXPECT_EQ(bar->geometry(), QRect(0, 0, 5, 5));

    handle.setPosition({10, 20}, {200, 24});
    EXPECT_EQ(bar->geometry(), QRect(QPoint(10, 20), QPoint(200, 24)));
}

TEST_F(Handle, RelaysTheBarAndTouchButton)
{
    QtQVSimpleSplitter handle(&area, 1, 1);
    handle.setPosition({100, 0}, {104, 299});
    handle.show();
    // This works because the handle was made with button position 1; positions 0 and 2 get no
    // touch button.
    handle.enableTouchScreenMode(true);
    QSignalSpy moves(&handle, SIGNAL(mouseMove(QPoint)));
    QSignalSpy hover(&handle, SIGNAL(mouseOverWidget(bool)));

    QtQVSplitterFrame* bar = handle.getHandleBar();
    press(bar, {2, 50});
    moveHeld(bar, {3, 60});
    release(bar, {3, 60});
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(bar, &enter);

    QtDraggerButton* touch = handle.getTouchButton();
    ASSERT_NE(touch, nullptr);
    press(touch, {5, 5});
    moveHeld(touch, {9, 9});
    release(touch, {9, 9});

    ASSERT_EQ(moves.count(), 2);
    EXPECT_EQ(moves.at(0).first().toPoint(), bar->mapToGlobal(QPoint(3, 60)));
    EXPECT_EQ(moves.at(1).first().toPoint(), touch->mapToGlobal(QPoint(9, 9)));
    // One comes from entering the bar and two from pressing and releasing the touch button, which
    // counts as hovering while it is held.
    ASSERT_EQ(hover.count(), 3);
    EXPECT_TRUE(hover.at(0).first().toBool()) << "the bar";
    EXPECT_TRUE(hover.at(1).first().toBool()) << "the touch button pressed";
    EXPECT_FALSE(hover.at(2).first().toBool()) << "the touch button released";
}

TEST_F(Handle, TouchScreenModeMakesOneCentredButtonOnTheCentrePiecesOnly)
{
    QtQVSimpleSplitter centre(&area, 0, 1);
    centre.setPosition({0, 148}, {399, 152});
    centre.show();
    centre.enableTouchScreenMode(true);
    centre.enableTouchScreenMode(true);
    EXPECT_EQ(area.findChildren<QtDraggerButton*>().size(), 1);
    QtDraggerButton* touch = centre.getTouchButton();
    ASSERT_NE(touch, nullptr);
    EXPECT_TRUE(touch->isVisible());
    // QRect::center() rounds down here: 0 and 399 give 199, while 148 and 152 give 150.
    EXPECT_EQ(touch->geometry().center(), QPoint(199, 150));
    EXPECT_FALSE(touch->icon().isNull());
    EXPECT_EQ(touch->size(), QSize(32, 32));

    // Placing the handle again has to carry the touch button along.
    centre.setPosition({0, 48}, {399, 52});
    EXPECT_EQ(touch->geometry().center(), QPoint(199, 50));

    // The button is deleted before the call returns, so a pointer such as touch must not be used
    // afterwards.
    centre.enableTouchScreenMode(false);
    EXPECT_EQ(centre.getTouchButton(), nullptr);
    EXPECT_TRUE(area.findChildren<QtDraggerButton*>().isEmpty());

    for (int outer : {0, 2}) {
        QtQVSimpleSplitter handle(&area, 1, outer);
        handle.enableTouchScreenMode(true);
        EXPECT_EQ(handle.getTouchButton(), nullptr) << "buttons at " << outer;
    }
}

TEST_F(Handle, ALockedHandleShowsNeitherButtonsNorTouchButtonUntilUnlocked)
{
    QtQVSimpleSplitter* handle = handleWithButtons(1, 1);
    handle->setPosition({100, 0}, {104, 299});
    handle->show();
    handle->enableTouchScreenMode(true);
    QFrame* box = handle->getButtonBox();
    QtDraggerButton* touch = handle->getTouchButton();
    ASSERT_TRUE(box->isVisible());
    ASSERT_TRUE(touch->isVisible());

    // While the handle is locked, neither showButtons(), show() nor setPosition() may bring the
    // box or the touch button back.
    handle->setLocked(true);
    handle->showButtons(true);
    handle->show();
    handle->setPosition({150, 0}, {154, 299});
    EXPECT_FALSE(box->isVisible());
    EXPECT_FALSE(touch->isVisible());
    EXPECT_FALSE(handle->getHandleBar()->testAttribute(Qt::WA_SetCursor));

    // Unlocking restores both without a new request to show them.
    handle->setLocked(false);
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(touch->isVisible());
    delete handle;
}

} // namespace
