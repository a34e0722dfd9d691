/*
 * Checks the chain from numbers to colours: control points are interpolated by an Interpolator,
 * four such functions make up a colour transfer function, and the predefined maps place ready-made
 * points over an input range. Window/level functions map along a straight line instead and do not
 * clamp. Much of the rest concerns ownership, since copying or assigning a transfer function takes
 * the channel functions over from its source. The tests therefore look at source and target after
 * one of them has changed or gone. Small helpers read the four channels at a position and compare
 * them with an expected colour.
 */
#include "ImageLib/ControlPointBasedTransferFunction.h"
#include "ImageLib/Interpolator.h"
#include "ImageLib/PredefinedTransferfunctions.h"
#include "ImageLib/WindowLevelTransferFunction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

using krv::ColorTransferFunction;
using krv::ControlPointBasedTransferFunction;
using krv::Interpolator;
using krv::PredefinedTransferfunctions;
using krv::WindowLevelTransferFunction;

namespace {

// Stands for an input that compares false with every position, so no search among control points
// can place it.
const double notANumber = std::numeric_limits<double>::quiet_NaN();

struct Rgba
{
    double r, g, b, a;
};

Rgba colourOf(const ColorTransferFunction& f, double x)
{
    return {f[ColorTransferFunction::RED](x), f[ColorTransferFunction::GREEN](x),
            f[ColorTransferFunction::BLUE](x), f[ColorTransferFunction::ALPHA](x)};
}

// Allows the few last-place units of EXPECT_DOUBLE_EQ, as interpolated channels may round. The
// trace names the position, because one test calls this for many of them.
void expectColour(const ColorTransferFunction& f, double x, Rgba expected)
{
    SCOPED_TRACE(x);
    const Rgba c = colourOf(f, x);
    EXPECT_DOUBLE_EQ(c.r, expected.r);
    EXPECT_DOUBLE_EQ(c.g, expected.g);
    EXPECT_DOUBLE_EQ(c.b, expected.b);
    EXPECT_DOUBLE_EQ(c.a, expected.a);
}

// Inserts in the order given, without sorting, so that a case can test how the interpolator itself
// orders its points.
Interpolator withPoints(const std::vector<std::pair<double, double>>& points)
{
    Interpolator interpolator;
    for (const auto& p : points)
        interpolator.insert(p.first, p.second, Interpolator::LINEAR);
    return interpolator;
}

// Channels that give a fixed value everywhere, to watch which functions a
// transfer function destroys.
struct Counted : krv::SingleValuedFunction1<double, double>
{
    // Counts itself in on construction and out on destruction. The counter is held by reference
    // and has to outlive the object.
    explicit Counted(int& alive) : m_alive(alive) { ++m_alive; }
    ~Counted() override { --m_alive; }
    double operator()(const double&) const override { return 7.0; }
    int& m_alive;
};

struct ExposedTransferFunction : ColorTransferFunction
{
    using ColorTransferFunction::getChannelFunction;
    using ColorTransferFunction::resetChannelFunction;
};

} // namespace

