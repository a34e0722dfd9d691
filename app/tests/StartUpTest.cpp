// The program's start-up as main runs it, on the test program's application
// object: the toolkit's plug-in paths and the banner that lists them, the
// window's identification, the program's registrations, and a start that
// fails.

#include "FovelanStartup.h"

#include "IO/DataTreeIO.h"
#include "IO/LockFile.h"
#include "ScriptedDialogs.h"

#include "AppBase/AppBase.h"
#include "Base/CaFactory.h"
#include "Base/Exception.h"
#include "Data/Data.h"
#include "DataUtils/DataFactory.h"
#include "DataUtils/QtDataConfigurationWidget.h"
#include "IO/OCTDecoder.h"
#include "IO/RepositoryFolders.h"
#include "QtPrinters.h"
#include "data/OCTScan.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QPointer>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <csignal>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using krv::test::ScriptedDialogs;

// The start function takes argc by reference and the toolkit's application object keeps using both
// arguments, so they live at namespace scope and outlast each start. The array ends with a null
// pointer, as main's does.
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
        // Must come after the paths are copied, because the start appends to them and the tests
        // compare against the state before it.
        application = fovelan::startUp(programArgc, programArgv, trace);
        // A fatal failure in SetUp skips the test body, so the tests use application and window
        // without checking them again.
        ASSERT_NE(application, nullptr);
        window = application->getMainWindow();
        ASSERT_NE(window, nullptr);
    }

    QStringList toolkitPaths;
    std::ostringstream trace;
    // Declared after trace and so destroyed before it: the stream handed to the start outlives the
    // application.
    std::unique_ptr<AppBase> application;
    QWidget* window = nullptr;
};

TEST_F(StartUp, AppendsThePluginFolderToTheToolkitsPathsAndListsThemAllInTheBanner)
{
    const QString folder = programPluginFolder();
    ASSERT_FALSE(toolkitPaths.isEmpty()) << "the toolkit's own paths are what finds its image plug-ins";
    // Compares order as well as content: with toolkit paths A and B the list must be A, B, folder,
    // so the program's folder is searched last.
    EXPECT_EQ(QCoreApplication::libraryPaths(), toolkitPaths + QStringList{folder});

    std::string banner = "====================configured plugin lib paths:==========================\n";
    for (const QString& path : toolkitPaths + QStringList{folder})
        banner += path.toLocal8Bit().toStdString() + "\n";
    banner += "==========================================================================\n";
    // The whole trace is compared, so any further line written to it during the start fails this
    // test.
    EXPECT_EQ(trace.str(), banner + "done setting icon\n");
}

TEST_F(StartUp, ListsThePluginFolderOnceWhenTheToolkitAlreadyHasIt)
{
    // Taken after SetUp's start, so this list already contains the plug-in folder.
    const QStringList paths = QCoreApplication::libraryPaths();
    // Takes the first application down before the second is built, so that the two never exist
    // side by side. The window pointer must not be used from here on.
    application.reset();
    std::ostringstream again;
    application = fovelan::startUp(programArgc, programArgv, again);
    ASSERT_NE(application, nullptr);
    EXPECT_EQ(QCoreApplication::libraryPaths(), paths);
    // The comparison above would also hold if SetUp's start had listed the folder twice; the count
    // rules that out.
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
    // indexOf gives -1 for a missing entry, and the assertion then stops the test before the
    // position is used.
    const int position = loadable.indexOf("OCTScan");
    ASSERT_GE(position, 0);
    // The descriptions are read at the position found in the class list, so both lists must keep
    // the same order for the same argument.
    EXPECT_EQ(DataFactory::dataDescriptionList(2).value(position), "OCT Image");
    DataPointer<OCTScan> scan(new OCTScan);
    const std::unique_ptr<QtDataConfigurationWidget> widget(DataFactory::configurationWidget(scan.get(), nullptr));
    ASSERT_NE(widget, nullptr);
    // Compares the class name through the meta-object, so the widget's header is not needed here.
    EXPECT_TRUE(widget->inherits("OCTScanLoadingWidget"));
}

// What a module's constructor may throw while the program starts, and what
// else may escape the start-up.
struct StartFailure
{
    // Also becomes the suffix of the test's name, so it must be unique and consist of letters,
    // digits and underscores.
    const char* name;
    std::function<void()> raise;
    const char* reason;
};

// GoogleTest finds this function through the parameter's namespace and prints the name instead of
// the object's raw bytes.
void PrintTo(const StartFailure& failure, std::ostream* out)
{
    *out << failure.name;
}

class RunProgram : public ::testing::TestWithParam<StartFailure>
{
};

