// A repository's folder is opened by its name once, compared by what was
// opened, and every store, removal and read there goes through what was
// compared: another folder put under the folder's name at any moment of
// the work gets nothing, and is never read as the folder.

#include "IO/RepositoryFolder.h"

#include "Base/ErrorWords.h"
#include "Base/Settings.h"
#include "Data/Configuration.h"
#include "Data/Patient.h"
#include "Data/Study.h"
#include "DataItems/Image2DData.h"
#include "FileBytes.h"
#include "FileSystemTold.h"
#include "FolderState.h"
#include "IO/DataIOManager.h"
#include "Data/MetaInformation.h"
#include "IO/DataTreeIO.h"
#include "IO/FolderIdentity.h"
#include "IO/IOManager.h"
#include "IO/LockFile.h"
#include "IO/NamedRepositories.h"
#include "IO/OpenFileLock.h"
#include "IO/OpenFolder.h"
#include "IO/PatientListing.h"
#include "IO/RepositoryFolders.h"
#include "ImageLib/ImageTools.h"
#include "QtPrinters.h"
#include "RepositoryFixture.h"
#include "RepositoryItems.h"
#include "ScopedMount.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSize>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

using krv::test::RepositoryTest;

namespace {

using Repository = krv::RepositoryFolders::Repository;

quint64 inodeOf(const QString& path)
{
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? quint64(status.st_ino) : 0;
}

// A stand-in for what the system tells of folders, from this thread, for
// the life of the object.
class FactsSeamHeld
{
public:
    explicit FactsSeamHeld(krv::FolderIdentity::FactsSeam seam)
        : m_previous(krv::FolderIdentity::setFactsSeam(std::move(seam)))
    {
    }
    ~FactsSeamHeld() { krv::FolderIdentity::setFactsSeam(m_previous); }
    FactsSeamHeld(const FactsSeamHeld&) = delete;
    FactsSeamHeld& operator=(const FactsSeamHeld&) = delete;

private:
    krv::FolderIdentity::FactsSeam m_previous;
};

const char* const patientKey = "Korvel/Application/LocalPatientRepositoryUri";
const char* const configurationKey = "Korvel/Application/ConfigurationBaseUri";

QString decodedPath(const krv::URI& uri)
{
    return uri.path(QUrl::FullyDecoded);
}

DataPointer<Patient> newPatient(const QString& name)
{
    DataPointer<Patient> patient(new Patient);
    patient->setName(name);
    patient->setId(name);
    return patient;
}

// The start of the words that tell of a repository folder whose name
// another folder took.
std::string takenWords(const QString& folder, const char* repository, const char* key)
{
    return "The folder '" + folder.toStdString() + "' of the " + repository + ", which the setting \"" + key
           + "\" names, is gone: since this program used it, another folder took its name";
}

// The same for the patient folder that a stored patient was read from.
std::string ownFolderTakenWords(const QString& folder)
{
    return "The folder '" + folder.toStdString()
           + "' of the patient repository, where this program read or stored the file, is gone: since this program "
             "used it, another folder took its name";
}

// Where another folder takes a repository folder's name during a piece of
// work: at the decision of a use of the repository (after the use compared
// what has the name with the folder), or once the folder opened was
// compared, just before the work in it.
enum class Moment { AtTheUse, AfterTheComparison };

// At the count-th such moment of the repository while the object lives,
// the folder is moved to away and a copy of its files (a restore from a
// backup) takes its name, which then may be changed; what the copy then
// is, is kept for the test.
class FolderSwap
{
public:
    FolderSwap(Moment moment, int count, Repository repository, const char* settingsKey, const QString& folder,
               const QString& away, std::function<void()> changeCopy = {})
        : m_count(count), m_folder(folder), m_away(away), m_changeCopy(std::move(changeCopy))
    {
        if (moment == Moment::AtTheUse) {
            krv::RepositoryFolders::instance().setStepSeam(
                [this, settingsKey](krv::RepositoryFolders::Step step, const QString& key) {
                    if (step == krv::RepositoryFolders::Step::Decided && key == settingsKey)
                        reached();
                });
        } else {
            krv::RepositoryFolder::setStepSeam([this, repository](krv::RepositoryFolder::Step step, Repository which) {
                if (step == krv::RepositoryFolder::Step::Compared && which == repository)
                    reached();
            });
        }
    }
    ~FolderSwap()
    {
        krv::RepositoryFolders::instance().setStepSeam({});
        krv::RepositoryFolder::setStepSeam({});
    }

    FolderSwap(const FolderSwap&) = delete;
    FolderSwap& operator=(const FolderSwap&) = delete;

    bool swapped() const { return m_swapped; }
    // The copy under the folder's name as it was made.
    const QStringList& copyState() const { return m_copyState; }

private:
    void reached()
    {
        if (m_swapped || ++m_reached != m_count)
            return;
        m_swapped = true;
        ASSERT_TRUE(QDir().rename(m_folder, m_away));
        ASSERT_TRUE(QDir().mkdir(m_folder));
        for (const QString& name : QDir(m_away).entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(m_away + "/" + name, m_folder + "/" + name));
        if (m_changeCopy)
            m_changeCopy();
        m_copyState = krv::test::stateOf(m_folder);
    }

    const int m_count;
    const QString m_folder;
    const QString m_away;
    const std::function<void()> m_changeCopy;
    int m_reached = 0;
    bool m_swapped = false;
    QStringList m_copyState;
};

// The folder moved away comes back in place of the copy.
void giveBack(const QString& folder, const QString& away)
{
    ASSERT_TRUE(QDir(folder).removeRecursively());
    ASSERT_TRUE(QDir().rename(away, folder));
}

} // namespace

