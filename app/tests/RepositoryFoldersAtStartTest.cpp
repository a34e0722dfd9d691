// The repository folders that the settings name and that are not there at
// the start: made private before the repository is read or locked, or,
// when they cannot be made, told once and used nowhere else.

#include "FovelanStartup.h"
#include "Patience.h"
#include "RepositoryInUse.h"
#include "RunningLock.h"

#include "ActingAs.h"
#include "AppBase/AppBase.h"
#include "AppBase/ControlList.h"
#include "Base/Settings.h"
#include "Base/URI.h"
#include "ChangedAgo.h"
#include "Data/Patient.h"
#include "FolderState.h"
#include "GuiTestSession.h"
#include "IO/DataIOManager.h"
#include "IO/DataTreeIO.h"
#include "IO/FolderIdentity.h"
#include "IO/LockFile.h"
#include "IO/RepositoryFolders.h"
#include "LogCapture.h"
#include "ModalDriver.h"
#include "OtherUserChild.h"
#include "QtPrinters.h"
#include "ScopedMount.h"
#include "ScriptedDialogs.h"
#include "TestShell.h"
#include "UserGroups.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QStringList>
#include <QTableView>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using krv::test::GuiTestSession;
using krv::test::ScopedSetting;

int programArgc = 1;
char programName[] = "FovelanTests";
char* programArgv[] = {programName, nullptr};

const char* const patientKey = "Korvel/Application/LocalPatientRepositoryUri";
const char* const configurationKey = "Korvel/Application/ConfigurationBaseUri";
const char* const binaryDataKey = "Korvel/Application/BinaryDataBaseUri";

mode_t modeOf(const QString& path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Every message box the program shows while the object lives, as
// "<title>: <text>", each closed at once as the user would close it: the
// shell shows the user's messages in boxes while the start runs.
class ShownBoxes : public QObject
{
public:
    ShownBoxes() { qApp->installEventFilter(this); }
    ~ShownBoxes() override { qApp->removeEventFilter(this); }

    const QStringList& texts() const { return m_texts; }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* box = event->type() == QEvent::Show ? qobject_cast<QMessageBox*>(watched) : nullptr;
        if (!box)
            return false;
        m_texts << box->windowTitle() + ": " + box->text();
        const QPointer<QMessageBox> shown(box);
        QTimer::singleShot(0, qApp, [shown] {
            if (shown)
                shown->reject();
        });
        return false;
    }

private:
    QStringList m_texts;
};

// The start of the program with the three repository settings naming
// folders under a temporary folder; the user's messages of the start in
// boxes, those that come later in the session's strings.
class RepositoryFoldersAtStart : public ::testing::Test
{
protected:
    void name(const QString& patients, const QString& configurations, const QString& binaryData)
    {
        settings.push_back(std::make_unique<ScopedSetting>(
            patientKey, krv::URI::createFileURI("xml", patients).toString()));
        settings.push_back(std::make_unique<ScopedSetting>(
            configurationKey, krv::URI::createFileURI("xml", configurations).toString()));
        settings.push_back(std::make_unique<ScopedSetting>(
            binaryDataKey, krv::URI::createFileURI("", binaryData).toString()));
    }

    void start()
    {
        dataFolderBefore = krv::test::stateOf(dataFolder());
        std::ostringstream trace;
        {
            const ShownBoxes shown;
            application = fovelan::startUp(programArgc, programArgv, trace);
            boxes = shown.texts();
        }
        ASSERT_NE(application, nullptr);
        GuiTestSession::captureUserLogs();
        QCoreApplication::processEvents();
    }

    // What the user was told after the start's boxes.
    static std::string laterMessages()
    {
        return GuiTestSession::userLog("UWARNING") + GuiTestSession::userLog("UERROR");
    }

    static QString dataFolder() { return QStandardPaths::writableLocation(QStandardPaths::DataLocation); }

    // The running-program lock files under folder.
    static QStringList lockFilesUnder(const QString& folder)
    {
        QStringList found;
        QDirIterator files(folder, {fovelan::RepositoryInUse::lockName()}, QDir::Files | QDir::Hidden,
                           QDirIterator::Subdirectories);
        while (files.hasNext())
            found << files.next();
        return found;
    }

    // Whether a program holds the running lock of folder, as another
    // program starting there finds it.
    static bool heldByAProgram(const QString& folder)
    {
        krv::LockFile probe(folder, fovelan::RepositoryInUse::lockName());
        return probe.lockShared() && probe.isHeldElsewhere();
    }

    // Clicks the patient manager's button of that text.
    static void clickButton(const QString& text)
    {
        for (QPushButton* button : krv::ControlList::instance()->getWindow()->findChildren<QPushButton*>()) {
            if (button->text() == text) {
                button->click();
                return;
            }
        }
        ADD_FAILURE() << "no button " << text.toStdString();
    }

    // Asks the patient table to read the repository again and to compare
    // it with the repository, as its refresh does; it then lists rows
    // patients.
    void refreshPatientTable(int rows = 0)
    {
        const auto* view = krv::ControlList::instance()->getWindow()->findChild<QTableView*>("patientTable");
        ASSERT_NE(view, nullptr);
        QAbstractItemModel* table = view->model();
        ASSERT_TRUE(table && table->inherits("QtPatientModel"));
        const ShownBoxes shown;
        ASSERT_TRUE(QMetaObject::invokeMethod(table, "checkUpdate"));
        ASSERT_TRUE(QMetaObject::invokeMethod(table, "update"));
        QCoreApplication::processEvents();
        boxes << shown.texts();
        EXPECT_EQ(table->rowCount(), rows);
    }

    QTemporaryDir root;
    QStringList dataFolderBefore;
    std::vector<std::unique_ptr<ScopedSetting>> settings;
    std::unique_ptr<AppBase> application;
    QStringList boxes;
};

TEST_F(RepositoryFoldersAtStart, MissingFoldersAreMadePrivateWithTheirParentsAndTheLockIsHeldInThePatientFolder)
{
    const QString patients = root.filePath("lab/2026/Patients");
    const QString configurations = root.filePath("settings/Configuration");
    const QString binaryData = root.filePath("scans/raw/BinaryData");
    name(patients, configurations, binaryData);

    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(boxes, QStringList()) << "no box at the start";
    EXPECT_EQ(laterMessages(), "");
    for (const QString& made : {root.filePath("lab"), root.filePath("lab/2026"), patients, root.filePath("settings"),
                                configurations, root.filePath("scans"), root.filePath("scans/raw"), binaryData})
        EXPECT_EQ(modeOf(made), 0700u) << made.toStdString();

    // The lock of the running program is held in the folder just made.
    krv::LockFile second(patients, fovelan::RepositoryInUse::lockName());
    ASSERT_TRUE(second.lockShared()) << second.errorString().toStdString();
    EXPECT_TRUE(second.isHeldElsewhere());
    EXPECT_EQ(krv::test::stateOf(dataFolder()), dataFolderBefore) << "nothing made in the default place";
}

