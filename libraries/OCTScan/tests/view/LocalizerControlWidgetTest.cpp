// The localizer block of the control panel: stepping through the B-scans and
// the B-scan number.

#include "view/LocalizerControlWidget.h"
#include "view/LocalizerGraphicsViewer.h"

#include "GeneratedScan.h"
#include "ExceptionText.h"
#include "ViewerTestSupport.h"

#include "Base/Exception.h"

#include <QLCDNumber>
#include <QLabel>
#include <QSignalSpy>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace krv::oct {
namespace {

using krv::test::ExportPattern;
using krv::test::messageOf;

// Takes the first argument of each emission, in order; a silent signal gives an empty vector.
std::vector<int> intsOf(const QSignalSpy& spy)
{
    std::vector<int> values;
    for (const QList<QVariant>& call : spy)
        values.push_back(call.at(0).toInt());
    return values;
}

// The active B-scan, the number shown and whether the arrows lead anywhere.
struct State
{
    // Counts from 0; -1 while no B-scan is selected.
    int active;
    // One more than active, so B-scan 48 shows 49, and 0 while none is selected.
    int shown;
    bool previous;
    bool next;
    bool operator==(const State& other) const
    {
        return active == other.active && shown == other.shown && previous == other.previous
               && next == other.next;
    }
};

// GoogleTest finds this overload through the namespace of State and uses it when EXPECT_EQ fails;
// without it a failure would list raw bytes.
void PrintTo(const State& s, std::ostream* out)
{
    *out << "{active " << s.active << ", shows " << s.shown << ", previous " << s.previous << ", next "
         << s.next << "}";
}

class LocalizerControl : public ::testing::Test
{
protected:
    QLCDNumber& number() const { return *control.findChild<QLCDNumber*>(); }

    // Tells the buttons apart by the arrow they show. Throwing makes a missing button fail the
    // test with a message instead of a null access.
    QToolButton& button(Qt::ArrowType arrow) const
    {
        for (QToolButton* button : control.findChildren<QToolButton*>())
            if (button->arrowType() == arrow)
                return *button;
        throw std::logic_error("no such arrow button");
    }

    State state() const
    {
        return {control.getActiveSlice(), number().intValue(), button(Qt::LeftArrow).isEnabled(),
                button(Qt::RightArrow).isEnabled()};
    }

