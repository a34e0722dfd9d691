// The import of export-wizard folders: a patient exported by the export
// wizard comes back whole into another repository, nothing in the
// repositories is ever replaced, locations end inside the binary-data
// repository or are dropped, and links and damaged files are not followed.

#include "PatientImporter.h"

#include "ActingAs.h"
#include "AppBase/QtScreenShotData.h"
#include "Base/CaFactory.h"
#include "Base/Settings.h"
#include "Base/URI.h"
#include "Data/DataTreeNode.h"
#include "Data/KeyValueData.h"
#include "Data/Patient.h"
#include "Data/Study.h"
#include "DataUtils/DataIterator.h"
#include "DataUtils/PatientExporter.h"
#include "DataUtils/PatientItems.h"
#include "FolderTakenAtUse.h"
#include "GuiTestSession.h"
#include "IO/DataIOManager.h"
#include "IO/DataTreeIO.h"
#include "IO/FolderWalk.h"
#include "IO/NamedRepositories.h"
#include "IO/OCTDecoder.h"
#include "IO/RepositoryFolders.h"
#include "IO/RepositoryPlace.h"
#include "ImageLib/Image.h"
#include "KilledAtStep.h"
#include "LayeredPatient.h"
#include "LogCapture.h"
#include "PatientContents.h"
#include "QtPrinters.h"
#include "RepositoryFixture.h"
#include "RepositoryRecovery.h"
#include "RepositoryStaging.h"
#include "SampleRepository.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <vector>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using krv::test::GuiTestSession;
using krv::test::LayeredPatient;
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

// Every location of the patients' items, wherever they sit, that lies
// outside folder.
QStringList locationsOutside(const std::vector<DataPointer<Patient>>& patients, const QString& folder)
{
    QStringList outside;
    for (const DataPointer<Patient>& patient : patients) {
        for (const krv::PatientItem& item : krv::patientItems(patient.get())) {
            for (const krv::URI& location : item.item->getUris()) {
                if (!location.path().startsWith(folder + "/"))
                    outside << location.toString();
            }
        }
    }
    return outside;
}

// The paths of the items of the patient's tree, sorted.
QStringList itemPaths(const DataPointer<Patient>& patient)
{
    QStringList paths;
    for (const krv::PatientItem& item : krv::patientItems(patient.get()))
        paths << item.name;
    paths.sort();
    return paths;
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

using ExportedItems = std::vector<std::pair<QString, std::vector<std::pair<QString, krv::URI>>>>;

// A patient "Exported^Patient" whose study "Study_0" holds items of these
// ids and locations, stored as file in a hand-made export folder.
void writeExportedItems(const QString& file, const ExportedItems& items)
{
    DataPointer<Patient> patient(new Patient);
    patient->setName("Exported^Patient");
    auto* study = new Study;
    study->setId("Study_0");
    patient->addStudy(study, true);
    for (const auto& entry : items) {
        auto* item = new KeyValueData(entry.first);
        for (const auto& uri : entry.second)
            EXPECT_EQ(item->setUri(uri.first, uri.second), CaError::nullError) << entry.first.toStdString();
        study->addData(item, QString(), true);
    }
    patient->setLocation(krv::URI::createFileURI("xml", file));
    EXPECT_EQ(DataIOManager::store(patient.get()), CaError::nullError);
}

// What the user is told of an item of "Exported^Patient" that was left out
// for the files given as "<file>: <reason>".
std::string leftOut(const QString& item, const QStringList& files)
{
    return QStringLiteral("The item \"Study_0/%1\" of the patient \"Exported^Patient\" was not imported, because these "
                          "of its files could not be imported:\n%2\n")
        .arg(item, files.join('\n'))
        .toStdString();
}

// The ids of the items of the patient's study "Study_0".
QStringList itemIds(const DataPointer<Patient>& patient)
{
    QStringList ids;
    if (Study* study = patient->getStudy("Study_0")) {
        for (Data* item : study->getAllChildren())
            ids << item->getId();
    }
    ids.sort();
    return ids;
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

TEST(PatientImporter, EveryFileOfEveryItemComesBackWithThePatientWhereverTheItemSits)
{
    const LayeredPatient layered;
    DataPointer<Patient> original;
    ASSERT_EQ(DataIOManager::loadPatient(layered.patient()->location(), original), CaError::nullError);
    QTemporaryDir target;
    const QStringList folders = exportPatients({layered.patient()}, target.path());
    ASSERT_EQ(folders.size(), 1);

    const FreshRepository fresh;
    importAll(folders);
    const std::vector<DataPointer<Patient>> imported = storedPatients();
    ASSERT_EQ(imported.size(), 1u);
    EXPECT_EQ(describePatient(imported.front()), describePatient(original));
    EXPECT_EQ(itemPaths(imported.front()), QStringList({"", "SCD_Screenshot", "Study_0", "Study_0/Scan",
                                                        "Study_0/Scan/Overlay", "Study_0/Scan/Overlay/Marks"}));
    EXPECT_EQ(locationsOutside(imported, fresh.binaryData()), QStringList());
    auto* picture = dynamic_cast<QtScreenShotData*>(imported.front()->getChild("SCD_Screenshot"));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->screenShot().size(), QSize(6, 4));
    EXPECT_EQ(GuiTestSession::userLog("UERROR"), "");
    EXPECT_EQ(GuiTestSession::userLog("UWARNING"), "");
}

TEST(PatientImporter, AnItemAnywhereInTheTreeComesInWholeOrNotAtAllWithWhatIsBelowIt)
{
    // The item of the exported patient whose first file is taken out of
    // the export, and the items that come in.
    struct Case
    {
        QString missing;
        QStringList imported;
    };
    const Case cases[] = {
        {"Study_0/Scan/Overlay/Marks", {"", "SCD_Screenshot", "Study_0", "Study_0/Scan", "Study_0/Scan/Overlay"}},
        {"Study_0/Scan/Overlay", {"", "SCD_Screenshot", "Study_0", "Study_0/Scan"}},
        {"SCD_Screenshot", {"", "Study_0", "Study_0/Scan", "Study_0/Scan/Overlay", "Study_0/Scan/Overlay/Marks"}},
        {"Study_0", {"", "SCD_Screenshot"}},
        // The patient itself: it does not come in at all.
        {"", {}},
    };
    const LayeredPatient layered;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.missing.toStdString());
        GuiTestSession::clearUserLogs();
        QTemporaryDir target;
        const QStringList folders = exportPatients({layered.patient()}, target.path());
        ASSERT_EQ(folders.size(), 1);
        const std::vector<krv::PatientItem> items = krv::patientItems(layered.patient().get());
        const auto item = std::find_if(items.begin(), items.end(),
                                       [&c](const krv::PatientItem& entry) { return entry.name == c.missing; });
        ASSERT_NE(item, items.end());
        const QString exportedFile = folders.front() + "/"
                                     + DataTreeNode::makeIdValid(item->item->getId() + "_" + item->item->getGUID())
                                     + "/" + QFileInfo(item->item->getUris().front().path()).fileName();
        ASSERT_TRUE(QFile::remove(exportedFile)) << exportedFile.toStdString();

        const FreshRepository fresh;
        importAll(folders);
        const std::vector<DataPointer<Patient>> imported = storedPatients();
        const std::string told = GuiTestSession::userLog("UWARNING") + GuiTestSession::userLog("UERROR");
        EXPECT_NE(told.find(exportedFile.toStdString() + ": No such file or directory"), std::string::npos) << told;
        if (c.imported.isEmpty()) {
            EXPECT_TRUE(imported.empty());
            EXPECT_NE(told.find("these of the patient's own files could not be imported"), std::string::npos)
                << told;
            continue;
        }
        ASSERT_EQ(imported.size(), 1u);
        EXPECT_EQ(itemPaths(imported.front()), c.imported);
        EXPECT_EQ(locationsOutside(imported, fresh.binaryData()), QStringList());
        EXPECT_NE(told.find("The item \"" + c.missing.toStdString()
                            + "\" of the patient \"Layer^Lena\" was not imported, because these of its files could "
                              "not be imported:\n"
                            + exportedFile.toStdString()),
                  std::string::npos)
            << told;
        EXPECT_EQ(filesBelow(fresh.binaryData()).size(),
                  static_cast<int>(describePatient(imported.front()).filter("=").size()))
            << "only the files of the items that came in are kept";
    }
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

