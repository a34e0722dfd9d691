// The quad view: drags, zoom buttons and percentage setters against the
// snap and share rules, the placement of cells and handles, the current
// cell, the lock and the timed zoom buttons.

#include "AppBase/QtQuadView.h"

#include "AppBase/QtDraggerButton.h"
#include "AppBase/QtQVSimpleSplitter.h"
#include "AppBase/QtQVSplitterFrame.h"
#include "AppBase/QtQVViewFrame.h"
#include "Base/Settings.h"
#include "Patience.h"
#include "QuadViewTestSupport.h"
#include "StdoutCapture.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

using krv::test::press;
using krv::test::Shares;
using krv::test::sharesOf;
using krv::test::stdoutOf;

namespace {

// Widths come first, then heights, in per mille and indexed upper left, upper right, lower left,
// lower right. Widths add up to 1000 along a row (0 and 1, 2 and 3), heights down a column (0 and
// 2, 1 and 3).
const Shares equal{{500, 500, 500, 500}, {500, 500, 500, 500}};

// A shown view of 1000 x 800 pixels: half gap 3, margin 6, and a pixel
// position is also its per-mille share across the width.
class QuadView : public ::testing::Test
{
public:
    void SetUp() override
    {
        // At this width an x is its own share, but a y has to be scaled by the height: y 600 of
        // 800 is 750 per mille.
        view.resize(1000, 800);
        view.show();
    }

    QtQVSimpleSplitter* handle(QtQuadView::Splitter which) const { return view.getSplitter(which); }

    // A drag of the handle's bar to the position in view coordinates.
    void drag(QtQuadView::Splitter which, int x, int y) const
    {
        // The signal is emitted from outside, so no press on the bar is needed and a hidden handle
        // can be dragged too. It carries global coordinates, as the bar's own moves do.
        emit handle(which)->mouseMove(view.mapToGlobal(QPoint(x, y)));
    }

    // The handle's zoom button number index (in button order), clicked.
    void zoom(QtQuadView::Splitter which, int index) const
    {
        // findChildren() lists direct children in the order they were added. Button 0 sends the
        // handle to the left or top end, 1 to the middle, 2 to the right or bottom end.
        const QList<QPushButton*> buttons = handle(which)->getButtonBox()->findChildren<QPushButton*>();
        ASSERT_EQ(buttons.size(), 3);
        buttons[index]->click();
    }

    QRect cell(int index) const { return view.getView(index)->geometry(); }
    QRect bar(QtQuadView::Splitter which) const { return handle(which)->getHandleBar()->geometry(); }
    bool barShown(QtQuadView::Splitter which) const { return handle(which)->getHandleBar()->isVisible(); }