// The stores of a stored patient, of a new patient and of a configuration
// and the removal of a patient, each with another folder put under the
// repository folder's name at every moment of it where the work looks at
// the folder: at a use that found the folder, and after the one comparison
// of the folder opened (a store that took its lock at once compares
// nothing again). The work is either refused in the words of a folder that
// went, or done in the folder compared (now moved away), and never in the
// folder that has the name: nothing of it is written, locked or removed
// there.
TEST_F(RepositoryTest, WorkInARepositoryFolderGoesThroughTheFolderCompared)
{
    enum class Work { Store, NewPatient, Removal, Configuration };
    enum class Outcome { Done, Refused };
    struct Case
    {
        const char* what;
        Work work;
        Moment moment;
        int count;
        Outcome outcome;
    };
    const Case cases[] = {
        {"a store, after the comparison", Work::Store, Moment::AfterTheComparison, 1, Outcome::Done},
        {"a new patient, at the use", Work::NewPatient, Moment::AtTheUse, 1, Outcome::Refused},
        {"a new patient, after the comparison", Work::NewPatient, Moment::AfterTheComparison, 1, Outcome::Done},
        {"a removal, after the comparison", Work::Removal, Moment::AfterTheComparison, 1, Outcome::Done},
        {"a configuration, at the use", Work::Configuration, Moment::AtTheUse, 1, Outcome::Refused},
        {"a configuration, after the comparison", Work::Configuration, Moment::AfterTheComparison, 1,
         Outcome::Done},
    };
    const QString away = rootDir() + "/away";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool configuration = c.work == Work::Configuration;
        const QString folder = configuration ? configDir() : patientDir();
        const DataPointer<Patient> stored = newPatient("Doe^Jane");
        ASSERT_EQ(DataIOManager::storePatient(stored), CaError::nullError);
        const DataPointer<Configuration> settings(new Configuration);
        ASSERT_EQ(DataIOManager::storeConfiguration("Viewer", settings), CaError::nullError);
        const QString file = QFileInfo(decodedPath(stored->location())).fileName();
        const QByteArray before = krv::test::bytesOf(folder + "/" + (configuration ? "Viewer.xml" : file));
        stored->setName("Changed^Here");
        const DataPointer<Patient> fresh = newPatient("New^Patient");
        settings->setId("changed");

        CaError error;
        QStringList copyState;
        {
            const FolderSwap swap(c.moment, c.count, configuration ? Repository::Configurations : Repository::Patients,
                                  configuration ? configurationKey : patientKey, folder, away);
            switch (c.work) {
            case Work::Store:
                error = DataIOManager::storePatient(stored);
                break;
            case Work::NewPatient:
                error = DataIOManager::storePatient(fresh);
                break;
            case Work::Removal:
                error = DataIOManager::removePatient(stored);
                break;
            case Work::Configuration:
                error = DataIOManager::storeConfiguration("Viewer", settings);
                break;
            }
            ASSERT_TRUE(swap.swapped());
            copyState = swap.copyState();
        }
        EXPECT_EQ(krv::test::stateOf(folder), copyState) << "nothing written, locked or removed in the copy";
        const QByteArray after = krv::test::bytesOf(away + "/" + (configuration ? "Viewer.xml" : file));
        if (c.outcome == Outcome::Refused) {
            EXPECT_EQ(error.getId(), DataTreeIO::folderUnusableError) << error;
            // A stored patient's work tells of the folder it was read from;
            // what begins in the setting's folder, of that setting's.
            const std::string taken =
                configuration ? takenWords(folder, "configuration repository", configurationKey)
                : c.work == Work::NewPatient
                    ? takenWords(folder, "patient repository", patientKey)
                    : ownFolderTakenWords(folder);
            EXPECT_EQ(error.getMessage().rfind(taken, 0), 0u) << error;
            EXPECT_EQ(after, before) << "nothing done in the folder that went either";
            EXPECT_FALSE(fresh->location().isValid());
        } else {
            EXPECT_EQ(error, CaError::nullError) << error;
            switch (c.work) {
            case Work::Store:
                EXPECT_NE(after.indexOf("Changed^Here"), -1) << after.toStdString();
                break;
            case Work::NewPatient: {
                const QString made = QFileInfo(decodedPath(fresh->location())).fileName();
                EXPECT_EQ(QFileInfo(decodedPath(fresh->location())).path(), folder) << "named by the folder's path";
                EXPECT_NE(krv::test::bytesOf(away + "/" + made).indexOf("New^Patient"), -1);
                break;
            }
            case Work::Removal:
                EXPECT_FALSE(QFileInfo::exists(away + "/" + file)) << "removed from the folder compared";
                break;
            case Work::Configuration:
                EXPECT_NE(after.indexOf("changed"), -1) << after.toStdString();
                break;
            }
        }
        ASSERT_NO_FATAL_FAILURE(giveBack(folder, away));
        // Back, the stores go on there.
        stored->setName("Doe^Jane");
        EXPECT_EQ(DataIOManager::storePatient(newPatient("Back^Again")), CaError::nullError);
        for (const QString& each : {patientDir(), configDir()})
            ASSERT_TRUE(QDir(each).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(patientDir()));
        ASSERT_TRUE(QDir().mkpath(configDir()));
        // Folders made anew for the next case, and a start that knows none of
        // them: a start takes a folder the record knows only as it was named.
        krv::Settings::remove(krv::NamedRepositories::recordKey());
        krv::RepositoryFolders::forgetRepositoryFolders();
    }
}

// The binary parts of a store whose files lie in the patient repository's
// folder (an image's pixels through its image codec, bytes through the file
// transport), with another folder put under the folder's name at a moment
// after which the store does not look again: they are written into the
// folder compared (now moved away), beside the tree file, and the folder
// that has the name gets nothing, not even a new content in place of the
// copies of those files that it holds. A binary part whose file lies in a
// folder of its own is written there, by its path, as before.
TEST_F(RepositoryTest, BinaryPartsInTheRepositoryFolderGoThroughTheFolderCompared)
{
    struct Case
    {
        const char* what;
        // A patient stored before, or a new one.
        bool storedBefore;
        Moment moment;
        int count;
    };
    const Case cases[] = {
        {"a store, after the comparison", true, Moment::AfterTheComparison, 1},
        {"a new patient, after the comparison", false, Moment::AfterTheComparison, 1},
    };
    const QString folder = patientDir();
    const QString away = rootDir() + "/away";
    const QString elsewhere = rootDir() + "/binary";
    const QSize first(3, 2);
    const QSize second(5, 4);
    const auto pixels = [](const QSize& size) {
        return krv::ImageTools::createRandomTestImage(static_cast<unsigned int>(size.width()),
                                                      static_cast<unsigned int>(size.height()), 1);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QDir().mkpath(elsewhere));
        auto* image = new Image2DData;
        image->setId("fundus");
        ASSERT_EQ(image->setUri("pixels", fileUri(folder + "/fundus.png", "png")), CaError::nullError);
        image->setImage(pixels(first));
        auto* bytes = new BinaryItem("bytes");
        ASSERT_EQ(bytes->setUri("bytes", fileUri(folder + "/bytes.bin")), CaError::nullError);
        bytes->setBytes("first");
        auto* apart = new BinaryItem("apart");
        ASSERT_EQ(apart->setUri("bytes", fileUri(elsewhere + "/apart.bin")), CaError::nullError);
        apart->setBytes("first");
        const DataPointer<Patient> patient = newPatient("Doe^Jane");
        auto* study = new Study;
        study->setId("visit");
        patient->addStudy(study, true);
        for (Data* item : std::initializer_list<Data*>{image, bytes, apart})
            study->addData(item, item->getId(), true);
        if (c.storedBefore) {
            ASSERT_EQ(DataIOManager::storePatient(patient), CaError::nullError);
        } else {
            // Files of those names there already, as a restore leaves them.
            ASSERT_TRUE(krv::ImageTools::storeImage(pixels(first), folder + "/fundus.png"));
            krv::test::writeBytes(folder + "/bytes.bin", "first");
        }
        patient->setName("Changed^Here");
        image->setImage(pixels(second));
        bytes->setBytes("second");
        apart->setBytes("second");

        CaError error;
        QStringList copyState;
        {
            const FolderSwap swap(c.moment, c.count, Repository::Patients, patientKey, folder, away);
            error = DataIOManager::storePatient(patient);
            ASSERT_TRUE(swap.swapped());
            copyState = swap.copyState();
        }
        EXPECT_EQ(error, CaError::nullError) << error;
        EXPECT_EQ(krv::test::stateOf(folder), copyState) << "nothing written in the folder that has the name";
        const QString file = QFileInfo(decodedPath(patient->location())).fileName();
        EXPECT_EQ(QFileInfo(decodedPath(patient->location())).path(), folder) << "named by the folder's path";
        EXPECT_NE(krv::test::bytesOf(away + "/" + file).indexOf("Changed^Here"), -1) << "the tree";
        EXPECT_EQ(krv::ImageTools::imageFileSize(away + "/fundus.png"), second) << "the image beside it";
        EXPECT_EQ(krv::test::bytesOf(away + "/bytes.bin"), "second") << "the bytes beside it";
        EXPECT_EQ(krv::test::bytesOf(elsewhere + "/apart.bin"), "second") << "written where its file lies";

        ASSERT_NO_FATAL_FAILURE(giveBack(folder, away));
        for (const QString& each : {patientDir(), elsewhere})
            ASSERT_TRUE(QDir(each).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(patientDir()));
        // Folders made anew for the next case, and a start that knows none of
        // them: a start takes a folder the record knows only as it was named.
        krv::Settings::remove(krv::NamedRepositories::recordKey());
        krv::RepositoryFolders::forgetRepositoryFolders();
    }
}

