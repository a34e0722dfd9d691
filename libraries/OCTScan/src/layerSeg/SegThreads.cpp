/*
 * Spreads numbered tasks over a few threads. The caller and its helpers draw task numbers from one
 * atomic counter, and an exception waits in its thread's slot until all are joined. runEveryTask
 * builds on runTasks by catching inside each task.
 */
#include "layerSeg/SegThreads.h"

#include <QByteArray>
#include <QtGlobal>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace krv::oct {

namespace {

constexpr unsigned kMostThreads = 64;

// The processors this process may run on: a container or `taskset` often
// allows fewer than the machine has, and more threads than those only wait.
unsigned processorsAvailable()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return unsigned(CPU_COUNT(&set));
    return std::thread::hardware_concurrency();
}

} // namespace

unsigned segmentationThreads()
{
    bool valid = false;
    const int asked = qEnvironmentVariableIntValue("KRV_SEGMENTATION_THREADS", &valid);
    if (valid && asked >= 1 && asked <= int(kMostThreads))
        return unsigned(asked);
    // hardware_concurrency may give 0 when the count is unknown; the lower bound makes that one
    // thread.
    return std::clamp(processorsAvailable(), 1u, kMostThreads);
}

void runTasks(unsigned tasks, unsigned threads, const std::function<void(unsigned task)>& task)
{
    if (tasks == 0)
        return;
    std::atomic<unsigned> next{0};
    // The caller works too: 8 threads and 3 tasks give 2 helpers, 0 threads give none.
    const unsigned helpers = std::min(std::max(threads, 1u), tasks) - 1;
    std::vector<std::exception_ptr> failures(helpers + 1);
    const auto work = [&task, &next, &failures, tasks](unsigned worker) {
        try {
            for (unsigned k = next++; k < tasks; k = next++)
                task(k);
        } catch (...) {
            failures[worker] = std::current_exception();
        }
    };
    std::vector<std::thread> running;
    // Taken before any thread runs: an allocation failure later would destroy unjoined threads and
    // end the program.
    running.reserve(helpers);
    for (unsigned k = 0; k < helpers; ++k) {
        try {
            running.emplace_back(work, k + 1);
        } catch (const std::system_error&) {
            break;
        }
    }
    work(0);
    for (std::thread& t : running)
        t.join();
    // When several threads failed, the lowest slot wins, the caller's own being slot 0.
    for (const std::exception_ptr& failure : failures) {
        if (failure)
            std::rethrow_exception(failure);
    }
}

std::vector<std::exception_ptr> runEveryTask(unsigned tasks, unsigned threads,
                                             const std::function<void(unsigned task)>& task)
{
    std::vector<std::exception_ptr> failures(tasks);
    runTasks(tasks, threads, [&task, &failures](unsigned k) {
        try {
            task(k);
        } catch (...) {
            // Each slot belongs to one task, so no lock is needed.
            failures[k] = std::current_exception();
        }
    });
    return failures;
}

} // namespace krv::oct
