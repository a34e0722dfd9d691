// The copies of exports that the batch import and Add Data made for a
// patient that was not stored with them: a program ended (killed) at any
// step of the copy, or a change that the user dropped. The next start keeps
// the copies that a stored patient names and removes the others, with the
// staging they were made in, and says what it removed; a clean quit leaves
// no staging. Each holds in a private repository and in one that a group
// shares (folders 2770, umask 007), where every copy is group-writable.

#include "BatchModuleFixture.h"

#include "BatchLogView.h"
#include "OCTBatchImport.h"
#include "HeldCopies.h"
#include "PatientFiles.h"
#include "RepositoryRecovery.h"

#include "FileBytes.h"
#include "GuiTestSession.h"
#include "KilledAtStep.h"
#include "LogCapture.h"
#include "ModalDriver.h"
#include "ScriptedDialogs.h"
#include "SeriesExport.h"

#include "data/OCTDecoderHeidelbergXML.h"
#include "data/OCTScan.h"
#include "view/OCTScanLoadingWidgetDataFactoryRegistration.h"

#include "AppBase/AppBase.h"
#include "Data/Patient.h"
#include "Data/Study.h"
#include "DataUtils/DataFactory.h"
#include "DataUtils/PatientStore.h"
#include "IO/DataIOManager.h"
#include "IO/FolderWalk.h"

#include <QDir>
#include <QDirIterator>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

