// The box that tells the user that the patients of a folder are stored
// without the store lock, for eyes, on the screen the test runs on.

#include "ActingAs.h"
#include "Base/QtMessageBoxLogger.h"
#include "Data/Patient.h"
#include "DataUtils/PatientStore.h"
#include "GuiTestSession.h"
#include "IO/DataIOManager.h"
#include "IO/OpenFolder.h"
#include "IO/StoreLock.h"
#include "ModalDriver.h"
#include "Patience.h"
#include "Screenshots.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using krv::test::GuiTestSession;
using krv::test::ModalDriver;

namespace {

// Shows the warning told as the program's box does, and saves its picture
// as stem-<width>x<height>.png.
void showAndSave(const std::string& told, const QString& stem)
{
    const QSize screen = QGuiApplication::primaryScreen()->size();
    const QString name = QString("%1-%2x%3.png").arg(stem).arg(screen.width()).arg(screen.height());
    ModalDriver driver;
    driver.then([&name](QWidget* box) {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(box, krv::test::patienceMs));
        QTest::qWait(300);
        EXPECT_TRUE(krv::test::saveScreenshot(*box, name)) << name.toStdString();
        ModalDriver::click(box, QMessageBox::Ok);
    });
    QtMessageBoxLogger warnings(1, nullptr);
    warnings << told << std::flush;
    EXPECT_EQ(driver.pending(), 0);
}

// Written only when KRV_SCREENSHOT_DIR names a folder; run under a real X
// server (xvfb-run) with QT_QPA_PLATFORM=xcb, at each screen size. A named
// pipe under the lock file's name stands for any lock file that cannot be
// used.
TEST(StoreLockBoxScreenshot, TheBoxOfStoresWithoutTheStoreLock)
{
    if (krv::test::screenshotFolder().isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the pictures";
    const DataPointer<Patient> patient(new Patient);
    patient->setName("Doe^Jane");
    ASSERT_EQ(DataIOManager::storePatient(patient), CaError::nullError);
    const QString lockPath = GuiTestSession::patientRepository() + "/" + DataIOManager::storeLockName();
    QFile::remove(lockPath);
    ASSERT_EQ(::mkfifo(QFile::encodeName(lockPath).constData(), 0600), 0);
    patient->setName("Doe^Janet");
    EXPECT_TRUE(PatientStore::store(patient).stored);
    QFile::remove(lockPath);
    const std::string told = GuiTestSession::userLog("UWARNING");
    ASSERT_NE(told.find("without the lock"), std::string::npos) << told;

    showAndSave(told, "store-lock-unusable");
}

// The same box where a file that holds data has the lock file's name:
// another file given that name, which is told as no lock file.
TEST(StoreLockBoxScreenshot, TheBoxOfStoresBesideAFileThatHoldsData)
{
    if (krv::test::screenshotFolder().isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the pictures";
    QTemporaryDir root;
    const QString patients = root.filePath("Patients");
    ASSERT_TRUE(QDir().mkdir(patients));
    {
        QFile made(patients + "/" + DataIOManager::storeLockName());
        ASSERT_TRUE(made.open(QIODevice::WriteOnly));
        ASSERT_GT(made.write("<patient/>"), 0);
    }
    GuiTestSession::clearUserLogs();
    {
        const krv::OpenFolder folder = krv::OpenFolder::openChosen(patients);
        const krv::StoreLock lock(folder, {});
        lock.workDone();
    }
    const std::string told = GuiTestSession::userLog("UWARNING");
    ASSERT_NE(told.find("it holds data"), std::string::npos) << told;

    showAndSave(told, "store-lock-not-a-lock-file");
}

// The same box where the lock file is another user's, made while the
// folder was that user's alone, and a member of the folder's group stores:
// the owner is named, and what to do keeps the owner's lock working. The
// owner's program gives the file the folder's group where the owner is a
// member of that group (a user whose main group the folder's is, which the
// system knows by name); root, who is not, is to give it by the commands.
TEST(StoreLockBoxScreenshot, TheBoxOfStoresBesideAnotherUsersPrivateLockFile)
{
    if (krv::test::screenshotFolder().isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the pictures";
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to make another user's lock file and to store as a member of the group";
    const struct passwd* member = ::getpwuid(65534);
    ASSERT_NE(member, nullptr) << "the system knows no user 65534 by name";
    const gid_t membersGroup = member->pw_gid;
    const struct
    {
        const char* stem;
        uid_t owner;
        gid_t ownersGroup;
        gid_t folderGroup;
    } cases[] = {
        {"store-lock-other-users-file", 65534, membersGroup, membersGroup},
        {"store-lock-root-file", 0, 0, 61010},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stem);
        QTemporaryDir root;
        ASSERT_EQ(::chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
        const QString patients = root.filePath("Patients");
        ASSERT_TRUE(QDir().mkdir(patients));
        {
            QFile made(patients + "/" + DataIOManager::storeLockName());
            ASSERT_TRUE(made.open(QIODevice::WriteOnly));
            ASSERT_EQ(::fchown(made.handle(), c.owner, c.ownersGroup), 0);
            ASSERT_EQ(::fchmod(made.handle(), 0600), 0);
        }
        ASSERT_EQ(::chown(QFile::encodeName(patients).constData(), 0, c.folderGroup), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(patients).constData(), 02770), 0);
        GuiTestSession::clearUserLogs();
        {
            const krv::test::ActingAs storing(61002, 61012, {c.folderGroup});
            ASSERT_TRUE(storing.acting());
            const krv::OpenFolder folder = krv::OpenFolder::openChosen(patients);
            const krv::StoreLock lock(folder, {});
            lock.workDone();
        }
        const std::string told = GuiTestSession::userLog("UWARNING");
        ASSERT_NE(told.find("Do not remove the file"), std::string::npos) << told;

        showAndSave(told, c.stem);
    }
}

} // namespace