// One of the three folders cannot be made: a regular file above it or in
// its place. The two others are made.
TEST_F(RepositoryFoldersAtStart, AFolderThatCannotBeMadeIsToldOnceAndUsedNowhereElse)
{
    struct Case
    {
        const char* what;
        const char* key;
        const char* description;
        const char* folder;
        const char* blocker;
    };
    const Case cases[] = {
        {"patient repository, a file above it", patientKey, "patient repository", "lab/Patients", "lab"},
        {"binary data, a file above it", binaryDataKey, "binary data repository", "scans/raw/BinaryData", "scans"},
        {"configurations, a file in its place", configurationKey, "configuration repository", "Configuration",
         "Configuration"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QTemporaryDir caseRoot;
        const auto folderOf = [&](const char* key, const char* fallback) {
            return caseRoot.filePath(std::string(c.key) == key ? c.folder : fallback);
        };
        const QString folder = caseRoot.filePath(c.folder);
        const QString blocker = caseRoot.filePath(c.blocker);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(blocker).absolutePath()));
        {
            QFile file(blocker);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        const QString patients = folderOf(patientKey, "made/Patients");
        name(patients, folderOf(configurationKey, "made/Configuration"), folderOf(binaryDataKey, "made/BinaryData"));
        const QStringList named = {krv::Settings::get(patientKey, QString()),
                                   krv::Settings::get(configurationKey, QString()),
                                   krv::Settings::get(binaryDataKey, QString())};

        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_NO_FATAL_FAILURE(refreshPatientTable());
        const QString told = QString("Error: The folder '%1' of the %2, which the setting \"%3\" names, could not be "
                                     "made: Not a directory.\n\nNo other folder is used in its place. Make the "
                                     "folder, or name another one in the setting.")
                                 .arg(folder, c.description, c.key);
        EXPECT_EQ(boxes, QStringList{told}) << "told once, and no other box for it";
        EXPECT_EQ(laterMessages(), "");

        EXPECT_TRUE(QFileInfo(blocker).isFile());
        for (const auto& [key, made] : {std::make_pair(patientKey, "made/Patients"),
                                        std::make_pair(configurationKey, "made/Configuration"),
                                        std::make_pair(binaryDataKey, "made/BinaryData")}) {
            const QString path = caseRoot.filePath(made);
            EXPECT_EQ(modeOf(path), std::string(c.key) == key ? 0u : 0700u) << path.toStdString();
        }
        EXPECT_EQ(krv::test::stateOf(dataFolder()), dataFolderBefore) << "nothing made in the default place";
        EXPECT_EQ(QStringList({krv::Settings::get(patientKey, QString()),
                               krv::Settings::get(configurationKey, QString()),
                               krv::Settings::get(binaryDataKey, QString())}),
                  named)
            << "the settings keep the folders they named";
        const QStringList locks = lockFilesUnder(caseRoot.path());
        if (std::string(c.key) == patientKey)
            EXPECT_EQ(locks, QStringList()) << "no lock file anywhere else";
        else
            EXPECT_EQ(locks, QStringList{patients + "/" + fovelan::RepositoryInUse::lockName()});
        QStringList elsewhere = lockFilesUnder(QDir::homePath());
        const auto inCaseRoot = [&caseRoot](const QString& lock) { return lock.startsWith(caseRoot.path() + "/"); };
        elsewhere.erase(std::remove_if(elsewhere.begin(), elsewhere.end(), inCaseRoot), elsewhere.end());
        EXPECT_EQ(elsewhere, QStringList()) << "none anywhere else in the home";

        application.reset();
        settings.clear();
        boxes.clear();
        GuiTestSession::clearUserLogs();
    }
}

TEST_F(RepositoryFoldersAtStart, AFolderAboveWithoutWritePermissionIsToldOnce)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "as root a folder's permissions do not stop mkdir; run as a plain user for this case";
    const QString locked = root.filePath("locked");
    ASSERT_TRUE(QDir().mkdir(locked));
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0500), 0);
    const QString patients = locked + "/lab/Patients";
    name(patients, root.filePath("Configuration"), root.filePath("BinaryData"));

    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(refreshPatientTable());
    const QString told = QString("Error: The folder '%1' of the patient repository, which the setting \"%2\" names, "
                                 "could not be made: Permission denied.\n\nNo other folder is used in its place. Make "
                                 "the folder, or name another one in the setting.")
                             .arg(patients, patientKey);
    EXPECT_EQ(boxes, QStringList{told});
    EXPECT_EQ(laterMessages(), "");
    EXPECT_EQ(krv::test::entriesOf(locked), QStringList());
    EXPECT_EQ(lockFilesUnder(root.path()), QStringList());
    EXPECT_EQ(krv::test::stateOf(dataFolder()), dataFolderBefore);
    application.reset();
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0700), 0);
}

// The settings editor names another patient folder while the program runs:
// the folder is made at the table's next look, and the program's running
// lock moves there from the old one, so that a program started on the new
// folder learns of this one. Where another program already runs on the
// folder named, a notice says so; nothing is asked.
TEST_F(RepositoryFoldersAtStart, APatientFolderNamedWhileItRunsTakesTheRunningLockAlong)
{
    const QString first = root.filePath("first/Patients");
    name(first, root.filePath("Configuration"), root.filePath("BinaryData"));
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(heldByAProgram(first));

    const QString second = root.filePath("second/Patients");
    krv::Settings::set(patientKey, krv::URI::createFileURI("xml", second).toString());
    ASSERT_NO_FATAL_FAILURE(refreshPatientTable());
    EXPECT_EQ(modeOf(second), 0700u);
    EXPECT_TRUE(heldByAProgram(second)) << "the lock went along";
    EXPECT_FALSE(heldByAProgram(first)) << "and was let go of there";
    EXPECT_EQ(boxes, QStringList());
    EXPECT_EQ(laterMessages(), "");
    EXPECT_EQ(GuiTestSession::userLog("UINFO"), "");

    const QString third = root.filePath("third/Patients");
    ASSERT_TRUE(QDir().mkpath(third));
    krv::LockFile other(third, fovelan::RepositoryInUse::lockName());
    ASSERT_TRUE(other.lockShared());
    krv::Settings::set(patientKey, krv::URI::createFileURI("xml", third).toString());
    {
        const krv::test::ScriptedDialogs dialogs;
        ASSERT_NO_FATAL_FAILURE(refreshPatientTable());
        QCoreApplication::processEvents();
        EXPECT_TRUE(dialogs.questions().empty()) << "nothing is asked";
    }
    EXPECT_TRUE(other.isHeldElsewhere());
    EXPECT_FALSE(heldByAProgram(second));
    const std::string notice = GuiTestSession::userLog("UINFO");
    const std::string says = "Another program is running on the patient repository " + third.toStdString()
                             + ", which this program now works on too (Fovelan started twice, or another window left "
                               "open).\n\nBoth can work on it: a patient that the other program changed or removed "
                               "is never overwritten here.";
    EXPECT_EQ(notice.rfind(says, 0), 0u) << notice;
    EXPECT_EQ(notice.find(says, 1), std::string::npos) << "once: " << notice;
    EXPECT_EQ(laterMessages(), "");
    application.reset();
}

