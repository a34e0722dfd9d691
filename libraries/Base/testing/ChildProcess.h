#pragma once

#include <QSemaphore>
#include <QThreadPool>

#include <cstddef>
#include <fstream>

#include <sys/resource.h>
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

// Whether a limit on the address space makes allocations fail inside the
// program. Not under the sanitizers: they reserve terabytes of it up front,
// and end the process on a failed allocation instead of reporting it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool addressSpaceLimitsApply = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool addressSpaceLimitsApply = false;
#else
constexpr bool addressSpaceLimitsApply = true;
#endif
#else
constexpr bool addressSpaceLimitsApply = true;
#endif

// Lets the calling process map at most headroom bytes more than it has
// mapped now. The toolkit converts large images in pool threads, and waits
// for ever for a thread it could not start: one thread, started before the
// limit, serves every conversion.
inline void limitAddressSpaceGrowth(std::size_t headroom)
{
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setExpiryTimeout(-1);
    pool->setMaxThreadCount(1);
    QSemaphore started;
    pool->start([&started] { started.release(); });
    started.acquire();
    std::size_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + headroom;
    const rlimit both{limit, limit};
    if (pages == 0 || setrlimit(RLIMIT_AS, &both) != 0)
        _exit(3);
}

// exitCodeInChild for a child that may map at most headroom bytes more than
// this process has mapped.
template <typename E, typename Call>
int exitCodeInChildWithHeadroom(std::size_t headroom, Call call)
{
    // Threads stay behind in a fork, while the pool would still count on
    // them: it lets them go first.
    QThreadPool::globalInstance()->waitForDone();
    return exitCodeInChild<E>([headroom] { limitAddressSpaceGrowth(headroom); }, call);
}

} // namespace krv::test
