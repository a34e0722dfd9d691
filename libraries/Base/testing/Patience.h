#pragma once

#include <chrono>

namespace krv::test {

// How long a test waits at most for something it expects to happen: a
// child's answer or end, a window, a signal, a file, another thread's step.
// Every such wait ends with the event itself; this bound only stops a test
// whose event never comes (a hung child, a lost signal), so that it fails
// with a message that says what it waited for instead of hanging. Minutes,
// not seconds: a sanitised build beside other work on a busy machine takes
// many times as long as on an idle one, and a bound near the usual time
// turns a slow run red. It stays below the time CTest gives one test
// (cmake/KrvBuild.cmake), so that the test's own message tells the failure.
//
// Not for checks that something does not happen: those wait a short time
// of their own, since an event that comes late under load only makes them
// pass where they should not, never fail where they should not.
constexpr std::chrono::milliseconds patience = std::chrono::minutes(3);

// The same in the units that Qt's waits and alarm() take.
constexpr int patienceMs = int(patience.count());
constexpr unsigned patienceSeconds = unsigned(std::chrono::duration_cast<std::chrono::seconds>(patience).count());

} // namespace krv::test
