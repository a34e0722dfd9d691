// A patient's repository is read from the patient itself: the folder its
// file lies in and the binary data folders its files lie in, never what a
// setting names when it is read. New files, comparisons and every later
// piece of work go there, whatever the settings name meanwhile.

#include "IO/RepositoryPlace.h"

#include "Base/Settings.h"
#include "Data/Patient.h"
#include "Data/Study.h"
#include "FileBytes.h"
#include "IO/DataIOManager.h"
#include "IO/DataTreeIO.h"
#include "IO/NamedRepositories.h"
#include "IO/OpenFolder.h"
#include "IO/RepositoryFolder.h"
#include "IO/RepositoryFolders.h"
#include "LogCapture.h"
#include "QtPrinters.h"
#include "RepositoryFixture.h"
#include "RepositoryItems.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

using krv::test::RepositoryTest;

namespace {

using Part = krv::RepositoryPlace::Part;

const char* const patientKey = "Korvel/Application/LocalPatientRepositoryUri";
const char* const binaryKey = "Korvel/Application/BinaryDataBaseUri";

// A repository of its own: its patient folder and its binary data folder.
struct Repository
{
    QString patients;
    QString binaryData;
};

Repository makeRepository(const QString& root)
{
    const Repository repository{root + "/PatientDataBase", root + "/BinaryData"};
    EXPECT_TRUE(QDir().mkpath(repository.patients));
    EXPECT_TRUE(QDir().mkpath(repository.binaryData));
    return repository;
}

QString directorySetting(const QString& folder)
{
    return krv::URI("file", "", "xml", "", folder, "", "").toString();
}

QString binarySetting(const QString& folder)
{
    return krv::URI("file", "", "", "", folder, "", "").toString();
}

// The settings name the folders of the repository, as the user types them
// into the settings editor, and the program looks at its folders again as
// it does when the editor closes, or at a new start.
enum class Start { Running, New };

void name(const QString& patients, const QString& binaryData, Start start)
{
    krv::Settings::set(patientKey, directorySetting(patients));
    krv::Settings::set(binaryKey, binarySetting(binaryData));
    if (start == Start::New)
        krv::RepositoryFolders::makeRepositoryFolders();
    else
        krv::RepositoryFolders::checkRepositoryFolders();
}

QString pathOf(const krv::URI& uri)
{
    return uri.path(QUrl::FullyDecoded);
}

krv::URI fileLocation(const QString& path)
{
    return krv::URI("file", "", "", "", path, "", "");
}

// A scan's file in its own folder of the binary data folder, as Add Data
// copies it there, named by an item of the patient's study.
void addScanFile(Patient& patient, const QString& binaryData, const QString& folder, const QString& file)
{
    ASSERT_TRUE(QDir().mkpath(binaryData + "/" + folder));
    krv::test::writeBytes(binaryData + "/" + folder + "/" + file, "pixels");
    Study* study = patient.getStudy(QStringLiteral("Study"));
    if (!study) {
        study = new Study;
        study->setId(QStringLiteral("Study"));
        patient.addStudy(study, true);
    }
    BinaryItem* scan = new BinaryItem(folder + "_" + file);
    scan->setUri(QStringLiteral("bytes"), fileLocation(binaryData + "/" + folder + "/" + file));
    study->addData(scan, scan->getId(), true);
}

DataPointer<Patient> storedPatient(const QString& name)
{
    DataPointer<Patient> patient(new Patient);
    patient->setName(name);
    patient->setId(name);
    return patient;
}

QStringList folderPaths(const krv::RepositoryPlace& place)
{
    QStringList paths;
    for (const krv::RepositoryPlace::Folder& folder : place.folders())
        paths << folder.path;
    return paths;
}

} // namespace

