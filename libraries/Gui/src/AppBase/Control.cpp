/*
 * Holds the fixed name under which ControlList finds a control.
 */
#include "AppBase/Control.h"

#include <utility>

namespace krv {

Control::Control(std::string name)
    : m_name(std::move(name))
{
}

Control::~Control() = default;

} // namespace krv
