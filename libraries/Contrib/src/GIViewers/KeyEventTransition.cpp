/*
 * Tests the wrapped event itself instead of using the base eventTest, then runs the base
 * onTransition and emits triggered().
 */
#include "GIViewers/KeyEventTransition.h"

#include <QKeyEvent>
#include <QStateMachine>

namespace krv {

KeyEventTransition::KeyEventTransition(QObject* object, QEvent::Type type, int key,
                                       QState* sourceState, QAbstractState* targetState)
    : QKeyEventTransition(object, type, key, sourceState)
{
    setTargetState(targetState);
}

bool KeyEventTransition::eventTest(QEvent* event)
{
    if (event->type() != QEvent::StateMachineWrapped)
        return false;
    // The state machine wraps events of watched objects, so this cast is valid only after the type
    // check above.
    const auto* wrapped = static_cast<QStateMachine::WrappedEvent*>(event);
    if (wrapped->object() != eventSource())
        return false;
    const auto* keyEvent = dynamic_cast<const QKeyEvent*>(wrapped->event());
    // A null keyEvent means another kind of event and gives false.
    return keyEvent && keyEvent->type() == eventType() && keyEvent->key() == key();
}

void KeyEventTransition::onTransition(QEvent* event)
{
    QKeyEventTransition::onTransition(event);
    emit triggered();
}

} // namespace krv