// Alpha, with a scan in the binary data folder of repository A, is read
// again after the user named another binary data folder, another patient
// folder or both (while the program runs, or at a new start where the
// patient folder is still A's: a patient folder named anew lists other
// patients). Its place keeps A's folders, a new file of it goes into A's
// binary data folder, and nothing is made in B.
TEST_F(RepositoryTest, APatientReadAgainKeepsTheBinaryDataFolderItsFilesLieIn)
{
    struct Case
    {
        const char* what;
        bool patientsInB;
        bool binaryInB;
        Start start;
        // Read into the patient object the program holds, or into a new one
        // (another row chosen and back, a new start).
        bool sameObject;
    };
    const Case cases[] = {
        {"binary data setting, read again", false, true, Start::Running, true},
        {"patient setting, read again", true, false, Start::Running, true},
        {"both settings, read again", true, true, Start::Running, true},
        {"binary data setting, another row and back", false, true, Start::Running, false},
        {"binary data setting, a new start", false, true, Start::New, false},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString root = rootDir() + "/case" + QString::number(++number);
        const Repository a = makeRepository(root + "/A");
        const Repository b = makeRepository(root + "/B");
        name(a.patients, a.binaryData, Start::New);

        const DataPointer<Patient> alpha = storedPatient("Alpha");
        addScanFile(*alpha, a.binaryData, "HRA_XML_1", "B1.png");
        ASSERT_EQ(DataIOManager::storePatient(alpha), CaError::nullError);
        DataPointer<Patient> held = alpha;
        if (!c.sameObject)
            held = new Patient;
        ASSERT_EQ(DataIOManager::loadPatient(alpha->location(), held), CaError::nullError);

        name(c.patientsInB ? b.patients : a.patients, c.binaryInB ? b.binaryData : a.binaryData, c.start);
        DataPointer<Patient> reread = c.sameObject ? held : DataPointer<Patient>(new Patient);
        ASSERT_EQ(DataIOManager::loadPatient(alpha->location(), reread), CaError::nullError);

        const krv::RepositoryPlace place = krv::RepositoryFolders::placeOf(*reread);
        EXPECT_EQ(place.folder(Part::Tree), a.patients);
        EXPECT_EQ(place.folder(Part::BinaryData), a.binaryData);
        EXPECT_EQ(folderPaths(place), QStringList({a.patients, a.binaryData}));
        // A new file of it goes into A's binary data folder.
        const krv::RepositoryFolder binary = place.open(Part::BinaryData);
        ASSERT_TRUE(binary.isUsable()) << binary.refusalWords().toStdString();
        ASSERT_TRUE(binary.folder().makeFolder("HRA_XML_2", 0700));
        EXPECT_TRUE(QFileInfo(a.binaryData + "/HRA_XML_2").isDir());
        EXPECT_TRUE(QDir(b.binaryData).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty())
            << "nothing of Alpha in B";
        // Its store goes into A's patient folder.
        reread->setName("Alpha^Changed");
        EXPECT_EQ(DataIOManager::storePatient(reread), CaError::nullError);
        EXPECT_NE(krv::test::bytesOf(pathOf(alpha->location())).indexOf("Alpha^Changed"), -1);
        EXPECT_TRUE(QDir(b.patients).entryList(QDir::Files).isEmpty());
    }
}

