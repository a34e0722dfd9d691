#pragma once

#include <gtest/gtest.h>

#include <string>

namespace krv::test {

// What a call writes to standard output, where the console log channels go.
// A call that throws ends the capture too: the next capture in the program
// would abort it otherwise, taking every later test's report with it.
template <typename F>
std::string stdoutOf(F call)
{
    testing::internal::CaptureStdout();
    try {
        call();
    } catch (...) {
        testing::internal::GetCapturedStdout();
        throw;
    }
    return testing::internal::GetCapturedStdout();
}

} // namespace krv::test
