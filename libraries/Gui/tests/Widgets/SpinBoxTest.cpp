// The minus/plus value stepper and its variant with a label: clamping,
// announcing and stepping.

#include "Widgets/QtLabelSpinBox.h"
#include "Widgets/QtSpinBoxWidget.h"

#include "Patience.h"
#include "SignalArguments.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Finds the button by its text among all descendants of the box; null when none has it.
QPushButton* button(QWidget& box, const QString& text)
{
    for (QPushButton* candidate : box.findChildren<QPushButton*>()) {
        if (candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

// A click is a press with an immediate release, so it gives one step and no repeat. The box must
// have a button with this text.
void pressOnce(QWidget& box, const QString& text)
{
    QTest::mouseClick(button(box, text), Qt::LeftButton);
}

TEST(SpinBox, ClampsToTheBoundsAndAnnouncesEveryValueSet)
{
    using Step = std::function<void(QtSpinBoxWidget&)>;
    struct Case
    {
        const char* what;
        Step step;
        double value;
        std::vector<double> announced;
    };
    // Each case starts from a new box: value 0.5, bounds 0 and 1, step 0.1. Plus at 0.95 would
    // reach 1.05 and is cut to 1; the second press announces 1 again although nothing changes.
    // Setting a bound announces too, even when the value stays, while a step size does not. With a
    // minimum of 2 above the maximum of 1, the value ends at 1.
    const std::vector<Case> cases = {
        {"inside the bounds", [](QtSpinBoxWidget& b) { b.setValue(0.3); }, 0.3, {0.3}},
        {"below the minimum", [](QtSpinBoxWidget& b) { b.setValue(-2); }, 0.0, {0.0}},
        {"above the maximum", [](QtSpinBoxWidget& b) { b.setValue(7); }, 1.0, {1.0}},
        {"the same value again", [](QtSpinBoxWidget& b) { b.setValue(0.5); }, 0.5, {0.5}},
        {"a minimum above the value", [](QtSpinBoxWidget& b) { b.setMinValue(0.75); }, 0.75, {0.75}},
        {"a maximum below the value", [](QtSpinBoxWidget& b) { b.setMaxValue(0.25); }, 0.25, {0.25}},
        {"a bound that leaves the value", [](QtSpinBoxWidget& b) { b.setMaxValue(4); }, 0.5, {0.5}},
        {"crossed bounds: the maximum wins", [](QtSpinBoxWidget& b) { b.setMinValue(2); }, 1.0, {1.0}},
        {"crossed bounds, value set", [](QtSpinBoxWidget& b) { b.setMaxValue(-1); b.setValue(0.5); }, -1.0,
         {-1.0, -1.0}},
        {"a step size", [](QtSpinBoxWidget& b) { b.setStepSize(0.25); }, 0.5, {}},
        {"plus at 0.95", [](QtSpinBoxWidget& b) { b.setValue(0.95); pressOnce(b, "+"); pressOnce(b, "+"); },
         1.0, {0.95, 1.0, 1.0}},
        {"minus by the step", [](QtSpinBoxWidget& b) { b.setStepSize(0.2); pressOnce(b, "-"); }, 0.3, {0.3}},
        {"minus at the minimum", [](QtSpinBoxWidget& b) { b.setValue(0.05); pressOnce(b, "-"); }, 0.0, {0.05, 0.0}},
    };
    for (const Case& c : cases) {
        QtSpinBoxWidget box;
        QSignalSpy spy(&box, SIGNAL(valueChanged(double)));
        c.step(box);
        // Results such as 0.5 - 0.2 can carry rounding errors, so the comparison allows a few
        // units in the last place.
        EXPECT_DOUBLE_EQ(box.getValue(), c.value) << c.what;
        const std::vector<double> values = krv::test::firstArguments<double>(spy);
        // The loop below indexes both lists with the same i, so their sizes must agree first.
        ASSERT_EQ(values.size(), c.announced.size()) << c.what;
        for (std::size_t i = 0; i < values.size(); ++i)
            EXPECT_DOUBLE_EQ(values[i], c.announced[i]) << c.what << ", announcement " << i;
    }
}

TEST(SpinBox, StartsAtAHalfBetweenZeroAndOneWithStepsOfATenth)
{
    const QtSpinBoxWidget box;
    EXPECT_EQ(box.getValue(), 0.5);
    EXPECT_EQ(box.getMinValue(), 0.0);
    EXPECT_EQ(box.getMaxValue(), 1.0);
    EXPECT_EQ(box.getStepSize(), 0.1);
}

TEST(SpinBox, AHeldButtonKeepsStepping)
{
    QtSpinBoxWidget box;
    // The bound has to stay out of reach: a step cut off at the maximum is still announced, so the
    // count would run ahead of the value.
    box.setMaxValue(100);
    box.setStepSize(1);
    QSignalSpy spy(&box, SIGNAL(valueChanged(double)));
    QPushButton* plus = button(box, "+");
    QTest::mousePress(plus, Qt::LeftButton);
    // Held until it has stepped: a busy machine fires the repeat's timer
    // less often than its interval says.
    EXPECT_TRUE(QTest::qWaitFor([&spy] { return spy.count() >= 3; }, krv::test::patienceMs));
    // Ends the repeat before the count and the value are compared, so that they belong together.
    QTest::mouseRelease(plus, Qt::LeftButton);
    EXPECT_GE(spy.count(), 3);
    // Three is only the least count, so the expected value follows the real one: four steps of 1
    // give 4.5.
    EXPECT_DOUBLE_EQ(box.getValue(), 0.5 + spy.count());
}

TEST(LabelSpinBox, ShowsDashesUntilItHasAValueThenOneDecimal)
{
    using Step = std::function<void(QtLabelSpinBox&)>;
    struct Case
    {
        const char* what;
        Step step;
        QString shown;
    };
    // The box holds 0.5 from the start, but the label shows dashes until a value is announced. A
    // step size announces nothing and keeps them; a bound announces even an unchanged value, hence
    // "0.5". The value 0.875 is rounded to "0.9".
    const std::vector<Case> cases = {
        {"nothing yet", [](QtLabelSpinBox&) {}, "---"},
        {"a step size only", [](QtLabelSpinBox& b) { b.setStepSize(0.3); }, "---"},
        {"a value", [](QtLabelSpinBox& b) { b.setValue(1); }, "1.0"},
        {"a value with more digits", [](QtLabelSpinBox& b) { b.setValue(0.875); }, "0.9"},
        {"a press of plus", [](QtLabelSpinBox& b) { pressOnce(b, "+"); }, "0.6"},
        {"a press of minus", [](QtLabelSpinBox& b) { pressOnce(b, "-"); }, "0.4"},
        {"a changed bound", [](QtLabelSpinBox& b) { b.setMaxValue(0.2); }, "0.2"},
        {"a bound that leaves the value", [](QtLabelSpinBox& b) { b.setMinValue(-1); }, "0.5"},
    };
    for (const Case& c : cases) {
        QtLabelSpinBox box;
        c.step(box);
        const QLabel* label = box.findChild<QLabel*>();
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text().toStdString(), c.shown.toStdString()) << c.what;
    }
}

} // namespace
