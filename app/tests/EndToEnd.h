#pragma once

namespace fovelan::test {

// The driver's suite, which starts the two stages; each stage is the suite
// of that name run in a process of its own.
constexpr const char* driverSuite = "EndToEnd";
constexpr const char* workStage = "UserPath";
constexpr const char* restartStage = "AfterRestart";

} // namespace fovelan::test