namespace krv::oct::test {
namespace {

using krv::test::GuiTestSession;
using krv::test::ModalDriver;

const QString removedWords = QStringLiteral("Copies of exports that no patient names were removed");

// The staging folders and lock files of imports and copies in the
// repositories.
QStringList stagings()
{
    QStringList entries;
    for (const QString& folder : {GuiTestSession::patientRepository(), GuiTestSession::binaryDataRepository()}) {
        for (const QString& name :
             QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            if (name.startsWith(QLatin1String(".patient-import-")))
                entries << folder + "/" + name;
        }
    }
    return entries;
}

// Every file of the copies in the binary data repository.
QSet<QString> copiedFiles()
{
    QSet<QString> files;
    const QString binary = QDir(GuiTestSession::binaryDataRepository()).absolutePath();
    for (const QString& copy : exportCopies()) {
        QDirIterator all(binary + "/" + copy, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (all.hasNext())
            files << all.next();
    }
    return files;
}

// Every file that a stored scan names.
QSet<QString> namedFiles()
{
    QSet<QString> files;
    for (const OCTScanPtr& scan : storedScans()) {
        for (const krv::URI& uri : scan->getUris())
            files << uri.path(QUrl::FullyDecoded);
    }
    return files;
}

// What a start finds: only the copies that stored patients name, each of
// whose scans loads whole, and no staging.
void expectOnlyNamedCopiesAfterAStart(const QStringList& hiddenBefore, const std::string& told)
{
    EXPECT_EQ(stagings(), hiddenBefore) << told;
    EXPECT_EQ(copiedFiles(), namedFiles()) << told;
    for (const OCTScanPtr& scan : storedScans()) {
        EXPECT_NO_THROW(scan->ensureLoaded()) << scan->getId().toStdString();
        EXPECT_EQ(scan->getNrOfBScans(), 3u) << scan->getId().toStdString();
    }
}

// When the patient that Add Data adds to is stored.
enum class Stored { Never, Before, BeforeAndWithTheScan };

// Add Data of the export xml into a new patient, stored as stored says.
void addDataTo(const QString& xml, Stored stored)
{
    DataPointer<Patient> patient(new Patient);
    patient->setName(QStringLiteral("Doe^Jane"));
    DataPointer<Study> study(new Study);
    study->setId(QStringLiteral("DefaultStudy"));
    patient->addStudy(study.get(), true);
    if (stored != Stored::Never) {
        ASSERT_TRUE(PatientStore::store(patient).stored);
    }
    AppBase::setCurrentPatient(patient);
    AppBase::setCurrentStudy(study);
    krv::test::ScriptedDialogs dialogs;
    dialogs.choose({xml});
    ModalDriver driver;
    driver.then([](QWidget* dialog) { dialog->findChild<QPushButton*>(QStringLiteral("addButton"))->click(); })
        .then(ModalDriver::clicking("OK"))
        .then(ModalDriver::clicking(QMessageBox::Ok));
    DataPointer<Data> item(DataFactory::dataInstance(QStringLiteral("OCTScan")));
    QString name = QStringLiteral("Data_0");
    ASSERT_EQ(DataFactory::displayConfigurationDialog(item.get(), &name), CaError::nullError);
    study->addData(item.get(), name, true);
    if (stored == Stored::BeforeAndWithTheScan) {
        ASSERT_TRUE(PatientStore::store(patient).stored);
    }
}

// The same, the patient stored with the scan where store.
void addDataTo(const QString& xml, bool store)
{
    addDataTo(xml, store ? Stored::BeforeAndWithTheScan : Stored::Before);
}

// How the repository's folders are shared.
enum class Sharing { Private, Group };

class EndedCopies : public BatchModuleTest, public ::testing::WithParamInterface<Sharing>
{
protected:
    // A repository shared as the user guide advises: folders 2770 with the
    // set-group-ID bit, umask 007, so that every copy is group-writable.
    void SetUp() override
    {
        if (GetParam() != Sharing::Group)
            return;
        for (const QString& folder : repositoryFolders()) {
            struct stat status;
            ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &status), 0);
            m_modes << (status.st_mode & 07777);
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 02770), 0);
        }
        m_umask = ::umask(007);
    }
    void TearDown() override
    {
        if (GetParam() != Sharing::Group)
            return;
        ::umask(m_umask);
        for (int i = 0; i < m_modes.size(); ++i)
            ::chmod(QFile::encodeName(repositoryFolders().at(i)).constData(), m_modes.at(i));
    }
    // The export of one volume of three B-scans with the series id, in a
    // folder of its own below the export root; its xml.
    QString exportOfOneVolume(const QString& id) const
    {
        SeriesSpec volume(id);
        volume.bScans = 3;
        const QString exportFolder = exportRoot() + "/added";
        EXPECT_TRUE(QDir().mkpath(exportFolder));
        return writeSeriesExport(exportFolder, {volume}).xmlPath;
    }

    static QStringList repositoryFolders()
    {
        return {GuiTestSession::patientRepository(), GuiTestSession::binaryDataRepository()};
    }

    // Add Data's dialog of OCT scans, as the program registers it.
    static void SetUpTestSuite()
    {
        createOCTDecoderHeidelbergXMLFactory();
        createOCTScanFactory();
        createOCTScanLoadingWidgetFactory();
        linkDataToWidget("OCTScan", "OCTScanLoadingWidget", "OCT Image", 2, "");
    }

    // What the earlier steps left goes; the folders stay.
    static void emptyRepositories(const QStringList& keep)
    {
        for (const QString& file : patientFiles())
            EXPECT_TRUE(QFile::remove(GuiTestSession::patientRepository() + "/" + file));
        const QDir binary(GuiTestSession::binaryDataRepository());
        for (const QFileInfo& entry : binary.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
            if (!keep.contains(entry.absoluteFilePath())) {
                EXPECT_TRUE(entry.isDir() ? QDir(entry.filePath()).removeRecursively()
                                          : QFile::remove(entry.filePath()));
            }
        }
    }

    // The start of the program, and what it logged.
    static std::string start()
    {
        const krv::test::LogCapture warnings("WARNING");
        const krv::test::LogCapture errors("ERROR");
        RepositoryRecovery::run();
        return warnings.text() + errors.text();
    }

private:
    QList<mode_t> m_modes;
    mode_t m_umask = 0;
};

std::string sharingName(const ::testing::TestParamInfo<Sharing>& info)
{
    return info.param == Sharing::Private ? "Private" : "SharedByAGroup";
}

