/*
 * Passes the parent state to QState and adds no behaviour.
 */
#include "GIViewers/MouseDragState.h"

namespace krv {

MouseDragState::MouseDragState(QState* parent) : QState(parent) {}

} // namespace krv
