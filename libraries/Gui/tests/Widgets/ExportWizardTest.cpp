// The export wizard: the folders and files it writes for chosen patients,
// the placeholder locations in the exported patient files, and that it
// writes nothing outside its export folder and reports what went wrong.

#include "Widgets/QtExportDataDialog.h"

#include "AppBase/AppBase.h"
#include "Base/Clock.h"
#include "Base/Settings.h"
#include "Base/URI.h"
#include "Data/DataTreeNode.h"
#include "Data/KeyValueData.h"
#include "Data/Patient.h"
#include "Data/ProcessData.h"
#include "Data/Study.h"
#include "DataUtils/ExportedUriIds.h"
#include "DataUtils/PatientExporter.h"
#include "GuiTestSession.h"
#include "IO/DataIOManager.h"
#include "QtPrinters.h"
#include "SampleRepository.h"
#include "SampleResult.h"
#include "ScriptedDialogs.h"
#include "StdoutCapture.h"

#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

using krv::test::GuiTestSession;
using krv::test::SampleRepository;

namespace {

const QDateTime exportTime(QDate(2023, 6, 1), QTime(9, 30), Qt::UTC);

QString seconds()
{
    return QString::number(exportTime.toSecsSinceEpoch());
}

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Every file below folder, relative to it, sorted.
QStringList filesBelow(const QString& folder)
{
    QStringList files;
    QDirIterator entries(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (entries.hasNext())
        files << QDir(folder).relativeFilePath(entries.next());
    files.sort();
    return files;
}

// The folder name an item's files are exported into.
QString folderOf(const Data* item)
{
    return DataTreeNode::makeIdValid(item->getId() + "_" + item->getGUID());
}

// The locations of an item as "id=uri" texts, in id order.
QStringList locationsOf(const Data* item)
{
    std::vector<QString> ids;
    item->getAvailableUriIds(ids);
    QStringList texts;
    for (const QString& id : ids)
        texts << id + "=" + item->getUri(id).toString();
    return texts;
}

DataPointer<Patient> load(const QString& file)
{
    DataPointer<Patient> patient;
    const CaError error = DataIOManager::loadPatient(krv::URI::createFileURI("xml", file), patient);
    EXPECT_EQ(error, CaError::nullError) << error;
    return patient;
}

// The wizard run as a user does: rows chosen on the first page, the folder
// typed on the second, Next into the third, which exports.
class Wizard
{
public:
    Wizard() { m_dialog.show(); }

    QListWidget* patients() const { return m_dialog.findChild<QListWidget*>("patientList"); }
    QLineEdit* path() const { return m_dialog.findChild<QLineEdit*>("exportPath"); }
    QString message() const { return m_dialog.findChild<QLabel*>("messageLabel")->text(); }
    QString status() const { return m_dialog.findChild<QLabel*>("statusLabel")->text(); }
    bool canGoOn() const { return m_dialog.button(QWizard::NextButton)->isEnabled(); }
    void next() { m_dialog.button(QWizard::NextButton)->click(); }
    void back() { m_dialog.button(QWizard::BackButton)->click(); }
    void browse() { m_dialog.findChild<QPushButton*>("browseButton")->click(); }

    QStringList rowTexts() const
    {
        QStringList texts;
        for (int row = 0; row < patients()->count(); ++row)
            texts << patients()->item(row)->text();
        return texts;
    }

    void selectRows(const std::vector<int>& rows)
    {
        for (int row : rows)
            patients()->item(row)->setSelected(true);
    }

    void typePath(const QString& folder)
    {
        path()->clear();
        QTest::keyClicks(path(), folder);
    }

    // The status text of the last page.
    QString exportTo(const QString& folder, const std::vector<int>& rows)
    {
        selectRows(rows);
        next();
        typePath(folder);
        next();
        return status();
    }

private:
    QtExportDataDialog m_dialog{DataPointer<Data>(), std::string(), nullptr};
};

class ExportWizard : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(target.isValid());
        krv::Clock::setFixedTime(exportTime.toLocalTime());
    }

    QString root() const { return target.path() + "/Export__" + seconds() + "/"; }
    QString patientFolder() const { return root() + "Patient__" + seconds() + "/"; }

    QTemporaryDir target;
};

