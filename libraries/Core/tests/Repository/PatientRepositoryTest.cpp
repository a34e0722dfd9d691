// Storing, listing, loading and removing patients as files of a repository.

#include "IO/DataIOManager.h"

#include "../Data/TestItem.h"
#include "Base/Clock.h"
#include "Data/DataTree.h"
#include "Data/DataTreeNode.h"
#include "Data/MetaInformation.h"
#include "Data/Patient.h"
#include "Data/Study.h"
#include "ActingAs.h"
#include "Base/ErrorWords.h"
#include "FileBytes.h"
#include "FileSizeLimit.h"
#include "FolderState.h"
#include "IO/DataTreeIO.h"
#include "IO/IOManager.h"
#include "IO/LockFile.h"
#include "IO/OpenFileLock.h"
#include "IO/OpenFolder.h"
#include "LogCapture.h"
#include "QtPrinters.h"
#include "RepositoryFixture.h"
#include "RepositoryItems.h"
#include "ScopedMount.h"
#include "krvBase/QtStreamOperators.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>
#include <set>
#include <utility>
#include <string>
#include <vector>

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

Study* newStudy(const QString& id, const QDate& date, const QTime& time, const QString& institution)
{
    auto* study = new Study;
    study->setId(id);
    study->setDate(date);
    study->setTime(time);
    study->setInstitution(institution);
    return study;
}

// A patient with two studies, their data items and a result computed from
// items of both.
DataPointer<Patient> samplePatient(const QString& name = "Doe^Jane")
{
    DataPointer<Patient> patient(new Patient);
    patient->setName(name);
    patient->setId(name);
    patient->setSex(Patient::Female);
    patient->setCisId("0042");
    patient->setBirthDate(QDate(1970, 3, 4));

    Study* first = newStudy("visit1", QDate(2019, 5, 20), QTime(8, 15, 30, 250), "Eye Clinic");
    Study* second = newStudy("visit2", QDate(2020, 1, 2), QTime(17, 0), "Ward 3");
    patient->addStudy(first, true);
    patient->addStudy(second, true);
    TestItem* scan = newItem("scan", "oct volume");
    scan->setUri("export", krv::URI("file++hra:/exports/E1/scan.xml?seriesId=7"));
    first->addData(scan, "", true);
    first->addData(newItem("fundus", "slo image"), "", true);
    TestItem* thickness = newItem("thickness", "map");
    second->addData(thickness, "", true);
    auto* result = new DerivedResult("segmentation");
    result->registerData(scan);
    result->registerData(thickness);
    first->addProcessData(result, "", true);
    return patient;
}

std::string describeItem(Data* item)
{
    std::string text = item->getId().toStdString() + " " + item->getClassId().toStdString();
    if (const auto* testItem = dynamic_cast<const TestItem*>(item))
        text += " '" + testItem->text.toStdString() + "'";
    for (const krv::URI& uri : item->getUris())
        text += " " + uri.toString().toStdString();
    if (const auto* result = dynamic_cast<const ProcessData*>(item)) {
        text += " from";
        for (int i = 0; i < result->getNumberOfRegisteredDataItems(); ++i)
            text += " " + result->getRegisteredDataItem(static_cast<unsigned int>(i))->getId().toStdString();
    }
    return text;
}

// Everything a patient holds, one line per patient, study and item.
std::vector<std::string> describe(const Patient& patient)
{
    std::vector<std::string> lines{patient.getId().toStdString() + " | " + patient.getName().toStdString() + " | "
                                   + patient.getCisId().toStdString() + " | "
                                   + patient.metaInformation().value("sex").toStdString() + " | "
                                   + patient.getBirthDate().toString(Qt::ISODate).toStdString()};
    for (Data* child : patient.getAllStudies()) {
        const auto* study = dynamic_cast<const Study*>(child);
        lines.push_back(study->getId().toStdString() + " | " + study->getDate().toString(Qt::ISODate).toStdString()
                        + " | " + study->getTime().toString(Qt::ISODateWithMs).toStdString() + " | "
                        + study->getInstitution().toStdString());
        for (Data* item : study->getAllChildren())
            lines.push_back("  " + describeItem(item) + (study->isDataPersistent(item) ? "" : " (not stored)"));
    }
    return lines;
}

QString decodedPath(const krv::URI& uri)
{
    return uri.path(QUrl::FullyDecoded);
}

// The words of a patient's own folder that went, where the setting's
// words (gone, which the listing told) say that the setting's folder, the
// same one, went: the patient's work tells of the folder it was read from,
// for the same cause, whatever the setting names.
std::string patientFolderWords(const std::string& gone)
{
    const std::string start = "The folder '";
    const std::string used = "since this program used it, ";
    const std::size_t folderEnd = gone.find('\'', start.size());
    const std::size_t cause = gone.find(used);
    if (gone.rfind(start, 0) != 0 || folderEnd == std::string::npos || cause == std::string::npos)
        return "(no words of a folder that went: " + gone + ")";
    const std::size_t causeEnd = gone.find(". ", cause);
    return start + gone.substr(start.size(), folderEnd - start.size())
           + "' of the patient repository, where this program read or stored the file, is gone: " + used
           + gone.substr(cause + used.size(), causeEnd - cause - used.size()) + ".";
}

// While the patient folder that held stored cannot be used: the first store
// of a new patient is refused with the words gone, which the user was told
// once, by the listing (userErrors), and the store and removal of stored
// with the words of its own folder that went, for the same cause; what the
// folder under the name holds or lacks is no other program's work on the
// stored patient's file. The new patient, without a file, for the stores
// once the folder is back.
DataPointer<Patient> expectStoresRefusedWith(const std::string& gone, const DataPointer<Patient>& stored,
                                             const krv::test::LogCapture& userErrors)
{
    const CaError store = DataIOManager::storePatient(stored);
    const DataPointer<Patient> fresh = samplePatient("New^Patient");
    const CaError newStore = DataIOManager::storePatient(fresh);
    const CaError removal = DataIOManager::removePatient(stored);
    for (const CaError& error : {store, newStore, removal})
        EXPECT_EQ(error.getId(), DataTreeIO::folderUnusableError) << error;
    EXPECT_EQ(newStore.getMessage(), gone);
    const std::string own = patientFolderWords(gone);
    for (const CaError& error : {store, removal}) {
        EXPECT_EQ(error.getMessage().rfind(own, 0), 0u) << error.getMessage() << "\n" << own;
    }
    EXPECT_EQ(DataIOManager::storedFileState(stored.get()), krv::FileIdentity::Comparison::Same)
        << "no other program's work";
    EXPECT_FALSE(fresh->location().isValid()) << "the new patient has no file";
    const std::string told = userErrors.text();
    EXPECT_EQ(told.find("UERROR#"), told.rfind("UERROR#")) << "told once, by the listing: " << told;
    EXPECT_NE(told.find(gone), std::string::npos) << told;
    return fresh;
}

