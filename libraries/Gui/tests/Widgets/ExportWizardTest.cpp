// The export wizard: the folders and files it writes for chosen patients,
// the placeholder locations in the exported patient files, and that it
// writes nothing outside its export folder and reports what went wrong.

#include "Widgets/QtExportDataDialog.h"

#include "AppBase/AppBase.h"
#include "AppBase/QtScreenShotData.h"
#include "Base/CaFactory.h"
#include "Base/Clock.h"
#include "Base/Settings.h"
#include "Base/URI.h"
#include "Data/DataTreeNode.h"
#include "Data/KeyValueData.h"
#include "Data/Patient.h"
#include "Data/ProcessData.h"
#include "Data/Study.h"
#include "DataUtils/ExportedUriIds.h"
#include "DataUtils/PatientExporter.h"
#include "DataUtils/PatientItems.h"
#include "FileBytes.h"
#include "FileSizeLimit.h"
#include "FolderState.h"
#include "GuiTestSession.h"
#include "IO/DataIOManager.h"
#include "IO/DataTreeIO.h"
#include "IO/FolderWalk.h"
#include "IO/LockFile.h"
#include "IO/RepositoryFolders.h"
#include "LayeredPatient.h"
#include "ModalDriver.h"
#include "Patience.h"
#include "QtPrinters.h"
#include "SampleRepository.h"
#include "Screenshots.h"
#include "SampleResult.h"
#include "ScriptedDialogs.h"
#include "StdoutCapture.h"
#include "TemporaryFolderAt.h"
#include "TestShell.h"

#include <QDirIterator>
#include <QGuiApplication>
#include <QScreen>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using krv::test::entriesOf;
using krv::test::GuiTestSession;
using krv::test::LayeredPatient;
using krv::test::SampleRepository;
using krv::test::stateOf;
using krv::test::TemporaryFolderAt;

