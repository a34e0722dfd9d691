// A patient belongs to the repository it was read from. Whatever the
// settings name by now (another patient folder, another binary data folder,
// or both), every file made for it goes into its own repository's folders:
// a screenshot, the copies of an OCT export added with Add Data; a new study
// and a new segmentation are stored in its file there. Its file names no
// file of the folders named now, nothing of it lies there, and Remove
// Patient leaves nothing of it behind.

#include "OCTTabFixture.h"
#include "ProgramTabs.h"
#include "SeriesExport.h"

#include "view/OCTScanControlWidget.h"

#include "AppBase/AppBase.h"
#include "AppBase/AppBaseImpl.h"
#include "Base/Settings.h"
#include "Base/URI.h"
#include "Data/Patient.h"
#include "Data/Study.h"
#include "DataUtils/DataIterator.h"
#include "FolderState.h"
#include "GuiTestSession.h"
#include "IO/DataIOManager.h"
#include "IO/DataTreeIO.h"
#include "IO/RepositoryFolders.h"
#include "ModalDriver.h"
#include "QtPrinters.h"
#include "ScriptedDialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace krv::oct::test {
namespace {

using krv::test::GuiTestSession;
using krv::test::ModalDriver;

const char* const patientKey = "Korvel/Application/LocalPatientRepositoryUri";
const char* const binaryKey = "Korvel/Application/BinaryDataBaseUri";

// Which folders the settings name anew while the patient is open, and
// whether the patient is then read again from its file, as the patient
// manager opens it when its row is chosen again.
struct Named
{
    const char* what;
    bool patientFolder;
    bool binaryFolder;
    bool readAgain = false;
};

class OwnRepository : public ProgramTabs, public ::testing::WithParamInterface<Named>
{
protected:
    OwnRepository()
        : m_patients(krv::Settings::get(patientKey, QString())), m_binary(krv::Settings::get(binaryKey, QString()))
    {
    }

    ~OwnRepository() override
    {
        krv::Settings::set(patientKey, m_patients);
        krv::Settings::set(binaryKey, m_binary);
        krv::RepositoryFolders::repositoryFolder(krv::RepositoryFolders::Repository::Patients);
        krv::RepositoryFolders::repositoryFolder(krv::RepositoryFolders::Repository::BinaryData);
    }

    // The settings name the other repository's folders, as the settings
    // editor writes them, and are used so.
    void nameTheOtherRepository(const Named& named)
    {
        ASSERT_TRUE(QDir().mkpath(otherPatients()));
        ASSERT_TRUE(QDir().mkpath(otherBinary()));
        if (named.patientFolder)
            krv::Settings::set(patientKey, krv::URI::createFileURI("xml", otherPatients()).toString());
        if (named.binaryFolder)
            krv::Settings::set(binaryKey, krv::URI::createFileURI("", otherBinary()).toString());
        ASSERT_EQ(krv::RepositoryFolders::repositoryFolder(krv::RepositoryFolders::Repository::Patients),
                  named.patientFolder ? otherPatients() : GuiTestSession::patientRepository());
        ASSERT_EQ(krv::RepositoryFolders::repositoryFolder(krv::RepositoryFolders::Repository::BinaryData),
                  named.binaryFolder ? otherBinary() : GuiTestSession::binaryDataRepository());
    }

    QString otherPatients() const { return m_other.filePath(QStringLiteral("Patients")); }
    QString otherBinary() const { return m_other.filePath(QStringLiteral("BinaryData")); }

    // The patient manager's visible button with that text, clicked.
    void click(const char* text)
    {
        for (QPushButton* candidate : window().findChildren<QPushButton*>()) {
            if (candidate->text() == QLatin1String(text) && candidate->isVisible()) {
                candidate->click();
                return;
            }
        }
        ADD_FAILURE() << "no button " << text;
    }