// Which binary data folders are a patient's is told by what the user named:
// those named together with its patient folder that hold its files, the
// one with most of them taking new ones, or, with no file in one yet, the
// one named with it last. A folder named only with another patient folder,
// one holding a marker file that anyone can make, and a folder of the
// user's are no repository's, however their files are laid out.
TEST_F(RepositoryTest, WhatTheUserNamedTellsWhichBinaryDataFoldersAreThePatients)
{
    const Repository a = makeRepository(rootDir() + "/A");
    const Repository b = makeRepository(rootDir() + "/B");
    const QString earlier = rootDir() + "/A/EarlierBinaryData";
    const QString marked = rootDir() + "/Marked";
    const QString outside = rootDir() + "/Exports";
    for (const QString& folder : {earlier, marked, outside})
        ASSERT_TRUE(QDir().mkpath(folder));
    krv::test::writeBytes(marked + "/.binary-data-repository", "");
    name(b.patients, b.binaryData, Start::New);
    name(a.patients, earlier, Start::New);
    name(a.patients, a.binaryData, Start::Running);

    struct Case
    {
        const char* what;
        // Folders of files in each folder.
        int inA;
        int inEarlier;
        int inB;
        int inMarked;
        int outside;
        QStringList binaryFolders;
    };
    const Case cases[] = {
        {"in A only", 2, 0, 0, 0, 0, {a.binaryData}},
        {"most in the folder named with A's patient folder before", 1, 2, 0, 0, 0, {earlier, a.binaryData}},
        {"equally in both: the one named last first", 1, 1, 0, 0, 0, {a.binaryData, earlier}},
        {"in B's, named with B's patient folder only", 0, 0, 2, 0, 0, {a.binaryData}},
        {"in a folder with a marker file", 1, 0, 0, 2, 0, {a.binaryData}},
        {"in a folder of the user's", 0, 0, 0, 0, 2, {a.binaryData}},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString tag = QString::number(++number);
        const DataPointer<Patient> patient = storedPatient("Patient" + tag);
        const std::pair<QString, int> files[] = {
            {a.binaryData, c.inA}, {earlier, c.inEarlier}, {b.binaryData, c.inB}, {marked, c.inMarked}, {outside, c.outside}};
        for (const auto& [folder, count] : files) {
            for (int i = 0; i < count; ++i)
                addScanFile(*patient, folder, "F" + tag + "_" + QString::number(i), "B1.png");
        }
        ASSERT_EQ(DataIOManager::storePatient(patient), CaError::nullError);
        DataPointer<Patient> read(new Patient);
        ASSERT_EQ(DataIOManager::loadPatient(patient->location(), read), CaError::nullError);
        const krv::RepositoryPlace place = read->place();
        EXPECT_EQ(folderPaths(place), QStringList{a.patients} + c.binaryFolders);
        for (const QString& other : {outside, marked, b.binaryData}) {
            for (const krv::RepositoryPlace::Folder& folder : place.folders())
                EXPECT_NE(folder.identity.compareWith(other), krv::FolderIdentity::Comparison::Same)
                    << other.toStdString();
        }
        for (const krv::RepositoryPlace::Folder& folder : place.folders()) {
            const krv::RepositoryFolder opened = place.open(folder);
            EXPECT_TRUE(opened.isUsable()) << opened.refusalWords().toStdString();
        }
    }

    // A patient with no file in one yet keeps the binary data folder it was
    // read with, whatever the settings name later.
    const DataPointer<Patient> fresh = storedPatient("Fresh");
    ASSERT_EQ(DataIOManager::storePatient(fresh), CaError::nullError);
    DataPointer<Patient> read(new Patient);
    ASSERT_EQ(DataIOManager::loadPatient(fresh->location(), read), CaError::nullError);
    EXPECT_EQ(read->place().folder(Part::BinaryData), a.binaryData);
    name(b.patients, b.binaryData, Start::Running);
    EXPECT_EQ(krv::RepositoryFolders::placeOf(*read).folder(Part::BinaryData), a.binaryData) << "kept";
    ASSERT_EQ(DataIOManager::loadPatient(fresh->location(), read), CaError::nullError);
    EXPECT_EQ(read->place().folder(Part::BinaryData), a.binaryData) << "kept when read again";
}