// The patient folder moved away while the program runs, then back: while
// it is gone there is no folder to use, which holds no running lock, and
// the box tells it once; back, the program holds its lock again and tells
// nothing more, also where another program runs on the folder (started
// there after this one, whose user learnt of this program then). Nothing is
// made at the old place meanwhile.
TEST_F(RepositoryFoldersAtStart, APatientFolderThatWentLetsTheRunningLockGoAndTakesItAgainOnceItIsBack)
{
    const QString patients = root.filePath("lab/Patients");
    name(patients, root.filePath("Configuration"), root.filePath("BinaryData"));
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(heldByAProgram(patients));
    const QString away = root.filePath("away");
    const std::string gone = "The folder '" + patients.toStdString() + "' of the patient repository, which the "
                             "setting \"" + patientKey + "\" names, is gone";
    std::unique_ptr<krv::LockFile> other;
    for (const bool beside : {false, true}) {
        SCOPED_TRACE(beside ? "beside another program" : "alone");
        if (beside) {
            other = std::make_unique<krv::LockFile>(patients, fovelan::RepositoryInUse::lockName());
            ASSERT_TRUE(other->lockShared());
            ASSERT_TRUE(other->isHeldElsewhere()) << "the other program learns of this one";
        }
        const std::string before = laterMessages();
        ASSERT_TRUE(QDir().rename(patients, away));
        ASSERT_NO_FATAL_FAILURE(refreshPatientTable());
        ASSERT_NO_FATAL_FAILURE(refreshPatientTable());
        QCoreApplication::processEvents();
        EXPECT_EQ(heldByAProgram(away), beside) << "let go of with the folder";
        EXPECT_FALSE(QFileInfo::exists(patients)) << "nothing made at the old place";
        const std::string told = laterMessages();
        EXPECT_EQ(told.find(gone, before.size()), before.size()) << told;
        EXPECT_EQ(told.find(gone, before.size() + 1), std::string::npos) << "once: " << told;

        ASSERT_TRUE(QDir().rename(away, patients));
        ASSERT_NO_FATAL_FAILURE(refreshPatientTable());
        QCoreApplication::processEvents();
        EXPECT_TRUE(heldByAProgram(patients)) << "held again once it is back";
        if (beside) {
            EXPECT_TRUE(other->isHeldElsewhere()) << "the other program finds this one again";
        }
        EXPECT_EQ(laterMessages(), told) << "nothing more told";
        EXPECT_EQ(GuiTestSession::userLog("UINFO"), "") << "no box of the program's own lock taken back";
    }
    EXPECT_EQ(boxes, QStringList());
    application.reset();
}

// The patient folder moved away while the program runs, which is told, and
// then another folder put under its name: a new folder, or a link to
// another folder. That is no folder back: the program takes no running lock
// there and makes no lock file in it, and tells nothing more. Moved back,
// the folder has the program's lock again.
TEST_F(RepositoryFoldersAtStart, AnotherFolderUnderTheNameOfAPatientFolderThatWentGetsNoRunningLock)
{
    const QString patients = root.filePath("lab/Patients");
    name(patients, root.filePath("Configuration"), root.filePath("BinaryData"));
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(heldByAProgram(patients));
    const QString away = root.filePath("away");
    const QString other = root.filePath("other");
    ASSERT_TRUE(QDir().mkpath(other));
    std::string told;
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "a link to another folder" : "a new folder");
        ASSERT_TRUE(QDir().rename(patients, away));
        ASSERT_NO_FATAL_FAILURE(refreshPatientTable());
        QCoreApplication::processEvents();
        ASSERT_TRUE(link ? QFile::link(other, patients) : QDir().mkdir(patients));
        for (int look = 0; look < 2; ++look)
            ASSERT_NO_FATAL_FAILURE(refreshPatientTable());
        QCoreApplication::processEvents();
        // No lock file, so no lock held: a probe would make one.
        EXPECT_EQ(krv::test::entriesOf(patients), QStringList()) << "no lock file in what has the name";
        EXPECT_EQ(krv::test::entriesOf(other), QStringList());
        const std::string now = laterMessages();
        const std::string gone = "The folder '" + patients.toStdString() + "' of the patient repository, which the "
                                 "setting \"" + patientKey + "\" names, is gone";
        EXPECT_EQ(now.find(gone, told.size()), told.size()) << now;
        EXPECT_EQ(now.find(gone, told.size() + 1), std::string::npos) << "once: " << now;
        told = now;

        ASSERT_TRUE(link ? QFile::remove(patients) : QDir().rmdir(patients));
        ASSERT_TRUE(QDir().rename(away, patients));
        ASSERT_NO_FATAL_FAILURE(refreshPatientTable());
        QCoreApplication::processEvents();
        EXPECT_TRUE(heldByAProgram(patients)) << "held again once it is back";
        EXPECT_EQ(laterMessages(), told) << "nothing more told";
    }
    EXPECT_EQ(boxes, QStringList());
    application.reset();
}

// The patient folder on a FAT drive through FUSE, mounted above it; the
// drive unmounted lazily while the program runs, and another FAT drive
// mounted there, which gets the device number that the first one freed and
// the same inode numbers. The program takes no running lock there and makes
// no lock file on it, and tells once that the folder is gone; nor does it
// take the lock back on the first drive mounted again, which cannot be told
// from another. Named again in the settings, with the same value or another
// folder and back, the folder has the lock again.
TEST_F(RepositoryFoldersAtStart, AnotherFatDriveWhereThePatientFolderWasGetsNoRunningLock)
{
    const QString drive = root.filePath("drive");
    const QString patients = drive + "/lab/Patients";
    ASSERT_TRUE(QDir().mkpath(drive));
    krv::test::ScopedMount first = krv::test::ScopedMount::fatDrive(root.filePath("first.img"), drive);
    if (!first.mounted())
        GTEST_SKIP() << first.reason().toStdString();
    ASSERT_TRUE(QDir().mkpath(patients));
    name(patients, root.filePath("Configuration"), root.filePath("BinaryData"));
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(heldByAProgram(patients));

    // The program holds its lock file open: only a lazy unmount lets go. A
    // look then finds the folder gone, and lets go of the running lock with
    // the last file of the drive, which frees its device number.
    ASSERT_TRUE(first.unmount());
    ASSERT_NO_FATAL_FAILURE(refreshPatientTable());
    QCoreApplication::processEvents();
    const std::string told = laterMessages();
    const std::string gone = "The folder '" + patients.toStdString() + "' of the patient repository, which the "
                             "setting \"" + patientKey + "\" names, is gone";
    EXPECT_EQ(told.rfind(gone, 0), 0u) << told;
    EXPECT_EQ(told.find(gone, 1), std::string::npos) << "once: " << told;

    krv::test::ScopedMount second = krv::test::ScopedMount::fatDrive(root.filePath("second.img"), drive);
    ASSERT_TRUE(second.mounted()) << second.reason().toStdString();
    ASSERT_TRUE(QDir().mkpath(patients));
    for (int look = 0; look < 2; ++look)
        ASSERT_NO_FATAL_FAILURE(refreshPatientTable());
    QCoreApplication::processEvents();
    // No lock file, so no lock held: a probe would make one.
    EXPECT_EQ(krv::test::entriesOf(patients), QStringList()) << "no lock file on the other drive";
    EXPECT_EQ(laterMessages(), told) << "nothing more told";

    ASSERT_TRUE(second.unmount());
    first = krv::test::ScopedMount::fatDrive(root.filePath("first.img"), drive);
    ASSERT_TRUE(first.mounted()) << first.reason().toStdString();
    ASSERT_NO_FATAL_FAILURE(refreshPatientTable());
    QCoreApplication::processEvents();
    EXPECT_EQ(lockFilesUnder(drive), QStringList{patients + "/" + fovelan::RepositoryInUse::lockName()})
        << "the lock file of the start, on the first drive";
    EXPECT_FALSE(heldByAProgram(patients)) << "the first drive mounted again";
    EXPECT_EQ(laterMessages(), told) << "nothing more told";

    // The same value written again, as the settings editor writes a value
    // typed again.
    krv::Settings::set(patientKey, krv::URI::createFileURI("xml", patients).toString());
    ASSERT_NO_FATAL_FAILURE(refreshPatientTable());
    QCoreApplication::processEvents();
    EXPECT_TRUE(heldByAProgram(patients)) << "named again with the same value";
    EXPECT_EQ(laterMessages(), told);

    krv::Settings::set(patientKey, krv::URI::createFileURI("xml", root.filePath("other")).toString());
    ASSERT_NO_FATAL_FAILURE(refreshPatientTable());
    krv::Settings::set(patientKey, krv::URI::createFileURI("xml", patients).toString());
    ASSERT_NO_FATAL_FAILURE(refreshPatientTable());
    QCoreApplication::processEvents();
    EXPECT_TRUE(heldByAProgram(patients)) << "named again";
    EXPECT_EQ(laterMessages(), told);
    EXPECT_EQ(boxes, QStringList());
    application.reset();
}