// Once the patient folder that held stored is back, it is listed again,
// and the stores of stored and of the new patient fresh and the removal of
// stored go on there.
void expectStoresGoOnIn(const QString& folder, const DataPointer<Patient>& stored, const DataPointer<Patient>& fresh)
{
    std::vector<krv::URI> listed;
    EXPECT_EQ(DataIOManager::patientList(listed), CaError::nullError);
    EXPECT_EQ(listed.size(), 1u);
    EXPECT_EQ(DataIOManager::storePatient(stored), CaError::nullError);
    EXPECT_EQ(DataIOManager::storePatient(fresh), CaError::nullError);
    EXPECT_EQ(QFileInfo(decodedPath(fresh->location())).path(), folder);
    EXPECT_EQ(DataIOManager::removePatient(stored), CaError::nullError);
    EXPECT_EQ(krv::test::entriesOf(folder).filter(".xml").size(), 1);
}

} // namespace

TEST_F(RepositoryTest, APatientIsStoredListedAndLoadedWithEverythingItHolds)
{
    std::vector<std::string> stored;
    MetaInformation storedHead;
    QString path;
    {
        const DataPointer<Patient> patient = samplePatient();
        ASSERT_EQ(DataIOManager::storePatient(patient), CaError::nullError);
        path = decodedPath(patient->location());
        stored = describe(*patient);
        storedHead = patient->metaInformation();
    }
    // Nothing of the stored patient is left to be shared with the loaded one.
    ASSERT_EQ(TestItem::alive(), 0);
    EXPECT_EQ(QFileInfo(path).path(), patientDir());
    EXPECT_TRUE(QFileInfo(path).fileName().contains(QRegularExpression("^patient_\\d+\\.xml$"))) << path;

    std::vector<krv::URI> listed;
    ASSERT_EQ(DataIOManager::patientList(listed), CaError::nullError);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(decodedPath(listed.front()), path);
    MetaInformation head;
    ASSERT_EQ(DataIOManager::loadPatientMetaInfo(listed.front(), head), CaError::nullError);
    EXPECT_EQ(head, storedHead);
    EXPECT_EQ(head.value("birthDate"), "1970-03-04");

    DataPointer<Patient> loaded;
    const CaError error = DataIOManager::loadPatient(listed.front(), loaded);
    ASSERT_EQ(error, CaError::nullError) << error.toString();
    EXPECT_EQ(describe(*loaded), stored);
    EXPECT_EQ(decodedPath(loaded->location()), path);

    // The result holds the very items its studies hold.
    Study* first = loaded->getStudy("visit1");
    Study* second = loaded->getStudy("visit2");
    ASSERT_TRUE(first && second);
    ProcessData* result = first->getProcessData("segmentation");
    ASSERT_NE(result, nullptr);
    ASSERT_EQ(result->getNumberOfRegisteredDataItems(), 2);
    EXPECT_EQ(result->getRegisteredDataItem(0), first->getData("scan"));
    EXPECT_EQ(result->getRegisteredDataItem(1), second->getData("thickness"));

    // A patient stored again keeps its file.
    loaded->setName("Doe^Jane Marie");
    ASSERT_EQ(DataIOManager::storePatient(loaded), CaError::nullError);
    EXPECT_EQ(decodedPath(loaded->location()), path);
    listed.clear();
    DataIOManager::patientList(listed);
    EXPECT_EQ(listed.size(), 1u);
}

TEST_F(RepositoryTest, PatientsStoredWithinOneSecondGetFilesOfTheirOwn)
{
    // Files named after this second and the next ones exist already.
    const qint64 now = QDateTime::currentDateTime().toSecsSinceEpoch();
    std::set<QString> taken;
    for (qint64 second = now; second < now + 3; ++second) {
        const QString path = patientDir() + QString("/patient_%1.xml").arg(second);
        krv::test::writeBytes(path, "taken");
        taken.insert(path);
    }

    std::set<QString> stored;
    for (const char* name : {"A", "B", "C"}) {
        const DataPointer<Patient> patient(new Patient);
        patient->setName(name);
        ASSERT_EQ(DataIOManager::storePatient(patient), CaError::nullError) << name;
        const QString path = decodedPath(patient->location());
        EXPECT_EQ(taken.count(path), 0u) << path.toStdString();
        EXPECT_TRUE(QFileInfo(path).fileName().contains(QRegularExpression("^patient_\\d+\\.xml$")));
        stored.insert(path);
    }
    EXPECT_EQ(stored.size(), 3u);
    for (const QString& path : taken)
        EXPECT_EQ(krv::test::bytesOf(path), "taken");
    for (const QString& path : stored) {
        DataPointer<Patient> loaded;
        EXPECT_EQ(DataIOManager::loadPatient(fileUri(path, "xml"), loaded), CaError::nullError);
    }
}

// A new patient whose first write fails (a full disk) gives up the file
// name it was given: another program's new patient may take it next, and
// the next store of this one makes a file of its own, never writing over
// that patient.
TEST_F(RepositoryTest, ANewPatientWhoseFirstStoreFailedTakesANewFileAtItsNextStore)
{
    const DataPointer<Patient> patient = samplePatient();
    CaError failed;
    {
        const krv::test::FileSizeLimit full(64);
        failed = DataIOManager::storePatient(patient);
    }
    ASSERT_NE(failed, CaError::nullError);
    const QRegularExpressionMatch writing =
        QRegularExpression("Writing (.*) failed: ").match(krv::errorWords(failed));
    ASSERT_TRUE(writing.hasMatch()) << krv::errorWords(failed).toStdString();
    const QString given = writing.captured(1);
    ASSERT_FALSE(QFileInfo::exists(given)) << "the failed store gave its file up";
    EXPECT_FALSE(patient->location().isValid()) << "no file is the patient's own yet";

    const DataPointer<Patient> other(new Patient);
    other->setName("Roe^Richard");
    other->setLocation(fileUri(given, "xml"));
    ASSERT_EQ(DataIOManager::storePatient(other), CaError::nullError);

    ASSERT_EQ(DataIOManager::storePatient(patient), CaError::nullError);
    EXPECT_NE(decodedPath(patient->location()), given);
    DataPointer<Patient> there;
    ASSERT_EQ(DataIOManager::loadPatient(fileUri(given, "xml"), there), CaError::nullError);
    EXPECT_EQ(there->getName(), "Roe^Richard") << "the other program's patient is as it stored it";
}