TEST(PatientImporter, AnItemComesInWholeOrNotAtAllAndTheUserLearnsWhichFileWasMissingAndWhy)
{
    QTemporaryDir exportDir;
    QTemporaryDir outsideDir;
    const QString folder = exportDir.path() + "/Patient__1";
    const QString outside = outsideDir.path();
    ASSERT_TRUE(writeFile(folder + "/item/a.tif", "slice"));
    ASSERT_TRUE(writeFile(folder + "/item/scan.xml", "<HEDX/>"));
    ASSERT_TRUE(writeFile(folder + "/half/present.tif", "half"));
    ASSERT_TRUE(writeFile(outside + "/secret.txt", "secret"));
    ASSERT_TRUE(QFile::link(outside + "/secret.txt", folder + "/item/linked.txt"));
    ASSERT_TRUE(QFile::link(outside, folder + "/link"));

    const FreshRepository fresh;
    // Exists beside the binary-data repository, so that only its place
    // keeps it out.
    ASSERT_TRUE(writeFile(QFileInfo(fresh.binaryData()).path() + "/beside.txt", "beside"));
    struct Case
    {
        const char* item;
        QString path;
        QString told;
    };
    const Case cases[] = {
        {"Beside", "$BASE_DIR$../beside.txt", "$BASE_DIR$../beside.txt: it lies outside the export"},
        {"Absolute", outside + "/secret.txt", outside + "/secret.txt: it lies outside the export"},
        {"ThroughLink", "$BASE_DIR$link/secret.txt",
         "the folder " + folder + "/link: it is a link to a folder, which is not followed"},
        {"Linked", "$BASE_DIR$item/linked.txt",
         folder + "/item/linked.txt: it is a symbolic link, which is not followed"},
        {"Missing", "$BASE_DIR$item/missing.tif", folder + "/item/missing.tif: No such file or directory"},
        // What the export wizard writes for a file that it could not copy.
        {"Unnamed", "", "the location \"SliceImage0\": the export names no file for it"},
    };
    ExportedItems items = {
        {"Whole",
         {{"OCTScanURI", location("file++hra", "$BASE_DIR$item/scan.xml", "seriesId=3")},
          {"SliceImage0", location("file++dummy", "$BASE_DIR$item/a.tif")}}},
        {"Half",
         {{"SliceImage0", location("file++dummy", "$BASE_DIR$half/present.tif")},
          {"SliceImage1", location("file++dummy", "$BASE_DIR$half/absent.tif")}}},
    };
    for (const Case& c : cases)
        items.push_back({c.item, {{"SliceImage0", location("file++dummy", c.path)}}});
    // A scan of seven files whose folder is a link: the folder is the one
    // cause, named once.
    ExportedItems::value_type seven = {"SevenThroughLink", {}};
    for (int slice = 0; slice < 7; ++slice) {
        seven.second.push_back({QString("SliceImage%1").arg(slice),
                                location("file++dummy", QString("$BASE_DIR$link/slice%1.tif").arg(slice))});
    }
    items.push_back(seven);
    // A scan of 97 B-scans that its folder does not hold: the folder once,
    // with how many.
    ExportedItems::value_type many = {"NinetySevenMissing", {}};
    for (int slice = 0; slice < 97; ++slice) {
        many.second.push_back({QString("SliceImage%1").arg(slice),
                               location("file++dummy", QString("$BASE_DIR$item/gone%1.tif").arg(slice))});
    }
    items.push_back(many);
    writeExportedItems(folder + "/patient_1.xml", items);

    PatientImporter::import(folder);

    EXPECT_EQ(filesBelow(fresh.binaryData()), QStringList({"item/a.tif", "item/scan.xml"}))
        << "nothing of an item left out stays";
    const std::vector<DataPointer<Patient>> imported = storedPatients();
    ASSERT_EQ(imported.size(), 1u);
    EXPECT_EQ(itemIds(imported.front()), QStringList({"Whole"}));
    const Data* item = imported.front()->getStudy("Study_0")->getData("Whole");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->getUri("OCTScanURI").toString(), "file++hra:" + fresh.binaryData() + "/item/scan.xml?seriesId=3");
    EXPECT_EQ(item->getUri("SliceImage0").toString(), "file++dummy:" + fresh.binaryData() + "/item/a.tif");
    const std::string told = GuiTestSession::userLog("UWARNING");
    EXPECT_EQ(told.rfind("The export " + folder.toStdString() + "/ was imported, but not all of it.\n", 0), 0u)
        << told;
    EXPECT_NE(told.find(leftOut("Half", {folder + "/half/absent.tif: No such file or directory"})), std::string::npos)
        << told;
    for (const Case& c : cases)
        EXPECT_NE(told.find(leftOut(c.item, {c.told})), std::string::npos) << c.item << "\n" << told;
    EXPECT_NE(told.find(leftOut("SevenThroughLink",
                                {"the folder " + folder + "/link: it is a link to a folder, which is not followed"})),
              std::string::npos)
        << told;
    EXPECT_NE(told.find(leftOut("NinetySevenMissing", {"97 files in " + folder + "/item: No such file or directory"})),
              std::string::npos)
        << told;
    EXPECT_EQ(told.find("gone1.tif"), std::string::npos) << "no file of them by name: " << told;
    EXPECT_EQ(told.find("These files were not imported"), std::string::npos)
        << "a file is told with the item that names it";
}

TEST(PatientImporter, OnlyReadableRegularFilesEndingInXmlArePatients)
{
    // A patient file of an export, to be copied under other names.
    QTemporaryDir modelDir;
    writeExportedPatient(modelDir.path() + "/model.xml",
                         {{"SliceImage0", location("file++dummy", "$BASE_DIR$item/a.tif")}});
    const QByteArray patientFile = bytesOf(modelDir.path() + "/model.xml");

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

namespace {

// Puts a link to target in place of what has the name path, which is kept
// beside it: what another member of the group does to an export folder
// while it is imported.
void swapForLink(const QString& path, const QString& target)
{
    ASSERT_TRUE(QDir().rename(path, path + ".real")) << path.toStdString();
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()), 0)
        << path.toStdString();
}

// While it lives, the entry of that name is swapped for a link to target
// once, after it was looked at and before it is opened.
class SwappedAtOpen
{
public:
    SwappedAtOpen(const QString& name, const QString& target)
    {
        krv::FolderWalk::setStepSeam([this, name, target](const krv::OpenFolder& folder, const QString& entry) {
            if (entry != name || m_swaps > 0)
                return;
            ++m_swaps;
            swapForLink(folder.pathOf(entry), target);
        });
    }
    ~SwappedAtOpen() { krv::FolderWalk::setStepSeam({}); }
    SwappedAtOpen(const SwappedAtOpen&) = delete;
    SwappedAtOpen& operator=(const SwappedAtOpen&) = delete;

    int swaps() const { return m_swaps; }

private:
    int m_swaps = 0;
};

} // namespace

