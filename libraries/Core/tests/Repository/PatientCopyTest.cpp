// Copying patients into another repository and relocating their files.

#include "IO/DataIOManager.h"

#include "../Data/TestItem.h"
#include "Data/Patient.h"
#include "Data/Study.h"
#include "DataUtils/DataRelocationVisitor.h"
#include "DataUtils/DataVisitor.h"
#include "FileBytes.h"
#include "IO/DataTreeIO.h"
#include "QtPrinters.h"
#include "RepositoryFixture.h"

#include <QDirIterator>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

using krv::test::RepositoryTest;

namespace {

// Every file below a directory with its content.
std::map<QString, QByteArray> filesBelow(const QString& directory)
{
    std::map<QString, QByteArray> files;
    // Without QDir::Hidden the iterator would skip dot files on Unix, and a stray copy with such a
    // name would go unnoticed in the before and after comparison.
    QDirIterator entries(directory, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        files[path] = krv::test::bytesOf(path);
    }
    return files;
}

// QFileInfo and bytesOf() take plain file names, so percent escapes must be resolved first: "%20"
// in a URI becomes a space here.
QString decodedPath(const krv::URI& uri)
{
    return uri.path(QUrl::FullyDecoded);
}

// The source and copy directories both lie below rootDir(), so one filesBelow(rootDir()) sees what
// a copy run reads as well as what it writes. A test builds URIs with sourceFile(), stores them
// with storedPatient(), copies the returned location and may then read the result through
// loadedCopy().
class PatientCopyTest : public RepositoryTest
{
protected:
    void SetUp() override
    {
        RepositoryTest::SetUp();
        // Creates "source" along with "source/export". This method does not create copyDir().
        QDir().mkpath(sourceDir() + "/export");
    }

    QString sourceDir() const { return rootDir() + "/source"; }
    QString copyDir() const { return rootDir() + "/copy"; }

    // A file of the source with the given content, as the URI of an item.
    krv::URI sourceFile(const QString& name, const QByteArray& content, const QString& codec,
                        const QString& query = QString()) const
    {
        const QString path = sourceDir() + "/" + name;
        krv::test::writeBytes(path, content);
        // The codec shows up again in the scheme the first test expects: "hra" gives "file++hra",
        // an empty codec gives plain "file".
        return krv::URI("file", "", codec, "", path, query, "");
    }

    // A stored patient whose study holds a scan, reached four times by the
    // walk, with URIs under ids that try to lead out of the repository.
    krv::URI storedPatient(const std::map<QString, krv::URI>& uris)
    {
        const DataPointer<Patient> patient(new Patient);
        patient->setName("Doe^Jane");
        auto* study = new Study;
        study->setId("visit");
        patient->addStudy(study, true);
        auto* scan = new TestItem("scan");
        // An empty map is allowed and leaves the scan without URIs.
        for (const auto& entry : uris)
            scan->setUri(entry.first, entry.second);
        study->addData(scan, "", true);
        // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
        // returning void. A failed store is reported, yet the test runs on.
        EXPECT_EQ(DataIOManager::storePatient(patient), CaError::nullError);
        // Read only after storing, since nothing above gives the patient a location.
        return patient->location();
    }

    // Returns a null pointer unless exactly one patient file lies in the copy directory, so
    // callers must assert the result before using it.
    DataPointer<Patient> loadedCopy() const
    {
        const QStringList names = QDir(copyDir()).entryList({"patient_*.xml"}, QDir::Files);
        EXPECT_EQ(names.size(), 1) << names.join(' ').toStdString();
        DataPointer<Patient> copy;
        // front() on an empty list is undefined, and the check above does not stop the function.
        if (names.size() == 1) {
            const CaError error =
                DataIOManager::loadPatient(fileUri(copyDir() + "/" + names.front(), "xml"), copy);
            EXPECT_EQ(error, CaError::nullError) << error.toString();
        }
        return copy;
    }
};

} // namespace