TEST_F(ExportWizard, WritesEachPatientWithItsFilesAndPlaceholderLocations)
{
    const SampleRepository sample;
    Wizard wizard;
    EXPECT_EQ(wizard.rowTexts().size(), 2);
    const QString status = wizard.exportTo(target.path(), {0, 1});
    EXPECT_EQ(status, "Exported the selected patients to " + root() + ".");

    // Both patients were exported within one second: they share a folder.
    Study* first = SampleRepository::study(sample.jane(), "Study_0");
    Data* scan = first->getData("Scan");
    const QString scanFolder = folderOf(scan);
    const QString patientFile = QFileInfo(SampleRepository::file(sample.jane())).fileName();
    QStringList expected = {
        "Patient__" + seconds() + "/" + patientFile,
        "Patient__" + seconds() + "/" + QFileInfo(SampleRepository::file(sample.richard())).fileName(),
        "Patient__" + seconds() + "/" + folderOf(first->getData("Fundus")) + "/fundus.png",
        "Patient__" + seconds() + "/" + scanFolder + "/scan.xml",
        "Patient__" + seconds() + "/" + scanFolder + "/slice0.tif",
        "Patient__" + seconds() + "/" + scanFolder + "/slice1.tif",
        "Patient__" + seconds() + "/" + folderOf(sample.segmentation()) + "/layers.csv",
        "Patient__" + seconds() + "/" +
            folderOf(SampleRepository::study(sample.jane(), "Study_1")->getData("Notes")) + "/notes.txt",
        "Patient__" + seconds() + "/" +
            folderOf(SampleRepository::study(sample.richard(), "Study_0")->getData("Report")) + "/report.txt",
    };
    expected.sort();
    EXPECT_EQ(filesBelow(root()), expected);
    EXPECT_EQ(bytesOf(patientFolder() + scanFolder + "/slice1.tif"),
              bytesOf(GuiTestSession::binaryDataRepository() + "/Doe_Jane/slice1.tif"));

    const DataPointer<Patient> exported = load(patientFolder() + patientFile);
    ASSERT_TRUE(exported);
    const Study* exportedStudy = exported->getStudy("Study_0");
    ASSERT_NE(exportedStudy, nullptr);
    EXPECT_EQ(locationsOf(exportedStudy->getData("Scan")),
              QStringList({"OCTScanURI=file++hra:$BASE_DIR$" + scanFolder + "/scan.xml?seriesId=7",
                           "SliceImage0=file++dummy:$BASE_DIR$" + scanFolder + "/slice0.tif",
                           "SliceImage1=file++dummy:$BASE_DIR$" + scanFolder + "/slice1.tif"}));
    EXPECT_EQ(locationsOf(exportedStudy->getProcessData("Segmentation")),
              QStringList({"Layers=file++text:$BASE_DIR$" + folderOf(sample.segmentation()) + "/layers.csv"}));
    EXPECT_EQ(locationsOf(load(SampleRepository::file(sample.jane()))->getStudy("Study_0")->getData("Scan")),
              locationsOf(scan))
        << "the repository's own file is left as it was";
}

TEST_F(ExportWizard, TwoFilesOfOneNameGetNamesOfTheirOwn)
{
    const SampleRepository sample;
    Data* scan = SampleRepository::study(sample.jane(), "Study_0")->getData("Scan");
    const QString other = GuiTestSession::binaryDataRepository() + "/Doe_Jane/other/slice0.tif";
    QDir().mkpath(QFileInfo(other).path());
    QFile file(other);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("second slice0");
    file.close();
    scan->setUri("SliceImage2", krv::URI("file++dummy", "", "", "", other, "", ""));
    ASSERT_EQ(DataIOManager::storePatient(sample.jane()), CaError::nullError);

    PatientExporter exporter(target.path());
    ASSERT_TRUE(exporter.exportPatient(sample.jane(), SampleRepository::file(sample.jane())));
    const QString folder = patientFolder() + folderOf(scan) + "/";
    EXPECT_EQ(bytesOf(folder + "slice0.tif_1"), "second slice0");
    const DataPointer<Patient> exported =
        load(patientFolder() + QFileInfo(SampleRepository::file(sample.jane())).fileName());
    EXPECT_EQ(exported->getStudy("Study_0")->getData("Scan")->getUri("SliceImage2").toString(),
              "file++dummy:$BASE_DIR$" + folderOf(scan) + "/slice0.tif_1");
}

