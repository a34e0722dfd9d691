// A store that must wait for another program's store into the same folder
// shows that it waits, and the user may give it up without losing anything.

#include "Base/LockWaitDialog.h"

#include "Data/Patient.h"
#include "DataUtils/PatientStore.h"
#include "GuiTestSession.h"
#include "IO/DataIOManager.h"
#include "IO/LockFile.h"
#include "ModalDriver.h"
#include "Screenshots.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QLabel>
#include <QProgressDialog>

#include <gtest/gtest.h>

#include <chrono>

using krv::test::GuiTestSession;
using krv::test::ModalDriver;

namespace {

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(LockWaitDialog, AStoreThatWaitsForAnotherProgramSaysSoAndCancelKeepsTheChangesUnstored)
{
    const DataPointer<Patient> patient(new Patient);
    patient->setName("Doe^Jane");
    ASSERT_EQ(DataIOManager::storePatient(patient), CaError::nullError);
    const QString file = patient->location().path(QUrl::FullyDecoded);
    const QByteArray stored = bytesOf(file);
    patient->setName("Doe^Janet");

    // The other program is in the middle of a store into the folder.
    krv::LockFile other(QFileInfo(file).absolutePath(), DataIOManager::storeLockName());
    ASSERT_TRUE(other.lockExclusive(std::chrono::milliseconds(0))) << other.errorString().toStdString();
    QString shown;
    ModalDriver driver;
    driver.then([&shown](QWidget* modal) {
        auto* dialog = qobject_cast<QProgressDialog*>(modal);
        ASSERT_NE(dialog, nullptr) << "no dialog says that the store waits";
        shown = dialog->findChild<QLabel*>()->text();
        ModalDriver::click(modal, "Cancel");
    });
    const PatientStore::Result result = PatientStore::store(patient);

    EXPECT_NE(shown.indexOf("Storing the patient \"Doe^Janet\""), -1) << shown.toStdString();
    EXPECT_NE(shown.indexOf("waits for another program"), -1) << shown.toStdString();
    EXPECT_FALSE(result.stored);
    EXPECT_FALSE(result.staleCopyDropped) << "nothing of another program's to take over";
    EXPECT_NE(result.message.indexOf("cancelled"), -1) << result.message.toStdString();
    EXPECT_EQ(bytesOf(file), stored) << "nothing was written";
    EXPECT_EQ(patient->getName(), "Doe^Janet");
    EXPECT_FALSE(DataIOManager::unstoredChanges(patient.get()).empty()) << "the changes are still held";

    // Once the other program is done, the next store writes them.
    other.unlock();
    EXPECT_TRUE(PatientStore::store(patient).stored);
    EXPECT_NE(bytesOf(file).indexOf("Doe^Janet"), -1);
}

// Written only when KRV_SCREENSHOT_DIR names a folder; run under a real X
// server (xvfb-run) with QT_QPA_PLATFORM=xcb, at each screen size.
TEST(LockWaitDialogScreenshot, TheDialogOfAStoreThatWaits)
{
    if (krv::test::screenshotFolder().isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the pictures";
    const DataPointer<Patient> patient(new Patient);
    patient->setName("Doe^Jane");
    ASSERT_EQ(DataIOManager::storePatient(patient), CaError::nullError);
    krv::LockFile other(GuiTestSession::patientRepository(), DataIOManager::storeLockName());
    ASSERT_TRUE(other.lockExclusive(std::chrono::milliseconds(0)));
    const QSize screen = QGuiApplication::primaryScreen()->size();
    const QString name = QString("lock-wait-dialog-%1x%2.png").arg(screen.width()).arg(screen.height());
    ModalDriver driver;
    driver.then([&name](QWidget* modal) {
        // Painted first, as the user sees it.
        QTest::qWait(200);
        EXPECT_TRUE(krv::test::saveScreenshot(*modal, name)) << name.toStdString();
        ModalDriver::click(modal, "Cancel");
    });
    EXPECT_FALSE(PatientStore::store(patient).stored);
}

} // namespace
