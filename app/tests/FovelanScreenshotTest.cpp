// The program's window on each of its tabs, for eyes, at 1600 x 1000 and
// 1024 x 768; the OCT tabs show a generated macular volume of 49 B-scans
// segmented with the normal protocol; a tool tab marked by the keyboard;
// the batch tab with a patient file that cannot be read, and after an
// import while the patient folder is gone; the dialogs of the patient
// manager that name the patient they add to or take from.
// The box that tells where a settings
// file that could not be read went, and the box of repository folders that
// cannot be made, on the screen the test runs on.
// Written only when KRV_SCREENSHOT_DIR names a folder; run under a real X
// server (xvfb-run) with QT_QPA_PLATFORM=xcb. A window that a tab pushes
// past the size asked for fails.

#include "BatchModuleFixture.h"
#include "FovelanStartup.h"
#include "GeneratedScan.h"
#include "Patience.h"
#include "RepositoryInUse.h"
#include "OCTTabFixture.h"
#include "ProgramTabs.h"

#include "view/OCTScanControlWidget.h"
#include "view/SegUpdateDialog.h"

#include "ActingAs.h"
#include "AppBase/AppBase.h"
#include "AppBase/AppBaseImpl.h"
#include "AppBase/QtModuleTabSelector.h"
#include "Base/QtMessageBoxLogger.h"
#include "Base/Settings.h"
#include "Base/URI.h"
#include "Data/KeyValueData.h"
#include "Data/Patient.h"
#include "Data/Study.h"
#include "DataUtils/PatientStore.h"
#include "IO/DataIOManager.h"
#include "IO/DataTreeIO.h"
#include "IO/LockFile.h"
#include "IO/NamedRepositories.h"
#include "IO/RepositoryFolders.h"
#include "IO/StoreLock.h"
#include "PatientFiles.h"
#include "data/OCTScan.h"
#include "Base/SettingsFileCheck.h"
#include "GuiTestSession.h"
#include "ModalDriver.h"
#include "QtPrinters.h"
#include "ScopedMount.h"
#include "SeriesExport.h"
#include "ScriptedDialogs.h"
#include "Screenshots.h"
#include "TestShell.h"

#include <QAbstractButton>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSize>
#include <QTabBar>
#include <QTableView>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTreeView>
#include <QTest>
#include <QWidget>

#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>

namespace {

using krv::oct::test::ProgramTabs;
using krv::oct::test::ProgramWithAScanOfManyFiles;

int programArgc = 1;
char programName[] = "FovelanTests";
char* programArgv[] = {programName, nullptr};

// A box, once it has been on the screen for a moment, named after what it
// shows and the screen's size; closed with button.
krv::test::ModalDriver::Action savingBoxThenClicking(const char* what, QMessageBox::StandardButton button)
{
    const QSize screen = QGuiApplication::primaryScreen()->size();
    const QString name = QString("%1-%2x%3.png").arg(what).arg(screen.width()).arg(screen.height());
    return [name, button](QWidget* box) {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(box, krv::test::patienceMs));
        QTest::qWait(300);
        EXPECT_TRUE(krv::test::saveScreenshot(*box, name)) << name.toStdString();
        krv::test::ModalDriver::click(box, button);
    };
}

TEST(FovelanScreenshot, TheWindowOnTheHelpTab)
{
    if (krv::test::screenshotFolder().isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the pictures";
    std::ostringstream trace;
    const std::unique_ptr<AppBase> application = fovelan::startUp(programArgc, programArgv, trace);
    application->activateModule("OCT Help");
    QWidget* window = application->getMainWindow();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, krv::test::patienceMs));
    for (const QSize& size : {QSize(1600, 1000), QSize(1024, 768)}) {
        window->resize(size);
        window->move(0, 0);
        QTest::qWait(300);
        EXPECT_EQ(window->size(), size);
        EXPECT_TRUE(krv::test::saveScreenshot(
            *window, QString("fovelan-help-%1x%2.png").arg(size.width()).arg(size.height())));
    }
}

// The help open, and the keyboard's arrows on the tab bar gone on to the
// tool tab of the settings editor, whose name shows.
TEST(FovelanScreenshot, AToolTabMarkedByTheKeyboard)
{
    if (krv::test::screenshotFolder().isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the pictures";
    std::ostringstream trace;
    const std::unique_ptr<AppBase> application = fovelan::startUp(programArgc, programArgv, trace);
    application->activateModule("OCT Help");
    QWidget* window = application->getMainWindow();
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, krv::test::patienceMs));
    QTabBar* bar = window->findChild<QtModuleTabSelector*>()->findChild<QTabBar*>();
    ASSERT_NE(bar, nullptr);
    for (const QSize& size : {QSize(1600, 1000), QSize(1024, 768)}) {
        window->resize(size);
        window->move(0, 0);
        QTest::qWait(300);
        bar->setFocus(Qt::TabFocusReason);
        QTest::keyClick(bar, Qt::Key_Right);
        QTest::keyClick(bar, Qt::Key_Right);
        EXPECT_EQ(bar->tabToolTip(bar->currentIndex()), "Launch Application Configuration File Editor");
        QTest::qWait(300);
        EXPECT_TRUE(krv::test::saveScreenshot(
            *window, QString("fovelan-tool-tab-marked-%1x%2.png").arg(size.width()).arg(size.height())));
        QTest::keyClick(bar, Qt::Key_Escape);
    }
}