    QtQuadView view;
};

// A share below 50 becomes 0, one above 950 becomes 1000, one near 500 becomes 500, and a handle
// dragged to within 50 of its opposite neighbour takes the neighbour's share. Moving a vertical
// handle while the rows differ sets the rows back to equal, and likewise for a horizontal handle
// and the columns. Zoom buttons realign in the same way but ignore the neighbour.
TEST_F(QuadView, DragsAndZoomButtonsSetTheSharesBySnapAndNeighbourRules)
{
    using V = QtQuadView;
    struct Case
    {
        const char* what;
        std::function<void(const QuadView&)> act;
        Shares expected;
    };
    // Captures by value, because the parameters are gone when the stored action runs in the loop
    // below.
    const auto dragTo = [](V::Splitter which, int x, int y) {
        return [=](const QuadView& test) { test.drag(which, x, y); };
    };
    // Chains two actions on the same view without a reset between them, so the second starts from
    // the shares the first left. Calls can be nested for three steps.
    const auto then = [](std::function<void(const QuadView&)> first, std::function<void(const QuadView&)> second) {
        return [=](const QuadView& test) {
            first(test);
            second(test);
        };
    };
    const auto zoomWith = [](V::Splitter which, int index) {
        return [=](const QuadView& test) { test.zoom(which, index); };
    };

    // With DOWN at 300, UP dragged to 340 is 40 away and lands on 300. RIGHT at y 580 is 725 per
    // mille, 25 from LEFT at 750, so it joins at 750. RIGHT at y 160 is 200, and as UP stood at
    // 300 against DOWN at 500, the columns return to 500. In the near neighbour zoom case DOWN
    // goes to 500 although UP stands at 460, just 40 away.
    const std::vector<Case> cases = {
        {"UP to 3% collapses cell 0", dragTo(V::UP, 30, 100), {{0, 1000, 500, 500}, {500, 500, 500, 500}}},
        {"UP to 49% gives the middle", then(dragTo(V::DOWN, 300, 700), dragTo(V::UP, 490, 100)),
         {{500, 500, 300, 700}, {500, 500, 500, 500}}},
        {"UP to 96% gives the edge", dragTo(V::UP, 960, 100), {{1000, 0, 500, 500}, {500, 500, 500, 500}}},
        {"UP left of the view", dragTo(V::UP, -100, 100), {{0, 1000, 500, 500}, {500, 500, 500, 500}}},
        {"UP to 75%", dragTo(V::UP, 750, 100), {{750, 250, 500, 500}, {500, 500, 500, 500}}},
        {"UP within 50 of DOWN joins it", then(dragTo(V::DOWN, 300, 700), dragTo(V::UP, 340, 100)),
         {{300, 700, 300, 700}, {500, 500, 500, 500}}},
        {"DOWN within 50 of UP joins it", then(dragTo(V::UP, 600, 100), dragTo(V::DOWN, 649, 700)),
         {{600, 400, 600, 400}, {500, 500, 500, 500}}},
        {"LEFT to 75% of the height", dragTo(V::LEFT, 100, 600), {{500, 500, 500, 500}, {750, 500, 250, 500}}},
        {"RIGHT near LEFT joins it", then(dragTo(V::LEFT, 100, 600), dragTo(V::RIGHT, 900, 580)),
         {{500, 500, 500, 500}, {750, 750, 250, 250}}},
        {"RIGHT with unaligned columns makes them equal", then(dragTo(V::UP, 300, 100), dragTo(V::RIGHT, 900, 160)),
         {{500, 500, 500, 500}, {500, 200, 500, 800}}},
        {"UP with unaligned rows makes them equal", then(dragTo(V::LEFT, 100, 240), dragTo(V::UP, 700, 100)),
         {{700, 300, 500, 500}, {500, 500, 500, 500}}},
        {"H_CENTER near the top", dragTo(V::H_CENTER, 500, 20), {{500, 500, 500, 500}, {0, 0, 1000, 1000}}},
        {"V_CENTER near the right", dragTo(V::V_CENTER, 970, 400), {{1000, 0, 1000, 0}, {500, 500, 500, 500}}},
        {"CENTER", dragTo(V::CENTER, 250, 640), {{250, 750, 250, 750}, {800, 800, 200, 200}}},
        {"zoomHULSL after the rows came apart",
         then(dragTo(V::LEFT, 100, 240), zoomWith(V::UP, 2)), {{1000, 0, 500, 500}, {500, 500, 500, 500}}},
        {"zoomHURSL", zoomWith(V::UP, 0), {{0, 1000, 500, 500}, {500, 500, 500, 500}}},
        {"zoomHUMSL", then(dragTo(V::UP, 200, 100), zoomWith(V::UP, 1)), equal},
        {"zoomHLRSL", zoomWith(V::DOWN, 0), {{500, 500, 0, 1000}, {500, 500, 500, 500}}},
        {"zoomHLLSL", zoomWith(V::DOWN, 2), {{500, 500, 1000, 0}, {500, 500, 500, 500}}},
        {"zoomHLMSL ignores a near neighbour",
         then(then(dragTo(V::DOWN, 300, 700), dragTo(V::UP, 460, 100)), zoomWith(V::DOWN, 1)),
         {{460, 540, 500, 500}, {500, 500, 500, 500}}},
        {"zoomVLLSL", zoomWith(V::LEFT, 0), {{500, 500, 500, 500}, {0, 500, 1000, 500}}},
        {"zoomVULSL", zoomWith(V::LEFT, 2), {{500, 500, 500, 500}, {1000, 500, 0, 500}}},
        {"zoomVMLSL", then(dragTo(V::LEFT, 100, 100), zoomWith(V::LEFT, 1)), equal},
        {"zoomVLRSL", zoomWith(V::RIGHT, 0), {{500, 500, 500, 500}, {500, 0, 500, 1000}}},
        {"zoomVURSL", zoomWith(V::RIGHT, 2), {{500, 500, 500, 500}, {500, 1000, 500, 0}}},
        {"zoomVMRSL after unaligned columns", then(dragTo(V::DOWN, 200, 700), zoomWith(V::RIGHT, 1)), equal},
    };
    for (const Case& c : cases) {
        // The cases share one view, so each starts from equal shares.
        view.setViewerDimensions({500, 500}, {500, 500}, {500, 500}, {500, 500});
        c.act(*this);
        EXPECT_EQ(sharesOf(view), c.expected) << c.what;
    }
}

// The band limits themselves are kept: 49 goes to 0 but 50 stays, 470 and 530 stay while 471 and
// 529 go to 500, 950 stays and 951 goes to 1000. Positions outside the view end at the nearer
// edge.
TEST_F(QuadView, SnapKeepsValuesBetweenItsBands)
{
    // The vertical centre piece has no neighbour to snap to.
    const std::vector<std::pair<int, int>> cases = {{-5, 0},    {49, 0},    {50, 50},   {470, 470},
                                                    {471, 500}, {529, 500}, {530, 530}, {950, 950},
                                                    {951, 1000}, {1200, 1000}};
    for (const auto& [x, share] : cases) {
        drag(QtQuadView::V_CENTER, x, 400);
        EXPECT_EQ(sharesOf(view).w[0], share) << x;
        // Cell 3 lies in the other row and column, so its width shows that the lower row moved
        // too: with the pointer at 470 it is 530.
        EXPECT_EQ(sharesOf(view).w[3], 1000 - share) << x;
    }
}

// A share becomes a pixel position by scaling with the view's size; cells end 3 pixels before that
// position and start 3 after it. At 500 of 1000 the left cell ends at 497, the right one starts at
// 503 and the 5 pixel bar fills 498 to 502. The outer margin of 6 ends the last column at 993,
// since QRect's right edge is inclusive.
TEST_F(QuadView, CellsAndHandlesArePlacedFromTheShares)
{
    struct Handle
    {
        QtQuadView::Splitter which;
        bool shown;
        QRect at;
    };
    struct Case
    {
        const char* what;
        // The width and height of these QSize values are a cell's shares, not pixels.
        std::array<QSize, 4> shares;
        std::array<QRect, 4> cells;
        std::vector<Handle> handles;
    };
    // The QRect constructor from two points includes both corners, so the width is right - left +
    // 1.
    const auto r = [](int left, int top, int right, int bottom) { return QRect(QPoint(left, top), QPoint(right, bottom)); };
    // Handles 15 pixels apart are drawn as one: UP's bar stays at 498 in line with DOWN while cell
    // 0 still ends at 512, by its own share. At 25 apart UP's bar moves to 523, the crossing hides
    // and the horizontal centre piece fills 503 to 522. In the collapsed case the dividing y is 0,
    // so the lower cells start at 3, inside the usual margin of 6.
    const std::vector<Case> cases = {
        {"equal cells",
         {QSize(500, 500), QSize(500, 500), QSize(500, 500), QSize(500, 500)},
         {r(6, 6, 497, 397), r(503, 6, 993, 397), r(6, 403, 497, 793), r(503, 403, 993, 793)},
         {{QtQuadView::UP, true, r(498, 6, 502, 397)},
          {QtQuadView::DOWN, true, r(498, 403, 502, 793)},
          {QtQuadView::LEFT, true, r(6, 398, 497, 402)},
          {QtQuadView::RIGHT, true, r(503, 398, 993, 402)},
          {QtQuadView::H_CENTER, false, {}},
          {QtQuadView::V_CENTER, false, {}},
          {QtQuadView::CENTER, true, r(498, 398, 502, 402)}}},
        {"vertical handles 15 pixels apart join",
         {QSize(515, 500), QSize(485, 500), QSize(500, 500), QSize(500, 500)},
         {r(6, 6, 512, 397), r(518, 6, 993, 397), r(6, 403, 497, 793), r(503, 403, 993, 793)},
         {{QtQuadView::UP, true, r(498, 6, 502, 397)},
          {QtQuadView::H_CENTER, false, {}},
          {QtQuadView::CENTER, true, r(498, 398, 502, 402)}}},
        {"vertical handles 25 pixels apart are joined by the horizontal centre piece",
         {QSize(525, 500), QSize(475, 500), QSize(500, 500), QSize(500, 500)},
         {r(6, 6, 522, 397), r(528, 6, 993, 397), r(6, 403, 497, 793), r(503, 403, 993, 793)},
         {{QtQuadView::UP, true, r(523, 6, 527, 397)},
          {QtQuadView::DOWN, true, r(498, 403, 502, 793)},
          {QtQuadView::LEFT, true, r(6, 398, 497, 402)},
          {QtQuadView::RIGHT, true, r(528, 398, 993, 402)},
          {QtQuadView::H_CENTER, true, r(503, 398, 522, 402)},
          {QtQuadView::V_CENTER, false, {}},
          {QtQuadView::CENTER, false, {}}}},
        {"horizontal handles apart are joined by the vertical centre piece",
         {QSize(500, 300), QSize(500, 600), QSize(500, 700), QSize(500, 400)},
         {r(6, 6, 497, 237), r(503, 6, 993, 477), r(6, 243, 497, 793), r(503, 483, 993, 793)},
         {{QtQuadView::UP, true, r(498, 6, 502, 237)},
          {QtQuadView::DOWN, true, r(498, 483, 502, 793)},
          {QtQuadView::LEFT, true, r(6, 238, 497, 242)},
          {QtQuadView::RIGHT, true, r(503, 478, 993, 482)},
          {QtQuadView::V_CENTER, true, r(498, 243, 502, 477)},
          {QtQuadView::CENTER, false, {}}}},
        {"the upper row collapsed",
         {QSize(500, 0), QSize(500, 0), QSize(500, 1000), QSize(500, 1000)},
         {r(6, 6, 497, -3), r(503, 6, 993, -3), r(6, 3, 497, 793), r(503, 3, 993, 793)},
         {{QtQuadView::UP, false, {}}, {QtQuadView::DOWN, true, r(498, 3, 502, 793)}}},
    };
    for (const Case& c : cases) {
        view.setViewerDimensions(c.shares[0], c.shares[1], c.shares[2], c.shares[3]);
        for (int i = 0; i < 4; ++i) {
            // A cell without width or height is hidden and its rectangle is not compared; those of
            // the collapsed row even end above their top, at -3.
            const bool shown = c.shares[i].width() != 0 && c.shares[i].height() != 0;
            EXPECT_EQ(view.getView(i)->isVisible(), shown) << c.what << ", cell " << i;
            if (shown) {
                EXPECT_EQ(cell(i), c.cells[i]) << c.what << ", cell " << i;
            }
        }
        for (const Handle& h : c.handles) {
            EXPECT_EQ(barShown(h.which), h.shown) << c.what << ", handle " << h.which;
            if (h.shown) {
                EXPECT_EQ(bar(h.which), h.at) << c.what << ", handle " << h.which;
            }
        }
    }
}

// The half gap is 3 up to a width of 2999, 5 from 3000 to 7999 and 7 at 8000, with the height left
// at 800. The middle is computed in whole pixels: 2999 gives 1499, less 3 is 1496, while 3000
// gives 1500, less 5 is 1495.
TEST_F(QuadView, TheGapWidensWithTheView)
{
    struct Case
    {
        int width;
        int gap;
        QRect firstCell;
    };
    for (const Case& c : std::vector<Case>{{1000, 3, QRect(QPoint(6, 6), QPoint(497, 397))},
                                           {2999, 3, QRect(QPoint(6, 6), QPoint(1496, 397))},
                                           {3000, 5, QRect(QPoint(10, 10), QPoint(1495, 395))},
                                           {3200, 5, QRect(QPoint(10, 10), QPoint(1595, 395))},
                                           {7999, 5, QRect(QPoint(10, 10), QPoint(3994, 395))},
                                           {8000, 7, QRect(QPoint(14, 14), QPoint(3993, 393))}}) {
        view.resize(c.width, 800);
        EXPECT_EQ(view.width(), c.width);
        EXPECT_EQ(view.gap(), c.gap) << c.width;
        EXPECT_EQ(view.margin(), 2 * c.gap) << c.width;
        EXPECT_EQ(cell(0), c.firstCell) << c.width;
    }
}

// The value is the size of the named cell, so for a cell to the right of or below its handle the
// handle goes to the remainder: 30 for the width of cell 1 puts UP at 700, and 30 for the height
// of cell 2 puts LEFT at 700. The forms without an index move both handles of a direction.
TEST_F(QuadView, PercentageSettersDragTheMatchingHandle)
{
    struct Case
    {
        const char* what;
        std::function<void(QtQuadView&)> set;
        Shares expected;
    };
    // The last two entries show that the indexed form holds an extreme percentage to the nearest
    // edge; multiplying INT_MAX in plain int would overflow before a limit could apply.
    const std::vector<Case> cases = {
        {"both", [](QtQuadView& v) { v.setViewDimension(30, 70); }, {{300, 700, 300, 700}, {700, 700, 300, 300}}},
        {"left column", [](QtQuadView& v) { v.setVViewDimension(60); }, {{600, 400, 600, 400}, {500, 500, 500, 500}}},
        {"upper row", [](QtQuadView& v) { v.setHViewDimension(25); }, {{500, 500, 500, 500}, {250, 250, 750, 750}}},
        {"cell 0 width", [](QtQuadView& v) { v.setVViewDimension(0, 20); }, {{200, 800, 500, 500}, {500, 500, 500, 500}}},
        {"cell 1 width", [](QtQuadView& v) { v.setVViewDimension(1, 30); }, {{700, 300, 500, 500}, {500, 500, 500, 500}}},
        {"cell 2 width", [](QtQuadView& v) { v.setVViewDimension(2, 80); }, {{500, 500, 800, 200}, {500, 500, 500, 500}}},
        {"cell 3 width", [](QtQuadView& v) { v.setVViewDimension(3, 20); }, {{500, 500, 800, 200}, {500, 500, 500, 500}}},
        {"cell 0 height", [](QtQuadView& v) { v.setHViewDimension(0, 20); }, {{500, 500, 500, 500}, {200, 500, 800, 500}}},
        {"cell 1 height", [](QtQuadView& v) { v.setHViewDimension(1, 20); }, {{500, 500, 500, 500}, {500, 200, 500, 800}}},
        {"cell 2 height", [](QtQuadView& v) { v.setHViewDimension(2, 30); }, {{500, 500, 500, 500}, {700, 500, 300, 500}}},
        {"cell 3 height", [](QtQuadView& v) { v.setHViewDimension(3, 30); }, {{500, 500, 500, 500}, {500, 700, 500, 300}}},
        {"a huge cell width", [](QtQuadView& v) { v.setVViewDimension(0, INT_MAX); }, {{1000, 0, 500, 500}, {500, 500, 500, 500}}},
        {"a hugely negative one", [](QtQuadView& v) { v.setVViewDimension(0, INT_MIN); }, {{0, 1000, 500, 500}, {500, 500, 500, 500}}},
    };
    for (const Case& c : cases) {
        view.setViewerDimensions({500, 500}, {500, 500}, {500, 500}, {500, 500});
        c.set(view);
        EXPECT_EQ(sharesOf(view), c.expected) << c.what;
    }
}

// The forms without an index refuse percentages outside 0 to 100, the indexed ones refuse an index
// outside 0 to 3. Both log the call and leave the shares as they were, so one view serves the
// cases without a reset.
TEST_F(QuadView, OutOfRangePercentagesAndIndicesAreLoggedAndIgnored)
{
    struct Case
    {
        std::function<void(QtQuadView&)> set;
        std::string line;
    };
    const std::vector<Case> cases = {
        {[](QtQuadView& v) { v.setViewDimension(101, 50); }, "setViewDimension() invalid dimensions (101, 50)"},
        {[](QtQuadView& v) { v.setViewDimension(50, -1); }, "setViewDimension() invalid dimensions (50, -1)"},
        {[](QtQuadView& v) { v.setVViewDimension(-1); }, "setVViewDimension() invalid vertical dimensions ( -1 )"},
        {[](QtQuadView& v) { v.setHViewDimension(200); }, "setHViewDimension() invalid horizontal dimensions ( 200 )"},
        {[](QtQuadView& v) { v.setVViewDimension(4, 50); }, "setVViewDimension() invalid index"},
        {[](QtQuadView& v) { v.setHViewDimension(-1, 50); }, "setHViewDimension() invalid index"},
    };
    for (const Case& c : cases) {
        const std::string output = stdoutOf([&] { c.set(view); });
        EXPECT_NE(output.find("CaERROR"), std::string::npos) << output;
        EXPECT_NE(output.find(c.line), std::string::npos) << output;
        EXPECT_EQ(sharesOf(view), equal) << c.line;
    }
}

// Valid shares need the widths of each row and the heights of each column to add up to 1000.
// Others are logged with the values of the four cells and replaced by equal shares, not merely
// ignored.
TEST_F(QuadView, ViewerDimensionsAreTakenOnlyWhenRowsAndColumnsAddUp)
{
    view.setViewerDimensions({600, 400}, {400, 400}, {600, 600}, {400, 600});
    EXPECT_EQ(sharesOf(view), (Shares{{600, 400, 600, 400}, {400, 400, 600, 600}}));
    // 400 per mille of 800 pixels is 320, plus 3 is 323; 600 of 1000 gives 603.
    EXPECT_EQ(cell(3), QRect(QPoint(603, 323), QPoint(993, 793)));

    struct Case
    {
        std::array<QSize, 4> shares;
        std::string log;
    };
    // The first four break one sum each: 600 + 500 is 1100 in the upper row, 400 + 500 is 900 in
    // the left column, 600 + 300 is 900 in the lower row and 300 + 600 is 900 in the right column.
    const std::vector<Case> cases = {
        {{QSize(600, 400), QSize(500, 400), QSize(600, 600), QSize(400, 600)},
         "Wrong dimensions:\nr0: 600/400\nr1: 500/400\nr2: 600/600\nr3: 400/600"},
        {{QSize(600, 400), QSize(400, 400), QSize(600, 500), QSize(400, 600)}, "r2: 600/500"},
        {{QSize(600, 400), QSize(400, 400), QSize(600, 600), QSize(300, 600)}, "r3: 300/600"},
        {{QSize(600, 400), QSize(400, 300), QSize(600, 600), QSize(400, 600)}, "r1: 400/300"},
        // Adding up is not enough: no share is negative or beyond the whole.
        {{QSize(-500, 500), QSize(1500, 500), QSize(500, 500), QSize(500, 500)},
         "Wrong dimensions:\nr0: -500/500\nr1: 1500/500\nr2: 500/500\nr3: 500/500"},
        {{QSize(500, 2000), QSize(500, 500), QSize(500, -1000), QSize(500, 500)}, "r2: 500/-1000"},
    };
    for (const Case& c : cases) {
        // Unequal valid shares come first, so the equal ones found afterwards prove the fallback;
        // merely keeping the previous shares would fail the test.
        view.setViewerDimensions({600, 400}, {400, 400}, {600, 600}, {400, 600});
        const std::string output = stdoutOf(
            [&] { view.setViewerDimensions(c.shares[0], c.shares[1], c.shares[2], c.shares[3]); });
        EXPECT_NE(output.find("ERROR"), std::string::npos) << output;
        EXPECT_NE(output.find(c.log), std::string::npos) << output;
        EXPECT_EQ(sharesOf(view), equal) << c.log;
        EXPECT_EQ(cell(0), QRect(QPoint(6, 6), QPoint(497, 397))) << c.log;
    }
}

// A share relates a position to the width or height, which has no meaning at a size of 0, so drags
// and setters must leave the shares alone.
TEST(QuadViewWithoutArea, DragsAndSettersOfACollapsedViewChangeNothing)
{
    QWidget window;
    window.resize(400, 300);
    // The view is a child here because a child can be given a size of 0, where a top-level window
    // may be held to a minimum. The window deletes it.
    auto* view = new QtQuadView(&window);
    window.show();
    for (const QSize& size : {QSize(0, 300), QSize(300, 0), QSize(0, 0)}) {
        view->setGeometry(QRect(QPoint(0, 0), size));
        ASSERT_EQ(view->size(), size);
        for (int i = 0; i < QtQuadView::NUMBER_OF_SPLITTERS; ++i)
            emit view->getSplitter(static_cast<QtQuadView::Splitter>(i))->mouseMove(view->mapToGlobal(QPoint(10, 10)));
        // With an area, 20 percent would give a share of 200, so a setter that acted would stand
        // out against the equal shares.
        view->setViewDimension(20, 20);
        view->setVViewDimension(20);
        view->setHViewDimension(20);
        view->setVViewDimension(1, 20);
        view->setHViewDimension(2, 20);
        EXPECT_EQ(sharesOf(*view), equal) << size.width() << " x " << size.height();
    }
}

// A press announces a change of the current cell, while setFocus() makes one silently; -1 stands
// for no current cell.
TEST_F(QuadView, APressInACellOrOnItsWidgetMakesItCurrent)
{
    auto* label = new QLabel("cell 1");
    view.getView(1)->cellLayout()->addWidget(label);
    QSignalSpy changes(&view, SIGNAL(currentViewChanged(int)));

    // Three presses make two changes: the first selects cell 2, the second finds it current
    // already, and the third hits the label and selects the cell around it.
    press(view.getView(2), {5, 5});
    press(view.getView(2), {6, 6});
    press(label, {2, 2});
    EXPECT_EQ(view.getCurrentView(), 1);
    ASSERT_EQ(changes.count(), 2) << "a press into the current cell changes nothing";
    EXPECT_EQ(changes.at(0).first().toInt(), 2);
    EXPECT_EQ(changes.at(1).first().toInt(), 1);
    EXPECT_TRUE(view.getView(1)->isFocused());
    EXPECT_FALSE(view.getView(2)->isFocused());

    view.setFocus(3);
    EXPECT_EQ(view.getCurrentView(), 3);
    view.setFocus(-1);
    EXPECT_EQ(view.getCurrentView(), -1);
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(view.getView(i)->isFocused()) << i;
    EXPECT_EQ(changes.count(), 2) << "setFocus announces nothing";
}

TEST_F(QuadView, RemovingACellsWidgetDeletesIt)
{
    // A QPointer becomes null when its object is destroyed, which makes the deletion visible
    // without touching freed memory.
    QPointer<QLabel> label = new QLabel("cell 2");
    view.getView(2)->cellLayout()->addWidget(label);
    ASSERT_EQ(view.getView(2)->currentChild(), label.data());

    view.removeWidget(7);
    view.removeWidget(-1);
    view.removeWidget(0);
    ASSERT_FALSE(label.isNull());

    const std::string output = stdoutOf([&] { view.removeWidget(2); });
    // The widget is gone as soon as the call is back, so code that still holds a plain pointer to
    // it must let go before calling removeWidget().
    EXPECT_TRUE(label.isNull());
    EXPECT_EQ(view.getView(2)->currentChild(), nullptr);
    EXPECT_NE(output.find("Child REMOVED\n"), std::string::npos) << output;
    EXPECT_NE(output.find("Child REMOVED: deleting..."), std::string::npos) << output;

    // A widget that leaves the cell otherwise is no longer the cell's.
    auto* other = new QLabel("moved");
    view.getView(0)->cellLayout()->addWidget(other);
    QWidget elsewhere;
    // Reparenting takes the widget out without removeWidget(), so the cell has to forget it by
    // itself, and a press on it must no longer select the cell. The new parent deletes it.
    other->setParent(&elsewhere);
    EXPECT_EQ(view.getView(0)->currentChild(), nullptr);
    QSignalSpy changes(&view, SIGNAL(currentViewChanged(int)));
    press(other, {1, 1});
    EXPECT_EQ(changes.count(), 0);
}

// The lock stops what is done through the handles, dragging and hovering, while the percentage
// setter goes on working. Locking or unlocking twice in a row signals once.
TEST_F(QuadView, TheLockFreezesTheHandlesAndHidesTheirButtons)
{
    QSignalSpy locks(&view, SIGNAL(aspectRatioLockChanged(bool)));
    view.lockAspectRatio();
    view.lockAspectRatio();
    ASSERT_EQ(locks.count(), 1);
    EXPECT_TRUE(locks.at(0).first().toBool());
    EXPECT_TRUE(view.isAspectRatioLocked());

    for (int i = 0; i < QtQuadView::NUMBER_OF_SPLITTERS; ++i) {
        const auto which = static_cast<QtQuadView::Splitter>(i);
        emit handle(which)->mouseOverWidget(true);
        drag(which, 100, 100);
    }
    // A resize places the handles anew, which must neither change the shares nor bring the buttons
    // back.
    view.resize(900, 700);
    EXPECT_EQ(sharesOf(view), equal);
    for (QtQuadView::Splitter outer : {QtQuadView::UP, QtQuadView::DOWN, QtQuadView::LEFT, QtQuadView::RIGHT})
        EXPECT_FALSE(handle(outer)->getButtonBox()->isVisible()) << outer;

    // The setters are no drags: a module places its cells also while locked.
    view.setViewDimension(30, 30);
    EXPECT_EQ(sharesOf(view).w[0], 300);

    view.unlockAspectRatio();
    view.unlockAspectRatio();
    ASSERT_EQ(locks.count(), 2);
    EXPECT_FALSE(locks.at(1).first().toBool());
    emit handle(QtQuadView::UP)->mouseOverWidget(true);
    EXPECT_TRUE(handle(QtQuadView::UP)->getButtonBox()->isVisible());
    // The view is 900 wide since the resize above, so x 630 is 700 per mille.
    drag(QtQuadView::V_CENTER, 630, 100);
    EXPECT_EQ(sharesOf(view).w[0], 700);
}

// The fixture is not used, since it builds its view before the test body runs and the timeout has
// to be stored before the view exists.
TEST(QuadViewButtons, ShowWhileThePointerIsOnAHandleAndHideAfterTheTimeout)
{
    krv::Settings::set("Korvel/Application/QtQuadView/ExpandButtonTimeoutInMS", 60);
    QtQuadView view;
    view.resize(1000, 800);
    view.show();
    QFrame* up = view.getSplitter(QtQuadView::UP)->getButtonBox();
    QFrame* right = view.getSplitter(QtQuadView::RIGHT)->getButtonBox();
    EXPECT_TRUE(up->isVisible()) << "the buttons show until the first timeout";
    // QTRY_VERIFY_WITH_TIMEOUT keeps the event loop running until the condition holds or the
    // patience ends; without the loop the timer could not fire.
    QTRY_VERIFY_WITH_TIMEOUT(!up->isVisible(), krv::test::patienceMs);
    EXPECT_FALSE(right->isVisible());

    // sendEvent() delivers at once, so the boxes can be checked on the next line. Entering the bar
    // of LEFT brings back those of UP and RIGHT as well.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(view.getSplitter(QtQuadView::LEFT)->getHandleBar(), &enter);
    EXPECT_TRUE(up->isVisible()) << "all handles show their buttons";
    EXPECT_TRUE(right->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!right->isVisible(), krv::test::patienceMs);
    // The setting outlives the view, and a left-over 60 ms would reach the views of later tests.
    krv::Settings::remove("Korvel/Application/QtQuadView/ExpandButtonTimeoutInMS");
}

// The three centre pieces get a drag button, even those that are hidden while the shares are
// equal; the outer handles get none.
TEST_F(QuadView, TouchScreenModeGivesTheCentrePiecesTheirDragButtons)
{
    view.enableTouchscreenMode(true);
    for (int i = 0; i < QtQuadView::NUMBER_OF_SPLITTERS; ++i) {
        const auto which = static_cast<QtQuadView::Splitter>(i);
        const bool centre = which == QtQuadView::H_CENTER || which == QtQuadView::V_CENTER || which == QtQuadView::CENTER;
        EXPECT_EQ(handle(which)->getTouchButton() != nullptr, centre) << which;
    }
    QtDraggerButton* crossing = handle(QtQuadView::CENTER)->getTouchButton();
    ASSERT_NE(crossing, nullptr);
    EXPECT_TRUE(crossing->isVisible());
    EXPECT_EQ(crossing->geometry().center(), QPoint(500, 400));

    view.enableTouchscreenMode(false);
    // The buttons are gone when the call returns, with no wait for a deferred deletion.
    EXPECT_TRUE(view.findChildren<QtDraggerButton*>().isEmpty());
}

// Two views live in scopes of their own: the first sees the defaults, the second is built after
// the settings were stored.
TEST(QuadViewShape, SizeHintAndCellPalettesComeFromTheSettings)
{
    {
        QtQuadView view;
        EXPECT_EQ(view.sizeHint(), QSize(1024, 1024));
        EXPECT_EQ(view.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        EXPECT_EQ(view.sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
        EXPECT_EQ(view.getNumberOfViews(), 4);
        EXPECT_EQ(view.getView(4), nullptr);
        // The default button colour leaves the application's palette.
        view.setFocus(0);
        EXPECT_EQ(view.getView(0)->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Window));
    }

    krv::Settings::set("Korvel/Application/QtQuadView/InitialSize", QSize(640, 480));
    krv::Settings::set("Korvel/Application/QtQuadView/ButtonColor", Vector3d(0, 0, 255));
    // The 10.9 tests the conversion to a colour: the fraction is cut off, giving 10 and not 11.
    krv::Settings::set("Korvel/Application/QtQuadView/BackgroundColor", Vector3d(10.9, 20, 30));
    krv::Settings::set("Korvel/Application/QtQuadView/SelectedColor", Vector3d(200, 100, 0));
    {
        QtQuadView view;
        EXPECT_EQ(view.sizeHint(), QSize(640, 480));
        auto* label = new QLabel("child");
        view.getView(1)->cellLayout()->addWidget(label);
        view.setFocus(1);

        const QColor selected(200, 100, 0);
        const QPalette cell = view.getView(1)->palette();
        // The current cell derives its colours from SelectedColor, at half the brightness for
        // buttons and 50 percent brighter for the window, while the widget inside takes
        // ButtonColor and BackgroundColor as they are.
        EXPECT_EQ(cell.color(QPalette::Button), selected.darker(200));
        EXPECT_EQ(cell.color(QPalette::Window), selected.lighter(150));
        EXPECT_EQ(label->palette().color(QPalette::Button), QColor(0, 0, 255));
        EXPECT_EQ(label->palette().color(QPalette::Window), QColor(10, 20, 30));

        view.setFocus(0);
        EXPECT_EQ(view.getView(1)->palette().color(QPalette::Window), QPalette().color(QPalette::Window));
        EXPECT_EQ(label->palette().color(QPalette::Button), QPalette().color(QPalette::Button));

        // A widget placed into the current cell takes the child palette.
        auto* late = new QLabel("late");
        view.getView(0)->cellLayout()->addWidget(late);
        EXPECT_EQ(late->palette().color(QPalette::Button), QColor(0, 0, 255));
    }
    for (const char* key : {"InitialSize", "ButtonColor", "BackgroundColor", "SelectedColor"})
        krv::Settings::remove(QString("Korvel/Application/QtQuadView/") + key);
}

} // namespace