// A member of the group exchanges a file, a folder or the patient file of
// an export for a link to the importing user's private files between the
// import's look at it and its open: nothing of the private files comes
// into the repository, and the user reads that a link was met.
TEST(PatientImporter, ALinkSwappedInBetweenTheLookAndTheOpenIsNeverFollowed)
{
    QTemporaryDir privateDir;
    const QString secrets = privateDir.path() + "/secrets";
    ASSERT_TRUE(writeFile(secrets + "/a.tif", "private slice"));
    // A patient file of the private folder: read, it would come in whole.
    writeExportedItems(secrets + "/patient_1.xml",
                       {{"Item", {{"SliceImage0", location("file++dummy", "$BASE_DIR$item/a.tif")}}}});
    ASSERT_TRUE(writeFile(secrets + "/item/a.tif", "private slice"));

    struct Case
    {
        const char* what;
        // The entry swapped, and what its link leads to.
        QString name;
        QString target;
        // What the user is told, given the export folder.
        std::function<std::string(const QString& folder)> told;
        const char* log;
    };
    const Case cases[] = {
        {"an item's file", "a.tif", secrets + "/a.tif",
         [](const QString& folder) {
             return leftOut("Item", {folder + "/item/a.tif: it is a symbolic link, which is not followed"});
         },
         "UWARNING"},
        {"an item's folder", "item", secrets,
         [](const QString& folder) {
             return leftOut("Item",
                            {"the folder " + folder + "/item: it is a link to a folder, which is not followed"});
         },
         "UWARNING"},
        {"the patient file", "patient_1.xml", secrets + "/patient_1.xml",
         [](const QString& folder) {
             return (folder + "/patient_1.xml: it is a symbolic link, which is not followed").toStdString();
         },
         "UERROR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir exportDir;
        const QString folder = exportDir.path() + "/Patient__1";
        ASSERT_TRUE(writeFile(folder + "/item/a.tif", "exported slice"));
        ASSERT_TRUE(writeFile(folder + "/item/b.tif", "exported slice"));
        writeExportedItems(folder + "/patient_1.xml",
                           {{"Item", {{"SliceImage0", location("file++dummy", "$BASE_DIR$item/a.tif")}}},
                            {"Other", {{"SliceImage0", location("file++dummy", "$BASE_DIR$item/b.tif")}}}});
        GuiTestSession::clearUserLogs();
        const FreshRepository fresh;
        {
            const SwappedAtOpen swapped(c.name, c.target);
            PatientImporter::import(folder);
            ASSERT_EQ(swapped.swaps(), 1) << "the import opened the entry";
        }
        for (const auto& file : contentsBelow(fresh.binaryData()))
            EXPECT_NE(file.second, "private slice") << file.first.toStdString();
        for (const auto& file : contentsBelow(fresh.patients()))
            EXPECT_FALSE(file.second.contains("private")) << file.first.toStdString();
        const std::string told = GuiTestSession::userLog(c.log);
        EXPECT_NE(told.find(c.told(folder)), std::string::npos) << told;
    }
}

// The patient file is read from the descriptor that the import opened, never
// by its path again: another patient's file that a member of the group puts
// under its name once it was opened (here as the import goes on to the item
// folder) brings nothing in, also where the import reads the file a second
// time to give a patient that the repository holds already new GUIDs.
TEST(PatientImporter, ThePatientFileIsReadAsOpenedWhateverTakesItsNameAfterwards)
{
    QTemporaryDir exportDir;
    const QString folder = exportDir.path() + "/Patient__1";
    const QString file = folder + "/patient_1.xml";
    ASSERT_TRUE(writeFile(folder + "/item/a.tif", "exported slice"));
    const std::vector<std::pair<QString, krv::URI>> slice = {
        {"SliceImage0", location("file++dummy", "$BASE_DIR$item/a.tif")}};
    writeExportedPatient(file, slice);
    const QByteArray exported = bytesOf(file);
    QTemporaryDir otherDir;
    const QString other = otherDir.path() + "/other.xml";
    KeyValueData* item = nullptr;
    const DataPointer<Patient> swapped = patientWithItem("Swapped^Sam", "Item", item);
    ASSERT_EQ(item->setUri(slice.front().first, slice.front().second), CaError::nullError);
    swapped->setLocation(krv::URI::createFileURI("xml", other));
    ASSERT_EQ(DataIOManager::store(swapped.get()), CaError::nullError);

    const FreshRepository fresh;
    QStringList imported;
    for (const char* import : {"the first import", "the second, whose patient the repository holds"}) {
        SCOPED_TRACE(import);
        ASSERT_TRUE(writeFile(file, exported));
        const QString put = otherDir.path() + "/put.xml";
        ASSERT_TRUE(QFile::copy(other, put));
        int swaps = 0;
        krv::FolderWalk::setStepSeam([&](const krv::OpenFolder&, const QString& entry) {
            if (entry != "item" || swaps++ > 0)
                return;
            EXPECT_EQ(::rename(QFile::encodeName(put).constData(), QFile::encodeName(file).constData()), 0);
        });
        const auto noSeam = qScopeGuard([] { krv::FolderWalk::setStepSeam({}); });
        PatientImporter::import(folder);
        EXPECT_EQ(swaps, 1) << "the import opened the item folder";

        imported << "Exported^Patient";
        QStringList names;
        for (const DataPointer<Patient>& patient : storedPatients())
            names << patient->getName();
        EXPECT_EQ(names, imported);
    }
}

// The folder chosen, or one below it, that the user may not read is told
// as such, with the system's reason, not as a folder without an export.
TEST(PatientImporter, AFolderThatCannotBeReadIsToldWithTheSystemsReason)
{
    QTemporaryDir exportDir;
    ASSERT_EQ(::chmod(QFile::encodeName(exportDir.path()).constData(), 0755), 0);
    const QString folder = exportDir.path() + "/Patient__1";
    ASSERT_TRUE(writeFile(folder + "/item/a.tif", "slice"));
    writeExportedItems(folder + "/patient_1.xml",
                       {{"Item", {{"SliceImage0", location("file++dummy", "$BASE_DIR$item/a.tif")}}}});
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0300), 0);
    const auto giveBack = qScopeGuard([&] { ::chmod(QFile::encodeName(folder).constData(), 0700); });
    const FreshRepository fresh;
    GuiTestSession::clearUserLogs();
    {
        // Root reads every folder: the import runs as the user nobody.
        std::unique_ptr<krv::test::ActingAs> acting;
        if (::geteuid() == 0) {
            acting = std::make_unique<krv::test::ActingAs>(65534, 65534, std::vector<gid_t>{});
            ASSERT_TRUE(acting->acting());
        }
        PatientImporter::import(folder);
    }
    EXPECT_EQ(GuiTestSession::userLog("UERROR"),
              ("The folder " + folder + " could not be read: " + QString::fromLocal8Bit(std::strerror(EACCES))
               + ".\nNothing was imported.\n")
                  .toStdString());
    EXPECT_EQ(filesBelow(fresh.patients()), QStringList());
}

TEST(PatientImporter, AnImportThatCannotWriteIntoThePatientRepositoryIsReportedAndLeavesNoFile)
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
    // Said once, as why the import could not begin.
    const std::string report = GuiTestSession::userLog("UERROR");
    EXPECT_EQ(report.rfind("The import could not begin: The folder '" + repository.path().toStdString()
                               + "/plain/patients' of the patient repository, which the setting "
                                 "\"Korvel/Application/LocalPatientRepositoryUri\" names, could not be made: Not a "
                                 "directory.\n",
                           0),
              0u)
        << report;
    EXPECT_NE(report.find("\nThe import of " + folder.toStdString() + "/ was undone: nothing of it was kept."),
              std::string::npos)
        << report;
    EXPECT_EQ(bytesOf(repository.path() + "/plain"), "a file");
    EXPECT_EQ(QDir(repository.path() + "/binary").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList())
        << "the copies of a patient that was not stored are removed again";
}

// Another folder, a copy of the patient repository's, takes the folder's
// name after the use of the import found the folder there and before the
// import opened it: the import does not begin, in the words of a folder
// whose name another took, and nothing is staged or imported in the copy.
TEST(PatientImporter, AnImportWhosePatientFolderIsReplacedAsItBeginsStagesNothingThere)
{
    QTemporaryDir exportDir;
    const QString folder = exportDir.path() + "/Patient__1";
    ASSERT_TRUE(writeFile(folder + "/item/a.tif", "slice"));
    writeExportedPatient(folder + "/patient_1.xml", {{"SliceImage0", location("file++dummy", "$BASE_DIR$item/a.tif")}});
    const FreshRepository fresh;
    ASSERT_EQ(krv::RepositoryFolders::repositoryFolder(krv::RepositoryFolders::Repository::Patients), fresh.patients());
    const QString away = fresh.patients() + "-away";
    GuiTestSession::clearUserLogs();
    {
        const krv::test::FolderTakenAtUse taken(krv::test::patientRepositoryKey, fresh.patients(), away);
        PatientImporter::import(folder);
        EXPECT_TRUE(taken.taken());
    }
    const std::string report = GuiTestSession::userLog("UERROR");
    EXPECT_EQ(report.rfind("The import could not begin: The folder '" + fresh.patients().toStdString()
                               + "' of the patient repository, which the setting "
                                 "\"Korvel/Application/LocalPatientRepositoryUri\" names, is gone: since this program "
                                 "used it, another folder took its name",
                           0),
              0u)
        << report;
    const auto entries = [](const QString& path) {
        return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    };
    EXPECT_EQ(entries(fresh.patients()), QStringList()) << "nothing staged in the copy";
    EXPECT_EQ(entries(away), QStringList());
    EXPECT_EQ(entries(fresh.binaryData()), QStringList());
}

namespace {

#if defined(Q_OS_UNIX)
// Lowers the largest file this process may write to limit for the life of
// the object: a write beyond it fails (EFBIG) as on a full disk, without
// privileges and without filling anything. Standard output and error go
// to /dev/null meanwhile, as they may be files larger than that already.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t limit)
    {
        flushStandardStreams();
        m_output = ::dup(STDOUT_FILENO);
        m_errors = ::dup(STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::close(null);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_limit);
        rlimit lowered = m_limit;
        lowered.rlim_cur = limit;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_limit);
        std::signal(SIGXFSZ, m_handler);
        flushStandardStreams();
        ::dup2(m_output, STDOUT_FILENO);
        ::dup2(m_errors, STDERR_FILENO);
        ::close(m_output);
        ::close(m_errors);
        std::cout.clear();
        std::cerr.clear();
    }

    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    static void flushStandardStreams()
    {
        std::cout.flush();
        std::cerr.flush();
        std::fflush(stdout);
        std::fflush(stderr);
    }

    int m_output = -1;
    int m_errors = -1;
    void (*m_handler)(int) = nullptr;
    rlimit m_limit{};
};
#endif

// The GUIDs of the patient and of every item below it.
QSet<QString> guidsOf(const DataPointer<Patient>& patient)
{
    QSet<QString> guids;
    for (DataIterator position(patient.get(), DataIterator::ALL); position.isValid(); ++position)
        guids.insert(position->getGUID());
    return guids;
}

// The stored patients that are not the sample's own.
std::vector<DataPointer<Patient>> importedPatients(const SampleRepository& sample)
{
    std::vector<DataPointer<Patient>> imported;
    for (const DataPointer<Patient>& patient : storedPatients()) {
        const QString file = patient->location().path(QUrl::FullyDecoded);
        if (file != SampleRepository::file(sample.jane()) && file != SampleRepository::file(sample.richard()))
            imported.push_back(patient);
    }
    return imported;
}

} // namespace

