#pragma once

#include <gtest/gtest.h>

#include <string>

namespace krv::test {

// What a call writes to standard output, where the console log channels go.
template <typename F>
std::string stdoutOf(F call)
{
    testing::internal::CaptureStdout();
    call();
    return testing::internal::GetCapturedStdout();
}

} // namespace krv::test
