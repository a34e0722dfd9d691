// The program's start-up as main runs it, on the test program's application
// object: the toolkit's plug-in paths and the banner that lists them, the
// window's identification, the program's registrations, and a start that
// fails.

#include "FovelanStartup.h"

#include "AppBase/AppBase.h"
#include "Base/CaFactory.h"
#include "Base/Exception.h"
#include "Data/Data.h"
#include "DataUtils/DataFactory.h"
#include "DataUtils/QtDataConfigurationWidget.h"
#include "IO/OCTDecoder.h"
#include "QtPrinters.h"
#include "data/OCTScan.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace {

int programArgc = 1;
char programName[] = "FovelanTests";
char* programArgv[] = {programName, nullptr};

QString programPluginFolder()
{
    return QCoreApplication::applicationDirPath() + "/plugins";
}

class StartUp : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The session gives every test the toolkit's own paths, whatever an
        // earlier start-up in this process added.
        toolkitPaths = QCoreApplication::libraryPaths();
        application = fovelan::startUp(programArgc, programArgv, trace);
        ASSERT_NE(application, nullptr);
        window = application->getMainWindow();
        ASSERT_NE(window, nullptr);
    }

    QStringList toolkitPaths;
    std::ostringstream trace;
    std::unique_ptr<AppBase> application;
    QWidget* window = nullptr;
};

TEST_F(StartUp, AppendsThePluginFolderToTheToolkitsPathsAndListsThemAllInTheBanner)
{
    const QString folder = programPluginFolder();
    ASSERT_FALSE(toolkitPaths.isEmpty()) << "the toolkit's own paths are what finds its image plug-ins";
    EXPECT_EQ(QCoreApplication::libraryPaths(), toolkitPaths + QStringList{folder});

    std::string banner = "====================configured plugin lib paths:==========================\n";
    for (const QString& path : toolkitPaths + QStringList{folder})
        banner += path.toLocal8Bit().toStdString() + "\n";
    banner += "==========================================================================\n";
    EXPECT_EQ(trace.str(), banner + "done setting icon\n");
}

TEST_F(StartUp, ListsThePluginFolderOnceWhenTheToolkitAlreadyHasIt)
{
    const QStringList paths = QCoreApplication::libraryPaths();
    application.reset();
    std::ostringstream again;
    application = fovelan::startUp(programArgc, programArgv, again);
    ASSERT_NE(application, nullptr);
    EXPECT_EQ(QCoreApplication::libraryPaths(), paths);
    EXPECT_EQ(QCoreApplication::libraryPaths().count(programPluginFolder()), 1);
}

TEST_F(StartUp, NamesTheWindowFovelanWithTheProgramsIcon)
{
    EXPECT_EQ(window->windowTitle(), "Fovelan");
    EXPECT_EQ(window->windowIconText(), "Fovelan");
    for (const QIcon& icon : {window->windowIcon(), QGuiApplication::windowIcon()}) {
        ASSERT_FALSE(icon.isNull()) << "the icon comes from the program's resources";
        EXPECT_TRUE(icon.availableSizes().contains(QSize(48, 48)));
    }
}

TEST_F(StartUp, RegistersTheOCTItemsAndDecoderAndOffersTheScanForCreationByLoading)
{
    for (const char* classId : {"OCTScan", "OCTScanSegmentation"}) {
        const std::unique_ptr<Data> item = Data::getFactory().create(classId);
        ASSERT_NE(item, nullptr) << classId;
        EXPECT_TRUE(item->isA(classId)) << classId;
    }
    EXPECT_NE(OCTDecoder::getFactory().create("hra"), nullptr);

    const QStringList loadable = DataFactory::dataList(2);
    const int position = loadable.indexOf("OCTScan");
    ASSERT_GE(position, 0);
    EXPECT_EQ(DataFactory::dataDescriptionList(2).value(position), "OCT Image");
    DataPointer<OCTScan> scan(new OCTScan);
    const std::unique_ptr<QtDataConfigurationWidget> widget(DataFactory::configurationWidget(scan.get(), nullptr));
    ASSERT_NE(widget, nullptr);
    EXPECT_TRUE(widget->inherits("OCTScanLoadingWidget"));
}

// What a module's constructor may throw while the program starts, and what
// else may escape the start-up.
struct StartFailure
{
    const char* name;
    std::function<void()> raise;
    const char* reason;
};

void PrintTo(const StartFailure& failure, std::ostream* out)
{
    *out << failure.name;
}

class RunProgram : public ::testing::TestWithParam<StartFailure>
{
};

TEST_P(RunProgram, ReportsAFailedStartWithItsReasonAndEndsWithOneWithoutRunningTheLoop)
{
    QPointer<QWidget> builtWindow;
    const fovelan::StartUp start = [&](int& argc, char** argv) {
        std::ostringstream trace;
        std::unique_ptr<AppBase> application = fovelan::startUp(argc, argv, trace);
        builtWindow = application->getMainWindow();
        GetParam().raise();
        return application;
    };
    std::ostringstream errors;
    // A loop that ran would never end: nothing here asks it to.
    EXPECT_EQ(fovelan::runProgram(programArgc, programArgv, start, errors), 1);
    EXPECT_EQ(errors.str(), std::string("Fovelan could not start: ") + GetParam().reason + "\n");
    EXPECT_TRUE(builtWindow.isNull()) << "the half-built application is taken down";
}

INSTANTIATE_TEST_SUITE_P(
    Failures, RunProgram,
    ::testing::Values(
        StartFailure{"ConnectionCheck",
                     [] {
                         throw krv::WatchdogException(
                             "Assertion connect(button, SIGNAL(clicked()), this, SLOT(go())) failed in a.cpp at line 7");
                     },
                     "Assertion connect(button, SIGNAL(clicked()), this, SLOT(go())) failed in a.cpp at line 7"},
        StartFailure{"StandardException", [] { throw std::runtime_error("out of handles"); }, "out of handles"},
        StartFailure{"UnknownThrow", [] { throw 7; }, "unknown error."}),
    [](const ::testing::TestParamInfo<StartFailure>& info) { return info.param.name; });

} // namespace