// The binary data folder is known by what it was when the patient was
// read: moved away afterwards and another folder put under its name (one
// the program never used), it is gone, and nothing is read from or made in
// the other folder.
TEST_F(RepositoryTest, ABinaryDataFolderReplacedAfterTheReadIsNotThePatients)
{
    const Repository a = makeRepository(rootDir() + "/A");
    name(a.patients, a.binaryData, Start::New);
    const DataPointer<Patient> alpha = storedPatient("Alpha");
    addScanFile(*alpha, a.binaryData, "HRA_XML_1", "B1.png");
    ASSERT_EQ(DataIOManager::storePatient(alpha), CaError::nullError);

    // A new start that names another binary data folder: the program never
    // used A's then, and knows it only from the patient's read.
    const Repository b = makeRepository(rootDir() + "/B");
    name(a.patients, b.binaryData, Start::New);
    DataPointer<Patient> read(new Patient);
    ASSERT_EQ(DataIOManager::loadPatient(alpha->location(), read), CaError::nullError);
    ASSERT_EQ(read->place().folder(Part::BinaryData), a.binaryData);

    ASSERT_TRUE(QDir().rename(a.binaryData, rootDir() + "/moved"));
    ASSERT_TRUE(QDir().mkpath(a.binaryData + "/HRA_XML_1"));
    krv::test::writeBytes(a.binaryData + "/HRA_XML_1/B1.png", "another's");
    const krv::RepositoryFolder binary = read->place().open(Part::BinaryData);
    EXPECT_FALSE(binary.isUsable());
    EXPECT_TRUE(binary.hasGone());
    EXPECT_NE(binary.problem().indexOf("another folder took its name"), -1) << binary.problem().toStdString();
    EXPECT_NE(binary.problem().indexOf(a.binaryData), -1) << binary.problem().toStdString();
}

// A patient read again (another program changed its file) keeps the place it
// was read from, compared with what its folders were then: where the user
// named its folder again while another folder had the name (a copy of it,
// holding the changed file), nothing is read from that other folder, and the
// patient's place stays as it was, rather than being taken anew from the
// file's path.
TEST_F(RepositoryTest, APatientReadAgainIsReadOnlyFromTheFolderOfItsPlace)
{
    const Repository a = makeRepository(rootDir() + "/A");
    name(a.patients, a.binaryData, Start::New);
    const DataPointer<Patient> alpha = storedPatient("Alpha");
    addScanFile(*alpha, a.binaryData, "HRA_XML_1", "B1.png");
    ASSERT_EQ(DataIOManager::storePatient(alpha), CaError::nullError);
    const krv::RepositoryPlace before = alpha->place();
    const QString file = QFileInfo(pathOf(alpha->location())).fileName();

    // Moved away; a copy in its place, where another program stores the
    // patient; the user names the folder again, as a box of a folder that
    // went advises.
    ASSERT_TRUE(QDir().rename(a.patients, rootDir() + "/away"));
    ASSERT_TRUE(QDir().mkpath(a.patients));
    QByteArray changed = krv::test::bytesOf(rootDir() + "/away/" + file);
    changed.replace("Alpha", "Other^Program");
    krv::test::writeBytes(a.patients + "/" + file, changed);
    name(a.patients, a.binaryData, Start::Running);

    DataPointer<Patient> held = alpha;
    const CaError read = DataIOManager::loadPatient(alpha->location(), held);
    EXPECT_EQ(read.getId(), DataTreeIO::folderUnusableError) << read;
    EXPECT_EQ(alpha->getName(), "Alpha") << "nothing read from the other folder";
    EXPECT_EQ(alpha->place(), before);
    const krv::RepositoryFolder tree = alpha->place().open(Part::Tree);
    EXPECT_FALSE(tree.isUsable()) << "the folder it was read from is gone";
}

