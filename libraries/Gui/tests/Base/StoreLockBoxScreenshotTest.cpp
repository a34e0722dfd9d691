// The box that tells the user that the patients of a folder are stored
// without the store lock, for eyes, on the screen the test runs on.

#include "Base/QtMessageBoxLogger.h"
#include "Data/Patient.h"
#include "DataUtils/PatientStore.h"
#include "GuiTestSession.h"
#include "IO/DataIOManager.h"
#include "ModalDriver.h"
#include "Screenshots.h"

#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

using krv::test::GuiTestSession;
using krv::test::ModalDriver;

namespace {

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

    const QSize screen = QGuiApplication::primaryScreen()->size();
    const QString name = QString("store-lock-unusable-%1x%2.png").arg(screen.width()).arg(screen.height());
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

} // namespace