// A patient copied into the patient repository's folder, with another
// folder put under the folder's name right after the copy compared it: the
// new patient file and the copies of its items' files are named and
// written in the folder compared (now moved away), by the folder's path,
// and the folder that has the name gets nothing.
TEST_F(RepositoryTest, ACopyIntoTheRepositoryFolderGoesThroughTheFolderCompared)
{
    const QString folder = patientDir();
    const QString away = rootDir() + "/away";
    const QString source = rootDir() + "/source";
    ASSERT_TRUE(QDir().mkpath(source));
    krv::test::writeBytes(source + "/scan.bin", "pixels");
    const DataPointer<Patient> patient = newPatient("Doe^Jane");
    auto* scan = new BinaryItem("scan");
    ASSERT_EQ(scan->setUri("bytes", fileUri(source + "/scan.bin")), CaError::nullError);
    patient->addChild(scan, true);
    ASSERT_EQ(DataIOManager::storePatient(patient), CaError::nullError);
    const QString original = QFileInfo(decodedPath(patient->location())).fileName();

    CaError error;
    QStringList copyState;
    {
        // The first comparison is the read of the patient copied, the
        // second the copy's own.
        const FolderSwap swap(Moment::AfterTheComparison, 2, Repository::Patients, patientKey, folder, away);
        error = DataIOManager::copyPatient(patient->location(), directoryUri(folder));
        ASSERT_TRUE(swap.swapped());
        copyState = swap.copyState();
    }
    EXPECT_EQ(error, CaError::nullError) << error;
    EXPECT_EQ(krv::test::stateOf(folder), copyState) << "nothing written in the folder that has the name";
    QStringList copies = QDir(away).entryList(QDir::Files);
    copies.removeOne(original);
    ASSERT_EQ(copies.size(), 2) << copies.join(' ').toStdString();
    const QStringList patients = copies.filter(QRegularExpression("^patient_.*\\.xml$"));
    ASSERT_EQ(patients.size(), 1) << copies.join(' ').toStdString();
    const QString copy = QString(copies.at(0) == patients.front() ? copies.at(1) : copies.at(0));
    EXPECT_EQ(krv::test::bytesOf(away + "/" + copy), "pixels") << "the copy of the item's file";
    const QByteArray tree = krv::test::bytesOf(away + "/" + patients.front());
    EXPECT_NE(tree.indexOf(QFile::encodeName(folder + "/" + copy)), -1)
        << "the copy named by the folder's path: " << tree.toStdString();

    ASSERT_NO_FATAL_FAILURE(giveBack(folder, away));
    krv::RepositoryFolders::forgetRepositoryFolders();
}

// A folder that another folder takes the name of between the use that
// found it and its opening, and that is given back before what was opened
// is compared: the folder opened was the other one, and nothing is done in
// it nor in the folder given back; the next store goes on.
TEST_F(RepositoryTest, AFolderTakenAndGivenBackWhileItIsOpenedIsNotWorkedIn)
{
    ASSERT_EQ(DataIOManager::storePatient(newPatient("Doe^Jane")), CaError::nullError);
    const QString folder = patientDir();
    const QString away = rootDir() + "/away";
    const QString other = rootDir() + "/other";
    const QStringList stateBefore = krv::test::stateOf(folder);
    bool taken = false;
    bool givenBack = false;
    krv::RepositoryFolders::instance().setStepSeam([&](krv::RepositoryFolders::Step step, const QString& key) {
        if (taken || step != krv::RepositoryFolders::Step::Decided || key != patientKey)
            return;
        taken = true;
        ASSERT_TRUE(QDir().rename(folder, away));
        ASSERT_TRUE(QDir().mkdir(folder));
    });
    krv::RepositoryFolder::setStepSeam([&](krv::RepositoryFolder::Step step, Repository) {
        if (givenBack || step != krv::RepositoryFolder::Step::Opened)
            return;
        givenBack = true;
        ASSERT_TRUE(QDir().rename(folder, other));
        ASSERT_TRUE(QDir().rename(away, folder));
    });
    const DataPointer<Patient> fresh = newPatient("New^Patient");
    const CaError error = DataIOManager::storePatient(fresh);
    krv::RepositoryFolders::instance().setStepSeam({});
    krv::RepositoryFolder::setStepSeam({});

    ASSERT_TRUE(taken && givenBack);
    EXPECT_EQ(error.getId(), DataTreeIO::folderUnusableError) << error;
    EXPECT_EQ(error.getMessage(), "The folder '" + folder.toStdString()
                                      + "' of the patient repository was replaced by another folder while this "
                                        "program opened it; nothing was done in it. Try again.")
        << error;
    EXPECT_FALSE(fresh->location().isValid());
    EXPECT_EQ(krv::test::entriesOf(other), QStringList()) << "nothing done in the folder opened";
    EXPECT_EQ(krv::test::stateOf(folder), stateBefore) << "nor in the folder given back";
    EXPECT_EQ(DataIOManager::storePatient(fresh), CaError::nullError);
}