// A lab that moves its binary data to a new disk: it quits the program,
// moves the folder there whole and puts a link (or mounts the disk) at the
// old path. At the next start the patients with scans are found whole: the
// folder named before at the old path and the one named now are one folder,
// and its new files go into it, named by the disk's own path, which leads
// there without the link.
TEST_F(RepositoryTest, BinaryDataMovedToANewDiskAndReachedByItsOldPathAreFoundWhole)
{
    const Repository a = makeRepository(rootDir() + "/A");
    name(a.patients, a.binaryData, Start::New);
    const DataPointer<Patient> alpha = storedPatient("Alpha");
    addScanFile(*alpha, a.binaryData, "HRA_XML_1", "B1.png");
    ASSERT_EQ(DataIOManager::storePatient(alpha), CaError::nullError);

    const QString disk = rootDir() + "/NewDisk/BinaryData";
    ASSERT_TRUE(QDir().mkpath(rootDir() + "/NewDisk"));
    ASSERT_TRUE(QDir().rename(a.binaryData, disk));
    ASSERT_TRUE(QFile::link(disk, a.binaryData));
    // New patients' files go to the new disk by its own path.
    name(a.patients, disk, Start::New);

    DataPointer<Patient> read(new Patient);
    ASSERT_EQ(DataIOManager::loadPatient(alpha->location(), read), CaError::nullError);
    EXPECT_EQ(folderPaths(read->place()), QStringList({a.patients, disk}));
    const krv::RepositoryFolder binary = krv::RepositoryFolders::placeOf(*read).open(Part::BinaryData);
    ASSERT_TRUE(binary.isUsable()) << binary.refusalWords().toStdString();
    ASSERT_TRUE(binary.folder().makeFolder("HRA_XML_2", 0700));
    EXPECT_TRUE(QFileInfo(disk + "/HRA_XML_2").isDir());
}

// Folders that the settings name through a link of the user's own (in the
// home folder, say) are named by the path the link leads to: a new
// patient's place, its file and the files of its items, which the patient
// files that other members read keep, never hold the link, and the patient
// read again keeps them so.
TEST_F(RepositoryTest, APatientsFilesAreNamedByThePathsOfItsFoldersWithoutTheUsersLinks)
{
    const Repository a = makeRepository(rootDir() + "/A");
    ASSERT_TRUE(QDir().mkpath(rootDir() + "/home"));
    ASSERT_TRUE(QFile::link(rootDir() + "/A", rootDir() + "/home/lab"));
    name(rootDir() + "/home/lab/PatientDataBase", rootDir() + "/home/lab/BinaryData", Start::New);

    const DataPointer<Patient> alpha = storedPatient("Alpha");
    EXPECT_EQ(folderPaths(krv::RepositoryFolders::placeOf(*alpha)), QStringList({a.patients, a.binaryData}));
    const krv::RepositoryFolder binary = alpha->place().open(Part::BinaryData);
    ASSERT_TRUE(binary.isUsable()) << binary.refusalWords().toStdString();
    ASSERT_EQ(binary.path(), a.binaryData);
    addScanFile(*alpha, binary.path(), "HRA_XML_1", "B1.png");
    ASSERT_EQ(DataIOManager::storePatient(alpha), CaError::nullError);
    EXPECT_EQ(QFileInfo(pathOf(alpha->location())).path(), a.patients);
    const QByteArray stored = krv::test::bytesOf(pathOf(alpha->location()));
    EXPECT_NE(stored.indexOf(a.binaryData.toUtf8() + "/HRA_XML_1/B1.png"), -1) << stored.toStdString();
    EXPECT_EQ(stored.indexOf("/home/lab"), -1) << stored.toStdString();

    DataPointer<Patient> read(new Patient);
    ASSERT_EQ(DataIOManager::loadPatient(
                  krv::URI::createFileURI("xml", rootDir() + "/home/lab/PatientDataBase/"
                                                     + QFileInfo(pathOf(alpha->location())).fileName()),
                  read),
              CaError::nullError);
    EXPECT_EQ(folderPaths(read->place()), QStringList({a.patients, a.binaryData}));
}