TEST(Interpolator, MapsThroughItsControlPoints)
{
    struct Case
    {
        std::vector<std::pair<double, double>> points;
        double x;
        double expected;
    };
    // Between (0, 0) and (8, 1), x = 2 gives 2 / 8 = 0.25. With the jump at 1, x = 0.5 lies on the
    // line from 0 to 0.25 and gives 0.125, while x = 1.5 lies on the line from 0.75 to 1 and gives
    // 0.875.
    const std::vector<Case> cases = {
        // No points: 0 everywhere, NaN included.
        {{}, 3.0, 0.0},
        {{}, notANumber, 0.0},
        // One point: its value for every number.
        {{{2.0, 0.6}}, -100.0, 0.6},
        {{{2.0, 0.6}}, 2.0, 0.6},
        {{{2.0, 0.6}}, 100.0, 0.6},
        // Clamped to the end values, linear between.
        {{{0, 0}, {8, 1}}, -5, 0},
        {{{0, 0}, {8, 1}}, 0, 0},
        {{{0, 0}, {8, 1}}, 2, 0.25},
        {{{0, 0}, {8, 1}}, 8, 1},
        {{{0, 0}, {8, 1}}, 20, 1},
        {{{0, 0}, {8, 1}}, notANumber, 0},
        // Inserted out of order.
        {{{8, 1}, {0, 0}}, 2, 0.25},
        // Two points at x = 1: the value jumps there, and 1 itself already
        // takes the line that starts at the later point.
        {{{0, 0}, {1, 0.25}, {1, 0.75}, {2, 1}}, 0.5, 0.125},
        {{{0, 0}, {1, 0.25}, {1, 0.75}, {2, 1}}, 1, 0.75},
        {{{0, 0}, {1, 0.25}, {1, 0.75}, {2, 1}}, 1.5, 0.875},
        // All points at one place: first value up to it, last value above.
        {{{3, 0.1}, {3, 0.9}}, 3, 0.1},
        {{{3, 0.1}, {3, 0.9}}, 3.5, 0.9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "x = " << c.x << ", " << c.points.size() << " points");
        const Interpolator interpolator = withPoints(c.points);
        // Exact comparison, for map() and the call operator alike: the two must not drift apart.
        EXPECT_EQ(interpolator.map(c.x), c.expected);
        EXPECT_EQ(interpolator(c.x), c.expected);
    }
}

TEST(Interpolator, KeepsPointsSortedAndEqualPositionsInInsertionOrder)
{
    // The order among equal positions carries meaning: it decides which value ends the line on the
    // left of a jump and which one starts the line on the right.
    const Interpolator interpolator = withPoints({{5, 1}, {1, 2}, {5, 3}, {3, 4}, {1, 5}});
    std::vector<std::pair<double, double>> seen;
    for (const auto& p : interpolator.getControlPoints())
        seen.emplace_back(p.x, p.y);
    EXPECT_EQ(seen, (std::vector<std::pair<double, double>>{{1, 2}, {1, 5}, {3, 4}, {5, 1}, {5, 3}}));
}

TEST(Interpolator, UpstreamInterpolatorMapsTheArgumentFirst)
{
    // A single point makes this one answer 0 for any number, which later shows whether the
    // upstream is still asked.
    Interpolator zero = withPoints({{0, 0}});
    Interpolator doubling = withPoints({{0, 0}, {10, 20}});
    Interpolator interpolator = withPoints({{0, 0.5}, {20, 1.5}});

    // Takes the address of a local object, so the upstream has to stay alive for as long as the
    // interpolator maps through it.
    interpolator.setInput(&doubling);
    EXPECT_DOUBLE_EQ(interpolator.map(5), 1.0); // 5 -> 10 -> 1.0

    // Replaces the earlier upstream. Every argument now becomes 0, where the interpolator's own
    // first point gives 0.5.
    interpolator.setInput(&zero);
    for (double x : {-4.0, 0.0, 3.0, 100.0})
        EXPECT_EQ(interpolator.map(x), 0.5);

    // A copy shares the upstream object and has points of its own.
    Interpolator copy(interpolator);
    copy.clear();
    // The copy has no points left and gives 0, while the original still gives 0.5: clearing
    // reached the copy's points alone.
    EXPECT_EQ(copy.map(3), 0.0);
    EXPECT_EQ(interpolator.map(3), 0.5);
    copy.insert(0, 0.25, Interpolator::LINEAR);
    EXPECT_EQ(copy.map(3), 0.25);

    // Clearing keeps the upstream link.
    interpolator.clear();
    interpolator.insert(0, 0, Interpolator::LINEAR);
    interpolator.insert(1, 1, Interpolator::LINEAR);
    // The upstream turns 0.7 into 0, which maps to 0. Had clear() cut the link, the new points
    // would give 0.7.
    EXPECT_EQ(interpolator.map(0.7), 0.0);
}