TEST(PatientImporter, AnExportBroughtBackToItsOwnRepositoryComesInAsANewPatient)
{
    // Where the repository holds the patient already, or may hold it, the
    // import is a new patient; elsewhere it keeps its GUIDs.
    enum class Repository { Own, Another, OwnWithAnUnreadablePatientFile };
    struct Case
    {
        const char* what;
        Repository repository;
        bool newGuids;
    };
    const Case cases[] = {
        {"into the repository it came from", Repository::Own, true},
        {"into another repository", Repository::Another, false},
        {"into a repository with a patient file that cannot be read", Repository::OwnWithAnUnreadablePatientFile,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GuiTestSession::clearUserLogs();
        const SampleRepository sample;
        DataPointer<Patient> jane;
        ASSERT_EQ(DataIOManager::loadPatient(sample.jane()->location(), jane), CaError::nullError);
        QTemporaryDir target;
        const QStringList folders = exportPatients({jane}, target.path());
        ASSERT_EQ(folders.size(), 1);
        std::unique_ptr<FreshRepository> another;
        if (c.repository == Repository::Another)
            another = std::make_unique<FreshRepository>();
        const QString damaged = GuiTestSession::patientRepository() + "/damaged.xml";
        if (c.repository == Repository::OwnWithAnUnreadablePatientFile) {
            const QByteArray bytes = bytesOf(SampleRepository::file(sample.richard()));
            ASSERT_TRUE(writeFile(damaged, bytes.left(bytes.size() / 2)));
        }

        importAll(folders);
        QFile::remove(damaged);

        const std::vector<DataPointer<Patient>> imported = another ? storedPatients() : importedPatients(sample);
        ASSERT_EQ(imported.size(), 1u);
        const DataPointer<Patient> copy = imported.front();
        EXPECT_EQ(describePatient(copy), describePatient(jane));
        const QSet<QString> copyGuids = guidsOf(copy);
        EXPECT_EQ(copyGuids.size(), guidsOf(jane).size());
        if (c.newGuids) {
            EXPECT_FALSE(copyGuids.intersects(guidsOf(jane))) << "no item of the copy has a GUID of the original";
            EXPECT_FALSE(copyGuids.intersects(guidsOf(sample.richard())));
        } else {
            EXPECT_EQ(copyGuids, guidsOf(jane));
        }
        EXPECT_EQ(GuiTestSession::userLog("UERROR"), "");
        EXPECT_EQ(GuiTestSession::userLog("UWARNING"), "");
        if (!another) {
            for (const DataPointer<Patient>& patient : imported)
                QFile::remove(patient->location().path(QUrl::FullyDecoded));
        }
    }
}

TEST(PatientImporter, ALocationNamesOnlyAFileThatThisImportCopied)
{
    const SampleRepository sample;
    const QString richardsReport = GuiTestSession::binaryDataRepository() + "/Roe_Richard/report.txt";
    ASSERT_TRUE(QFileInfo(richardsReport).isFile());
    // A file of an earlier import of an export with the same folder.
    const QString earlier = GuiTestSession::binaryDataRepository() + "/item/a.tif";
    ASSERT_TRUE(writeFile(earlier, "earlier"));
    QTemporaryDir exportDir;
    const QString folder = exportDir.path() + "/Patient__1";
    ASSERT_TRUE(writeFile(folder + "/item/a.tif", "slice"));
    writeExportedItems(folder + "/patient_1.xml",
                       {{"Item",
                         {{"SliceImage0", location("file++dummy", "$BASE_DIR$item/a.tif")},
                          {"SliceImage1", location("file++dummy", "$BASE_DIR$./item//a.tif")}}},
                        {"RichardsFolder",
                         {{"SliceImage0", location("file++dummy", "$BASE_DIR$Roe_Richard/report.txt")}}},
                        {"RichardsFile", {{"SliceImage0", location("file++dummy", richardsReport)}}},
                        {"Earlier", {{"SliceImage0", location("file++dummy", earlier)}}},
                        {"Escaping",
                         {{"SliceImage0", location("file++dummy", "$BASE_DIR$item/../Roe_Richard/report.txt")}}}});

    PatientImporter::import(folder);

    const std::vector<DataPointer<Patient>> imported = importedPatients(sample);
    ASSERT_EQ(imported.size(), 1u);
    EXPECT_EQ(itemIds(imported.front()), QStringList({"Item"}));
    const Data* item = imported.front()->getStudy("Study_0")->getData("Item");
    ASSERT_NE(item, nullptr);
    const QString copy = GuiTestSession::binaryDataRepository() + "/item_1/a.tif";
    QStringList locations;
    for (const krv::URI& uri : item->getUris())
        locations << uri.path(QUrl::FullyDecoded);
    EXPECT_EQ(locations, QStringList({copy, copy}));
    EXPECT_EQ(bytesOf(copy), "slice");
    EXPECT_EQ(bytesOf(earlier), "earlier");
    const std::string told = GuiTestSession::userLog("UWARNING");
    const QString absent = QString::fromLocal8Bit(std::strerror(ENOENT));
    EXPECT_NE(told.find(leftOut("RichardsFolder", {folder + "/Roe_Richard/report.txt: " + absent})), std::string::npos)
        << told;
    EXPECT_NE(told.find(leftOut("RichardsFile", {richardsReport + ": it lies outside the export"})), std::string::npos)
        << told;
    EXPECT_NE(told.find(leftOut("Earlier", {earlier + ": it lies outside the export"})), std::string::npos) << told;
    EXPECT_NE(told.find(leftOut("Escaping", {folder + "/Roe_Richard/report.txt: " + absent})), std::string::npos)
        << told;
    QFile::remove(imported.front()->location().path(QUrl::FullyDecoded));
}

#if defined(Q_OS_UNIX)
TEST(PatientImporter, FilesThatAreNotCopiedAreToldWithTheSystemsReasonAndNeverTakenFromAnEarlierImport)
{
    // An earlier import of the same export left its files under the
    // folder names of the export.
    const QString binary = GuiTestSession::binaryDataRepository();
    const QStringList names = {"a.tif", "fifo.tif", "dangling.tif", "folder.tif", "linked.tif", "locked.tif"};
    for (const QString& name : names)
        ASSERT_TRUE(writeFile(binary + "/item/" + name, "earlier"));
    ASSERT_TRUE(writeFile(binary + "/closed/b.tif", "earlier"));
    const std::map<QString, QByteArray> before = contentsBelow(binary);

    QTemporaryDir exportDir;
    QTemporaryDir outsideDir;
    const QString folder = exportDir.path() + "/Patient__1";
    const QString item = folder + "/item/";
    ASSERT_TRUE(writeFile(item + "a.tif", "slice"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(item + "fifo.tif").constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(item + "nothing_there", item + "dangling.tif"));
    ASSERT_TRUE(QDir().mkpath(item + "folder.tif"));
    ASSERT_TRUE(writeFile(outsideDir.path() + "/secret.tif", "secret"));
    ASSERT_TRUE(QFile::link(outsideDir.path() + "/secret.tif", item + "linked.tif"));
    ASSERT_TRUE(writeFile(item + "locked.tif", "locked"));
    ASSERT_TRUE(writeFile(folder + "/closed/b.tif", "closed"));
    ASSERT_TRUE(QFile::link(outsideDir.path(), folder + "/outside"));
    // One item for each file.
    ExportedItems items;
    for (const QString& name : names)
        items.push_back(
            {name.section('.', 0, 0), {{"SliceImage0", location("file++dummy", "$BASE_DIR$item/" + name)}}});
    items.push_back({"closed", {{"SliceImage0", location("file++dummy", "$BASE_DIR$closed/b.tif")}}});
    writeExportedItems(folder + "/patient_1.xml", items);
    // Reading fails only where permissions count: not for root.
    const bool permissionsCount = ::geteuid() != 0;
    if (permissionsCount) {
        ASSERT_TRUE(QFile::setPermissions(item + "locked.tif", QFileDevice::Permissions()));
        ASSERT_TRUE(QFile::setPermissions(folder + "/closed", QFileDevice::Permissions()));
    } else {
        std::cout << "Run as root: the unreadable file and folder are read; only the other cases count." << std::endl;
    }

    PatientImporter::import(folder);
    QFile::setPermissions(item + "locked.tif", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QFile::setPermissions(folder + "/closed", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    const std::vector<DataPointer<Patient>> imported = storedPatients();
    ASSERT_EQ(imported.size(), 1u);
    QStringList kept;
    for (Data* importedItem : imported.front()->getStudy("Study_0")->getAllChildren()) {
        for (const krv::URI& uri : importedItem->getUris())
            kept << importedItem->getId() + ": " + QDir(binary).relativeFilePath(uri.path(QUrl::FullyDecoded));
    }
    kept.sort();
    QStringList expectedKept = {"a: item_1/a.tif"};
    if (!permissionsCount)
        expectedKept << "closed: closed_1/b.tif" << "locked: item_1/locked.tif";
    EXPECT_EQ(kept, expectedKept) << "never a file of the earlier import";
    for (const auto& file : before)
        EXPECT_EQ(bytesOf(binary + "/" + file.first), file.second) << file.first.toStdString();

    const std::string told = GuiTestSession::userLog("UWARNING");
    EXPECT_EQ(told.rfind("The export " + folder.toStdString() + "/ was imported, but not all of it.\n"
                         "These files were not imported:\n"
                             + folder.toStdString() + "/outside: it is a link to a folder, which is not followed\n",
                         0),
              0u)
        << told;
    std::vector<std::string> reasons = {
        leftOut("fifo", {item + "fifo.tif: it is no regular file"}),
        leftOut("dangling", {item + "dangling.tif: it is a symbolic link, which is not followed"}),
        leftOut("folder", {item + "folder.tif: it is a folder; the folder of an item holds files only"}),
        leftOut("linked", {item + "linked.tif: it is a symbolic link, which is not followed"}),
    };
    if (permissionsCount) {
        // The system's own reason, as it says it.
        const QString denied = QString::fromLocal8Bit(std::strerror(EACCES));
        reasons.push_back(leftOut("locked", {item + "locked.tif: it could not be read: " + denied}));
        // The folder is the one cause for its files: named once.
        reasons.push_back(
            leftOut("closed", {"the folder " + folder + "/closed: the folder could not be read: " + denied}));
    }
    for (const std::string& reason : reasons)
        EXPECT_NE(told.find(reason), std::string::npos) << reason << "\n" << told;
    EXPECT_EQ(GuiTestSession::userLog("UERROR"), "");
}

TEST(PatientImporter, AWriteThatFailsInTheRepositoryUndoesTheWholeImport)
{
    // Writes beyond the limit fail as on a full disk (EFBIG in place of
    // ENOSPC): unprivileged, and nothing else of the machine fills up.
    struct Case
    {
        const char* what;
        bool bigFile;
        const char* failure;
    };
    const Case cases[] = {
        {"a binary file", true, "%1/b_item/big.bin could not be copied into the binary-data repository: "},
        {"the second patient's file", false,
         "The patient file %1/patient_2.xml could not be stored in the repository and was not imported:\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GuiTestSession::clearUserLogs();
        QTemporaryDir exportDir;
        const QString folder = exportDir.path() + "/Patient__1";
        ASSERT_TRUE(writeFile(folder + "/a_item/a.tif", "slice"));
        if (c.bigFile) {
            ASSERT_TRUE(writeFile(folder + "/b_item/big.bin", QByteArray(2 * (1 << 20), 'x')));
        }
        ASSERT_TRUE(writeFile(folder + "/c_item/c.tif", "slice"));
        std::vector<std::pair<QString, krv::URI>> first = {
            {"SliceImage0", location("file++dummy", "$BASE_DIR$a_item/a.tif")}};
        // Copied only when an item names it.
        if (c.bigFile)
            first.emplace_back("SliceImage1", location("file++dummy", "$BASE_DIR$b_item/big.bin"));
        writeExportedPatient(folder + "/patient_1.xml", first);
        // The second patient's file is many times the first's: a limit
        // between them lets the first one through.
        std::vector<std::pair<QString, krv::URI>> many;
        for (int i = 0; i < 400; ++i)
            many.emplace_back(QStringLiteral("SliceImage%1").arg(i), location("file++dummy", "$BASE_DIR$c_item/c.tif"));
        writeExportedPatient(folder + "/patient_2.xml", many);
        const qint64 limit = c.bigFile ? 1 << 20 : 4 * QFileInfo(folder + "/patient_1.xml").size();
        if (!c.bigFile) {
            ASSERT_LT(2 * limit, QFileInfo(folder + "/patient_2.xml").size());
        }
        const FreshRepository fresh;
        {
            const FileSizeLimit full(limit);
            PatientImporter::import(folder);
        }

        EXPECT_EQ(filesBelow(fresh.patients()), QStringList());
        const auto entries = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
        EXPECT_EQ(QDir(fresh.binaryData()).entryList(entries), QStringList()) << "no folder of it stays either";
        EXPECT_EQ(QDir(fresh.patients()).entryList(entries), QStringList());
        const std::string told = GuiTestSession::userLog("UERROR");
        EXPECT_EQ(told.rfind(QString(c.failure).arg(folder).toStdString(), 0), 0u) << told;
        // The cause in the system's words, no step or class of the program's.
        EXPECT_NE(told.find("File too large"), std::string::npos) << told;
        EXPECT_EQ(told.find("writting"), std::string::npos) << told;
        EXPECT_EQ(told.find("::"), std::string::npos) << told;
        EXPECT_NE(told.find("\nThe import of " + folder.toStdString() + "/ was undone: nothing of it was kept."),
                  std::string::npos)
            << told;
        EXPECT_EQ(GuiTestSession::userLog("UWARNING"), "");
    }
}

namespace {

// A sparse file of three gigabytes, last read an hour ago as the file
// system tells: a read of it shows as a later time of access, where the
// mount records reads at all.
timespec writeHugeSparseFile(const QString& path)
{
    EXPECT_TRUE(writeFile(path, QByteArray()));
    EXPECT_EQ(::truncate(QFile::encodeName(path).constData(), qint64(3) << 30), 0);
    timespec times[2];
    EXPECT_EQ(::clock_gettime(CLOCK_REALTIME, &times[0]), 0);
    times[0].tv_sec -= 3600;
    times[1].tv_nsec = UTIME_OMIT;
    EXPECT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    struct stat status;
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    return status.st_atim;
}

timespec lastReadOf(const QString& path)
{
    struct stat status;
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    return status.st_atim;
}

bool sameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

} // namespace

TEST(PatientImporter, OnlyTheFilesThatItemsNameAreCopiedAndANamedFileLargerThanAnyImageIsRefusedUnread)
{
    QTemporaryDir exportDir;
    const QString folder = exportDir.path() + "/Patient__1";
    ASSERT_TRUE(writeFile(folder + "/scan/a.tif", "slice"));
    ASSERT_TRUE(writeFile(folder + "/scan/notes.txt", "not named"));
    ASSERT_TRUE(writeFile(folder + "/other/b.tif", "slice"));
    // Files of the export that no item names, one beside a named file and
    // one in a folder that nothing names; and one that an item names.
    const QString beside = folder + "/scan/huge.bin";
    const QString apart = folder + "/spare/huge.bin";
    const QString named = folder + "/other/huge.tif";
    ASSERT_TRUE(QDir().mkpath(folder + "/spare"));
    const timespec besideRead = writeHugeSparseFile(beside);
    const timespec apartRead = writeHugeSparseFile(apart);
    const timespec namedRead = writeHugeSparseFile(named);
    writeExportedItems(folder + "/patient_1.xml",
                       {{"Scan", {{"SliceImage0", location("file++dummy", "$BASE_DIR$scan/a.tif")}}},
                        {"Other",
                         {{"SliceImage0", location("file++dummy", "$BASE_DIR$other/b.tif")},
                          {"SliceImage1", location("file++dummy", "$BASE_DIR$other/huge.tif")}}}});
    GuiTestSession::clearUserLogs();
    const FreshRepository fresh;
    {
        // Nothing larger fits: any copy of a huge file fails the import.
        const FileSizeLimit full(1 << 20);
        PatientImporter::import(folder);
    }

    EXPECT_EQ(GuiTestSession::userLog("UERROR"), "");
    const std::vector<DataPointer<Patient>> imported = storedPatients();
    ASSERT_EQ(imported.size(), 1u);
    EXPECT_EQ(itemIds(imported.front()), QStringList({"Scan"}));
    EXPECT_EQ(filesBelow(fresh.binaryData()), QStringList({"scan/a.tif"}));
    const std::string told = GuiTestSession::userLog("UWARNING");
    EXPECT_NE(told.find(leftOut("Other", {named + ": it is larger than 2147483648 bytes (2 GiB), more than any image "
                                                 "that the program opens"})),
              std::string::npos)
        << told;
    EXPECT_EQ(told.find("huge.bin"), std::string::npos) << told;
    EXPECT_EQ(told.find("notes.txt"), std::string::npos) << told;
    for (const auto& file : {std::make_pair(beside, besideRead), std::make_pair(apart, apartRead),
                             std::make_pair(named, namedRead)}) {
        EXPECT_TRUE(sameTime(lastReadOf(file.first), file.second)) << file.first.toStdString() << " was read";
    }
}
#endif

// ---- an import cut short ------------------------------------------------------

namespace {

// Every file and folder below the repositories, hidden ones too, sorted.
QStringList repositoryEntries()
{
    QStringList entries;
    for (const QString& folder : {GuiTestSession::patientRepository(), GuiTestSession::binaryDataRepository()}) {
        QDirIterator entry(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                           QDirIterator::Subdirectories);
        while (entry.hasNext())
            entries << entry.next();
    }
    entries.sort();
    return entries;
}

// Removes every entry of the repositories that kept does not hold.
void keepOnly(const QStringList& kept)
{
    QStringList entries = repositoryEntries();
    // Deepest first: a folder's entries sort after it.
    std::reverse(entries.begin(), entries.end());
    for (const QString& entry : entries) {
        if (kept.contains(entry))
            continue;
        const QFileInfo info(entry);
        if (info.isDir() && !info.isSymLink())
            QDir(entry).removeRecursively();
        else
            QFile::remove(entry);
    }
}

// What the repositories hold as the user and the other modules see them.
struct RepositoryState
{
    // The listed patients, as describeAll gives them.
    QStringList patients;
    // Listed files that could not be read.
    QStringList unread;
    // Files that listed patients name but that are not there, or that lie
    // in a staging folder.
    QStringList missing;
    QStringList staged;
    // Files that no listed patient names and that are no listed patient
    // file.
    QStringList orphans;
};

RepositoryState repositoryState()
{
    RepositoryState state;
    std::vector<krv::URI> uris;
    EXPECT_EQ(DataIOManager::patientList(uris), CaError::nullError);
    std::vector<DataPointer<Patient>> patients;
    QSet<QString> known;
    for (const krv::URI& uri : uris) {
        DataPointer<Patient> patient;
        if (DataIOManager::loadPatient(uri, patient) != CaError::nullError) {
            state.unread << uri.path(QUrl::FullyDecoded);
            continue;
        }
        patients.push_back(patient);
        known.insert(QFileInfo(uri.path(QUrl::FullyDecoded)).canonicalFilePath());
        for (DataIterator position(patient.get(), DataIterator::ALL); position.isValid(); ++position) {
            for (const krv::URI& location : position->getUris()) {
                const QString path = location.path(QUrl::FullyDecoded);
                if (path.contains("/" + RepositoryStaging::folderPrefix()))
                    state.staged << path;
                if (!QFileInfo(path).isFile())
                    state.missing << path;
                known.insert(QFileInfo(path).canonicalFilePath());
            }
        }
    }
    state.patients = describeAll(patients);
    for (const QString& entry : repositoryEntries()) {
        if (QFileInfo(entry).isFile() && !known.contains(QFileInfo(entry).canonicalFilePath()))
            state.orphans << entry;
    }
    return state;
}

} // namespace

TEST(PatientImporter, AnImportKilledAtAnyStepIsThereWholeOrNotAtAllAfterTheNextStart)
{
    const SampleRepository sample;
    const QStringList originals = describeAll(storedPatients());
    QStringList twice = originals + originals;
    twice.sort();
    QTemporaryDir target;
    PatientExporter exporter(target.path());
    for (const DataPointer<Patient>& patient : {sample.jane(), sample.richard()})
        ASSERT_TRUE(exporter.exportPatient(patient, SampleRepository::file(patient)));
    const QStringList before = repositoryEntries();
    const std::map<QString, QByteArray> bytesBefore = contentsBelow(GuiTestSession::binaryDataRepository());

    bool sawNone = false;
    bool sawWhole = false;
    for (int step = 1;; ++step) {
        const QString killedAt = krv::test::runKilledAtStep([&] { PatientImporter::import(exporter.root()); }, step);
        SCOPED_TRACE((killedAt.isEmpty() ? QStringLiteral("not killed") : "killed at " + killedAt).toStdString());

        // What the program and the other modules read meanwhile: no patient
        // names a file that is not in place.
        const RepositoryState killed = repositoryState();
        EXPECT_EQ(killed.unread, QStringList());
        EXPECT_EQ(killed.missing, QStringList());
        EXPECT_EQ(killed.staged, QStringList());

        bool leftStaging = false;
        for (const QString& entry : repositoryEntries())
            leftStaging = leftStaging || QFileInfo(entry).fileName().startsWith(RepositoryStaging::folderPrefix());
        const krv::test::LogCapture warnings("WARNING");
        RepositoryRecovery::run();
        const RepositoryState next = repositoryState();
        EXPECT_EQ(next.orphans, QStringList());
        EXPECT_EQ(next.missing, QStringList());
        EXPECT_TRUE(next.patients == originals || next.patients == twice) << next.patients.join('\n').toStdString();
        sawNone = sawNone || next.patients == originals;
        sawWhole = sawWhole || next.patients == twice;
        for (const QString& entry : repositoryEntries())
            EXPECT_FALSE(QFileInfo(entry).fileName().startsWith(".patient-")) << entry.toStdString();
        for (const auto& file : bytesBefore)
            EXPECT_EQ(bytesOf(GuiTestSession::binaryDataRepository() + "/" + file.first), file.second);
        if (leftStaging) {
            EXPECT_NE(warnings.text().find("An import that was ended"), std::string::npos) << warnings.text();
        }
        keepOnly(before);
        if (killedAt.isEmpty())
            break;
    }
    EXPECT_TRUE(sawNone);
    EXPECT_TRUE(sawWhole);
}

TEST(PatientImporter, AStartKilledAtAnyStepOfCleaningUpAnImportLosesNothingAndTheNextStartEndsIt)
{
    const SampleRepository sample;
    const QStringList originals = describeAll(storedPatients());
    QStringList twice = originals + originals;
    twice.sort();
    QTemporaryDir target;
    PatientExporter exporter(target.path());
    for (const DataPointer<Patient>& patient : {sample.jane(), sample.richard()})
        ASSERT_TRUE(exporter.exportPatient(patient, SampleRepository::file(patient)));
    const QStringList before = repositoryEntries();

    // An import killed as its files were put in place is completed; one
    // killed before its journal was written is removed.
    struct Case
    {
        const char* importKilledAt;
        QStringList patients;
    };
    for (const Case& c : {Case{"import: patient file moved", twice}, Case{"import: patient staged", originals}}) {
        for (int step = 1;; ++step) {
            ASSERT_EQ(krv::test::runKilledAtStep([&] { PatientImporter::import(exporter.root()); }, c.importKilledAt),
                      c.importKilledAt);
            const QString killedAt = krv::test::runKilledAtStep([] { RepositoryRecovery::run(); }, step);
            SCOPED_TRACE(std::string(c.importKilledAt) + ", then the start "
                         + (killedAt.isEmpty() ? QStringLiteral("not killed") : "killed at " + killedAt).toStdString());
            const RepositoryState killed = repositoryState();
            EXPECT_EQ(killed.missing, QStringList());
            EXPECT_EQ(killed.staged, QStringList());

            RepositoryRecovery::run();
            const RepositoryState next = repositoryState();
            EXPECT_EQ(next.orphans, QStringList());
            EXPECT_EQ(next.missing, QStringList());
            EXPECT_EQ(next.patients, c.patients);
            for (const QString& entry : repositoryEntries())
                EXPECT_FALSE(QFileInfo(entry).fileName().startsWith(".patient-")) << entry.toStdString();
            keepOnly(before);
            if (killedAt.isEmpty())
                break;
        }
    }
}

// The user changes a setting while the program is down: the next start
// names another patient folder, another binary data folder, or both. An
// import killed at any step is found where the user named its folders
// before and completed or removed at that start in the folders it was
// staged in; at no time does a listed patient name a file that is not in
// place, and the start with the settings back finds nothing left to do.
TEST(PatientImporter, AnImportKilledAtAnyStepIsEndedInItsOwnFoldersWhateverTheNextStartsSettingsName)
{
    const SampleRepository sample;
    const QStringList originals = describeAll(storedPatients());
    QStringList withJane = originals + QStringList{describePatient(sample.jane())};
    withJane.sort();
    QTemporaryDir target;
    PatientExporter exporter(target.path());
    ASSERT_TRUE(exporter.exportPatient(sample.jane(), SampleRepository::file(sample.jane())));
    const QStringList before = repositoryEntries();
    // The folders named instead stay for every case: each of them was named
    // together with the binary data folder, and a removal asks its patients
    // too.
    QTemporaryDir elsewhere;
    for (const krv::test::FoldersNamedElsewhere& setting : krv::test::foldersNamedElsewhere) {
        bool sawWhole = false;
        for (int step = 1;; ++step) {
            const QString killedAt =
                krv::test::runKilledAtStep([&] { PatientImporter::import(exporter.root()); }, step);
            SCOPED_TRACE(std::string(setting.what) + ", "
                         + (killedAt.isEmpty() ? QStringLiteral("not killed") : "killed at " + killedAt).toStdString());
            const QStringList killed = repositoryEntries();
            {
                const RepositorySwitch changed(
                    setting.otherPatients ? elsewhere.filePath("patients") : GuiTestSession::patientRepository(),
                    setting.otherBinaryData ? elsewhere.filePath("binary") : GuiTestSession::binaryDataRepository());
                RepositoryRecovery::run();
                QStringList made;
                QDirIterator entry(elsewhere.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                   QDirIterator::Subdirectories);
                while (entry.hasNext()) {
                    const QString path = entry.next();
                    const QString name = QFileInfo(path).fileName();
                    if (!QFileInfo(path).isDir() && name != DataIOManager::storeLockName())
                        made << path;
                }
                EXPECT_EQ(made, QStringList()) << "nothing of the import went to the folders the settings name";
            }
            // What the program and the other modules read after that start.
            const RepositoryState first = repositoryState();
            EXPECT_EQ(first.missing, QStringList());
            EXPECT_EQ(first.staged, QStringList());
            // Found where the user named its folders before, and ended at
            // that first start: whole, or nothing of it.
            EXPECT_EQ(first.orphans, QStringList());
            EXPECT_TRUE(first.patients == originals || first.patients == withJane)
                << first.patients.join('\n').toStdString();
            for (const QString& entry : repositoryEntries())
                EXPECT_FALSE(QFileInfo(entry).fileName().startsWith(".patient-")) << entry.toStdString();

            RepositoryRecovery::run();
            const RepositoryState next = repositoryState();
            EXPECT_EQ(next.orphans, QStringList());
            EXPECT_EQ(next.missing, QStringList());
            EXPECT_TRUE(next.patients == originals || next.patients == withJane)
                << next.patients.join('\n').toStdString();
            sawWhole = sawWhole || next.patients == withJane;
            for (const QString& entry : repositoryEntries())
                EXPECT_FALSE(QFileInfo(entry).fileName().startsWith(".patient-")) << entry.toStdString();
            keepOnly(before);
            if (killedAt.isEmpty())
                break;
        }
        EXPECT_TRUE(sawWhole);
    }
}

namespace {

// The staging folder of the one import that an ended program left in
// folder.
QString stagedImportIn(const QString& folder)
{
    const QStringList names =
        QDir(folder).entryList({RepositoryStaging::folderPrefix() + "*"}, QDir::Dirs | QDir::Hidden);
    EXPECT_EQ(names.size(), 1) << names.join(' ').toStdString();
    return names.isEmpty() ? QString() : folder + "/" + names.first();
}

} // namespace

// An import killed once its journal was written, its data folders still
// staged, and a start whose settings name another binary data folder. A
// rule of the start decides each of these states alone. The start
// completes the import in the binary data folder that the import records,
// also where the folder named now holds folders of the data folders' names
// (which would pass for them put in place). It puts no patient file in
// place while a data folder it names is neither staged nor in place where
// the start looks: an import of an earlier version records no folders and
// is looked for in the folder named now, where its data are not. Nor does
// it take a folder of a data folder's name for it where the import's
// staging is not beside it. Such an import waits, its patient unlisted,
// for the start with the settings back. The start knows no folder named
// before, which would lead to the import's other staging folder too.
TEST(PatientImporter, AnEndedImportIsCompletedInTheFoldersItRecordsAndNeverListsAPatientBeforeItsData)
{
    const SampleRepository sample;
    const QStringList originals = describeAll(storedPatients());
    QStringList withJane = originals + QStringList{describePatient(sample.jane())};
    withJane.sort();
    QTemporaryDir target;
    PatientExporter exporter(target.path());
    ASSERT_TRUE(exporter.exportPatient(sample.jane(), SampleRepository::file(sample.jane())));
    const QStringList before = repositoryEntries();
    const QString patients = GuiTestSession::patientRepository();
    const QString binaryData = GuiTestSession::binaryDataRepository();
    struct Case
    {
        const char* what;
        bool earlierVersion;
        // Whether the folder named now holds folders of the data folders'
        // names.
        bool namesTaken;
    };
    for (const Case& c : {Case{"recording its folders", false, true}, Case{"of an earlier version", true, false},
                          Case{"of an earlier version, its data folders' names taken", true, true}}) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(krv::test::runKilledAtStep([&] { PatientImporter::import(exporter.root()); },
                                             "import: journal written"),
                  "import: journal written");
        const QString patientStaging = stagedImportIn(patients);
        const QString binaryStaging = stagedImportIn(binaryData);
        const QJsonArray data =
            QJsonDocument::fromJson(bytesOf(patientStaging + "/journal")).object().value("data").toArray();
        ASSERT_FALSE(data.isEmpty());
        QTemporaryDir elsewhere;
        const QString otherBinary = elsewhere.filePath("binary");
        if (c.earlierVersion) {
            ASSERT_TRUE(QFile::remove(patientStaging + "/folders"));
            ASSERT_TRUE(QFile::remove(binaryStaging + "/folders"));
        }
        if (c.namesTaken) {
            // The user's own folders there.
            for (const QJsonValue& name : data)
                ASSERT_TRUE(writeFile(otherBinary + "/" + name.toString() + "/notes.txt", "the user's own"));
        }
        const std::map<QString, QByteArray> elsewhereBefore = contentsBelow(elsewhere.path());
        // The first start that records what the user named knows no folder
        // named before: only the import's own record leads to the binary
        // data folder it was staged in.
        krv::Settings::remove(krv::NamedRepositories::recordKey());
        krv::RepositoryFolders::forgetRepositoryFolders();
        {
            const RepositorySwitch changed(patients, otherBinary);
            const krv::test::LogCapture errors("ERROR");
            RepositoryRecovery::run();
            if (c.earlierVersion) {
                const std::string why = c.namesTaken ? "the import's staging is not in this folder"
                                                     : "it is neither in place nor staged";
                EXPECT_NE(errors.text().find(why), std::string::npos) << errors.text();
            }
        }
        std::map<QString, QByteArray> elsewhereAfter = contentsBelow(elsewhere.path());
        elsewhereAfter.erase("binary/" + DataIOManager::storeLockName());
        EXPECT_EQ(elsewhereAfter, elsewhereBefore) << "nothing of the import went to the folder named now";
        const RepositoryState first = repositoryState();
        EXPECT_EQ(first.missing, QStringList());
        EXPECT_EQ(first.staged, QStringList());
        EXPECT_EQ(first.unread, QStringList());
        EXPECT_EQ(first.patients, c.earlierVersion ? originals : withJane) << first.patients.join('\n').toStdString();
        EXPECT_EQ(QFileInfo::exists(patientStaging), c.earlierVersion);
        EXPECT_EQ(QFileInfo::exists(binaryStaging), c.earlierVersion);

        // The settings back: whatever waited is completed.
        RepositoryRecovery::run();
        const RepositoryState next = repositoryState();
        EXPECT_EQ(next.orphans, QStringList());
        EXPECT_EQ(next.missing, QStringList());
        EXPECT_EQ(next.patients, withJane) << next.patients.join('\n').toStdString();
        for (const QString& entry : repositoryEntries())
            EXPECT_FALSE(QFileInfo(entry).fileName().startsWith(".patient-")) << entry.toStdString();
        keepOnly(before);
    }
}

TEST(PatientImporter, AnImportedPatientFileIsListedAndNoCleanUpTakesItForOneOfItsOwn)
{
    QTemporaryDir exportDir;
    const QString folder = exportDir.path() + "/Patient__1";
    const QStringList names = {".patient-removal-x.journal.xml",
                               ".patient-removal-0b1c2d3e-4f50-4a6b-8c7d-9e0f1a2b3c4d.journal.xml",
                               ".patient-import-0b1c2d3e-4f50-4a6b-8c7d-9e0f1a2b3c4d.xml", ".Hidden.XML", ".xml"};
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QString& name : names)
        writeExportedPatient(folder + "/" + name, {});

    const FreshRepository fresh;
    PatientImporter::import(folder);
    EXPECT_EQ(GuiTestSession::userLog("UERROR"), "");
    EXPECT_EQ(storedPatients().size(), std::size_t(names.size()));
    const QStringList files = QDir(fresh.patients()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(files,
              QStringList({"_.Hidden.xml", "_.patient-import-0b1c2d3e-4f50-4a6b-8c7d-9e0f1a2b3c4d.xml",
                           "_.patient-removal-0b1c2d3e-4f50-4a6b-8c7d-9e0f1a2b3c4d.journal.xml",
                           "_.patient-removal-x.journal.xml", "_.xml"}));
    RepositoryRecovery::run();
    EXPECT_EQ(QDir(fresh.patients()).entryList(QDir::Files | QDir::Hidden), files);

    // Nor does a data folder get the name of an entry of the program's own.
    RepositoryStaging staging;
    QString reason;
    ASSERT_TRUE(staging.open(reason)) << reason.toStdString();
    for (const QString& name : QStringList{".patient-removal-0b1c2d3e-4f50-4a6b-8c7d-9e0f1a2b3c4d.journal",
                                           ".patient-import-0b1c2d3e-4f50-4a6b-8c7d-9e0f1a2b3c4d"}) {
        const RepositoryStaging::Place place = staging.addDataFolder(name, reason);
        EXPECT_EQ(QFileInfo(place.final).fileName(), "_" + name) << reason.toStdString();
    }
}

TEST(PatientImporter, TheNextStartLeavesAStagingFolderThatAPatientNamesOrARunningProgramHolds)
{
    const QString binary = GuiTestSession::binaryDataRepository() + "/";
    const QString name = RepositoryStaging::folderPrefix() + "0b1c2d3e-4f50-4a6b-8c7d-9e0f1a2b3c4d";
    const QString stagedFile = binary + name + "/data/item/a.tif";
    ASSERT_TRUE(writeFile(stagedFile, "slice"));
    KeyValueData* item = nullptr;
    const DataPointer<Patient> patient = patientWithItem("Naming^Staged", "Item", item);
    item->setUri("SliceImage0", location("file++dummy", stagedFile));
    ASSERT_EQ(DataIOManager::storePatient(patient), CaError::nullError);
    {
        const krv::test::LogCapture errors("ERROR");
        RepositoryRecovery::run();
        EXPECT_EQ(bytesOf(stagedFile), "slice") << "a file that a patient names is never removed";
        EXPECT_NE(errors.text().find(stagedFile.toStdString()), std::string::npos) << errors.text();
    }
    QFile::remove(patient->location().path(QUrl::FullyDecoded));

    // An import that goes on in this program while another one starts.
    RepositoryStaging running;
    QString reason;
    ASSERT_TRUE(running.open(reason)) << reason.toStdString();
    const RepositoryStaging::Place folder = running.addDataFolder("item", reason);
    ASSERT_TRUE(writeFile(folder.staged + "/b.tif", "slice"));
    {
        bool leftStaging = false;
        for (const QString& entry : repositoryEntries())
            leftStaging = leftStaging || QFileInfo(entry).fileName().startsWith(RepositoryStaging::folderPrefix());
        const krv::test::LogCapture warnings("WARNING");
        RepositoryRecovery::run();
        EXPECT_FALSE(QFileInfo::exists(stagedFile)) << "nobody names it any more";
        EXPECT_TRUE(QFileInfo::exists(folder.staged + "/b.tif")) << "the running import keeps its staging";
        EXPECT_NE(warnings.text().find("still going on in a running program"), std::string::npos) << warnings.text();
    }
}

// ---- an OCT scan with a file missing ------------------------------------------

namespace {

// The decoder of a made-up scan export, "file++listedscan:<list>": the list
// names its images, "localizer <file>" and "bscan <file>" a line, which lie
// beside it. Like the device's decoder it decodes without the localizer
// image, but a B-scan without its file has no image.
class ListedScanDecoder : public OCTDecoder
{
public:
    bool decode() override
    {
        QFile list(uris().empty() ? QString() : uris().front().path(QUrl::FullyDecoded));
        if (!list.open(QIODevice::ReadOnly))
            return false;
        const QString folder = QFileInfo(list.fileName()).path() + "/";
        for (const QByteArray& line : list.readAll().split('\n')) {
            const QList<QByteArray> words = line.split(' ');
            if (words.size() != 2)
                continue;
            const bool there = QFileInfo(folder + QString::fromUtf8(words[1])).isFile();
            const krv::ImagePtr image =
                there ? krv::Image::create(krv::ImageBase::UInt8, krv::Vector3<int>(2, 2, 1)) : krv::ImagePtr();
            if (words[0] == "localizer")
                m_localizerImage = image;
            else
                m_bScanImages.append(image);
        }
        return true;
    }
};

class ListedScanDecoderFactory : public CaFactory<OCTDecoder>::Factory
{
public:
    ListedScanDecoderFactory() { OCTDecoder::getFactory().registerFactory("listedscan", this); }
    OCTDecoder* createInstance() override { return new ListedScanDecoder; }
};

KRV_FACTORY_REGISTRATION(ListedScanDecoderFactory)

// An item whose stored form holds another item as its member, as a
// segmentation holds its scan.
class HoldingItem : public Data
{
public:
    explicit HoldingItem(const QString& id = QString()) : Data(id) {}

    static _krv::StringMixer classId() { return "HoldingItem"; }
    _krv::StringMixer getClassId() const override { return classId(); }
    bool isA(const _krv::StringMixer& id) const override { return id == classId() || Data::isA(id); }

    void hold(Data* item) { m_held = DataPointer<Data>(item); }
    Data* held() const { return m_held.get(); }

protected:
    using Data::doLoad;
    using Data::doSave;

    CaError doSave(DataTreeNode* node, QMap<QString, QString>& savedPaths) const override
    {
        const CaError error = Data::doSave(node, savedPaths);
        if (error == CaError::nullError)
            saveMember("Held", m_held.get(), node, savedPaths);
        return error;
    }

    CaError doLoad(DataTreeNode* node, QMap<QString, Data*>& loadedItems) override
    {
        CaError error = Data::doLoad(node, loadedItems);
        if (error != CaError::nullError)
            return error;
        if (DataTreeNode* member = node->getMemberNode("Held"))
            m_held = DataPointer<Data>(loadFromNode(member, loadedItems, error));
        return error;
    }

private:
    DataPointer<Data> m_held;
};

class HoldingItemFactory : public CaFactory<Data>::Factory
{
public:
    HoldingItemFactory() { Data::getFactory().registerFactory(HoldingItem::classId(), this); }
    Data* createInstance() override { return new HoldingItem; }
};

KRV_FACTORY_REGISTRATION(HoldingItemFactory)

} // namespace

TEST(PatientImporter, AScanComesInWithoutItsLocalizerImageButNeverWithoutAnotherFile)
{
    enum class Comes { Whole, WithoutLocalizer, NotAtAll };
    struct Case
    {
        const char* what;
        const char* missing;
        // Whether the export names no file for the localizer, as the export
        // wizard writes it for a file that it could not copy.
        bool unnamed;
        Comes comes;
        // "<file>: <why>", %1 the export's folder.
        QString told;
    };
    const QString absent = QString::fromLocal8Bit(std::strerror(ENOENT));
    const Case cases[] = {
        {"every file there", "", false, Comes::Whole, ""},
        {"the localizer missing", "localizer.png", false, Comes::WithoutLocalizer, "%1/scan/localizer.png: " + absent},
        {"the localizer that the export names no file for", "localizer.png", true, Comes::WithoutLocalizer,
         "the location \"SliceImage0\": the export names no file for it"},
        {"a B-scan missing", "b1.png", false, Comes::NotAtAll, "%1/scan/b1.png: " + absent},
        {"the export file missing", "scan.list", false, Comes::NotAtAll, "%1/scan/scan.list: " + absent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GuiTestSession::clearUserLogs();
        QTemporaryDir exportDir;
        const QString folder = exportDir.path() + "/Patient__1";
        ASSERT_TRUE(writeFile(folder + "/scan/scan.list", "localizer localizer.png\nbscan b0.png\nbscan b1.png\n"));
        for (const QString name : {"localizer.png", "b0.png", "b1.png"})
            ASSERT_TRUE(writeFile(folder + "/scan/" + name, "image"));
        QFile::remove(folder + "/scan/" + c.missing);
        DataPointer<Patient> patient(new Patient);
        patient->setName("Exported^Patient");
        auto* study = new Study;
        study->setId("Study_0");
        patient->addStudy(study, true);
        auto* scan = new KeyValueData("Scan");
        scan->setUri("OCTScanURI", location("file++listedscan", "$BASE_DIR$scan/scan.list"));
        scan->setUri("SliceImage0",
                     location("file++png", c.unnamed ? "" : "$BASE_DIR$scan/localizer.png"));
        scan->setUri("SliceImage1", location("file++png", "$BASE_DIR$scan/b0.png"));
        scan->setUri("SliceImage2", location("file++png", "$BASE_DIR$scan/b1.png"));
        study->addData(scan, QString(), true);
        auto* holder = new HoldingItem("Holder");
        holder->hold(scan);
        study->addData(holder, QString(), true);
        patient->setLocation(krv::URI::createFileURI("xml", folder + "/patient_1.xml"));
        ASSERT_EQ(DataIOManager::store(patient.get()), CaError::nullError);
        const FreshRepository fresh;

        PatientImporter::import(folder);

        const std::vector<DataPointer<Patient>> imported = storedPatients();
        ASSERT_EQ(imported.size(), 1u);
        const QString warning = QString::fromStdString(GuiTestSession::userLog("UWARNING"));
        const QString told = c.unnamed ? c.told : c.told.arg(folder);
        if (c.comes == Comes::NotAtAll) {
            EXPECT_EQ(itemIds(imported.front()), QStringList()) << "the scan and what holds it";
            EXPECT_EQ(filesBelow(fresh.binaryData()), QStringList());
            EXPECT_TRUE(warning.contains(QString::fromStdString(leftOut("Scan", {told})))) << warning.toStdString();
            EXPECT_TRUE(warning.contains("The item \"Study_0/Holder\" of the patient \"Exported^Patient\" was not "
                                         "imported either: it holds the item \"Study_0/Scan\" of the patient "
                                         "\"Exported^Patient\", which was not imported."))
                << warning.toStdString();
            continue;
        }
        EXPECT_EQ(itemIds(imported.front()), QStringList({"Holder", "Scan"}));
        const Data* importedScan = imported.front()->getStudy("Study_0")->getData("Scan");
        ASSERT_NE(importedScan, nullptr);
        QStringList files;
        for (const krv::URI& uri : importedScan->getUris())
            files << QDir(fresh.binaryData()).relativeFilePath(uri.path(QUrl::FullyDecoded));
        QStringList expected = {"scan/scan.list", "scan/b0.png", "scan/b1.png"};
        if (c.comes == Comes::Whole)
            expected.insert(1, "scan/localizer.png");
        EXPECT_EQ(files, expected);
        files.sort();
        EXPECT_EQ(filesBelow(fresh.binaryData()), files);
        if (c.comes == Comes::Whole) {
            EXPECT_EQ(warning, "");
        } else {
            EXPECT_TRUE(warning.contains("The scan \"Study_0/Scan\" of the patient \"Exported^Patient\" was imported "
                                         "without its localizer image, because these of its files could not be "
                                         "imported:\n"
                                         + told + "\n"))
                << warning.toStdString();
        }
    }
}