// The work on a stored patient (its store, the comparison of its file, its
// removal, the opening of its folders) reads no setting and makes no use of
// a repository, whatever the setting names meanwhile (its folder written
// again, as the settings editor does with the value typed again, or a value
// that names no folder for sure), and tells nothing of it.
TEST_F(RepositoryTest, AStoredPatientsWorkMakesNoUseOfASetting)
{
    struct Case
    {
        const char* what;
        bool sameFolders;
    };
    const Case cases[] = {{"its folders named again", true}, {"values that name no folder", false}};
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Repository a = makeRepository(rootDir() + "/A" + QString::number(++number));
        name(a.patients, a.binaryData, Start::New);
        const DataPointer<Patient> alpha = storedPatient("Alpha");
        addScanFile(*alpha, a.binaryData, "HRA_XML_1", "B1.png");
        ASSERT_EQ(DataIOManager::storePatient(alpha), CaError::nullError);

        krv::Settings::set(patientKey, c.sameFolders ? directorySetting(a.patients) : QStringLiteral("Patients"));
        krv::Settings::set(binaryKey, c.sameFolders ? binarySetting(a.binaryData) : QStringLiteral("BinaryData"));
        int uses = 0;
        krv::RepositoryFolders::instance().setStepSeam([&uses](krv::RepositoryFolders::Step step, const QString&) {
            uses += step == krv::RepositoryFolders::Step::ValueRead;
        });
        const krv::test::LogCapture userErrors("UERROR");
        alpha->setName("Alpha^Changed");
        EXPECT_EQ(DataIOManager::storePatient(alpha), CaError::nullError);
        EXPECT_EQ(DataIOManager::storedFileState(alpha.get()), krv::FileIdentity::Comparison::Same);
        for (const krv::RepositoryPlace::Folder& folder : krv::RepositoryFolders::placeOf(*alpha).folders())
            EXPECT_TRUE(alpha->place().open(folder).isUsable());
        EXPECT_EQ(DataIOManager::removePatient(alpha), CaError::nullError);
        krv::RepositoryFolders::instance().setStepSeam({});
        EXPECT_EQ(uses, 0);
        EXPECT_EQ(userErrors.text(), "");
    }
}

namespace {

// The record's sets of patient and binary data folders, oldest first.
std::vector<std::pair<QString, QString>> recordedSets()
{
    std::vector<std::pair<QString, QString>> sets;
    const QJsonObject record =
        QJsonDocument::fromJson(krv::Settings::get(krv::NamedRepositories::recordKey(), QString()).toUtf8()).object();
    for (const QJsonValue& set : record.value("named").toArray())
        sets.emplace_back(set.toObject().value("patients").toString(), set.toObject().value("binaryData").toString());
    return sets;
}

// A record of count sets of folders that are not there, as a lab's record
// may be after years.
QString recordOfAbsentFolders(const QString& root, int count)
{
    QJsonArray sets;
    for (int i = 0; i < count; ++i) {
        sets.append(QJsonObject{{"patients", root + "/Absent" + QString::number(i) + "/Patients"},
                                {"binaryData", root + "/Absent" + QString::number(i) + "/BinaryData"},
                                {"configurations", QString()}});
    }
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"named", sets}, {"folders", QJsonObject()}}).toJson());
}

} // namespace