namespace {

// Every expected folder name in these tests is built from this instant. In seconds since the epoch
// it is 1685611800, so the first export into a folder is named Export__1685611800. The tests fix
// the program's clock to the same instant, without which the names on disk would depend on when
// the test ran.
const QDateTime exportTime(QDate(2023, 6, 1), QTime(9, 30), Qt::UTC);

// The epoch count does not depend on the time zone, so the number agrees with a clock that was
// fixed to the same instant in local time.
QString seconds()
{
    return QString::number(exportTime.toSecsSinceEpoch());
}

// A file that cannot be opened gives the marker text instead of an empty array, so a comparison
// with expected content fails visibly and a missing file is not mistaken for an empty one.
QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Every file below folder, relative to it, sorted.
QStringList filesBelow(const QString& folder)
{
    // Hidden entries are included, so a leftover dot file in an export shows up as an unexpected
    // path. Links to folders are not descended into, because the iterator is not told to follow
    // them.
    QStringList files;
    QDirIterator entries(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (entries.hasNext())
        files << QDir(folder).relativeFilePath(entries.next());
    // QDirIterator promises no order. Expected lists that are compared with this result have to be
    // sorted the same way.
    files.sort();
    return files;
}

// The folder name an item's files are exported into.
QString folderOf(const Data* item)
{
    // Expectations use this to work out a folder name independently of the exporter. For an item
    // with id Fundus the name starts with "Fundus_" followed by its GUID, and the step handlers
    // below rely on that prefix to recognise the folder of that item. makeIdValid is applied to
    // the joined text, so neither part reaches the path unchecked.
    return DataTreeNode::makeIdValid(item->getId() + "_" + item->getGUID());
}

// The locations of an item as "id=uri" texts, in id order.
QStringList locationsOf(const Data* item)
{
    // The texts keep the scheme, the placeholder and the query of a location, so one string
    // comparison covers all three, as in "OCTScanURI=file++hra:$BASE_DIR$.../scan.xml?seriesId=7".
    std::vector<QString> ids;
    item->getAvailableUriIds(ids);
    QStringList texts;
    for (const QString& id : ids)
        texts << id + "=" + item->getUri(id).toString();
    return texts;
}

// lstat reports on the entry itself, so a link yields its own mode and not that of its target. The
// mask 07777 drops the file type and keeps the permission, set-id and sticky bits. A path that
// cannot be looked at gives 0.
mode_t modeOf(const QString& path)
{
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// The creation mask can be read through umask only by setting it, so it is set to 0 and put back
// at once. Between the two calls the whole process creates files without a mask, so nothing else
// should be creating any. With a mask of 022, a folder created with 0777 ends up as 0777 & ~022 =
// 0755.
mode_t creationMask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// A load error is recorded as a test failure, but the function still returns, with whatever
// loadPatient left in the pointer. A test that goes on to dereference the result should assert it
// first.
DataPointer<Patient> load(const QString& file)
{
    DataPointer<Patient> patient;
    const CaError error = DataIOManager::loadPatient(krv::URI::createFileURI("xml", file), patient);
    EXPECT_EQ(error, CaError::nullError) << error;
    return patient;
}

// Files and folders made by the tests of shared folders.
void writeFile(const QString& path, const QByteArray& content)
{
    // Opening for writing alone truncates a file that exists. The ASSERT macros return from this
    // helper and not from the test that called it, so the caller runs on after a failure here
    // unless it wraps the call in ASSERT_NO_FATAL_FAILURE.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(content), content.size());
}

void makeFolder(const QString& path, mode_t mode)
{
    ASSERT_TRUE(QDir().mkdir(path)) << path.toStdString();
    // The mode is set in a second step because the creation mask would cut it down in mkdir: with
    // a mask of 022, a folder meant to be 0777 would come out as 0755, and tests of folders open
    // to all would test something else.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// The target comes first, as for symlink itself, and need not exist. The link's own name must be
// free, since symlink does not replace an entry, so callers move or remove what was there
// beforehand.
void makeLink(const QString& target, const QString& link)
{
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0)
        << link.toStdString();
}

// What another user can do in a folder open to all without the sticky bit:
// move a folder aside within it. Where it went.
QString moveAside(const QString& folder)
{
    // Export__1685611800 becomes aside-Export__1685611800 in the same parent. A rename keeps the
    // folder itself, so whoever holds it open still reaches it under the new name. The path must
    // not end in a slash, because fileName() would then be empty.
    const QString aside = QFileInfo(folder).dir().filePath("aside-" + QFileInfo(folder).fileName());
    EXPECT_TRUE(QDir().rename(folder, aside));
    return aside;
}

// What one export of the sample's Jane, then Richard, into folder came to:
// whether each went whole, and the errors once the export is done.
struct JaneThenRichard
{
    bool jane = false;
    bool richard = false;
    QStringList errors;
};

JaneThenRichard exportJaneThenRichard(const SampleRepository& sample, const QString& folder,
                                      const PatientExporter::Seams& seams)
{
    // One exporter serves both patients, so they share one export folder and one list of errors.
    // That is what lets a test see whether trouble met while exporting Jane also stops Richard, or
    // leaves him whole.
    PatientExporter exporter(folder, seams);
    JaneThenRichard exported;
    exported.jane = exporter.exportPatient(sample.jane(), SampleRepository::file(sample.jane()));
    exported.richard = exporter.exportPatient(sample.richard(), SampleRepository::file(sample.richard()));
    exported.errors = exporter.errors();
    return exported;
}

// The user nobody on Debian.
constexpr uid_t nobody = 65534;

// The wizard run as a user does: rows chosen on the first page, the folder
// typed on the second, Next into the third, which exports.
class Wizard
{
public:
    // Opened for patient, as the patient manager opens it for its open one.
    explicit Wizard(const DataPointer<Patient>& patient = DataPointer<Patient>())
        : m_dialog(DataPointer<Data>(patient.get()), std::string(), nullptr)
    {
        // QWizard enters its first page when it is first shown. Before that there is no current
        // page, and heading() would dereference null.
        m_dialog.show();
    }

    // The widgets are found by object name, so the names used here are a contract with the dialog.
    // findChild returns null for a name that is not there, and the accessors below dereference the
    // result without a check, so a renamed widget crashes the tests instead of failing an
    // expectation.
    QListWidget* patients() const { return m_dialog.findChild<QListWidget*>("patientList"); }
    QLineEdit* path() const { return m_dialog.findChild<QLineEdit*>("exportPath"); }
    QString message() const { return m_dialog.findChild<QLabel*>("messageLabel")->text(); }
    QString status() const { return m_dialog.findChild<QLabel*>("statusLabel")->text(); }
    bool canGoOn() const { return m_dialog.button(QWizard::NextButton)->isEnabled(); }
    // click() on a disabled button does nothing, so this stays on the page when the page is not
    // complete. Tests that depend on the page having changed check canGoOn() or a text of the next
    // page.
    void next() { m_dialog.button(QWizard::NextButton)->click(); }
    void back() { m_dialog.button(QWizard::BackButton)->click(); }
    void browse() { m_dialog.findChild<QPushButton*>("browseButton")->click(); }

    // The heading of the page shown.
    QString heading() const { return m_dialog.currentPage()->title(); }

    QStringList selectedTexts() const
    {
        QStringList texts;
        for (const QListWidgetItem* row : patients()->selectedItems())
            texts << row->text();
        return texts;
    }

    // The position of a text in this list is the row number that selectRows() takes, so tests look
    // up a patient with indexOf on it.
    QStringList rowTexts() const
    {
        QStringList texts;
        for (int row = 0; row < patients()->count(); ++row)
            texts << patients()->item(row)->text();
        return texts;
    }

    // Rows are added to the selection and none is cleared, so an empty list leaves a patient who
    // was chosen as the wizard opened still chosen. A row number must be valid: item() returns
    // null for -1, which is what indexOf gives for a name not listed, so tests check the number
    // first.
    void selectRows(const std::vector<int>& rows)
    {
        for (int row : rows)
            patients()->item(row)->setSelected(true);
    }

    // The field is cleared first because the page fills in a folder of its own. Key clicks, unlike
    // setText, go through the line edit's handling of typed input, character by character, so the
    // page judges each prefix on the way and the last judgement is the one that counts.
    void typePath(const QString& folder)
    {
        path()->clear();
        QTest::keyClicks(path(), folder);
    }

    // The status text of the last page.
    QString exportTo(const QString& folder, const std::vector<int>& rows)
    {
        // The rows are applied to the first page, so the wizard must still be there when this is
        // called.
        selectRows(rows);
        next();
        typePath(folder);
        // The export runs inside this click, so the status read on the next line is already the
        // outcome, with nothing to wait for.
        next();
        return status();
    }

private:
    QtExportDataDialog m_dialog;
};

// Each test gets a new fixture object and with it a new, empty target folder, so the names
// Export__ and Patient__ are free again and carry no suffix in the first export of a test.
class ExportWizard : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests can use target
        // without checking it again.
        ASSERT_TRUE(target.isValid());
        krv::Clock::setFixedTime(exportTime.toLocalTime());
    }

    // This is the folder of the first export into target. A second export at the same fixed time
    // finds the name taken and gets the suffix _1, so this path does not describe it. The trailing
    // slash matches what the wizard shows and lets relative paths be appended directly.
    QString root() const { return target.path() + "/Export__" + seconds() + "/"; }
    // This is the folder of the first patient in that export. With two patients, the other one
    // goes into the same name with _1 appended, so tests that export both look up the folder on
    // disk instead.
    QString patientFolder() const { return root() + "Patient__" + seconds() + "/"; }
    // The exported copy of the patient's file, in whichever patient folder.
    QString exportedFile(const DataPointer<Patient>& patient) const
    {
        // The patient folders are searched by file name, because their names carry only the time
        // and a counter and do not tell whose they are. An empty result means that no folder holds
        // a copy, and some tests expect exactly that.
        const QString name = QFileInfo(SampleRepository::file(patient)).fileName();
        for (const QString& folder : QDir(root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (QFileInfo::exists(root() + folder + "/" + name))
                return root() + folder + "/" + name;
        }
        return QString();
    }

    QTemporaryDir target;
};

// The whole sample goes through the wizard, and the test then works out from the repository's
// items which files must exist. It compares that list with the disk, reads the exported patient
// file back for its locations, and finally reloads the repository's own file to see that the
// export rewrote a copy and not the source.
TEST_F(ExportWizard, WritesEachPatientWithItsFilesAndPlaceholderLocations)
{
    const SampleRepository sample;
    Wizard wizard;
    EXPECT_EQ(wizard.rowTexts().size(), 2);
    const QString status = wizard.exportTo(target.path(), {0, 1});
    EXPECT_EQ(status, "Exported the selected patients to " + root() + ".");

    // Both patients were exported within one second: each has a folder of
    // its own all the same, in the order of the selection.
    Study* first = SampleRepository::study(sample.jane(), "Study_0");
    Data* scan = first->getData("Scan");
    const QString scanFolder = folderOf(scan);
    const QString patientFile = QFileInfo(SampleRepository::file(sample.jane())).fileName();
    const QString janeFirst = "Patient__" + seconds() + "/";
    const QString richardFirst = "Patient__" + seconds() + "_1/";
    // Which of the two came first depends on the order of the rows, so it is read from the disk.
    // If Jane's file is in Patient__1685611800, Richard's folder must be Patient__1685611800_1,
    // and the other way round.
    const bool janeIsFirst = QFileInfo::exists(root() + janeFirst + patientFile);
    const QString janes = janeIsFirst ? janeFirst : richardFirst;
    const QString richards = janeIsFirst ? richardFirst : janeFirst;
    QStringList expected = {
        janes + patientFile,
        richards + QFileInfo(SampleRepository::file(sample.richard())).fileName(),
        janes + folderOf(first->getData("Fundus")) + "/fundus.png",
        janes + scanFolder + "/scan.xml",
        janes + scanFolder + "/slice0.tif",
        janes + scanFolder + "/slice1.tif",
        janes + folderOf(sample.segmentation()) + "/layers.csv",
        janes + folderOf(SampleRepository::study(sample.jane(), "Study_1")->getData("Notes")) + "/notes.txt",
        richards + folderOf(SampleRepository::study(sample.richard(), "Study_0")->getData("Report")) + "/report.txt",
    };
    expected.sort();
    // The lists must be equal, so a file too many, such as a leftover temporary file, fails the
    // test just as a missing one does.
    EXPECT_EQ(filesBelow(root()), expected);
    // Private only while it was written.
    EXPECT_EQ(modeOf(root()), 0777 & ~creationMask());
    EXPECT_EQ(bytesOf(root() + janes + scanFolder + "/slice1.tif"),
              bytesOf(GuiTestSession::binaryDataRepository() + "/Doe_Jane/slice1.tif"));

    const DataPointer<Patient> exported = load(root() + janes + patientFile);
    ASSERT_TRUE(exported);
    const Study* exportedStudy = exported->getStudy("Study_0");
    ASSERT_NE(exportedStudy, nullptr);
    // The export replaces the folder part of each location and leaves the rest: the codec in the
    // scheme and the query seriesId=7 survive. There is no slash between $BASE_DIR$ and the item's
    // folder, so the placeholder has to be replaced by a path that ends in one.
    EXPECT_EQ(locationsOf(exportedStudy->getData("Scan")),
              QStringList({"OCTScanURI=file++hra:$BASE_DIR$" + scanFolder + "/scan.xml?seriesId=7",
                           "SliceImage0=file++dummy:$BASE_DIR$" + scanFolder + "/slice0.tif",
                           "SliceImage1=file++dummy:$BASE_DIR$" + scanFolder + "/slice1.tif"}));
    EXPECT_EQ(locationsOf(exportedStudy->getProcessData("Segmentation")),
              QStringList({"Layers=file++text:$BASE_DIR$" + folderOf(sample.segmentation()) + "/layers.csv"}));
    // The file is loaded again from disk, because the patient in memory would show nothing of a
    // change to the file.
    EXPECT_EQ(locationsOf(load(SampleRepository::file(sample.jane()))->getStudy("Study_0")->getData("Scan")),
              locationsOf(scan))
        << "the repository's own file is left as it was";
}

// An item's files land in one flat folder, whatever folders they came from, so two sources called
// slice0.tif meet there. The second must get a name of its own, and its location must follow that
// name.
TEST_F(ExportWizard, TwoFilesOfOneNameGetNamesOfTheirOwn)
{
    const SampleRepository sample;
    Data* scan = SampleRepository::study(sample.jane(), "Study_0")->getData("Scan");
    // The extra file lies in a subfolder of the binary data, so only its base name clashes with
    // the sample's slice0.tif.
    const QString other = GuiTestSession::binaryDataRepository() + "/Doe_Jane/other/slice0.tif";
    QDir().mkpath(QFileInfo(other).path());
    QFile file(other);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("second slice0");
    file.close();
    scan->setUri("SliceImage2", krv::URI("file++dummy", "", "", "", other, "", ""));
    // The new location is stored first, so that the patient file to be exported holds it as well
    // as the patient in memory.
    ASSERT_EQ(DataIOManager::storePatient(sample.jane()), CaError::nullError);

    PatientExporter exporter(target.path());
    ASSERT_TRUE(exporter.exportPatient(sample.jane(), SampleRepository::file(sample.jane())));
    const QString folder = patientFolder() + folderOf(scan) + "/";
    // The number goes behind the whole name, extension included: slice0.tif becomes slice0.tif_1.
    // The content tells which of the two files got the changed name.
    EXPECT_EQ(bytesOf(folder + "slice0.tif_1"), "second slice0");
    const DataPointer<Patient> exported =
        load(patientFolder() + QFileInfo(SampleRepository::file(sample.jane())).fileName());
    EXPECT_EQ(exported->getStudy("Study_0")->getData("Scan")->getUri("SliceImage2").toString(),
              "file++dummy:$BASE_DIR$" + folderOf(scan) + "/slice0.tif_1");
}

// A folder name in the export is made of an item's id and GUID, and both can come from a file. The
// test gives both of them parent-folder steps and checks where the report ends up. The id can be
// set through the item, while the GUID has to be edited into the stored text.
TEST_F(ExportWizard, IdsAndGuidsThatNameOtherFoldersStayInsideTheExport)
{
    const SampleRepository sample;
    Study* study = SampleRepository::study(sample.richard(), "Study_0");
    study->getData("Report")->setId("../../../escape/x");
    ASSERT_EQ(DataIOManager::storePatient(sample.richard()), CaError::nullError);
    // A GUID read from a file is as much outside input as an id.
    const QString file = SampleRepository::file(sample.richard());
    QFile stored(file);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    // The stored file is changed as text, after the patient was written with the new id. The
    // assertion on the GUID below makes sure that the replacement has something to replace, since
    // otherwise the test would pass on an ordinary patient.
    QString text = QString::fromUtf8(stored.readAll());
    stored.close();
    const QString guid = study->getData("../../../escape/x")->getGUID();
    ASSERT_TRUE(text.contains(guid));
    text.replace(guid, "/../../../escape2");
    // The new GUID may be shorter than the old one, so the file is truncated to leave no tail of
    // the old text behind the new end.
    ASSERT_TRUE(stored.open(QIODevice::WriteOnly | QIODevice::Truncate));
    stored.write(text.toUtf8());
    stored.close();
    const DataPointer<Patient> hostile = load(file);
    ASSERT_TRUE(hostile);
    // This confirms that loading hands the GUID on unchanged. If it were cleaned on the way in,
    // the rest of the test would say nothing about the exporter.
    EXPECT_EQ(hostile->getStudy("Study_0")->getAllChildren().front()->getGUID(), "/../../../escape2");

    PatientExporter exporter(target.path());
    EXPECT_TRUE(exporter.exportPatient(hostile, file)) << exporter.errors().join('\n').toStdString();
    // The target holds one entry, the export folder. A path that climbed out of the patient folder
    // and the export folder would appear here as a second one.
    EXPECT_EQ(QDir(target.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList({"Export__" + seconds()}));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(target.path()).path() + "/escape2"));
    const QStringList files = filesBelow(root());
    // The report is searched by its ending, because the name of its folder is the very thing under
    // test.
    const auto report = std::find_if(files.begin(), files.end(),
                                     [](const QString& path) { return path.endsWith("/report.txt"); });
    ASSERT_NE(report, files.end()) << files.join('\n').toStdString();
    EXPECT_TRUE(report->startsWith("Patient__" + seconds() + "/_")) << report->toStdString();
    EXPECT_FALSE(report->contains("..")) << report->toStdString();
}

// Two different troubles are set up in one export, one for each patient: a location of Richard's
// that points outside the repository and a file of Jane's that is gone. The status must name both,
// so one kind of message must not hide the other.
TEST_F(ExportWizard, FailuresAndFilesOutsideTheRepositoryAreShownNotCoveredUp)
{
    const SampleRepository sample;
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath("private.txt");
    QFile file(outside);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not part of the repository");
    file.close();
    Data* report = SampleRepository::study(sample.richard(), "Study_0")->getData("Report");
    report->setUri("Extra", krv::URI::createFileURI("text", outside));
    // The outside location is stored too, so that it is part of the patient file from which the
    // export is made.
    ASSERT_EQ(DataIOManager::storePatient(sample.richard()), CaError::nullError);
    const QString missing = GuiTestSession::binaryDataRepository() + "/Doe_Jane/fundus.png";
    ASSERT_TRUE(QFile::remove(missing));

    Wizard wizard;
    const QString status = wizard.exportTo(target.path(), {0, 1});
    // An export with any trouble opens with the incomplete line, and the line for success must be
    // absent, although both patients have a folder in the export.
    EXPECT_TRUE(status.startsWith("The export to " + root() + " is incomplete:\n")) << status.toStdString();
    EXPECT_TRUE(status.contains(missing + " of Fundus was not copied: there is no such file."))
        << status.toStdString();
    EXPECT_TRUE(status.contains("Not copied, because they lie outside the repository:\n\u2022 " + outside))
        << status.toStdString();
    EXPECT_FALSE(status.contains("Exported the selected patients"));
    for (const QString& exportedFile : filesBelow(root()))
        EXPECT_FALSE(exportedFile.endsWith("private.txt")) << exportedFile.toStdString();

    const DataPointer<Patient> exported = load(exportedFile(sample.richard()));
    ASSERT_TRUE(exported);
    // The location keeps its id and codec but names no path. A reader of the exported file so
    // finds that there was a file, without learning where it lay on this computer.
    EXPECT_EQ(exported->getStudy("Study_0")->getData("Report")->getUri("Extra").toString(), "file++text:");
}

// The patient manager opens the wizard for its open patient, who is chosen
// as it opens (Next goes on at once) and offered wherever its file lies:
// also after the settings named another patient folder, whose patients are
// listed beside it.
TEST_F(ExportWizard, TheOpenPatientIsOfferedAndChosenWhateverTheSettingsName)
{
    const SampleRepository sample;
    AppBase::setCurrentPatient(sample.richard());
    // The current patient belongs to the whole process, not to this test, so it is cleared on each
    // way out, also when an ASSERT returns early.
    const auto closed = qScopeGuard([] { AppBase::setCurrentPatient(DataPointer<Patient>()); });
    {
        // This wizard is closed at the end of the block, before the setting changes, so the second
        // one has to build its list from the new folder.
        Wizard wizard(sample.richard());
        EXPECT_EQ(wizard.rowTexts().size(), 2);
        EXPECT_EQ(wizard.selectedTexts(), QStringList({"Roe^Richard"}));
        EXPECT_TRUE(wizard.canGoOn()) << "the open patient is chosen";
    }

    QTemporaryDir otherLab;
    const QString otherPatients = otherLab.filePath("Patients");
    ASSERT_TRUE(QDir().mkpath(otherPatients));
    const krv::test::ScopedSetting named("Korvel/Application/LocalPatientRepositoryUri",
                                         krv::URI::createFileURI("xml", otherPatients).toString());
    EXPECT_TRUE(krv::RepositoryFolders::checkRepositoryFolders().empty());
    const DataPointer<Patient> paula(new Patient);
    paula->setName("Poe^Paula");
    ASSERT_EQ(DataIOManager::storePatient(paula), CaError::nullError);
    // Paula's file must lie in the newly named folder. Otherwise the list below could show both
    // patients without the setting having had any effect.
    ASSERT_TRUE(paula->location().path().startsWith(otherPatients));

    Wizard wizard(sample.richard());
    EXPECT_EQ(wizard.rowTexts(), QStringList({"Poe^Paula", "Roe^Richard"}));
    EXPECT_EQ(wizard.selectedTexts(), QStringList({"Roe^Richard"}));
    ASSERT_TRUE(wizard.canGoOn());
    // No rows are passed, so what is exported is the choice the wizard made when it opened. With
    // one patient the status names them, while two are summed up as "the selected patients".
    EXPECT_EQ(wizard.exportTo(target.path(), {}), "Exported the patient Roe^Richard to " + root() + ".");
    const DataPointer<Patient> exported = load(exportedFile(sample.richard()));
    ASSERT_TRUE(exported);
    EXPECT_EQ(exported->getName(), "Roe^Richard");
    EXPECT_NE(exported->getStudy("Study_0")->getData("Report"), nullptr);
    EXPECT_EQ(filesBelow(root()).size(), 2) << "his file and his report";
}

// The result page's heading says how the export came out, and of whom, and
// the text below it opens in the same words.
TEST_F(ExportWizard, TheResultPageIsHeadedByTheOutcomeAndThePatients)
{
    const SampleRepository sample;
    // A case damages the repository, names the patients to choose and gives the heading and the
    // first line expected. Failed and incomplete are told apart by what got into the export:
    // without Fundus Jane is still there, while without his own file nothing of Richard is.
    struct Case
    {
        const char* what;
        std::function<void()> damage;
        QStringList patients;
        QString heading;
        // The first line of the text, %1 the export folder.
        QString opening;
    };
    const QString fundus = GuiTestSession::binaryDataRepository() + "/Doe_Jane/fundus.png";
    // The contents are kept in memory so that they can be written back after each case. The cases
    // share one sample, and a file removed in one would otherwise be missing in the next.
    const QByteArray fundusBytes = bytesOf(fundus);
    const QString richardsFile = SampleRepository::file(sample.richard());
    const QByteArray richardsBytes = bytesOf(richardsFile);
    const std::vector<Case> cases = {
        {"one patient, whole", [] {}, {"Doe^Jane"}, "Exported the patient Doe^Jane",
         "Exported the patient Doe^Jane to %1."},
        {"two patients, whole", [] {}, {"Doe^Jane", "Roe^Richard"}, "Exported the patients Doe^Jane and Roe^Richard",
         "Exported the selected patients to %1."},
        {"a file of hers gone", [&] { ASSERT_TRUE(QFile::remove(fundus)); }, {"Doe^Jane"},
         "Export of the patient Doe^Jane incomplete", "The export to %1 is incomplete:"},
        {"his file gone", [&] { ASSERT_TRUE(QFile::remove(richardsFile)); }, {"Roe^Richard"},
         "Export of the patient Roe^Richard failed", "The export to %1 failed:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir into;
        Wizard wizard;
        std::vector<int> rows;
        for (const QString& name : c.patients)
            rows.push_back(wizard.rowTexts().indexOf(name));
        // indexOf gives -1 for a name that is not listed, and selectRows() would dereference null
        // for it.
        ASSERT_EQ(std::count(rows.begin(), rows.end(), -1), 0);
        EXPECT_EQ(wizard.heading(), "Choose Patients To Export");
        // The damage comes after the wizard has listed the patients, so Richard can still be
        // chosen although his file is then removed. The damage functions contain ASSERTs, which
        // return from the function alone, so the wrapper is needed to end the test here.
        ASSERT_NO_FATAL_FAILURE(c.damage());
        wizard.exportTo(into.path(), rows);
        EXPECT_EQ(wizard.heading(), c.heading) << wizard.status().toStdString();
        // Only the first line is compared, because an incomplete or failed export lists its errors
        // below it. %1 stands for the export folder with its slash, so a complete export reads
        // "... to <folder>/Export__1685611800/.".
        EXPECT_EQ(wizard.status().section('\n', 0, 0), c.opening.arg(into.path() + "/Export__" + seconds() + "/"));
        // Both files are written back whatever the case did, which is simpler than having each
        // case undo its own damage and harmless where nothing was removed.
        krv::test::writeBytes(fundus, fundusBytes);
        krv::test::writeBytes(richardsFile, richardsBytes);
    }
}

// Every location of the exported patient's items, wherever they sit, as
// "<item path> <id>=<path>", sorted.
QStringList exportedLocations(const DataPointer<Patient>& exported)
{
    QStringList locations;
    // The list of items starts from the patient, whose own path is empty. A location of the
    // patient therefore starts with a space, as in " TextURI=...", while a nested one reads
    // "Study_0/Scan/Overlay/Marks TextURI=...".
    for (const krv::PatientItem& entry : krv::patientItems(exported.get())) {
        std::vector<QString> ids;
        entry.item->getAvailableUriIds(ids);
        for (const QString& id : ids)
            locations << entry.name + " " + id + "=" + entry.item->getUri(id).path(QUrl::FullyDecoded);
    }
    locations.sort();
    return locations;
}

// Whether the file names a folder of either repository of this computer.
bool namesTheRepository(const QString& file)
{
    // The raw bytes are searched and not the loaded locations, so a repository path left in any
    // other field is found as well. A file that cannot be read counts as naming nothing, so the
    // tests load it first.
    const QByteArray bytes = bytesOf(file);
    return bytes.contains(QFile::encodeName(GuiTestSession::binaryDataRepository()))
           || bytes.contains(QFile::encodeName(GuiTestSession::patientRepository()));
}

// The patient, a picture kept with it, its study, the study's scan and the
// items nested in the scan each name files: every one of them is copied
// into a folder of its item, and the exported patient file names the
// copies, and no file of the repository.
TEST_F(ExportWizard, EveryFileOfEveryItemIsExportedWhereverTheItemSits)
{
    // The expected copies and locations are computed from the items of the repository's patient
    // and then compared with the export in both directions, files on disk and locations in the
    // patient file. The number of files and three spelled-out locations keep that computation
    // honest.
    const LayeredPatient layered;
    Wizard wizard;
    const int row = wizard.rowTexts().indexOf("Layer^Lena");
    ASSERT_GE(row, 0);
    EXPECT_EQ(wizard.exportTo(target.path(), {row}), "Exported the patient Layer^Lena to " + root() + ".");

    const QString patientFile = QFileInfo(layered.file()).fileName();
    QStringList expectedFiles = {"Patient__" + seconds() + "/" + patientFile};
    QStringList expectedLocations;
    for (const krv::PatientItem& entry : krv::patientItems(layered.patient().get())) {
        std::vector<QString> ids;
        entry.item->getAvailableUriIds(ids);
        for (const QString& id : ids) {
            // An item's copy sits directly in the item's own folder under the patient folder,
            // however deep the item is in the tree. The overlay's marks are therefore not nested
            // below the scan's folder.
            const QString copy = folderOf(entry.item) + "/" + QFileInfo(entry.item->getUri(id).path()).fileName();
            expectedFiles << "Patient__" + seconds() + "/" + copy;
            expectedLocations << entry.name + " " + id + "=$BASE_DIR$" + copy;
            EXPECT_EQ(bytesOf(patientFolder() + copy), bytesOf(entry.item->getUri(id).path())) << copy.toStdString();
        }
    }
    expectedFiles.sort();
    expectedLocations.sort();
    // This guards the expectation itself. It comes from the same walk over the items that an
    // exporter may use, so an item missing from the walk would be missing on both sides. The
    // patient's own list of files plus the patient file gives an independent count.
    ASSERT_EQ(expectedFiles.size(), layered.files().size() + 1);
    EXPECT_EQ(filesBelow(root()), expectedFiles);
    // These three stand for the places that are easily missed: the patient itself with its empty
    // item path, a picture kept with the patient, and an item nested three levels below the study.
    EXPECT_TRUE(expectedLocations.contains(" TextURI=$BASE_DIR$" + folderOf(layered.patient().get())
                                           + "/consent.txt"));
    EXPECT_TRUE(expectedLocations.contains("SCD_Screenshot screenShot=$BASE_DIR$" + folderOf(layered.picture()) + "/"
                                           + QFileInfo(layered.files().at(1)).fileName()));
    EXPECT_TRUE(expectedLocations.contains("Study_0/Scan/Overlay/Marks TextURI=$BASE_DIR$" + folderOf(layered.marks())
                                           + "/marks.csv"));

    const DataPointer<Patient> exported = load(patientFolder() + patientFile);
    ASSERT_TRUE(exported);
    EXPECT_EQ(exportedLocations(exported), expectedLocations);
    EXPECT_FALSE(namesTheRepository(patientFolder() + patientFile));
}

// What becomes of one file of the layered patient before its export, and
// what the user is to be told of it.
struct Damage
{
    // The item whose location names the file, and the location's id.
    const Data* item = nullptr;
    QString id;
    // What the result page says of it, given the copy's path the export
    // would have written.
    std::function<QString(const QString& copy)> told;
};

// A file of the patient that cannot be copied, at any level of its tree, is
// listed on the result page, which says that the export is incomplete; its
// location in the exported file names no file, and every other file is
// exported.
TEST_F(ExportWizard, AFileThatCannotBeCopiedIsListedAndTheExportIsIncomplete)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    struct Case
    {
        const char* what;
        bool needsAUserOtherThanRoot;
        std::function<Damage(LayeredPatient&)> damage;
    };
    const auto pathOf = [](const Data* item, const QString& id) { return item->getUri(id).path(QUrl::FullyDecoded); };
    // The message contains the path of the copy, which is not known when the damage is done. The
    // source and the reason are therefore bound now, and the rest is filled in once the export
    // folder of the case exists as a path.
    const auto copyFailed = [](const QString& source, const QString& reason) {
        return [source, reason](const QString& copy) {
            return source + " could not be copied to " + copy + ": " + reason;
        };
    };
    // Each case makes one file impossible to copy, each at a different level of the tree, and
    // returns where it sits and what the user must read. The differences lie in what the export
    // meets: nothing there, something that is not a regular file, a file without permission, or a
    // file outside the repository.
    const Case cases[] = {
        {"the picture's file is gone", false,
         [&](LayeredPatient& layered) {
             const QString file = pathOf(layered.picture(), "screenShot");
             EXPECT_TRUE(QFile::remove(file));
             return Damage{layered.picture(), "screenShot", [file](const QString&) {
                               return file + " of SCD_Screenshot was not copied: there is no such file.";
                           }};
         }},
        {"a nested item's file is a pipe", false,
         [&](LayeredPatient& layered) {
             const QString file = pathOf(layered.marks(), "TextURI");
             EXPECT_TRUE(QFile::remove(file));
             // Opening a pipe for reading normally waits until someone writes to it. An export
             // that opened it like a file would hang here, so the case needs the refusal and not
             // merely an error message.
             EXPECT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
             return Damage{layered.marks(), "TextURI", copyFailed(file, "it is not a regular file")};
         }},
        {"the study's file is a folder", false,
         [&](LayeredPatient& layered) {
             const QString file = pathOf(layered.study(), "TextURI");
             EXPECT_TRUE(QFile::remove(file));
             EXPECT_TRUE(QDir().mkdir(file));
             return Damage{layered.study(), "TextURI", copyFailed(file, "it is not a regular file")};
         }},
        {"the patient's own file cannot be read", true,
         [&](LayeredPatient& layered) {
             const QString file = pathOf(layered.patient().get(), "TextURI");
             EXPECT_EQ(::chmod(QFile::encodeName(file).constData(), 0), 0);
             return Damage{layered.patient().get(), "TextURI",
                           copyFailed(file, QString::fromLocal8Bit(std::strerror(EACCES)))};
         }},
        {"a nested item's file lies outside the repository", false,
         [&](LayeredPatient& layered) {
             const QString file = elsewhere.filePath("overlay.png");
             writeFile(file, "not the repository's");
             // This case moves the location instead of the file. It has to be stored, because the
             // patient file still names the old path until then.
             layered.overlay()->setUri("PngURI", krv::URI("file++png", "", "", "", file, "", ""));
             EXPECT_EQ(DataIOManager::storePatient(layered.patient()), CaError::nullError);
             return Damage{layered.overlay(), "PngURI", [file](const QString&) {
                               return "Not copied, because they lie outside the repository:\n\u2022 " + file;
                           }};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Root reads every file whatever its mode.
        if (c.needsAUserOtherThanRoot && ::geteuid() == 0) {
            std::cout << "Skipped as root: " << c.what << std::endl;
            continue;
        }
        // A new patient for each case keeps the damage of one case out of the next.
        LayeredPatient layered;
        const Damage damage = c.damage(layered);
        // The path is read after the damage, since the outside case gives the item another
        // location. Taken earlier, it would name a file that is no longer expected to be missed.
        const QString source = damage.item->getUri(damage.id).path(QUrl::FullyDecoded);
        QTemporaryDir into;
        ASSERT_TRUE(into.isValid());
        const QString exportRoot = into.path() + "/Export__" + seconds() + "/";
        const QString folder = exportRoot + "Patient__" + seconds() + "/";
        const QString copy = folder + folderOf(damage.item) + "/" + QFileInfo(source).fileName();

        QString status;
        {
            Wizard wizard;
            const int row = wizard.rowTexts().indexOf("Layer^Lena");
            ASSERT_GE(row, 0);
            status = wizard.exportTo(into.path(), {row});
        }
        EXPECT_TRUE(status.startsWith("The export to " + exportRoot + " is incomplete:\n")) << status.toStdString();
        EXPECT_TRUE(status.contains(damage.told(copy))) << status.toStdString();
        EXPECT_FALSE(status.contains("Exported the patient"));

        // With n files of the patient, n - 1 are copied and the patient's own file is added, which
        // makes n again.
        EXPECT_EQ(filesBelow(exportRoot).size(), layered.files().size()) << "every other file and the patient's";
        EXPECT_FALSE(QFileInfo::exists(copy));
        const QString patientFile = folder + QFileInfo(layered.file()).fileName();
        const DataPointer<Patient> exported = load(patientFile);
        ASSERT_TRUE(exported);
        // A location without a path ends in its equals sign, so this picks out the emptied ones.
        // Exactly one may remain, and it must carry the id of the damaged file, which shows that
        // no other location was emptied along with it.
        const QStringList unnamed = exportedLocations(exported).filter(QRegularExpression("=$"));
        ASSERT_EQ(unnamed.size(), 1) << exportedLocations(exported).join('\n').toStdString();
        EXPECT_TRUE(unnamed.first().endsWith(" " + damage.id + "=")) << unnamed.first().toStdString();
        EXPECT_FALSE(namesTheRepository(patientFile));
        // The check before this covers the repository's folders. This one covers the source path
        // itself, which in the outside case lies in neither of them.
        EXPECT_FALSE(bytesOf(patientFile).contains(QFile::encodeName(source)));
    }
}

// Another member of the group exchanges an entry on the way to a file of
// the patient for a link to the exporting user's private files, between the
// export's look at it and its open: a file of an item, the folder of the
// items' files, the patient's own file. Nothing private is exported, and the
// user reads that a link was met; the patient's own file is refused as its
// store refuses it. The binary data folder moved away at that moment, and
// another one of the same entries put in its place, is read where it went,
// never by its path.
TEST_F(ExportWizard, ALinkSwappedInBetweenTheLookAndTheOpenIsNeverFollowed)
{
    QTemporaryDir privateDir;
    ASSERT_TRUE(privateDir.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(privateDir.path()).constData(), 0700), 0);
    const QString note = privateDir.filePath("note.txt");
    writeFile(note, "private note");
    // The note's own mode lets everybody read it, and it is the 0700 folder around it that keeps
    // others out. A look at the file's mode alone would therefore not reveal that it is private.
    ASSERT_EQ(::chmod(QFile::encodeName(note).constData(), 0644), 0);
    const QString privateItems = privateDir.filePath("Layer_Lena");
    makeFolder(privateItems, 0700);
    // The private folder holds files with the names that the patient's items use. An export that
    // followed the link would find each of them and finish without an error, so that only the
    // content would give it away.
    for (const char* name : {"consent.txt", "protocol.txt", "scan.xml", "slice0.tif", "slice1.tif", "overlay.png",
                             "marks.csv"})
        writeFile(privateItems + "/" + name, "private file");
    const QString binary = GuiTestSession::binaryDataRepository();
    const QString away = binary + "-away";

    // Puts a link to target in place of path, kept beside it, and back.
    const auto swapForLink = [](const QString& path, const QString& target) {
        // The real entry stays next to the link under the ending .real, so it can be put back and
        // can be compared with the copies afterwards.
        ASSERT_TRUE(QDir().rename(path, path + ".real")) << path.toStdString();
        makeLink(target, path);
    };
    // Without a .real entry nothing was swapped, and the function leaves the path alone. Removing
    // the path takes away the link and not what it points to, which has to be done before the
    // rename because the name must be free.
    const auto swapBack = [](const QString& path) {
        if (QFileInfo(path + ".real").exists()) {
            QFile::remove(path);
            QDir().rename(path + ".real", path);
        }
    };
    struct Case
    {
        const char* what;
        // The entry swapped when it is about to be opened, given the patient.
        std::function<QString(const LayeredPatient&)> name;
        std::function<void(const QString& path)> swap;
        std::function<void(const QString& path)> back;
        // What the export tells, given the patient; empty: it is whole.
        std::function<QStringList(const LayeredPatient&)> told;
    };
    // In the first three cases an entry is replaced by a link, and the export must refuse it with
    // the given words. In the last one the folder above the entry is exchanged for a lookalike,
    // and the export must finish whole with the real files, which works only if it goes on from
    // the folder it has already opened.
    const Case cases[] = {
        {"an item's file", [](const LayeredPatient&) { return QString("marks.csv"); },
         [&](const QString& path) { swapForLink(path, note); }, swapBack,
         [](const LayeredPatient& layered) {
             return QStringList{layered.marks()->getUri("TextURI").path()
                                + " of Marks was not copied: it is a symbolic link, which is not followed."};
         }},
        {"the folder of the items' files", [](const LayeredPatient&) { return QString("Layer_Lena"); },
         [&](const QString& path) { swapForLink(path, privateItems); }, swapBack,
         [](const LayeredPatient&) {
             return QStringList{"The files of the patient's items in " + GuiTestSession::binaryDataRepository()
                                + "/Layer_Lena were not copied: it is a symbolic link, which is not followed"};
         }},
        {"the patient's own file",
         [](const LayeredPatient& layered) { return QFileInfo(layered.file()).fileName(); },
         [&](const QString& path) { swapForLink(path, note); }, swapBack,
         [](const LayeredPatient& layered) {
             return QStringList{"The file " + layered.file()
                                + " is a symbolic link, not a file this program wrote; the patient Layer^Lena was not "
                                  "exported. Someone who may write into its folder put it there."};
         }},
        {"the binary data folder, another in its place", [](const LayeredPatient&) { return QString("Layer_Lena"); },
         [&](const QString&) {
             // The path handed in is ignored here, because it is the parent that moves. The
             // replacement gets the same folder and file names, so opening by path would succeed
             // and read the private contents.
             ASSERT_TRUE(QDir().rename(binary, away));
             ASSERT_TRUE(QDir().mkpath(binary + "/Layer_Lena"));
             for (const QString& name : QDir(privateItems).entryList(QDir::Files))
                 writeFile(binary + "/Layer_Lena/" + name, "private file");
         },
         [&](const QString&) {
             // The check matters: if the folder had not been moved, removing the binary data
             // folder would delete the real repository data with nothing to put back.
             if (QFileInfo(away).exists()) {
                 QDir(binary).removeRecursively();
                 QDir().rename(away, binary);
             }
         },
         [](const LayeredPatient&) { return QStringList(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LayeredPatient layered;
        QTemporaryDir into;
        ASSERT_TRUE(into.isValid());
        const QString name = c.name(layered);
        QString swapped;
        // The handler is called with the open folder and the name of the entry about to be opened.
        // It acts on the first match alone, because the same name may be opened again and a second
        // swap would fail on the .real entry that is already there.
        krv::FolderWalk::setStepSeam([&](const krv::OpenFolder& folder, const QString& entry) {
            if (entry != name || !swapped.isEmpty())
                return;
            swapped = folder.pathOf(entry);
            c.swap(swapped);
        });
        bool whole = false;
        QStringList errors;
        QString root;
        {
            PatientExporter exporter(into.path());
            whole = exporter.exportPatient(layered.patient(), layered.file());
            errors = exporter.errors();
            root = exporter.root();
        }
        // The handler is kept in a static place and refers to local variables of this loop, so it
        // is removed before they go out of scope and before the checks below read the repository.
        krv::FolderWalk::setStepSeam({});
        // If the name had never come up, the errors and copies would be those of an undisturbed
        // export and would prove nothing about the swap.
        EXPECT_FALSE(swapped.isEmpty()) << "the export opened the entry";
        if (!swapped.isEmpty())
            c.back(swapped);

        EXPECT_EQ(errors, c.told(layered));
        EXPECT_EQ(whole, c.told(layered).isEmpty());
        for (const QString& file : filesBelow(root)) {
            const QByteArray bytes = bytesOf(root + file);
            // Both kinds of bait, "private note" and "private file", begin with the same word, so
            // one prefix check recognises them in whatever file they might have landed.
            EXPECT_FALSE(bytes.startsWith("private")) << file.toStdString();
        }
        // Only a case without expected errors promises every copy. The comparison has to follow
        // the swap back, because the patient's locations lead to the real files again only then.
        if (c.told(layered).isEmpty()) {
            const QString folder = root + "Patient__" + seconds() + "/";
            for (const krv::PatientItem& entry : krv::patientItems(layered.patient().get())) {
                for (const krv::URI& uri : entry.item->getUris()) {
                    const QString copy = folder + folderOf(entry.item) + "/" + QFileInfo(uri.path()).fileName();
                    EXPECT_EQ(bytesOf(copy), bytesOf(uri.path())) << copy.toStdString();
                }
            }
        }
    }
}

// The binary data folder of the patient moved away before the export: one
// line says that the folder went, not one per file, and the rest of the
// patient is exported.
TEST_F(ExportWizard, AFolderOfThePatientThatWentIsOneLine)
{
    LayeredPatient layered;
    const QString binary = GuiTestSession::binaryDataRepository();
    ASSERT_TRUE(QDir().rename(binary, binary + "-away"));
    // Anything standing at the old path is removed first, since the rename back needs the name to
    // be free. The guard runs on each way out, so later tests find the repository's binary data in
    // place even if an ASSERT fails here.
    const auto giveBack = qScopeGuard([&] {
        QDir(binary).removeRecursively();
        QDir().rename(binary + "-away", binary);
    });
    PatientExporter exporter(target.path());
    EXPECT_FALSE(exporter.exportPatient(layered.patient(), layered.file()));
    const QStringList errors = exporter.errors();
    // Several items have files below the missing folder. The count of one shows that the loss is
    // reported once, for the folder, and not for each file.
    ASSERT_EQ(errors.size(), 1) << errors.join('\n').toStdString();
    EXPECT_TRUE(errors.first().startsWith("The files of the patient's items in " + binary + " were not copied: "))
        << errors.first().toStdString();
    EXPECT_TRUE(errors.first().contains("is gone")) << errors.first().toStdString();
    EXPECT_EQ(exporter.skipped(), QStringList());
    EXPECT_NE(exportedFile(layered.patient()), "");
    // The picture is kept in the patient's folder and not with the binary data, so it can still be
    // copied. It shows that the export went on after the missing folder.
    EXPECT_EQ(filesBelow(root()).filter("SCD_Screenshot").size(), 1) << "the picture of the patient folder";
}

namespace {

// A result that stores the item it was computed from as a member of its
// own, as a segmentation stores its scan: a patient file may so hold an
// item inside the result alone, a child of no item.
class HoldingResult : public ProcessData
{
public:
    explicit HoldingResult(const QString& id = QString()) { setId(id); }

    static _krv::StringMixer classId() { return "ExportWizardHoldingResult"; }
    _krv::StringMixer getClassId() const override { return classId(); }
    bool isA(const _krv::StringMixer& id) const override { return id == classId() || ProcessData::isA(id); }

    using ProcessData::registerData;

protected:
    using ProcessData::doLoad;
    using ProcessData::doSave;

    // The base class writes its part first, and its error is handed on without writing the member.
    // The member is the first registered item, and a result without one is stored without a
    // "Source" node, which loading has to accept.
    CaError doSave(DataTreeNode* node, QMap<QString, QString>& savedPaths) const override
    {
        const CaError error = ProcessData::doSave(node, savedPaths);
        if (error == CaError::nullError && getNumberOfRegisteredDataItems() > 0)
            saveMember("Source", getRegisteredDataItem(0), node, savedPaths);
        return error;
    }

    // This mirrors doSave: the base part is read first, then the member, if the node has one.
    // loadFromNode reports through the error argument, so the value returned at the end covers the
    // member as well as the base part.
    CaError doLoad(DataTreeNode* node, QMap<QString, Data*>& loadedItems) override
    {
        CaError error = ProcessData::doLoad(node, loadedItems);
        if (error != CaError::nullError)
            return error;
        if (DataTreeNode* member = node->getMemberNode("Source"))
            registerData(loadFromNode(member, loadedItems, error));
        return error;
    }
};

// Reading a patient file creates its items by class id, so a HoldingResult can be loaded back only
// if this factory is registered under the id that the class reports. The constructor does the
// registering, and an instance must therefore exist before the file is loaded.
class HoldingResultFactory : public CaFactory<Data>::Factory
{
public:
    HoldingResultFactory() { Data::getFactory().registerFactory(HoldingResult::classId(), this); }
    Data* createInstance() override { return new HoldingResult; }
};

KRV_FACTORY_REGISTRATION(HoldingResultFactory)

} // namespace

// An item that the patient file holds inside a result alone brings its
// file into the export, and the exported patient file names the copy, never
// the repository's file.
TEST_F(ExportWizard, AnItemHeldOnlyInsideAResultIsExportedWithItsFile)
{
    const SampleRepository sample;
    const QString file = GuiTestSession::binaryDataRepository() + "/Doe_Jane/source.txt";
    writeFile(file, "what the result was computed from");
    auto* source = new KeyValueData("Source");
    source->setUri("TextURI", krv::URI::createFileURI("text", file));
    auto* result = new HoldingResult("Thickness");
    // The source is registered with the result and added to no study or item. The stored patient
    // file therefore holds it solely as the result's member, and an export that visited just the
    // children of items would miss its file.
    result->registerData(source);
    SampleRepository::study(sample.jane(), "Study_0")->addProcessData(result, QString(), true);
    ASSERT_EQ(DataIOManager::storePatient(sample.jane()), CaError::nullError);

    PatientExporter exporter(target.path());
    EXPECT_TRUE(exporter.exportPatient(sample.jane(), SampleRepository::file(sample.jane())))
        << exporter.errors().join('\n').toStdString();

    const QString exportedPatient = exportedFile(sample.jane());
    const DataPointer<Patient> exported = load(exportedPatient);
    ASSERT_TRUE(exported);
    const QString copy = folderOf(source) + "/source.txt";
    // The item path runs through the result, Study_0/Thickness/Source, although Source is no child
    // of it. Its copy still lies in a folder named after the source itself.
    EXPECT_TRUE(exportedLocations(exported).contains("Study_0/Thickness/Source TextURI=$BASE_DIR$" + copy))
        << exportedLocations(exported).join('\n').toStdString();
    EXPECT_EQ(bytesOf(QFileInfo(exportedPatient).path() + "/" + copy), "what the result was computed from");
    EXPECT_FALSE(namesTheRepository(exportedPatient));
    // The test put this file next to the sample's own files, so it removes it again.
    QFile::remove(file);
}

// The open patient has a change that exists in memory alone. Finding it both in the export and in
// the repository's file shows that the export stores the open patient first and then works from
// what was stored.
TEST_F(ExportWizard, TheCurrentPatientIsStoredAndExportedAsTheUserSeesIt)
{
    const SampleRepository sample;
    AppBase::setCurrentPatient(sample.richard());
    SampleRepository::study(sample.richard(), "Study_0")->addData(new KeyValueData("Unsaved"), QString(), true);

    Wizard wizard;
    const int row = wizard.rowTexts().indexOf("Roe^Richard");
    ASSERT_GE(row, 0);
    wizard.exportTo(target.path(), {row});
    const DataPointer<Patient> exported =
        load(patientFolder() + QFileInfo(SampleRepository::file(sample.richard())).fileName());
    ASSERT_TRUE(exported);
    EXPECT_NE(exported->getStudy("Study_0")->getData("Unsaved"), nullptr);
    EXPECT_NE(load(SampleRepository::file(sample.richard()))->getStudy("Study_0")->getData("Unsaved"), nullptr);
}

// The store before the export gives up waiting for another program's
// store at the user's Cancel: the export holds the patient as last stored,
// and the failure says so in plain words.
TEST_F(ExportWizard, ACancelledWaitBeforeTheExportIsToldInPlainWords)
{
    const SampleRepository sample;
    AppBase::setCurrentPatient(sample.richard());
    SampleRepository::study(sample.richard(), "Study_0")->addData(new KeyValueData("Unsaved"), QString(), true);
    const QString file = SampleRepository::file(sample.richard());
    // The lock that stores into this folder take is held here under its shared name, as another
    // program would hold it. A wait of 0 ms means that it is taken at once or the test ends.
    krv::LockFile other(QFileInfo(file).absolutePath(), DataIOManager::storeLockName());
    ASSERT_TRUE(other.lockExclusive(std::chrono::milliseconds(0)));
    krv::test::ModalDriver driver;
    // The click is queued before the export starts, because exportPatient does not return while
    // the waiting dialog is open.
    driver.then(krv::test::ModalDriver::clicking("Cancel"));

    PatientExporter exporter(target.path());
    EXPECT_FALSE(exporter.exportPatient(sample.richard(), file));

    // No click is left over, so the dialog did appear and was cancelled. Without this check, a
    // store that failed for some other reason could go unnoticed until the message is compared.
    EXPECT_EQ(driver.pending(), 0);
    ASSERT_EQ(exporter.errors().size(), 1) << exporter.errors().join('\n').toStdString();
    EXPECT_EQ(exporter.errors().first(),
              "The patient Roe^Richard was not stored before the export, and the export holds the patient as last "
              "stored. You cancelled the wait for another program that is storing patients into the same repository "
              "folder. Nothing was written: what was changed in the patient \"Roe^Richard\" here is still here, "
              "unstored. It is stored at its next store: when you leave the patient manager, choose another patient "
              "or quit.");
    const DataPointer<Patient> exported = load(patientFolder() + QFileInfo(file).fileName());
    ASSERT_TRUE(exported);
    // The two checks show both halves of the message: the export lacks the new item, and the
    // patient in memory still has it. A cancelled wait must not lose the change.
    EXPECT_EQ(exported->getStudy("Study_0")->getData("Unsaved"), nullptr) << "as last stored";
    EXPECT_NE(SampleRepository::study(sample.richard(), "Study_0")->getData("Unsaved"), nullptr) << "still here";
}

// The store before the export fails as on a full disk: the failure gives
// the cause in the codec's and the system's words, without the tree's own
// words of a failed write.
TEST_F(ExportWizard, AFailedStoreBeforeTheExportIsToldInPlainWords)
{
    const SampleRepository sample;
    AppBase::setCurrentPatient(sample.richard());
    SampleRepository::study(sample.richard(), "Study_0")->addData(new KeyValueData("Unsaved"), QString(), true);
    const QString file = SampleRepository::file(sample.richard());

    PatientExporter exporter(target.path());
    {
        // The limit is the present size of the patient file. The same patient with one more item
        // needs more room, so its store runs into the limit and fails with the system's text for a
        // file that is too large. The block ends the limit before the messages are checked.
        const krv::test::FileSizeLimit full(QFileInfo(file).size());
        EXPECT_FALSE(exporter.exportPatient(sample.richard(), file));
    }

    ASSERT_FALSE(exporter.errors().isEmpty());
    // The first error is the one about the store. The list is not compared as a whole, because the
    // export itself also writes files while the limit is in force.
    EXPECT_EQ(exporter.errors().first(),
              "The patient Roe^Richard could not be stored before the export; the export holds the patient as last "
              "stored: Writing "
                  + file + " failed: File too large. The previous file is unchanged.");
    EXPECT_NE(SampleRepository::study(sample.richard(), "Study_0")->getData("Unsaved"), nullptr) << "still here";
}

// A patient whose file cannot be copied into the export is not exported, and
// one line says why: where the open patient's store before the export failed
// for the same cause, that line says that it was neither stored nor
// exported, in the store's words, and never that the export holds it as
// last stored. Nothing of the patient is made in the export.
TEST_F(ExportWizard, APatientWhoseFileCannotBeExportedIsOneLineWithItsOneCause)
{
    // The cases pair two kinds of damage to the patient file, removed or replaced by a link, with
    // the patient being open or not. An open patient is stored first, so the store meets the
    // damage and its words are used. A patient who is not open goes straight to the copy.
    struct Case
    {
        const char* what;
        bool open;
        std::function<void(const QString& file)> damage;
        std::function<QString(const QString& file)> told;
    };
    // The link leads to an existing, readable file, so following it would succeed. The refusal
    // must therefore come from its being a link.
    const auto link = [](const QString& file) {
        ASSERT_TRUE(QFile::remove(file));
        makeLink(GuiTestSession::binaryDataRepository() + "/Roe_Richard/report.txt", file);
    };
    const Case cases[] = {
        {"the open patient's file removed by another program", true,
         [](const QString& file) { ASSERT_TRUE(QFile::remove(file)); },
         [](const QString& file) {
             return "The patient Roe^Richard was neither stored nor exported: The file " + file
                    + " was removed by another program after this program read or wrote it; nothing was written.";
         }},
        {"a link in place of the open patient's file", true, link,
         [](const QString& file) {
             return "The patient Roe^Richard was neither stored nor exported: The file " + file
                    + " is a symbolic link, not a file this program wrote; nothing was written. Someone who may write "
                      "into its folder put it there.";
         }},
        {"the file of a patient not open removed", false,
         [](const QString& file) { ASSERT_TRUE(QFile::remove(file)); },
         [](const QString& file) {
             return "The patient Roe^Richard was not exported: its file " + file
                    + " could not be read: No such file or directory";
         }},
        {"a link in place of the file of a patient not open", false, link,
         [](const QString& file) {
             return "The file " + file
                    + " is a symbolic link, not a file this program wrote; the patient Roe^Richard was not exported. "
                      "Someone who may write into its folder put it there.";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SampleRepository sample;
        const auto closed = qScopeGuard([] { AppBase::setCurrentPatient(DataPointer<Patient>()); });
        // The unsaved item gives the store before the export something to write. The patient who
        // is not open gets no change, so his one error can come from the copy alone.
        if (c.open) {
            AppBase::setCurrentPatient(sample.richard());
            SampleRepository::study(sample.richard(), "Study_0")->addData(new KeyValueData("Unsaved"), QString(), true);
        }
        const QString file = SampleRepository::file(sample.richard());
        ASSERT_NO_FATAL_FAILURE(c.damage(file));
        QTemporaryDir into;
        QStringList errors;
        QString root;
        {
            PatientExporter exporter(into.path());
            EXPECT_FALSE(exporter.exportPatient(sample.richard(), file));
            // The count covers the patients who got into the export. It must stay 0 here, in line
            // with the empty export folder checked below.
            EXPECT_EQ(exporter.patientsInExport(), 0);
            errors = exporter.errors();
            root = exporter.root();
        }
        EXPECT_EQ(errors, QStringList{c.told(file)});
        // Hidden entries are listed as well, so a patient folder begun and then abandoned, or a
        // temporary file in it, would be seen.
        EXPECT_EQ(QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList())
            << "nothing of the patient in the export";
    }
}

// The open patient, changed here, exported after the setting named another
// folder and the folder it was read from went, another patient's file under
// its file name in its place: neither stored nor exported, in the words of
// a folder that went, and nothing of what has the folder's name is exported
// as the patient. A patient of that folder that is not open is not copied
// from what has its name either.
TEST_F(ExportWizard, APatientWhoseFolderWentIsNotExportedFromWhatTookItsName)
{
    const SampleRepository sample;
    AppBase::setCurrentPatient(sample.richard());
    SampleRepository::study(sample.richard(), "Study_0")->addData(new KeyValueData("Unsaved"), QString(), true);
    const QString file = SampleRepository::file(sample.richard());
    const QString folder = QFileInfo(file).absolutePath();
    const QString away = folder + "-away";
    const QString another = folder + "-another";
    // Jane's file is read before the folder is renamed, since her path leads to nothing
    // afterwards.
    const QByteArray janesBytes = krv::test::bytesOf(SampleRepository::file(sample.jane()));
    const krv::test::ScopedSetting named("Korvel/Application/LocalPatientRepositoryUri",
                                         krv::URI::createFileURI("xml", another).toString());
    EXPECT_TRUE(krv::RepositoryFolders::checkRepositoryFolders().empty());
    // The folder moves away and a new one is made under its name, so the old paths work again but
    // lead into another folder. A check that only asks whether the file exists would be satisfied.
    ASSERT_TRUE(QDir().rename(folder, away));
    const auto giveBack = qScopeGuard([&] {
        QDir(folder).removeRecursively();
        QDir().rename(away, folder);
        QDir(another).removeRecursively();
    });
    ASSERT_TRUE(QDir().mkdir(folder));
    // Jane's content is written under Richard's file name, so an export by path would produce a
    // valid patient file that belongs to someone else. Her own file is written back unchanged, and
    // even that must not be copied, because the folder is not the one she was read from.
    krv::test::writeBytes(file, janesBytes);
    krv::test::writeBytes(SampleRepository::file(sample.jane()), janesBytes);

    PatientExporter exporter(target.path());
    EXPECT_FALSE(exporter.exportPatient(sample.richard(), file));
    EXPECT_FALSE(exporter.exportPatient(sample.jane(), SampleRepository::file(sample.jane())));

    const std::string gone = "The folder '" + folder.toStdString()
                             + "' of the patient repository, where this program read or stored the file, is gone: "
                               "since this program used it, another folder took its name";
    const QStringList errors = exporter.errors();
    ASSERT_GE(errors.size(), 2) << errors.join('\n').toStdString();
    // rfind with position 0 looks for the text at the very start and nowhere else, so a result of
    // 0 means that the message begins with it.
    EXPECT_EQ(errors.first().toStdString().rfind("The patient Roe^Richard was neither stored nor exported: " + gone, 0),
              0u)
        << errors.first().toStdString();
    const QStringList notCopied = errors.filter("The patient Doe^Jane was not exported: its file "
                                                + SampleRepository::file(sample.jane()) + " could not be read: ");
    ASSERT_EQ(notCopied.size(), 1) << errors.join('\n').toStdString();
    EXPECT_TRUE(notCopied.first().contains(QString::fromStdString(gone))) << notCopied.first().toStdString();
    // The cause is the folder that went. Words about another program having removed the file would
    // point the user in the wrong direction.
    for (const QString& error : errors)
        EXPECT_FALSE(error.contains("another program")) << error.toStdString();
    // An empty path means that no patient folder in the export holds a file of that name.
    EXPECT_EQ(exportedFile(sample.richard()), "") << "no copy of what has the name";
    EXPECT_EQ(exportedFile(sample.jane()), "");
    EXPECT_NE(SampleRepository::study(sample.richard(), "Study_0")->getData("Unsaved"), nullptr) << "still here";
}

TEST_F(ExportWizard, PatientsOfTheSameNameAreTwoRowsThatExportThemselves)
{
    const SampleRepository sample;
    sample.richard()->setName("Doe^Jane");
    ASSERT_EQ(DataIOManager::storePatient(sample.richard()), CaError::nullError);

    // Each row exports a patient of its own, not the one listed last
    // under the name.
    QStringList exportedIds;
    // The patients cannot be told apart by their rows, so each row is exported on its own and the
    // id in the exported file tells who it was. If both rows led to the same patient, the list
    // would hold one id twice.
    for (const int row : {0, 1}) {
        Wizard wizard;
        ASSERT_EQ(wizard.rowTexts(), QStringList({"Doe^Jane", "Doe^Jane"}));
        QTemporaryDir into;
        wizard.exportTo(into.path(), {row});
        const QString folder = into.path() + "/Export__" + seconds() + "/Patient__" + seconds() + "/";
        // Only the top of the patient folder is listed. Jane's scan.xml lies in the folder of its
        // item and so does not count as a second patient file.
        const QStringList xml = QDir(folder).entryList({"*.xml"}, QDir::Files);
        ASSERT_EQ(xml.size(), 1);
        exportedIds << load(folder + xml.first())->getCisId();
    }
    // Which of the two equal names is listed first is left open, so the ids are compared in sorted
    // order.
    exportedIds.sort();
    EXPECT_EQ(exportedIds, QStringList({"000000000", "000000001"}));
}

TEST_F(ExportWizard, TheFolderPageAcceptsExistingFoldersOnly)
{
    const SampleRepository sample;
    Wizard wizard;
    EXPECT_FALSE(wizard.canGoOn()) << "no patient chosen yet";
    wizard.selectRows({0});
    EXPECT_TRUE(wizard.canGoOn());
    wizard.next();
    // The page proposes the user's home folder, which is why typePath() clears the field before
    // typing.
    EXPECT_EQ(wizard.path()->text(), QStandardPaths::standardLocations(QStandardPaths::HomeLocation).first());

    struct Case
    {
        QString typed;
        bool accepted;
    };
    // The four inputs are a folder, a name that does not exist, an empty field and an existing
    // file. The last one shows that the path must be a folder and not merely exist. The button and
    // the message have to change together.
    for (const Case& c : std::vector<Case>{{target.path(), true},
                                           {target.path() + "/missing", false},
                                           {"", false},
                                           {SampleRepository::file(sample.jane()), false}}) {
        wizard.typePath(c.typed);
        EXPECT_EQ(wizard.canGoOn(), c.accepted) << c.typed.toStdString();
        EXPECT_EQ(wizard.message(), c.accepted ? "" : "Directory does not exist.") << c.typed.toStdString();
    }

    krv::test::ScriptedDialogs dialogs;
    // Two answers are queued for the two clicks on the browse button below. The first chooses the
    // target, and the second, empty one stands for a dialog that was cancelled.
    dialogs.choose({target.path()}).choose({});
    wizard.browse();
    EXPECT_EQ(wizard.path()->text(), target.path());
    EXPECT_TRUE(wizard.canGoOn()) << "a chosen folder is checked like a typed one";
    wizard.browse();
    EXPECT_EQ(wizard.path()->text(), target.path()) << "cancelled, the folder stays";
    ASSERT_EQ(dialogs.fileRequests().size(), 2u);
    EXPECT_EQ(dialogs.fileRequests().front().caption, "Choose Export Directory");
}

// The third page exports each time it is entered from the second. The clock stands still, so the
// second run finds Export__1685611800 taken and uses Export__1685611800_1, leaving the first
// export as it was. Both must hold the same number of files.
TEST_F(ExportWizard, GoingBackAndOnAgainExportsAgainIntoAFolderOfItsOwn)
{
    const SampleRepository sample;
    Wizard wizard;
    wizard.exportTo(target.path(), {0});
    wizard.back();
    wizard.next();
    EXPECT_EQ(wizard.status(), "Exported the patient Doe^Jane to " + target.path() + "/Export__" + seconds() + "_1/.");
    EXPECT_EQ(filesBelow(target.path() + "/Export__" + seconds() + "_1/").size(), filesBelow(root()).size());
}

TEST_F(ExportWizard, BackslashesInTheTypedFolderAreSeparators)
{
    // The folder is made with forward slashes. A backslash is an ordinary character in a file name
    // on Linux, so the exporter finds this folder only if it converts the separators itself.
    ASSERT_TRUE(QDir().mkpath(target.path() + "/sub/dir"));
    const PatientExporter exporter(target.path() + "\\sub\\dir");
    EXPECT_EQ(exporter.root(), target.path() + "/sub/dir/Export__" + seconds() + "/");
    // No patient has been exported, so this also shows that the constructor already makes the
    // export folder.
    EXPECT_TRUE(QFileInfo(exporter.root()).isDir());
}

TEST_F(ExportWizard, AnUnreadableRepositoryListsNoPatient)
{
    // The location names a codec that does not exist, so the repository cannot be read at all,
    // which is a different case from a readable but empty one.
    krv::Settings::set("Korvel/Application/LocalPatientRepositoryUri", "file++nosuchcodec:/nowhere");
    // The wizard is made inside the captured call, because the patient list is read while it is
    // being constructed, and it has to outlive that call for the checks below.
    std::unique_ptr<Wizard> wizard;
    const std::string output = krv::test::stdoutOf([&] { wizard = std::make_unique<Wizard>(); });
    // The setting is put back before the first expectation, since it applies to the whole process.
    krv::Settings::set("Korvel/Application/LocalPatientRepositoryUri",
                       krv::URI::createFileURI("xml", GuiTestSession::patientRepository()).toString());
    EXPECT_NE(output.find("There was an error reading the patient list!"), std::string::npos) << output;
    EXPECT_EQ(wizard->patients()->count(), 0);
    EXPECT_FALSE(wizard->canGoOn());
}

// The export folder is exchanged right after it is made, once for each kind of replacement. In
// each case nothing may be exported, the replacement must be unchanged, and one error must say
// what happened. The kinds are chosen so that being a link, being open to all, having another
// owner or holding files cannot each serve as the sole test.
TEST_F(ExportWizard, WhatTakesTheExportFolderNameOnceItIsMadeIsNeverWrittenThrough)
{
    const SampleRepository sample;
    // What another user puts in place of the export folder just made in a
    // folder open to all.
    enum class TakeOver {
        LinkToFolderWithFiles,
        LinkToEmptyPrivateFolder,
        FolderOpenToAll,
        PrivateFolderOfTheirs,
        PrivateFolderOfTheUser
    };
    struct Case
    {
        const char* what;
        TakeOver takeOver;
    };
    const Case cases[] = {
        {"a link to a folder of the user", TakeOver::LinkToFolderWithFiles},
        {"a link to an empty private folder of the user", TakeOver::LinkToEmptyPrivateFolder},
        {"a folder open to all", TakeOver::FolderOpenToAll},
        {"a private folder of theirs", TakeOver::PrivateFolderOfTheirs},
        {"a private folder of the user from the chosen folder", TakeOver::PrivateFolderOfTheUser},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only root can make a folder that belongs to another user.
        if (c.takeOver == TakeOver::PrivateFolderOfTheirs && ::geteuid() != 0) {
            std::cout << "Skipped without root: " << c.what << std::endl;
            continue;
        }
        QTemporaryDir out;
        QTemporaryDir home;
        ASSERT_TRUE(out.isValid() && home.isValid());
        // A QTemporaryDir is private to its user. The mode 0777 without the sticky bit is what
        // lets another user rename entries that are not theirs, which is the situation played
        // here.
        ASSERT_EQ(::chmod(QFile::encodeName(out.path()).constData(), 0777), 0);
        const QString results = home.filePath("results");
        makeFolder(results, 0755);
        writeFile(results + "/notes.txt", "the user's own notes");
        const QString emptyPrivate = home.filePath("private");
        makeFolder(emptyPrivate, 0700);
        const QString drafts = out.filePath("drafts");
        // This folder has the user's own ownership and the mode 0700 of a newly made export
        // folder, so neither owner nor mode tells it apart from the real one once it takes the
        // name.
        makeFolder(drafts, 0700);
        writeFile(drafts + "/notes.txt", "the user's draft");

        QString watched;
        QString aside;
        QStringList before;
        PatientExporter::Seams seams;
        seams.step = [&](PatientExporter::Step step, const QString& path) {
            // The first folder made is the export folder itself. Once it has been moved, aside is
            // set and later steps are ignored, so exactly one exchange takes place.
            if (step != PatientExporter::Step::Made || !aside.isEmpty())
                return;
            aside = moveAside(path);
            switch (c.takeOver) {
            case TakeOver::LinkToFolderWithFiles:
                watched = results;
                makeLink(results, path);
                break;
            case TakeOver::LinkToEmptyPrivateFolder:
                watched = emptyPrivate;
                makeLink(emptyPrivate, path);
                break;
            case TakeOver::FolderOpenToAll:
                watched = path;
                makeFolder(path, 0777);
                break;
            case TakeOver::PrivateFolderOfTheirs:
                watched = path;
                makeFolder(path, 0700);
                ASSERT_EQ(::chown(QFile::encodeName(path).constData(), nobody, nobody), 0);
                break;
            case TakeOver::PrivateFolderOfTheUser:
                watched = path;
                ASSERT_TRUE(QDir().rename(drafts, path));
                break;
            }
            // The state is recorded after the replacement is in place, so whatever differs later
            // was done by the export.
            before = stateOf(watched);
        };
        {
            PatientExporter exporter(out.path(), seams);
            EXPECT_FALSE(exporter.exportPatient(sample.jane(), SampleRepository::file(sample.jane())));
            // An empty root tells callers that there is no export folder to show or to write into.
            EXPECT_TRUE(exporter.root().isEmpty());
            ASSERT_EQ(exporter.errors().size(), 1);
            EXPECT_TRUE(exporter.errors().front().startsWith("The export folder " + out.path() + "/Export__"
                                                             + seconds()))
                << exporter.errors().front().toStdString();
            EXPECT_TRUE(exporter.errors().front().endsWith("was replaced as it was made, possibly by another user: "
                                                           "nothing was exported."))
                << exporter.errors().front().toStdString();
        }
        ASSERT_FALSE(watched.isEmpty());
        EXPECT_EQ(stateOf(watched), before);
        // The folder made stays as it was, empty, where it was moved.
        EXPECT_TRUE(entriesOf(aside).isEmpty()) << entriesOf(aside).join(' ').toStdString();
        // In the case of the user's own folder, drafts was renamed to the export folder's name and
        // so no longer appears under its old one.
        const QStringList others = c.takeOver == TakeOver::PrivateFolderOfTheUser ? QStringList()
                                                                                   : QStringList({"drafts"});
        EXPECT_EQ(entriesOf(out.path()), QStringList({"Export__" + seconds(), "aside-Export__" + seconds()}) + others);
    }
}

TEST_F(ExportWizard, AFolderOfTheExportTakenOverWhileItGoesOnIsNeverWrittenThrough)
{
    const SampleRepository sample;
    // Which folder another user puts a link to a folder of the user's in
    // place of, and when.
    enum class Taken { Root, PatientFolder, ItemFolder };
    struct Case
    {
        const char* what;
        // The case says which folder is exchanged, at which step, and by which piece of the path
        // that step is recognised. The folder exchanged need not be the one the step is about: the
        // export folder is also taken while a file far below it is being copied.
        Taken taken;
        PatientExporter::Step step;
        // A piece of the path of that step.
        QString at;
        QString error;
    };
    const Case cases[] = {
        {"the export folder, once the patient folder is made", Taken::Root, PatientExporter::Step::Made,
         "/Patient__", "was moved or replaced meanwhile"},
        {"the export folder, once a file is copied", Taken::Root, PatientExporter::Step::Copied, "/fundus.png",
         "was moved or replaced meanwhile"},
        {"the export folder, once the patient file is written", Taken::Root, PatientExporter::Step::Copied,
         "/" + QFileInfo(SampleRepository::file(sample.jane())).fileName(), "was moved or replaced meanwhile"},
        {"the patient folder, once it is made", Taken::PatientFolder, PatientExporter::Step::Made, "/Patient__",
         "made for the export was replaced meanwhile, possibly by another user."},
        {"an item folder, once it is made", Taken::ItemFolder, PatientExporter::Step::Made, "/Fundus_",
         "made for the export was replaced meanwhile, possibly by another user."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir out;
        QTemporaryDir home;
        ASSERT_TRUE(out.isValid() && home.isValid());
        ASSERT_EQ(::chmod(QFile::encodeName(out.path()).constData(), 0777), 0);
        const QString results = home.filePath("results");
        makeFolder(results, 0700);
        // The file has the name of one that the export writes. Writing through the link would
        // overwrite it, and the comparison of states would show that.
        writeFile(results + "/fundus.png", "the user's own picture");
        const QStringList before = stateOf(results);

        QString aside;
        PatientExporter::Seams seams;
        seams.step = [&](PatientExporter::Step step, const QString& path) {
            // A path can contain the piece more than once during an export: each folder and file
            // below the patient folder has /Patient__ in its path. The check on aside makes the
            // first match, the patient folder itself, the one that counts.
            if (step != c.step || !path.contains(c.at) || !aside.isEmpty())
                return;
            const QString root = out.path() + "/Export__" + seconds();
            // For the export folder the path is built from its name, while for the patient and
            // item folders it is the path of the step, which is the folder just made.
            const QString taken = c.taken == Taken::Root ? root : c.step == PatientExporter::Step::Made ? path : "";
            aside = moveAside(taken);
            makeLink(results, taken);
        };
        const JaneThenRichard exported = exportJaneThenRichard(sample, out.path(), seams);
        ASSERT_FALSE(aside.isEmpty());
        EXPECT_EQ(stateOf(results), before);
        EXPECT_FALSE(exported.jane);
        // A root taken over stops the export; any other folder only what
        // was to go into it.
        EXPECT_EQ(exported.richard, c.taken != Taken::Root);
        ASSERT_EQ(exported.errors.size(), 1) << exported.errors.join('\n').toStdString();
        EXPECT_TRUE(exported.errors.front().contains(c.error)) << exported.errors.front().toStdString();
        if (c.taken == Taken::Root) {
            // What was written went into the folder made, wherever it is now.
            EXPECT_EQ(entriesOf(aside), QStringList({"Patient__" + seconds()}));
        } else {
            // The folder that was moved had just been made. It must still be empty, because the
            // export stops using it as soon as it finds the name leading elsewhere.
            EXPECT_TRUE(entriesOf(aside).isEmpty()) << entriesOf(aside).join(' ').toStdString();
        }
    }
}

TEST_F(ExportWizard, OnAMountOpenToAllAFolderOfAnotherUserPutInPlaceOfOneJustMadeIsNeverWrittenInto)
{
    const SampleRepository sample;
    // Which folder, once it is made, another user replaces by a folder of
    // theirs that holds a file: on a mount open to all (CIFS, 0777) they
    // can reach every folder of the export, and their folder looks like any
    // other there.
    struct Case
    {
        const char* what;
        // A piece of the path of the folder made.
        QString at;
    };
    const Case cases[] = {
        {"the patient folder", "/Patient__"},
        {"an item folder", "/Fundus_"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir out;
        QTemporaryDir temporary;
        ASSERT_TRUE(out.isValid() && temporary.isValid());
        // The exporter may rewrite the patient file in the temporary folder when the mount is open
        // to all, so that folder is pointed at one belonging to this test.
        const TemporaryFolderAt redirected(temporary.path());
        ASSERT_EQ(::chmod(QFile::encodeName(out.path()).constData(), 0777), 0);
        const QString root = out.path() + "/Export__" + seconds();
        QString taken;
        QString aside;
        QStringList before;
        PatientExporter::Seams seams;
        seams.step = [&](PatientExporter::Step step, const QString& path) {
            // The modes are widened at two steps, after the probe and after the export folder is
            // made, to imitate a mount on which a private mode does not hold. The exporter then
            // sees 0777 where it asked for less and has to work under that condition.
            if (step == PatientExporter::Step::Probed || (step == PatientExporter::Step::Made && path == root)) {
                EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), 0777), 0);
            }
            if (step != PatientExporter::Step::Made || !path.contains(c.at) || !taken.isEmpty())
                return;
            taken = path;
            aside = moveAside(path);
            // The replacement has the same mode as every other folder on such a mount, and the
            // same owner as the rest of this test. Mode and owner therefore say nothing, and the
            // export has to notice in another way that this is not the folder it made.
            makeFolder(path, 0777);
            writeFile(path + "/theirs.txt", "another user's file");
            before = stateOf(path);
        };
        const JaneThenRichard exported = exportJaneThenRichard(sample, out.path(), seams);
        ASSERT_FALSE(taken.isEmpty());
        EXPECT_EQ(stateOf(taken), before) << "the export wrote into the other user's folder";
        EXPECT_TRUE(entriesOf(aside).isEmpty()) << entriesOf(aside).join(' ').toStdString();
        // Only what was to go into that folder is missing.
        EXPECT_FALSE(exported.jane);
        // Richard's folders are made after the exchange and are not touched by it, so he is
        // exported whole.
        EXPECT_TRUE(exported.richard);
        EXPECT_EQ(exported.errors, QStringList({"The folder " + taken
                                       + " made for the export was replaced meanwhile, possibly by another user."}));
    }
}

TEST_F(ExportWizard, WhereTheMountFixesFolderModesTheExportWorksAndLeavesNothingBehind)
{
    const SampleRepository sample;
    QTemporaryDir reference;
    ASSERT_TRUE(reference.isValid());
    QString referenceRoot;
    {
        // A plain export serves as the reference. The clock stands still and the GUIDs come from
        // the same sample, so an export under any of the modes below must give the same names and,
        // byte for byte, the same contents.
        PatientExporter exporter(reference.path());
        ASSERT_TRUE(exporter.exportPatient(sample.jane(), SampleRepository::file(sample.jane())));
        referenceRoot = exporter.root();
    }
    const QStringList files = filesBelow(referenceRoot);
    ASSERT_FALSE(files.isEmpty());

    struct Case
    {
        const char* what;
        // The mode the mount shows for every folder and file; 0 for a file
        // system that keeps modes.
        mode_t mode;
        // Where the patient file is rewritten: in the export, or in a
        // private folder in the temporary folder where the mount lets every
        // user write into the export.
        bool inTemporaryFolder;
        // These are the modes of the export folder expected while files are being copied into it
        // and after the exporter is gone. On a file system that keeps modes they differ: the
        // folder is 0700 during the export and opened up to what the creation mask allows at the
        // end.
        mode_t whileWritten;
        mode_t afterwards;
    };
    // With umask=022 a FAT mount shows 0777 & ~022 = 0755 for its folders, whatever is asked for.
    // Others can read there but not write, so the patient file can still be rewritten in place.
    // With 0777 they can write, and the private temporary folder is needed.
    const Case cases[] = {
        {"a file system that keeps modes", 0, false, 0700, mode_t(0777 & ~creationMask())},
        {"FAT mounted with umask=022", 0755, false, 0755, 0755},
        {"a CIFS share with dir_mode=0777", 0777, true, 0777, 0777},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir out;
        QTemporaryDir temporary;
        ASSERT_TRUE(out.isValid() && temporary.isValid());
        const TemporaryFolderAt redirected(temporary.path());
        const QString root = out.path() + "/Export__" + seconds();
        if (c.mode != 0) {
            ASSERT_EQ(::chmod(QFile::encodeName(out.path()).constData(), c.mode), 0);
        }
        QStringList modesWhileWritten;
        QStringList temporaryWhileWritten;
        PatientExporter::Seams seams;
        seams.step = [&](PatientExporter::Step step, const QString& path) {
            // A mount would impose its mode on everything. Setting it on the probe and on the
            // export folder is enough here, because those are the two places where the exporter
            // can learn what the mount does.
            const bool ofTheMount = step == PatientExporter::Step::Probed
                                    || (step == PatientExporter::Step::Made && path == root);
            if (c.mode != 0 && ofTheMount) {
                EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), c.mode), 0);
            }
            // The moment at which one known file has been copied lies in the middle of the export.
            // Both the mode of the export folder and the content of the temporary folder are taken
            // there, because neither can be seen once the export is over.
            if (step == PatientExporter::Step::Copied && path.endsWith("/fundus.png")) {
                modesWhileWritten << QString::number(modeOf(root), 8);
                temporaryWhileWritten = entriesOf(temporary.path());
            }
        };
        {
            // The exporter lives in this block, since the mode is opened up and the temporary
            // folder removed by the time it is destroyed. The checks of what is left behind come
            // after the block.
            PatientExporter exporter(out.path(), seams);
            EXPECT_TRUE(exporter.exportPatient(sample.jane(), SampleRepository::file(sample.jane())))
                << exporter.errors().join('\n').toStdString();
            EXPECT_EQ(filesBelow(exporter.root()), files);
            for (const QString& file : files)
                EXPECT_EQ(bytesOf(exporter.root() + file), bytesOf(referenceRoot + file)) << file.toStdString();
        }
        // The list must hold exactly one mode, which also shows that the step was reached, and
        // reached once.
        EXPECT_EQ(modesWhileWritten, QStringList({QString::number(c.whileWritten, 8)}));
        EXPECT_EQ(temporaryWhileWritten.size(), c.inTemporaryFolder ? 1 : 0);
        if (c.inTemporaryFolder && !temporaryWhileWritten.isEmpty()) {
            EXPECT_TRUE(temporaryWhileWritten.front().startsWith(".patient-export-"));
        }
        EXPECT_TRUE(entriesOf(temporary.path()).isEmpty()) << entriesOf(temporary.path()).join(' ').toStdString();
        EXPECT_EQ(modeOf(root), c.afterwards);
        // The probe happens in the chosen folder, so nothing of it may remain there beside the
        // export folder.
        EXPECT_EQ(entriesOf(out.path()), QStringList({"Export__" + seconds()}));
    }
}

TEST_F(ExportWizard, OnAMountOpenToAllALinkPutIntoTheExportIsNeverWrittenThrough)
{
    const SampleRepository sample;
    const QString patientFile = QFileInfo(SampleRepository::file(sample.jane())).fileName();
    const QString scanFolder = folderOf(SampleRepository::study(sample.jane(), "Study_0")->getData("Scan"));
    // Once the scan's first file is copied, another user puts a link to a
    // file of the user's under a name that the export is yet to write.
    struct Case
    {
        const char* what;
        // Where, below the patient folder.
        QString link;
        // A taken name for an item's file is a nuisance the export can get round by choosing
        // another, whereas the patient file must have its own name. The first case is therefore
        // expected to fail and the second to succeed.
        bool exported;
    };
    const Case cases[] = {
        {"under the name of the patient file", patientFile, false},
        {"under the name of an item's file", scanFolder + "/slice0.tif", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir out;
        QTemporaryDir temporary;
        QTemporaryDir home;
        ASSERT_TRUE(out.isValid() && temporary.isValid() && home.isValid());
        const TemporaryFolderAt redirected(temporary.path());
        ASSERT_EQ(::chmod(QFile::encodeName(out.path()).constData(), 0777), 0);
        const QString root = out.path() + "/Export__" + seconds();
        const QString link = root + "/Patient__" + seconds() + "/" + c.link;
        const QString own = home.filePath("own.txt");
        writeFile(own, "the user's own file");
        const QStringList before = stateOf(home.path());
        bool linked = false;
        PatientExporter::Seams seams;
        seams.step = [&](PatientExporter::Step step, const QString& path) {
            if (step == PatientExporter::Step::Probed || (step == PatientExporter::Step::Made && path == root)) {
                EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), 0777), 0);
            }
            // By the time scan.xml is copied, the item's folder exists, and slice0.tif and the
            // patient file are still to come. The link can thus be put under either name before
            // the export gets there.
            if (step == PatientExporter::Step::Copied && path.endsWith("/scan.xml")) {
                makeLink(own, link);
                linked = true;
            }
        };
        PatientExporter exporter(out.path(), seams);
        EXPECT_EQ(exporter.exportPatient(sample.jane(), SampleRepository::file(sample.jane())), c.exported)
            << exporter.errors().join('\n').toStdString();
        ASSERT_TRUE(linked);
        // The link's target lies in home, so writing through the link would change this state. The
        // next check makes sure that the link was also not replaced or removed.
        EXPECT_EQ(stateOf(home.path()), before);
        EXPECT_EQ(QFile::symLinkTarget(link), own);
        if (!c.exported) {
            ASSERT_EQ(exporter.errors().size(), 1);
            // EEXIST is what creating a file exclusively gives when the name is taken, even if a
            // link holds it. The message passes on the system's text for it.
            EXPECT_TRUE(exporter.errors().front().endsWith("could not be written: "
                                                           + QString::fromLocal8Bit(std::strerror(EEXIST))))
                << exporter.errors().front().toStdString();
            continue;
        }
        // The copy took the next free name, and its exported location
        // names it.
        const DataPointer<Patient> exported = load(root + "/Patient__" + seconds() + "/" + patientFile);
        ASSERT_TRUE(exported);
        // The location keeps its id SliceImage0 and follows the copy to slice0.tif_1, since
        // slice0.tif in that folder is the link and not the exported file.
        EXPECT_EQ(exported->getStudy("Study_0")->getData("Scan")->getUri("SliceImage0").toString(),
                  "file++dummy:$BASE_DIR$" + scanFolder + "/slice0.tif_1");
    }
}

// The first page, as it opens for the patient, and the result page of an
// export that misses files at several levels of the patient's tree; named
// after the screen's size. Written only when
// KRV_SCREENSHOT_DIR names a folder.
TEST(ExportWizardScreenshot, TheResultPageOfAnIncompleteExport)
{
    if (krv::test::screenshotFolder().isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the pictures";
    // These tests do not use the fixture, so they fix the clock themselves. Pictures taken in
    // different runs then show the same export folder name.
    krv::Clock::setFixedTime(exportTime.toLocalTime());
    const LayeredPatient layered;
    // Four troubles are prepared, so that the picture shows messages of several kinds: a file that
    // is gone, a pipe in place of a file, a file outside the repository and a file behind a link
    // that leads nowhere.
    ASSERT_TRUE(QFile::remove(layered.picture()->getUri("screenShot").path()));
    const QString marks = layered.marks()->getUri("TextURI").path();
    ASSERT_TRUE(QFile::remove(marks));
    ASSERT_EQ(::mkfifo(QFile::encodeName(marks).constData(), 0600), 0);
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath("overlay.png");
    writeFile(outside, "not the repository's");
    layered.overlay()->setUri("PngURI", krv::URI("file++png", "", "", "", outside, "", ""));
    // A file named through a member's link that was removed since.
    const QString removedLink = elsewhere.filePath("lab");
    // A link to a target that does not exist leaves the link itself in place, so the path of the
    // notes breaks off at a folder in the middle and not at the file.
    ASSERT_TRUE(QFile::link(elsewhere.filePath("nowhere"), removedLink));
    auto* notes = new KeyValueData("Notes");
    notes->setUri("TextURI", krv::URI("file++text", "", "", "", removedLink + "/notes.txt", "", ""));
    layered.study()->addData(notes, notes->getId(), true);
    ASSERT_EQ(DataIOManager::storePatient(layered.patient()), CaError::nullError);
    QTemporaryDir into;

    // Opened as the patient manager opens it, for the open patient.
    QtExportDataDialog dialog(DataPointer<Data>(layered.patient().get()), std::string(), nullptr);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, krv::test::patienceMs));
    const QSize screen = QGuiApplication::primaryScreen()->size();
    const QString size = QString("%1x%2.png").arg(screen.width()).arg(screen.height());
    auto* list = dialog.findChild<QListWidget*>("patientList");
    const QList<QListWidgetItem*> rows = list->findItems("Layer^Lena", Qt::MatchExactly);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows.first()->isSelected());
    EXPECT_TRUE(dialog.button(QWizard::NextButton)->isEnabled());
    // Pending events are handled before each picture, so that it shows the page after its latest
    // change and not as it was last painted.
    QCoreApplication::processEvents();
    EXPECT_TRUE(krv::test::saveScreenshot(dialog, "export-wizard-patients-" + size));
    dialog.button(QWizard::NextButton)->click();
    auto* path = dialog.findChild<QLineEdit*>("exportPath");
    path->clear();
    // The folder page is first shown with a folder that does not exist, which must block Next, and
    // then with the real one. The field is cleared in between, since key clicks add to what is
    // there.
    QTest::keyClicks(path, into.filePath("missing"));
    EXPECT_FALSE(dialog.button(QWizard::NextButton)->isEnabled());
    QCoreApplication::processEvents();
    EXPECT_TRUE(krv::test::saveScreenshot(dialog, "export-wizard-folder-missing-" + size));
    path->clear();
    QTest::keyClicks(path, into.path());
    dialog.button(QWizard::NextButton)->click();
    ASSERT_TRUE(dialog.findChild<QLabel*>("statusLabel")->text().contains("is incomplete"));
    QCoreApplication::processEvents();
    bool told = false;
    // All labels of the dialog are searched, so the test does not depend on which of them carries
    // the message.
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        told = told || label->text().contains("a folder on its path is not there or could not be looked at");
    EXPECT_TRUE(told) << "the file through the removed link";

    EXPECT_TRUE(krv::test::saveScreenshot(dialog, "export-wizard-result-incomplete-" + size));
}