// A patient folder that takes no new file (the user may not write into it)
// refuses the store of a patient there: the reason names the folder as what
// cannot be written, by its path, with the system's reason, and the
// patient's file stays as it was. Root may write into any folder: the store
// is made as the user that owns the folder then.
TEST_F(RepositoryTest, AStoreIntoAPatientFolderThatTakesNoNewFileNamesTheFolder)
{
    const DataPointer<Patient> patient = samplePatient();
    ASSERT_EQ(DataIOManager::storePatient(patient), CaError::nullError);
    const QString path = decodedPath(patient->location());
    const QByteArray stored = krv::test::bytesOf(path);
    patient->setName("Changed^Here");
    const bool root = ::geteuid() == 0;
    const uid_t owner = 65534;
    if (root) {
        ASSERT_EQ(::chown(QFile::encodeName(patientDir()).constData(), owner, owner), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(rootDir()).constData(), 0711), 0);
    }
    ASSERT_EQ(::chmod(QFile::encodeName(patientDir()).constData(), 0555), 0);
    CaError error;
    {
        std::optional<krv::test::ActingAs> acting;
        if (root) {
            acting.emplace(owner, owner, std::vector<gid_t>{});
            ASSERT_TRUE(acting->acting());
        }
        error = DataIOManager::storePatient(patient);
    }
    ::chmod(QFile::encodeName(patientDir()).constData(), 0755);
    const std::string words = krv::errorWords(error).toStdString();
    EXPECT_NE(words.find("The folder " + patientDir().toStdString() + " cannot be written: Permission denied. "
                         "Nothing was written to " + path.toStdString() + "."),
              std::string::npos)
        << words;
    EXPECT_EQ(words.find("/proc/"), std::string::npos) << words;
    EXPECT_EQ(krv::test::bytesOf(path), stored);
}

TEST_F(RepositoryTest, MalformedPatientFilesLoadAsErrors)
{
    const DataPointer<Patient> patient = samplePatient();
    ASSERT_EQ(DataIOManager::storePatient(patient), CaError::nullError);
    const QString path = decodedPath(patient->location());
    const QString text = QString::fromUtf8(krv::test::bytesOf(path));

    const auto attributeOf = [](const QString& id) {
        return QRegularExpression("<Attribute id=\"" + QRegularExpression::escape(id) + "\">[^<]*</Attribute>");
    };
    struct Case
    {
        const char* what;
        QString content;
        std::string cause;
    };
    const Case cases[] = {
        {"no name", QString(text).remove(attributeOf("m_name")), DataTreeIO::parseError},
        {"no sex", QString(text).remove(attributeOf("m_sex")), DataTreeIO::parseError},
        {"no URI count", QString(text).remove(attributeOf("UriNo")), DataTreeIO::parseError},
        {"more URIs counted than stored",
         QString(text).replace(attributeOf("UriNo"), "<Attribute id=\"UriNo\">3</Attribute>"),
         DataTreeIO::parseError},
        {"a negative URI count",
         QString(text).replace(attributeOf("UriNo"), "<Attribute id=\"UriNo\">-1</Attribute>"),
         DataTreeIO::parseError},
        {"a study without date", QString(text).remove(attributeOf("m_date")), DataTreeIO::parseError},
        {"no item id", QString(text).remove(attributeOf("Data::m_id")), DataTreeIO::parseError},
        {"cut off", text.left(text.size() / 2), DataTree::TREE_READ_ERROR},
        {"no XML", "\x01\x02 garbage <<<", DataTree::TREE_READ_ERROR},
        {"empty", "", DataTree::TREE_READ_ERROR},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.content, text) << c.what;
        krv::test::writeBytes(path, c.content.toUtf8());
        DataPointer<Patient> loaded(new Patient);
        loaded->addStudy(new Study, true);
        const CaError error = DataIOManager::loadPatient(patient->location(), loaded);
        EXPECT_EQ(error.getId(), DataIOManager::ioError) << c.what;
        EXPECT_EQ(error.getCause().getId(), c.cause) << c.what << ": " << error.toString();
        // Nothing half loaded is left behind.
        EXPECT_EQ(loaded->studyCount(), 0) << c.what;
        EXPECT_FALSE(loaded->location().isValid()) << c.what;
    }
    EXPECT_EQ(TestItem::alive(), 3);
}

TEST_F(RepositoryTest, StoringWritesTheBinaryDataOfEveryPositionFirst)
{
    const DataPointer<Patient> patient(new Patient);
    auto* study = new Study;
    study->setId("S");
    patient->addStudy(study, true);
    auto* item = new BinaryItem("D");
    study->addData(item, "", true);
    // The count is the program's, over all items and tests.
    const int before = BinaryItem::binarySaves();

    // Without a location there is no codec: nothing is written.
    item->saveBinaryData(true);
    EXPECT_EQ(DataIOManager::store(patient.get()).getId(), DataIOManager::accessSchemeUnknownError);
    EXPECT_EQ(BinaryItem::binarySaves() - before, 0);

    ASSERT_EQ(DataIOManager::storePatient(patient), CaError::nullError);
    // The walk reaches the study twice (child, study) and the item twice below each.
    EXPECT_EQ(BinaryItem::binarySaves() - before, 4);
    item->saveBinaryData(false);
    ASSERT_EQ(DataIOManager::store(patient.get()), CaError::nullError);
    EXPECT_EQ(BinaryItem::binarySaves() - before, 4);
}

// ---- a patient let go of as it was read ------------------------------------

namespace {

// A store writes a new file and renames it into place: another inode, also
// where the clock leaves the times as they were.
ino_t inodeOf(const QString& path)
{
    struct stat status = {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    return status.st_ino;
}

// The sample patient with an item whose binary part lies in binaryFile,
// stored twice: the file as this program writes it.
DataPointer<Patient> storedWithBinaryPart(const QString& binaryFile)
{
    const DataPointer<Patient> patient = samplePatient();
    auto* pixels = new BinaryItem("pixels");
    EXPECT_EQ(pixels->setUri("bytes", krv::URI("file", "", "", "", binaryFile, "", "")), CaError::nullError);
    pixels->setBytes("first pixels");
    patient->getStudy("visit1")->addData(pixels, "", true);
    EXPECT_EQ(DataIOManager::storePatient(patient), CaError::nullError);
    // The first store of a new patient takes no store lock; the next one
    // makes the lock file, which stays.
    patient->setCisId("0043");
    EXPECT_EQ(DataIOManager::storePatient(patient), CaError::nullError);
    return patient;
}

} // namespace

TEST_F(RepositoryTest, APatientStoredAsItWasReadKeepsItsFileAsItIs)
{
    const QString binaryFile = rootDir() + "/pixels.bin";
    const DataPointer<Patient> written = storedWithBinaryPart(binaryFile);
    const QString path = decodedPath(written->location());
    const QByteArray programs = krv::test::bytesOf(path);
    // The forms a lab's tools or editors leave a patient file in, which the
    // program reads as it reads its own.
    const struct
    {
        const char* what;
        QByteArray bytes;
    } forms[] = {
        {"as this program wrote it", programs},
        {"a lab's comment after the root element", programs + "<!-- checked by the lab, 2024-02-29 -->\n"},
        {"CRLF line ends", QByteArray(programs).replace("\n", "\r\n")},
        {"blanks after the root element", programs + "\n  \t\n\n"},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.what);
        krv::test::writeBytes(path, form.bytes);
        krv::test::writeBytes(binaryFile, "pixels of the lab");
        DataPointer<Patient> read;
        ASSERT_EQ(DataIOManager::loadPatient(written->location(), read), CaError::nullError);
        ASSERT_EQ(describe(*read), describe(*written));
        const QStringList before = krv::test::stateOf(patientDir());
        const ino_t file = inodeOf(path);

        // Let go of twice, as the patient manager and quitting each do.
        EXPECT_EQ(DataIOManager::storePatient(read), CaError::nullError);
        EXPECT_EQ(DataIOManager::storePatient(read), CaError::nullError);

        EXPECT_EQ(krv::test::bytesOf(path), form.bytes);
        EXPECT_EQ(krv::test::stateOf(patientDir()), before) << "nothing written";
        EXPECT_EQ(inodeOf(path), file) << "written anew";
        EXPECT_EQ(krv::test::bytesOf(binaryFile), "pixels of the lab");
        EXPECT_EQ(DataIOManager::storedFileState(read.get()), krv::FileIdentity::Comparison::Same);
    }
}

