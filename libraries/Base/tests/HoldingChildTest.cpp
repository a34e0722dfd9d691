// Another program that tests run in a child process: whatever the child
// does, the test learns it and goes on; a child that ends early never holds
// the test program up.

#include "HoldingChild.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

#include <unistd.h>

namespace {

using krv::test::HoldingChild;

TEST(HoldingChild, WhatTheChildReportedAndHowItEndedAreTold)
{
    const struct
    {
        const char* what;
        std::function<bool(const HoldingChild::Report&)> act;
        char report;
        bool endedWell;
    } cases[] = {
        {"it reports and ends well",
         [](const HoldingChild::Report& report) {
             report('h');
             return true;
         },
         'h', true},
        {"it reports and then fails",
         [](const HoldingChild::Report& report) {
             report('h');
             return false;
         },
         'h', false},
        {"it fails before it reports", [](const HoldingChild::Report&) { return false; }, HoldingChild::silent,
         false},
        {"it is killed before it reports",
         [](const HoldingChild::Report&) {
             ::kill(::getpid(), SIGKILL);
             return true;
         },
         HoldingChild::silent, false},
        {"it is killed once it reported",
         [](const HoldingChild::Report& report) {
             report('h');
             ::kill(::getpid(), SIGKILL);
             return true;
         },
         'h', false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HoldingChild child(c.act);
        EXPECT_EQ(child.report(), c.report);
        EXPECT_EQ(child.report(), c.report) << "asked again";
        EXPECT_EQ(child.finished(), c.endedWell);
        EXPECT_FALSE(child.finished()) << "it ended once";
    }
}

// A child that a busy machine holds up answers, and ends, later than a
// patience of some seconds would wait: its answer and its end are heard all
// the same, not taken for silence or a hang.
TEST(HoldingChild, AChildThatTakesLongerThanSomeSecondsIsWaitedFor)
{
    const std::chrono::seconds late(12);
    HoldingChild child([late](const HoldingChild::Report& report) {
        std::this_thread::sleep_for(late);
        report('h');
        std::this_thread::sleep_for(late);
        return true;
    });
    EXPECT_EQ(child.report(), 'h');
    EXPECT_TRUE(child.finished());
}

} // namespace