// A stored patient chosen while its folder has gone: moved away, or another
// folder under its name that holds a file of the same name. Nothing is read
// there: the load says that the folder is gone, and what the other folder
// holds never passes for the patient. A folder swapped after the
// comparison is read from the folder compared. Back, the patient is read.
// A file that is not there is said to be missing, not to be damaged.
TEST_F(RepositoryTest, APatientIsReadFromTheFolderComparedOrNotAtAll)
{
    const DataPointer<Patient> stored = newPatient("Doe^Jane");
    ASSERT_EQ(DataIOManager::storePatient(stored), CaError::nullError);
    const DataPointer<Patient> other = newPatient("Other^Patient");
    ASSERT_EQ(DataIOManager::storePatient(other), CaError::nullError);
    const QString folder = patientDir();
    const QString file = QFileInfo(decodedPath(stored->location())).fileName();
    const QByteArray otherBytes = krv::test::bytesOf(decodedPath(other->location()));
    const QString away = rootDir() + "/away";
    const auto loadedName = [&](CaError* error) {
        DataPointer<Patient> loaded(new Patient);
        *error = DataIOManager::loadPatient(stored->location(), loaded);
        return loaded->getName();
    };

    struct Case
    {
        const char* what;
        // Puts another folder, or none, under the folder's name.
        std::function<void()> take;
        const char* says;
    };
    const Case cases[] = {
        {"moved away", [] {}, "is gone: since this program used it, it was moved"},
        {"another folder under its name",
         [&] {
             ASSERT_TRUE(QDir().mkdir(folder));
             krv::test::writeBytes(folder + "/" + file, otherBytes);
         },
         "is gone: since this program used it, another folder took its name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QDir().rename(folder, away));
        c.take();
        for (const bool plain : {false, true}) {
            DataPointer<Patient> loaded(new Patient);
            const CaError error = plain ? DataIOManager::load(stored->location(), loaded.get())
                                        : DataIOManager::loadPatient(stored->location(), loaded);
            EXPECT_EQ(error.getId(), DataTreeIO::folderUnusableError) << error;
            EXPECT_NE(error.getMessage().find(c.says), std::string::npos) << error;
            EXPECT_EQ(loaded->getName(), "") << "nothing was read";
        }
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().rename(away, folder));
        CaError error;
        EXPECT_EQ(loadedName(&error), "Doe^Jane") << "back, it is read";
        EXPECT_EQ(error, CaError::nullError) << error;
    }

    {
        // The copy's file holds the other patient, which a read by the name
        // would find.
        const FolderSwap swap(Moment::AfterTheComparison, 1, Repository::Patients, patientKey, folder, away,
                              [&] { krv::test::writeBytes(folder + "/" + file, otherBytes); });
        CaError error;
        const QString name = loadedName(&error);
        ASSERT_TRUE(swap.swapped());
        EXPECT_EQ(error, CaError::nullError) << error;
        EXPECT_EQ(name, "Doe^Jane") << "read from the folder compared";
    }
    ASSERT_NO_FATAL_FAILURE(giveBack(folder, away));

    DataPointer<Patient> none(new Patient);
    const CaError missing =
        DataIOManager::loadPatient(krv::URI::createFileURI("xml", folder + "/patient_0.xml"), none);
    EXPECT_EQ(missing.getId(), DataIOManager::ioError) << missing;
    const QString words = krv::errorWords(missing);
    EXPECT_TRUE(words.contains(folder + "/patient_0.xml: No such file or directory")) << words.toStdString();
    EXPECT_FALSE(words.contains("well-formed")) << words.toStdString();
}

namespace {

// The start of the words of the folder that a patient was read from, gone
// since, while the setting names another folder: the folder, what became
// of it, and the folder named now.
// They are the same whatever the setting names now.
std::string leftWords(const QString& folder, const std::string& cause)
{
    return "The folder '" + folder.toStdString()
           + "' of the patient repository, where this program read or stored the file, is gone: since this "
             "program used it, "
           + cause
           + ". Nothing is stored in what has the folder's name now, nor in another folder in its place. To keep "
             "what was changed here, put the folder back where it was (";
}

// The words of another program's work, which a folder that went never is.
void expectNoOtherProgramWords(const std::string& message)
{
    for (const char* words : {"removed by another program", "changed by another program"})
        EXPECT_EQ(message.find(words), std::string::npos) << message;
}

} // namespace

