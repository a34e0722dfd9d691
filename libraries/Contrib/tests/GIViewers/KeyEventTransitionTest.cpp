#include "GIViewers/KeyEventTransition.h"

#include "Patience.h"

#include <QApplication>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QState>
#include <QStateMachine>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace krv::test {
namespace {

void sendKey(QObject* target, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers)
{
    QKeyEvent event(type, key, modifiers);
    QApplication::sendEvent(target, &event);
}

// A machine in state idle with the transition under test (Control pressed on
// the watched widget, to "fired") and a decoy (Escape pressed on another
// widget, or Escape released on the watched one, to "flushed"). The decoys
// make the machine wrap the other widget's presses and the watched widget's
// releases as well, so the transition under test sees those events; firing a
// decoy afterwards shows that everything sent before it has been tested.
TEST(KeyEventTransitionTest, FiresOnTypeSourceAndKeyWhateverTheModifiers)
{
    const struct
    {
        const char* name;
        bool onWatched;
        QEvent::Type type;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool fires;
    } cases[] = {
        {"Control pressed", true, QEvent::KeyPress, Qt::Key_Control, Qt::NoModifier, true},
        {"Control pressed with Shift held", true, QEvent::KeyPress, Qt::Key_Control, Qt::ShiftModifier, true},
        {"Control pressed with Control held", true, QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier, true},
        {"Control pressed on another widget", false, QEvent::KeyPress, Qt::Key_Control, Qt::NoModifier, false},
        {"Control released", true, QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier, false},
        {"Shift pressed", true, QEvent::KeyPress, Qt::Key_Shift, Qt::ControlModifier, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget watched;
        QWidget other;
        QStateMachine machine;
        auto* idle = new QState(&machine);
        auto* fired = new QState(&machine);
        auto* flushed = new QState(&machine);
        machine.setInitialState(idle);
        auto* transition = new KeyEventTransition(&watched, QEvent::KeyPress, Qt::Key_Control, idle, fired);
        new KeyEventTransition(&other, QEvent::KeyPress, Qt::Key_Escape, idle, flushed);
        new KeyEventTransition(&watched, QEvent::KeyRelease, Qt::Key_Escape, idle, flushed);
        EXPECT_EQ(transition->sourceState(), idle);
        EXPECT_EQ(transition->targetState(), fired);
        QSignalSpy triggered(transition, &KeyEventTransition::triggered);
        machine.start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return machine.configuration().contains(idle); }, krv::test::patienceMs));

        sendKey(c.onWatched ? &watched : &other, c.type, c.key, c.modifiers);
        sendKey(&other, QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QAbstractState* const expected = c.fires ? fired : flushed;
        EXPECT_TRUE(QTest::qWaitFor([&] { return machine.configuration().contains(expected); }, krv::test::patienceMs));
        EXPECT_EQ(triggered.count(), c.fires ? 1 : 0);
    }
}

} // namespace
} // namespace krv::test