// A relative path or a host part in a folder setting names no folder for
// sure: the start tells it, naming the setting, the value, what the program
// does with it and how to name a folder; no folder is made for it, nothing
// is read or locked in its place, and the patient table adds no box.
TEST_F(RepositoryFoldersAtStart, ARelativePathOrAHostPartInASettingIsToldAtTheStartAndNothingIsUsedForIt)
{
    const QString hosted = "file://rel-binary" + root.filePath("x");
    settings.push_back(std::make_unique<ScopedSetting>(patientKey, QString("file++xml:rel-patients")));
    settings.push_back(std::make_unique<ScopedSetting>(
        configurationKey, krv::URI::createFileURI("xml", root.filePath("Configuration")).toString()));
    settings.push_back(std::make_unique<ScopedSetting>(binaryDataKey, hosted));

    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(refreshPatientTable());
    ASSERT_EQ(boxes.size(), 1) << boxes.join("\n").toStdString();
    const QString told = boxes.front();
    EXPECT_TRUE(told.startsWith("Error: The setting \"" + QString(patientKey)
                                + "\" names \"file++xml:rel-patients\" as the folder of the patient repository: a "
                                  "relative path, which would lead to another folder depending on where the program "
                                  "is started. No folder is made for it, and no other folder is used in its place: "
                                  "the patient repository is not used until the setting names its folder by an "
                                  "absolute path, as in \"file++xml:"
                                + QDir::homePath() + "/rel-patients\".\n\n"))
        << told.toStdString();
    EXPECT_TRUE(told.endsWith("The setting \"" + QString(binaryDataKey) + "\" names \"" + hosted
                              + "\" as the folder of the binary data repository: what follows \"file://\" up to the "
                                "next \"/\" (\"rel-binary\") is a host part, which the program does not use, not "
                                "even \"localhost\": it uses folders on this computer only, named by their path "
                                "alone. No folder is made for it, "
                                "and no other folder is used in its place: the binary data repository is not used "
                                "until the setting names its folder by an absolute path, as in \"file:///rel-binary"
                              + root.filePath("x") + "\"."))
        << told.toStdString();
    EXPECT_EQ(laterMessages(), "");
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath("rel-patients")));
    EXPECT_FALSE(QFileInfo::exists(root.filePath("x")));
    EXPECT_EQ(modeOf(root.filePath("Configuration")), 0700u);
    EXPECT_EQ(lockFilesUnder(root.path()), QStringList());
    EXPECT_EQ(lockFilesUnder(QDir::currentPath()), QStringList());
    EXPECT_EQ(krv::test::stateOf(dataFolder()), dataFolderBefore) << "nothing made in the default place";
    application.reset();
}

// With a file in the way of the patient folder, New Patient says once that
// the patient could not be stored and why, in plain words; quitting asks
// about it with the same reason.
TEST_F(RepositoryFoldersAtStart, NewPatientAndQuitWithAFileInTheWayOfThePatientFolderSayWhyInPlainWords)
{
    const QString blocker = root.filePath("drive");
    {
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString patients = blocker + "/Patients";
    name(patients, root.filePath("Configuration"), root.filePath("BinaryData"));
    ASSERT_NO_FATAL_FAILURE(start());
    const std::string why = "The folder '" + patients.toStdString()
                            + "' of the patient repository, which the setting \"" + patientKey
                            + "\" names, could not be made: Not a directory.";
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.front().startsWith(QString::fromStdString("Error: " + why)));
    ASSERT_NO_FATAL_FAILURE(refreshPatientTable());

    {
        krv::test::ModalDriver driver;
        driver.then(krv::test::ModalDriver::namingPatient("New^Patient"));
        clickButton("New Patient");
        EXPECT_EQ(driver.pending(), 0);
    }
    EXPECT_EQ(GuiTestSession::userLog("UERROR"),
              "The patient \"New^Patient\" could not be stored. Reason: " + why + "\n");
    EXPECT_EQ(GuiTestSession::userLog("UWARNING"), "");

    GuiTestSession::clearUserLogs();
    krv::test::ScriptedDialogs dialogs;
    dialogs.answerWith(QMessageBox::No);
    application->exitApplication();
    ASSERT_EQ(dialogs.questions().size(), 1u);
    const krv::UserDialogs::Question& question = dialogs.questions().front();
    EXPECT_EQ(question.text, "Exit without storing the patient \"New^Patient\"?");
    const std::string asked = question.informativeText.toStdString();
    EXPECT_EQ(asked.rfind("It could not be stored. Reason: " + why + "\n\n", 0), 0u) << asked;
    EXPECT_EQ(asked.find("::"), std::string::npos) << asked;
    EXPECT_EQ(laterMessages(), "");
    ASSERT_TRUE(AppBase::getCurrentPatient());
    EXPECT_EQ(AppBase::getCurrentPatient()->getName(), "New^Patient") << "No keeps it open";
    EXPECT_TRUE(QFileInfo(blocker).isFile());
    krv::test::resetCurrentItems();
    application.reset();
}

// ---- the running lock and the lock files of a folder shared, kept or another user's ----

struct stat statusOf(const QString& path)
{
    struct stat status {};
    ::lstat(QFile::encodeName(path).constData(), &status);
    return status;
}