// A batch import of three exports of two patients, killed at each of its
// steps in turn: the copies of the export at work when it was killed stay
// after the next start only where their patient was stored with them.
TEST_P(EndedCopies, ABatchImportKilledAtAnyStepLeavesOnlyTheCopiesOfStoredPatientsAfterTheNextStart)
{
    writeExport("three/a", {"Jane", "Doe", {1961, 4, 23}, "1"});
    writeExport("three/b", {"John", "Roe", {1970, 1, 1}, "2"});
    writeExport("three/c", {"Jane", "Doe", {1961, 4, 23}, "3"});
    const QString folder = exportRoot() + "/three";
    BatchLogView log;
    const auto import = [&] {
        const krv::OpenFolder chosen = krv::FolderWalk::openChosen(folder, nullptr);
        bool cancelled = false;
        OCTBatchImport batch(log);
        for (const OCTBatchImport::ExportFile& file :
             OCTBatchImport::collectExportFiles(chosen, [] { return false; }, cancelled, {}))
            batch.importFile(chosen, file, QStringLiteral("DefaultStudy"));
    };
    const QStringList hiddenBefore = stagings();
    QStringList steps;
    for (int step = 1;; ++step) {
        emptyRepositories(hiddenBefore);
        const QString at = krv::test::runKilledAtStep(import, step);
        if (at.isEmpty())
            break;
        steps << at;
        SCOPED_TRACE(QStringLiteral("killed at step %1: %2").arg(step).arg(at).toStdString());
        const std::string told = start();
        expectOnlyNamedCopiesAfterAStart(hiddenBefore, told);
        // Killed once its copies were in place, before its patient was
        // stored: the start removed them, and says so.
        if (at == QLatin1String(scansAdded) || at == QLatin1String("copies: placed")) {
            EXPECT_NE(told.find(removedWords.toStdString()), std::string::npos) << told;
        }
    }
    // Each of the three exports was killed at each step.
    for (const char* step : {"import: lock taken", "copies: journal written", "import: data folder moved",
                             "copies: placed", scansAdded, "batch import: patient stored", "copies: journal removed"})
        EXPECT_EQ(steps.count(step), 3) << step << "\n" << steps.join('\n').toStdString();
    // Run whole, everything stays, and the start finds nothing to do.
    EXPECT_EQ(storedScans().size(), 3);
    const std::string told = start();
    EXPECT_EQ(told.find(removedWords.toStdString()), std::string::npos) << told;
    expectOnlyNamedCopiesAfterAStart(hiddenBefore, told);
    EXPECT_EQ(storedScans().size(), 3);
}

// Add Data of an export into a stored patient, killed at each step of its
// copy, or ended whole with the patient stored or with the change dropped
// (the program ends without storing it, as after "Exit without storing"):
// after the next start the copies stay only when the patient was stored
// with the scan.
TEST_P(EndedCopies, AddDataKilledAtAnyStepOrDroppedLeavesOnlyTheCopiesOfAStoredScanAfterTheNextStart)
{
    const QString xml = exportOfOneVolume(QStringLiteral("77"));
    const auto addData = [&xml](bool store) { return [&xml, store] { addDataTo(xml, store); }; };
    const QStringList hiddenBefore = stagings();
    QStringList steps;
    for (int step = 1;; ++step) {
        emptyRepositories(hiddenBefore);
        const QString at = krv::test::runKilledAtStep(addData(true), step);
        if (at.isEmpty())
            break;
        steps << at;
        SCOPED_TRACE(QStringLiteral("killed at step %1: %2").arg(step).arg(at).toStdString());
        const std::string told = start();
        expectOnlyNamedCopiesAfterAStart(hiddenBefore, told);
        // The patient's store ends the staging: killed in that end, the
        // scan was stored with its copies.
        EXPECT_EQ(namedFiles().isEmpty(), !steps.contains("copies: ended by the store")) << "killed before the store";
    }
    EXPECT_TRUE(steps.contains("copies: placed")) << steps.join('\n').toStdString();
    EXPECT_TRUE(steps.contains("copies: journal removed")) << steps.join('\n').toStdString();

    for (const bool store : {false, true}) {
        SCOPED_TRACE(store ? "stored" : "dropped");
        emptyRepositories(hiddenBefore);
        EXPECT_TRUE(krv::test::runKilledAtStep(addData(store), "no such step").isEmpty());
        EXPECT_EQ(exportCopies().size(), 1) << "the copies wait in place for the patient's store";
        const std::string told = start();
        expectOnlyNamedCopiesAfterAStart(hiddenBefore, told);
        EXPECT_EQ(storedScans().size(), store ? 1 : 0);
        EXPECT_EQ(exportCopies().size(), store ? 1 : 0);
        EXPECT_EQ(told.find(removedWords.toStdString()) != std::string::npos, !store) << told;
    }
}