TEST_F(ExportWizard, IdsAndGuidsThatNameOtherFoldersStayInsideTheExport)
{
    const SampleRepository sample;
    Study* study = SampleRepository::study(sample.richard(), "Study_0");
    study->getData("Report")->setId("../../../escape/x");
    ASSERT_EQ(DataIOManager::storePatient(sample.richard()), CaError::nullError);
    // A GUID read from a file is as much outside input as an id.
    const QString file = SampleRepository::file(sample.richard());
    QFile stored(file);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(stored.readAll());
    stored.close();
    const QString guid = study->getData("../../../escape/x")->getGUID();
    ASSERT_TRUE(text.contains(guid));
    text.replace(guid, "/../../../escape2");
    ASSERT_TRUE(stored.open(QIODevice::WriteOnly | QIODevice::Truncate));
    stored.write(text.toUtf8());
    stored.close();
    const DataPointer<Patient> hostile = load(file);
    ASSERT_TRUE(hostile);
    EXPECT_EQ(hostile->getStudy("Study_0")->getAllChildren().front()->getGUID(), "/../../../escape2");

    PatientExporter exporter(target.path());
    EXPECT_TRUE(exporter.exportPatient(hostile, file)) << exporter.errors().join('\n').toStdString();
    EXPECT_EQ(QDir(target.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList({"Export__" + seconds()}));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(target.path()).path() + "/escape2"));
    const QStringList files = filesBelow(root());
    const auto report = std::find_if(files.begin(), files.end(),
                                     [](const QString& path) { return path.endsWith("/report.txt"); });
    ASSERT_NE(report, files.end()) << files.join('\n').toStdString();
    EXPECT_TRUE(report->startsWith("Patient__" + seconds() + "/_")) << report->toStdString();
    EXPECT_FALSE(report->contains("..")) << report->toStdString();
}

TEST_F(ExportWizard, FailuresAndFilesOutsideTheRepositoryAreShownNotCoveredUp)
{
    const SampleRepository sample;
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath("private.txt");
    QFile file(outside);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not part of the repository");
    file.close();
    Data* report = SampleRepository::study(sample.richard(), "Study_0")->getData("Report");
    report->setUri("Extra", krv::URI::createFileURI("text", outside));
    ASSERT_EQ(DataIOManager::storePatient(sample.richard()), CaError::nullError);
    const QString missing = GuiTestSession::binaryDataRepository() + "/Doe_Jane/fundus.png";
    ASSERT_TRUE(QFile::remove(missing));

    Wizard wizard;
    const QString status = wizard.exportTo(target.path(), {0, 1});
    EXPECT_TRUE(status.startsWith("The export to " + root() + " is incomplete:\n")) << status.toStdString();
    EXPECT_TRUE(status.contains(missing + " of Fundus was not copied: there is no such file."))
        << status.toStdString();
    EXPECT_TRUE(status.contains("Not copied, because they lie outside the repository:\n" + outside))
        << status.toStdString();
    EXPECT_FALSE(status.contains("Exported the selected patients"));
    for (const QString& exportedFile : filesBelow(root()))
        EXPECT_FALSE(exportedFile.endsWith("private.txt")) << exportedFile.toStdString();

    const DataPointer<Patient> exported =
        load(patientFolder() + QFileInfo(SampleRepository::file(sample.richard())).fileName());
    EXPECT_EQ(exported->getStudy("Study_0")->getData("Report")->getUri("Extra").toString(), "file++text:");
}

TEST_F(ExportWizard, TheCurrentPatientIsStoredAndExportedAsTheUserSeesIt)
{
    const SampleRepository sample;
    AppBase::setCurrentPatient(sample.richard());
    SampleRepository::study(sample.richard(), "Study_0")->addData(new KeyValueData("Unsaved"), QString(), true);

    Wizard wizard;
    const int row = wizard.rowTexts().indexOf("Roe^Richard");
    ASSERT_GE(row, 0);
    wizard.exportTo(target.path(), {row});
    const DataPointer<Patient> exported =
        load(patientFolder() + QFileInfo(SampleRepository::file(sample.richard())).fileName());
    ASSERT_TRUE(exported);
    EXPECT_NE(exported->getStudy("Study_0")->getData("Unsaved"), nullptr);
    EXPECT_NE(load(SampleRepository::file(sample.richard()))->getStudy("Study_0")->getData("Unsaved"), nullptr);
}

TEST_F(ExportWizard, PatientsOfTheSameNameAreTwoRowsThatExportThemselves)
{
    const SampleRepository sample;
    sample.richard()->setName("Doe^Jane");
    ASSERT_EQ(DataIOManager::storePatient(sample.richard()), CaError::nullError);

    // Each row exports a patient of its own, not the one listed last
    // under the name.
    QStringList exportedIds;
    for (const int row : {0, 1}) {
        Wizard wizard;
        ASSERT_EQ(wizard.rowTexts(), QStringList({"Doe^Jane", "Doe^Jane"}));
        QTemporaryDir into;
        wizard.exportTo(into.path(), {row});
        const QString folder = into.path() + "/Export__" + seconds() + "/Patient__" + seconds() + "/";
        const QStringList xml = QDir(folder).entryList({"*.xml"}, QDir::Files);
        ASSERT_EQ(xml.size(), 1);
        exportedIds << load(folder + xml.first())->getCisId();
    }
    exportedIds.sort();
    EXPECT_EQ(exportedIds, QStringList({"000000000", "000000001"}));
}