TEST(ColorTransferFunction, InputRangeIsStoredSorted)
{
    ControlPointBasedTransferFunction f;
    EXPECT_EQ(f.getInputRange(), std::make_pair(0.0, 1.0));
    // The bounds come in falling order and are swapped; equal bounds, as in the next call, are
    // kept as a range of width 0.
    f.setInputRange(5, 2);
    EXPECT_EQ(f.getInputRange(), std::make_pair(2.0, 5.0));
    f.setInputRange(3, 3);
    EXPECT_EQ(f.getInputRange(), std::make_pair(3.0, 3.0));
    f.setInputRange(-1, 4);
    EXPECT_EQ(f.getInputRange(), std::make_pair(-1.0, 4.0));
    // The range does not move the control points of this kind.
    f.insert(0, 0, 0, 0, 0, Interpolator::LINEAR);
    f.insert(10, 1, 1, 1, 1, Interpolator::LINEAR);
    // 5 lies outside the range (-1, 4) and still maps halfway between the points at 0 and 10: the
    // range neither moves the points nor clamps the input.
    expectColour(f, 5, {0.5, 0.5, 0.5, 0.5});
}

TEST(ColorTransferFunction, ResetChannelFunctionDestroysOnlyWhatItReplaces)
{
    int alive = 0;
    // Counts as the first living object and stays owned by this pointer, also while the transfer
    // function below uses it as a channel.
    std::unique_ptr<Counted> kept(new Counted(alive));
    {
        ExposedTransferFunction f;
        for (auto channel : {ColorTransferFunction::RED, ColorTransferFunction::GREEN,
                             ColorTransferFunction::BLUE, ColorTransferFunction::ALPHA})
            EXPECT_EQ(f.getChannelFunction(channel), nullptr);
        f.resetChannelFunction(ColorTransferFunction::RED, new Counted(alive));
        EXPECT_EQ(alive, 2);
        EXPECT_EQ(f[ColorTransferFunction::RED](0.0), 7.0);
        // One is made and the replaced one destroyed, so the count stays at 2; a leak would show
        // as 3.
        f.resetChannelFunction(ColorTransferFunction::RED, new Counted(alive));
        EXPECT_EQ(alive, 2);
        // Null empties the channel and destroys what was there, leaving just the kept object.
        f.resetChannelFunction(ColorTransferFunction::RED, nullptr);
        EXPECT_EQ(alive, 1);
        // Lends the object without giving it up. If the transfer function destroyed it at the end
        // of the scope, the count would fall to 0 and the reset below would delete it a second
        // time.
        f.resetChannelFunction(ColorTransferFunction::GREEN, kept.get());
    }
    // The base never destroys its channels when it goes: the derived
    // classes own them.
    EXPECT_EQ(alive, 1);
    kept.reset();
    EXPECT_EQ(alive, 0);
}

TEST(ControlPointBasedTransferFunction, ChannelsFollowTheirOwnPointsAndClear)
{
    ControlPointBasedTransferFunction f;
    expectColour(f, 0.3, {0, 0, 0, 0});
    expectColour(f, notANumber, {0, 0, 0, 0});

    // After the position come red, green, blue and alpha. At x = 1, a quarter of the way to 4, red
    // falls from 1 to 0.75, green rises to 0.25, blue stays at 0.5 and alpha falls to 0.75.
    f.insert(0, 1, 0, 0.5, 1, Interpolator::LINEAR);
    f.insert(4, 0, 1, 0.5, 0, Interpolator::LINEAR);
    expectColour(f, 1, {0.75, 0.25, 0.5, 0.75});
    expectColour(f, -1, {1, 0, 0.5, 1});
    expectColour(f, 9, {0, 1, 0.5, 0});

    f.setInputRange(10, 20);
    // Removes the points of all four channels, so the colour returns to zero, but leaves the range
    // just set.
    f.clear();
    expectColour(f, 1, {0, 0, 0, 0});
    EXPECT_EQ(f.getInputRange(), std::make_pair(10.0, 20.0));
}

