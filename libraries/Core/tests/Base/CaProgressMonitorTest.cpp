/*
 * Tests the replaceable, process-wide progress monitor: the base monitor found on first use, the
 * ownership rules of setInstance, and the callback that turns a subject's events into ticks. The
 * installed monitor outlives the test that installed it, so the base monitor is examined in a
 * fresh process and deletions are counted against a snapshot.
 */
#include "Base/CaProgressMonitor.h"

#include "FreshProcess.h"

#include <gtest/gtest.h>

namespace {

class CountingMonitor : public CaProgressMonitor
{
public:
    // CaProgressMonitor owns the installed monitor and deletes it when another replaces it, so the
    // returned pointer is valid only until the next install.
    static CountingMonitor* install()
    {
        auto* monitor = new CountingMonitor;
        setInstance(monitor);
        return monitor;
    }
    static void installNothing() { setInstance(nullptr); }
    void reinstall() { setInstance(this); }

    ~CountingMonitor() override { ++destroyed; }
    void tick() override { ++ticks; }

    static int destroyed;
    int ticks = 0;
};

int CountingMonitor::destroyed = 0;

class Subject : public CaSubject
{
};

const char* const STEP = "STEP";

} // namespace

// Runs in a process of its own, before anything is installed.
TEST(CaProgressMonitor, BaseMonitorIsInstalledOnFirstUseAndDoesNothing)
{
    krv::test::expectInAFreshProcess([] {
        CaProgressMonitor* monitor = CaProgressMonitor::getInstance();
        ASSERT_NE(monitor, nullptr);
        EXPECT_EQ(CaProgressMonitor::getInstance(), monitor);

        // The values set here differ from those expected below, so a base setter that stored its
        // argument would fail the test.
        monitor->start("work", 10, true, true, 2);
        monitor->setProgress(5);
        monitor->setTotalSteps(20);
        monitor->setText("other");
        monitor->setShowCounterFlag(true);
        monitor->setMinimumDuration(300);
        monitor->tick();
        EXPECT_EQ(monitor->getText(), "DEFAULT");
        EXPECT_EQ(monitor->getProgress(), 0);
        EXPECT_EQ(monitor->getTotalSteps(), 0);
        EXPECT_FALSE(monitor->getShowCounterFlag());
        EXPECT_EQ(monitor->getMinimumDuration(), 0);
        EXPECT_STREQ(CaProgressMonitor::CANCELLED, "CaProgressMonitor::CANCELLED");
    });
}

TEST(CaProgressMonitor, InstallingReplacesAndDeletesThePreviousMonitor)
{
    CountingMonitor* first = CountingMonitor::install();
    EXPECT_EQ(CaProgressMonitor::getInstance(), first);
    // What was installed before may have been a counting monitor too.
    const int destroyedBefore = CountingMonitor::destroyed;

    // Neither null nor the monitor already installed may cause a deletion, or first would dangle
    // here.
    CountingMonitor::installNothing();
    first->reinstall();
    EXPECT_EQ(CaProgressMonitor::getInstance(), first);
    EXPECT_EQ(CountingMonitor::destroyed, destroyedBefore);

    CountingMonitor* second = CountingMonitor::install();
    EXPECT_EQ(CountingMonitor::destroyed, destroyedBefore + 1);
    EXPECT_EQ(CaProgressMonitor::getInstance(), second);
}

TEST(CaProgressMonitor, TickCallbackAdvancesTheInstalledMonitor)
{
    CountingMonitor* monitor = CountingMonitor::install();
    Subject subject;
    subject.attach(STEP, &CaProgressMonitor::tickCallback);
    subject.notify(STEP);
    subject.notify(STEP);
    EXPECT_EQ(monitor->ticks, 2);
}
