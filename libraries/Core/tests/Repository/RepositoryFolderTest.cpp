// A repository's folder is opened by its name once, compared by what was
// opened, and every store, removal and read there goes through what was
// compared: another folder put under the folder's name at any moment of
// the work gets nothing, and is never read as the folder.

#include "IO/RepositoryFolder.h"

#include "Base/ErrorWords.h"
#include "Data/Configuration.h"
#include "Data/Patient.h"
#include "Data/Study.h"
#include "DataItems/Image2DData.h"
#include "FileBytes.h"
#include "FolderState.h"
#include "IO/DataIOManager.h"
#include "IO/DataTreeIO.h"
#include "IO/RepositoryFolders.h"
#include "ImageLib/ImageTools.h"
#include "QtPrinters.h"
#include "RepositoryFixture.h"
#include "RepositoryItems.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSize>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

using krv::test::RepositoryTest;

namespace {

using Repository = DataTreeIO::Repository;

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
// the folder: at a use that found the folder (the last one included, after
// which nothing compares again), and after the comparison of the folder
// opened. The work is either refused in the words of a folder that went,
// or done in the folder compared (now moved away), and never in the folder
// that has the name: nothing of it is written, locked or removed there.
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
        {"a store, at the first use", Work::Store, Moment::AtTheUse, 1, Outcome::Refused},
        {"a store, at the use after the lock", Work::Store, Moment::AtTheUse, 2, Outcome::Done},
        {"a store, after the first comparison", Work::Store, Moment::AfterTheComparison, 1, Outcome::Refused},
        {"a store, after the comparison after the lock", Work::Store, Moment::AfterTheComparison, 2, Outcome::Done},
        {"a new patient, at the use", Work::NewPatient, Moment::AtTheUse, 1, Outcome::Refused},
        {"a new patient, after the comparison", Work::NewPatient, Moment::AfterTheComparison, 1, Outcome::Done},
        {"a removal, at the first use", Work::Removal, Moment::AtTheUse, 1, Outcome::Refused},
        {"a removal, at the use after the lock", Work::Removal, Moment::AtTheUse, 2, Outcome::Done},
        {"a removal, after the comparison after the lock", Work::Removal, Moment::AfterTheComparison, 2,
         Outcome::Done},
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
            const std::string taken = configuration
                                          ? takenWords(folder, "configuration repository", configurationKey)
                                          : takenWords(folder, "patient repository", patientKey);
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
        DataTreeIO::forgetRepositoryFolders();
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
        {"a store, at the use after the lock", true, Moment::AtTheUse, 2},
        {"a store, after the comparison after the lock", true, Moment::AfterTheComparison, 2},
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
        DataTreeIO::forgetRepositoryFolders();
    }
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
