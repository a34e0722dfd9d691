// A patient file that cannot be read (damaged, another member's private
// file, a folder under a patient file's name) among readable ones: the scan
// table lists every patient that can be read and the log names the file
// once, by its name then, with why; the table's looks while the tab is open
// list a patient again within seconds once its file can be read; the batch
// import searches every readable patient, and makes no second patient
// beside a file that may hold the one it looks for.

#include "BatchModuleFixture.h"

#include "BatchLogView.h"
#include "OCTBatchImport.h"
#include "RepositoryPatients.h"

#include "FileBytes.h"
#include "GuiTestSession.h"

#include "Data/Patient.h"
#include "IO/DataIOManager.h"
#include "IO/FolderWalk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTableWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <ostream>

#include <unistd.h>

namespace krv::oct::test {
namespace {

enum class Unreadable {
    // Not even its head can be read.
    Damaged,
    Folder,
    // Of mode 000, as another member's private file is to this user.
    Private
};

struct UnreadableCase
{
    const char* what;
    Unreadable unreadable;
    // Words of the reason given for it.
    const char* reason;
};

std::ostream& operator<<(std::ostream& out, const UnreadableCase& c)
{
    return out << c.what;
}

QString repositoryFile(const QString& name)
{
    return krv::test::GuiTestSession::patientRepository() + QLatin1Char('/') + name;
}

// The files the program made for patients.
QStringList programsPatientFiles()
{
    return patientFiles().filter(QRegularExpression(QStringLiteral("^patient_")));
}

// The patient files of the import's export files, found by the walk.
QStringList exportFilesBelow(const QString& folder)
{
    const krv::OpenFolder chosen = krv::FolderWalk::openChosen(folder, nullptr);
    bool cancelled = false;
    QStringList paths;
    const auto files = OCTBatchImport::collectExportFiles(chosen, [] { return false; }, cancelled, [](const QString&) {});
    for (const OCTBatchImport::ExportFile& file : files)
        paths << file.path;
    return paths;
}

// A patient file of each kind that cannot be read, listed before the
// patients' own files ("patient_<n>.xml"): each test's fault was that
// nothing listed after it was found.
class UnreadablePatientFile : public BatchModuleTest, public ::testing::WithParamInterface<UnreadableCase>
{
protected:
    void SetUp() override
    {
        if (GetParam().unreadable == Unreadable::Private && ::geteuid() == 0)
            GTEST_SKIP() << "root may read a file of mode 000; run as a plain user for this case";
    }

    void TearDown() override { takeAway(); }

    void make()
    {
        switch (GetParam().unreadable) {
        case Unreadable::Damaged:
            krv::test::writeBytes(path, "<Patient>\n</Study>\n");
            break;
        case Unreadable::Folder:
            ASSERT_TRUE(QDir().mkdir(path));
            break;
        case Unreadable::Private:
            krv::test::writeBytes(path, "<Patient/>\n");
            ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::Permissions()));
            break;
        }
    }

    void takeAway() const
    {
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QFile::remove(path);
        QDir().rmdir(path);
    }

    // The lines of the log that name the file.
    QStringList naming() const { return colouredLog().filter(path); }

    void expectNamedOnceWithWhy() const
    {
        const QStringList lines = naming();
        ASSERT_EQ(lines.size(), 1) << logText().toStdString();
        EXPECT_TRUE(lines.first().startsWith("red: The patient file " + path
                                             + " cannot be read, so its patient and scans are not in the table. "
                                               "Reason: "))
            << lines.first().toStdString();
        EXPECT_TRUE(lines.first().contains(GetParam().reason)) << lines.first().toStdString();
        EXPECT_FALSE(lines.first().contains("::")) << "no class names: " << lines.first().toStdString();
    }

    const QString path = repositoryFile(QStringLiteral("a_unreadable.xml"));
};