// The open patient, changed here, after the setting named another folder
// (which was used since) and the folder it was read from went: moved away
// (nothing in its place, an empty folder, or a folder holding another
// patient's file under the patient's file name), its FAT drive through FUSE
// unmounted, another FAT drive or a byte copy of its drive mounted there.
// Its store, its removal and its reading again are refused in the words of
// a folder that went, which name it and the folder the setting names now
// and say how to get it back, never in those of another program's work;
// nothing is written, locked or made in what has the folder's name, nor in
// the folder the setting names; the patient keeps its change, and its file
// counts as the same. With the folder back (moved back; the drive mounted
// again and named again in the setting, as its file system cannot tell it
// from another), the change is stored there.
TEST_F(RepositoryTest, APatientGoesBackOnlyIntoTheFolderItWasReadFromAfterTheSettingNamedAnother)
{
    enum class Gone { MovedAway, EmptyFolder, OtherPatientsFile, DriveUnmounted, OtherDrive, CopyOfTheDrive };
    struct Case
    {
        const char* what;
        Gone gone;
        const char* cause;
    };
    const std::string moved = "it was moved, renamed or removed, or the drive or share that holds it is no longer "
                              "mounted";
    const std::string taken = "another folder took its name (a folder made or moved there, a link to another "
                              "folder, or a folder mounted on it)";
    const std::string anew = "the drive or share that holds it was mounted anew, and its file system cannot tell "
                             "whether what has the name now is the folder this program used";
    // Those that need a mount last: without root's privilege the test
    // skips at the first of them.
    const Case cases[] = {
        {"moved away, nothing in its place", Gone::MovedAway, moved.c_str()},
        {"moved away, an empty folder in its place", Gone::EmptyFolder, taken.c_str()},
        {"moved away, another patient's file under its file name in its place", Gone::OtherPatientsFile,
         taken.c_str()},
        {"its FAT drive unmounted", Gone::DriveUnmounted, moved.c_str()},
        {"another FAT drive mounted there", Gone::OtherDrive, anew.c_str()},
        {"a byte copy of its FAT drive mounted there", Gone::CopyOfTheDrive, anew.c_str()},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString base = rootDir() + "/case" + QString::number(++number);
        const QString mountPoint = base + "/drive";
        const QString folder = mountPoint + "/Patients";
        const QString away = base + "/away";
        const QString named = base + "/named/Patients";
        const QString firstImage = base + "/first.img";
        ASSERT_TRUE(QDir().mkpath(mountPoint));
        const bool onDrive = c.gone == Gone::DriveUnmounted || c.gone == Gone::OtherDrive
                             || c.gone == Gone::CopyOfTheDrive;
        krv::test::ScopedMount drive;
        krv::test::ScopedMount other;
        if (onDrive) {
            drive = krv::test::ScopedMount::fatDrive(firstImage, mountPoint);
            if (!drive.mounted())
                GTEST_SKIP() << drive.reason().toStdString();
        }
        ASSERT_TRUE(QDir().mkpath(folder));
        krv::Settings::set(patientKey, directoryUri(folder).toString());
        const DataPointer<Patient> stored = newPatient("Doe^Jane");
        ASSERT_EQ(DataIOManager::storePatient(stored), CaError::nullError);
        const QString file = QFileInfo(decodedPath(stored->location())).fileName();
        stored->setName("Changed^Here");

        krv::Settings::set(patientKey, directoryUri(named).toString());
        std::vector<krv::URI> listed;
        ASSERT_EQ(DataIOManager::patientList(listed), CaError::nullError);
        const DataPointer<Patient> stranger = newPatient("Other^Patient");
        ASSERT_EQ(DataIOManager::storePatient(stranger), CaError::nullError);
        const QByteArray strangerBytes = krv::test::bytesOf(decodedPath(stranger->location()));

        switch (c.gone) {
        case Gone::MovedAway:
        case Gone::EmptyFolder:
        case Gone::OtherPatientsFile:
            ASSERT_TRUE(QDir().rename(folder, away));
            if (c.gone != Gone::MovedAway) {
                ASSERT_TRUE(QDir().mkdir(folder));
            }
            if (c.gone == Gone::OtherPatientsFile)
                krv::test::writeBytes(folder + "/" + file, strangerBytes);
            break;
        case Gone::DriveUnmounted:
            ASSERT_TRUE(drive.unmount());
            break;
        case Gone::OtherDrive:
            ASSERT_TRUE(drive.unmount());
            other = krv::test::ScopedMount::fatDrive(base + "/second.img", mountPoint);
            ASSERT_TRUE(other.mounted()) << other.reason().toStdString();
            ASSERT_TRUE(QDir().mkpath(folder));
            krv::test::writeBytes(folder + "/" + file, strangerBytes);
            break;
        case Gone::CopyOfTheDrive:
            ASSERT_TRUE(drive.unmount());
            ASSERT_TRUE(QFile::copy(firstImage, base + "/copy.img"));
            other = krv::test::ScopedMount::fatDrive(base + "/copy.img", mountPoint);
            ASSERT_TRUE(other.mounted()) << other.reason().toStdString();
            break;
        }
        const QStringList there = krv::test::stateOf(folder);
        const QStringList namedThere = krv::test::stateOf(named);

        const CaError store = DataIOManager::storePatient(stored);
        EXPECT_EQ(store.getId(), DataTreeIO::folderUnusableError) << store;
        const std::string gone = store.getMessage();
        EXPECT_EQ(gone.rfind(leftWords(folder, c.cause), 0), 0u) << gone;
        expectNoOtherProgramWords(gone);
        const CaError removal = DataIOManager::removePatient(stored);
        DataPointer<Patient> reread(new Patient);
        const CaError reading = DataIOManager::loadPatient(stored->location(), reread);
        for (const CaError& error : {removal, reading}) {
            EXPECT_EQ(error.getId(), DataTreeIO::folderUnusableError) << error;
            EXPECT_EQ(error.getMessage(), gone);
        }
        EXPECT_EQ(reread->getName(), "") << "nothing read";
        EXPECT_EQ(DataIOManager::storedFileState(stored.get()), krv::FileIdentity::Comparison::Same);
        EXPECT_EQ(krv::test::stateOf(folder), there) << "nothing written, locked or made there";
        EXPECT_FALSE(QFileInfo::exists(folder + "/" + DataIOManager::storeLockName()));
        EXPECT_EQ(krv::test::stateOf(named), namedThere) << "nor in the folder the setting names";
        EXPECT_EQ(stored->getName(), "Changed^Here");
        EXPECT_FALSE(DataIOManager::unstoredChanges(stored.get()).empty()) << "the change kept";

        // Back where it was, the change is stored there.
        if (onDrive) {
            if (other.mounted()) {
                ASSERT_TRUE(other.unmount());
            }
            drive = krv::test::ScopedMount::fatDrive(firstImage, mountPoint);
            ASSERT_TRUE(drive.mounted()) << drive.reason().toStdString();
            krv::Settings::set(patientKey, directoryUri(folder).toString());
            ASSERT_EQ(DataIOManager::patientList(listed), CaError::nullError);
        } else {
            if (QFileInfo::exists(folder)) {
                ASSERT_TRUE(QDir(folder).removeRecursively());
            }
            ASSERT_TRUE(QDir().rename(away, folder));
        }
        EXPECT_EQ(DataIOManager::storePatient(stored), CaError::nullError);
        EXPECT_NE(krv::test::bytesOf(folder + "/" + file).indexOf("Changed^Here"), -1);
        EXPECT_EQ(krv::test::stateOf(named), namedThere);
        if (onDrive) {
            ASSERT_TRUE(drive.unmount());
        }
    }
}

// A patient file read by another name of the patient folder (a link to it,
// or the folder bound elsewhere) is known as the repository's by what its
// folder is: the patient lives in the repository, and its store goes only
// into that folder as compared. Once another folder has the folder's name,
// nothing is written through the other name into it.
TEST_F(RepositoryTest, APatientReadByAnotherNameOfItsFolderIsTheRepositorysAndGoesOnlyIntoIt)
{
    enum class Name { Link, Bind };
    struct Case
    {
        const char* what;
        Name name;
    };
    // The case that needs a mount last: without root's privilege the test
    // skips there.
    const Case cases[] = {{"a link to the folder", Name::Link}, {"the folder bound elsewhere", Name::Bind}};
    const QString folder = patientDir();
    const QString away = rootDir() + "/away";
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString other = rootDir() + "/other" + QString::number(++number);
        krv::test::ScopedMount bound;
        if (c.name == Name::Link) {
            ASSERT_TRUE(QFile::link(folder, other));
        } else {
            ASSERT_TRUE(QDir().mkpath(other));
            bound = krv::test::ScopedMount::bind(folder, other);
            if (!bound.mounted())
                GTEST_SKIP() << bound.reason().toStdString();
        }
        const DataPointer<Patient> stored = newPatient("Doe^Jane");
        ASSERT_EQ(DataIOManager::storePatient(stored), CaError::nullError);
        const QString file = QFileInfo(decodedPath(stored->location())).fileName();

        DataPointer<Patient> read;
        ASSERT_EQ(DataIOManager::loadPatient(fileUri(other + "/" + file, "xml"), read), CaError::nullError);
        EXPECT_EQ(read->place().folder(), folder) << "the repository's, by what its folder is";
        EXPECT_EQ(read->place().repository(), Repository::Patients);
        read->setName("Changed^Here");
        EXPECT_EQ(DataIOManager::storePatient(read), CaError::nullError);
        EXPECT_NE(krv::test::bytesOf(folder + "/" + file).indexOf("Changed^Here"), -1);

        if (c.name == Name::Link) {
            ASSERT_TRUE(QDir().rename(folder, away));
            ASSERT_TRUE(QDir().mkdir(folder));
            const QStringList there = krv::test::stateOf(folder);
            read->setName("Changed^Again");
            const CaError store = DataIOManager::storePatient(read);
            EXPECT_EQ(store.getId(), DataTreeIO::folderUnusableError) << store;
            EXPECT_EQ(krv::test::stateOf(folder), there) << "nothing written into what has the name through the link";
            ASSERT_TRUE(QDir(folder).removeRecursively());
            ASSERT_TRUE(QDir().rename(away, folder));
            ASSERT_TRUE(QFile::remove(other));
        }
        ASSERT_EQ(DataIOManager::removePatient(stored.get() == read.get() ? stored : read), CaError::nullError);
    }
}