int countOf(const std::string& text, const std::string& part)
{
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// A repository used alone and then shared with a group while the program
// runs (chgrp, chmod 2770): within seconds, not only at its next store or
// start, the program gives its lock files there the folder's group and
// mode, so that a member who starts afterwards meets locks that work: is
// told of the running program and stores under the store lock.
TEST_F(RepositoryFoldersAtStart, AFolderSharedWhileTheProgramRunsHasItsLockFilesFollowWithinSeconds)
{
    const QString patients = root.filePath("lab/Patients");
    name(patients, root.filePath("Configuration"), root.filePath("BinaryData"));
    ASSERT_NO_FATAL_FAILURE(start());
    const QString running = patients + "/" + fovelan::RepositoryInUse::lockName();
    const QString store = patients + "/" + DataIOManager::storeLockName();
    {
        // A store of the time the folder was private.
        krv::LockFile stored(patients, DataIOManager::storeLockName());
        ASSERT_TRUE(stored.lockExclusive(std::chrono::milliseconds(0))) << stored.errorString().toStdString();
    }
    for (const QString& lock : {running, store})
        ASSERT_EQ(statusOf(lock).st_mode & 07777, 0600u) << lock.toStdString();

    // As root, the group is root's own, which a member of it in a child
    // process opens files through.
    const bool asRoot = ::geteuid() == 0;
    const gid_t group = asRoot ? ::getegid() : krv::test::otherGroupOfTheUser().value_or(::getegid());
    ASSERT_EQ(::chown(QFile::encodeName(patients).constData(), uid_t(-1), group), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(patients).constData(), 02770), 0);
    const auto followed = [&] {
        for (const QString& lock : {running, store}) {
            const struct stat status = statusOf(lock);
            if ((status.st_mode & 07777) != 0660 || status.st_gid != group)
                return false;
        }
        return true;
    };
    // No store and no start in between: the program's own look at the
    // folder, a bounded wait of many looks.
    ASSERT_TRUE(QTest::qWaitFor(followed, krv::test::patienceMs))
        << "the lock files kept the group and mode of the private folder";
    EXPECT_EQ(laterMessages(), "");

    if (asRoot) {
        for (const QString& above : {root.path(), root.filePath("lab")})
            ASSERT_EQ(::chmod(QFile::encodeName(above).constData(), 0755), 0);
        using krv::test::OtherUserChild;
        const OtherUserChild member(OtherUserChild::User{61002, 61012, {group}},
                                    [&](const OtherUserChild::Report& report) {
                                        krv::LockFile runningLock(patients, fovelan::RepositoryInUse::lockName());
                                        krv::LockFile storeLock(patients, DataIOManager::storeLockName());
                                        const bool told = runningLock.lockShared() && runningLock.isHeldElsewhere();
                                        const bool locked = storeLock.lockExclusive(std::chrono::milliseconds(0));
                                        report(told && locked ? 'y' : told ? 's' : locked ? 'r' : 'n');
                                    });
        EXPECT_EQ(member.result(), 'y') << "s: the store lock cannot be taken, r: the running one not, n: neither";
    }
    application.reset();
}

// Whether another user, a member of group, can open path for reading: 'y'
// when that user can, 'n' when not, '!' or '?' when the child failed. Only
// root can be another user.
char readableByAMember(const QString& path, gid_t group)
{
    using krv::test::OtherUserChild;
    const OtherUserChild member(OtherUserChild::User{61002, 61012, {group}},
                                [&path](const OtherUserChild::Report& report) {
                                    QFile file(path);
                                    report(file.open(QIODevice::ReadOnly) ? 'y' : 'n');
                                });
    return member.result();
}

// A member B of the folder's group, who may write into the folder but not
// read a private file of A's, moves a lock file aside and gives A's file
// (or a link to one) its name. Lock files hold nothing, and A's program
// changes the group or mode only of an empty regular file of A's own with
// one name, opened without following a link: the file keeps its group and
// mode at A's next start, at A's store and at the look after the folder's
// mode changed while A's program runs, and B cannot read it after any of
// them. Where it holds data it is told once as no lock file: in the log at
// the start that finds it under the running lock's name, in the box of the
// store whose store lock it takes the name of.
TEST_F(RepositoryFoldersAtStart, AFileOfTheUsersUnderALockFilesNameKeepsItsGroupAndModeAtAStartAStoreAndALook)
{
    const QString patients = root.filePath("lab/Patients");
    name(patients, root.filePath("Configuration"), root.filePath("BinaryData"));
    ASSERT_NO_FATAL_FAILURE(start());
    const QString running = patients + "/" + fovelan::RepositoryInUse::lockName();
    const QString store = patients + "/" + DataIOManager::storeLockName();
    // The second store takes the store lock, and makes its file.
    const DataPointer<Patient> patient(new Patient);
    for (const char* name : {"Doe^Jane", "Doe^Jane^Ann"}) {
        patient->setName(name);
        ASSERT_EQ(DataIOManager::storePatient(patient), CaError::nullError);
    }
    ASSERT_TRUE(QFileInfo(store).isFile());

    // As root, the group is root's own, which a member of it in a child
    // process reads files through.
    const bool asRoot = ::geteuid() == 0;
    const gid_t group = asRoot ? ::getegid() : krv::test::otherGroupOfTheUser().value_or(::getegid());
    for (const QString& above : {root.path(), root.filePath("lab")})
        ASSERT_EQ(::chmod(QFile::encodeName(above).constData(), 0755), 0);
    ASSERT_EQ(::chown(QFile::encodeName(patients).constData(), uid_t(-1), group), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(patients).constData(), 02770), 0);
    // An empty private file, which only not following the link keeps
    // from being taken for a lock file.
    const QString linked = root.filePath("private");
    {
        QFile made(linked);
        ASSERT_TRUE(made.open(QIODevice::WriteOnly));
        ASSERT_EQ(::fchmod(made.handle(), 0600), 0);
    }
    const QByteArray patientData = "<patient name=\"Doe^John\" birth=\"1961-04-23\"/>";

    const struct
    {
        const char* what;
        QString lock;
        bool link;
    } cases[] = {
        {"A's patient file as the running lock", running, false},
        {"A's patient file as the store lock", store, false},
        {"a link to A's private file as the store lock", store, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString aside = c.lock + ".aside";
        ASSERT_EQ(::rename(QFile::encodeName(c.lock).constData(), QFile::encodeName(aside).constData()), 0);
        if (c.link) {
            ASSERT_TRUE(QFile::link(linked, c.lock));
        } else {
            QFile made(c.lock);
            ASSERT_TRUE(made.open(QIODevice::WriteOnly));
            ASSERT_EQ(made.write(patientData), patientData.size());
            ASSERT_EQ(::fchmod(made.handle(), 0600), 0);
        }
        // What the private file is and has, and that it stays so.
        const QString privateFile = c.link ? linked : c.lock;
        const struct stat before = statusOf(privateFile);
        const auto kept = [&](const char* occasion) {
            SCOPED_TRACE(occasion);
            const struct stat now = statusOf(c.lock);
            EXPECT_EQ(S_ISLNK(now.st_mode), c.link);
            if (!c.link) {
                EXPECT_EQ(now.st_ino, before.st_ino);
            }
            const struct stat after = statusOf(privateFile);
            EXPECT_EQ(after.st_gid, before.st_gid);
            EXPECT_EQ(after.st_mode & 07777, 0600u);
            QFile file(privateFile);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), c.link ? QByteArray() : patientData);
            if (asRoot) {
                EXPECT_EQ(readableByAMember(privateFile, group), 'n') << "y: the member read A's file";
            }
            // Private again, so that each occasion shows what it did.
            EXPECT_EQ(::chown(QFile::encodeName(privateFile).constData(), uid_t(-1), before.st_gid), 0);
            EXPECT_EQ(::chmod(QFile::encodeName(privateFile).constData(), 0600), 0);
        };

        {
            // The start of another program of A's.
            const krv::test::LogCapture log("WARNING");
            krv::test::ScriptedDialogs dialogs;
            if (c.lock == store)
                dialogs.answerWith(QMessageBox::Yes);
            EXPECT_TRUE(fovelan::RepositoryInUse::claim(*application));
            if (c.lock == running && !c.link) {
                EXPECT_EQ(countOf(log.text(), "it holds data, so it is not a lock file"), 1) << log.text();
                EXPECT_NE(log.text().find("Move it out of the folder"), std::string::npos) << log.text();
            }
        }
        kept("at a start");

        {
            // A program of A's that started with the file there, and looks
            // at the folder as every running program does, at the change
            // and at the change back: its running lock taken where it
            // could be, the store lock fitted by name.
            fovelan::RunningLock program(patients);
            EXPECT_EQ(program.isHeld(), c.lock != running);
            kept("at the start of the program that looks");
            for (const mode_t mode : {02750, 02770}) {
                ASSERT_EQ(::chmod(QFile::encodeName(patients).constData(), mode), 0);
                EXPECT_FALSE(program.look()) << "no lock was taken";
            }
        }
        kept("at a look after the folder's mode changed");

        GuiTestSession::clearUserLogs();
        // A change of each case's own: a patient as it was stored is not
        // written again, and no store went through without the lock.
        patient->setName(QStringLiteral("Doe^Jane^") + c.what);
        EXPECT_EQ(DataIOManager::storePatient(patient), CaError::nullError);
        if (c.lock == store && !c.link) {
            const std::string told = GuiTestSession::userLog("UWARNING");
            EXPECT_EQ(countOf(told, "it holds data, so it is not a lock file"), 1) << told;
            EXPECT_NE(told.find("Move it out of the folder"), std::string::npos) << told;
        }
        kept("at a store");

        ASSERT_TRUE(QFile::remove(c.lock));
        ASSERT_EQ(::rename(QFile::encodeName(aside).constData(), QFile::encodeName(c.lock).constData()), 0);
    }
    krv::test::resetCurrentItems();
    application.reset();
}