TEST_P(UnreadablePatientFile, HidesNoPatientFromTheScanTableAndIsNamedOnceUntilItCanBeReadAgain)
{
    importExports({ExportSpec(), ExportSpec{"John", "Roe", {1970, 1, 1}, "100"}});
    ASSERT_NO_FATAL_FAILURE(make());

    module().activate();
    EXPECT_EQ(rows().filter(QRegularExpression("^(Jane Doe|John Roe) \\|")).size(), 2) << rows().join('\n').toStdString();
    expectNamedOnceWithWhy();
    module().activate();
    EXPECT_EQ(naming().size(), 1) << "not again at the next listing";

    // The import searches the patient listed after the file, and the table
    // built after it lists the new scan; the file is not named again.
    writeExport("more/a", {"Jane", "Doe", {1961, 4, 23}, "4712"});
    importFolder(exportRoot() + "/more");
    EXPECT_TRUE(colouredLog().contains("green: OCT with id _4712 added to patient Jane Doe."))
        << logText().toStdString();
    EXPECT_EQ(programsPatientFiles().size(), 2) << "no second Jane Doe";
    EXPECT_EQ(rows().size(), 3) << rows().join('\n').toStdString();
    EXPECT_TRUE(naming().isEmpty()) << logText().toStdString();

    // Once it could be read (here: it went), it is named again when it
    // cannot be read once more.
    takeAway();
    module().activate();
    EXPECT_TRUE(naming().isEmpty());
    ASSERT_NO_FATAL_FAILURE(make());
    module().activate();
    expectNamedOnceWithWhy();
}

// No readable patient is the one the export names, and the file that cannot
// be read may be it: nothing is added, and the log says which file and
// why. The export stays where it is, to be imported once the file can be
// read.
TEST_P(UnreadablePatientFile, MakesNoSecondPatientOfAnExportThatItMayHold)
{
    importExports({ExportSpec()});
    ASSERT_NO_FATAL_FAILURE(make());
    const krv::test::ExportTruth rich = writeExport("rich/a", {"Rich", "Roe", {1980, 2, 3}, "200"});
    const QStringList copies = exportCopies();

    importFolder(exportRoot() + "/rich");

    EXPECT_EQ(programsPatientFiles().size(), 1) << "no patient made";
    EXPECT_EQ(exportCopies(), copies) << "nothing copied";
    const QString log = logText();
    // The birth date as the patient table shows it.
    EXPECT_TRUE(log.contains("No patient Rich Roe, born 1980-02-03, is among the patients that can be read, and "
                             "this patient file cannot be read, but may hold that patient:\n"
                             + path + ": "))
        << log.toStdString();
    EXPECT_TRUE(log.contains("\nNo second patient of that name is made: import the folder again once it can be read"))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QFileInfo(rich.xmlPath).fileName() + " were not added.")) << log.toStdString();
    EXPECT_FALSE(log.contains("::")) << log.toStdString();

    // Once the file is out of the way, the same import adds the patient.
    takeAway();
    importFolder(exportRoot() + "/rich");
    EXPECT_TRUE(colouredLog().contains("green: OCT with id _200 added to patient Rich Roe.")) << logText().toStdString();
    EXPECT_EQ(programsPatientFiles().size(), 2);
}

