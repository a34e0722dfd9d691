// Two programs on one patient repository, each with its own copy of a
// patient in memory, driven step by step: a store never overwrites what the
// other program stored or removed since this program read or wrote the file.

#include "IO/DataIOManager.h"

#include "../Data/TestItem.h"
#include "Base/CaFactory.h"
#include "Base/Clock.h"
#include "Data/Patient.h"
#include "Data/Study.h"
#include "FileBytes.h"
#include "FileSizeLimit.h"
#include "OtherUserChild.h"
#include "Patience.h"
#include "IO/DataTreeIO.h"
#include "IO/LockFile.h"
#include "QtPrinters.h"
#include "RepositoryFixture.h"
#include "XMLDataTreeIO.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using krv::test::RepositoryTest;

namespace {

TestItem* newItem(const QString& id, const QString& text)
{
    auto* item = new TestItem(id);
    item->text = text;
    return item;
}

// The changes as a log has them.
QStringList linesOf(const std::vector<krv::ItemDigests::Change>& changes)
{
    QStringList lines;
    for (const krv::ItemDigests::Change& change : changes)
        lines << change.line();
    return lines;
}

// Waits until flag is set, minutes at most; whether it was set.
bool setInTime(const std::atomic<bool>& flag)
{
    const auto end = std::chrono::steady_clock::now() + krv::test::patience;
    while (!flag) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// What a store or removal is asked while it waits for the store lock:
// tells that it waits, and goes on waiting.
DataIOManager::LockWait noticedWait(std::atomic<bool>& waiting)
{
    return [&waiting] {
        waiting = true;
        return true;
    };
}

Study* newStudy(const QString& id)
{
    auto* study = new Study;
    study->setId(id);
    return study;
}

// The XML codec under another name, which runs a step of the test between
// the comparison of a store and its write.
class PausingCodec : public XMLDataTreeIO
{
public:
    static std::function<void()>& beforeWrite()
    {
        static std::function<void()> step;
        return step;
    }

    CaError write(DataTreeNode* root, MetaInformation& meta) override
    {
        // Once: the step itself may store.
        if (std::function<void()> step = std::exchange(beforeWrite(), nullptr))
            step();
        return XMLDataTreeIO::write(root, meta);
    }

protected:
    // The new files of the repository are read and written through this
    // codec as well.
    krv::URI _createPatientUri(const krv::URI& directory, const QString& name, CaError& error) const override
    {
        krv::URI uri = XMLDataTreeIO::_createPatientUri(directory, name, error);
        uri.setCodec(QStringLiteral("pausingxml"));
        return uri;
    }
};

class PausingCodecFactory : public CaFactory<DataTreeIO>::Factory
{
public:
    DataTreeIO* createInstance() override { return new PausingCodec; }
};

class TwoPrograms : public RepositoryTest
{
protected:
    static void SetUpTestSuite() { DataTreeIO::getFactory().registerFactory("pausingxml", new PausingCodecFactory); }

    // A patient with one study holding one item, stored by the first
    // program.
    DataPointer<Patient> storedPatient()
    {
        DataPointer<Patient> patient(new Patient);
        patient->setName("Doe^Jane");
        patient->setId("Doe^Jane");
        Study* study = newStudy("Study_0");
        patient->addStudy(study, true);
        study->addData(newItem("Scan", "first boundary"), "", true);
        EXPECT_EQ(DataIOManager::storePatient(patient), CaError::nullError);
        return patient;
    }

    // What the other program holds after it read the patient's file; null,
    // and the test failed, when the file could not be read.
    static DataPointer<Patient> copyOf(const DataPointer<Patient>& patient)
    {
        DataPointer<Patient> copy;
        const CaError error = DataIOManager::loadPatient(patient->location(), copy);
        EXPECT_EQ(error, CaError::nullError) << fileOf(patient).toStdString() << " could not be read back";
        return error == CaError::nullError ? copy : DataPointer<Patient>();
    }

    static QString fileOf(const DataPointer<Patient>& patient) { return patient->location().path(QUrl::FullyDecoded); }

    // The scan of the patient's study; null, and the test failed, when
    // there is no patient or it has no such scan.
    static TestItem* scanOf(const DataPointer<Patient>& patient)
    {
        Study* study = patient ? patient->getStudy("Study_0") : nullptr;
        auto* scan = study ? dynamic_cast<TestItem*>(study->getData("Scan")) : nullptr;
        EXPECT_NE(scan, nullptr) << (patient ? "the patient has no scan" : "there is no patient");
        return scan;
    }

    static void setScanText(const DataPointer<Patient>& patient, const QString& text)
    {
        if (TestItem* scan = scanOf(patient))
            scan->text = text;
    }

    // The text of the scan in the patient's file as it is now.
    static QString storedScanText(const DataPointer<Patient>& patient)
    {
        const DataPointer<Patient> stored = copyOf(patient);
        const TestItem* scan = stored ? scanOf(stored) : nullptr;
        return scan ? scan->text : QStringLiteral("<no scan stored>");
    }
};

TEST_F(TwoPrograms, AStaleCopyIsNotStoredOverWhatTheOtherProgramStoredOrRemoved)
{
    const struct
    {
        const char* what;
        // What the other program does with its copy.
        std::function<void(const DataPointer<Patient>&)> other;
        // What this program changed in its own copy meanwhile, if anything.
        std::function<void(const DataPointer<Patient>&)> here;
        const std::string& error;
    } cases[] = {
        {"a study added there, nothing changed here",
         [](const DataPointer<Patient>& p) {
             p->addStudy(newStudy("Study_1"), true);
             EXPECT_EQ(DataIOManager::storePatient(p), CaError::nullError);
         },
         nullptr, DataIOManager::changedElsewhereError},
        {"the same item corrected in both",
         [](const DataPointer<Patient>& p) {
             setScanText(p, "ILM corrected there");
             EXPECT_EQ(DataIOManager::storePatient(p), CaError::nullError);
         },
         [](const DataPointer<Patient>& p) { setScanText(p, "BM corrected here"); },
         DataIOManager::changedElsewhereError},
        {"removed there, nothing changed here",
         [](const DataPointer<Patient>& p) { EXPECT_EQ(DataIOManager::removePatient(p), CaError::nullError); },
         nullptr, DataIOManager::removedElsewhereError},
        {"removed there, a study added here",
         [](const DataPointer<Patient>& p) { EXPECT_EQ(DataIOManager::removePatient(p), CaError::nullError); },
         [](const DataPointer<Patient>& p) { p->addStudy(newStudy("Study_2"), true); },
         DataIOManager::removedElsewhereError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const DataPointer<Patient> here = storedPatient();
        const DataPointer<Patient> there = copyOf(here);
        ASSERT_TRUE(there);
        c.other(there);
        if (c.here)
            c.here(here);
        const QByteArray onDisk = krv::test::bytesOf(fileOf(here));
        const QStringList names = krv::test::namesIn(patientDir());

        const CaError error = DataIOManager::storePatient(here);
        EXPECT_EQ(error.getId(), c.error) << error;
        EXPECT_NE(error.getMessage().find(fileOf(here).toStdString()), std::string::npos) << error;
        EXPECT_EQ(krv::test::bytesOf(fileOf(here)), onDisk) << "nothing was written";
        EXPECT_EQ(krv::test::namesIn(patientDir()), names) << "no file came back";
        // Refused every time, not only once.
        EXPECT_EQ(DataIOManager::storePatient(here).getId(), c.error);
        QFile::remove(fileOf(here));
    }
}

TEST_F(TwoPrograms, ACopyIsStoredAfterItsOwnStoresAndAfterTheOtherProgramStoredTheSameBytes)
{
    const DataPointer<Patient> here = storedPatient();
    setScanText(here, "second boundary");
    ASSERT_EQ(DataIOManager::storePatient(here), CaError::nullError) << "its own last store";

    // Another program (one that writes every patient it lets go of) leaves
    // the patient without changing it: the file is written anew, another
    // file with the same bytes.
    const DataPointer<Patient> there = copyOf(here);
    ASSERT_TRUE(there);
    const QByteArray before = krv::test::bytesOf(fileOf(here));
    const QString anew = fileOf(here) + ".new";
    krv::test::writeBytes(anew, before);
    ASSERT_EQ(::rename(QFile::encodeName(anew).constData(), QFile::encodeName(fileOf(here)).constData()), 0);

    setScanText(here, "third boundary");
    EXPECT_EQ(DataIOManager::storePatient(here), CaError::nullError);
    EXPECT_EQ(storedScanText(here), "third boundary");
    // And the other program's copy is stale now.
    EXPECT_EQ(DataIOManager::storePatient(there).getId(), DataIOManager::changedElsewhereError);
}

TEST_F(TwoPrograms, TheStateOfTheFileAndWhatWasChangedHereAreToldBeforeAnyStore)
{
    const DataPointer<Patient> here = storedPatient();
    EXPECT_EQ(DataIOManager::storedFileState(here.get()), krv::FileIdentity::Comparison::Same);
    EXPECT_EQ(linesOf(DataIOManager::unstoredChanges(here.get())), QStringList());

    const DataPointer<Patient> there = copyOf(here);
    ASSERT_TRUE(there);
    setScanText(there, "changed there");
    ASSERT_EQ(DataIOManager::storePatient(there), CaError::nullError);
    EXPECT_EQ(DataIOManager::storedFileState(here.get()), krv::FileIdentity::Comparison::Changed);

    setScanText(here, "changed here");
    here->addStudy(newStudy("Study_1"), true);
    here->setName("Doe^Janet");
    here->getStudy("Study_0")->removeData(scanOf(here));
    EXPECT_EQ(linesOf(DataIOManager::unstoredChanges(here.get())),
              QStringList({"changed: the patient's own entries", "added: Study \"Study_1\"",
                           "removed: Study \"Study_0\" / TestItem \"Scan\""}));

    ASSERT_EQ(DataIOManager::removePatient(there), CaError::nullError);
    EXPECT_EQ(DataIOManager::storedFileState(here.get()), krv::FileIdentity::Comparison::Missing);
}

TEST_F(TwoPrograms, EachChangeNamesTheItemsThatHoldItAndThoseItNamesAsMembers)
{
    using Kind = krv::ItemDigests::Change::Kind;
    // A result item that names the scan as its member, as a segmentation
    // names its scan: saved after the scan it refers to it, saved before
    // the scan holds it.
    for (const QString& resultId : {QStringLiteral("Segment_1"), QStringLiteral("A_Segment")}) {
        SCOPED_TRACE(resultId.toStdString());
        const DataPointer<Patient> here = storedPatient();
        Study* study = here->getStudy("Study_0");
        TestItem* result = newItem(resultId, "first layers");
        result->member = DataPointer<Data>(scanOf(here));
        study->addData(result, "", true);
        ASSERT_EQ(DataIOManager::storePatient(here), CaError::nullError);

        result->text = "layers corrected here";
        std::vector<krv::ItemDigests::Change> changes = DataIOManager::unstoredChanges(here.get());
        ASSERT_EQ(changes.size(), 1u) << linesOf(changes).join("; ").toStdString();
        EXPECT_EQ(changes[0].kind, Kind::Changed);
        EXPECT_FALSE(changes[0].stored);
        EXPECT_EQ(changes[0].item.classId, "TestItem");
        EXPECT_EQ(changes[0].item.id, resultId);
        ASSERT_EQ(changes[0].holders.size(), 1u);
        EXPECT_EQ(changes[0].holders[0].classId, "Study");
        EXPECT_EQ(changes[0].holders[0].id, "Study_0");
        ASSERT_EQ(changes[0].members.size(), 1u);
        EXPECT_EQ(changes[0].members[0].id, "Scan");

        // Removed, it is told as it was, its member with it.
        study->removeData(result);
        changes = DataIOManager::unstoredChanges(here.get());
        ASSERT_FALSE(changes.empty());
        EXPECT_EQ(changes.back().kind, Kind::Removed);
        EXPECT_EQ(changes.back().item.id, resultId);
        ASSERT_EQ(changes.back().members.size(), 1u);
        EXPECT_EQ(changes.back().members[0].id, "Scan");
        QFile::remove(fileOf(here));
    }
}

TEST_F(TwoPrograms, AStoreThatWaitedForAnotherProgramsStoreComparesAfterIt)
{
    const DataPointer<Patient> here = storedPatient();
    const DataPointer<Patient> there = copyOf(here);
    ASSERT_TRUE(there);
    setScanText(there, "stored there meanwhile");
    setScanText(here, "stored here");

    // The other program is in the middle of its store: it holds the store
    // lock of the folder, as every store does between its comparison and
    // its write.
    krv::LockFile otherStore(QFileInfo(fileOf(here)).absolutePath(), DataIOManager::storeLockName());
    ASSERT_TRUE(otherStore.lockExclusive(std::chrono::milliseconds(0))) << otherStore.errorString().toStdString();
    CaError error;
    std::atomic<bool> waited(false);
    std::thread store([&] { error = DataIOManager::storePatient(here, noticedWait(waited)); });
    EXPECT_TRUE(setInTime(waited)) << "the store did not wait for the other program's store lock";
    const CaError otherWrite = DataIOManager::store(there.get());
    otherStore.unlock();
    store.join();

    EXPECT_EQ(otherWrite, CaError::nullError);
    EXPECT_EQ(error.getId(), DataIOManager::changedElsewhereError) << error;
    EXPECT_EQ(storedScanText(here), "stored there meanwhile");
}

TEST_F(TwoPrograms, ARemovalThatWaitedForAnotherProgramsStoreRemovesNothingOfWhatItStored)
{
    const DataPointer<Patient> here = storedPatient();
    const DataPointer<Patient> there = copyOf(here);
    ASSERT_TRUE(there);
    setScanText(there, "stored there meanwhile");

    // The other program compared the file and is about to write it when
    // this one removes the patient.
    krv::LockFile otherStore(QFileInfo(fileOf(here)).absolutePath(), DataIOManager::storeLockName());
    ASSERT_TRUE(otherStore.lockExclusive(std::chrono::milliseconds(0))) << otherStore.errorString().toStdString();
    CaError removal;
    std::atomic<bool> waited(false);
    std::thread remove([&] { removal = DataIOManager::removePatient(here, noticedWait(waited)); });
    EXPECT_TRUE(setInTime(waited)) << "the removal did not wait for the other program's store lock";
    const CaError otherWrite = DataIOManager::store(there.get());
    otherStore.unlock();
    remove.join();

    EXPECT_EQ(otherWrite, CaError::nullError);
    EXPECT_EQ(removal.getId(), DataIOManager::changedElsewhereError) << removal;
    EXPECT_NE(removal.getMessage().find("nothing was removed"), std::string::npos) << removal;
    EXPECT_EQ(storedScanText(here), "stored there meanwhile");

    // Removed first, the other program's store finds the file gone.
    const DataPointer<Patient> fresh = copyOf(here);
    const DataPointer<Patient> stale = copyOf(here);
    ASSERT_TRUE(fresh && stale);
    ASSERT_EQ(DataIOManager::removePatient(fresh), CaError::nullError);
    EXPECT_FALSE(QFileInfo::exists(fileOf(here)));
    EXPECT_EQ(DataIOManager::storePatient(stale).getId(), DataIOManager::removedElsewhereError);
    EXPECT_FALSE(QFileInfo::exists(fileOf(here)));
}

TEST_F(TwoPrograms, AWaitForAnotherProgramsStoreEndsWhenTheUserGivesItUpAndNothingIsDone)
{
    const DataPointer<Patient> here = storedPatient();
    setScanText(here, "changed here");
    const QByteArray before = krv::test::bytesOf(fileOf(here));
    krv::LockFile otherStore(QFileInfo(fileOf(here)).absolutePath(), DataIOManager::storeLockName());
    ASSERT_TRUE(otherStore.lockExclusive(std::chrono::milliseconds(0)));

    int asked = 0;
    const DataIOManager::LockWait giveUp = [&asked] { return ++asked < 5; };
    const CaError stored = DataIOManager::storePatient(here, giveUp);
    EXPECT_EQ(stored.getId(), DataIOManager::cancelledError) << stored;
    EXPECT_NE(stored.getMessage().find("nothing was written"), std::string::npos) << stored;
    asked = 0;
    const CaError removed = DataIOManager::removePatient(here, giveUp);
    EXPECT_EQ(removed.getId(), DataIOManager::cancelledError) << removed;
    EXPECT_EQ(krv::test::bytesOf(fileOf(here)), before);
    EXPECT_EQ(DataIOManager::unstoredChanges(here.get()).size(), 1) << "what changed here is still held";

    otherStore.unlock();
    EXPECT_EQ(DataIOManager::storePatient(here, giveUp), CaError::nullError);
    EXPECT_EQ(storedScanText(here), "changed here");
}

// Another user of the machine who may read the repository opens the patient
// file, as any viewer does, and holds a shared lock on it: stores go on.
TEST_F(TwoPrograms, AReaderOfThePatientFilesHoldsNoStoreUp)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to be another user in a child process";
    const DataPointer<Patient> here = storedPatient();
    for (const QString& path : {rootDir(), patientDir()})
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(fileOf(here)).constData(), 0644), 0);
    // The lock file exists as stores made it.
    ASSERT_EQ(DataIOManager::storePatient(here), CaError::nullError);

