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

// What a call writes to standard error, where the toolkit and the libraries
// under it report their failures.
template <typename F>
std::string stderrOf(F call)
{
    testing::internal::CaptureStderr();
    try {
        call();
    } catch (...) {
        testing::internal::GetCapturedStderr();
        throw;
    }
    return testing::internal::GetCapturedStderr();
}

} // namespace krv::test