TEST(ControlPointBasedTransferFunction, CopyAndAssignmentTakeTheInterpolatorsOver)
{
    // Assignment: both map alike, the target's changes show in both, and
    // the source keeps working while the target lives.
    ControlPointBasedTransferFunction a;
    a.insert(0, 0, 0, 0, 0, Interpolator::LINEAR);
    a.insert(8, 1, 1, 1, 1, Interpolator::LINEAR);
    a.setInputRange(0, 8);
    {
        ControlPointBasedTransferFunction b;
        // A point of the target's own, which the assignment has to drop; were it kept beside those
        // of the source, the colours at 2 would differ from 2 / 8 = 0.25.
        b.insert(0, 0.9, 0.9, 0.9, 0.9, Interpolator::LINEAR);
        b = a;
        expectColour(b, 2, {0.25, 0.25, 0.25, 0.25});
        expectColour(a, 2, {0.25, 0.25, 0.25, 0.25});
        EXPECT_EQ(b.getInputRange(), std::make_pair(0.0, 8.0));

        // The new point at 4 pulls the line between 0 and 4 down to 0. That the source shows it
        // too proves that both use the same interpolators, not equal copies.
        b.insert(4, 0, 0, 0, 0, Interpolator::LINEAR);
        expectColour(b, 2, {0, 0, 0, 0});
        expectColour(a, 2, {0, 0, 0, 0});

        // Self-assignment must not give the interpolators away or destroy them. At 6, halfway from
        // (4, 0) to (8, 1), the colour is still 0.5.
        b = b; // changes nothing
        expectColour(b, 6, {0.5, 0.5, 0.5, 0.5});
    }

    // Copy construction from a temporary that then goes.
    std::unique_ptr<ControlPointBasedTransferFunction> temporary(
        new ControlPointBasedTransferFunction);
    temporary->insert(0, 1, 0, 0, 1, Interpolator::LINEAR);
    temporary->insert(2, 0, 0, 1, 1, Interpolator::LINEAR);
    ControlPointBasedTransferFunction kept(*temporary);
    // Destroys the source right after the copy. The copy stays usable because the interpolators
    // now belong to it.
    temporary.reset();
    expectColour(kept, 1, {0.5, 0, 0.5, 1});

    // A source that gave its interpolators away owns none: inserting into
    // and clearing it leave what the target maps alone.
    ControlPointBasedTransferFunction target;
    target = kept;
    // Were the interpolators still shared, this point would turn the target's colour at 1 into
    // 0.3, and the clear() after it would turn it into 0.
    kept.insert(1, 0.3, 0.3, 0.3, 0.3, Interpolator::LINEAR);
    kept.clear();
    expectColour(target, 1, {0.5, 0, 0.5, 1});
}

TEST(PredefinedTransferfunctions, MapValuesKeepTheirNumbers)
{
    EXPECT_EQ(PredefinedTransferfunctions::NONE, 0);
    EXPECT_EQ(PredefinedTransferfunctions::GRAY, 1);
    EXPECT_EQ(PredefinedTransferfunctions::TEMPERATURE, 2);
    EXPECT_EQ(PredefinedTransferfunctions::RAINBOW, 3);
    EXPECT_EQ(PredefinedTransferfunctions::GLOW, 4);
    EXPECT_EQ(PredefinedTransferfunctions::BLUE_RED, 5);
    // The numbers go from 5 to 7. The test of maps without points casts 6 and expects transparent
    // black from it.
    EXPECT_EQ(PredefinedTransferfunctions::RAINBOW_INVERTED, 7);
    EXPECT_EQ(PredefinedTransferfunctions::RAINBOW_LIGHT, 8);
}

