// The end-to-end test program. Run without arguments it is the driver: it
// makes a private home and starts itself twice in it, first for the user's
// path through the program, then for what a restart finds stored. Run with
// --stage=<suite> it is one of those two processes: the program is built by
// the same start-up function as main's, its event loop runs, and the suite's
// tests drive it from inside that loop, as a user does, until the user
// quits.

#include "EndToEnd.h"

#include "FovelanStartup.h"

#include "AppBase/AppBase.h"
#include "GuiTestSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <memory>
#include <string>

namespace {

const char stageOption[] = "--stage=";

// The suite named by --stage=, or empty for the driver.
std::string stageOf(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], stageOption, sizeof(stageOption) - 1) == 0)
            return argv[i] + sizeof(stageOption) - 1;
    }
    return std::string();
}

int runDriver(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::GTEST_FLAG(filter) = fovelan::test::driverSuite + std::string(".*");
    return RUN_ALL_TESTS();
}

int runStage(int argc, char** argv, const std::string& stage)
{
    QLocale::setDefault(QLocale::c());
    std::unique_ptr<AppBase> application = fovelan::startUp(argc, argv, std::cout);
    int result = 1;
    {
        // The private home the driver made; the settings and the
        // repository live there for both stages.
        krv::test::GuiTestSession session(QDir::homePath(), krv::test::GuiTestSession::Repositories::Kept);
        ::testing::InitGoogleTest(&argc, argv);
        ::testing::GTEST_FLAG(filter) = stage + ".*";
        // The tests run once the program's loop runs; whatever they end
        // with, the loop ends after them.
        QTimer::singleShot(0, application.get(), [&result] {
            result = RUN_ALL_TESTS();
            QCoreApplication::exit(result);
        });
        application->run();
    }
    application.reset();
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string stage = stageOf(argc, argv);
    return stage.empty() ? runDriver(argc, argv) : runStage(argc, argv, stage);
}