// A file that holds data under the running lock's name (a member's patient
// file that another member renamed there) is no lock file: the program
// takes no lock there and says so once in the window, with what to do
// about it, and not again when its lock moves away and back, nor at the
// looks that try the lock again meanwhile. The file stays as it is.
TEST_F(RepositoryFoldersAtStart, AFileThatHoldsDataUnderTheRunningLocksNameIsToldOnceInTheWindow)
{
    const QString patients = root.filePath("lab/Patients");
    const QString running = patients + "/" + fovelan::RepositoryInUse::lockName();
    const QByteArray patientData = "<patient name=\"Doe^John\" birth=\"1961-04-23\"/>";
    ASSERT_TRUE(QDir().mkpath(patients));
    {
        QFile made(running);
        ASSERT_TRUE(made.open(QIODevice::WriteOnly));
        ASSERT_EQ(made.write(patientData), patientData.size());
        ASSERT_EQ(::fchmod(made.handle(), 0600), 0);
    }
    name(patients, root.filePath("Configuration"), root.filePath("BinaryData"));
    ASSERT_NO_FATAL_FAILURE(start());
    const QStringList told = boxes.filter("it holds data, so it is not a lock file");
    ASSERT_EQ(told.size(), 1) << boxes.join('\n').toStdString();
    for (const char* words : {"Whether another program is running on the patient repository",
                              "Move it out of the folder, to where its owner finds it"})
        EXPECT_TRUE(told.first().contains(words)) << words << "\nnot in: " << told.first().toStdString();
    EXPECT_EQ(boxes.size(), 1) << boxes.join('\n').toStdString();

    const QString second = root.filePath("second/Patients");
    for (const QString& folder : {second, patients}) {
        krv::Settings::set(patientKey, krv::URI::createFileURI("xml", folder).toString());
        ASSERT_NO_FATAL_FAILURE(refreshPatientTable());
        QCoreApplication::processEvents();
    }
    QTest::qWait(int(fovelan::RepositoryInUse::lookInterval.count()) + 500);
    QCoreApplication::processEvents();
    EXPECT_EQ(laterMessages(), "") << "told once a run";
    EXPECT_EQ(boxes.size(), 1) << boxes.join('\n').toStdString();
    QFile kept(running);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), patientData);
    application.reset();
}

// The running lock of the folder that the repository's use found (as the
// use remembers what it is) is taken in that folder only: where another
// folder took its name before the lock opened it, the lock is not taken,
// no lock file is made in what has the name, and that is not the folder
// of the lock. The same folder back under its name is.
TEST(RunningLockOfAFolder, IsNotTakenInAnotherFolderThatTookItsName)
{
    QTemporaryDir root;
    const QString patients = root.filePath("Patients");
    const QString away = root.filePath("away");
    ASSERT_TRUE(QDir().mkdir(patients));
    const krv::FolderIdentity found = krv::FolderIdentity::of(patients);
    ASSERT_TRUE(found.isKnown());
    ASSERT_TRUE(QDir().rename(patients, away));
    ASSERT_TRUE(QDir().mkdir(patients));
    {
        const fovelan::RunningLock lock(patients, found);
        EXPECT_FALSE(lock.isHeld());
        EXPECT_FALSE(lock.isAt(patients));
        EXPECT_EQ(krv::test::entriesOf(patients), QStringList()) << "no lock file made in another folder";
    }
    ASSERT_TRUE(QDir().rmdir(patients));
    ASSERT_TRUE(QDir().rename(away, patients));
    const fovelan::RunningLock lock(patients, found);
    EXPECT_TRUE(lock.isHeld());
    EXPECT_TRUE(lock.isAt(patients));
}

