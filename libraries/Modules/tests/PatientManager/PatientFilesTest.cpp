// What a patient has on disk: storing it tells the user of a failure, and
// removing it takes its file and binary data and nothing of anybody else.

#include "PatientFiles.h"

#include "Base/Settings.h"
#include "Base/URI.h"
#include "Data/KeyValueData.h"
#include "Data/Patient.h"
#include "Data/Study.h"
#include "DataUtils/PatientStore.h"
#include "FileSizeLimit.h"
#include "FolderState.h"
#include "GuiTestSession.h"
#include "FolderTakenAtUse.h"
#include "HoldingChild.h"
#include "IO/DataIOManager.h"
#include "IO/DataTreeIO.h"
#include "IO/LockFile.h"
#include "IO/NamedRepositories.h"
#include "IO/RepositoryFolders.h"
#include "IO/RepositoryPlace.h"
#include "KilledAtStep.h"
#include "LogCapture.h"
#include "ModalDriver.h"
#include "OwnFolderWords.h"
#include "PatientContents.h"
#include "QtPrinters.h"
#include "RepositoryFixture.h"
#include "RepositoryRecovery.h"
#include "SampleRepository.h"
#include "ScopedMount.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <map>
#include <memory>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

using krv::test::GuiTestSession;
using krv::test::RepositorySwitch;
using krv::test::SampleRepository;

using krv::test::bytesOf;
using krv::test::writeFile;