// The words of a patient's folder that went, while the setting names another
// folder, promise only what its file system can give: a folder on a FAT
// drive through FUSE, which cannot be told from another, is moved back or
// its drive mounted there again and named again in the setting; a file
// system in memory took the patient's file along where it was unmounted,
// and nothing brings that back. The drives unmounted need root's privilege
// to mount; a folder on the disk that the file system tells as on such a
// drive, moved away, gets the same words in a plain user's run.
TEST_F(RepositoryTest, TheWordsOfAPatientsFolderThatWentSayWhatCanBringItBackOnItsFileSystem)
{
    // MemoryNumberTaken: another tmpfs mounted once it was unmounted, which
    // the kernel gives the device number freed.
    enum class Drive { TheDisk, Fat, Memory, MemoryNumberTaken };
    struct Case
    {
        const char* what;
        Drive drive;
        krv::test::Told told;
        const char* says;
    };
    const char* const fuseWords = "mount its drive there again and name the folder in the setting \"";
    const char* const memoryWords = "Its file system lived in memory (tmpfs) and went with its files when it was "
                                    "unmounted: what was changed here cannot be stored there any more.";
    // A folder on a tmpfs that is still mounted was merely moved: the
    // ordinary words, and nothing of files gone with it.
    const char* const movedWords = "put the folder back where it was (move it back, or mount its drive or share "
                                   "there again): the next store writes it there.";
    // The cases that need a mount last: without root's privilege the test
    // skips at the first of them.
    const Case cases[] = {
        {"a folder told as on a FAT drive through FUSE, moved away", Drive::TheDisk,
         krv::test::Told::AsOnAFuseDrive, fuseWords},
        {"a folder told as on a file system in memory, moved away", Drive::TheDisk, krv::test::Told::AsOnATmpfs,
         movedWords},
        {"a FAT drive through FUSE, unmounted", Drive::Fat, krv::test::Told::AsItIs, fuseWords},
        {"a file system in memory, unmounted", Drive::Memory, krv::test::Told::AsItIs, memoryWords},
        {"a file system in memory, unmounted, and another one mounted since", Drive::MemoryNumberTaken,
         krv::test::Told::AsItIs, memoryWords},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString base = rootDir() + "/words" + QString::number(++number);
        const QString mountPoint = base + "/drive";
        const QString folder = mountPoint + "/Patients";
        ASSERT_TRUE(QDir().mkpath(mountPoint));
        krv::test::ScopedMount drive;
        if (c.drive != Drive::TheDisk) {
            drive = c.drive == Drive::Fat ? krv::test::ScopedMount::fatDrive(base + "/drive.img", mountPoint)
                                          : krv::test::ScopedMount::tmpfs(mountPoint);
            if (!drive.mounted())
                GTEST_SKIP() << drive.reason().toStdString();
        }
        ASSERT_TRUE(QDir().mkpath(folder));
        struct stat made = {};
        ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &made), 0);
        const krv::test::FileSystemTold told(c.told, made.st_ino);
        krv::Settings::set(patientKey, directoryUri(folder).toString());
        const DataPointer<Patient> stored = newPatient("Doe^Jane");
        ASSERT_EQ(DataIOManager::storePatient(stored), CaError::nullError);
        stored->setName("Changed^Here");
        krv::Settings::set(patientKey, directoryUri(base + "/named").toString());
        ASSERT_EQ(krv::RepositoryFolders::repositoryFolder(Repository::Patients), base + "/named");
        if (c.drive == Drive::TheDisk) {
            ASSERT_TRUE(QDir().rename(folder, base + "/away"));
        } else {
            ASSERT_TRUE(drive.unmount());
        }
        krv::test::ScopedMount another;
        if (c.drive == Drive::MemoryNumberTaken) {
            ASSERT_TRUE(QDir().mkpath(base + "/another"));
            another = krv::test::ScopedMount::tmpfs(base + "/another");
            ASSERT_TRUE(another.mounted()) << another.reason().toStdString();
        }

        const CaError store = DataIOManager::storePatient(stored);
        EXPECT_EQ(store.getId(), DataTreeIO::folderUnusableError) << store;
        const std::string words = store.getMessage();
        EXPECT_NE(words.find(c.says), std::string::npos) << words;
        EXPECT_EQ(words.find("mount the drive or share there again"), std::string::npos)
            << "no promise its file system cannot keep: " << words;
        expectNoOtherProgramWords(words);
    }
}