// A folder used alone, with a group of the user's all along, then shared by
// its mode only (chmod 2770): the start gives the user's own store lock,
// made private while the folder was, the folder's group and mode 0660, as
// it gives every empty lock file of the user's own with one name.
TEST_F(RepositoryFoldersAtStart, AStartOnAFolderSharedByItsModeOnlyGivesTheUsersPrivateStoreLockTheFoldersGroup)
{
    const QString patients = root.filePath("lab/Patients");
    const QString store = patients + "/" + DataIOManager::storeLockName();
    ASSERT_TRUE(QDir().mkpath(patients));
    const bool asRoot = ::geteuid() == 0;
    // As root, the user is one of its own in the process; where the user
    // has no second group, the mode is all there is to follow.
    const gid_t group = asRoot ? 61010 : krv::test::otherGroupOfTheUser().value_or(::getegid());
    const auto asTheUser = [asRoot] {
        return asRoot ? std::make_unique<krv::test::ActingAs>(61001, 61011, std::vector<gid_t>{61010}) : nullptr;
    };
    if (asRoot) {
        for (const QString& above : {root.path(), root.filePath("lab")})
            ASSERT_EQ(::chmod(QFile::encodeName(above).constData(), 0755), 0);
        ASSERT_EQ(::chown(QFile::encodeName(patients).constData(), 61001, group), 0);
    } else {
        ASSERT_EQ(::chown(QFile::encodeName(patients).constData(), uid_t(-1), group), 0);
    }
    ASSERT_EQ(::chmod(QFile::encodeName(patients).constData(), 0700), 0);
    gid_t ownGroup = ::getegid();
    {
        // The lock files of the time the folder was private.
        const auto user = asTheUser();
        ASSERT_TRUE(!user || user->acting());
        ownGroup = ::getegid();
        for (const QString& name : {fovelan::RepositoryInUse::lockName(), DataIOManager::storeLockName()}) {
            krv::LockFile made(patients, name);
            ASSERT_TRUE(made.lockExclusive(std::chrono::milliseconds(0))) << made.errorString().toStdString();
        }
    }
    ASSERT_EQ(statusOf(store).st_gid, ownGroup);
    ASSERT_EQ(statusOf(store).st_mode & 07777, 0600u);
    ASSERT_EQ(::chmod(QFile::encodeName(patients).constData(), 02770), 0);

    name(patients, root.filePath("Configuration"), root.filePath("BinaryData"));
    ASSERT_NO_FATAL_FAILURE(start());
    if (asRoot) {
        // The user's own start; root's left the user's files as they are.
        krv::test::ScriptedDialogs dialogs;
        dialogs.answerWith(QMessageBox::Yes);
        const auto user = asTheUser();
        ASSERT_TRUE(user->acting());
        EXPECT_TRUE(fovelan::RepositoryInUse::claim(*application));
    }
    EXPECT_EQ(statusOf(store).st_gid, group);
    EXPECT_EQ(statusOf(store).st_mode & 07777, 0660u);
    application.reset();
}

// The settings name another patient folder while a patient from the old one
// is open: that patient is still stored into the old folder, so the program
// keeps its running lock there until no open patient is from there, and a
// program starting there meanwhile learns of this one. Back to the old
// folder, the lock kept is the lock held: no other program is told of, also
// not the one that started there meanwhile, whose user learnt of this one.
TEST_F(RepositoryFoldersAtStart, TheOldPatientFolderKeepsTheRunningLockWhileThePatientOpenFromItIsOpen)
{
    const QString first = root.filePath("first/Patients");
    const QString second = root.filePath("second/Patients");
    name(first, root.filePath("Configuration"), root.filePath("BinaryData"));
    ASSERT_NO_FATAL_FAILURE(start());
    const DataPointer<Patient> patient(new Patient);
    patient->setName("Doe^Jane");
    ASSERT_EQ(DataIOManager::storePatient(patient), CaError::nullError);
    ASSERT_TRUE(patient->location().path(QUrl::FullyDecoded).startsWith(first + "/"));
    AppBase::setCurrentPatient(patient);

    const auto nameFolder = [&](const QString& folder) {
        krv::Settings::set(patientKey, krv::URI::createFileURI("xml", folder).toString());
        refreshPatientTable(folder == first ? 1 : 0);
        QCoreApplication::processEvents();
    };
    ASSERT_NO_FATAL_FAILURE(nameFolder(second));
    ASSERT_EQ(AppBase::getCurrentPatient().get(), patient.get()) << "the patient is still open";
    EXPECT_TRUE(heldByAProgram(second));
    EXPECT_TRUE(heldByAProgram(first)) << "kept while the open patient's file lies there";

    {
        krv::LockFile started(first, fovelan::RepositoryInUse::lockName());
        ASSERT_TRUE(started.lockShared());
        ASSERT_TRUE(started.isHeldElsewhere()) << "the program started there learns of this one";
        ASSERT_NO_FATAL_FAILURE(nameFolder(first));
        EXPECT_TRUE(started.isHeldElsewhere());
    }
    EXPECT_TRUE(heldByAProgram(first));
    EXPECT_FALSE(heldByAProgram(second));
    EXPECT_EQ(GuiTestSession::userLog("UINFO"), "") << "no other program is told of";

    ASSERT_NO_FATAL_FAILURE(nameFolder(second));
    EXPECT_TRUE(heldByAProgram(first));
    AppBase::setCurrentPatient(DataPointer<Patient>());
    QCoreApplication::processEvents();
    EXPECT_FALSE(heldByAProgram(first)) << "let go of once no open patient is from there";
    EXPECT_TRUE(heldByAProgram(second));
    EXPECT_EQ(GuiTestSession::userLog("UINFO"), "");
    EXPECT_EQ(laterMessages(), "");
    krv::test::resetCurrentItems();
    application.reset();
}

// What each use of the patient repository finds reaches the running lock in
// the thread of that use: from a worker thread (the segmentation's store)
// queued to the window's thread, in the window's thread at once. A notice
// that arrives after the window's thread acted on a later use must not undo
// it: the lock follows what the latest use found, whatever order the notices
// arrive in, and the folder that was there all along is no news to tell,
// also beside another program. No patient is open, whose folder's lock would
// be kept anyway. The uses are ordered by the worker's end; the queued
// notice waits until the test lets the window's thread handle its events.
TEST_F(RepositoryFoldersAtStart, TheRunningLockFollowsTheLatestUseWhateverOrderItsNoticesArriveIn)
{
    const QString patients = root.filePath("lab/Patients");
    name(patients, root.filePath("Configuration"), root.filePath("BinaryData"));
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(heldByAProgram(patients));
    const QString away = root.filePath("away");
    const auto useInAWorker = [] {
        std::thread([] { krv::RepositoryFolders::repositoryFolder(krv::RepositoryFolders::Repository::Patients); }).join();
    };
    const auto useHere = [] { krv::RepositoryFolders::repositoryFolder(krv::RepositoryFolders::Repository::Patients); };

    for (const bool beside : {false, true}) {
        SCOPED_TRACE(beside ? "gone in a worker, back here, beside another program"
                            : "gone in a worker, back here");
        std::unique_ptr<krv::LockFile> other;
        if (beside) {
            other = std::make_unique<krv::LockFile>(patients, fovelan::RepositoryInUse::lockName());
            ASSERT_TRUE(other->lockShared());
        }
        ASSERT_TRUE(QDir().rename(patients, away));
        useInAWorker();
        ASSERT_TRUE(QDir().rename(away, patients));
        useHere();
        QCoreApplication::processEvents();
        // The other program's view: its probe would count itself.
        EXPECT_TRUE(beside ? other->isHeldElsewhere() : heldByAProgram(patients))
            << "held in the folder the program uses";
        EXPECT_EQ(GuiTestSession::userLog("UINFO"), "") << "nothing to tell of a folder there all along";
    }
    {
        SCOPED_TRACE("back in a worker, another folder under its name here");
        ASSERT_TRUE(QDir().rename(patients, away));
        useHere();
        QCoreApplication::processEvents();
        ASSERT_TRUE(QDir().rename(away, patients));
        useInAWorker();
        ASSERT_TRUE(QDir().rename(patients, away));
        ASSERT_TRUE(QDir().mkdir(patients));
        useHere();
        QCoreApplication::processEvents();
        // No lock file, so no lock held: a probe would make one.
        EXPECT_EQ(krv::test::entriesOf(patients), QStringList()) << "no lock file in the other folder";

        ASSERT_TRUE(QDir().rmdir(patients));
        ASSERT_TRUE(QDir().rename(away, patients));
        useHere();
        QCoreApplication::processEvents();
        EXPECT_TRUE(heldByAProgram(patients)) << "held again once it is back";
    }
    application.reset();
}