// The result page of the open patient exported whole, and of the open
// patient, changed here, whose file another program removed: neither stored
// nor exported; named after the screen's size. Written only when
// KRV_SCREENSHOT_DIR names a folder.
TEST(ExportWizardScreenshot, TheResultPagesOfAnExportDoneAndOfOneFailed)
{
    if (krv::test::screenshotFolder().isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the pictures";
    krv::Clock::setFixedTime(exportTime.toLocalTime());
    const QSize screen = QGuiApplication::primaryScreen()->size();
    const QString size = QString("%1x%2.png").arg(screen.width()).arg(screen.height());
    // The first round exports the open patient undisturbed. The second changes the patient and
    // removes the file, so that both the store and the copy have nothing to work with and the
    // heading must say that it failed.
    for (const bool removed : {false, true}) {
        const LayeredPatient layered;
        AppBase::setCurrentPatient(layered.patient());
        // The guard is made anew in each round, so the current patient is cleared before the next
        // LayeredPatient is built.
        const auto closed = qScopeGuard([] { AppBase::setCurrentPatient(DataPointer<Patient>()); });
        if (removed) {
            layered.study()->addData(new KeyValueData("Unsaved"), QString(), true);
            ASSERT_TRUE(QFile::remove(layered.file()));
        }
        QTemporaryDir into;
        QtExportDataDialog dialog(DataPointer<Data>(layered.patient().get()), std::string(), nullptr);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, krv::test::patienceMs));
        dialog.button(QWizard::NextButton)->click();
        auto* path = dialog.findChild<QLineEdit*>("exportPath");
        path->clear();
        QTest::keyClicks(path, into.path());
        dialog.button(QWizard::NextButton)->click();
        EXPECT_EQ(dialog.currentPage()->title(),
                  removed ? "Export of the patient Layer^Lena failed" : "Exported the patient Layer^Lena");
        QCoreApplication::processEvents();
        EXPECT_TRUE(krv::test::saveScreenshot(
            dialog, QString(removed ? "export-wizard-result-failed-" : "export-wizard-result-done-") + size));
    }
}