TEST_P(RunProgram, ReportsAFailedStartWithItsReasonAndEndsWithOneWithoutRunningTheLoop)
{
    // Becomes null by itself when the widget is destroyed, which lets the test see the teardown
    // after runProgram has returned.
    QPointer<QWidget> builtWindow;
    // The qualified name is the callable type that runProgram takes, not the StartUp fixture
    // above. The callable builds the real application and then throws, so unwinding destroys the
    // local unique_ptr, and the window with it, before the failure reaches runProgram.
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

// Covers the program's own exception, a standard one and a thrown int. The int carries no text, so
// its expected reason is the fixed "unknown error.", while "out of handles" must appear unchanged
// after the prefix.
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

// ---- another program on the same repository ----------------------------------

class StartBesideAnotherProgram : public ::testing::Test
{
protected:
    // Full decoding turns percent escapes back into plain characters, such as %20 into a space,
    // which a file system path needs.
    static QString repository() { return krv::RepositoryFolders::patientDirUri().path(QUrl::FullyDecoded); }
    static QString lockFile() { return QDir(repository()).filePath(".program-running.lock"); }

    // Runs the program's start as main does and answers its question, when
    // an answer is given.
    int run(QMessageBox::StandardButton answer = QMessageBox::NoButton)
    {
        ScriptedDialogs dialogs;
        // Without an answer nothing is scripted; the tests that call run() this way also expect
        // that no question was asked.
        if (answer != QMessageBox::NoButton)
            dialogs.answerWith(answer);
        const fovelan::StartUp start = [this](int& argc, char** argv) {
            std::ostringstream trace;
            std::unique_ptr<AppBase> application = fovelan::startUp(argc, argv, trace);
            // Recorded before the throw below, so a test can tell a completed start, which ends
            // with 1 through the exception, from one that returned null, which ends with 0.
            started = application != nullptr;
            // The loop would never end: nothing here asks it to.
            if (application)
                throw std::runtime_error("started");
            return application;
        };
        std::ostringstream errors;
        const int result = fovelan::runProgram(programArgc, programArgv, start, errors);
        // Replaces the questions of an earlier run, so a test that runs twice sees only those of
        // the last run.
        questions = dialogs.questions();
        return result;
    }

    bool started = false;
    std::vector<krv::UserDialogs::Question> questions;
};

TEST_F(StartBesideAnotherProgram, TheUserIsAskedWhetherToGoOnAndQuittingEndsWithZero)
{
    // The other program holds the repository while it runs.
    krv::LockFile other(repository(), ".program-running.lock");
    ASSERT_TRUE(other.lockShared()) << other.errorString().toStdString();

    EXPECT_EQ(run(QMessageBox::No), 0);
    EXPECT_FALSE(started);
    // Fatal, because front() on an empty vector is undefined.
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions.front().title, "Patient Repository in Use");
    EXPECT_TRUE(questions.front().text.contains(repository())) << questions.front().text.toStdString();
    EXPECT_EQ(questions.front().defaultButton, QMessageBox::No);
    EXPECT_EQ(questions.front().buttons, QMessageBox::Yes | QMessageBox::No);

    // The other lock is still held, so the same question comes up again. This time the start goes
    // through and the exception in run() turns it into 1.
    EXPECT_EQ(run(QMessageBox::Yes), 1) << "started, and taken down by the test";
    EXPECT_TRUE(started);
    EXPECT_EQ(questions.size(), 1u);
}

TEST_F(StartBesideAnotherProgram, ALockThatAKilledProgramLeftIsFree)
{
    {
        // Held by a child process that is killed, as a program is.
        krv::LockFile killed(repository(), ".program-running.lock");
        ASSERT_TRUE(killed.lockShared()) << killed.errorString().toStdString();
        // The child inherits the parent's open files, and through them the lock is expected to
        // stay held once the parent has let go.
        const pid_t child = fork();
        if (child == 0) {
            // The child only waits for its signal. Should pause ever return, _exit leaves without
            // running the test program's exit handlers a second time.
            pause();
            _exit(0);
        }
        // Must stop the test before the kill below: a failed fork gives -1, and kill with -1
        // signals every process the user may signal.
        ASSERT_GT(child, 0);
        // The parent gives up its own hold, so what the probe then finds can only be the child's.
        killed.unlock();
        krv::LockFile probe(repository(), ".program-running.lock");
        ASSERT_TRUE(probe.lockShared());
        EXPECT_TRUE(probe.isHeldElsewhere()) << "the child holds it";
        kill(child, SIGKILL);
        // Waits until the child has ended and its files are closed; without this the start below
        // could still meet the lock. The end of the block also destroys both lock objects of this
        // process.
        waitpid(child, nullptr, 0);
    }
    // Shows that the start below succeeds although the lock file exists, not because it is
    // missing.
    ASSERT_TRUE(QFileInfo(lockFile()).isFile()) << "the file stays behind";

    EXPECT_EQ(run(), 1);
    EXPECT_TRUE(started);
    EXPECT_TRUE(questions.empty());
}

TEST_F(StartBesideAnotherProgram, ALinkUnderTheLockFilesNameIsNotFollowed)
{
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath("target");
    // QFile::link does not replace an existing file, so a lock file left by an earlier start has
    // to go first.
    QFile::remove(lockFile());
    // The target is never created, so the link dangles, and a target that exists after the run was
    // made by opening the link.
    ASSERT_TRUE(QFile::link(target, lockFile()));

    EXPECT_EQ(run(), 1);
    EXPECT_TRUE(started) << "taken as free, and logged";
    EXPECT_TRUE(questions.empty());
    EXPECT_FALSE(QFileInfo::exists(target)) << "nothing made through the link";
    // Removes the link itself, so that later starts on this repository do not find it.
    QFile::remove(lockFile());
}

} // namespace
