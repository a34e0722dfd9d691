// The counter: which frames are filled, in which colour, and what it
// reports.

#include "Widgets/QtCounterWidget.h"

#include "SignalArguments.h"

#include <QLabel>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// The colour of a frame that has been drawn but is not counted.
const QColor grey(Qt::darkGray);

// The colour in the middle of each frame; invalid for a frame without
// picture.
std::vector<QColor> framesOf(const QtCounterWidget& counter)
{
    std::vector<QColor> colours;
    for (const QLabel* frame : counter.findChildren<QLabel*>()) {
        const QPixmap picture = frame->pixmap(Qt::ReturnByValue);
        colours.push_back(picture.isNull() ? QColor()
                                           : picture.toImage().pixelColor(picture.width() / 2, picture.height() / 2));
    }
    return colours;
}

// The highest level not above the count colours all counted frames, not just those from that level
// on: 6 passes level 5 but not 8, so six frames turn yellow. Numbers above the frame count are cut
// to it, so 12 is shown and reported as 8.
TEST(CounterWidget, FillsTheCountedFramesInTheColourOfTheHighestLevelReached)
{
    const QColor g(Qt::green);
    const QColor y(Qt::yellow);
    const QColor r(Qt::red);
    struct Case
    {
        const char* what;
        int number;
        int shown;
        // Each number the signal carried, in order. Zero and negative numbers are reported twice,
        // first as given and then as the 0 of the cleared row: -2 gives {-2, 0}.
        std::vector<int> reported;
        std::vector<QColor> frames;
    };
    // Eight frames; green from level 1, yellow from 5, red from 8.
    const std::vector<Case> cases = {
        {"one", 1, 1, {1}, {g, grey, grey, grey, grey, grey, grey, grey}},
        {"below the second level", 3, 3, {3}, {g, g, g, grey, grey, grey, grey, grey}},
        {"at the second level", 5, 5, {5}, {y, y, y, y, y, grey, grey, grey}},
        {"between levels", 6, 6, {6}, {y, y, y, y, y, y, grey, grey}},
        {"all", 8, 8, {8}, {r, r, r, r, r, r, r, r}},
        {"more than the frames", 12, 8, {8}, {r, r, r, r, r, r, r, r}},
        {"zero", 0, 0, {0, 0}, std::vector<QColor>(8, grey)},
        {"a negative number", -2, 0, {-2, 0}, std::vector<QColor>(8, grey)},
    };
    for (const Case& c : cases) {
        QtCounterWidget counter(8);
        counter.setFrameColor(g, 1);
        counter.setFrameColor(y, 5);
        counter.setFrameColor(r, 8);
        // Setting the number already shown reports nothing, and no case uses 7, so each case
        // starts with a real change. The spy is made afterwards and misses this first report.
        counter.setCurrentFrameNumber(7); // so that zero is a change too
        QSignalSpy spy(&counter, SIGNAL(counterChangedSIG(int)));
        counter.setCurrentFrameNumber(c.number);
        EXPECT_EQ(counter.getCurrentFrameNumber(), c.shown) << c.what;
        EXPECT_EQ(krv::test::firstArguments<int>(spy), c.reported) << c.what;
        EXPECT_EQ(framesOf(counter), c.frames) << c.what;
    }
}

// With the only colour at level 4, a count of 3 has no colour to draw with. The counter first
// reports the 3, then clears the row and reports 0, which is also what it holds afterwards. A
// count of 4 reaches the level and fills four frames.
TEST(CounterWidget, WithoutColourBelowTheCountTheRowIsClearedAndReportsZero)
{
    QtCounterWidget counter(6);
    counter.setFrameColor(Qt::red, 4);
    QSignalSpy spy(&counter, SIGNAL(counterChangedSIG(int)));
    counter.setCurrentFrameNumber(3);
    EXPECT_EQ(counter.getCurrentFrameNumber(), 0);
    EXPECT_EQ(krv::test::firstArguments<int>(spy), std::vector<int>({3, 0}));
    EXPECT_EQ(framesOf(counter), std::vector<QColor>(6, grey));

    counter.setCurrentFrameNumber(4);
    EXPECT_EQ(framesOf(counter), std::vector<QColor>({Qt::red, Qt::red, Qt::red, Qt::red, grey, grey}));
}

TEST(CounterWidget, TheSameNumberTwiceIsReportedOnce)
{
    QtCounterWidget counter(3);
    counter.setFrameColor(Qt::green, 1);
    QSignalSpy spy(&counter, SIGNAL(counterChangedSIG(int)));
    counter.setCurrentFrameNumber(2);
    counter.setCurrentFrameNumber(2);
    EXPECT_EQ(krv::test::firstArguments<int>(spy), std::vector<int>({2}));
}

// Frames start without any picture, which is not the same as grey; they turn grey only once a
// number is set.
TEST(CounterWidget, FramesHaveTheirSizeStartEmptyAndColoursOutsideTheFramesAreIgnored)
{
    QtCounterWidget counter(4, 12, 7);
    const QList<QLabel*> frames = counter.findChildren<QLabel*>();
    ASSERT_EQ(frames.size(), 4);
    for (const QLabel* frame : frames) {
        EXPECT_EQ(frame->size(), QSize(12, 7));
        // Equal minimum and maximum sizes keep a layout from stretching the frames.
        EXPECT_EQ(frame->minimumSize(), frame->maximumSize());
        EXPECT_EQ(frame->frameShape(), QFrame::Panel);
        EXPECT_EQ(frame->frameShadow(), QFrame::Raised);
    }
    EXPECT_EQ(framesOf(counter), std::vector<QColor>(4, QColor()));

    // With four frames the levels run from 1 to 4, so 0 and 5 lie just outside either end. Neither
    // is stored, and the count of 4 below finds no colour.
    counter.setFrameColor(Qt::blue, 0);
    counter.setFrameColor(Qt::blue, 5);
    counter.setCurrentFrameNumber(4);
    EXPECT_EQ(framesOf(counter), std::vector<QColor>(4, grey)) << "no level got a colour";
    EXPECT_EQ(QtCounterWidget(2).findChildren<QLabel*>().first()->size(), QSize(20, 20));
}

// Closing is reported like clearing, so a listener is not left with an old count. The three
// reports are the clear, the new count of 2 and the destruction.
TEST(CounterWidget, ClearingAndClosingReportZero)
{
    auto counter = std::make_unique<QtCounterWidget>(3);
    counter->setFrameColor(Qt::green, 1);
    counter->setCurrentFrameNumber(3);
    std::vector<int> reported;
    QObject::connect(counter.get(), &QtCounterWidget::counterChangedSIG,
                     [&reported](int number) { reported.push_back(number); });
    counter->clear();
    EXPECT_EQ(counter->getCurrentFrameNumber(), 0);
    EXPECT_EQ(framesOf(*counter), std::vector<QColor>(3, grey));
    counter->setCurrentFrameNumber(2);
    // Destroys the counter while the list that its signal writes to is still alive.
    counter.reset();
    EXPECT_EQ(reported, std::vector<int>({0, 2, 0}));
}

} // namespace
