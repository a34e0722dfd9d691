// The import of export-wizard folders: a patient exported by the export
// wizard comes back whole into another repository, nothing in the
// repositories is ever replaced, locations end inside the binary-data
// repository or are dropped, and links and damaged files are not followed.

#include "PatientImporter.h"

#include "Base/URI.h"
#include "Data/KeyValueData.h"
#include "Data/Patient.h"
#include "Data/Study.h"
#include "DataUtils/DataIterator.h"
#include "DataUtils/PatientExporter.h"
#include "GuiTestSession.h"
#include "PatientContents.h"
#include "QtPrinters.h"
#include "RepositoryFixture.h"
#include "SampleRepository.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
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
    const std::string told = GuiTestSession::userLog("UWARNING");
    for (const std::string& location : dropped)
        EXPECT_NE(told.find("\n" + location + " of Item\n"), std::string::npos) << location << "\n" << told;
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
    EXPECT_EQ(QDir(repository.path() + "/binary").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList())
        << "the copies of a patient that was not stored are removed again";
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

TEST(PatientImporter, ALocationKeepsOnlyAFileThatThisImportCopied)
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
    writeExportedPatient(folder + "/patient_1.xml",
                         {{"SliceImage0", location("file++dummy", "$BASE_DIR$item/a.tif")},
                          {"SliceImage1", location("file++dummy", "$BASE_DIR$./item//a.tif")},
                          {"SliceImage2", location("file++dummy", "$BASE_DIR$Roe_Richard/report.txt")},
                          {"SliceImage3", location("file++dummy", richardsReport)},
                          {"SliceImage4", location("file++dummy", earlier)},
                          {"SliceImage5", location("file++dummy", "$BASE_DIR$item/../Roe_Richard/report.txt")}});

    PatientImporter::import(folder);

    const std::vector<DataPointer<Patient>> imported = importedPatients(sample);
    ASSERT_EQ(imported.size(), 1u);
    const Data* item = imported.front()->getStudy("Study_0")->getData("Item");
    ASSERT_NE(item, nullptr);
    const QString copy = GuiTestSession::binaryDataRepository() + "/item_1/a.tif";
    QStringList locations;
    for (const krv::URI& uri : item->getUris())
        locations << uri.path(QUrl::FullyDecoded);
    EXPECT_EQ(locations, QStringList({copy, copy}));
    EXPECT_EQ(bytesOf(copy), "slice");
    const std::string told = GuiTestSession::userLog("UWARNING");
    for (const QString& dropped : {QStringLiteral("$BASE_DIR$Roe_Richard/report.txt"), richardsReport, earlier,
                                   QStringLiteral("$BASE_DIR$item/../Roe_Richard/report.txt")})
        EXPECT_NE(told.find("\n" + dropped.toStdString() + " of Item\n"), std::string::npos) << told;
    QFile::remove(imported.front()->location().path(QUrl::FullyDecoded));
}

#if defined(Q_OS_UNIX)
TEST(PatientImporter, FilesThatAreNotCopiedAreToldAndNeverTakenFromAnEarlierImport)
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
    std::vector<std::pair<QString, krv::URI>> uris;
    const auto addLocation = [&uris](const QString& path) {
        const QString id = QStringLiteral("SliceImage%1").arg(uris.size());
        uris.emplace_back(id, location("file++dummy", "$BASE_DIR$" + path));
    };
    for (const QString& name : names)
        addLocation("item/" + name);
    addLocation("closed/b.tif");
    writeExportedPatient(folder + "/patient_1.xml", uris);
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
    const Data* importedItem = imported.front()->getStudy("Study_0")->getData("Item");
    ASSERT_NE(importedItem, nullptr);
    QStringList kept;
    for (const krv::URI& uri : importedItem->getUris())
        kept << QDir(binary).relativeFilePath(uri.path(QUrl::FullyDecoded));
    QStringList expectedKept = {"item_1/a.tif"};
    if (!permissionsCount)
        expectedKept << "item_1/locked.tif" << "closed_1/b.tif";
    EXPECT_EQ(kept, expectedKept) << "never a file of the earlier import";
    for (const auto& file : before)
        EXPECT_EQ(bytesOf(binary + "/" + file.first), file.second) << file.first.toStdString();

    const std::string told = GuiTestSession::userLog("UWARNING");
    EXPECT_EQ(told.rfind("The export " + folder.toStdString() + "/ was imported, but not all of it.\n"
                         "These files were not imported:\n",
                         0),
              0u)
        << told;
    std::vector<std::string> reasons = {
        (item + "fifo.tif: it is no regular file").toStdString(),
        (item + "dangling.tif: it is a symbolic link, which is not followed").toStdString(),
        (item + "folder.tif: it is a folder; the folder of an item holds files only").toStdString(),
        (item + "linked.tif: it is a symbolic link, which is not followed").toStdString(),
        (folder + "/outside: it is a link to a folder, which is not followed").toStdString(),
        "$BASE_DIR$item/fifo.tif of Item",
        "$BASE_DIR$item/dangling.tif of Item",
        "$BASE_DIR$item/folder.tif of Item",
        "$BASE_DIR$item/linked.tif of Item",
    };
    if (permissionsCount) {
        reasons.push_back((item + "locked.tif: it could not be read: ").toStdString());
        reasons.push_back((folder + "/closed: the folder could not be read").toStdString());
        reasons.push_back("$BASE_DIR$item/locked.tif of Item");
        reasons.push_back("$BASE_DIR$closed/b.tif of Item");
    }
    for (const std::string& reason : reasons)
        EXPECT_NE(told.find("\n" + reason), std::string::npos) << reason << "\n" << told;
    EXPECT_EQ(GuiTestSession::userLog("UERROR"), "");
}

TEST(PatientImporter, AWriteThatFailsInTheRepositoryUndoesTheWholeImport)
{
    // Writes beyond the limit fail as on a full disk (EFBIG in place of
    // ENOSPC): unprivileged, and nothing else of the machine fills up.
    QTemporaryDir exportDir;
    const QString folder = exportDir.path() + "/Patient__1";
    ASSERT_TRUE(writeFile(folder + "/a_item/a.tif", "slice"));
    constexpr qint64 limit = 1 << 20;
    ASSERT_TRUE(writeFile(folder + "/b_item/big.bin", QByteArray(2 * limit, 'x')));
    ASSERT_TRUE(writeFile(folder + "/c_item/c.tif", "slice"));
    writeExportedPatient(folder + "/patient_1.xml",
                         {{"SliceImage0", location("file++dummy", "$BASE_DIR$a_item/a.tif")},
                          {"SliceImage1", location("file++dummy", "$BASE_DIR$b_item/big.bin")},
                          {"SliceImage2", location("file++dummy", "$BASE_DIR$c_item/c.tif")}});
    const FreshRepository fresh;
    {
        const FileSizeLimit full(limit);
        PatientImporter::import(folder);
    }

    EXPECT_EQ(filesBelow(fresh.patients()), QStringList());
    EXPECT_EQ(QDir(fresh.binaryData()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList())
        << "no folder of it stays either";
    const std::string told = GuiTestSession::userLog("UERROR");
    const QString failure = folder + "/b_item/big.bin could not be copied into the binary-data repository: ";
    EXPECT_EQ(told.rfind(failure.toStdString(), 0), 0u) << told;
    EXPECT_NE(told.find("\nThe import of " + folder.toStdString() + "/ was undone: nothing of it was kept.\n"),
              std::string::npos)
        << told;
    EXPECT_EQ(GuiTestSession::userLog("UWARNING"), "");
}
#endif