// The box the user channel of warnings shows at the start; a named pipe
// stands for the file, as it is moved aside like a damaged one. Named after
// the screen's size.
TEST(FovelanScreenshot, TheBoxThatTellsWhereASettingsFileThatCouldNotBeReadWent)
{
    if (krv::test::screenshotFolder().isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the pictures";
    QTemporaryDir home;
    const QString folder = QDir(home.path()).filePath(".config/korvel.example.org");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + "/Fovelan.conf";
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    const krv::SettingsFileCheck check(path);
    ASSERT_FALSE(check.movedTo().isEmpty());

    krv::test::ModalDriver driver;
    // One action: a second one would be served while this one waits.
    driver.then(savingBoxThenClicking("settings-file-moved-aside", QMessageBox::Ok));
    QtMessageBoxLogger warnings(1, nullptr);
    warnings << check.report().toStdString() << std::flush;
    EXPECT_EQ(driver.pending(), 0);
}

// The boxes of a program that shares its repository with another one: the
// question at start and a scan whose export file the other program removed,
// on the screen the test runs on.
TEST(FovelanScreenshot, TheBoxesOfTwoProgramsOnOneRepository)
{
    if (krv::test::screenshotFolder().isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the pictures";
    {
        const QString repository = krv::RepositoryFolders::patientDirUri().path(QUrl::FullyDecoded);
        krv::LockFile other(repository, fovelan::RepositoryInUse::lockName());
        ASSERT_TRUE(other.lockShared());
        krv::test::ModalDriver driver;
        driver.then(savingBoxThenClicking("two-programs-start-question", QMessageBox::No));
        std::ostringstream trace;
        EXPECT_EQ(fovelan::startUp(programArgc, programArgv, trace), nullptr);
        EXPECT_EQ(driver.pending(), 0);
    }

    {
        krv::oct::OCTScanControlWidget panel;
        DataPointer<OCTScan> gone(new OCTScan);
        gone->setUri("OCTScanURI", krv::URI("file++hra:" + krv::RepositoryFolders::binaryDataDirUri().path(QUrl::FullyDecoded)
                                            + "/HRA_XML_2024_05_06_07_08_09_1/export.xml?seriesId=4711"));
        krv::test::ModalDriver driver;
        driver.then(savingBoxThenClicking("oct-export-file-missing", QMessageBox::Ok));
        QMetaObject::invokeMethod(&panel, "octScanSelected", Q_ARG(Data*, gone.get()));
        EXPECT_EQ(driver.pending(), 0);
    }
}

// The box of a start that cannot tell whether another program runs on the
// patient repository: its running lock file is another member's, made while
// the folder was that member's alone; a member of the folder's group starts.
// The owner is a user that the system knows by name, a member of the
// folder's group by its main group, whose program gives the file the group.
// On the screen the test runs on.
TEST(FovelanScreenshot, TheBoxOfAStartBesideAnotherUsersPrivateRunningLock)
{
    if (krv::test::screenshotFolder().isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the pictures";
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to make another user's lock file and to start as a member of the group";
    const struct passwd* owner = ::getpwuid(65534);
    ASSERT_NE(owner, nullptr) << "the system knows no user 65534 by name";
    const gid_t shared = owner->pw_gid;
    QTemporaryDir root;
    ASSERT_EQ(::chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
    const QString patients = root.filePath("Patients");
    ASSERT_TRUE(QDir().mkdir(patients));
    {
        QFile made(patients + "/" + fovelan::RepositoryInUse::lockName());
        ASSERT_TRUE(made.open(QIODevice::WriteOnly));
        ASSERT_EQ(::fchown(made.handle(), 65534, shared), 0);
        ASSERT_EQ(::fchmod(made.handle(), 0600), 0);
    }
    ASSERT_EQ(::chown(QFile::encodeName(patients).constData(), 0, shared), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(patients).constData(), 02770), 0);
    const krv::test::ScopedSetting setting("Korvel/Application/LocalPatientRepositoryUri",
                                           krv::URI::createFileURI("xml", patients).toString());
    std::ostringstream trace;
    const std::unique_ptr<AppBase> application = fovelan::startUp(programArgc, programArgv, trace);
    ASSERT_NE(application, nullptr);
    krv::test::GuiTestSession::captureUserLogs();
    krv::test::GuiTestSession::clearUserLogs();
    {
        const krv::test::ActingAs member(61002, 61012, {shared});
        ASSERT_TRUE(member.acting());
        EXPECT_TRUE(fovelan::RepositoryInUse::claim(*application));
    }
    const std::string told = krv::test::GuiTestSession::userLog("UWARNING");
    ASSERT_NE(told.find("cannot be told"), std::string::npos) << told;
    ASSERT_NE(told.find("to start the program once"), std::string::npos) << told;

    krv::test::ModalDriver driver;
    driver.then(savingBoxThenClicking("repository-in-use-unknown", QMessageBox::Ok));
    QtMessageBoxLogger warnings(1, nullptr);
    warnings << told << std::flush;
    EXPECT_EQ(driver.pending(), 0);
}

// The box of a start where a file that holds data has the running lock's
// name (a member's patient file that another member renamed there), on the
// screen the test runs on.
TEST(FovelanScreenshot, TheBoxOfAStartBesideAFileThatHoldsDataUnderTheRunningLocksName)
{
    if (krv::test::screenshotFolder().isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the pictures";
    QTemporaryDir root;
    const QString patients = root.filePath("Patients");
    const QString shared = root.filePath("Shared");
    ASSERT_TRUE(QDir().mkdir(patients));
    ASSERT_TRUE(QDir().mkdir(shared));
    {
        QFile made(shared + "/" + fovelan::RepositoryInUse::lockName());
        ASSERT_TRUE(made.open(QIODevice::WriteOnly));
        ASSERT_GT(made.write("<patient name=\"Doe^John\"/>"), 0);
    }
    const QString key = "Korvel/Application/LocalPatientRepositoryUri";
    const krv::test::ScopedSetting setting(key, krv::URI::createFileURI("xml", patients).toString());
    std::ostringstream trace;
    const std::unique_ptr<AppBase> application = fovelan::startUp(programArgc, programArgv, trace);
    ASSERT_NE(application, nullptr);
    krv::test::GuiTestSession::captureUserLogs();
    krv::test::GuiTestSession::clearUserLogs();
    // The start of a program on the folder that holds the file.
    krv::Settings::set(key, krv::URI::createFileURI("xml", shared).toString());
    EXPECT_TRUE(fovelan::RepositoryInUse::claim(*application));
    const std::string told = krv::test::GuiTestSession::userLog("UWARNING");
    ASSERT_NE(told.find("it holds data"), std::string::npos) << told;

    krv::test::ModalDriver driver;
    driver.then(savingBoxThenClicking("repository-in-use-no-lock-file", QMessageBox::Ok));
    QtMessageBoxLogger warnings(1, nullptr);
    warnings << told << std::flush;
    EXPECT_EQ(driver.pending(), 0);
}

// The box at the start that tells of a repository folder that the settings
// name and that cannot be made (a file in its way), then of all three, on
// the screen the test runs on.
TEST(FovelanScreenshot, TheBoxOfRepositoryFoldersThatCannotBeMade)
{
    if (krv::test::screenshotFolder().isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the pictures";
    QTemporaryDir root;
    const QString blocker = root.filePath("shared-drive");
    {
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Key, codec and folder of each repository.
    const std::vector<std::array<QString, 3>> patients = {
        {"Korvel/Application/LocalPatientRepositoryUri", "xml", "Patients"}};
    const std::vector<std::array<QString, 3>> all = {
        patients.front(),
        {"Korvel/Application/ConfigurationBaseUri", "xml", "Configuration"},
        {"Korvel/Application/BinaryDataBaseUri", "", "BinaryData"}};
    const std::pair<const char*, std::vector<std::array<QString, 3>>> pictures[] = {
        {"repository-folder-not-made", patients}, {"repository-folders-not-made", all}};
    for (const auto& [what, repositories] : pictures) {
        std::vector<std::unique_ptr<krv::test::ScopedSetting>> settings;
        for (const auto& [key, codec, folder] : repositories)
            settings.push_back(std::make_unique<krv::test::ScopedSetting>(
                key, krv::URI::createFileURI(codec, blocker + "/Fovelan/" + folder).toString()));
        krv::test::ModalDriver driver;
        driver.then(savingBoxThenClicking(what, QMessageBox::Ok));
        std::ostringstream trace;
        std::unique_ptr<AppBase> application = fovelan::startUp(programArgc, programArgv, trace);
        EXPECT_NE(application, nullptr);
        EXPECT_EQ(driver.pending(), 0);
        application.reset();
    }

    // A relative path and a host part, which name no folder for sure.
    {
        const krv::test::ScopedSetting patientsNamed("Korvel/Application/LocalPatientRepositoryUri",
                                                     QString("file++xml:rel-patients"));
        const krv::test::ScopedSetting binaryNamed("Korvel/Application/BinaryDataBaseUri",
                                                   QString("file://rel-binary/BinaryData"));
        krv::test::ModalDriver driver;
        driver.then(savingBoxThenClicking("repository-settings-not-used", QMessageBox::Ok));
        std::ostringstream trace;
        std::unique_ptr<AppBase> application = fovelan::startUp(programArgc, programArgv, trace);
        EXPECT_NE(application, nullptr);
        EXPECT_EQ(driver.pending(), 0);
        application.reset();
    }
}

// The notice when the settings name, while the program runs, a patient
// folder that another program already runs on; on the screen the test runs
// on.
TEST(FovelanScreenshot, TheNoticeOfAnotherProgramOnAPatientFolderNamedWhileItRuns)
{
    if (krv::test::screenshotFolder().isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the pictures";
    std::ostringstream trace;
    std::unique_ptr<AppBase> application = fovelan::startUp(programArgc, programArgv, trace);
    ASSERT_NE(application, nullptr);
    QTemporaryDir root;
    const QString named = root.filePath("lab/Patients");
    ASSERT_TRUE(QDir().mkpath(named));
    krv::LockFile other(named, fovelan::RepositoryInUse::lockName());
    ASSERT_TRUE(other.lockShared());
    {
        const krv::test::ScopedSetting patientsNamed("Korvel/Application/LocalPatientRepositoryUri",
                                                     krv::URI::createFileURI("xml", named).toString());
        krv::test::ModalDriver driver;
        driver.then(savingBoxThenClicking("repository-in-use-notice", QMessageBox::Ok));
        EXPECT_EQ(krv::RepositoryFolders::repositoryFolder(krv::RepositoryFolders::Repository::Patients), named);
        QTest::qWait(50);
        EXPECT_EQ(driver.pending(), 0);
    }
    application.reset();
}

// The box of a patient folder that went while the program runs, as the
// first use after that finds it, on the screen the test runs on: moved away;
// its name taken by another folder (a new folder made where it was); on a FAT
// drive through FUSE, whose file system cannot tell the drive mounted again
// from another one, unmounted; and that drive unmounted and a drive mounted
// there anew before a use looked.
TEST(FovelanScreenshot, TheBoxesOfAPatientFolderThatWentOrWhoseNameAnotherFolderTookWhileItRuns)
{
    if (krv::test::screenshotFolder().isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the pictures";
    enum class Going { MovedAway, Taken, DriveUnmounted, DriveMountedAnew };
    const std::pair<Going, const char*> cases[] = {
        {Going::MovedAway, "repository-folder-gone"},
        {Going::Taken, "repository-folder-taken"},
        {Going::DriveUnmounted, "repository-folder-gone-fuse-drive"},
        {Going::DriveMountedAnew, "repository-folder-mounted-anew"},
    };
    for (const auto& [going, picture] : cases) {
        SCOPED_TRACE(picture);
        QTemporaryDir root;
        const bool onADrive = going == Going::DriveUnmounted || going == Going::DriveMountedAnew;
        const QString drive = root.filePath("drive");
        const QString named = onADrive ? drive + "/lab/Patients" : root.filePath("lab/Patients");
        krv::test::ScopedMount mounted;
        if (onADrive) {
            ASSERT_TRUE(QDir().mkpath(drive));
            mounted = krv::test::ScopedMount::fatDrive(root.filePath("first.img"), drive);
            if (!mounted.mounted())
                GTEST_SKIP() << mounted.reason().toStdString();
        }
        ASSERT_TRUE(QDir().mkpath(named));
        const krv::test::ScopedSetting patientsNamed("Korvel/Application/LocalPatientRepositoryUri",
                                                     krv::URI::createFileURI("xml", named).toString());
        std::ostringstream trace;
        std::unique_ptr<AppBase> application = fovelan::startUp(programArgc, programArgv, trace);
        ASSERT_NE(application, nullptr);
        if (onADrive) {
            ASSERT_TRUE(mounted.unmount());
        } else {
            ASSERT_TRUE(QDir().rename(named, root.filePath("moved")));
        }
        if (going == Going::Taken) {
            ASSERT_TRUE(QDir().mkdir(named));
        }
        if (going == Going::DriveMountedAnew) {
            mounted = krv::test::ScopedMount::fatDrive(root.filePath("second.img"), drive);
            ASSERT_TRUE(mounted.mounted()) << mounted.reason().toStdString();
            ASSERT_TRUE(QDir().mkpath(named));
        }
        {
            krv::test::ModalDriver driver;
            driver.then(savingBoxThenClicking(picture, QMessageBox::Ok));
            EXPECT_EQ(krv::RepositoryFolders::repositoryFolder(krv::RepositoryFolders::Repository::Patients), "");
            QTest::qWait(50);
            EXPECT_EQ(driver.pending(), 0);
        }
        EXPECT_EQ(QFileInfo::exists(named), going != Going::MovedAway && going != Going::DriveUnmounted);
        application.reset();
    }
}

// The boxes of a start, on the screen the test runs on: the patient folder
// that the settings name was moved away between two starts and an empty
// folder made under its name (a start is no naming: it takes neither that
// folder nor makes one), and a record of the folders named before that
// cannot be read.
TEST(FovelanScreenshot, TheBoxesOfAStartThatFindsANamedFolderGoneOrItsRecordDamaged)
{
    if (krv::test::screenshotFolder().isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the pictures";
    QTemporaryDir root;
    const QString named = root.filePath("lab/Patients");
    ASSERT_TRUE(QDir().mkpath(named));
    const krv::test::ScopedSetting patientsNamed("Korvel/Application/LocalPatientRepositoryUri",
                                                 krv::URI::createFileURI("xml", named).toString());
    // Each start as a new process would make it.
    const auto start = [](const char* picture) {
        krv::NamedRepositories::instance().forget();
        krv::RepositoryFolders::forgetRepositoryFolders();
        krv::test::ModalDriver driver;
        if (picture)
            driver.then(savingBoxThenClicking(picture, QMessageBox::Ok));
        std::ostringstream trace;
        std::unique_ptr<AppBase> application = fovelan::startUp(programArgc, programArgv, trace);
        EXPECT_NE(application, nullptr);
        EXPECT_EQ(driver.pending(), 0);
    };
    start(nullptr);
    ASSERT_TRUE(QDir().rename(named, root.filePath("moved")));
    ASSERT_TRUE(QDir().mkdir(named));
    start("start-named-folder-gone");
    ASSERT_TRUE(QDir().rmdir(named));
    ASSERT_TRUE(QDir().rename(root.filePath("moved"), named));

    krv::Settings::set(krv::NamedRepositories::recordKey(), QVariant(QStringLiteral("not a record")));
    start("start-record-damaged");
    krv::Settings::remove(krv::NamedRepositories::recordKey());
    krv::Settings::remove(krv::NamedRepositories::recordKey() + QStringLiteral("Damaged"));
}

// The window as large as the screen the test runs on, drawn.
void fillTheScreen(QWidget& window)
{
    window.resize(QGuiApplication::primaryScreen()->size());
    window.move(0, 0);
    QTest::qWait(300);
}

// The program started on a patient repository that holds Jane Doe, open
// and filling the screen the test runs on; then the patient folder is moved
// away, and the box of the first use that finds it gone is answered.
class ProgramWhoseFolderWent
{
public:
    ProgramWhoseFolderWent()
        : m_named(m_root.filePath("lab/Patients")), m_moved(m_root.filePath("moved")),
          m_patientsNamed("Korvel/Application/LocalPatientRepositoryUri",
                          krv::URI::createFileURI("xml", m_named).toString())
    {
    }
    ~ProgramWhoseFolderWent()
    {
        if (!QFileInfo::exists(m_named))
            QDir().rename(m_moved, m_named);
    }

    // Fails the test where the program or the patient does not come.
    void start()
    {
        ASSERT_TRUE(QDir().mkpath(m_named));
        {
            const DataPointer<Patient> stored(new Patient);
            stored->setName(QStringLiteral("Doe^Jane"));
            ASSERT_EQ(DataIOManager::storePatient(stored), CaError::nullError);
        }
        std::ostringstream trace;
        m_application = fovelan::startUp(programArgc, programArgv, trace);
        ASSERT_NE(m_application, nullptr);
        ASSERT_NE(window(), nullptr);
        fillTheScreen(*window());
        ASSERT_NE(AppBase::getCurrentPatient(), nullptr);
    }
    void moveTheFolderAway()
    {
        ASSERT_TRUE(QDir().rename(m_named, m_moved));
        krv::test::ModalDriver driver;
        driver.then([](QWidget* box) { krv::test::ModalDriver::click(box, QMessageBox::Ok); });
        EXPECT_EQ(krv::RepositoryFolders::repositoryFolder(krv::RepositoryFolders::Repository::Patients), "");
        QTest::qWait(50);
        EXPECT_EQ(driver.pending(), 0);
    }
    // The setting names another folder, as the settings editor closed,
    // and the patient folder is moved away with another folder put in its
    // place.
    void nameAnotherAndMoveTheFolderAway()
    {
        krv::Settings::set(QStringLiteral("Korvel/Application/LocalPatientRepositoryUri"),
                           krv::URI::createFileURI("xml", m_root.filePath("elsewhere/Patients")).toString());
        EXPECT_TRUE(krv::RepositoryFolders::checkRepositoryFolders().empty());
        ASSERT_TRUE(QDir().rename(m_named, m_moved));
        ASSERT_TRUE(QDir().mkdir(m_named));
        QTest::qWait(50);
    }
    // The patient folder is moved away, another folder made in its place,
    // and the setting names it again, as the box of a folder that went
    // advises.
    void moveTheFolderAwayAndNameAnotherAgain()
    {
        ASSERT_TRUE(QDir().rename(m_named, m_moved));
        ASSERT_TRUE(QDir().mkdir(m_named));
        krv::Settings::set(QStringLiteral("Korvel/Application/LocalPatientRepositoryUri"),
                           krv::URI::createFileURI("xml", m_named).toString());
        EXPECT_EQ(krv::RepositoryFolders::repositoryFolder(krv::RepositoryFolders::Repository::Patients), m_named);
        QTest::qWait(50);
    }
    // The patient folder stays, but takes no new file, as a share mounted
    // read-only; not mounted (reason() says why) where that is not allowed.
    krv::test::ScopedMount mountTheFolderReadOnly()
    {
        krv::test::ScopedMount bound = krv::test::ScopedMount::bind(m_named, m_named);
        if (bound.mounted()) {
            EXPECT_EQ(::mount(nullptr, QFile::encodeName(m_named).constData(), nullptr,
                              MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr),
                      0)
                << std::strerror(errno);
        }
        return bound;
    }
    QWidget* window() const { return m_application ? m_application->getMainWindow() : nullptr; }
    const QString& named() const { return m_named; }
    const QString& moved() const { return m_moved; }

private:
    QTemporaryDir m_root;
    QString m_named;
    QString m_moved;
    krv::test::ScopedSetting m_patientsNamed;
    std::unique_ptr<AppBase> m_application;
};

// The one box of New Patient while the patient folder is gone and the open
// patient holds a change: the question whether to open the new patient all
// the same, which says that neither patient could be stored, and why; over
// the program's window, on the screen the test runs on.
TEST(FovelanScreenshot, TheQuestionOfNewPatientWhileThePatientFolderIsGone)
{
    if (krv::test::screenshotFolder().isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the pictures";
    ProgramWhoseFolderWent program;
    ASSERT_NO_FATAL_FAILURE(program.start());
    const DataPointer<Patient> open = AppBase::getCurrentPatient();
    open->setCisId(QStringLiteral("changed here"));
    ASSERT_NO_FATAL_FAILURE(program.moveTheFolderAway());
    QPushButton* newPatient = nullptr;
    for (QPushButton* button : program.window()->findChildren<QPushButton*>()) {
        if (button->text() == QLatin1String("New Patient"))
            newPatient = button;
    }
    ASSERT_NE(newPatient, nullptr);
    {
        krv::test::ModalDriver driver;
        driver.then(krv::test::ModalDriver::namingPatient("Doe^John"));
        driver.then(savingBoxThenClicking("new-patient-folder-gone", QMessageBox::No));
        newPatient->click();
        EXPECT_EQ(driver.pending(), 0);
    }
    EXPECT_EQ(AppBase::getCurrentPatient(), open);
}

// The one box of a screenshot saved while the patient folder is gone: the
// picture is not kept with the patient, and why; its file in the screenshot
// folder is written.
TEST(FovelanScreenshot, TheBoxOfAScreenshotSavedWhileThePatientFolderIsGone)
{
    if (krv::test::screenshotFolder().isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the pictures";
    QTemporaryDir pictures;
    const krv::test::ScopedSetting pictureFolder("Korvel/Application/ScreenshotLocation", pictures.path());
    ProgramWhoseFolderWent program;
    ASSERT_NO_FATAL_FAILURE(program.start());
    ASSERT_NO_FATAL_FAILURE(program.moveTheFolderAway());
    {
        krv::test::ModalDriver driver;
        driver.then(krv::test::ModalDriver::clicking(QStringLiteral("Save")));
        driver.then(savingBoxThenClicking("screenshot-folder-gone", QMessageBox::Ok));
        AppBase::instance()->implementation()->showScreenShotDialog();
        EXPECT_EQ(driver.pending(), 0);
    }
    EXPECT_EQ(QDir(pictures.path()).entryList({"*.png"}).size(), 1);
    EXPECT_EQ(QDir(program.moved()).entryList({"*.png"}), QStringList());
}

// The one box of a screenshot saved while the patient folder takes no new
// file (a share mounted read-only): the picture is not kept with the
// patient, and the system's reason; its file in the screenshot folder is
// written.
TEST(FovelanScreenshot, TheBoxOfAScreenshotSavedIntoAPatientFolderThatCannotBeWritten)
{
    if (krv::test::screenshotFolder().isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the pictures";
    QTemporaryDir pictures;
    const krv::test::ScopedSetting pictureFolder("Korvel/Application/ScreenshotLocation", pictures.path());
    ProgramWhoseFolderWent program;
    ASSERT_NO_FATAL_FAILURE(program.start());
    const krv::test::ScopedMount readOnly = program.mountTheFolderReadOnly();
    if (!readOnly.mounted())
        GTEST_SKIP() << readOnly.reason().toStdString();
    const DataPointer<Patient> open = AppBase::getCurrentPatient();
    {
        krv::test::ModalDriver driver;
        driver.then(krv::test::ModalDriver::clicking(QStringLiteral("Save")));
        driver.then(savingBoxThenClicking("screenshot-folder-not-writable", QMessageBox::Ok));
        AppBase::instance()->implementation()->showScreenShotDialog();
        EXPECT_EQ(driver.pending(), 0);
    }
    EXPECT_EQ(QDir(pictures.path()).entryList({"*.png"}).size(), 1);
    EXPECT_TRUE(open->getAllChildren().empty()) << "no picture kept with the patient";
}

// The box of the open patient's store refused after the setting named
// another folder and the folder the patient was read from went, another
// folder in its place (the patient manager left for the help), and the
// quit question then, which gives the same reason; over the program's
// window, on the screen the test runs on.
TEST(FovelanScreenshot, TheBoxesOfAPatientWhoseFolderWentAfterTheSettingNamedAnother)
{
    if (krv::test::screenshotFolder().isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the pictures";
    ProgramWhoseFolderWent program;
    ASSERT_NO_FATAL_FAILURE(program.start());
    const DataPointer<Patient> open = AppBase::getCurrentPatient();
    open->setCisId(QStringLiteral("changed here"));
    ASSERT_NO_FATAL_FAILURE(program.nameAnotherAndMoveTheFolderAway());
    {
        krv::test::ModalDriver driver;
        driver.then(savingBoxThenClicking("patient-not-stored-folder-went", QMessageBox::Ok));
        AppBase::instance()->activateModule("OCT Help");
        EXPECT_EQ(driver.pending(), 0);
    }
    {
        krv::test::ModalDriver driver;
        driver.then(savingBoxThenClicking("patient-folder-went-quit-question", QMessageBox::No));
        program.window()->close();
        EXPECT_EQ(driver.pending(), 0);
    }
    EXPECT_EQ(AppBase::getCurrentPatient(), open) << "No keeps it open";
    EXPECT_EQ(open->getCisId(), "changed here");
}

// The box of the open patient's store after the folder it was read from was
// moved away and another folder, made in its place, named again in the
// setting: the folder named now is another one and holds none of the
// patient's files; over the program's window, on the screen the test runs
// on.
TEST(FovelanScreenshot, TheBoxOfAPatientWhoseFolderNamedAgainIsAnotherOne)
{
    if (krv::test::screenshotFolder().isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the pictures";
    ProgramWhoseFolderWent program;
    ASSERT_NO_FATAL_FAILURE(program.start());
    const DataPointer<Patient> open = AppBase::getCurrentPatient();
    open->setCisId(QStringLiteral("changed here"));
    ASSERT_NO_FATAL_FAILURE(program.moveTheFolderAwayAndNameAnotherAgain());
    {
        krv::test::ModalDriver driver;
        driver.then(savingBoxThenClicking("patient-not-stored-other-folder-named", QMessageBox::Ok));
        AppBase::instance()->activateModule("OCT Help");
        EXPECT_EQ(driver.pending(), 0);
    }
    EXPECT_EQ(AppBase::getCurrentPatient(), open);
    EXPECT_EQ(open->getCisId(), "changed here");
}

// The boxes of the program's current patient that another program changed,
// then removed, while this one had corrected its segmentation by hand and
// added a study: the one question when quitting and when the patient is
// stored otherwise, over the program's window, and the boxes of a store
// that gave up waiting for another program's, on the screen the test runs
// on.
TEST_F(ProgramTabs, ScreenshotsOfTheBoxesOfAPatientThatAnotherProgramChanged)
{
    if (krv::test::screenshotFolder().isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the pictures";
    fillTheScreen(window());
    // This program corrects and adds; the other one stores or removes.
    const auto changeBoth = [](const DataPointer<Patient>& here, const QString& studyId, bool removed) {
        OCTScanSegPtr segmentation;
        for (Data* study : here->getAllStudies()) {
            if (!segmentation)
                segmentation = OCTScanSegPtr(static_cast<Study*>(study)->getProcessData(QStringLiteral("Segment_1")));
        }
        ASSERT_NE(segmentation, nullptr);
        segmentation->getOCTScan()->ensureLoaded();
        krv::oct::test::setFlatLayer(segmentation, QStringLiteral("ILM"), 47);
        auto* local = new Study;
        local->setId(studyId);
        here->addStudy(local, true);
        DataPointer<Patient> there;
        ASSERT_EQ(DataIOManager::loadPatient(here->location(), there), CaError::nullError);
        if (removed) {
            ASSERT_EQ(DataIOManager::removePatient(there), CaError::nullError);
        } else {
            there->setName(there->getName() + QStringLiteral("^Second"));
            ASSERT_EQ(DataIOManager::storePatient(there), CaError::nullError);
        }
    };
    const DataPointer<Patient> here = AppBase::getCurrentPatient();
    ASSERT_NO_FATAL_FAILURE(changeBoth(here, QStringLiteral("Study_1"), false));
    {
        krv::test::ModalDriver driver;
        driver.then(savingBoxThenClicking("two-programs-quit-question", QMessageBox::No));
        window().close();
        EXPECT_EQ(driver.pending(), 0);
        ASSERT_EQ(AppBase::getCurrentPatient(), here);
    }
    // The same one question on every other path (here the store when the
    // patient manager is left), after a change, then a removal there.
    for (const bool removed : {false, true}) {
        const DataPointer<Patient> current = AppBase::getCurrentPatient();
        if (removed) {
            ASSERT_NO_FATAL_FAILURE(changeBoth(current, QStringLiteral("Study_2"), true));
        }
        krv::test::ModalDriver driver;
        driver.then(savingBoxThenClicking(removed ? "two-programs-patient-removed-question"
                                                  : "two-programs-patient-changed-question",
                                          QMessageBox::No));
        const PatientStore::Result result = PatientStore::store(current, PatientStore::StaleCopy::Ask);
        EXPECT_TRUE(result.staleCopyKept);
        EXPECT_EQ(driver.pending(), 0);
    }
    // A store that gave up waiting for another program's store: a notice
    // after Cancel, a warning after the longest wait, which names the lock
    // file held and its owner when that is another user.
    const DataPointer<Patient> current = AppBase::getCurrentPatient();
    const QString lockFile = QFileInfo(current->location().path(QUrl::FullyDecoded)).absolutePath() + "/"
                             + DataIOManager::storeLockName();
    const CaError othersLockFile(
        DataIOManager::busyError,
        CaError(krv::StoreLock::othersLockFileError, "the lock file " + lockFile.toStdString() + " of the user kim"));
    const std::pair<const char*, CaError> waits[] = {
        {"two-programs-wait-cancelled", CaError(DataIOManager::cancelledError)},
        {"two-programs-wait-given-up", CaError(DataIOManager::busyError)},
        {"two-programs-wait-given-up-other-user", othersLockFile},
    };
    for (const auto& [what, error] : waits) {
        const bool cancelled = error.getId() == DataIOManager::cancelledError;
        krv::test::ModalDriver driver;
        driver.then(savingBoxThenClicking(what, QMessageBox::Ok));
        QtMessageBoxLogger box(cancelled ? 0 : 1, &window());
        box << PatientStore::gaveUpWords(error, *current, PatientStore::Work::StoreCurrent).toStdString()
            << std::flush;
        EXPECT_EQ(driver.pending(), 0);
    }
}

// Another program stores the patient here, and its file is then damaged:
// this program can neither store nor read it again.
void storeElsewhereAndDamage(const DataPointer<Patient>& here)
{
    DataPointer<Patient> there;
    ASSERT_EQ(DataIOManager::loadPatient(here->location(), there), CaError::nullError);
    there->setName(there->getName() + QStringLiteral("^Second"));
    ASSERT_EQ(DataIOManager::storePatient(there), CaError::nullError);
    QFile damaged(here->location().path(QUrl::FullyDecoded));
    ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
    ASSERT_TRUE(damaged.resize(damaged.size() / 2));
}

// The box of the open patient that another program changed and that then
// cannot be read again (here a damaged file), after the user's Yes; and the
// box of a new patient that cannot be stored, a file being in the way of
// the patient folder; over the program's window, on the screen the test
// runs on.
TEST_F(ProgramTabs, ScreenshotsOfTheBoxesOfAPatientNotReadAgainAndNotStored)
{
    if (krv::test::screenshotFolder().isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the pictures";
    fillTheScreen(window());
    const DataPointer<Patient> here = AppBase::getCurrentPatient();
    ASSERT_NE(here, nullptr);
    auto* local = new Study;
    local->setId(QStringLiteral("Study_1"));
    here->addStudy(local, true);
    ASSERT_NO_FATAL_FAILURE(storeElsewhereAndDamage(here));
    PatientStore::Result result;
    {
        krv::test::ModalDriver driver;
        driver.then([](QWidget* question) { krv::test::ModalDriver::click(question, QMessageBox::Yes); });
        result = PatientStore::store(here, PatientStore::StaleCopy::Ask);
        EXPECT_EQ(driver.pending(), 0);
    }
    ASSERT_TRUE(result.notReadAgain);
    {
        krv::test::ModalDriver driver;
        driver.then(savingBoxThenClicking("patient-not-read-again", QMessageBox::Ok));
        PatientStore::tell(result);
        EXPECT_EQ(driver.pending(), 0);
    }

    QTemporaryDir root;
    const QString blocker = root.filePath("shared-drive");
    {
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const krv::test::ScopedSetting patientsNamed(
        "Korvel/Application/LocalPatientRepositoryUri",
        krv::URI::createFileURI("xml", blocker + "/Fovelan/Patients").toString());
    const DataPointer<Patient> fresh(new Patient);
    fresh->setName(QStringLiteral("Doe^John"));
    krv::test::ModalDriver driver;
    driver.then(savingBoxThenClicking("patient-not-stored-folder-not-made", QMessageBox::Ok));
    EXPECT_FALSE(PatientFiles::store(fresh));
    EXPECT_EQ(driver.pending(), 0);
}

// The box of Remove Patient when another program changed the open
// patient's file and it then cannot be read again: nothing is removed, and
// the box says why and that the patient was closed; over the program's
// window, on the screen the test runs on.
TEST_F(ProgramTabs, ScreenshotOfTheBoxOfARemovalWhosePatientCannotBeReadAgain)
{
    if (krv::test::screenshotFolder().isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the pictures";
    fillTheScreen(window());
    const DataPointer<Patient> here = AppBase::getCurrentPatient();
    ASSERT_NE(here, nullptr);
    ASSERT_NO_FATAL_FAILURE(storeElsewhereAndDamage(here));
    krv::test::ModalDriver driver;
    driver.then(savingBoxThenClicking("patient-not-removed-not-read-again", QMessageBox::Ok));
    EXPECT_FALSE(PatientFiles::remove(here));
    EXPECT_EQ(driver.pending(), 0);
    EXPECT_TRUE(QFileInfo::exists(here->location().path(QUrl::FullyDecoded)));
}

// The one box of Remove Patient after a removal that left files the patient
// named outside the folders of its repository: the fixture's scan names its
// export, 99 files, in a folder of the test's own, which the removal never
// touches, and a note names a file through a member's link that was removed
// since; the box names each folder once, and the whole screen is pictured
// with it.
TEST_F(ProgramWithAScanOfManyFiles, ScreenshotOfTheBoxOfARemovalThatLeftFilesOutsideItsRepository)
{
    if (krv::test::screenshotFolder().isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the pictures";
    fillTheScreen(window());
    const DataPointer<Patient> current = AppBase::getCurrentPatient();
    ASSERT_NE(current, nullptr);
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString removedLink = home.filePath("lab");
    ASSERT_TRUE(QFile::link(home.filePath("nowhere"), removedLink));
    auto* notes = new KeyValueData(QStringLiteral("Notes"));
    notes->setUri(QStringLiteral("TextURI"), krv::URI::createFileURI("text", removedLink + "/notes.txt"));
    const std::vector<Data*> studies = current->getAllStudies();
    ASSERT_FALSE(studies.empty());
    auto* study = dynamic_cast<Study*>(studies.front());
    ASSERT_NE(study, nullptr);
    study->addData(notes, notes->getId(), true);
    ASSERT_NO_FATAL_FAILURE(openTab(QStringLiteral("Patient Manager")));
    QPushButton* remove = removePatientButton();
    ASSERT_NE(remove, nullptr);
    krv::test::ModalDriver driver;
    QString left;
    const QSize screen = QGuiApplication::primaryScreen()->size();
    const QString name =
        QString("patient-removed-files-left-outside-%1x%2.png").arg(screen.width()).arg(screen.height());
    driver.then(krv::test::ModalDriver::clicking("Ok")).then([&left, &name](QWidget* box) {
        left = krv::test::ModalDriver::messageText(box);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(box, krv::test::patienceMs));
        QTest::qWait(300);
        EXPECT_TRUE(krv::test::saveScreenScreenshot(name)) << name.toStdString();
        krv::test::ModalDriver::click(box, QMessageBox::Ok);
    });
    remove->click();
    EXPECT_EQ(driver.pending(), 0);
    EXPECT_NE(left.indexOf("lie outside the folders of its repository"), -1) << left.toStdString();
    EXPECT_NE(left.indexOf("a folder on their path is not there or could not be looked at"), -1)
        << left.toStdString();
}

// The question of Remove Patient when a patient folder named before with
// the patient's binary data folder cannot be read (a test repository
// deleted): the folder named, and whether it is gone for good; answered No,
// so nothing is forgotten or deleted; the whole screen pictured with it.
TEST_F(ProgramTabs, ScreenshotOfTheQuestionOfARemovalWhetherAPatientFolderIsGoneForGood)
{
    if (krv::test::screenshotFolder().isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the pictures";
    fillTheScreen(window());
    const DataPointer<Patient> current = AppBase::getCurrentPatient();
    ASSERT_NE(current, nullptr);
    // A scan of the patient in the lab's binary data folder.
    const QString scan = krv::test::GuiTestSession::binaryDataRepository() + "/HRA_XML_9/B1.png";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(scan).path()));
    {
        QFile file(scan);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_GT(file.write("pixels"), 0);
    }
    auto* image = new KeyValueData(QStringLiteral("Scan"));
    image->setUri(QStringLiteral("FileURI"), krv::URI::createFileURI("text", scan));
    auto* study = dynamic_cast<Study*>(current->getAllStudies().front());
    ASSERT_NE(study, nullptr);
    study->addData(image, image->getId(), true);
    ASSERT_EQ(DataIOManager::storePatient(current), CaError::nullError);
    const QString patients = krv::test::GuiTestSession::patientRepository();
    const char* const patientKey = "Korvel/Application/LocalPatientRepositoryUri";
    const QString named = krv::Settings::get(patientKey, QString());
    QTemporaryDir test;
    ASSERT_TRUE(test.isValid());
    const QString gone = test.filePath("TestRepository/Patients");
    // A test repository's patient folder named once with the lab's binary
    // data folder, then the lab's again; the test repository then deleted.
    krv::Settings::set(patientKey, krv::URI::createFileURI("xml", gone).toString());
    krv::RepositoryFolders::checkRepositoryFolders();
    krv::Settings::set(patientKey, named);
    krv::RepositoryFolders::checkRepositoryFolders();
    // Answered No, the record keeps it: the later tests' removals would ask.
    const auto forget = qScopeGuard([&gone] {
        krv::NamedRepositories::instance().forgetPatientFolder(
            {krv::RepositoryPlace::Part::Tree, gone, krv::FolderIdentity()});
    });
    ASSERT_TRUE(QDir(test.filePath("TestRepository")).removeRecursively());
    ASSERT_NO_FATAL_FAILURE(openTab(QStringLiteral("Patient Manager")));
    QPushButton* remove = nullptr;
    for (QPushButton* button : window().findChildren<QPushButton*>()) {
        if (button->text() == QLatin1String("Remove Patient") && button->isVisible())
            remove = button;
    }
    ASSERT_NE(remove, nullptr);
    krv::test::ModalDriver driver;
    QString asked;
    const QSize screen = QGuiApplication::primaryScreen()->size();
    const QString name =
        QString("patient-removed-folder-gone-for-good-%1x%2.png").arg(screen.width()).arg(screen.height());
    driver.then(krv::test::ModalDriver::clicking("Ok")).then([&asked, &name](QWidget* box) {
        asked = krv::test::ModalDriver::messageText(box);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(box, krv::test::patienceMs));
        QTest::qWait(300);
        EXPECT_TRUE(krv::test::saveScreenScreenshot(name)) << name.toStdString();
        krv::test::ModalDriver::click(box, QMessageBox::No);
    });
    remove->click();
    EXPECT_EQ(driver.pending(), 0);
    EXPECT_NE(asked.indexOf(gone), -1) << asked.toStdString();
    EXPECT_NE(asked.indexOf("gone for good"), -1) << asked.toStdString();
    EXPECT_TRUE(QFileInfo::exists(scan)) << "deleted though the answer was No";
    EXPECT_TRUE(QDir(patients).exists());
}

// The batch tab when a patient file that cannot be read (here a damaged
// one) is listed before the patient that can: the table lists that
// patient's scan, with the birth date as the patient table gives it, and
// the log names the file once, with why; at both sizes.
TEST_F(ProgramTabs, ScreenshotsOfTheBatchTabWithAPatientFileThatCannotBeRead)
{
    if (krv::test::screenshotFolder().isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the pictures";
    const DataPointer<Patient> current = AppBase::getCurrentPatient();
    ASSERT_NE(current, nullptr);
    current->setBirthDate(QDate(1961, 4, 23));
    ASSERT_EQ(DataIOManager::storePatient(current), CaError::nullError);
    const QString damaged = krv::test::GuiTestSession::patientRepository() + QStringLiteral("/a_damaged.xml");
    {
        QFile file(damaged);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_GT(file.write("<Patient>\n  <Study id=\"Study_0\">\n"), 0);
    }
    for (const QSize& size : {QSize(1600, 1000), QSize(1024, 768)}) {
        window().resize(size);
        window().move(0, 0);
        ASSERT_NO_FATAL_FAILURE(openTab(QStringLiteral("Patient Manager")));
        ASSERT_NO_FATAL_FAILURE(openTab(QStringLiteral("OCT Batch Processing")));
        QTest::qWait(300);
        EXPECT_EQ(window().size(), size);
        EXPECT_TRUE(krv::test::saveScreenshot(
            window(), QString("batch-unreadable-patient-file-%1x%2.png").arg(size.width()).arg(size.height())));
    }
    QFile::remove(damaged);
}

// The batch tab after an import while the patient folder is gone: no scan
// is said to be added, and each export says why and which scans were not
// added; at both sizes.
TEST_F(ProgramTabs, ScreenshotsOfTheBatchTabAfterAnImportWhilePatientsCannotBeStored)
{
    if (krv::test::screenshotFolder().isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the pictures";
    QTemporaryDir exports;
    krv::oct::test::ExportSpec jane;
    krv::oct::test::ExportSpec john;
    john.firstNames = QStringLiteral("John");
    john.lastName = QStringLiteral("Roe");
    john.birthDate = QDate(1970, 1, 2);
    john.seriesId = QStringLiteral("100");
    for (const auto& [folder, spec] : {std::make_pair("a", jane), std::make_pair("b", john)}) {
        ASSERT_TRUE(QDir().mkpath(exports.filePath(folder)));
        krv::test::writeSyntheticExport(exports.filePath(folder), krv::oct::test::exportShapeOf(spec));
    }
    ASSERT_NO_FATAL_FAILURE(openTab(QStringLiteral("OCT Batch Processing")));
    {
        const krv::oct::test::MovedAway away(krv::test::GuiTestSession::patientRepository());
        ASSERT_TRUE(away.isMoved());
        krv::test::ScriptedDialogs dialogs;
        dialogs.choose({exports.path()});
        shownWidget().findChild<QPushButton*>(QStringLiteral("importButton"))->click();
    }
    for (const QSize& size : {QSize(1600, 1000), QSize(1024, 768)}) {
        window().resize(size);
        window().move(0, 0);
        QTest::qWait(300);
        EXPECT_EQ(window().size(), size);
        EXPECT_TRUE(krv::test::saveScreenshot(
            window(), QString("batch-patients-not-stored-%1x%2.png").arg(size.width()).arg(size.height())));
    }
}

// The batch tab after an import of a folder of exports in which links lead
// elsewhere: an export's folder (under a name of an export file, and under
// a folder's name) and an export's XML file that are links are skipped, a
// scan whose B-scan is a link is not imported, and the log says each is a
// symbolic link, which is not followed; the export beside them is imported.
// At both sizes.
TEST_F(ProgramTabs, ScreenshotsOfTheBatchTabAfterAnImportThatMetLinks)
{
    if (krv::test::screenshotFolder().isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the pictures";
    QTemporaryDir exports;
    QTemporaryDir elsewhere;
    krv::oct::test::ExportSpec jane;
    krv::oct::test::ExportSpec john;
    john.firstNames = QStringLiteral("John");
    john.lastName = QStringLiteral("Roe");
    john.birthDate = QDate(1970, 1, 2);
    john.seriesId = QStringLiteral("100");
    ASSERT_TRUE(QDir().mkpath(exports.filePath("a")));
    krv::test::writeSyntheticExport(exports.filePath("a"), krv::oct::test::exportShapeOf(jane));
    ASSERT_TRUE(QDir().mkpath(exports.filePath("b")));
    const krv::test::ExportTruth linkedBScan =
        krv::test::writeSyntheticExport(exports.filePath("b"), krv::oct::test::exportShapeOf(john));
    const QString bScan = linkedBScan.folder + "/" + linkedBScan.bScans.at(1).fileName;
    ASSERT_TRUE(QFile::rename(bScan, elsewhere.filePath("b-scan.png")));
    ASSERT_TRUE(QFile::link(elsewhere.filePath("b-scan.png"), bScan));
    ASSERT_TRUE(QDir().mkpath(exports.filePath("c")));
    const krv::test::ExportTruth linkedXml =
        krv::test::writeSyntheticExport(exports.filePath("c"), krv::oct::test::exportShapeOf(john));
    ASSERT_TRUE(QFile::rename(linkedXml.xmlPath, elsewhere.filePath("export.xml")));
    ASSERT_TRUE(QFile::link(elsewhere.filePath("export.xml"), linkedXml.xmlPath));
    ASSERT_TRUE(QFile::link(elsewhere.path(), exports.filePath("d.xml")));
    QTemporaryDir linkedFolder;
    krv::test::writeSyntheticExport(linkedFolder.path(), krv::oct::test::exportShapeOf(john));
    ASSERT_TRUE(QFile::link(linkedFolder.path(), exports.filePath("e")));
    ASSERT_NO_FATAL_FAILURE(openTab(QStringLiteral("OCT Batch Processing")));
    {
        krv::test::ScriptedDialogs dialogs;
        dialogs.choose({exports.path()});
        shownWidget().findChild<QPushButton*>(QStringLiteral("importButton"))->click();
    }
    for (const QSize& size : {QSize(1600, 1000), QSize(1024, 768)}) {
        window().resize(size);
        window().move(0, 0);
        QTest::qWait(300);
        EXPECT_EQ(window().size(), size);
        EXPECT_TRUE(krv::test::saveScreenshot(
            window(), QString("batch-links-refused-%1x%2.png").arg(size.width()).arg(size.height())));
    }
}

// The window after a click on another tab while the patient manager stores
// the open patient and waits for another program's store: the dialog over
// the patient manager's page, whose tab stays selected; at the size of the
// screen the test runs on.
TEST_F(ProgramTabs, ScreenshotOfTheWaitForAnotherProgramAfterATabChange)
{
    if (krv::test::screenshotFolder().isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the pictures";
    const QSize screen = QGuiApplication::primaryScreen()->size();
    window().resize(screen);
    window().move(0, 0);
    ASSERT_NO_FATAL_FAILURE(openTab("Patient Manager"));
    QTest::qWait(300);
    const DataPointer<Patient> open = AppBase::getCurrentPatient();
    ASSERT_NE(open, nullptr);
    krv::LockFile other(QFileInfo(open->location().path(QUrl::FullyDecoded)).absolutePath(),
                        DataIOManager::storeLockName());
    ASSERT_TRUE(other.lockExclusive(std::chrono::milliseconds(0))) << other.errorString().toStdString();
    QTabBar* bar = window().findChild<QtModuleTabSelector*>()->findChild<QTabBar*>();
    ASSERT_NE(bar, nullptr);
    const QString name = QString("lock-wait-after-tab-change-%1x%2.png").arg(screen.width()).arg(screen.height());
    QString selected;
    krv::test::ModalDriver driver;
    driver.then([&](QWidget* dialog) {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog, krv::test::patienceMs));
        QTest::qWait(300);
        selected = bar->tabText(bar->currentIndex());
        EXPECT_TRUE(krv::test::saveScreenScreenshot(name)) << name.toStdString();
        other.unlock();
    });

    krv::test::clickTab(bar, tabNames.indexOf("OCT Auto-Segmentation"));

    EXPECT_EQ(driver.pending(), 0);
    EXPECT_EQ(selected, "Patient Manager");
    EXPECT_EQ(bar->tabText(bar->currentIndex()), "OCT Auto-Segmentation");
}

// The dialogs that add to or take from a patient, each naming the patient
// (and the study) whose row is chosen behind it: Add Data's list of kinds of
// item, its OCT import dialog with an export picked and its series chooser,
// New Study's dialog and Remove Item's questions about the scan just added
// and about its study (whose creation time is shown whole);
// over the program's window on the patient manager's tab, on the screen the
// test runs on. The scan is added, the study and the removal are cancelled.
TEST_F(ProgramTabs, ScreenshotsOfTheDialogsThatNameThePatient)
{
    if (krv::test::screenshotFolder().isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the pictures";
    fillTheScreen(window());
    ASSERT_NO_FATAL_FAILURE(openTab(QStringLiteral("Patient Manager")));
    {
        const DataPointer<Patient> richard(new Patient);
        richard->setName(QStringLiteral("Roe^Richard"));
        richard->setCisId(QStringLiteral("000000001"));
        richard->setBirthDate(QDate(1958, 11, 30));
        auto* study = new Study;
        study->setId(QStringLiteral("Study_0"));
        // One of the longest creation times.
        study->setDate(QDate(2021, 9, 29));
        study->setTime(QTime(23, 58, 59));
        richard->addStudy(study, true);
        ASSERT_EQ(DataIOManager::storePatient(richard), CaError::nullError);
    }
    auto* table = window().findChild<QTableView*>(QStringLiteral("patientTable"));
    auto* tree = window().findChild<QTreeView*>(QStringLiteral("studyTree"));
    ASSERT_TRUE(table && tree);
    ASSERT_TRUE(QMetaObject::invokeMethod(table->model(), "update"));
    int row = 0;
    while (row < table->model()->rowCount() && table->model()->index(row, 2).data().toString() != "Roe^Richard")
        ++row;
    ASSERT_LT(row, table->model()->rowCount());
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                      table->visualRect(table->model()->index(row, 0)).center());
    QCoreApplication::processEvents();
    ASSERT_EQ(AppBase::getCurrentPatient()->getName(), "Roe^Richard");
    // The patient manager's button; clicked, it runs the action.
    const auto click = [this](const char* text) {
        for (QPushButton* candidate : window().findChildren<QPushButton*>()) {
            if (candidate->text() == QLatin1String(text) && candidate->isVisible()) {
                candidate->click();
                return;
            }
        }
        ADD_FAILURE() << "no button " << text;
    };
    const QSize screen = QGuiApplication::primaryScreen()->size();
    // The screen with the dialog over the window, once it has been shown
    // for a moment; then what answers it.
    const auto saving = [screen](const char* what, krv::test::ModalDriver::Action answer) {
        const QString name = QString("%1-%2x%3.png").arg(what).arg(screen.width()).arg(screen.height());
        return [name, answer](QWidget* dialog) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog, krv::test::patienceMs));
            QTest::qWait(300);
            EXPECT_TRUE(krv::test::saveScreenScreenshot(name)) << name.toStdString();
            answer(dialog);
        };
    };

    QTemporaryDir exportFolder;
    krv::oct::test::SeriesSpec volume(QStringLiteral("2910271"));
    volume.bScans = 3;
    krv::oct::test::SeriesSpec section(QStringLiteral("2910272"), QStringLiteral("Section"));
    section.pattern = krv::test::ExportPattern::Section;
    section.bScans = 1;
    section.hour = QStringLiteral("12");
    const QString xml = krv::oct::test::writeSeriesExport(exportFolder.path(), {volume, section}).xmlPath;
    {
        krv::test::ScriptedDialogs files;
        files.choose({xml});
        // Each dialog by its kind: the next one is looked for only once it
        // is on top, as a picture lets the event loop turn inside the one
        // before.
        const auto kind = [](const char* className) {
            return [className](QWidget* modal) { return modal->inherits(className); };
        };
        const auto chooser = [](QWidget* modal) {
            return !modal->inherits("QtDataConfigurationDialog") && modal->findChild<QListWidget*>() != nullptr;
        };
        krv::test::ModalDriver driver;
        driver
            .thenOn(kind("QtListSelectionDialog"), saving("add-data-list", [](QWidget* dialog) {
                auto* list = dialog->findChild<QListWidget*>();
                ASSERT_NE(list, nullptr);
                const QList<QListWidgetItem*> oct = list->findItems("OCT Image", Qt::MatchExactly);
                ASSERT_EQ(oct.size(), 1);
                list->setCurrentItem(oct.front());
                krv::test::ModalDriver::click(dialog, "Ok");
            }))
            .thenOn(kind("QtDataConfigurationDialog"),
                    [](QWidget* dialog) { dialog->findChild<QPushButton*>(QStringLiteral("addButton"))->click(); })
            .thenOn(kind("QtDataConfigurationDialog"),
                    saving("add-data-oct-import", krv::test::ModalDriver::clicking("OK")))
            .thenOn(chooser, saving("add-data-series-chooser", krv::test::ModalDriver::clicking(QMessageBox::Ok)));
        click("Add Data");
        EXPECT_EQ(driver.pending(), 0);
    }
    Study* study = AppBase::getCurrentPatient()->getStudy(QStringLiteral("Study_0"));
    ASSERT_NE(study, nullptr);
    ASSERT_NE(study->getData(QStringLiteral("Data_0")), nullptr) << "the scan is added to Richard's study";
    {
        krv::test::ModalDriver driver;
        driver.then(saving("new-study", krv::test::ModalDriver::clicking("Cancel")));
        click("New Study");
        EXPECT_EQ(driver.pending(), 0);
    }
    AppBase::setCurrentDataItem(DataPointer<Data>(study->getData(QStringLiteral("Data_0"))));
    ASSERT_TRUE(tree->currentIndex().data().toString().startsWith("Data_0"));
    {
        krv::test::ModalDriver driver;
        driver.then(saving("remove-item-question", krv::test::ModalDriver::clicking("Cancel")));
        click("Remove Item");
        EXPECT_EQ(driver.pending(), 0);
    }
    EXPECT_NE(study->getData(QStringLiteral("Data_0")), nullptr);
    AppBase::setCurrentDataItem(DataPointer<Data>());
    AppBase::setCurrentStudy(DataPointer<Study>(study));
    tree->setCurrentIndex(tree->model()->match(tree->model()->index(0, 0), Qt::DisplayRole, "Study_0",
                                               1, Qt::MatchStartsWith | Qt::MatchRecursive)
                              .value(0));
    ASSERT_TRUE(tree->currentIndex().data().toString().startsWith("Study_0"));
    {
        krv::test::ModalDriver driver;
        driver.then(saving("remove-study-question", krv::test::ModalDriver::clicking("Cancel")));
        click("Remove Item");
        EXPECT_EQ(driver.pending(), 0);
    }
    EXPECT_EQ(AppBase::getCurrentPatient()->getStudy(QStringLiteral("Study_0")), study);
}

class ProgramScreenshots : public krv::oct::test::ProgramTabs
{
protected:
    ProgramScreenshots() : ProgramTabs(Layers::None, krv::oct::test::macularVolume()) {}

    // The normal protocol run on the scan from the automatic segmentation
    // tab, to its end.
    void segment()
    {
        const int modalTimeout = krv::test::GuiTestSession::modalTimeout();
        // The progress dialog is up for the whole run.
        krv::test::GuiTestSession::setModalTimeout(600000);
        ASSERT_NO_FATAL_FAILURE(openTab("OCT Auto-Segmentation"));
        const auto* panel = shownWidget().findChild<krv::oct::OCTScanControlWidget*>();
        const auto* dialog = shownWidget().findChild<krv::oct::SegUpdateDialog*>();
        QAbstractButton* start = krv::oct::test::buttonWithText(shownWidget(), "Segment Normal");
        ASSERT_TRUE(panel && dialog && start);
        start->click();
        EXPECT_TRUE(krv::oct::test::serveUntil([&] { return panel->isEnabled() && !dialog->isVisible(); }, 600000));
        krv::test::GuiTestSession::setModalTimeout(modalTimeout);
    }
};

// The help tab's pictures come from the test above.
TEST_F(ProgramScreenshots, EveryOtherTabAtBothSizes)
{
    if (krv::test::screenshotFolder().isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the pictures";
    ASSERT_NO_FATAL_FAILURE(segment());
    const std::pair<const char*, const char*> tabs[] = {{"Patient Manager", "patient-manager"},
                                                        {"OCT Auto-Segmentation", "auto-segmentation"},
                                                        {"OCT Manual Segmentation", "manual-segmentation"},
                                                        {"OCT Measurement", "measurement"},
                                                        {"OCT Batch Processing", "batch-processing"}};
    for (const QSize& size : {QSize(1600, 1000), QSize(1024, 768)}) {
        window().resize(size);
        window().move(0, 0);
        for (const auto& [tab, file] : tabs) {
            SCOPED_TRACE(tab);
            ASSERT_NO_FATAL_FAILURE(openTab(tab));
            QTest::qWait(300);
            EXPECT_EQ(window().size(), size);
            EXPECT_TRUE(krv::test::saveScreenshot(
                window(), QString("fovelan-%1-%2x%3.png").arg(file).arg(size.width()).arg(size.height())));
        }
    }
}

} // namespace
