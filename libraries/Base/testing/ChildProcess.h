#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace krv::test {

// Runs the call in a child process (whose limits and user it may change
// first) and returns the child's exit code: 0 when the call threw E, 1 when
// it threw something else, 2 when it returned.
template <typename E, typename Setup, typename Call>
int exitCodeInChild(Setup setup, Call call)
{
    const pid_t child = fork();
    if (child == 0) {
        setup();
        int code = 2;
        try {
            call();
        } catch (const E&) {
            code = 0;
        } catch (...) {
            code = 1;
        }
        _exit(code);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

} // namespace krv::test