TEST(PredefinedTransferfunctions, EveryMapPlacesItsColoursOverTheRange)
{
    using M = PredefinedTransferfunctions;
    struct Case
    {
        M::ColorMaps map;
        double x;
        // GRAY at 150 has t = 50 / 200 = 0.25 and so 0.25 in each colour. TEMPERATURE at 125 lies
        // midway between white at 100 and blue at 150, which gives (0.5, 0.5, 1). RAINBOW_INVERTED
        // at x equals RAINBOW at 400 - x: both give (1, 0.4, 0), one at 140 and the other at 260.
        Rgba expected;
    };
    // Range (100, 300): relative position t sits at 100 + 200 t.
    const std::vector<Case> cases = {
        {M::GRAY, 150, {0.25, 0.25, 0.25, 1}},
        {M::GRAY, -3, {0, 0, 0, 1}},
        {M::GRAY, 700, {1, 1, 1, 1}},
        {M::TEMPERATURE, 100, {1, 1, 1, 1}},
        {M::TEMPERATURE, 125, {0.5, 0.5, 1, 1}},
        {M::TEMPERATURE, 150, {0, 0, 1, 1}},
        {M::TEMPERATURE, 200, {1, 0, 1, 1}},
        {M::TEMPERATURE, 250, {1, 0, 0, 1}},
        {M::TEMPERATURE, 300, {1, 1, 0, 1}},
        {M::TEMPERATURE, 1e9, {1, 1, 0, 1}},
        {M::RAINBOW, 100, {0, 0, 0.5, 1}},
        {M::RAINBOW, 140, {0, 0, 1, 1}},
        {M::RAINBOW, 180, {0, 1, 0, 1}},
        {M::RAINBOW, 220, {1, 1, 0, 1}},
        {M::RAINBOW, 260, {1, 0.4, 0, 1}},
        {M::RAINBOW, 300, {1, 0, 0, 1}},
        {M::GLOW, 100, {0.7, 0, 0, 1}},
        {M::GLOW, 140, {1, 0, 0, 1}},
        {M::GLOW, 240, {1, 1, 0, 1}},
        {M::GLOW, 300, {1, 1, 1, 1}},
        {M::BLUE_RED, 100, {0, 0, 1, 1}},
        {M::BLUE_RED, 200, {0.5, 0, 0.5, 1}},
        {M::BLUE_RED, 300, {1, 0, 0, 1}},
        {M::RAINBOW_INVERTED, 100, {1, 0, 0, 1}},
        {M::RAINBOW_INVERTED, 140, {1, 0.4, 0, 1}},
        {M::RAINBOW_INVERTED, 180, {1, 1, 0, 1}},
        {M::RAINBOW_INVERTED, 220, {0, 1, 0, 1}},
        {M::RAINBOW_INVERTED, 260, {0, 0, 1, 1}},
        {M::RAINBOW_INVERTED, 300, {0, 0, 0.5, 1}},
        {M::RAINBOW_LIGHT, 100, {1, 71 / 255.0, 0, 1}},
        {M::RAINBOW_LIGHT, 140, {227 / 255.0, 173 / 255.0, 0, 1}},
        {M::RAINBOW_LIGHT, 180, {127 / 255.0, 229 / 255.0, 0, 1}},
        {M::RAINBOW_LIGHT, 220, {9 / 255.0, 229 / 255.0, 115 / 255.0, 1}},
        {M::RAINBOW_LIGHT, 260, {0, 175 / 255.0, 224 / 255.0, 1}},
        {M::RAINBOW_LIGHT, 300, {0, 60 / 255.0, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.map);
        M f(c.map);
        // The map is chosen before the range, so setting the range has to move points that already
        // stand over the default range from 0 to 1.
        f.setInputRange(100, 300);
        expectColour(f, c.x, c.expected);
    }
}

TEST(PredefinedTransferfunctions, MapsWithoutPointsGiveTransparentBlack)
{
    PredefinedTransferfunctions none;
    EXPECT_EQ(none.getColorMap(), PredefinedTransferfunctions::NONE);
    for (double x : {-1.0, 0.0, 0.5, 2.0})
        expectColour(none, x, {0, 0, 0, 0});

    PredefinedTransferfunctions gray(PredefinedTransferfunctions::GRAY);
    expectColour(gray, 0.25, {0.25, 0.25, 0.25, 1});
    // Switching to a number without a map has to remove the gray points as well; alpha drops from
    // 1 to 0 with them.
    gray.setColorMap(static_cast<PredefinedTransferfunctions::ColorMaps>(6));
    expectColour(gray, 0.25, {0, 0, 0, 0});
    PredefinedTransferfunctions outside(static_cast<PredefinedTransferfunctions::ColorMaps>(42));
    expectColour(outside, 0.25, {0, 0, 0, 0});
}

TEST(PredefinedTransferfunctions, RangeInEitherOrderAndOfWidthZero)
{
    PredefinedTransferfunctions forward(PredefinedTransferfunctions::RAINBOW);
    forward.setInputRange(100, 300);
    PredefinedTransferfunctions backward(PredefinedTransferfunctions::RAINBOW);
    backward.setInputRange(300, 100);
    EXPECT_EQ(backward.getInputRange(), std::make_pair(100.0, 300.0));
    // Runs from 90 to 307.5 and so samples below, inside and above the range. Exact equality is
    // fair here, because both functions should hold the same sorted range and place the same
    // points.
    for (double x = 90; x <= 310; x += 7.5) {
        const Rgba a = colourOf(forward, x);
        const Rgba b = colourOf(backward, x);
        EXPECT_EQ(a.r, b.r);
        EXPECT_EQ(a.g, b.g);
        EXPECT_EQ(a.b, b.b);
        EXPECT_EQ(a.a, b.a);
    }

    PredefinedTransferfunctions point(PredefinedTransferfunctions::TEMPERATURE);
    // All points fall together at 5. As with an interpolator whose points share one place, the
    // first colour, white, holds up to and including 5 and the last, yellow, above it.
    point.setInputRange(5, 5);
    expectColour(point, 5, {1, 1, 1, 1});
    expectColour(point, -50, {1, 1, 1, 1});
    expectColour(point, 5.001, {1, 1, 0, 1});
}

TEST(PredefinedTransferfunctions, SettingTheSameMapKeepsItsPoints)
{
    PredefinedTransferfunctions f(PredefinedTransferfunctions::BLUE_RED);
    f.setInputRange(0, 10);
    // Choosing the map already in use must leave its points in place over (0, 10), where 5 is the
    // middle between blue and red.
    f.setColorMap(PredefinedTransferfunctions::BLUE_RED);
    expectColour(f, 5, {0.5, 0, 0.5, 1});
    // A real change of map keeps the range: 5 in (0, 10) gives gray 0.5.
    f.setColorMap(PredefinedTransferfunctions::GRAY);
    expectColour(f, 5, {0.5, 0.5, 0.5, 1});
}

TEST(PredefinedTransferfunctions, AssignedTemporaryOutlivesItsSource)
{
    PredefinedTransferfunctions view(PredefinedTransferfunctions::GLOW);
    view.setInputRange(-7, 3);
    {
        PredefinedTransferfunctions temporary(PredefinedTransferfunctions::RAINBOW);
        temporary.setInputRange(0, 500);
        // Has to replace the map, the range and the channels of the target together; the source is
        // destroyed at the end of this scope.
        view = temporary;
    }
    EXPECT_EQ(view.getColorMap(), PredefinedTransferfunctions::RAINBOW);
    EXPECT_EQ(view.getInputRange(), std::make_pair(0.0, 500.0));
    expectColour(view, 250, {0.5, 1, 0, 1});
    expectColour(view, 50, {0, 0, 0.75, 1});

    // The target rebuilds from the map and range it took over.
    view.setInputRange(0, 1000);
    // 500 in the wider range is again t = 0.5, so the colour is the one that 250 had before.
    expectColour(view, 500, {0.5, 1, 0, 1});

    // Copy construction likewise.
    std::unique_ptr<PredefinedTransferfunctions> source(
        new PredefinedTransferfunctions(PredefinedTransferfunctions::GRAY));
    source->setInputRange(0, 4);
    PredefinedTransferfunctions copy(*source);
    // The source has nothing left to rebuild; the copy keeps its points.
    source->setInputRange(0, 100);
    source->setColorMap(PredefinedTransferfunctions::BLUE_RED);
    source.reset();
    expectColour(copy, 1, {0.25, 0.25, 0.25, 1});
}

TEST(WindowLevelTransferFunction, MapsTheWindowOntoTheUnitRange)
{
    WindowLevelTransferFunction identity;
    // The pair is width, then level. The value is (x - level) / width + 0.5, which for (1, 0.5) is
    // x itself, without clamping and for alpha too.
    EXPECT_EQ(identity.getParams(), std::make_pair(1.0, 0.5));
    for (double x : {0.25, -1.0, 2.0})
        expectColour(identity, x, {x, x, x, x});

    WindowLevelTransferFunction f(100, 50);
    struct Case
    {
        double x;
        double plain;
        double inverted;
    };
    // With width 100 and level 50 the plain value is x / 100, and the inverted one is 1 minus
    // that: 150 gives 1.5 and -0.5.
    const std::vector<Case> cases = {{0, 0, 1}, {50, 0.5, 0.5}, {100, 1, 0}, {150, 1.5, -0.5}};
    for (const Case& c : cases)
        expectColour(f, c.x, {c.plain, c.plain, c.plain, c.plain});
    f.invertTransferfunction(true);
    for (const Case& c : cases)
        expectColour(f, c.x, {c.inverted, c.inverted, c.inverted, c.inverted});
    // Turning the inversion off must restore the plain line exactly, so the flag is a state and
    // not a flip applied once more.
    f.invertTransferfunction(false);
    for (const Case& c : cases)
        expectColour(f, c.x, {c.plain, c.plain, c.plain, c.plain});
}

TEST(WindowLevelTransferFunction, ParametersChangeOneAtATime)
{
    WindowLevelTransferFunction f;
    // A negative width is stored as its absolute value. At 150 the result is (150 - 50) / 100 +
    // 0.5 = 1.5.
    f.setParams(-100, 50);
    EXPECT_EQ(f.getParams(), std::make_pair(100.0, 50.0));
    expectColour(f, 150, {1.5, 1.5, 1.5, 1.5});

    f.invertTransferfunction(true);
    // Keeps the width of 100 and the inversion: 100 gives (100 - 150) / 100 + 0.5 = 0, inverted 1.
    f.setWindowLevel(150);
    EXPECT_EQ(f.getParams(), std::make_pair(100.0, 150.0));
    expectColour(f, 100, {1, 1, 1, 1}); // still inverted
    // Keeps the level of 150: 160 gives 10 / 20 + 0.5 = 1, inverted 0.
    f.setWindowWidth(-20);
    EXPECT_EQ(f.getParams(), std::make_pair(20.0, 150.0));
    expectColour(f, 160, {0, 0, 0, 0});

    // The input range is stored, sorted as for the other kinds, but has no part in the mapping:
    // 160 still gives 0.
    f.setInputRange(7, -7);
    EXPECT_EQ(f.getInputRange(), std::make_pair(-7.0, 7.0));
    expectColour(f, 160, {0, 0, 0, 0});

    // A width of 0 is accepted but gives no finite value. Whether that is an infinity or NaN is
    // left open.
    f.setParams(0, 10);
    EXPECT_FALSE(std::isfinite(f[ColorTransferFunction::RED](3.0)));
}

TEST(WindowLevelTransferFunction, AssignmentTakesTheChannelsOver)
{
    WindowLevelTransferFunction view(1, 0.5);
    {
        WindowLevelTransferFunction temporary(100, 50);
        temporary.invertTransferfunction(true);
        view = temporary;
        // Without its functions the source changes nothing it maps.
        temporary.setParams(3, 3);
    }
    EXPECT_EQ(view.getParams(), std::make_pair(100.0, 50.0));
    // The plain value (150 - 50) / 100 + 0.5 = 1.5 becomes -0.5, so the inversion came over
    // together with the parameters.
    expectColour(view, 150, {-0.5, -0.5, -0.5, -0.5});
    // The target must also be able to change the channels it took over, not just map through them.
    view.invertTransferfunction(false);
    expectColour(view, 150, {1.5, 1.5, 1.5, 1.5});

    WindowLevelTransferFunction copy(view);
    expectColour(copy, 0, {0, 0, 0, 0});
}

TEST(PolynomialFunction, SumsPowersInIncreasingOrder)
{
    krv::PolynomialFunction<double> constant;
    constant.setCoefficients({2.5});
    EXPECT_EQ(constant(100.0), 2.5);

    // The argument is the degree, so four coefficients are read, the constant first. At 2 the
    // terms are 1, -2 * 2, 0.5 * 4 and 2 * 8, which add up to 15.
    krv::PolynomialFunction<double> cubic(3);
    cubic.setCoefficients({1, -2, 0.5, 2});
    EXPECT_EQ(cubic(2.0), 1 - 4 + 2 + 16);
    EXPECT_EQ(cubic(-1.0), 1 + 2 + 0.5 - 2);

    // Coefficients beyond the degree are not read; missing ones count as 0.
    krv::PolynomialFunction<double> line(1);
    // Degree 1 reads 1 + 2 * 3 = 7 and passes over the 100.
    line.setCoefficients({1, 2, 100});
    EXPECT_EQ(line(3.0), 7.0);
    // The slope of 2 set before must not survive the shorter list: it would give 4 + 2 * 3 = 10
    // instead of 4.
    line.setCoefficients({4});
    EXPECT_EQ(line(3.0), 4.0);
}