    LocalizerControlWidget control;
    // Both spies connect to control, so they have to be declared after it.
    QSignalSpy bScans{&control, &LocalizerControlWidget::bScanSelected};
    QSignalSpy aScans{&control, &LocalizerControlWidget::aScanSelected};
};

TEST_F(LocalizerControl, StartsEmptyAndDisabled)
{
    EXPECT_EQ(control.findChild<QLabel*>()->text(), "Localizer:");
    LocalizerGraphicsViewer* viewer = control.getLocalizerViewer();
    EXPECT_EQ(viewer->size(), QSize(250, 250));
    // Equal minimum and maximum fix the viewer at 250 by 250, whatever the layout around it.
    EXPECT_EQ(viewer->minimumSize(), viewer->maximumSize());
    EXPECT_EQ(viewer->dragMode(), QGraphicsView::NoDrag);
    EXPECT_FALSE(number().isEnabled());
    EXPECT_EQ(state(), (State{-1, 0, false, false}));
}

TEST_F(LocalizerControl, StepsThroughTheBScansAndShowsTheirNumbers)
{
    const test::GeneratedScan generated(test::shapeOf(ExportPattern::VolumeHorizontal, 49, 8, 16));
    control.setOCT(generated.scan());
    EXPECT_TRUE(number().isEnabled());
    // Setting a scan selects no B-scan: both arrows stay disabled, although increaseSlice() works
    // from here.
    EXPECT_EQ(state(), (State{-1, 0, false, false}));

    // Increasing without an active B-scan selects the first.
    control.increaseSlice();
    EXPECT_EQ(state(), (State{0, 1, false, true}));
    // Each step starts from the state the one before it left, so their order matters.
    // setActiveSlice() changes the state without a signal and ignores an index outside 0 ... 48.
    // increaseSlice(), decreaseSlice() and the arrow buttons announce the new B-scan, but only
    // when it really changes.
    const struct
    {
        const char* step;
        std::function<void()> act;
        State after;
        std::vector<int> announced;
    } steps[] = {
        {"decrease at the first", [&] { control.decreaseSlice(); }, {0, 1, false, true}, {}},
        {"select the last", [&] { control.setActiveSlice(48); }, {48, 49, true, false}, {}},
        {"select past the last", [&] { control.setActiveSlice(49); }, {48, 49, true, false}, {}},
        {"select a negative", [&] { control.setActiveSlice(-1); }, {48, 49, true, false}, {}},
        {"increase at the last", [&] { control.increaseSlice(); }, {48, 49, true, false}, {}},
        {"select 47", [&] { control.setActiveSlice(47); }, {47, 48, true, true}, {}},
        {"increase at 47", [&] { control.increaseSlice(); }, {48, 49, true, false}, {48}},
        {"previous button", [&] { button(Qt::LeftArrow).click(); }, {47, 48, true, true}, {47}},
        {"next button", [&] { button(Qt::RightArrow).click(); }, {48, 49, true, false}, {48}},
        {"select the first", [&] { control.setActiveSlice(0); }, {0, 1, false, true}, {}},
        {"next button at the first", [&] { button(Qt::RightArrow).click(); }, {1, 2, true, true}, {1}},
    };
    for (const auto& s : steps) {
        bScans.clear();
        s.act();
        EXPECT_EQ(state(), s.after) << s.step;
        EXPECT_EQ(intsOf(bScans), s.announced) << s.step;
    }
    EXPECT_EQ(aScans.count(), 0);
}

TEST_F(LocalizerControl, ShowsBScanNumbersOfThreeDigits)
{
    const test::GeneratedScan generated(test::shapeOf(ExportPattern::VolumeHorizontal, 120, 4, 8));
    control.setOCT(generated.scan());
    // The spy has to exist before the number changes. Index 99 shows 100, the first number with
    // three digits; too few digits in the display would make QLCDNumber emit overflow.
    QSignalSpy overflow(&number(), &QLCDNumber::overflow);
    control.setActiveSlice(99);
    EXPECT_EQ(number().intValue(), 100);
    control.setActiveSlice(119);
    EXPECT_EQ(number().intValue(), 120);
    EXPECT_FALSE(number().checkOverflow(120));
    EXPECT_EQ(overflow.count(), 0);
}

TEST_F(LocalizerControl, PassesOnTheLocalizersSelectionsAndMovesTheCross)
{
    const test::GeneratedScan generated(test::shapeOf(ExportPattern::VolumeHorizontal, 5, 8, 16));
    control.show();
    control.setOCT(generated.scan());
    LocalizerGraphicsViewer* viewer = control.getLocalizerViewer();
    const krv::Vector2d target = generated.truth().bScans[3].positions[6];
    // The truth gives the scene position of A-scan 6 on B-scan 3. The click needs whole viewport
    // pixels, so it may land slightly beside that position, and the viewer still has to report 3
    // and 6.
    const QPoint at = viewer->mapFromScene(QPointF(target.x, target.y));
    krv::test::press(viewer->viewport(), at);
    krv::test::release(viewer->viewport(), at);
    EXPECT_EQ(intsOf(bScans), std::vector<int>{3});
    EXPECT_EQ(intsOf(aScans), std::vector<int>{6});
    // The widget takes over the slice at once, before the panel answers.
    EXPECT_EQ(control.getActiveSlice(), 3);

    // The panel answers with the slice: the number follows.
    control.setActiveSlice(3);
    EXPECT_EQ(number().intValue(), 4);
    control.setActivePosition(2);
    bool crossAtTwo = false;
    // The cross is recognised by its scale of 0.05. It must be visible and lie exactly at A-scan 2
    // of B-scan 3, since a position refers to the active B-scan.
    for (QGraphicsItem* item : viewer->scene()->items())
        crossAtTwo |= item->scale() == 0.05 && item->isVisible()
                      && item->pos() == QPointF(generated.truth().bScans[3].positions[2].x,
                                                generated.truth().bScans[3].positions[2].y);
    EXPECT_TRUE(crossAtTwo);
}

TEST_F(LocalizerControl, ClearEmptiesTheLocalizerAndDisablesTheControls)
{
    const test::GeneratedScan generated(test::shapeOf(ExportPattern::VolumeHorizontal, 5, 8, 16));
    control.setOCT(generated.scan());
    // Selects a B-scan first, so that clear() has a selection to drop; afterwards the state equals
    // the one before any scan was set.
    control.setActiveSlice(2);
    control.clear();
    EXPECT_EQ(state(), (State{-1, 0, false, false}));
    EXPECT_FALSE(number().isEnabled());
    EXPECT_EQ(control.getLocalizerViewer()->getSliceCount(), 0);
    EXPECT_TRUE(control.getLocalizerViewer()->scene()->items().isEmpty());
}

TEST_F(LocalizerControl, DecodesAScanThatIsNotLoadedAndRefusesWhatItCannotShow)
{
    // With false the scan starts out undecoded, so the isLoaded() check below shows that setOCT()
    // did the loading.
    const test::GeneratedScan generated(test::shapeOf(ExportPattern::VolumeVertical, 3, 8, 16), false);
    control.setOCT(generated.scan());
    EXPECT_TRUE(generated.scan()->isLoaded());
    EXPECT_EQ(control.getLocalizerViewer()->getSliceCount(), 3);

    const std::string prefix = "OCTScan/src/view/LocalizerControlWidget.cpp::krv::oct::LocalizerControlWidget::";
    // Both null arguments are refused without touching what is on display, hence the slice count
    // of 3 afterwards.
    EXPECT_EQ(messageOf<krv::Assertion>([&] { control.setOCT(OCTScanPtr()); }), prefix + "setOCT: OCT scan is null.");
    EXPECT_EQ(messageOf<krv::Assertion>([&] { control.setMask(nullptr); }),
              prefix + "setMask: Segmentation mask is null.");
    // The scan shown before stays.
    EXPECT_EQ(control.getLocalizerViewer()->getSliceCount(), 3);
}

} // namespace
} // namespace krv::oct
