// The import of export-wizard folders: a patient exported by the export
// wizard comes back whole into another repository, nothing in the
// repositories is ever replaced, locations end inside the binary-data
// repository or are dropped, and links and damaged files are not followed.

#include "PatientImporter.h"

#include "Base/URI.h"
#include "Data/KeyValueData.h"
#include "Data/Patient.h"
#include "Data/Study.h"
#include "DataUtils/PatientExporter.h"
#include "GuiTestSession.h"
#include "LogCapture.h"
#include "PatientContents.h"
#include "QtPrinters.h"
#include "RepositoryFixture.h"
#include "SampleRepository.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using krv::test::GuiTestSession;
using krv::test::RepositorySwitch;
using krv::test::SampleRepository;

using krv::test::bytesOf;
using krv::test::describePatient;
using krv::test::writeFile;

namespace {

// Every file below folder, relative to it, sorted.
QStringList filesBelow(const QString& folder)
{
    QStringList files;
    QDirIterator entries(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (entries.hasNext())
        files << QDir(folder).relativeFilePath(entries.next());
    files.sort();
    return files;
}

// Path and bytes of every file below folder.
std::map<QString, QByteArray> contentsBelow(const QString& folder)
{
    std::map<QString, QByteArray> contents;
    for (const QString& file : filesBelow(folder))
        contents[file] = bytesOf(folder + "/" + file);
    return contents;
}

std::vector<DataPointer<Patient>> storedPatients()
{
    std::vector<krv::URI> uris;
    EXPECT_EQ(DataIOManager::patientList(uris), CaError::nullError);
    std::vector<DataPointer<Patient>> patients;
    for (const krv::URI& uri : uris) {
        DataPointer<Patient> patient;
        const CaError error = DataIOManager::loadPatient(uri, patient);
        EXPECT_EQ(error, CaError::nullError) << uri.toString().toStdString() << ": " << error;
        patients.push_back(patient);
    }
    return patients;
}

QStringList describeAll(const std::vector<DataPointer<Patient>>& patients)
{
    QStringList all;
    for (const DataPointer<Patient>& patient : patients)
        all << describePatient(patient);
    all.sort();
    return all;
}

// Every location of the patients' items that lies outside folder.
QStringList locationsOutside(const std::vector<DataPointer<Patient>>& patients, const QString& folder)
{
    QStringList outside;
    for (const DataPointer<Patient>& patient : patients) {
        for (Data* study : patient->getAllStudies()) {
            for (Data* item : study->getAllChildren()) {
                for (const krv::URI& location : item->getUris()) {
                    if (!location.path().startsWith(folder + "/"))
                        outside << location.toString();
                }
            }
        }
    }
    return outside;
}

// Exports the patients with the export wizard's exporter into target and
// returns the patient folders it made.
QStringList exportPatients(const std::vector<DataPointer<Patient>>& patients, const QString& target)
{
    PatientExporter exporter(target);
    for (const DataPointer<Patient>& patient : patients) {
        EXPECT_TRUE(exporter.exportPatient(patient, patient->location().path(QUrl::FullyDecoded)))
            << exporter.errors().join('\n').toStdString();
    }
    QStringList folders;
    for (const QString& name : QDir(exporter.root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        folders << exporter.root() + name;
    return folders;
}

void importAll(const QStringList& folders)
{
    for (const QString& folder : folders)
        PatientImporter::import(folder);
}

// A location of a hand-made export.
krv::URI location(const QString& scheme, const QString& path, const QString& query = QString())
{
    return krv::URI(scheme, QString(), QString(), QString(), path, query, QString());
}

// A patient of that name with one study "Study_0" holding an item of that
// id.
DataPointer<Patient> patientWithItem(const QString& name, const QString& itemId, KeyValueData*& item)
{
    DataPointer<Patient> patient(new Patient);
    patient->setName(name);
    auto* study = new Study;
    study->setId("Study_0");
    patient->addStudy(study, true);
    item = new KeyValueData(itemId);
    study->addData(item, QString(), true);
    return patient;
}

// A patient whose item "Item" has these locations, stored as file in a
// hand-made export folder.
DataPointer<Patient> writeExportedPatient(const QString& file, const std::vector<std::pair<QString, krv::URI>>& uris)
{
    KeyValueData* item = nullptr;
    DataPointer<Patient> patient = patientWithItem("Exported^Patient", "Item", item);
    for (const auto& uri : uris)
        EXPECT_EQ(item->setUri(uri.first, uri.second), CaError::nullError) << uri.first.toStdString();
    patient->setLocation(krv::URI::createFileURI("xml", file));
    EXPECT_EQ(DataIOManager::store(patient.get()), CaError::nullError);
    return patient;
}

// A second pair of repositories, empty, for the length of a test.
class FreshRepository
{
public:
    FreshRepository() : m_switch(patients(), binaryData()) {}

    QString patients() const { return m_dir.path() + "/patients"; }
    QString binaryData() const { return m_dir.path() + "/binary"; }

private:
    QTemporaryDir m_dir;
    RepositorySwitch m_switch;
};

} // namespace

TEST(PatientImporter, APatientExportedByTheWizardComesBackWholeIntoAnotherRepository)
{
    const SampleRepository sample;
    const std::vector<DataPointer<Patient>> originals = storedPatients();
    ASSERT_EQ(originals.size(), 2u);
    QTemporaryDir target;
    const QStringList folders = exportPatients(originals, target.path());
    ASSERT_FALSE(folders.isEmpty());

    const FreshRepository fresh;
    importAll(folders);
    const std::vector<DataPointer<Patient>> imported = storedPatients();
    EXPECT_EQ(describeAll(imported), describeAll(originals));
    EXPECT_EQ(locationsOutside(imported, fresh.binaryData()), QStringList());
    EXPECT_EQ(GuiTestSession::userLog("UERROR"), "");
}

TEST(PatientImporter, ImageLocationsKeepTheirNumbersPastTen)
{
    KeyValueData* scan = nullptr;
    const DataPointer<Patient> patient = patientWithItem("Many^Slices", "Scan", scan);
    for (int i = 0; i < 12; ++i) {
        const QString file = GuiTestSession::binaryDataRepository() + QStringLiteral("/Many/slice%1.tif").arg(i);
        ASSERT_TRUE(writeFile(file, QByteArray::number(i)));
        scan->setUri(QStringLiteral("SliceImage%1").arg(i), location("file++dummy", file));
    }
    ASSERT_EQ(DataIOManager::storePatient(patient), CaError::nullError);
    const std::vector<DataPointer<Patient>> originals = {patient};
    QTemporaryDir target;
    const QStringList folders = exportPatients(originals, target.path());
    QFile::remove(patient->location().path());

    const FreshRepository fresh;
    importAll(folders);
    const std::vector<DataPointer<Patient>> imported = storedPatients();
    ASSERT_EQ(imported.size(), 1u);
    const Data* importedScan = imported.front()->getStudy("Study_0")->getData("Scan");
    ASSERT_NE(importedScan, nullptr);
    for (int i = 0; i < 12; ++i) {
        const krv::URI slice = importedScan->getUri(QStringLiteral("SliceImage%1").arg(i));
        EXPECT_EQ(bytesOf(slice.path()), QByteArray::number(i)) << "SliceImage" << i;
    }
    QDir(GuiTestSession::binaryDataRepository() + "/Many").removeRecursively();
}

TEST(PatientImporter, ImportingTheSameExportAgainReplacesNothing)
{
    const SampleRepository sample;
    QTemporaryDir target;
    const QStringList originals = describeAll(storedPatients());
    const QStringList folders = exportPatients(storedPatients(), target.path());
    const std::map<QString, QByteArray> before = contentsBelow(GuiTestSession::patientRepository());
    const std::map<QString, QByteArray> binaryBefore = contentsBelow(GuiTestSession::binaryDataRepository());

    importAll(folders);
    const std::map<QString, QByteArray> afterFirst = contentsBelow(GuiTestSession::patientRepository());
    importAll(folders);
    const std::map<QString, QByteArray> afterSecond = contentsBelow(GuiTestSession::patientRepository());

    EXPECT_EQ(afterFirst.size(), 4u);
    EXPECT_EQ(afterSecond.size(), 6u) << "every import adds files of its own";
    for (const auto& file : before)
        EXPECT_EQ(afterSecond.at(file.first), file.second) << file.first.toStdString();
    for (const auto& file : afterFirst)
        EXPECT_EQ(afterSecond.at(file.first), file.second) << file.first.toStdString();
    const std::map<QString, QByteArray> binaryAfter = contentsBelow(GuiTestSession::binaryDataRepository());
    for (const auto& file : binaryBefore)
        EXPECT_EQ(binaryAfter.at(file.first), file.second) << file.first.toStdString();
    EXPECT_EQ(binaryAfter.size(), binaryBefore.size() * 3);

    // Each import's patients point at that import's copies.
    const std::vector<DataPointer<Patient>> patients = storedPatients();
    QStringList locations;
    for (const DataPointer<Patient>& patient : patients) {
        for (Data* study : patient->getAllStudies())
            for (Data* item : study->getAllChildren())
                for (const krv::URI& uri : item->getUris())
                    locations << uri.path();
    }
    EXPECT_EQ(locations.removeDuplicates(), 0) << locations.join('\n').toStdString();
    QStringList thrice = originals + originals + originals;
    thrice.sort();
    EXPECT_EQ(describeAll(patients), thrice);
    for (const auto& file : afterSecond) {
        if (!before.count(file.first))
            QFile::remove(GuiTestSession::patientRepository() + "/" + file.first);
    }
}

TEST(PatientImporter, LocationsOutsideTheBinaryDataRepositoryAndLinksAreDroppedAndLogged)
{
    QTemporaryDir exportDir;
    QTemporaryDir outsideDir;
    const QString folder = exportDir.path() + "/Patient__1";
    const QString outside = outsideDir.path();
    ASSERT_TRUE(writeFile(folder + "/item/a.tif", "slice"));
    ASSERT_TRUE(writeFile(folder + "/item/scan.xml", "<HEDX/>"));
    ASSERT_TRUE(writeFile(outside + "/secret.txt", "secret"));
    ASSERT_TRUE(QFile::link(outside + "/secret.txt", folder + "/item/linked.txt"));
    ASSERT_TRUE(QFile::link(outside, folder + "/link"));

    const FreshRepository fresh;
    // Exists beside the binary-data repository, so that only its place
    // keeps it out.
    ASSERT_TRUE(writeFile(QFileInfo(fresh.binaryData()).path() + "/beside.txt", "beside"));
    writeExportedPatient(folder + "/patient_1.xml",
                         {{"OCTScanURI", location("file++hra", "$BASE_DIR$item/scan.xml", "seriesId=3")},
                          {"SliceImage0", location("file++dummy", "$BASE_DIR$item/a.tif")},
                          {"SliceImage1", location("file++dummy", "$BASE_DIR$../beside.txt")},
                          {"SliceImage2", location("file++dummy", outside + "/secret.txt")},
                          {"SliceImage3", location("file++dummy", "$BASE_DIR$link/secret.txt")},
                          {"SliceImage4", location("file++dummy", "$BASE_DIR$item/linked.txt")},
                          {"SliceImage5", location("file++dummy", "$BASE_DIR$item/missing.tif")}});

    const krv::test::LogCapture errors("ERROR");
    PatientImporter::import(folder);

    EXPECT_EQ(filesBelow(fresh.binaryData()), QStringList({"item/a.tif", "item/scan.xml"}));
    const std::vector<DataPointer<Patient>> imported = storedPatients();
    ASSERT_EQ(imported.size(), 1u);
    const Data* item = imported.front()->getStudy("Study_0")->getData("Item");
    ASSERT_NE(item, nullptr);
    std::vector<QString> ids;
    item->getAvailableUriIds(ids);
    EXPECT_EQ(ids, std::vector<QString>({"OCTScanURI", "SliceImage0"}));
    EXPECT_EQ(item->getUri("OCTScanURI").toString(), "file++hra:" + fresh.binaryData() + "/item/scan.xml?seriesId=3");
    EXPECT_EQ(item->getUri("SliceImage0").toString(), "file++dummy:" + fresh.binaryData() + "/item/a.tif");
    const std::string dropped[] = {"$BASE_DIR$../beside.txt", "$BASE_DIR$link/secret.txt",
                                   "$BASE_DIR$item/linked.txt", "$BASE_DIR$item/missing.tif",
                                   (outside + "/secret.txt").toStdString()};
    for (const std::string& location : dropped)
        EXPECT_NE(errors.text().find(location + " of Item lies outside"), std::string::npos)
            << location << "\n" << errors.text();
}

TEST(PatientImporter, OnlyReadableRegularFilesEndingInXmlArePatients)
{
    // A patient file made by the repository, to be copied under other names.
    const DataPointer<Patient> model =
        krv::test::storedPatient("Doe^Jane", "000000000", Patient::Female, QDate(1970, 3, 4));
    const QByteArray patientFile = bytesOf(model->location().path());
    QFile::remove(model->location().path());

    struct Case
    {
        const char* name;
        QByteArray content;
        const char* stored; // the repository file it becomes, or none
        bool reported;
    };
    const std::vector<Case> cases = {
        {"plain.xml", patientFile, "plain.xml", false},
        {"upper.XML", patientFile, "upper.xml", false},
        {"notes.xml.bak", patientFile, "", false},
        {"xml", patientFile, "", false},
        {"axml", patientFile, "", false},
        {"damaged.xml", "<not a patient", "", true},
        {"empty.xml", "", "", true},
    };
    for (const Case& c : cases) {
        QTemporaryDir exportDir;
        const QString folder = exportDir.path() + "/Patient__1";
        ASSERT_TRUE(writeFile(folder + "/" + c.name, c.content));
        ASSERT_TRUE(writeFile(folder + "/item/a.tif", "slice"));
        GuiTestSession::clearUserLogs();
        const FreshRepository fresh;
        PatientImporter::import(folder);
        const QStringList stored = *c.stored ? QStringList({c.stored}) : QStringList();
        EXPECT_EQ(filesBelow(fresh.patients()), stored) << c.name;
        EXPECT_EQ(filesBelow(fresh.binaryData()), *c.stored ? QStringList({"item/a.tif"}) : QStringList())
            << c.name << ": a folder without a patient brings nothing";
        EXPECT_EQ(GuiTestSession::userLog("UERROR").find(c.name) != std::string::npos, c.reported)
            << c.name << ": " << GuiTestSession::userLog("UERROR");
    }

    // A link to a patient file is no patient file, nor is a missing folder.
    QTemporaryDir exportDir;
    ASSERT_TRUE(writeFile(exportDir.path() + "/real/patient.xml", patientFile));
    ASSERT_TRUE(QDir().mkpath(exportDir.path() + "/Patient__1"));
    ASSERT_TRUE(QFile::link(exportDir.path() + "/real/patient.xml", exportDir.path() + "/Patient__1/linked.xml"));
    const FreshRepository fresh;
    for (const QString& folder : {exportDir.path() + "/Patient__1", exportDir.path() + "/missing", QString()})
        PatientImporter::import(folder);
    EXPECT_EQ(filesBelow(fresh.patients()), QStringList());
}

TEST(PatientImporter, APatientThatCannotBeStoredIsReportedAndLeavesNoFile)
{
    QTemporaryDir exportDir;
    const QString folder = exportDir.path() + "/Patient__1";
    ASSERT_TRUE(writeFile(folder + "/item/a.tif", "slice"));
    writeExportedPatient(folder + "/patient_1.xml", {{"SliceImage0", location("file++dummy", "$BASE_DIR$item/a.tif")}});

    // The patient repository lies below a plain file: nothing can be
    // written there.
    QTemporaryDir repository;
    ASSERT_TRUE(writeFile(repository.path() + "/plain", "a file"));
    const RepositorySwitch blocked(repository.path() + "/plain/patients", repository.path() + "/binary", false);
    ASSERT_TRUE(QDir().mkpath(repository.path() + "/binary"));
    PatientImporter::import(folder);
    const std::string report = GuiTestSession::userLog("UERROR");
    EXPECT_NE(report.find("patient_1.xml could not be stored in the repository and was not imported"),
              std::string::npos)
        << report;
    EXPECT_EQ(bytesOf(repository.path() + "/plain"), "a file");
}