    CaError stored;
    {
        // Holds its locks until the store is done.
        const krv::test::OtherUserChild reader([&](const krv::test::OtherUserChild::Report& report) {
            int held = 0;
            for (const QString& path : {fileOf(here), patientDir() + "/" + DataIOManager::storeLockName()}) {
                const int file = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
                struct flock lock = {};
                lock.l_type = F_RDLCK;
                lock.l_whence = SEEK_SET;
                if (file >= 0 && ::fcntl(file, F_OFD_SETLK, &lock) == 0)
                    ++held;
            }
            report(char('0' + held));
        });
        EXPECT_EQ(reader.result(), '1') << "the reader locks the patient file, and cannot open the store lock";

        setScanText(here, "stored beside a reader");
        stored = DataIOManager::storePatient(here);
    }
    EXPECT_EQ(stored, CaError::nullError) << stored;
    EXPECT_EQ(storedScanText(here), "stored beside a reader");
}

TEST_F(TwoPrograms, NewPatientsOfTwoProgramsInOneSecondGetFilesOfTheirOwn)
{
    krv::Clock::setFixedTime(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
    krv::Settings::set("Korvel/Application/LocalPatientRepositoryUri",
                       krv::URI("file", "", "pausingxml", "", patientDir(), "", "").toString());
    DataPointer<Patient> first(new Patient);
    first->setName("First");
    DataPointer<Patient> second(new Patient);
    second->setName("Second");
    // The other program chooses its file while this one has chosen its own
    // and not yet written it.
    CaError secondStored;
    PausingCodec::beforeWrite() = [&] { secondStored = DataIOManager::storePatient(second); };
    const CaError firstStored = DataIOManager::storePatient(first);
    krv::Clock::setFixedTime(QDateTime());

    EXPECT_EQ(firstStored, CaError::nullError);
    EXPECT_EQ(secondStored, CaError::nullError);
    EXPECT_NE(fileOf(first), fileOf(second));
    for (const DataPointer<Patient>& patient : {first, second}) {
        const DataPointer<Patient> stored = copyOf(patient);
        EXPECT_EQ(stored ? stored->getName() : QStringLiteral("<not stored>"), patient->getName());
    }
}

TEST_F(TwoPrograms, ANewPatientThatCouldNotBeStoredLeavesNoFile)
{
    // Its file is made before it is written, for no other program to take.
    DataPointer<Patient> patient(new Patient);
    patient->addChild(newItem("scan", QString("long text ").repeated(500)), true);
    CaError error;
    {
        const krv::test::FileSizeLimit limit(1000);
        error = DataIOManager::storePatient(patient);
    }
    EXPECT_NE(error, CaError::nullError);
    EXPECT_EQ(krv::test::namesIn(patientDir()), QStringList());
}

} // namespace