// What the making of a lock file leaves when a program is ended in between
// (the file under a name of its own, "<lock name>.<8 hexadecimal
// digits>.part") is removed at the next start once it is an hour old, and
// only what has exactly that form and is the user's own regular file.
TEST_F(RepositoryFoldersAtStart, WhatTheMakingOfALockFileLeftIsRemovedAtTheStartOnceItIsOld)
{
    const QString patients = root.filePath("Patients");
    ASSERT_TRUE(QDir().mkpath(patients));
    const struct
    {
        const char* name;
        qint64 age;
        bool kind;
        bool removed;
    } entries[] = {
        {".program-running.lock.0123abcd.part", 7200, true, true},
        {".repository-store.lock.89abcdef.part", 7200, true, true},
        {".program-running.lock.fedcba98.part", 60, true, false},
        {".program-running.lock.backup", 7200, true, false},
        {".repository-store.lock.0123ABCD.part", 7200, true, false},
        {".other.lock.01234567.part", 7200, true, false},
        {".repository-store.lock.76543210.part", 7200, false, false},
    };
    for (const auto& entry : entries) {
        const QString path = patients + "/" + entry.name;
        if (entry.kind) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        } else {
            ASSERT_TRUE(QDir().mkdir(path));
        }
        ASSERT_TRUE(krv::test::changedAgo(path, entry.age));
    }
    name(patients, root.filePath("Configuration"), root.filePath("BinaryData"));
    ASSERT_NO_FATAL_FAILURE(start());
    for (const auto& entry : entries)
        EXPECT_EQ(QFileInfo::exists(patients + "/" + entry.name), !entry.removed) << entry.name;
    application.reset();
}

// Member A used the folder alone, so its running lock file is A's, private;
// then the folder was shared with the group. Member B's start cannot open
// that file, so it cannot tell whether A's program runs: it says so once,
// naming A, with what A can do about it (never to remove the file), and
// starts, as going on beside another program is safe.
TEST_F(RepositoryFoldersAtStart, AnotherUsersRunningLockThatCannotBeOpenedIsToldOnceAndTheStartGoesOn)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to make another user's lock file and to start as a third user";
    const gid_t shared = 61010;
    const QString patients = root.filePath("lab/Patients");
    const QString lockPath = patients + "/" + fovelan::RepositoryInUse::lockName();
    ASSERT_TRUE(QDir().mkpath(patients));
    {
        QFile made(lockPath);
        ASSERT_TRUE(made.open(QIODevice::WriteOnly));
        ASSERT_EQ(::fchown(made.handle(), 61001, 61011), 0);
        ASSERT_EQ(::fchmod(made.handle(), 0600), 0);
    }
    for (const QString& above : {root.path(), root.filePath("lab")})
        ASSERT_EQ(::chmod(QFile::encodeName(above).constData(), 0755), 0);
    ASSERT_EQ(::chown(QFile::encodeName(patients).constData(), 0, shared), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(patients).constData(), 02770), 0);
    name(patients, root.filePath("Configuration"), root.filePath("BinaryData"));
    ASSERT_NO_FATAL_FAILURE(start());
    GuiTestSession::clearUserLogs();

    bool started = false;
    std::vector<krv::UserDialogs::Question> questions;
    {
        const krv::test::ScriptedDialogs dialogs;
        const krv::test::ActingAs member(61002, 61012, {shared});
        ASSERT_TRUE(member.acting());
        started = fovelan::RepositoryInUse::claim(*application);
        questions = dialogs.questions();
    }
    EXPECT_TRUE(started);
    EXPECT_TRUE(questions.empty()) << "nothing is asked";
    const std::string told = GuiTestSession::userLog("UWARNING");
    const std::string quoted = "'" + lockPath.toStdString() + "'";
    for (const std::string& words :
         {"Whether another program is running on the patient repository " + patients.toStdString()
              + " cannot be told: its lock file " + lockPath.toStdString()
              + " cannot be used, because it belongs to the user with the id 61001 and cannot be opened for "
                "writing: Permission denied.",
          std::string("This program starts all the same"),
          std::string("Ask the user with the id 61001, where a member of the folder's group 61010, or else an "
                      "administrator of the computer, to give it that group"),
          "chgrp 61010 " + quoted, "chmod g+rw " + quoted, std::string("Do not remove the file")})
        EXPECT_NE(told.find(words), std::string::npos) << words << "\nnot in: " << told;
    EXPECT_EQ(told.find("Remove"), std::string::npos) << told;
    // Whether that user's program can give the file the group is not known:
    // the system knows no such user.
    EXPECT_EQ(told.find("start the program once"), std::string::npos) << told;
    EXPECT_EQ(GuiTestSession::userLog("UERROR"), "");
    EXPECT_EQ(statusOf(lockPath).st_uid, 61001u) << "the other user's file stays theirs";
    application.reset();
}

// Member B's program could not open A's private running lock file; A's
// program then gave it the folder's group (or A did by hand): B's program
// takes the lock at its next look, so that a program started later learns
// of B's as well.
TEST(RunningLockOfAMember, ALockThatCouldNotBeOpenedIsTakenAtALookOnceItsFileIsTheGroups)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to make another user's lock file and to act as a member of the group";
    const gid_t shared = 61010;
    QTemporaryDir root;
    ASSERT_EQ(::chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
    const QString patients = root.filePath("Patients");
    const QString lockPath = patients + "/" + fovelan::RepositoryInUse::lockName();
    ASSERT_TRUE(QDir().mkdir(patients));
    QFile made(lockPath);
    ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    ASSERT_EQ(::fchown(made.handle(), 61001, 61011), 0);
    ASSERT_EQ(::fchmod(made.handle(), 0600), 0);
    ASSERT_EQ(::chown(QFile::encodeName(patients).constData(), 0, shared), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(patients).constData(), 02770), 0);

    std::unique_ptr<fovelan::RunningLock> lock;
    {
        const krv::test::ActingAs member(61002, 61012, {shared});
        ASSERT_TRUE(member.acting());
        lock = std::make_unique<fovelan::RunningLock>(patients);
        EXPECT_FALSE(lock->isHeld());
        EXPECT_FALSE(lock->look()) << "nothing changed";
    }
    ASSERT_EQ(::fchown(made.handle(), 61001, shared), 0);
    ASSERT_EQ(::fchmod(made.handle(), 0660), 0);
    {
        const krv::test::ActingAs member(61002, 61012, {shared});
        ASSERT_TRUE(member.acting());
        EXPECT_TRUE(lock->look());
        EXPECT_TRUE(lock->isHeld());
    }
    krv::LockFile probe(patients, fovelan::RepositoryInUse::lockName());
    ASSERT_TRUE(probe.lockShared());
    EXPECT_TRUE(probe.isHeldElsewhere()) << "a program started later learns of it";
    EXPECT_EQ(statusOf(lockPath).st_uid, 61001u) << "the file stays its owner's";
}

} // namespace