// The file renamed while the tab is open and it still cannot be read: the
// log names it by its new name within seconds, once, with why; the line
// that named it before stays as it was.
TEST_P(UnreadablePatientFile, IsNamedByTheNameItHasNowAfterARename)
{
    importExports({ExportSpec()});
    ASSERT_NO_FATAL_FAILURE(make());
    module().activate();
    expectNamedOnceWithWhy();
    const QString renamed = repositoryFile(QStringLiteral("b_unreadable.xml"));
    const auto cleanUp = qScopeGuard([&renamed] {
        QFile::setPermissions(renamed, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QFile::remove(renamed);
        QDir().rmdir(renamed);
    });

    ASSERT_TRUE(QDir().rename(path, renamed));
    EXPECT_TRUE(waitFor([&] { return !colouredLog().filter(renamed).isEmpty(); })) << logText().toStdString();
    const QStringList lines = colouredLog().filter(renamed);
    ASSERT_EQ(lines.size(), 1) << logText().toStdString();
    EXPECT_TRUE(lines.first().startsWith("red: The patient file " + renamed + " cannot be read, so its patient and "
                                         "scans are not in the table. Reason: "))
        << lines.first().toStdString();
    EXPECT_TRUE(lines.first().contains(GetParam().reason)) << lines.first().toStdString();
    EXPECT_EQ(naming().size(), 1) << "the old name is not named again";
    EXPECT_EQ(rows().size(), 1) << rows().join('\n').toStdString();
    module().deactivate();
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, UnreadablePatientFile,
    ::testing::Values(UnreadableCase{"a damaged file", Unreadable::Damaged, "It is no well-formed XML"},
                      UnreadableCase{"a folder under a patient file's name", Unreadable::Folder, "folder"},
                      UnreadableCase{"another member's private file", Unreadable::Private, "Permission denied"}));

using BatchImportBesideDamagedFile = BatchModuleTest;

// A damaged file whose head can still be read says whose it is: it is in
// the way of its own patient only.
TEST_F(BatchImportBesideDamagedFile, OnlyAHeadThatNamesThePatientKeepsItFromBeingMade)
{
    const struct
    {
        const char* what;
        ExportSpec damaged;
        bool made;
    } cases[] = {
        {"the head names another patient", {"John", "Roe", {1970, 1, 1}, "100"}, true},
        {"the head names another birth date", {"Rich", "Roe", {1980, 2, 4}, "100"}, true},
        {"the head names the patient", {"Rich", "Roe", {1980, 2, 3}, "100"}, false},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DataPointer<Patient> stored(new Patient);
        stored->setName(c.damaged.firstNames + QLatin1Char(' ') + c.damaged.lastName);
        stored->setBirthDate(c.damaged.birthDate);
        ASSERT_EQ(DataIOManager::storePatient(stored), CaError::nullError);
        const QString file = stored->location().path(QUrl::FullyDecoded);
        const QString damaged = repositoryFile(QStringLiteral("a_damaged.xml"));
        const QByteArray whole = krv::test::bytesOf(file);
        krv::test::writeBytes(damaged, whole.left(whole.size() / 2));
        ASSERT_TRUE(QFile::remove(file));
        const QString folder = QStringLiteral("rich%1").arg(index++);
        writeExport(folder + "/a", {"Rich", "Roe", {1980, 2, 3}, "200"});

        importFolder(exportRoot() + "/" + folder);

        EXPECT_EQ(logText().contains("added to patient Rich Roe."), c.made) << logText().toStdString();
        EXPECT_EQ(logText().contains("may hold that patient:\n" + damaged + ": "), !c.made) << logText().toStdString();
        EXPECT_EQ(programsPatientFiles().size(), c.made ? 1 : 0);
        for (const QString& name : programsPatientFiles())
            ASSERT_TRUE(QFile::remove(repositoryFile(name)));
        ASSERT_TRUE(QFile::remove(damaged));
    }
}

// Another program stores the patient after the import listed it, and its
// file then cannot be read here: the import says so, and no export of
// this run makes a second patient of that name.
TEST_F(BatchImportBesideDamagedFile, APatientNotReadAgainGetsNoSecondPatientOfItsName)
{
    importExports({ExportSpec()});
    const QStringList files = [this] {
        writeExport("later/a", {"Jane", "Doe", {1961, 4, 23}, "2"});
        writeExport("later/b", {"Jane", "Doe", {1961, 4, 23}, "3"});
        return exportFilesBelow(exportRoot() + "/later");
    }();
    ASSERT_EQ(files.size(), 2);
    const QString janesFile = repositoryFile(programsPatientFiles().value(0));
    BatchLogView log;
    OCTBatchImport import(log, [&janesFile] {
        const RepositoryPatients listed = RepositoryPatients::load();
        DataPointer<Patient> there = storedPatients().value(0);
        there->setId(QStringLiteral("changed"));
        EXPECT_EQ(DataIOManager::storePatient(there), CaError::nullError);
        const QByteArray whole = krv::test::bytesOf(janesFile);
        krv::test::writeBytes(janesFile, whole.left(whole.size() / 2));
        return listed;
    });
    for (const QString& file : files)
        import.importFile(file, "DefaultStudy");

    EXPECT_EQ(programsPatientFiles().size(), 1) << log.toPlainText().toStdString();
    const QString text = log.toPlainText();
    EXPECT_TRUE(text.contains("but it could not be read again from its file: ")) << text.toStdString();
    EXPECT_EQ(text.count("may hold that patient:\n" + janesFile + ": "), 2) << text.toStdString();
    for (const QString& file : files)
        EXPECT_TRUE(text.contains("The scans of " + file + " were not added.")) << text.toStdString();
    EXPECT_FALSE(text.contains("added to patient")) << text.toStdString();
}

} // namespace
} // namespace krv::oct::test

