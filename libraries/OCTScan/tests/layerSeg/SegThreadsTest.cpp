#include "layerSeg/SegThreads.h"

#include "ThreadsVariable.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using krv::test::ThreadsVariable;

unsigned unlimited()
{
    const ThreadsVariable none(nullptr);
    return krv::oct::segmentationThreads();
}

} // namespace

TEST(SegThreads, TheVariableSetsTheThreadsWithinOneToSixtyFourElseTheProcessorsCount)
{
    const unsigned processors = unlimited();
    EXPECT_GE(processors, 1u);
    EXPECT_LE(processors, 64u);
    struct Case
    {
        const char* value;
        unsigned expected;
    };
    const Case cases[] = {
        {"1", 1}, {"3", 3}, {"64", 64}, {"0", processors}, {"65", processors},
        {"-2", processors}, {"four", processors}, {"", processors},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const ThreadsVariable set(c.value);
        EXPECT_EQ(krv::oct::segmentationThreads(), c.expected);
    }
}

// Where the process may run on one processor only (a container's limit or
// taskset), the solve keeps to one thread whatever the machine has.
TEST(SegThreads, WithoutTheVariableThreadsFollowTheProcessorsTheProcessMayUse)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    int first = 0;
    while (!CPU_ISSET(first, &allowed))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const unsigned confined = unlimited();
    sched_setaffinity(0, sizeof allowed, &allowed);
    EXPECT_EQ(confined, 1u);
}

// Every task runs exactly once, whatever the number of threads; a task that
// throws is reported to the caller once every thread is done.
TEST(SegThreads, TasksRunOnceEachAndAFailureReachesTheCaller)
{
    struct Case
    {
        unsigned tasks;
        unsigned threads;
    };
    for (const Case c : {Case{0, 4}, Case{1, 8}, Case{7, 1}, Case{7, 3}, Case{64, 8}, Case{5, 0}}) {
        SCOPED_TRACE(testing::Message() << c.tasks << " tasks, " << c.threads << " threads");
        std::vector<std::atomic<int>> runs(c.tasks);
        krv::oct::runTasks(c.tasks, c.threads, [&runs](unsigned k) { ++runs[k]; });
        for (const std::atomic<int>& r : runs)
            EXPECT_EQ(r.load(), 1);
    }

    std::atomic<int> finished{0};
    EXPECT_THROW(krv::oct::runTasks(16, 4,
                                    [&finished](unsigned k) {
                                        if (k == 5)
                                            throw std::runtime_error("task 5");
                                        ++finished;
                                    }),
                 std::runtime_error);
    EXPECT_GE(finished.load(), 1);
}

// Every task runs even when others throw, and each failure stays with its
// own task, so that the caller can report the first one in task order.
TEST(SegThreads, EveryTaskRunsAndEachFailureStaysWithItsTask)
{
    for (const unsigned threads : {1u, 3u, 8u}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        std::vector<std::atomic<int>> runs(12);
        const std::vector<std::exception_ptr> failures =
            krv::oct::runEveryTask(12, threads, [&runs](unsigned k) {
                ++runs[k];
                if (k == 3 || k == 9)
                    throw std::runtime_error("task " + std::to_string(k));
            });
        for (const std::atomic<int>& r : runs)
            EXPECT_EQ(r.load(), 1);
        ASSERT_EQ(failures.size(), 12u);
        for (unsigned k = 0; k < failures.size(); ++k) {
            if (k != 3 && k != 9) {
                EXPECT_FALSE(failures[k]);
                continue;
            }
            try {
                std::rethrow_exception(failures[k]);
            } catch (const std::runtime_error& error) {
                EXPECT_EQ(std::string(error.what()), "task " + std::to_string(k));
            }
        }
    }
}