// While a patient file of the repository cannot be read, it may name the
// copies of an ended Add Data: each start keeps them with their journal and
// says where they lie, until a start can read every patient file and
// removes what none names.
TEST_P(EndedCopies, CopiesThatAnUnreadablePatientFileMayNameStayAndEachStartSaysWhereTheyLie)
{
    const QString xml = exportOfOneVolume(QStringLiteral("78"));
    const QStringList hiddenBefore = stagings();
    emptyRepositories(hiddenBefore);
    EXPECT_TRUE(krv::test::runKilledAtStep([&xml] { addDataTo(xml, Stored::Never); }, "no such step").isEmpty());
    ASSERT_EQ(exportCopies().size(), 1);
    const QString copies = QDir(GuiTestSession::binaryDataRepository()).absolutePath() + "/" + exportCopies().first();
    const QString damaged = GuiTestSession::patientRepository() + "/damaged.xml";
    krv::test::writeBytes(damaged, "<Patient>\n</Study>\n");

    for (int starts = 1; starts <= 2; ++starts) {
        SCOPED_TRACE(starts);
        const std::string told = start();
        EXPECT_NE(told.find("were kept with their journal"), std::string::npos) << told;
        EXPECT_NE(told.find(damaged.toStdString()), std::string::npos) << told;
        EXPECT_NE(told.find("The copies lie in:\n" + copies.toStdString()), std::string::npos) << told;
        EXPECT_EQ(exportCopies().size(), 1);
    }
    ASSERT_TRUE(QFile::remove(damaged));
    const std::string told = start();
    EXPECT_NE(told.find(removedWords.toStdString()), std::string::npos) << told;
    EXPECT_TRUE(exportCopies().isEmpty());
    EXPECT_EQ(stagings(), hiddenBefore);
}

// Add Data into a stored patient: the patient's store ends the staging of
// the copies at once, and a quit (after the store, or after the change was
// dropped, as after "Exit without storing") leaves no staging either, and
// only the copies that the stored patient names; the next start finds
// nothing to remove.
TEST_P(EndedCopies, AddDataLeavesNoStagingAfterItsPatientsStoreOrAQuit)
{
    const QString xml = exportOfOneVolume(QStringLiteral("79"));
    const QStringList hiddenBefore = stagings();
    const struct
    {
        const char* name;
        bool store;
        bool quit;
    } cases[] = {{"stored", true, false}, {"stored, then a quit", true, true}, {"dropped, then a quit", false, true}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        emptyRepositories(hiddenBefore);
        EXPECT_TRUE(krv::test::runKilledAtStep(
                        [&] {
                            addDataTo(xml, each.store);
                            if (each.quit)
                                HeldCopies::endAll();
                        },
                        "no such step")
                        .isEmpty());
        EXPECT_EQ(stagings(), hiddenBefore);
        EXPECT_EQ(exportCopies().size(), each.store ? 1 : 0);
        const std::string told = start();
        EXPECT_EQ(told.find(removedWords.toStdString()), std::string::npos) << told;
        expectOnlyNamedCopiesAfterAStart(hiddenBefore, told);
    }
}