TEST_F(RepositoryTest, EveryChangeOfAPatientReadAsALabKeepsItIsWrittenAndThenKept)
{
    const QString binaryFile = rootDir() + "/pixels.bin";
    const DataPointer<Patient> written = storedWithBinaryPart(binaryFile);
    const QString path = decodedPath(written->location());
    const QByteArray commented = krv::test::bytesOf(path) + "<!-- checked by the lab -->\r\n";
    const auto itemOf = [](const DataPointer<Patient>& patient, const char* study, const char* id) {
        return patient->getStudy(study)->getData(id);
    };
    const struct
    {
        const char* what;
        std::function<void(const DataPointer<Patient>&)> change;
        // Pixels of the item "pixels" are to be written.
        bool newPixels = false;
    } cases[] = {
        {"a study added",
         [](const DataPointer<Patient>& p) {
             p->addStudy(newStudy("visit3", QDate(2021, 6, 7), QTime(9, 0), "Eye Clinic"), true);
         }},
        {"the name edited",
         [](const DataPointer<Patient>& p) {
             p->setName("Doe^Janet");
             p->setId("Doe^Janet");
         }},
        {"an item's content edited",
         [&](const DataPointer<Patient>& p) {
             dynamic_cast<TestItem*>(itemOf(p, "visit1", "fundus"))->text = "slo image, corrected";
         }},
        {"an item removed", [](const DataPointer<Patient>& p) { p->getStudy("visit1")->removeData("fundus"); }},
        // The same item with the same content, held by another study: no
        // item's own content tells it.
        {"an item moved to the other study",
         [&](const DataPointer<Patient>& p) {
             const DataPointer<Data> fundus(itemOf(p, "visit1", "fundus"));
             p->getStudy("visit1")->removeData(fundus.get());
             p->getStudy("visit2")->addData(fundus.get(), "", true);
         }},
        {"an item no longer kept",
         [&](const DataPointer<Patient>& p) { p->getStudy("visit1")->setDataPersistent("fundus", false); }},
        // Only the binary part is new: the tree is the same.
        {"new pixels of an item",
         [&](const DataPointer<Patient>& p) {
             dynamic_cast<BinaryItem*>(itemOf(p, "visit1", "pixels"))->setBytes("second pixels");
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        krv::test::writeBytes(path, commented);
        krv::test::writeBytes(binaryFile, "first pixels");
        DataPointer<Patient> read;
        ASSERT_EQ(DataIOManager::loadPatient(written->location(), read), CaError::nullError);
        c.change(read);

        ASSERT_EQ(DataIOManager::storePatient(read), CaError::nullError);
        EXPECT_NE(krv::test::bytesOf(path), commented) << "written";
        DataPointer<Patient> stored;
        ASSERT_EQ(DataIOManager::loadPatient(written->location(), stored), CaError::nullError);
        std::vector<std::string> kept = describe(*read);
        kept.erase(std::remove_if(kept.begin(), kept.end(),
                                  [](const std::string& line) { return line.find("(not stored)") != std::string::npos; }),
                   kept.end());
        EXPECT_EQ(describe(*stored), kept) << "with the change";
        EXPECT_EQ(krv::test::bytesOf(binaryFile), c.newPixels ? "second pixels" : "first pixels");

        // What was written is what it holds: the next store writes nothing,
        // unless pixels that it was given are to be written.
        const QStringList once = krv::test::stateOf(patientDir());
        const ino_t file = inodeOf(path);
        EXPECT_EQ(DataIOManager::storePatient(read), CaError::nullError);
        if (!c.newPixels) {
            EXPECT_EQ(krv::test::stateOf(patientDir()), once) << "written again";
            EXPECT_EQ(inodeOf(path), file) << "written again";
        }
    }
}

namespace {

// An item of a class that no factory of this program knows, as a lab's
// tool adds it: it stands in for its class and keeps what it holds.
Data* itemOfUnknownClass()
{
    DataTree tree;
    DataTreeNode* node = krv::test::addItemNode(tree.getRootNode(), "plugin volume", "PluginVolume");
    node->insertAttribute("Window", "the lab's window 40");
    QMap<QString, Data*> loadedItems;
    CaError error;
    Data* item = TestItem::loadFromNode(node, loadedItems, error);
    EXPECT_EQ(error, CaError::nullError);
    return item;
}

const Data* unknownItemOf(const Patient& patient)
{
    for (const char* study : {"visit1", "visit2"}) {
        if (const Data* item = patient.getStudy(study)->getData("plugin volume"))
            return item;
    }
    return nullptr;
}

} // namespace

// Whether a store writes follows from the one tree it builds, compared with
// the tree last read or written: after the steps of each case on the
// patient read from a lab's file, its last store writes exactly when the
// patient differs from what the file holds, binary parts included, and a
// written file keeps the item of no known class.
TEST_F(RepositoryTest, AStoreWritesThePatientExactlyWhenItDiffersFromItsFile)
{
    const QString binaryFile = rootDir() + "/pixels.bin";
    const DataPointer<Patient> written = storedWithBinaryPart(binaryFile);
    written->getStudy("visit2")->addData(itemOfUnknownClass(), "", true);
    ASSERT_EQ(DataIOManager::storePatient(written), CaError::nullError);
    const QString path = decodedPath(written->location());
    const QByteArray labs = krv::test::bytesOf(path) + "<!-- checked by the lab -->\r\n";
    ASSERT_TRUE(labs.contains("PluginVolume"));

    using Step = std::function<void(const DataPointer<Patient>&)>;
    const Step store = [](const DataPointer<Patient>& p) {
        EXPECT_EQ(DataIOManager::storePatient(p), CaError::nullError);
    };
    const Step rename = [](const DataPointer<Patient>& p) {
        p->setName("Doe^Janet");
        p->setId("Doe^Janet");
    };
    const Step renameBack = [](const DataPointer<Patient>& p) {
        p->setName("Doe^Jane");
        p->setId("Doe^Jane");
    };
    const Step newPixels = [](const DataPointer<Patient>& p) {
        dynamic_cast<BinaryItem*>(p->getStudy("visit1")->getData("pixels"))->setBytes("second pixels");
    };
    // As a segmentation names the scan it was computed from.
    const Step newSource = [](const DataPointer<Patient>& p) {
        dynamic_cast<DerivedResult*>(p->getStudy("visit1")->getData("segmentation"))
            ->registerData(p->getStudy("visit1")->getData("fundus"));
    };
    const Step unknownItemMoved = [](const DataPointer<Patient>& p) {
        const DataPointer<Data> unknown(p->getStudy("visit2")->getData("plugin volume"));
        p->getStudy("visit2")->removeData(unknown.get());
        p->getStudy("visit1")->addData(unknown.get(), "", true);
    };
    const struct
    {
        const char* what;
        std::vector<Step> steps;
        bool written;
        const char* pixels;
    } cases[] = {
        {"as read, after a store that wrote nothing", {store}, false, "first pixels"},
        {"a change undone before the store", {rename, renameBack}, false, "first pixels"},
        {"a change after a store that wrote nothing", {store, rename}, true, "first pixels"},
        {"a change undone after a store that wrote it", {rename, store, renameBack}, true, "first pixels"},
        {"new pixels, the tree as read", {newPixels}, true, "second pixels"},
        {"new pixels after a store that wrote nothing", {store, newPixels}, true, "second pixels"},
        {"a segmentation's new source", {newSource}, true, "first pixels"},
        {"the item of no known class moved to another study", {unknownItemMoved}, true, "first pixels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        krv::test::writeBytes(path, labs);
        krv::test::writeBytes(binaryFile, "first pixels");
        DataPointer<Patient> read;
        ASSERT_EQ(DataIOManager::loadPatient(written->location(), read), CaError::nullError);
        for (const Step& step : c.steps)
            step(read);
        const QByteArray before = krv::test::bytesOf(path);
        const ino_t file = inodeOf(path);

        ASSERT_EQ(DataIOManager::storePatient(read), CaError::nullError);

        EXPECT_EQ(inodeOf(path) != file, c.written);
        EXPECT_EQ(krv::test::bytesOf(binaryFile), c.pixels);
        if (!c.written) {
            EXPECT_EQ(krv::test::bytesOf(path), before);
            continue;
        }
        DataPointer<Patient> stored;
        ASSERT_EQ(DataIOManager::loadPatient(written->location(), stored), CaError::nullError);
        EXPECT_EQ(describe(*stored), describe(*read));
        const Data* kept = unknownItemOf(*stored);
        ASSERT_TRUE(kept) << "the lab's item kept";
        EXPECT_EQ(krv::test::storedFormOf(*kept), krv::test::storedFormOf(*unknownItemOf(*read)));
    }
}

// Whether a store writes is told by the digests of the patient's texts: two
// names that a lossy encoding makes one (Latin-1 has neither "ř" nor "š")
// are two names all the same, and the rename from one to the other is
// stored, whether the patient was stored or read last.
TEST_F(RepositoryTest, ARenameBetweenNamesThatALossyEncodingMakesOneIsStored)
{
    const QString dvorak = QString::fromUtf8("Dvořák^Antonín");
    const QString dvosak = QString::fromUtf8("Dvošák^Antonín");
    const DataPointer<Patient> patient = samplePatient();
    patient->setName(dvorak);
    ASSERT_EQ(DataIOManager::storePatient(patient), CaError::nullError);

    patient->setName(dvosak);
    ASSERT_EQ(DataIOManager::storePatient(patient), CaError::nullError);
    DataPointer<Patient> read;
    ASSERT_EQ(DataIOManager::loadPatient(patient->location(), read), CaError::nullError);
    EXPECT_EQ(read->getName(), dvosak) << "after a store";

    read->setName(dvorak);
    ASSERT_EQ(DataIOManager::storePatient(read), CaError::nullError);
    DataPointer<Patient> again;
    ASSERT_EQ(DataIOManager::loadPatient(patient->location(), again), CaError::nullError);
    EXPECT_EQ(again->getName(), dvorak) << "after a read";
}

TEST_F(RepositoryTest, FailuresOfLoadingAndListingAreReported)
{
    const DataPointer<Patient> patient(new Patient);
    const krv::URI unknownCodec("file++nope:/somewhere/p.xml");
    EXPECT_EQ(DataIOManager::load(unknownCodec, patient.get()).getId(), DataIOManager::accessSchemeUnknownError);
    EXPECT_FALSE(patient->location().isValid());
    EXPECT_EQ(DataIOManager::load(fileUri(patientDir() + "/p.xml", "xml"), nullptr).getId(),
              DataIOManager::invalidDataError);
    EXPECT_EQ(DataIOManager::store(nullptr).getId(), DataIOManager::invalidDataError);
    EXPECT_EQ(DataIOManager::storePatient(DataPointer<Patient>()).getId(), DataIOManager::invalidDataError);

    MetaInformation head;
    EXPECT_EQ(DataIOManager::loadPatientMetaInfo(krv::URI(), head).getId(), DataIOManager::invalidDataError);
    EXPECT_EQ(DataIOManager::loadPatientMetaInfo(unknownCodec, head).getId(),
              DataIOManager::accessSchemeUnknownError);
    const CaError missing = DataIOManager::loadPatientMetaInfo(fileUri(patientDir() + "/none.xml", "xml"), head);
    EXPECT_EQ(missing.getId(), DataIOManager::ioError);
    EXPECT_EQ(missing.getCause().getId(), DataTreeIO::parseError);

    // Empty files are no patients; the listing keeps the order of the rest.
    krv::test::writeBytes(patientDir() + "/patient_1.xml", "");
    const krv::URI kept = fileUri(patientDir() + "/kept.xml");
    krv::test::writeBytes(decodedPath(kept), "x");
    std::vector<krv::URI> listed{fileUri(patientDir() + "/gone.xml"), kept};
    ASSERT_EQ(DataIOManager::patientList(listed), CaError::nullError);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed.front(), kept);
    EXPECT_EQ(decodedPath(listed.back()), patientDir() + "/kept.xml");

    // A repository folder that is not there yet is made by the listing, as
    // at the start, and holds no patient.
    const QString notThere = rootDir() + "/missing/Patients";
    krv::Settings::set("Korvel/Application/LocalPatientRepositoryUri", directoryUri(notThere).toString());
    listed.clear();
    EXPECT_EQ(DataIOManager::patientList(listed), CaError::nullError);
    EXPECT_TRUE(listed.empty());
    EXPECT_TRUE(QFileInfo(notThere).isDir());
    // A setting that names no folder is said in words for the user.
    krv::Settings::set("Korvel/Application/LocalPatientRepositoryUri", "nope:/x");
    const CaError unused = DataIOManager::patientList(listed);
    EXPECT_EQ(unused.getId(), DataTreeIO::folderUnusableError);
    EXPECT_NE(unused.getMessage().find("names \"nope:/x\" as the folder of the patient repository"), std::string::npos)
        << unused;
}

// A new patient's file goes into the folder that the setting names, made
// when it is missing, or nowhere: never into a folder resolved against
// where the program was started, nor into the folder of a path that the
// setting names on another computer. Why not is said in words for the user.
TEST_F(RepositoryTest, ANewPatientIsStoredIntoTheFolderThatTheSettingNamesOrNowhere)
{
    const QString blocker = rootDir() + "/drive";
    krv::test::writeBytes(blocker, "kept");
    const QString patientKey = "Korvel/Application/LocalPatientRepositoryUri";
    struct Case
    {
        const char* what;
        QString value;
        // The folder the file goes into; empty for none.
        QString folder;
        // What the refusal says; empty for a store.
        QString says;
        // Where nothing may appear.
        QString elsewhere;
    };
    const Case cases[] = {
        {"a folder that is missing", directoryUri(rootDir() + "/new/Patients").toString(),
         rootDir() + "/new/Patients", "", ""},
        {"a file in the way", directoryUri(blocker + "/Patients").toString(), "",
         "The folder '" + blocker + "/Patients' of the patient repository, which the setting \"" + patientKey
             + "\" names, could not be made: Not a directory.",
         ""},
        {"a relative path", "file++xml:rel-store", "",
         "The setting \"" + patientKey + "\" names \"file++xml:rel-store\" as the folder of the patient repository: "
         "a relative path",
         QDir::current().filePath("rel-store")},
        {"a host part", "file++xml://host" + rootDir() + "/hosted", "",
         "names \"file++xml://host" + rootDir() + "/hosted\" as the folder of the patient repository: what follows "
         "\"file://\" up to the next \"/\" (\"host\") is a host part, which the program does not use",
         rootDir() + "/hosted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        krv::Settings::set(patientKey, c.value);
        const DataPointer<Patient> patient = samplePatient();
        const CaError error = DataIOManager::storePatient(patient);
        if (c.says.isEmpty()) {
            ASSERT_EQ(error, CaError::nullError) << error;
            EXPECT_EQ(QFileInfo(decodedPath(patient->location())).path(), c.folder);
            EXPECT_TRUE(QFileInfo(decodedPath(patient->location())).isFile());
            continue;
        }
        EXPECT_EQ(error.getId(), DataTreeIO::folderUnusableError);
        EXPECT_NE(QString::fromStdString(error.getMessage()).indexOf(c.says), -1) << error;
        EXPECT_EQ(error.getMessage().find("::"), std::string::npos) << "no class names";
        EXPECT_FALSE(patient->location().isValid()) << "it has no file";
        if (!c.elsewhere.isEmpty()) {
            EXPECT_FALSE(QFileInfo::exists(c.elsewhere)) << c.elsewhere.toStdString();
        }
        EXPECT_EQ(krv::test::bytesOf(blocker), "kept");
    }
}

// The patient folder goes away while the program runs: moved to another
// disk, or the share it is on unmounted (the share's mount point stays).
// The listing, a store of a patient read from it, a new patient's store and
// a removal each say so in the words the user is told, once by the listing
// that found it; nothing is written, removed or made anywhere, the old
// place included. Back, the folder is used as it was.
TEST_F(RepositoryTest, APatientFolderThatWentIsNeitherMadeAgainNorWrittenOrRemovedInItsPlace)
{
    const QString patientKey = "Korvel/Application/LocalPatientRepositoryUri";
    struct Case
    {
        const char* what;
        // The folder named, what goes away and the folder that stays above.
        const char* folder;
        const char* going;
        const char* staying;
    };
    const Case cases[] = {
        {"moved away", "/moved/Patients", "/moved/Patients", "/moved"},
        {"its share unmounted", "/mnt/share/Patients", "/mnt/share", "/mnt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = rootDir() + c.folder;
        const QString going = rootDir() + c.going;
        const QString away = rootDir() + "/away";
        ASSERT_TRUE(QDir().mkpath(folder));
        krv::Settings::set(patientKey, directoryUri(folder).toString());
        const DataPointer<Patient> stored = samplePatient();
        ASSERT_EQ(DataIOManager::storePatient(stored), CaError::nullError);
        const QString file = QFileInfo(decodedPath(stored->location())).fileName();
        const QByteArray bytes = krv::test::bytesOf(folder + "/" + file);
        stored->setName("Changed^Here");

        ASSERT_TRUE(QDir().rename(going, away));
        const krv::test::LogCapture userErrors("UERROR");
        std::vector<krv::URI> listed;
        const CaError listing = DataIOManager::patientList(listed);
        EXPECT_EQ(listing.getId(), DataTreeIO::folderUnusableError);
        const std::string gone = listing.getMessage();
        EXPECT_EQ(gone.rfind("The folder '" + folder.toStdString() + "' of the patient repository, which the setting \""
                                 + patientKey.toStdString() + "\" names, is gone",
                             0),
                  0u)
            << gone;
        EXPECT_TRUE(listed.empty());
        const DataPointer<Patient> fresh = expectStoresRefusedWith(gone, stored, userErrors);
        EXPECT_FALSE(QFileInfo::exists(going)) << "nothing made at the old place";
        EXPECT_EQ(krv::test::entriesOf(rootDir() + c.staying), QStringList());
        EXPECT_EQ(krv::test::bytesOf(away + folder.mid(going.size()) + "/" + file), bytes) << "nothing lost";

        // Back, the stores go on there.
        ASSERT_TRUE(QDir().rename(away, going));
        expectStoresGoOnIn(folder, stored, fresh);
    }
}

namespace {

// The start of the words that tell of a patient folder whose name another
// folder has taken: by a share unmounted, or by another folder of its disk.
std::string otherFolderStart(const QString& folder, bool unmounted)
{
    return "The folder '" + folder.toStdString()
           + "' of the patient repository, which the setting \"Korvel/Application/LocalPatientRepositoryUri\" "
             "names, is gone: since this program used it, "
           + (unmounted ? "the drive or share that held it" : "another folder took its name");
}

} // namespace

// The patient folder, stored into, and then another folder under its name:
// the share that held it (mounted on it or above it) unmounted lazily, which
// leaves the folder on the disk below that a start without the share made;
// a folder of the same disk bound on it let go of; the folder moved away
// and a new folder or a link to another folder put in its place. The
// listing, the store of the patient read from it, a new patient's store and
// the removal each say that the folder is gone, in the words told once, and
// never that another program removed the patient; nothing is written,
// locked or removed in what has the name, and the patient's file stays as
// it was. Back, the folder is used as it was.
TEST_F(RepositoryTest, APatientFolderWhoseNameAnotherFolderTookIsNeitherWrittenNorLockedNorRemovedInIt)
{
    const QString patientKey = "Korvel/Application/LocalPatientRepositoryUri";
    enum class Taken { ShareUnmounted, NewFolder, LinkElsewhere };
    struct Case
    {
        const char* what;
        // Below a folder of the case's own: the folder named, and where a
        // share is mounted (none when empty), with whether the share is a
        // file system of its own or a folder of the same disk.
        const char* folder;
        const char* mountPoint;
        bool ownFileSystem;
        Taken taken;
    };
    // Those that need a mount last: without root's privilege the test
    // skips at the first of them.
    const Case cases[] = {
        {"moved away and a new folder in its place", "/lab/Patients", "", false, Taken::NewFolder},
        {"moved away and a link to another folder in its place", "/lab/Patients", "", false, Taken::LinkElsewhere},
        {"a share above it unmounted", "/mnt/lab/Patients", "/mnt/lab", true, Taken::ShareUnmounted},
        {"a share on it unmounted", "/mnt/Patients", "/mnt/Patients", true, Taken::ShareUnmounted},
        {"a folder of its disk bound on it let go of", "/mnt/Patients", "/mnt/Patients", false,
         Taken::ShareUnmounted},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString base = rootDir() + "/case" + QString::number(++number);
        const QString folder = base + c.folder;
        const QString mountPoint = base + c.mountPoint;
        const QString source = base + "/source";
        const QString away = base + "/away";
        const QString other = base + "/other";
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QDir().mkpath(other));
        ASSERT_TRUE(QDir().mkpath(source));
        krv::test::ScopedMount disk;
        krv::test::ScopedMount share;
        const QString shared = source + folder.mid(mountPoint.size());
        const auto mountShare = [&] {
            share = krv::test::ScopedMount::bind(source, mountPoint);
            return share.mounted();
        };
        if (c.mountPoint[0] != '\0') {
            if (c.ownFileSystem)
                disk = krv::test::ScopedMount::tmpfs(source);
            if (c.ownFileSystem && !disk.mounted())
                GTEST_SKIP() << disk.reason().toStdString();
            ASSERT_TRUE(QDir().mkpath(shared));
            if (!mountShare())
                GTEST_SKIP() << share.reason().toStdString();
        }
        krv::Settings::set(patientKey, directoryUri(folder).toString());
        const DataPointer<Patient> stored = samplePatient();
        ASSERT_EQ(DataIOManager::storePatient(stored), CaError::nullError);
        const QString file = QFileInfo(decodedPath(stored->location())).fileName();
        const QString kept = (c.taken == Taken::ShareUnmounted ? shared : away) + "/" + file;
        const QByteArray bytes = krv::test::bytesOf(folder + "/" + file);
        stored->setName("Changed^Here");

        switch (c.taken) {
        case Taken::ShareUnmounted:
            ASSERT_TRUE(share.unmount());
            break;
        case Taken::NewFolder:
            ASSERT_TRUE(QDir().rename(folder, away));
            ASSERT_TRUE(QDir().mkdir(folder));
            break;
        case Taken::LinkElsewhere:
            ASSERT_TRUE(QDir().rename(folder, away));
            ASSERT_TRUE(QFile::link(other, folder));
            break;
        }
        const QStringList there = krv::test::stateOf(folder);
        const QStringList elsewhere = krv::test::stateOf(other);
        const krv::test::LogCapture userErrors("UERROR");
        std::vector<krv::URI> listed;
        const CaError listing = DataIOManager::patientList(listed);
        EXPECT_EQ(listing.getId(), DataTreeIO::folderUnusableError);
        const std::string gone = listing.getMessage();
        EXPECT_EQ(gone.rfind(otherFolderStart(folder, c.ownFileSystem), 0), 0u) << gone;
        EXPECT_TRUE(listed.empty());
        const DataPointer<Patient> fresh = expectStoresRefusedWith(gone, stored, userErrors);
        EXPECT_EQ(krv::test::stateOf(folder), there) << "nothing written, locked or removed there";
        EXPECT_EQ(krv::test::stateOf(other), elsewhere);
        EXPECT_EQ(krv::test::bytesOf(kept), bytes) << "nothing lost";

        // Back, the stores go on there.
        if (c.taken == Taken::ShareUnmounted) {
            ASSERT_TRUE(mountShare()) << share.reason().toStdString();
        } else {
            ASSERT_TRUE(c.taken == Taken::NewFolder ? QDir().rmdir(folder) : QFile::remove(folder));
            ASSERT_TRUE(QDir().rename(away, folder));
        }
        expectStoresGoOnIn(folder, stored, fresh);
    }
}

// The patient folder on a FAT drive through FUSE, mounted on it or above it,
// stored into; the drive then unmounted lazily and another FAT drive mounted
// there, which gets the device number that the first one freed and the same
// inode numbers. The listing, the store of the patient read from it, a new
// patient's store and the removal each say that the folder is gone, since
// its file system cannot tell, and never that another program removed the
// patient; nothing is written or locked on the other drive. So for the first
// drive mounted again, which cannot be told from another, until the setting
// names the folder again: the stores then go on there.
TEST_F(RepositoryTest, APatientFolderOnAFatDriveMountedAnewIsNeitherWrittenNorLockedUntilTheSettingNamesItAgain)
{
    const QString patientKey = "Korvel/Application/LocalPatientRepositoryUri";
    struct Case
    {
        const char* what;
        const char* folder;
        const char* mountPoint;
    };
    const Case cases[] = {
        {"a drive mounted above it", "/mnt/lab/Patients", "/mnt/lab"},
        {"a drive mounted on it", "/mnt/Patients", "/mnt/Patients"},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString base = rootDir() + "/drives" + QString::number(++number);
        const QString folder = base + c.folder;
        const QString mountPoint = base + c.mountPoint;
        ASSERT_TRUE(QDir().mkpath(mountPoint));
        krv::test::ScopedMount drive = krv::test::ScopedMount::fatDrive(base + "/first.img", mountPoint);
        if (!drive.mounted())
            GTEST_SKIP() << drive.reason().toStdString();
        ASSERT_TRUE(QDir().mkpath(folder));
        krv::Settings::set(patientKey, directoryUri(folder).toString());
        const DataPointer<Patient> stored = samplePatient();
        ASSERT_EQ(DataIOManager::storePatient(stored), CaError::nullError);
        const QString file = folder + "/" + QFileInfo(decodedPath(stored->location())).fileName();
        const QByteArray bytes = krv::test::bytesOf(file);
        stored->setName("Changed^Here");

        ASSERT_TRUE(drive.unmount());
        krv::test::ScopedMount other = krv::test::ScopedMount::fatDrive(base + "/second.img", mountPoint);
        ASSERT_TRUE(other.mounted()) << other.reason().toStdString();
        ASSERT_TRUE(QDir().mkpath(folder));
        const QStringList there = krv::test::stateOf(folder);
        const krv::test::LogCapture userErrors("UERROR");
        std::vector<krv::URI> listed;
        const CaError listing = DataIOManager::patientList(listed);
        EXPECT_EQ(listing.getId(), DataTreeIO::folderUnusableError);
        const std::string gone = listing.getMessage();
        EXPECT_EQ(gone.rfind("The folder '" + folder.toStdString()
                                 + "' of the patient repository, which the setting \"" + patientKey.toStdString()
                                 + "\" names, is gone: since this program used it, the drive or share that holds it "
                                   "was mounted anew",
                             0),
                  0u)
            << gone;
        EXPECT_TRUE(listed.empty());
        const DataPointer<Patient> fresh = expectStoresRefusedWith(gone, stored, userErrors);
        EXPECT_EQ(krv::test::stateOf(folder), there) << "nothing written, locked or removed on the other drive";

        ASSERT_TRUE(other.unmount());
        drive = krv::test::ScopedMount::fatDrive(base + "/first.img", mountPoint);
        ASSERT_TRUE(drive.mounted()) << drive.reason().toStdString();
        EXPECT_EQ(DataIOManager::patientList(listed).getMessage(), gone) << "the first drive mounted again";
        EXPECT_EQ(DataIOManager::storePatient(stored).getMessage().rfind(patientFolderWords(gone), 0), 0u);
        EXPECT_EQ(krv::test::bytesOf(file), bytes) << "nothing lost";

        // The setting names another folder, and then this one again.
        krv::Settings::set(patientKey, directoryUri(base + "/elsewhere").toString());
        EXPECT_EQ(DataIOManager::patientList(listed), CaError::nullError);
        krv::Settings::set(patientKey, directoryUri(folder).toString());
        expectStoresGoOnIn(folder, stored, fresh);
        ASSERT_TRUE(drive.unmount());
    }
}

// Another folder takes the patient folder's name after the use that found
// the folder there, while the store or the removal waits for its store
// lock, which another program holds: a copy of the folder put in its place, which holds a copy of the
// patient's file. Neither is written nor removed: the work is refused in
// the words of a folder that went.
TEST_F(RepositoryTest, AFolderThatTakesThePatientFoldersNameWhileTheStoreLockIsTakenIsNotWorkedIn)
{
    const QString folder = rootDir() + "/lab/Patients";
    const QString away = rootDir() + "/away";
    ASSERT_TRUE(QDir().mkpath(folder));
    krv::Settings::set("Korvel/Application/LocalPatientRepositoryUri", directoryUri(folder).toString());
    const DataPointer<Patient> stored = samplePatient();
    ASSERT_EQ(DataIOManager::storePatient(stored), CaError::nullError);
    const QString file = QFileInfo(decodedPath(stored->location())).fileName();
    const QByteArray bytes = krv::test::bytesOf(folder + "/" + file);
    stored->setName("Changed^Here");

    struct SwapAtTheLock
    {
        // At the next lock taken, the folder is moved away and a copy of it,
        // with a copy of the patient's file, takes its name.
        SwapAtTheLock(const QString& folder, const QString& away, const QString& file)
        {
            krv::LockFile::setLockCall([=](int descriptor, bool exclusive) {
                if (!QFileInfo::exists(away)) {
                    EXPECT_TRUE(QDir().rename(folder, away));
                    EXPECT_TRUE(QDir().mkdir(folder));
                    EXPECT_TRUE(QFile::copy(away + "/" + file, folder + "/" + file));
                    // Another program holds the lock at the first try: the
                    // work waits, and the folder is swapped meanwhile.
                    errno = EAGAIN;
                    return -1;
                }
                return krv::OpenFileLock::lockOpen(descriptor, exclusive);
            });
        }
        ~SwapAtTheLock() { krv::LockFile::setLockCall({}); }
    };
    using Work = std::function<CaError()>;
    const std::pair<const char*, Work> works[] = {
        {"store", [&] { return DataIOManager::storePatient(stored); }},
        {"removal", [&] { return DataIOManager::removePatient(stored); }},
    };
    for (const auto& [what, work] : works) {
        SCOPED_TRACE(what);
        CaError error;
        {
            const SwapAtTheLock swap(folder, away, file);
            error = work();
        }
        EXPECT_EQ(error.getId(), DataTreeIO::folderUnusableError) << error;
        EXPECT_EQ(error.getMessage().rfind("The folder '" + folder.toStdString()
                                               + "' of the patient repository, where this program read or stored the "
                                                 "file, is gone: since this program used it, another folder took its "
                                                 "name",
                                           0),
                  0u)
            << error;
        EXPECT_EQ(krv::test::bytesOf(folder + "/" + file), bytes) << "the copy is neither written nor removed";
        EXPECT_EQ(krv::test::bytesOf(away + "/" + file), bytes);
        ASSERT_TRUE(QDir(folder).removeRecursively());
        ASSERT_TRUE(QDir().rename(away, folder));
    }
}

TEST_F(RepositoryTest, RemovingAPatientDeletesItsFileOnly)
{
    const DataPointer<Patient> patient = samplePatient();
    EXPECT_EQ(DataIOManager::removePatient(patient).getId(), DataIOManager::invalidDataError);
    EXPECT_EQ(DataIOManager::removePatient(DataPointer<Patient>()).getId(), DataIOManager::invalidDataError);
    ASSERT_EQ(DataIOManager::storePatient(patient), CaError::nullError);
    const krv::URI location = patient->location();

    EXPECT_EQ(DataIOManager::removePatient(patient), CaError::nullError);
    EXPECT_FALSE(QFileInfo::exists(decodedPath(location)));
    EXPECT_EQ(patient->location(), location);
    EXPECT_EQ(patient->studyCount(), 2);
    // Only the file that was read goes: one that is gone is told as gone.
    EXPECT_EQ(DataIOManager::removePatient(patient).getId(), DataIOManager::removedElsewhereError);
}

TEST(DataIOManager, UniqueNamesCountSecondsSinceTheEpoch)
{
    const qint64 before = QDateTime::currentDateTime().toSecsSinceEpoch();
    const QString name = DataIOManager::generateUniqueName("x");
    const qint64 after = QDateTime::currentDateTime().toSecsSinceEpoch();
    ASSERT_TRUE(name.startsWith("x_"));
    const qint64 seconds = name.mid(2).toLongLong();
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, after);
}

TEST(DataIOManager, UniqueNamesFollowTheClockToTheSecond)
{
    const QDateTime moment = QDateTime::fromSecsSinceEpoch(1700000000);
    krv::Clock::setFixedTime(moment.addMSecs(999));
    EXPECT_EQ(DataIOManager::generateUniqueName("x"), "x_1700000000");
    EXPECT_EQ(DataIOManager::generateUniqueName("x"), "x_1700000000") << "within one second";
    krv::Clock::setFixedTime(moment.addSecs(1));
    EXPECT_EQ(DataIOManager::generateUniqueName("Segment"), "Segment_1700000001");
    krv::Clock::setFixedTime(QDateTime());
    EXPECT_NE(DataIOManager::generateUniqueName("x"), "x_1700000001") << "the system clock is back";
}
