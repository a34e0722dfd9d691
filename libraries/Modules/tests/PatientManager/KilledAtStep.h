#pragma once

#include <QString>

#include <functional>

namespace krv::test {

// Runs change in a child process that is killed with SIGKILL, as the user or
// the system would kill the program, when it reaches its step-th step
// (counted from 1) of RepositorySteps: nothing of the child's own clean-up
// runs. Returns the name of that step, or an empty text when the change ended
// before it. The child's output goes nowhere.
QString runKilledAtStep(const std::function<void()>& change, int step);
// The same, killed at the first step of that name.
QString runKilledAtStep(const std::function<void()>& change, const char* name);

} // namespace krv::test