TEST_F(PatientCopyTest, ACopyHoldsCopiesOfItsFilesInsideTheDestinationOnly)
{
    const krv::URI source = storedPatient({
        {"export", sourceFile("export/scan.xml", "scan", "hra", "seriesId=7")},
        {"../../escape", sourceFile("image.bin", "image", "dummy")},
        {"..", sourceFile("dots.bin", "dots", "")},
        {"a/b\\c", sourceFile("slashes.bin", "slashes", "dummy")},
    });
    // Taken after storing, so the source patient file counts among the files that must stay
    // unchanged.
    const std::map<QString, QByteArray> before = filesBelow(rootDir());

    const CaError error = DataIOManager::copyPatient(source, directoryUri(copyDir()));
    ASSERT_EQ(error, CaError::nullError) << error.toString();

    // The new patient file and one copy per URI, however often the walk
    // reached the item; nothing anywhere else, nothing changed.
    std::map<QString, QByteArray> after = filesBelow(rootDir());
    // Indexing inserts an empty entry for a file that has vanished, which then differs from its
    // old content. Erasing each known path leaves just the new files in the map.
    for (const auto& file : before) {
        EXPECT_EQ(after[file.first], file.second) << file.first.toStdString();
        after.erase(file.first);
    }
    std::set<QString> directories;
    for (const auto& file : after)
        directories.insert(QFileInfo(file.first).path());
    // Five new files collapse to one parent directory; a copy in a subdirectory or outside would
    // add a second entry.
    EXPECT_EQ(directories, std::set<QString>{copyDir()});
    EXPECT_EQ(after.size(), 1u + 4u);

    const DataPointer<Patient> copy = loadedCopy();
    ASSERT_TRUE(copy);
    const Data* scan = copy->getStudy("visit")->getData("scan");
    ASSERT_NE(scan, nullptr);
    struct Expected
    {
        const char* id;
        const char* scheme;
        const char* content;
    };
    const Expected expected[] = {
        {"export", "file++hra", "scan"},
        {"../../escape", "file++dummy", "image"},
        {"..", "file", "dots"},
        {"a/b\\c", "file++dummy", "slashes"},
    };
    for (const Expected& e : expected) {
        const krv::URI uri = scan->getUri(e.id);
        EXPECT_EQ(uri.scheme(), e.scheme) << e.id;
        // Compares the parent directory exactly, so an id such as "a/b\\c" must not create a
        // folder "a" either.
        EXPECT_EQ(QFileInfo(decodedPath(uri)).path(), copyDir()) << e.id;
        EXPECT_EQ(krv::test::bytesOf(decodedPath(uri)), e.content) << e.id;
    }
    // The series of the export stays with it.
    EXPECT_EQ(scan->getUri("export").query(), "seriesId=7");
}

TEST_F(PatientCopyTest, OnlyLocalFilesAreCopied)
{
    struct Case
    {
        const char* what;
        krv::URI uri;
        const char* message;
    };
    const Case cases[] = {
        {"a directory", krv::URI("file", "", "dummy", "", sourceDir() + "/export", "", ""),
         "Input is no local file."},
        {"a missing file", krv::URI("file", "", "dummy", "", sourceDir() + "/none.bin", "", ""),
         "Input is no local file."},
        {"an unknown transport", krv::URI("ftp://example.org/scan.bin"), "Input IO not available."},
    };
    // Every pass stores a fresh patient but shares the copy directory, so a patient file left by
    // one case would also fail the later ones.
    for (const Case& c : cases) {
        const krv::URI source = storedPatient({{"data", c.uri}});
        const CaError error = DataIOManager::copyPatient(source, directoryUri(copyDir()));
        // All three cases share this id; the message tells a path that is no file from a transport
        // that is not available.
        EXPECT_EQ(error.getId(), DataVisitor::visitError) << c.what;
        EXPECT_EQ(error.getMessage(), c.message) << c.what;
        EXPECT_TRUE(QDir(copyDir()).entryList({"patient_*.xml"}, QDir::Files).isEmpty()) << c.what;
    }
}

TEST_F(PatientCopyTest, CopyingFailsWhenTheSourceCannotBeLoaded)
{
    const CaError error =
        DataIOManager::copyPatient(fileUri(patientDir() + "/none.xml", "xml"), directoryUri(copyDir()));
    EXPECT_EQ(error.getId(), DataIOManager::ioError);
    // This patient can be loaded, so the error below comes from the empty destination alone.
    const krv::URI source = storedPatient({});
    EXPECT_EQ(DataIOManager::copyPatient(source, krv::URI()).getId(), DataTreeIO::uriNotValidError);
}

TEST_F(PatientCopyTest, ARelocationVisitorNeedsADestinationATransportAndAnItem)
{
    const krv::URI destination = fileUri(copyDir() + "/patient_1.xml", "xml");
    const DataPointer<Data> item(new TestItem("item"));
    struct Case
    {
        krv::URI destination;
        DataPointer<Data> item;
        std::string id;
        const char* message;
    };
    // The first case has neither a valid destination nor an item and expects setupError, which
    // pins that the destination is checked before the item. The other two each have a single
    // defect.
    const Case cases[] = {
        {krv::URI(), DataPointer<Data>(), DataVisitor::setupError, "URI invalid."},
        {krv::URI("nope:/copy/patient_1.xml"), item, DataVisitor::setupError, "Output IO not available."},
        {destination, DataPointer<Data>(), DataVisitor::dataError, "No Data passed."},
    };
    for (const Case& c : cases) {
        DataRelocationVisitor visitor(c.destination);
        const CaError error = visitor.visit(c.item);
        EXPECT_EQ(error.getId(), c.id) << c.message;
        EXPECT_EQ(error.getMessage(), c.message);
    }

    DataRelocationVisitor visitor(destination);
    EXPECT_EQ(visitor.visit(item), CaError::nullError);
    // Copying a visitor hands its output IO to the new one: the taker still succeeds, while the
    // visitor that worked a moment ago now reports that its output IO is missing. The last check
    // must therefore follow the copy.
    DataRelocationVisitor taker(visitor);
    EXPECT_EQ(taker.visit(item), CaError::nullError);
    EXPECT_EQ(visitor.visit(item).getMessage(), "Output IO not available.");
}