    QTemporaryDir m_other;
    QTemporaryDir m_exports;
    QTemporaryDir m_screenshots;

private:
    const QString m_patients;
    const QString m_binary;
};

// The files below folder but the program's own lock files, which follow
// the folder the settings name.
QStringList filesOfThePatients(const QString& folder)
{
    QStringList files = krv::test::filesBelow(folder);
    files.erase(std::remove_if(files.begin(), files.end(),
                               [](const QString& file) { return file.endsWith(QLatin1String(".lock")); }),
                files.end());
    return files;
}

// Every location that the patient's items name.
QStringList locationsOf(Patient* patient)
{
    QStringList paths;
    for (DataIterator position(patient, DataIterator::ALL); position.isValid(); ++position) {
        for (const krv::URI& uri : position->getUris())
            paths << uri.path(QUrl::FullyDecoded);
    }
    paths.removeDuplicates();
    return paths;
}

TEST_P(OwnRepository, ItsNewFilesGoIntoItsRepositoryAndGoWithItWhateverTheSettingsNameNow)
{
    const Named& named = GetParam();
    ASSERT_NE(AppBase::getCurrentPatient(), nullptr);
    const QString patientFile = AppBase::getCurrentPatient()->location().path(QUrl::FullyDecoded);
    const QString repositoryPatients = GuiTestSession::patientRepository();
    const QString repositoryBinary = GuiTestSession::binaryDataRepository();
    ASSERT_TRUE(patientFile.startsWith(repositoryPatients + "/")) << patientFile.toStdString();
    ASSERT_TRUE(m_other.isValid() && m_exports.isValid() && m_screenshots.isValid());
    krv::Settings::set("Korvel/Application/ScreenshotLocation", m_screenshots.path());
    ASSERT_NO_FATAL_FAILURE(openTab(QStringLiteral("Patient Manager")));
    // Add Data: an OCT export into the patient's study.
    int exports = 0;
    const auto addData = [&] {
        SeriesSpec volume(QStringLiteral("291027") + QString::number(++exports));
        volume.bScans = 3;
        const QString folder = m_exports.filePath(QString::number(exports));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString xml = writeSeriesExport(folder, {volume}).xmlPath;
        krv::test::ScriptedDialogs files;
        files.choose({xml});
        ModalDriver driver;
        driver
            .then([](QWidget* dialog) {
                auto* list = dialog->findChild<QListWidget*>();
                ASSERT_NE(list, nullptr);
                const QList<QListWidgetItem*> oct = list->findItems("OCT Image", Qt::MatchExactly);
                ASSERT_EQ(oct.size(), 1);
                list->setCurrentItem(oct.front());
                ModalDriver::click(dialog, "Ok");
            })
            .then([](QWidget* dialog) { dialog->findChild<QPushButton*>(QStringLiteral("addButton"))->click(); })
            .then(ModalDriver::clicking("OK"))
            .then(ModalDriver::clicking(QMessageBox::Ok));
        click("Add Data");
        EXPECT_EQ(driver.pending(), 0);
    };
    // A scan of it in its binary data folder before the settings change
    // (a patient with no file in one yet takes the folder the setting names
    // at its first file), and, where asked, the patient read again from its
    // file afterwards: which binary data folder is its own is told by its
    // files.
    addData();
    ASSERT_NO_FATAL_FAILURE(nameTheOtherRepository(named));
    if (named.readAgain) {
        ASSERT_NO_THROW(study.reload());
    }
    const DataPointer<Patient> patient = AppBase::getCurrentPatient();
    GuiTestSession::clearUserLogs();

    // Create Screenshot, as the tool tab does it.
    {
        ModalDriver driver;
        driver.then(ModalDriver::clicking("Save"));
        AppBase::instance()->implementation()->showScreenShotDialog();
        EXPECT_EQ(driver.pending(), 0);
    }
    addData();
    // New Study.
    {
        ModalDriver driver;
        driver.then(ModalDriver::clicking("OK"));
        click("New Study");
        EXPECT_EQ(driver.pending(), 0);
    }
    ASSERT_NE(patient->getStudy(QStringLiteral("Study_0")), nullptr) << "the study is added";
    // A new segmentation of the scan in the automatic segmentation tab;
    // the patient is stored as the tab is left.
    study.makeCurrent();
    ASSERT_NO_FATAL_FAILURE(openTab(QStringLiteral("OCT Auto-Segmentation")));
    auto* panel = mainWidget()->findChild<OCTScanControlWidget*>();
    ASSERT_NE(panel, nullptr);
    std::vector<Data*> before;
    study.study()->getAllProcessData(before);
    newSegmentationButton(*panel).click();
    std::vector<Data*> after;
    study.study()->getAllProcessData(after);
    EXPECT_EQ(after.size(), before.size() + 1) << "a new segmentation";
    ASSERT_NO_FATAL_FAILURE(openTab(QStringLiteral("Patient Manager")));
    EXPECT_EQ(GuiTestSession::userLog("UERROR"), "");

    EXPECT_EQ(filesOfThePatients(m_other.path()), QStringList()) << "nothing in the other repository";
    const QByteArray stored = [&] {
        QFile file(patientFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    EXPECT_NE(stored.indexOf("Study_0"), -1) << "the new study is stored in the patient's own file";
    EXPECT_EQ(stored.indexOf(m_other.path().toUtf8()), -1) << "its file names no file of the other repository";
    const QStringList locations = locationsOf(patient.get());
    const QStringList ownFiles = locations.filter(QRegularExpression(
        "^(" + QRegularExpression::escape(repositoryPatients) + "|" + QRegularExpression::escape(repositoryBinary)
        + ")/"));
    QString picture;
    for (const Data* child : patient->getAllChildren()) {
        if (child->getId().startsWith(QStringLiteral("SCD_Screenshot_")))
            picture = child->getUri(QStringLiteral("screenShot")).path(QUrl::FullyDecoded);
    }
    EXPECT_TRUE(picture.startsWith(repositoryPatients + "/")) << "the picture beside its file: " << picture.toStdString();
    EXPECT_TRUE(ownFiles.contains(picture)) << locations.join('\n').toStdString();
    EXPECT_GE(ownFiles.filter(QRegularExpression("/HRA_XML_")).size(), 2) << "the copies of the export";
    for (const QString& file : ownFiles)
        EXPECT_TRUE(QFileInfo(file).isFile()) << file.toStdString();

    // Remove Patient takes every file of it from its repository; the file
    // of the fixture's scan, which lies in a folder of the test's own, is
    // none of the repository's: it stays, and the removal says so.
    QStringList outside;
    for (const QString& location : locations) {
        if (!ownFiles.contains(location) && location.endsWith(QLatin1String("/export.xml")))
            outside << location;
    }
    ASSERT_FALSE(outside.isEmpty()) << locations.join('\n').toStdString();
    {
        ModalDriver driver;
        QString left;
        driver.then(ModalDriver::clicking("Ok")).then([&left](QWidget* box) {
            left = ModalDriver::messageText(box);
            ModalDriver::click(box, QMessageBox::Ok);
        });
        click("Remove Patient");
        EXPECT_EQ(driver.pending(), 0);
        EXPECT_NE(left.indexOf("lie outside the folders of its repository and were left as they are"), -1)
            << left.toStdString();
        // Each named by its folder, once for all its files there.
        for (const QString& file : outside) {
            EXPECT_NE(left.indexOf(QFileInfo(file).path()), -1) << left.toStdString();
            EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();
        }
        for (const QString& file : ownFiles)
            EXPECT_EQ(left.indexOf(file), -1) << file.toStdString() << " is the repository's";
    }
    EXPECT_FALSE(QFileInfo::exists(patientFile));
    for (const QString& file : ownFiles)
        EXPECT_FALSE(QFileInfo::exists(file)) << file.toStdString() << " stays behind";
    EXPECT_EQ(filesOfThePatients(m_other.path()), QStringList()) << "nothing in the other repository";
    EXPECT_EQ(GuiTestSession::userLog("UERROR"), "");
}

INSTANTIATE_TEST_SUITE_P(SettingsNameAnother, OwnRepository,
                         ::testing::Values(Named{"patient folder", true, false}, Named{"binary data folder", false, true},
                                           Named{"both folders", true, true},
                                           Named{"patient folder, read again", true, false, true},
                                           Named{"binary data folder, read again", false, true, true},
                                           Named{"both folders, read again", true, true, true}),
                         [](const ::testing::TestParamInfo<Named>& info) {
                             return std::string(info.param.patientFolder ? "Patients" : "")
                                    + (info.param.binaryFolder ? "BinaryData" : "")
                                    + (info.param.readAgain ? "ReadAgain" : "");
                         });

} // namespace
} // namespace krv::oct::test