// The ids are checked through the function alone, without a patient. The result has to line up
// with the input position by position, so that a caller can pair each id with its exported one.
TEST(ExportedUriIds, RenumberOnlyTheImageIdsAndInTheOrderOfTheirNumbers)
{
    struct Case
    {
        std::vector<QString> ids;
        std::vector<QString> exported;
    };
    // The third case has the ids in text order, with 10 and 11 before 2. By number the order is 0,
    // 1, 2, 10, 11, so 10 becomes 3, 11 becomes 4 and 2 stays 2, each at its old position.
    // SliceImage3 and SliceImage7 close up to 0 and 1. An id without digits, with a letter behind
    // the prefix or in lower case is left alone. SliceImage01 and SliceImage1 have equal numbers
    // and keep their order as 0 and 1, and a number too large for 64 bits still sorts last and
    // becomes 2.
    const std::vector<Case> cases = {
        {{}, {}},
        {{"OCTScanURI", "SliceImage0", "SliceImage1"}, {"OCTScanURI", "SliceImage0", "SliceImage1"}},
        {{"OCTScanURI", "SliceImage0", "SliceImage1", "SliceImage10", "SliceImage11", "SliceImage2"},
         {"OCTScanURI", "SliceImage0", "SliceImage1", "SliceImage3", "SliceImage4", "SliceImage2"}},
        {{"SliceImage3", "SliceImage7"}, {"SliceImage0", "SliceImage1"}},
        {{"A", "B", "PngURI"}, {"A", "B", "PngURI"}},
        {{"SliceImage", "SliceImageX", "SliceImage5", "sliceimage1"}, {"SliceImage", "SliceImageX", "SliceImage0", "sliceimage1"}},
        {{"SliceImage01", "SliceImage1", "SliceImage99999999999999999999999"},
         {"SliceImage0", "SliceImage1", "SliceImage2"}},
    };
    for (const Case& c : cases) {
        const std::vector<QString> exported = krv::exportedUriIds(c.ids);
        // Both sides are turned into string lists, so that a failed case prints its ids in a
        // readable form.
        EXPECT_EQ(QStringList(exported.begin(), exported.end()), QStringList(c.exported.begin(), c.exported.end()));
    }
}

} // namespace