namespace {

// Every file and link below the repositories with its bytes, but for the
// store lock, which the first store or removal makes and which stays.
std::map<QString, QByteArray> repositoryContents()
{
    std::map<QString, QByteArray> contents;
    for (const QString& folder : {GuiTestSession::patientRepository(), GuiTestSession::binaryDataRepository()}) {
        QDirIterator entries(folder, QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
        while (entries.hasNext()) {
            const QString path = entries.next();
            if (QFileInfo(path).fileName() == DataIOManager::storeLockName())
                continue;
            contents[path] = QFileInfo(path).isSymLink() ? "-> " + QFileInfo(path).symLinkTarget().toUtf8()
                                                         : bytesOf(path);
        }
    }
    return contents;
}

krv::URI fileLocation(const QString& path)
{
    return krv::URI::createFileURI("text", path);
}

// An item of the study that names path, held in memory only.
void addItemNaming(Study* study, const QString& id, const QString& path)
{
    auto* item = new KeyValueData(id);
    EXPECT_EQ(item->setUri("FileURI", fileLocation(path)), CaError::nullError) << id.toStdString();
    study->addData(item, QString(), true);
}

TEST(PatientFiles, RemovingAPatientTakesItsFileAndBinaryDataAndNothingElse)
{
    const SampleRepository sample;
    const DataPointer<Patient> jane = sample.jane();
    const QString janesFile = SampleRepository::file(jane);
    QStringList janesFiles;
    for (const QString& file : sample.binaryFiles()) {
        if (file.contains("/Doe_Jane/"))
            janesFiles << file;
    }
    ASSERT_EQ(janesFiles.size(), 6);

    // What Jane names but is not hers: another patient's binary file and
    // patient file, a file outside the repositories, a link in the
    // binary-data repository to such a file, a file of a folder that also
    // holds a file she does not name.
    QTemporaryDir outside;
    const QString outsideFile = outside.filePath("elsewhere.txt");
    ASSERT_TRUE(writeFile(outsideFile, "not in the repository\n"));
    const QString link = GuiTestSession::binaryDataRepository() + "/Links/elsewhere.txt";
    QDir().mkpath(QFileInfo(link).path());
    ASSERT_TRUE(QFile::link(outsideFile, link));
    const QString sharedFolderFile = GuiTestSession::binaryDataRepository() + "/Shared/hers.bin";
    const QString neighbour = GuiTestSession::binaryDataRepository() + "/Shared/unnamed.bin";
    ASSERT_TRUE(writeFile(sharedFolderFile, "hers\n"));
    ASSERT_TRUE(writeFile(neighbour, "nobody's\n"));
    Study* study = SampleRepository::study(jane, "Study_1");
    ASSERT_NE(study, nullptr);
    addItemNaming(study, "RichardsReport", GuiTestSession::binaryDataRepository() + "/Roe_Richard/report.txt");
    addItemNaming(study, "RichardsFile", SampleRepository::file(sample.richard()));
    addItemNaming(study, "Outside", outsideFile);
    addItemNaming(study, "Link", link);
    addItemNaming(study, "InSharedFolder", sharedFolderFile);
    // Named only in the stored file: the item left the patient in memory.
    study->removeData(study->getData("Notes"));

    std::map<QString, QByteArray> expected = repositoryContents();
    for (const QString& file : janesFiles + QStringList{janesFile, sharedFolderFile})
        ASSERT_EQ(expected.erase(file), 1u) << file.toStdString();

    EXPECT_TRUE(PatientFiles::remove(jane));

    EXPECT_EQ(repositoryContents(), expected);
    EXPECT_EQ(bytesOf(outsideFile), "not in the repository\n");
    EXPECT_FALSE(QFileInfo::exists(GuiTestSession::binaryDataRepository() + "/Doe_Jane")) << "emptied folder";
    EXPECT_TRUE(QFileInfo::exists(GuiTestSession::binaryDataRepository() + "/Shared"));
    EXPECT_TRUE(QFileInfo(GuiTestSession::binaryDataRepository()).isDir());
    EXPECT_TRUE(QFileInfo(GuiTestSession::patientRepository()).isDir());
    EXPECT_EQ(GuiTestSession::userLog("UERROR"), "");
}

// Another program, in a process of its own, stores Jane: it has compared
// her file and holds the store lock, and writes when told to. This program
// removes her meanwhile.
TEST(PatientFiles, ARemovalBesideAnotherProgramsStoreRemovesNothingThatTheStoreKeeps)
{
    const SampleRepository sample;
    const DataPointer<Patient> jane = sample.jane();
    const QString janesFile = SampleRepository::file(jane);
    krv::test::HoldingChild other([&](const krv::test::HoldingChild::Report& report) {
        DataPointer<Patient> copy;
        if (DataIOManager::loadPatient(jane->location(), copy) != CaError::nullError)
            return false;
        copy->setName("Doe^Janet");
        krv::LockFile store(GuiTestSession::patientRepository(), DataIOManager::storeLockName());
        const bool holding = store.lockExclusive(std::chrono::milliseconds(0))
                             && copy->storedFile().compareWith(janesFile) == krv::FileIdentity::Comparison::Same;
        report(holding ? 'h' : '!');
        return holding && DataIOManager::store(copy.get()) == CaError::nullError;
    });
    ASSERT_EQ(other.report(), 'h') << "the other program could not begin its store";
    const std::map<QString, QByteArray> binaryBefore = [] {
        std::map<QString, QByteArray> contents = repositoryContents();
        for (auto entry = contents.begin(); entry != contents.end();)
            entry = entry->first.startsWith(GuiTestSession::patientRepository()) ? contents.erase(entry) : ++entry;
        return contents;
    }();

    // The other program goes on a little later, whatever the removal does
    // meanwhile.
    std::thread release([&other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        other.letGo();
    });
    const bool removed = PatientFiles::remove(jane);
    release.join();

    ASSERT_TRUE(other.finished()) << "the other program's store failed";
    EXPECT_FALSE(removed);
    const std::string reported = GuiTestSession::userLog("UERROR");
    EXPECT_NE(reported.find("was changed by another program"), std::string::npos) << reported;
    EXPECT_NE(reported.find("nothing was removed"), std::string::npos) << reported;
    DataPointer<Patient> onDisk;
    ASSERT_EQ(DataIOManager::loadPatient(jane->location(), onDisk), CaError::nullError);
    EXPECT_EQ(onDisk->getName(), "Doe^Janet") << "the other program's store stays";
    for (const auto& [path, bytes] : binaryBefore)
        EXPECT_EQ(bytesOf(path), bytes) << path.toStdString() << ": a file the stored patient names went";
}

TEST(PatientFiles, AFileAnotherStoredPatientNamesStays)
{
    const SampleRepository sample;
    // A copy of Jane's file made by hand: both name the same binary files.
    const QString copy = GuiTestSession::patientRepository() + "/copy_of_jane.xml";
    ASSERT_TRUE(QFile::copy(SampleRepository::file(sample.jane()), copy));
    const std::map<QString, QByteArray> before = repositoryContents();

    EXPECT_TRUE(PatientFiles::remove(sample.jane()));

    std::map<QString, QByteArray> expected = before;
    expected.erase(SampleRepository::file(sample.jane()));
    EXPECT_EQ(repositoryContents(), expected);
    DataPointer<Patient> stillWhole;
    ASSERT_EQ(DataIOManager::loadPatient(krv::URI::createFileURI("xml", copy), stillWhole), CaError::nullError);
    EXPECT_EQ(stillWhole->studyCount(), 2);
}

// Which files other patients name is asked of the removed patient's own
// repository, whatever the settings name by the time of the removal: a
// listing of the folders named now would find nobody naming the files.
struct SettingsAtRemoval
{
    const char* name;
    bool otherPatientFolder;
    bool otherBinaryDataFolder;
};

class RemovalWhileTheSettingsName : public ::testing::TestWithParam<SettingsAtRemoval>
{
};

TEST_P(RemovalWhileTheSettingsName, KeepsTheFilesAnotherPatientOfItsRepositoryNames)
{
    const SettingsAtRemoval& c = GetParam();
    const SampleRepository sample;
    const QString copy = GuiTestSession::patientRepository() + "/copy_of_jane.xml";
    ASSERT_TRUE(QFile::copy(SampleRepository::file(sample.jane()), copy));
    const std::map<QString, QByteArray> before = repositoryContents();
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const RepositorySwitch named(
        c.otherPatientFolder ? elsewhere.filePath("patients") : GuiTestSession::patientRepository(),
        c.otherBinaryDataFolder ? elsewhere.filePath("binary") : GuiTestSession::binaryDataRepository());

    EXPECT_TRUE(PatientFiles::remove(sample.jane()));

    std::map<QString, QByteArray> expected = before;
    expected.erase(SampleRepository::file(sample.jane()));
    EXPECT_EQ(repositoryContents(), expected);
    for (const char* folder : {"patients", "binary"})
        EXPECT_EQ(QDir(elsewhere.filePath(folder)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList())
            << folder << ": nothing is made in the folders the settings name";
}

INSTANTIATE_TEST_SUITE_P(Settings, RemovalWhileTheSettingsName,
                         ::testing::Values(SettingsAtRemoval{"AnotherPatientFolder", true, false},
                                           SettingsAtRemoval{"AnotherBinaryDataFolder", false, true},
                                           SettingsAtRemoval{"BothElsewhere", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Which files other patients name is asked of every patient folder that the
// user named together with the binary data folder, whichever path its
// patients name the files by: the binary data folder's own, a link to it,
// the folder bound at another place. Where such a patient folder cannot be
// listed, nobody can tell which of her files its patients name: the user is
// asked, with that folder named, whether it is gone for good; answered No,
// they all stay.
TEST(PatientFiles, FilesThatAPatientOfAnotherPatientFolderSharingItsBinaryDataNamesStay)
{
    enum class Other { NamesByItsPath, NamesThroughALink, NamesThroughABindMount, Gone, MayNotBeListed };
    struct Case
    {
        const char* what;
        Other other;
    };
    const Case cases[] = {
        {"its patient names one of her files by the binary data folder's path", Other::NamesByItsPath},
        {"its patient names one of her files through a link to the folder", Other::NamesThroughALink},
        {"its patient names one of her files through the folder bound elsewhere", Other::NamesThroughABindMount},
        {"it went, and cannot be listed", Other::Gone},
        {"it may not be listed", Other::MayNotBeListed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.other == Other::MayNotBeListed && ::geteuid() == 0) {
            std::cout << "Skipped as root, who may list any folder: " << c.what << std::endl;
            continue;
        }
        GuiTestSession::clearUserLogs();
        // What the user named in the cases before is not this case's.
        krv::Settings::remove(krv::NamedRepositories::recordKey());
        krv::RepositoryFolders::forgetRepositoryFolders();
        const SampleRepository sample;
        const DataPointer<Patient> jane = sample.jane();
        const QString binaryData = GuiTestSession::binaryDataRepository();
        const QString notes = binaryData + "/Doe_Jane/notes.txt";
        ASSERT_TRUE(sample.binaryFiles().contains(notes));
        QTemporaryDir elsewhere;
        ASSERT_TRUE(elsewhere.isValid());
        const QString others = elsewhere.filePath("OtherPatients");
        QString reached = binaryData;
        krv::test::ScopedMount bound;
        if (c.other == Other::NamesThroughALink) {
            reached = elsewhere.filePath("link");
            ASSERT_TRUE(QFile::link(binaryData, reached));
        } else if (c.other == Other::NamesThroughABindMount) {
            reached = elsewhere.filePath("mounted");
            ASSERT_TRUE(QDir().mkpath(reached));
            bound = krv::test::ScopedMount::bind(binaryData, reached);
            if (!bound.mounted()) {
                std::cout << "Skipped: " << c.what << ": " << bound.reason().toStdString() << std::endl;
                continue;
            }
        }
        // Named once with the same binary data folder, and a patient stored
        // there that names one of her files; then her patient folder named
        // again.
        {
            const RepositorySwitch named(others, binaryData);
            krv::RepositoryFolders::checkRepositoryFolders();
            DataPointer<Patient> other(new Patient);
            other->setName("Other^Patient");
            auto* study = new Study;
            study->setId("Study_0");
            other->addStudy(study, true);
            addItemNaming(study, "SharedNotes", reached + "/Doe_Jane/notes.txt");
            ASSERT_EQ(DataIOManager::storePatient(other), CaError::nullError);
            ASSERT_TRUE(other->location().path(QUrl::FullyDecoded).startsWith(others + "/"));
        }
        krv::RepositoryFolders::checkRepositoryFolders();
        const bool unread = c.other == Other::Gone || c.other == Other::MayNotBeListed;
        if (c.other == Other::Gone) {
            ASSERT_TRUE(QDir().rename(others, others + "-away"));
        }
        if (c.other == Other::MayNotBeListed) {
            ASSERT_EQ(::chmod(QFile::encodeName(others).constData(), 0), 0);
        }
        std::map<QString, QByteArray> expected = repositoryContents();
        ASSERT_EQ(expected.erase(SampleRepository::file(jane)), 1u);
        for (const QString& file : sample.binaryFiles()) {
            if (file.contains("/Doe_Jane/") && file != notes && !unread) {
                ASSERT_EQ(expected.erase(file), 1u) << file.toStdString();
            }
        }

        // The user is asked whether that folder went for good, and says it
        // did not: every file of hers stays.
        std::string asked;
        {
            krv::test::ModalDriver driver;
            if (unread) {
                driver.thenOnMessageBox([&asked](QWidget* box) {
                    asked = (krv::test::ModalDriver::messageText(box) + "\n"
                             + qobject_cast<QMessageBox*>(box)->informativeText())
                                .toStdString();
                    krv::test::ModalDriver::click(box, QMessageBox::No);
                });
            }
            EXPECT_TRUE(PatientFiles::remove(jane));
            EXPECT_EQ(driver.pending(), 0);
        }

        ::chmod(QFile::encodeName(others).constData(), 0700);
        EXPECT_EQ(repositoryContents(), expected) << "her file and those of her files that nobody else names";
        if (unread) {
            EXPECT_EQ(asked.rfind("Is the patient folder '" + others.toStdString() + "' gone for good?", 0), 0u)
                << asked;
            EXPECT_NE(asked.find("The patient \"Doe^Jane\" was removed, but its binary data were kept"),
                      std::string::npos)
                << asked;
        }
        EXPECT_EQ(GuiTestSession::userLog("UWARNING"), "");
        EXPECT_EQ(GuiTestSession::userLog("UERROR"), "");
    }
}

// Files that patients name through a link to the binary data folder that was
// removed since (a member's link in the home folder): the path leads
// nowhere. Her own such file stays where the user never named the folder by
// the link, and the box says why; where the user did, the record knows it is
// the folder, and it goes with her other files. A file of hers that another
// patient names through the removed link stays, whatever else goes.
TEST(PatientFiles, FilesNamedThroughALinkRemovedSince)
{
    enum class Through { Hers, HersNamedBefore, Another };
    struct Case
    {
        const char* what;
        Through through;
    };
    const Case cases[] = {
        {"one of her files, the link never named", Through::Hers},
        {"one of her files, the folder named by the link before", Through::HersNamedBefore},
        {"one of her files, by another patient", Through::Another},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GuiTestSession::clearUserLogs();
        krv::Settings::remove(krv::NamedRepositories::recordKey());
        krv::RepositoryFolders::forgetRepositoryFolders();
        const SampleRepository sample;
        const DataPointer<Patient> jane = sample.jane();
        const QString binaryData = GuiTestSession::binaryDataRepository();
        const QString notes = binaryData + "/Doe_Jane/notes.txt";
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const QString link = home.filePath("lab");
        ASSERT_TRUE(QFile::link(binaryData, link));
        const QString throughLink = link + "/Doe_Jane/notes.txt";
        if (c.through == Through::HersNamedBefore) {
            const RepositorySwitch named(GuiTestSession::patientRepository(), link);
            krv::RepositoryFolders::checkRepositoryFolders();
        }
        krv::RepositoryFolders::checkRepositoryFolders();
        DataPointer<Patient> other;
        if (c.through == Through::Another) {
            other = new Patient;
            other->setName("Other^Patient");
            auto* study = new Study;
            study->setId("Study_0");
            other->addStudy(study, true);
            addItemNaming(study, "SharedNotes", throughLink);
            ASSERT_EQ(DataIOManager::storePatient(other), CaError::nullError);
        } else {
            // Named so by an earlier version, which wrote the link's path.
            Study* study = SampleRepository::study(jane, "Study_1");
            ASSERT_NE(study, nullptr);
            study->removeData(study->getData("Notes"));
            addItemNaming(study, "Notes", throughLink);
            ASSERT_EQ(DataIOManager::storePatient(jane), CaError::nullError);
        }
        ASSERT_TRUE(QFile::remove(link));
        const bool stays = c.through != Through::HersNamedBefore;
        std::map<QString, QByteArray> expected = repositoryContents();
        ASSERT_EQ(expected.erase(SampleRepository::file(jane)), 1u);
        for (const QString& file : sample.binaryFiles()) {
            if (file.contains("/Doe_Jane/") && (file != notes || !stays)) {
                ASSERT_EQ(expected.erase(file), 1u) << file.toStdString();
            }
        }

        EXPECT_TRUE(PatientFiles::remove(jane));

        EXPECT_EQ(repositoryContents(), expected);
        const std::string told = GuiTestSession::userLog("UWARNING");
        if (c.through == Through::Hers) {
            EXPECT_NE(told.find("a folder on their path is not there or could not be looked at"), std::string::npos)
                << told;
            EXPECT_NE(told.find((throughLink + ": " + link + ": ").toStdString()), std::string::npos) << told;
        } else {
            EXPECT_EQ(told, "");
        }
        EXPECT_EQ(GuiTestSession::userLog("UERROR"), "");
        if (other)
            QFile::remove(other->location().path(QUrl::FullyDecoded));
    }
}

// A patient read again keeps the binary data folder it had, whatever the
// user named with its patient folder since: read again into the object the
// program holds, and read again by its store, which lets go of the copy here
// once another program changed the file.
TEST(PatientFiles, APatientReadAgainKeepsTheBinaryDataFolderItHad)
{
    enum class ReadAgain { IntoTheSameObject, ByTheStoreThatLetsGoOfIt };
    const std::pair<const char*, ReadAgain> cases[] = {
        {"read into the same object", ReadAgain::IntoTheSameObject},
        {"read by the store that lets go of the copy", ReadAgain::ByTheStoreThatLetsGoOfIt},
    };
    for (const auto& [what, readAgain] : cases) {
        SCOPED_TRACE(what);
        const QString binaryData = GuiTestSession::binaryDataRepository();
        // A patient with no file of its own yet: its binary data folder is
        // the one named with its patient folder when it was read.
        DataPointer<Patient> stored(new Patient);
        stored->setName("Fresh^Patient");
        ASSERT_EQ(DataIOManager::storePatient(stored), CaError::nullError);
        DataPointer<Patient> held;
        ASSERT_EQ(DataIOManager::loadPatient(stored->location(), held), CaError::nullError);
        ASSERT_EQ(held->place().folder(krv::RepositoryPlace::Part::BinaryData), binaryData);

        QTemporaryDir elsewhere;
        ASSERT_TRUE(elsewhere.isValid());
        const RepositorySwitch named(GuiTestSession::patientRepository(), elsewhere.filePath("BinaryData"));
        krv::RepositoryFolders::checkRepositoryFolders();
        // Another program's store of it.
        DataPointer<Patient> other;
        ASSERT_EQ(DataIOManager::loadPatient(stored->location(), other), CaError::nullError);
        other->setName("Fresh^Changed");
        ASSERT_EQ(DataIOManager::storePatient(other), CaError::nullError);

        DataPointer<Patient> again;
        if (readAgain == ReadAgain::IntoTheSameObject) {
            ASSERT_EQ(DataIOManager::loadPatient(stored->location(), held), CaError::nullError);
            again = held;
        } else {
            const PatientStore::Result result = PatientStore::store(held, PatientStore::StaleCopy::Drop);
            ASSERT_TRUE(result.staleCopyDropped);
            again = result.fresh;
        }
        ASSERT_FALSE(again.isNull());
        EXPECT_EQ(again->getName(), "Fresh^Changed");
        EXPECT_EQ(again->place().folder(krv::RepositoryPlace::Part::BinaryData), binaryData);
        EXPECT_EQ(QDir(elsewhere.filePath("BinaryData")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList());
        QFile::remove(stored->location().path(QUrl::FullyDecoded));
    }
}

TEST(PatientFiles, BinaryDataStayWhenAnotherPatientFileCannotBeRead)
{
    // Each case leaves a patient whose files nobody can know: it may name
    // any of Jane's, so none of them may go. The warning names each file
    // that could not be read once, with why.
    enum class Unknown { DamagedCopy, PrivateCopy, FolderAsPatientFile };
    struct Case
    {
        const char* what;
        Unknown unknown;
        // What the warning gives as the reason; empty where it is not
        // about one file.
        const char* reason;
    };
    const Case cases[] = {
        {"a damaged copy of her file, which names all of her files", Unknown::DamagedCopy,
         "It was cut short: its end is missing"},
        {"another member's private copy of her file", Unknown::PrivateCopy, "Permission denied"},
        {"a folder where a patient file is listed", Unknown::FolderAsPatientFile, "is a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.unknown == Unknown::PrivateCopy && ::geteuid() == 0) {
            std::cout << "Skipped as root, who may read any file: " << c.what << std::endl;
            continue;
        }
        GuiTestSession::clearUserLogs();
        const SampleRepository sample;
        const DataPointer<Patient> jane = sample.jane();
        const QString janesFile = SampleRepository::file(jane);
        QString unreadable;
        switch (c.unknown) {
        case Unknown::DamagedCopy: {
            unreadable = GuiTestSession::patientRepository() + "/copy_of_jane.xml";
            const QByteArray bytes = bytesOf(janesFile);
            ASSERT_TRUE(writeFile(unreadable, bytes.left(bytes.size() / 2)));
            break;
        }
        case Unknown::PrivateCopy:
            unreadable = GuiTestSession::patientRepository() + "/copy_of_jane.xml";
            ASSERT_TRUE(QFile::copy(janesFile, unreadable));
            ASSERT_TRUE(QFile::setPermissions(unreadable, QFileDevice::Permissions()));
            break;
        case Unknown::FolderAsPatientFile:
            unreadable = GuiTestSession::patientRepository() + "/folder.xml";
            ASSERT_TRUE(QDir().mkpath(unreadable));
            break;
        }
        std::map<QString, QByteArray> expected = repositoryContents();
        ASSERT_EQ(expected.erase(janesFile), 1u);

        EXPECT_TRUE(PatientFiles::remove(jane));

        EXPECT_EQ(repositoryContents(), expected) << "her file goes, every binary file stays";
        const std::string told = GuiTestSession::userLog("UWARNING");
        EXPECT_EQ(told.rfind("The patient \"Doe^Jane\" was removed, but its binary data were kept", 0), 0u) << told;
        EXPECT_NE(told.find(unreadable.toStdString()), std::string::npos) << told;
        if (*c.reason != '\0') {
            const std::string path = unreadable.toStdString();
            EXPECT_EQ(told.find(path), told.rfind(path)) << "the file named once: " << told;
            EXPECT_NE(told.find(c.reason), std::string::npos) << told;
        }
        EXPECT_EQ(told.find("::"), std::string::npos) << "the reason in plain words: " << told;
        EXPECT_EQ(GuiTestSession::userLog("UERROR"), "");
        QFile::setPermissions(GuiTestSession::patientRepository() + "/copy_of_jane.xml",
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QFile::remove(GuiTestSession::patientRepository() + "/copy_of_jane.xml");
        QDir().rmdir(GuiTestSession::patientRepository() + "/folder.xml");
    }
}

// The binary data folder moved away while the program runs: removing a
// patient would take its file and leave its binary data behind in the
// folder that went, unchecked against the other patients'. Nothing is
// removed, and the user is told why in the words of the folder that went;
// once it is back, the removal goes on.
TEST(PatientFiles, NothingIsRemovedWhileTheBinaryDataFolderIsGone)
{
    GuiTestSession::clearUserLogs();
    const SampleRepository sample;
    const DataPointer<Patient> jane = sample.jane();
    const QString binaryData = GuiTestSession::binaryDataRepository();
    ASSERT_EQ(krv::RepositoryFolders::repositoryFolder(krv::RepositoryFolders::Repository::BinaryData), binaryData);
    const std::map<QString, QByteArray> before = repositoryContents();
    const QString away = binaryData + "-away";
    ASSERT_TRUE(QDir().rename(binaryData, away));
    auto putBack = qScopeGuard([&] { QDir().rename(away, binaryData); });

    EXPECT_FALSE(PatientFiles::remove(jane));
    const std::string told = GuiTestSession::userLog("UERROR");
    EXPECT_EQ(told.rfind("The patient \"Doe^Jane\" could not be removed; nothing of it was deleted. Reason: "
                             + krv::test::ownFolderWords("The folder '" + binaryData.toStdString()
                                                         + "' of the binary data repository, which the setting "
                                                           "\"Korvel/Application/BinaryDataBaseUri\" names, is gone: "
                                                           "since this program used it, "),
                         0),
              0u)
        << told;
    EXPECT_EQ(told.find("UERROR"), std::string::npos);
    EXPECT_FALSE(QFileInfo::exists(binaryData)) << "nothing made at the old place";
    putBack.dismiss();
    ASSERT_TRUE(QDir().rename(away, binaryData));
    EXPECT_EQ(repositoryContents(), before) << "nothing removed";

    GuiTestSession::clearUserLogs();
    EXPECT_TRUE(PatientFiles::remove(jane));
    EXPECT_FALSE(QFileInfo::exists(SampleRepository::file(jane)));
    EXPECT_EQ(GuiTestSession::userLog("UERROR"), "");
}

// Another folder, a copy of the binary data folder with the same files,
// takes the folder's name after the removal's use found the folder there
// and before the removal opened it: nothing is removed from the copy, nor
// from the folder that went, and the user is told in the words of a folder
// whose name another took. Once the folder is back, the removal goes on.
TEST(PatientFiles, NothingIsRemovedFromAFolderThatTookTheBinaryDataFoldersNameAsTheRemovalOpenedIt)
{
    GuiTestSession::clearUserLogs();
    const SampleRepository sample;
    const DataPointer<Patient> jane = sample.jane();
    const QString binaryData = GuiTestSession::binaryDataRepository();
    ASSERT_EQ(krv::RepositoryFolders::repositoryFolder(krv::RepositoryFolders::Repository::BinaryData), binaryData);
    const std::map<QString, QByteArray> before = repositoryContents();
    const QString away = binaryData + "-away";
    auto putBack = qScopeGuard([&] {
        QDir(binaryData).removeRecursively();
        QDir().rename(away, binaryData);
    });
    {
        // The patient's folders are its own, opened with no use of a
        // setting: the copy takes the name once the removal compared the
        // patient folder, before it opens the binary data folder.
        const krv::test::FolderTakenAfterComparison taken(krv::RepositoryFolders::Repository::Patients, binaryData, away);
        EXPECT_FALSE(PatientFiles::remove(jane));
        EXPECT_TRUE(taken.taken());
    }
    const std::string told = GuiTestSession::userLog("UERROR");
    EXPECT_EQ(told.rfind("The patient \"Doe^Jane\" could not be removed; nothing of it was deleted. Reason: "
                             + krv::test::ownFolderWords("The folder '" + binaryData.toStdString()
                                                         + "' of the binary data repository, which the setting "
                                                           "\"Korvel/Application/BinaryDataBaseUri\" names, is gone: "
                                                           "since this program used it, another folder took its name"),
                         0),
              0u)
        << told;
    EXPECT_EQ(repositoryContents(), before) << "nothing removed from the copy";
    putBack.dismiss();
    ASSERT_TRUE(QDir(binaryData).removeRecursively());
    ASSERT_TRUE(QDir().rename(away, binaryData));
    EXPECT_EQ(repositoryContents(), before) << "nothing removed from the folder that went";

    GuiTestSession::clearUserLogs();
    EXPECT_TRUE(PatientFiles::remove(jane));
    EXPECT_FALSE(QFileInfo::exists(SampleRepository::file(jane)));
    EXPECT_EQ(GuiTestSession::userLog("UERROR"), "");
}

// Another folder, a copy of the patient folder with the patient's file,
// takes the folder's name after the use that the removal of the patient's
// file starts with found the folder there, and before the folder is
// opened: nothing is locked, journalled or removed in the copy, nor in the
// folder that went, and the user is told in the words of a folder whose
// name another took. Once the folder is back, the removal goes on.
TEST(PatientFiles, NothingIsLockedOrRemovedInAFolderThatTookThePatientFoldersNameAsTheRemovalOpenedIt)
{
    GuiTestSession::clearUserLogs();
    const SampleRepository sample;
    const DataPointer<Patient> jane = sample.jane();
    const QString patients = GuiTestSession::patientRepository();
    const QString away = patients + "-away";
    // Without its store lock, which the copy would have too: a lock taken in
    // the copy would make it again there.
    QFile::remove(patients + "/" + DataIOManager::storeLockName());
    const QStringList entries = krv::test::entriesOf(patients);
    const std::map<QString, QByteArray> before = repositoryContents();
    auto putBack = qScopeGuard([&] {
        QDir(patients).removeRecursively();
        QDir().rename(away, patients);
    });
    {
        // After the removal compared the folder for its journal, before
        // the removal of the patient's file opens it.
        const krv::test::FolderTakenAfterComparison taken(krv::RepositoryFolders::Repository::Patients, patients, away);
        EXPECT_FALSE(PatientFiles::remove(jane));
        EXPECT_TRUE(taken.taken());
    }
    const std::string told = GuiTestSession::userLog("UERROR");
    EXPECT_EQ(told.rfind("The patient \"Doe^Jane\" could not be removed; nothing of it was deleted. Reason: "
                             + krv::test::ownFolderWords("The folder '" + patients.toStdString()
                                                         + "' of the patient repository, which the setting "
                                                           "\"Korvel/Application/LocalPatientRepositoryUri\" names, "
                                                           "is gone: since this program used it, another folder took "
                                                           "its name"),
                         0),
              0u)
        << told;
    EXPECT_EQ(krv::test::entriesOf(patients), entries) << "no lock file or journal made in the copy";
    EXPECT_EQ(repositoryContents(), before) << "nothing removed from the copy";
    putBack.dismiss();
    ASSERT_TRUE(QDir(patients).removeRecursively());
    ASSERT_TRUE(QDir().rename(away, patients));
    EXPECT_EQ(krv::test::entriesOf(patients), entries) << "nor anything done in the folder that went";
    EXPECT_EQ(repositoryContents(), before);

    GuiTestSession::clearUserLogs();
    EXPECT_TRUE(PatientFiles::remove(jane));
    EXPECT_FALSE(QFileInfo::exists(SampleRepository::file(jane)));
    EXPECT_EQ(GuiTestSession::userLog("UERROR"), "");
}

TEST(PatientFiles, APatientThatWasNeverStoredLosesOnlyItsBinaryData)
{
    DataPointer<Patient> patient(new Patient);
    auto* study = new Study;
    study->setId("Study_0");
    patient->addStudy(study, true);
    const QString file = GuiTestSession::binaryDataRepository() + "/Fresh/loaded.bin";
    ASSERT_TRUE(writeFile(file, "loaded\n"));
    addItemNaming(study, "Data_0", file);

    EXPECT_TRUE(PatientFiles::remove(patient));

    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_FALSE(QFileInfo::exists(GuiTestSession::binaryDataRepository() + "/Fresh"));
    EXPECT_EQ(GuiTestSession::userLog("UERROR"), "");
}

TEST(PatientFiles, APatientFileThatCannotBeRemovedKeepsItsBinaryDataAndIsReported)
{
    const SampleRepository sample;
    // A folder where the patient's file should be cannot be unlinked.
    const QString folder = GuiTestSession::patientRepository() + "/not_a_file.xml";
    ASSERT_TRUE(QDir().mkpath(folder));
    const DataPointer<Patient> jane = sample.jane();
    jane->setLocation(krv::URI::createFileURI("xml", folder));
    const std::map<QString, QByteArray> before = repositoryContents();

    EXPECT_FALSE(PatientFiles::remove(jane));

    EXPECT_EQ(repositoryContents(), before);
    const std::string reported = GuiTestSession::userLog("UERROR");
    EXPECT_EQ(reported.rfind("The patient \"Doe^Jane\" could not be removed; nothing of it was deleted. Reason: ", 0),
              0u)
        << reported;
}

TEST(PatientFiles, AFailedStoreIsReportedToTheUser)
{
    const QString folder = GuiTestSession::patientRepository() + "/a_folder.xml";
    ASSERT_TRUE(QDir().mkpath(folder));
    struct Case
    {
        const char* what;
        QString name;
        QString reportStart;
    };
    const Case cases[] = {
        {"named", "Doe^Jane", "The patient \"Doe^Jane\" could not be stored. Reason: "},
        {"without name", "", "The patient without name could not be stored. Reason: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GuiTestSession::clearUserLogs();
        DataPointer<Patient> patient(new Patient);
        patient->setName(c.name);
        patient->setLocation(krv::URI::createFileURI("xml", folder));
        EXPECT_FALSE(PatientFiles::store(patient));
        const std::string reported = GuiTestSession::userLog("UERROR");
        EXPECT_EQ(reported.rfind(c.reportStart.toStdString(), 0), 0u) << reported;
    }

    // A write that fails as on a full disk: the cause in the codec's and the
    // system's words, without the tree's own words of a failed write.
    {
        DataPointer<Patient> patient(new Patient);
        patient->setName("Doe^Jane");
        ASSERT_TRUE(PatientFiles::store(patient));
        const QString file = patient->location().path(QUrl::FullyDecoded);
        patient->setCisId("changed here");
        GuiTestSession::clearUserLogs();
        {
            const krv::test::FileSizeLimit full(QFileInfo(file).size());
            EXPECT_FALSE(PatientFiles::store(patient));
        }
        EXPECT_EQ(GuiTestSession::userLog("UERROR"),
                  "The patient \"Doe^Jane\" could not be stored. Reason: Writing " + file.toStdString()
                      + " failed: File too large. The previous file is unchanged.\n");
        ASSERT_TRUE(QFile::remove(file));
    }

    GuiTestSession::clearUserLogs();
    EXPECT_TRUE(PatientFiles::store(DataPointer<Patient>())) << "no patient, nothing to store";
    DataPointer<Patient> fresh(new Patient);
    EXPECT_TRUE(PatientFiles::store(fresh));
    EXPECT_TRUE(QFileInfo(fresh->location().path(QUrl::FullyDecoded)).isFile());
    EXPECT_EQ(GuiTestSession::userLog("UERROR"), "");
}

// Jane's removal, where another stored patient names one of her files: what
// the repositories hold once it is done. other is that patient.
std::map<QString, QByteArray> afterJanesRemoval(const SampleRepository& sample, DataPointer<Patient>* other)
{
    const QString notes = GuiTestSession::binaryDataRepository() + "/Doe_Jane/notes.txt";
    EXPECT_TRUE(sample.binaryFiles().contains(notes));
    *other = DataPointer<Patient>(new Patient);
    (*other)->setName("Other^Patient");
    auto* study = new Study;
    study->setId("Study_0");
    (*other)->addStudy(study, true);
    addItemNaming(study, "SharedNotes", notes);
    EXPECT_EQ(DataIOManager::storePatient(*other), CaError::nullError);
    std::map<QString, QByteArray> expected = repositoryContents();
    EXPECT_EQ(expected.erase(SampleRepository::file(sample.jane())), 1u);
    for (const QString& file : sample.binaryFiles()) {
        if (file.contains("/Doe_Jane/") && file != notes) {
            EXPECT_EQ(expected.erase(file), 1u) << file.toStdString();
        }
    }
    return expected;
}

TEST(PatientFiles, ARemovalKilledAtAnyStepIsFinishedAtTheNextStart)
{
    for (int step = 1;; ++step) {
        const SampleRepository sample;
        const DataPointer<Patient> jane = sample.jane();
        const QString janesFile = SampleRepository::file(jane);
        // Another patient names one of Jane's files: it stays, whenever the
        // removal ends.
        DataPointer<Patient> other;
        const std::map<QString, QByteArray> expected = afterJanesRemoval(sample, &other);

        const QString killedAt = krv::test::runKilledAtStep([&jane] { PatientFiles::remove(jane); }, step);
        SCOPED_TRACE((killedAt.isEmpty() ? QStringLiteral("not killed") : "killed at " + killedAt).toStdString());
        const bool journalLeft = !QDir(GuiTestSession::patientRepository())
                                      .entryList({".patient-removal-*.journal"}, QDir::Files | QDir::Hidden)
                                      .isEmpty();
        const krv::test::LogCapture warnings("WARNING");
        RepositoryRecovery::run();

        EXPECT_EQ(repositoryContents(), expected) << "her file and hers alone are gone, the journal too";
        if (journalLeft) {
            EXPECT_NE(warnings.text().find("The removal of the patient file " + janesFile.toStdString()),
                      std::string::npos)
                << warnings.text();
        }
        QFile::remove(other->location().path(QUrl::FullyDecoded));
        if (killedAt.isEmpty())
            break;
    }
}

TEST(PatientFiles, AStartKilledAtAnyStepOfFinishingARemovalLosesNothingAndTheNextStartFinishesIt)
{
    for (int step = 1;; ++step) {
        const SampleRepository sample;
        const DataPointer<Patient> jane = sample.jane();
        DataPointer<Patient> other;
        const std::map<QString, QByteArray> expected = afterJanesRemoval(sample, &other);
        ASSERT_EQ(krv::test::runKilledAtStep([&jane] { PatientFiles::remove(jane); }, "removal: patient file removed"),
                  "removal: patient file removed");

        const QString killedAt = krv::test::runKilledAtStep([] { RepositoryRecovery::run(); }, step);
        SCOPED_TRACE((killedAt.isEmpty() ? QStringLiteral("not killed") : "killed at " + killedAt).toStdString());
        // Whatever the first start did, the files another patient names are
        // there, and the next start finishes the rest.
        for (const auto& file : expected)
            EXPECT_EQ(bytesOf(file.first), file.second) << file.first.toStdString();
        RepositoryRecovery::run();
        EXPECT_EQ(repositoryContents(), expected);
        QFile::remove(other->location().path(QUrl::FullyDecoded));
        if (killedAt.isEmpty()) {
            EXPECT_GT(step, 3);
            break;
        }
    }
}

} // namespace