// In a repository that a group shares, another member may put a file into
// this user's copy of a dropped change: every start removes only the
// entries that the copy's journal recorded, keeps the member's file with
// the folder that holds it, and says so in a box that names it and what to
// do; once the file is moved out, the next start removes the rest. Another
// member's staging beside it is that member's: no start removes it or
// logs an error about it.
TEST_P(EndedCopies, WhatAnotherMemberPutIntoTheCopiesOrStagedIsLeftAndToldAtEveryStart)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give an entry to another user";
    const QString xml = exportOfOneVolume(QStringLiteral("80"));
    const QStringList hiddenBefore = stagings();
    emptyRepositories(hiddenBefore);
    EXPECT_TRUE(krv::test::runKilledAtStep([&] { addDataTo(xml, false); }, "no such step").isEmpty());
    ASSERT_EQ(exportCopies().size(), 1);
    const QString copy = QDir(GuiTestSession::binaryDataRepository()).absolutePath() + "/" + exportCopies().first();
    const QString planted = copy + "/member.txt";
    krv::test::writeBytes(planted, "a member's notes");
    ASSERT_EQ(::chown(QFile::encodeName(planted).constData(), 65534, 65534), 0);
    const QString othersStaging =
        GuiTestSession::patientRepository() + "/.patient-import-0b6a1e8c-2d1f-4c8e-9a57-3f0e7d6c5b4a";
    ASSERT_TRUE(QDir().mkpath(othersStaging + "/patients"));
    krv::test::writeBytes(othersStaging + ".lock", "");
    for (const QString& entry : {othersStaging + "/patients", othersStaging, othersStaging + ".lock"})
        ASSERT_EQ(::chown(QFile::encodeName(entry).constData(), 65534, 65534), 0);

    for (int starts = 1; starts <= 2; ++starts) {
        SCOPED_TRACE(starts);
        GuiTestSession::clearUserLogs();
        const krv::test::LogCapture errors("ERROR");
        const krv::test::LogCapture infos("INFO");
        start();
        const std::string box = GuiTestSession::userLog("UWARNING");
        EXPECT_NE(box.find(planted.toStdString() + ": it belongs to another user"), std::string::npos) << box;
        EXPECT_NE(box.find("Move each entry named out of the folder"), std::string::npos) << box;
        EXPECT_EQ(errors.text().find(othersStaging.toStdString()), std::string::npos) << errors.text();
        const std::string info = infos.text();
        EXPECT_EQ(std::count(info.begin(), info.end(), '\n'), 1) << info;
        EXPECT_NE(info.find(othersStaging.toStdString()), std::string::npos) << info;
        QStringList left;
        QDirIterator all(copy, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (all.hasNext())
            left << all.next();
        EXPECT_EQ(left, QStringList{planted}) << "the copy's own files went, the member's stays";
        EXPECT_TRUE(QFileInfo::exists(othersStaging + "/patients"));
        EXPECT_TRUE(QFileInfo::exists(othersStaging + ".lock"));
    }
    ASSERT_TRUE(QFile::remove(planted));
    GuiTestSession::clearUserLogs();
    start();
    EXPECT_EQ(GuiTestSession::userLog("UWARNING"), "");
    EXPECT_TRUE(exportCopies().isEmpty());
    const QStringList othersEntries{othersStaging, othersStaging + ".lock"};
    EXPECT_EQ(stagings(), hiddenBefore + othersEntries);
    EXPECT_TRUE(QDir(othersStaging).removeRecursively());
    EXPECT_TRUE(QFile::remove(othersStaging + ".lock"));
}

// Remove Patient of a patient stored with the scan that Add Data copied,
// killed once its patient file was deleted, while its binary data folder is
// away: the start's box says that the patient file was deleted already, not
// that nothing was; neither that start nor the one that finishes the
// removal once the folder is back calls the stored scan's files copies made
// for a patient that was not stored.
TEST_P(EndedCopies, ARemovalKilledAfterThePatientFileWentIsToldAsSuchAndItsScanNotAsACopy)
{
    const QString xml = exportOfOneVolume(QStringLiteral("81"));
    const QStringList hiddenBefore = stagings();
    emptyRepositories(hiddenBefore);
    EXPECT_TRUE(
        krv::test::runKilledAtStep([&] { addDataTo(xml, Stored::BeforeAndWithTheScan); }, "no such step").isEmpty());
    ASSERT_EQ(exportCopies().size(), 1);
    const QList<DataPointer<Patient>> stored = storedPatients();
    ASSERT_EQ(stored.size(), 1);
    const DataPointer<Patient> patient = stored.first();
    ASSERT_EQ(krv::test::runKilledAtStep([&patient] { PatientFiles::remove(patient); }, "removal: patient file removed"),
              "removal: patient file removed");
    ASSERT_TRUE(patientFiles().isEmpty());
    const QString binary = GuiTestSession::binaryDataRepository();
    const QString away = exportRoot() + "/binary-away";
    ASSERT_TRUE(QDir().rename(binary, away));

    GuiTestSession::clearUserLogs();
    const std::string waiting = start();
    const std::string box = GuiTestSession::userLog("UWARNING");
    EXPECT_NE(box.find("its patient file was deleted already"), std::string::npos) << box;
    EXPECT_EQ(box.find("nothing of it was deleted"), std::string::npos) << box;
    EXPECT_EQ(waiting.find("for a patient that was not stored"), std::string::npos) << waiting;

    ASSERT_TRUE(QDir(binary).removeRecursively());
    ASSERT_TRUE(QDir().rename(away, binary));
    const std::string finished = start();
    EXPECT_NE(finished.find("was finished"), std::string::npos) << finished;
    EXPECT_EQ(finished.find("for a patient that was not stored"), std::string::npos) << finished;
    EXPECT_TRUE(exportCopies().isEmpty());
    EXPECT_EQ(stagings(), hiddenBefore);
}

INSTANTIATE_TEST_SUITE_P(Repositories, EndedCopies, ::testing::Values(Sharing::Private, Sharing::Group),
                         sharingName);

} // namespace
} // namespace krv::oct::test