namespace krv::oct::test {
namespace {

// The file of the stored patient of that name.
QString fileOfPatient(const QString& name)
{
    for (const DataPointer<Patient>& patient : storedPatients()) {
        if (patient->getName() == name)
            return patient->location().path(QUrl::FullyDecoded);
    }
    ADD_FAILURE() << "no stored patient " << name.toStdString();
    return QString();
}

using BatchTableLooks = BatchModuleTest;

// While the tab is open, the table looks at the repository as the patient
// table does: a patient whose file cannot be read leaves the table within
// seconds, and comes back within seconds once its file can be read again,
// not only at the next change of tab; the rows ticked and the row chosen
// stay so. A closed tab looks no more.
TEST_F(BatchTableLooks, APatientIsListedWithinSecondsOnceItsFileCanBeReadAgain)
{
    struct Case
    {
        const char* what;
        bool plainUserOnly;
        std::function<void(const QString& file)> spoil;
        std::function<void(const QString& file, const QByteArray& whole)> mend;
    };
    const Case cases[] = {
        {"damaged, then written whole again", false,
         [](const QString& file) { krv::test::writeBytes(file, "<Patient"); },
         [](const QString& file, const QByteArray& whole) { krv::test::writeBytes(file, whole); }},
        {"made private, then given back", true,
         [](const QString& file) { ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::Permissions())); },
         [](const QString& file, const QByteArray&) {
             ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
         }},
    };
    importExports({ExportSpec(), ExportSpec{"John", "Roe", {1970, 1, 1}, "100"}});
    const QString johnsFile = fileOfPatient(QStringLiteral("John Roe"));
    const QByteArray whole = krv::test::bytesOf(johnsFile);
    module().activate();
    const auto timer = module().findChild<QTimer*>(QStringLiteral("repositoryLookTimer"));
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    const auto listsJohn = [this] { return !rows().filter(QRegularExpression("^John Roe \\|")).isEmpty(); };
    ASSERT_TRUE(listsJohn()) << rows().join('\n').toStdString();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.plainUserOnly && ::geteuid() == 0) {
            std::cout << "Skipped as root, who may read any file: " << c.what << std::endl;
            continue;
        }
        // Jane's row ticked and chosen, as the user left it.
        const int janesRow = rows().indexOf(QRegularExpression("^Jane Doe \\|.*"));
        ASSERT_GE(janesRow, 0);
        ASSERT_NO_FATAL_FAILURE(checkRow(janesRow));
        table().selectRow(janesRow);

        const int named = colouredLog().filter(johnsFile).size();
        ASSERT_NO_FATAL_FAILURE(c.spoil(johnsFile));
        EXPECT_TRUE(waitFor([&] { return !listsJohn(); })) << rows().join('\n').toStdString();
        EXPECT_EQ(colouredLog().filter(johnsFile).size(), named + 1) << "named once: " << logText().toStdString();
        ASSERT_NO_FATAL_FAILURE(c.mend(johnsFile, whole));
        EXPECT_TRUE(waitFor(listsJohn)) << rows().join('\n').toStdString();

        const int row = rows().indexOf(QRegularExpression("^Jane Doe \\|.*"));
        ASSERT_GE(row, 0);
        EXPECT_TRUE(rows().at(row).endsWith("| checked")) << rows().at(row).toStdString();
        EXPECT_EQ(table().currentRow(), row);
        checkRow(row, false);
    }

    module().deactivate();
    EXPECT_FALSE(timer->isActive()) << "a closed tab looks no more";
}

} // namespace
} // namespace krv::oct::test