// The record holds what the user named: a value found new, by a use after
// the settings file was changed by hand, is recorded with the other two; a
// set named again becomes the newest; beyond 100 sets the oldest go, the log
// says so once, and the set named now stays.
TEST_F(RepositoryTest, TheRecordKeepsWhatWasNamedTheNewestLast)
{
    const Repository a = makeRepository(rootDir() + "/A");
    const Repository b = makeRepository(rootDir() + "/B");
    name(a.patients, a.binaryData, Start::New);
    name(b.patients, b.binaryData, Start::Running);
    ASSERT_EQ(recordedSets().back(), std::make_pair(b.patients, b.binaryData));

    // A value changed in the file while the program runs, found by a use.
    const QString handNamed = rootDir() + "/B/HandNamed";
    krv::Settings::set(binaryKey, binarySetting(handNamed));
    krv::RepositoryFolders::repositoryFolder(krv::RepositoryFolders::Repository::BinaryData);
    EXPECT_EQ(recordedSets().back(), std::make_pair(b.patients, handNamed)) << "a value found new is recorded";

    // A set named again is the newest.
    name(a.patients, a.binaryData, Start::Running);
    const std::vector<std::pair<QString, QString>> again = recordedSets();
    EXPECT_EQ(again.back(), std::make_pair(a.patients, a.binaryData));
    EXPECT_EQ(std::count(again.begin(), again.end(), std::make_pair(a.patients, a.binaryData)), 1);

    // Full: the oldest go, the newest stays, and the log says so once.
    const krv::test::LogCapture info("INFO");
    krv::Settings::set(krv::NamedRepositories::recordKey(), recordOfAbsentFolders(rootDir(), 100));
    // The start records the settings as they stand (A), B is named, then A
    // again.
    krv::RepositoryFolders::makeRepositoryFolders();
    name(b.patients, b.binaryData, Start::Running);
    name(a.patients, a.binaryData, Start::Running);
    const std::vector<std::pair<QString, QString>> sets = recordedSets();
    ASSERT_EQ(sets.size(), 100u);
    EXPECT_EQ(sets.back(), std::make_pair(a.patients, a.binaryData));
    EXPECT_EQ(sets[98], std::make_pair(b.patients, b.binaryData));
    EXPECT_EQ(sets.front().first, rootDir() + "/Absent2/Patients") << "the oldest went first";
    const std::string logged = info.text();
    const std::string dropped = "the oldest ones were dropped from it";
    EXPECT_NE(logged.find(dropped), std::string::npos) << logged;
    EXPECT_EQ(logged.find(dropped), logged.rfind(dropped)) << "said once: " << logged;
}

// A record that cannot be read is told once, with what was lost and what to
// do, and kept aside as it was; the folders it named are no longer known.
TEST_F(RepositoryTest, ADamagedRecordIsToldOnceAndKeptAside)
{
    const Repository a = makeRepository(rootDir() + "/A");
    struct Case
    {
        const char* what;
        QVariant value;
        const char* why;
    };
    const Case cases[] = {
        {"garbage", QString("{\"named\": [ garbage"), ""},
        {"no record", QString("[1, 2]"), "it holds no record"},
        {"its sets no list", QString("{\"named\": 5}"), "its sets are no list"},
        {"a set of numbers", QString("{\"named\": [{\"patients\": 3}]}"), "a set of it is no set of folders"},
        {"a folder known as garbage", QString("{\"named\": [], \"folders\": {\"/x\": 4}}"), "what the folder '/x' was"},
        {"no text", QVariant(QStringList{"a", "b"}), "its value is no text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        krv::Settings::remove(krv::NamedRepositories::damagedRecordKey());
        krv::Settings::set(krv::NamedRepositories::recordKey(), c.value);
        krv::Settings::set(patientKey, directorySetting(a.patients));
        krv::Settings::set(binaryKey, binarySetting(a.binaryData));
        const krv::test::LogCapture warned("UWARNING");
        krv::RepositoryFolders::makeRepositoryFolders();
        krv::RepositoryFolders::makeRepositoryFolders();
        const std::string told = warned.text();
        const std::string start = "The record of the folders you named before (the setting "
                                  "\"Korvel/Application/RepositoryFoldersNamed\") could not be read: ";
        EXPECT_NE(told.find(start + c.why), std::string::npos) << told;
        EXPECT_EQ(told.find(start), told.rfind(start)) << "told once: " << told;
        EXPECT_NE(told.find("\"Korvel/Application/RepositoryFoldersNamedDamaged\""), std::string::npos) << told;
        EXPECT_NE(told.find("name it once in the settings editor"), std::string::npos) << told;
        EXPECT_EQ(krv::Settings::get(krv::NamedRepositories::damagedRecordKey(), QVariant()), c.value)
            << "kept aside as it was";
        EXPECT_EQ(recordedSets(), (std::vector<std::pair<QString, QString>>{{a.patients, a.binaryData}}));
    }
    krv::Settings::remove(krv::NamedRepositories::damagedRecordKey());
}