// The user names the folder that a patient was read from again in the
// setting, as the box of a folder that went advises, while another folder
// or another drive has its name: what the setting names is that other one,
// but the patient's file lies in its own folder, wherever that is. Its
// store and its removal are refused in words that say so (the folder named
// now is another one and holds none of its files; on a drive whose file
// system cannot tell it from another, it holds no such file, so it is
// another one), never as another program's work; nothing is written,
// locked or removed in what has the name, the patient keeps its change and
// its file counts as the same. The folder moved back, the change is stored
// in it.
TEST_F(RepositoryTest, APatientIsNotStoredIntoAnotherFolderNamedAgainUnderItsFoldersName)
{
    enum class Taken { OtherFolder, OtherDriveTold, OtherDrive };
    struct Case
    {
        const char* what;
        Taken taken;
        const char* refusal;
    };
    // The case that needs a mount last: without root's privilege the test
    // skips there.
    const Case cases[] = {
        {"another folder made under its name", Taken::OtherFolder,
         ", where this program read or stored the file, is gone: since this program used it, another folder took "
         "its name"},
        {"another drive told as a FUSE drive, the folder given the same inode number", Taken::OtherDriveTold,
         ": its file system cannot tell whether it is the drive this program read the file from, and without the "
         "file it is another one. Nothing is stored there."},
        {"another FAT drive mounted there", Taken::OtherDrive,
         ": its file system cannot tell whether it is the drive this program read the file from, and without the "
         "file it is another one. Nothing is stored there."},
    };
    // A plain user cannot mount a drive: its folder and the one of another
    // drive mounted in its place are told as FUSE tells them, with the same
    // inode number on a device number of its own.
    quint64 firstInode = 0;
    quint64 otherInode = 0;
    const FactsSeamHeld told([&](krv::FolderIdentity::Facts* facts) {
        if (facts->inode != firstInode && facts->inode != otherInode)
            return;
        if (facts->inode == otherInode) {
            facts->inode = firstInode;
            facts->device += 1;
        }
        facts->fileSystemType = 0x65735546;
        facts->fileSystemId = 0;
        facts->handle.clear();
        facts->mountId = 0;
    });
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString base = rootDir() + "/named" + QString::number(++number);
        const QString mountPoint = base + "/drive";
        const QString folder = mountPoint + "/Patients";
        const QString away = base + "/away";
        ASSERT_TRUE(QDir().mkpath(mountPoint));
        krv::test::ScopedMount drive;
        krv::test::ScopedMount other;
        if (c.taken == Taken::OtherDrive) {
            drive = krv::test::ScopedMount::fatDrive(base + "/first.img", mountPoint);
            if (!drive.mounted())
                GTEST_SKIP() << drive.reason().toStdString();
        }
        ASSERT_TRUE(QDir().mkpath(folder));
        if (c.taken == Taken::OtherDriveTold)
            firstInode = inodeOf(folder);
        krv::Settings::set(patientKey, directoryUri(folder).toString());
        const DataPointer<Patient> stored = newPatient("Doe^Jane");
        ASSERT_EQ(DataIOManager::storePatient(stored), CaError::nullError);
        const QString file = QFileInfo(decodedPath(stored->location())).fileName();
        const QByteArray before = krv::test::bytesOf(folder + "/" + file);
        stored->setName("Changed^Here");

        if (c.taken == Taken::OtherFolder || c.taken == Taken::OtherDriveTold) {
            ASSERT_TRUE(QDir().rename(folder, away));
            ASSERT_TRUE(QDir().mkdir(folder));
            if (c.taken == Taken::OtherDriveTold)
                otherInode = inodeOf(folder);
        } else {
            ASSERT_TRUE(drive.unmount());
            other = krv::test::ScopedMount::fatDrive(base + "/second.img", mountPoint);
            ASSERT_TRUE(other.mounted()) << other.reason().toStdString();
            ASSERT_TRUE(QDir().mkpath(folder));
        }
        // Named again, the same value typed again, as the box advises.
        krv::Settings::set(patientKey, directoryUri(folder).toString());
        ASSERT_EQ(krv::RepositoryFolders::repositoryFolder(Repository::Patients), folder);
        const QStringList there = krv::test::stateOf(folder);

        const CaError store = DataIOManager::storePatient(stored);
        EXPECT_EQ(store.getId(), DataTreeIO::folderUnusableError) << store;
        const std::string words = store.getMessage();
        EXPECT_EQ(words.rfind("The folder '" + folder.toStdString() + "' of the patient repository", 0), 0u) << words;
        EXPECT_NE(words.find(c.refusal), std::string::npos) << words;
        expectNoOtherProgramWords(words);
        const CaError removal = DataIOManager::removePatient(stored);
        EXPECT_EQ(removal.getId(), DataTreeIO::folderUnusableError) << removal;
        expectNoOtherProgramWords(removal.getMessage());
        EXPECT_EQ(DataIOManager::storedFileState(stored.get()), krv::FileIdentity::Comparison::Same);
        EXPECT_EQ(krv::test::stateOf(folder), there) << "nothing written, locked or removed there";
        EXPECT_FALSE(DataIOManager::unstoredChanges(stored.get()).empty()) << "the change kept";

        if (c.taken != Taken::OtherDrive) {
            EXPECT_EQ(krv::test::bytesOf(away + "/" + file), before) << "nor in the folder it was read from";
            ASSERT_TRUE(QDir(folder).removeRecursively());
            ASSERT_TRUE(QDir().rename(away, folder));
            EXPECT_EQ(DataIOManager::storePatient(stored), CaError::nullError);
            EXPECT_NE(krv::test::bytesOf(folder + "/" + file).indexOf("Changed^Here"), -1);
        }
        firstInode = otherInode = 0;
    }
}

// A store or removal of a patient whose setting changed during the wait
// for its store lock: named another folder (and used so), named back, or
// both, while the folder it was read from stayed, or was moved away with a
// copy of it put under its name. Compared again after the wait, with what
// the folder was when the program used it: the work is done in the folder
// it was read from while that is what has the name; else it is refused,
// and nothing is written or removed in the folder compared nor in the
// copy.
TEST_F(RepositoryTest, AStoreComparesAgainAfterTheSettingChangedDuringTheWaitForItsLock)
{
    enum class Setting { Another, AnotherAndBack };
    struct Case
    {
        const char* what;
        Setting setting;
        bool swapped;
        bool removal;
        // The start of the refusal, when refused.
        const char* refused;
    };
    const Case cases[] = {
        {"named another folder", Setting::Another, false, false, nullptr},
        {"named another folder and back", Setting::AnotherAndBack, false, false, nullptr},
        {"named another folder and back, for a removal", Setting::AnotherAndBack, false, true, nullptr},
        {"named another folder, the folder swapped", Setting::Another, true, false,
         "' of the patient repository, where this program read or stored the file, is gone"},
        {"named another folder and back, the folder swapped", Setting::AnotherAndBack, true, false,
         "' of the patient repository, where this program read or stored the file, is gone: since this program "
         "used it, another folder took its name"},
        {"named another folder and back, the folder swapped, for a removal", Setting::AnotherAndBack, true, true,
         "' of the patient repository, where this program read or stored the file, is gone: since this program "
         "used it, another folder took its name"},
    };
    const QString folder = patientDir();
    const QString away = rootDir() + "/away";
    const QString another = rootDir() + "/another";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DataPointer<Patient> stored = newPatient("Doe^Jane");
        ASSERT_EQ(DataIOManager::storePatient(stored), CaError::nullError);
        const QString file = QFileInfo(decodedPath(stored->location())).fileName();
        const QByteArray before = krv::test::bytesOf(folder + "/" + file);
        stored->setName("Changed^Here");

        QStringList copyState;
        krv::LockFile::setLockCall([&](int descriptor, bool exclusive) {
            if (copyState.isEmpty()) {
                if (c.swapped) {
                    EXPECT_TRUE(QDir().rename(folder, away));
                    EXPECT_TRUE(QDir().mkdir(folder));
                    EXPECT_TRUE(QFile::copy(away + "/" + file, folder + "/" + file));
                }
                krv::Settings::set(patientKey, directoryUri(another).toString());
                EXPECT_TRUE(krv::RepositoryFolders::repositoryFolder(krv::RepositoryFolders::Repository::Patients) == another);
                if (c.setting == Setting::AnotherAndBack) {
                    krv::Settings::set(patientKey, directoryUri(folder).toString());
                    krv::RepositoryFolders::repositoryFolder(krv::RepositoryFolders::Repository::Patients);
                }
                copyState = krv::test::stateOf(folder);
                // Held by another program at the first try: the store waits.
                errno = EAGAIN;
                return -1;
            }
            return krv::OpenFileLock::lockOpen(descriptor, exclusive);
        });
        const CaError error = c.removal ? DataIOManager::removePatient(stored) : DataIOManager::storePatient(stored);
        krv::LockFile::setLockCall({});
        ASSERT_FALSE(copyState.isEmpty());

        const QString compared = c.swapped ? away : folder;
        if (c.refused) {
            EXPECT_EQ(error.getId(), DataTreeIO::folderUnusableError) << error;
            EXPECT_EQ(error.getMessage().rfind("The folder '" + folder.toStdString() + c.refused, 0), 0u) << error;
            expectNoOtherProgramWords(error.getMessage());
            EXPECT_EQ(krv::test::stateOf(folder), copyState) << "nothing done in the copy";
            EXPECT_EQ(krv::test::bytesOf(compared + "/" + file), before) << "nor in the folder compared";
        } else {
            EXPECT_EQ(error, CaError::nullError) << error;
            if (c.removal)
                EXPECT_FALSE(QFileInfo::exists(compared + "/" + file));
            else
                EXPECT_NE(krv::test::bytesOf(compared + "/" + file).indexOf("Changed^Here"), -1);
        }
        EXPECT_EQ(krv::test::entriesOf(another), QStringList()) << "nothing in the other folder";
        if (c.swapped) {
            ASSERT_NO_FATAL_FAILURE(giveBack(folder, away));
        }
        krv::Settings::set(patientKey, directoryUri(folder).toString());
        for (const QString& each : {folder, another})
            ASSERT_TRUE(QDir(each).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(folder));
        // Folders made anew for the next case, and a start that knows none of
        // them: a start takes a folder the record knows only as it was named.
        krv::Settings::remove(krv::NamedRepositories::recordKey());
        krv::RepositoryFolders::forgetRepositoryFolders();
    }
}

