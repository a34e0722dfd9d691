#pragma once

#include <sstream>
#include <string>

namespace krv::test {

// The text a value writes to a standard stream with default formatting.
template <typename T>
std::string textOf(const T& value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

} // namespace krv::test
