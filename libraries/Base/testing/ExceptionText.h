#pragma once

#include <string>

namespace krv::test {

// The message of the exception of type E that a call throws, or a text that
// says none was thrown. Other exceptions pass through.
template <typename E, typename F>
std::string messageOf(F call)
{
    try {
        call();
    } catch (const E& error) {
        return error.what();
    }
    return "<no exception>";
}

} // namespace krv::test
