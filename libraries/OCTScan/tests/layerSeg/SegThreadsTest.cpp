#include "layerSeg/SegThreads.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QtGlobal>

#include <sched.h>

namespace {

constexpr const char* kVariable = "KRV_SEGMENTATION_THREADS";

// Sets the variable for the scope and puts the earlier value back.
class ThreadsVariable
{
public:
    explicit ThreadsVariable(const char* value)
        : m_had(qEnvironmentVariableIsSet(kVariable)), m_before(qgetenv(kVariable))
    {
        if (value)
            qputenv(kVariable, value);
        else
            qunsetenv(kVariable);
    }
    ~ThreadsVariable()
    {
        if (m_had)
            qputenv(kVariable, m_before);
        else
            qunsetenv(kVariable);
    }
    ThreadsVariable(const ThreadsVariable&) = delete;
    ThreadsVariable& operator=(const ThreadsVariable&) = delete;

private:
    bool m_had;
    QByteArray m_before;
};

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
