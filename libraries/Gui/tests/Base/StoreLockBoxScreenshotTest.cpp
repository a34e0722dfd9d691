// The box that tells the user that the patients of a folder are stored
// without the store lock, for eyes, on the screen the test runs on.

#include "ActingAs.h"
#include "Base/QtMessageBoxLogger.h"
#include "Data/Patient.h"
#include "DataUtils/PatientStore.h"
#include "GuiTestSession.h"
#include "IO/DataIOManager.h"
#include "IO/StoreLock.h"
#include "ModalDriver.h"
#include "Screenshots.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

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
        EXPECT_TRUE(QTest::qWaitForWindowExposed(box));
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

// The same box where the lock file is another member's, made while the
// folder was that member's alone, and a member of the folder's group
// stores: the owner is named, and what to do keeps the owner's lock
// working.
TEST(StoreLockBoxScreenshot, TheBoxOfStoresBesideAnotherUsersPrivateLockFile)
{
    if (krv::test::screenshotFolder().isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the pictures";
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to make another user's lock file and to store as a member of the group";
    QTemporaryDir root;
    ASSERT_EQ(::chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
    const QString patients = root.filePath("Patients");
    ASSERT_TRUE(QDir().mkdir(patients));
    {
        QFile made(patients + "/" + DataIOManager::storeLockName());
        ASSERT_TRUE(made.open(QIODevice::WriteOnly));
        ASSERT_EQ(::fchown(made.handle(), 61001, 61011), 0);
        ASSERT_EQ(::fchmod(made.handle(), 0600), 0);
    }
    ASSERT_EQ(::chown(QFile::encodeName(patients).constData(), 0, 61010), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(patients).constData(), 02770), 0);
    GuiTestSession::clearUserLogs();
    {
        const krv::test::ActingAs member(61002, 61012, {61010});
        ASSERT_TRUE(member.acting());
        const krv::StoreLock lock(patients, {});
    }
    const std::string told = GuiTestSession::userLog("UWARNING");
    ASSERT_NE(told.find("Do not remove the file"), std::string::npos) << told;

    showAndSave(told, "store-lock-other-users-file");
}

} // namespace