// A new patient's file, and a new binary part's file, named in the patient
// folder that was moved away right after the comparison, with nothing put
// under its name: the new file lies in the folder compared and is named by
// the folder's path, and no folder is made under the name. Moved away at
// the use, before the folder is opened, there is no file to name, and
// still nothing is made.
TEST_F(RepositoryTest, ANewFileIsNamedInTheFolderComparedAndMakesNoFolderInPlaceOfOneThatWent)
{
    enum class Work { NewPatient, BinaryPart };
    struct Case
    {
        const char* what;
        Work work;
        Moment moment;
        bool named;
    };
    const Case cases[] = {
        {"a new patient, after the comparison", Work::NewPatient, Moment::AfterTheComparison, true},
        {"a new patient, at the use", Work::NewPatient, Moment::AtTheUse, false},
        {"a binary part, after the comparison", Work::BinaryPart, Moment::AfterTheComparison, true},
        {"a binary part, at the use", Work::BinaryPart, Moment::AtTheUse, false},
    };
    const QString folder = patientDir();
    const QString away = rootDir() + "/away";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DataPointer<Patient> fresh = newPatient("New^Patient");
        krv::URI made;
        {
            const FolderSwap swap(c.moment, 1, Repository::Patients, patientKey, folder, away,
                                  [&] { ASSERT_TRUE(QDir(folder).removeRecursively()); });
            if (c.work == Work::NewPatient) {
                const CaError error = DataIOManager::storePatient(fresh);
                EXPECT_EQ(error == CaError::nullError, c.named) << error;
                made = fresh->location();
            } else {
                made = IOManager::createUri(krv::URI(), "shot");
            }
            ASSERT_TRUE(swap.swapped());
        }
        EXPECT_FALSE(QFileInfo::exists(folder)) << "no folder made under the name";
        EXPECT_EQ(made.isValid(), c.named);
        if (c.named) {
            const QFileInfo file(decodedPath(made));
            EXPECT_EQ(file.path(), folder) << "named by the folder's path";
            if (c.work == Work::NewPatient) {
                EXPECT_NE(krv::test::bytesOf(away + "/" + file.fileName()).indexOf("New^Patient"), -1);
            }
        }
        ASSERT_TRUE(QDir().rename(away, folder));
        krv::RepositoryFolders::forgetRepositoryFolders();
    }
}

// The patient table's look, with another folder put under the patient
// folder's name right after the look compared it: the files listed, their
// heads and their stamps are those of the folder compared, never of the
// other folder, which holds a stranger's file under a listed file's name
// and a file of its own.
TEST_F(RepositoryTest, ALookReadsEveryHeadThroughTheFolderItsListingCompared)
{
    const QString folder = patientDir();
    const QString away = rootDir() + "/away";
    const DataPointer<Patient> stored = newPatient("Doe^Jane");
    ASSERT_EQ(DataIOManager::storePatient(stored), CaError::nullError);
    const QString file = QFileInfo(decodedPath(stored->location())).fileName();
    const QByteArray stranger = krv::test::bytesOf(decodedPath(stored->location())).replace("Doe^Jane", "Stranger^X");

    CaError error;
    krv::PatientListing listing;
    {
        const FolderSwap swap(Moment::AfterTheComparison, 1, Repository::Patients, patientKey, folder, away, [&] {
            krv::test::writeBytes(folder + "/" + file, stranger);
            krv::test::writeBytes(folder + "/patient_1.xml", stranger);
        });
        listing = krv::PatientListing::list(&error);
        ASSERT_TRUE(swap.swapped());
    }
    ASSERT_EQ(error, CaError::nullError) << error;
    ASSERT_EQ(listing.files().size(), 1u) << "the folder compared holds one file";
    const krv::URI& listed = listing.files().front();
    EXPECT_EQ(decodedPath(listed), folder + "/" + file) << "named by the folder's path";
    MetaInformation head;
    EXPECT_EQ(listing.readHead(listed, head), CaError::nullError);
    EXPECT_EQ(head.value("name"), "Doe^Jane") << "not the stranger of the other folder";
    struct stat status {};
    ASSERT_TRUE(listing.entryStatus(listed, &status));
    struct stat compared {};
    ASSERT_EQ(::stat(QFile::encodeName(away + "/" + file).constData(), &compared), 0);
    EXPECT_EQ(status.st_ino, compared.st_ino) << "the file of the folder compared";
    ASSERT_NO_FATAL_FAILURE(giveBack(folder, away));
}
