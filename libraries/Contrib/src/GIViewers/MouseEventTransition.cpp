/*
 * Hands the watched object, event type, button and source state to QMouseEventTransition
 * unchanged.
 */
#include "GIViewers/MouseEventTransition.h"

namespace krv {

MouseEventTransition::MouseEventTransition(QObject* object, QEvent::Type type,
                                           Qt::MouseButton button, QState* sourceState)
    : QMouseEventTransition(object, type, button, sourceState)
{
}

} // namespace krv
