#pragma once

#include "ChildProcess.h"
#include "TestHome.h"

#include <QDir>
#include <QString>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <iostream>

namespace krv::test {

// Ends a new run of the test program that a check ran in. Its private home,
// which holds its temporary files, goes with it, as its destructor does not
// run; nor do the exit handlers, which would write the settings into the
// home again.
[[noreturn]] inline void endFreshProcess(int code)
{
    const QString home = qEnvironmentVariable("HOME");
    if (TestHome::isPrivateHome(home) && QDir::tempPath().startsWith(home + "/")) {
        QDir(home).removeRecursively();
    }
    std::_Exit(code);
}

// Runs the check and ends the new run: passed when no assertion of the check
// failed. The new run reports nothing of its own, and only its standard
// error comes back with a failure, so the failed assertions are told there.
template <typename Check>
[[noreturn]] void checkAndEndFreshProcess(Check check)
{
    ::testing::TestPartResultArray results;
    {
        const ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
        check();
    }
    bool passed = true;
    for (int i = 0; i < results.size(); ++i) {
        const ::testing::TestPartResult& result = results.GetTestPartResult(i);
        if (result.failed()) {
            passed = false;
            std::cerr << (result.file_name() ? result.file_name() : "?") << ":" << result.line_number() << ": "
                      << result.message() << std::endl;
        }
    }
    endFreshProcess(passed ? 0 : 1);
}

// Runs the check in a new run of the test program, which runs this test
// alone up to here: for what shows only before the first use of something
// process-wide, which an earlier test of the same program may have made.
// The check asserts as any test does.
template <typename Check>
void expectInAFreshProcess(Check check)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(checkAndEndFreshProcess(check), ::testing::ExitedWithCode(0), "");
}

// Runs the call in a new run of the test program that may map, and make
// writable, at most headroom bytes more than it holds once the test's steps
// before the call are done, and expects the run's exit code (exitCodeOf). A
// new run, not a forked child: memory that earlier tests of the same program
// allocated and freed would lend the call room that no limit sees.
template <typename E, typename Call>
void expectExitCodeWithHeadroom(int expected, std::size_t headroom, Call call)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            limitAddressSpaceGrowth(headroom);
            endFreshProcess(exitCodeOf<E>(call));
        },
        ::testing::ExitedWithCode(expected), "");
}

} // namespace krv::test
