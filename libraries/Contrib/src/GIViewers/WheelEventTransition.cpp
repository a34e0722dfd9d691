/*
 * Fixes the event type to QEvent::Wheel and leaves matching to QEventTransition.
 */
#include "GIViewers/WheelEventTransition.h"

namespace krv {

WheelEventTransition::WheelEventTransition(QObject* object, QState* sourceState)
    : QEventTransition(object, QEvent::Wheel, sourceState)
{
}

} // namespace krv
