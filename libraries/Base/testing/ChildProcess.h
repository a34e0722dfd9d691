#pragma once

#include <QSemaphore>
#include <QThreadPool>

#include <cstddef>
#include <fstream>
#include <limits>
#include <string>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace krv::test {

// The exit code that tells how the call ended: 0 when it threw E, 1 when it
// threw something else, 2 when it returned.
template <typename E, typename Call>
int exitCodeOf(Call call)
{
    try {
        call();
    } catch (const E&) {
        return 0;
    } catch (...) {
        return 1;
    }
    return 2;
}

// Runs the call in a child process (whose limits and user it may change
// first) and returns the child's exit code (exitCodeOf).
template <typename E, typename Setup, typename Call>
int exitCodeInChild(Setup setup, Call call)
{
    const pid_t child = fork();
    if (child == 0) {
        setup();
        _exit(exitCodeOf<E>(call));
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

// How many bytes of private writable memory the process has (VmData).
inline std::size_t dataBytes()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        std::size_t kilobytes = 0;
        if (key == "VmData:" && status >> kilobytes)
            return kilobytes * 1024;
        status.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return 0;
}

// Lets the calling process map, and make writable, at most headroom bytes
// more than it has now. The toolkit converts large images in pool threads,
// and waits for ever for a thread it could not start: one thread, started
// before the limit, serves every conversion.
//
// What the allocator does with a large block must not depend on what the
// process did before: freeing large blocks raises the size from which it
// maps blocks of their own, and below that size a thread's arena grows
// inside the space it reserved earlier, which the limit on the address
// space does not see. So blocks from the default size on get mappings of
// their own, and the limit on writable memory covers the arenas.
inline void limitAddressSpaceGrowth(std::size_t headroom)
{
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    malloc_trim(0);
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setExpiryTimeout(-1);
    pool->setMaxThreadCount(1);
    QSemaphore started;
    pool->start([&started] { started.release(); });
    started.acquire();
    std::size_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const std::size_t data = dataBytes();
    const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + headroom;
    const rlimit mapped{limit, limit};
    const rlimit writable{static_cast<rlim_t>(data + headroom), static_cast<rlim_t>(data + headroom)};
    if (pages == 0 || data == 0 || setrlimit(RLIMIT_AS, &mapped) != 0 || setrlimit(RLIMIT_DATA, &writable) != 0)
        _exit(3);
}

} // namespace krv::test