TEST_F(ExportWizard, TheFolderPageAcceptsExistingFoldersOnly)
{
    const SampleRepository sample;
    Wizard wizard;
    EXPECT_FALSE(wizard.canGoOn()) << "no patient chosen yet";
    wizard.selectRows({0});
    EXPECT_TRUE(wizard.canGoOn());
    wizard.next();
    EXPECT_EQ(wizard.path()->text(), QStandardPaths::standardLocations(QStandardPaths::HomeLocation).first());

    struct Case
    {
        QString typed;
        bool accepted;
    };
    for (const Case& c : std::vector<Case>{{target.path(), true},
                                           {target.path() + "/missing", false},
                                           {"", false},
                                           {SampleRepository::file(sample.jane()), false}}) {
        wizard.typePath(c.typed);
        EXPECT_EQ(wizard.canGoOn(), c.accepted) << c.typed.toStdString();
        EXPECT_EQ(wizard.message(), c.accepted ? "" : "Directory does not exist.") << c.typed.toStdString();
    }

    krv::test::ScriptedDialogs dialogs;
    dialogs.choose({target.path()}).choose({});
    wizard.browse();
    EXPECT_EQ(wizard.path()->text(), target.path());
    EXPECT_TRUE(wizard.canGoOn()) << "a chosen folder is checked like a typed one";
    wizard.browse();
    EXPECT_EQ(wizard.path()->text(), target.path()) << "cancelled, the folder stays";
    ASSERT_EQ(dialogs.fileRequests().size(), 2u);
    EXPECT_EQ(dialogs.fileRequests().front().caption, "Choose Export Directory");
}

TEST_F(ExportWizard, GoingBackAndOnAgainExportsAgainIntoAFolderOfItsOwn)
{
    const SampleRepository sample;
    Wizard wizard;
    wizard.exportTo(target.path(), {0});
    wizard.back();
    wizard.next();
    EXPECT_EQ(wizard.status(), "Exported the selected patients to " + target.path() + "/Export__" + seconds() + "_1/.");
    EXPECT_EQ(filesBelow(target.path() + "/Export__" + seconds() + "_1/").size(), filesBelow(root()).size());
}

TEST_F(ExportWizard, BackslashesInTheTypedFolderAreSeparators)
{
    ASSERT_TRUE(QDir().mkpath(target.path() + "/sub/dir"));
    const PatientExporter exporter(target.path() + "\\sub\\dir");
    EXPECT_EQ(exporter.root(), target.path() + "/sub/dir/Export__" + seconds() + "/");
    EXPECT_TRUE(QFileInfo(exporter.root()).isDir());
}

TEST_F(ExportWizard, AnUnreadableRepositoryListsNoPatient)
{
    krv::Settings::set("Korvel/Application/LocalPatientRepositoryUri", "file++nosuchcodec:/nowhere");
    std::unique_ptr<Wizard> wizard;
    const std::string output = krv::test::stdoutOf([&] { wizard = std::make_unique<Wizard>(); });
    krv::Settings::set("Korvel/Application/LocalPatientRepositoryUri",
                       krv::URI::createFileURI("xml", GuiTestSession::patientRepository()).toString());
    EXPECT_NE(output.find("There was an error reading the patient list!"), std::string::npos) << output;
    EXPECT_EQ(wizard->patients()->count(), 0);
    EXPECT_FALSE(wizard->canGoOn());
}

TEST(ExportedUriIds, RenumberOnlyTheImageIdsAndInTheOrderOfTheirNumbers)
{
    struct Case
    {
        std::vector<QString> ids;
        std::vector<QString> exported;
    };
    const std::vector<Case> cases = {
        {{}, {}},
        {{"OCTScanURI", "SliceImage0", "SliceImage1"}, {"OCTScanURI", "SliceImage0", "SliceImage1"}},
        {{"OCTScanURI", "SliceImage0", "SliceImage1", "SliceImage10", "SliceImage11", "SliceImage2"},
         {"OCTScanURI", "SliceImage0", "SliceImage1", "SliceImage3", "SliceImage4", "SliceImage2"}},
        {{"SliceImage3", "SliceImage7"}, {"SliceImage0", "SliceImage1"}},
        {{"A", "B", "PngURI"}, {"A", "B", "PngURI"}},
        {{"SliceImage", "SliceImageX", "SliceImage5", "sliceimage1"}, {"SliceImage", "SliceImageX", "SliceImage0", "sliceimage1"}},
        {{"SliceImage01", "SliceImage1", "SliceImage99999999999999999999999"},
         {"SliceImage0", "SliceImage1", "SliceImage2"}},
    };
    for (const Case& c : cases) {
        const std::vector<QString> exported = krv::exportedUriIds(c.ids);
        EXPECT_EQ(QStringList(exported.begin(), exported.end()), QStringList(c.exported.begin(), c.exported.end()));
    }
}

} // namespace
