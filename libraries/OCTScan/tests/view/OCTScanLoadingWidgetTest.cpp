// Importing a device export as the patient manager's "Add Data" does: the
// item is made through the data registry and configured in the registry's
// dialog, whose loading widget is driven as a user would drive it.

#include "view/OCTScanLoadingWidget.h"
#include "view/OCTScanLoadingWidgetDataFactoryRegistration.h"

#include "GeneratedScan.h"
#include "HostileXmlFiles.h"
#include "SeriesExport.h"

#include "data/OCTDecoderHeidelbergXML.h"
#include "data/OCTScan.h"

#include "AppBase/AppBase.h"
#include "Base/Clock.h"
#include "Data/Patient.h"
#include "Data/Study.h"
#include "DataUtils/DataFactory.h"
#include "GuiTestSession.h"
#include "ModalDriver.h"
#include "ScriptedDialogs.h"
#include "Widgets/QtPatientStudyBox.h"
#include "FileSizeLimit.h"
#include "LinkSwapAtOpen.h"
#include "StdoutCapture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMap>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <memory>
#include <vector>

#include <cstdio>

#include <unistd.h>

using krv::oct::test::SeriesExport;
using krv::oct::test::SeriesSpec;
using krv::oct::test::writeSeriesExport;
using krv::test::GuiTestSession;
using krv::test::ModalDriver;
using krv::test::ScriptedDialogs;

namespace {

// The macro comes from the build and must be a string literal, because QStringLiteral takes
// nothing else. The folder may be absent on a given machine; the test that reads it checks for its
// XML file first and skips itself if there is none.
const QString sampleFolder = QStringLiteral(KRV_DEVICE_EXPORT_SAMPLE);
// SetUp sets the program's clock to this moment, so the names of the import folders can be
// foretold. The digits of importStamp below are the same moment, 2026-03-14 09:26:53, written with
// underscores; change one and the other must follow.
const QDateTime importTime(QDate(2026, 3, 14), QTime(9, 26, 53));
const QString importStamp = QStringLiteral("HRA_XML_2026_03_14_09_26_53_");

// What the series chooser showed, and which row to take (-1: none).
struct Chooser
{
    // Rows are appended and not replaced. A Chooser used for two dialogs holds the labels of both,
    // so a test that checks the labels gives each dialog a Chooser of its own.
    QStringList labels;
    // A list without a current row reports -1, so -2 can only mean that no series chooser was ever
    // seen.
    int preselected = -2;
    QString title;
    // The rows of the box that names whom the scan is added to; none
    // without the box.
    QStringList named;
};

// Builds the action that answers the series chooser: it first records what the dialog shows, then
// takes the row and clicks the button. The record is written through a reference when the dialog
// opens, which is during addData, so the Chooser must outlive that call.
ModalDriver::Action choosing(Chooser& seen, int row, QMessageBox::StandardButton button = QMessageBox::Ok)
{
    return [&seen, row, button](QWidget* modal) {
        auto* list = modal->findChild<QListWidget*>();
        if (!list) {
            // A dialog without a list is some other dialog, for instance an error box that came
            // too early. It is reported and closed, so that the nested event loop ends and the
            // test fails instead of hanging.
            ADD_FAILURE() << "No series list in " << krv::test::describeModal(modal);
            krv::test::closeModal(modal);
            return;
        }
        for (int i = 0; i < list->count(); ++i)
            seen.labels << list->item(i)->text();
        // Read before the row is set below; afterwards it would show the test's own choice and not
        // the dialog's preselection.
        seen.preselected = list->currentRow();
        seen.title = modal->windowTitle();
        if (const auto* box = modal->findChild<QtPatientStudyBox*>()) {
            seen.named << box->title();
            for (const QLabel* label : box->findChildren<QLabel*>())
                seen.named << label->text();
        }
        // Clearing the selection leaves the list's current row where it was. With row -1 the
        // dialog is thus answered while a row is still current but none is selected, which is the
        // case of accepting without a choice.
        if (row < 0)
            list->clearSelection();
        else
            list->setCurrentRow(row);
        ModalDriver::click(modal, button);
    };
}

// Clicks a button by its object name, for buttons that are not standard ones of a dialog box. The
// name is kept as a bare pointer until the action runs, so pass a string literal or something that
// lives as long.
ModalDriver::Action clickingChild(const char* objectName)
{
    return [objectName](QWidget* modal) {
        auto* button = modal->findChild<QPushButton*>(objectName);
        if (!button) {
            ADD_FAILURE() << "No button " << objectName << " in " << krv::test::describeModal(modal);
            krv::test::closeModal(modal);
            return;
        }
        button->click();
    };
}

// Stores a box as "title / message" and then dismisses it with OK. The tests compare this one
// string, so title and text are checked together; if no box is reached, the string stays as it
// was. It is held by reference and must outlive the dialogs.
ModalDriver::Action recordingBox(QString& text)
{
    return [&text](QWidget* box) {
        text = box->windowTitle() + " / " + ModalDriver::messageText(box);
        ModalDriver::click(box, QMessageBox::Ok);
    };
}

// Gives the same empty array for an empty file and for one that cannot be opened, so it does not
// tell whether a file exists. Tests that need to know that ask QFileInfo or list the folder.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the whole content of the file. The ASSERT macros return from the function they stand
// in, which is why this one returns void; after a failure here the calling test still goes on,
// though it is marked as failed.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Collects the paths stored under SliceImage0, SliceImage1 and so on, up to the first number
// without a valid URI. With three images, SliceImage3 is invalid and three paths come back. The
// numbers must therefore run from 0 without a gap, since whatever follows a gap would not be seen.
QStringList sliceImagePaths(const Data& item)
{
    QStringList paths;
    for (int i = 0;; ++i) {
        const krv::URI uri = item.getUri(QStringLiteral("SliceImage%1").arg(i));
        if (!uri.isValid())
            return paths;
        EXPECT_EQ(uri.scheme(), "file++dummy") << i;
        paths << uri.path(QUrl::FullyDecoded);
    }
}

// Fixture that plays one "Add Data" from end to end. A test first queues the answers to the
// dialogs that are to come, with pickAndConfirm and further actions on the driver, and then calls
// addData, which opens the dialog and runs through the queue. What was imported is read afterwards
// from item, from study and from the files in the repository.
class OCTScanImport : public ::testing::Test
{
protected:
    // Registration concerns the whole program, so it is done once for all tests of the suite. The
    // link ties the item class to its widget under the description "OCT Image", and that text is
    // what addData searches for; the two must agree.
    static void SetUpTestSuite()
    {
        createOCTDecoderHeidelbergXMLFactory();
        createOCTScanFactory();
        createOCTScanLoadingWidgetFactory();
        linkDataToWidget("OCTScan", "OCTScanLoadingWidget", "OCT Image", 2, "");
    }

    // A patient is open, as for Add Data: the copies go into the binary
    // data folder of that patient's repository. The study is made current
    // only where a case asks for it.
    void SetUp() override
    {
        ASSERT_TRUE(exports.isValid());
        // The fatal assertion in this helper leaves only the helper itself, so SetUp continues
        // even if an entry could not be removed; the failure is still reported.
        emptyRepository();
        krv::Clock::setFixedTime(importTime);
        patient->setName(QStringLiteral("Doe^Jane"));
        AppBase::setCurrentPatient(patient);
    }

    // The current patient belongs to the application and not to the fixture, so it is cleared
    // here; otherwise it would remain set for whatever test runs next.
    void TearDown() override { AppBase::setCurrentPatient(DataPointer<Patient>()); }

    static QString repository() { return GuiTestSession::binaryDataRepository(); }

    // Each case copies into an empty repository. Its folder stays: one that
    // goes while the program runs is not made again.
    static void emptyRepository()
    {
        const QDir folder(repository());
        // QDir's AllEntries does not cover hidden entries, nor system ones such as broken links
        // and pipes. Without the two further flags such leftovers would stay and spoil the
        // comparisons of a later case.
        for (const QFileInfo& entry : folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                           QDir::NoDotAndDotDot)) {
            // isDir follows links and is also true for a link to a folder. Such a link is removed
            // as a file, so that the folder it leads to keeps its content.
            const bool removed = entry.isDir() && !entry.isSymLink() ? QDir(entry.filePath()).removeRecursively()
                                                                     : QFile::remove(entry.filePath());
            ASSERT_TRUE(removed) << entry.filePath().toStdString();
        }
    }

    // Lists visible folders only and sorted by name, so the result can be compared directly with
    // the expected import folders in the order of their numbers.
    static QStringList importFolders()
    {
        return QDir(repository()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }

    // Every file below the binary-data repository, relative to it.
    static QStringList repositoryFiles()
    {
        // The iterator promises no order, hence the sort: a list taken before an import can then
        // be compared with one taken after it. Hidden files are included so that a half-made copy
        // under a hidden name would show up too. Links to folders are not descended into.
        const QDir root(repository());
        QStringList files;
        QDirIterator all(root.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (all.hasNext())
            files << root.relativeFilePath(all.next());
        files.sort();
        return files;
    }

    // The tables of cases pass their description as the folder's name, so descriptions must differ
    // within a test and hold no slash. Two cases with the same text would write into the same
    // folder.
    QString exportFolder(const QString& name)
    {
        const QString folder = exports.filePath(name);
        QDir().mkpath(folder);
        return folder;
    }

    // "Add Data" in the study: the class described "OCT Image" among those
    // created by loading, its item shown in the registry's dialog under the
    // proposed name and added to the study when the dialog is accepted.
    CaError addData()
    {
        const QStringList descriptions = DataFactory::dataDescriptionList(2);
        const int index = descriptions.indexOf(QStringLiteral("OCT Image"));
        // A method that returns a value cannot use ASSERT, so the run goes on after a failure
        // here. With index -1, value() below yields an empty class name instead of reading outside
        // the list.
        EXPECT_GE(index, 0) << descriptions.join(", ").toStdString();
        item = DataPointer<Data>(DataFactory::dataInstance(DataFactory::dataList(2).value(index)));
        EXPECT_TRUE(item);
        // The proposed name counts the items in the study: Data_0 for an empty study, Data_1 once
        // it holds one. Tests that expect Data_0 again and again must remove the item between
        // their rounds.
        QString name = QStringLiteral("Data_%1").arg(study->dataCount());
        const CaError result = DataFactory::displayConfigurationDialog(item.get(), &name);
        if (result == CaError::nullError)
            study->addData(item.get(), name, true);
        return result;
    }

    // Picks the XML file with Add and confirms the dialog; the actions
    // that follow act on the dialogs that OK opens.
    ModalDriver& pickAndConfirm(const QString& xmlPath)
    {
        dialogs.choose({xmlPath});
        return driver.then(clickingChild("addButton")).then(ModalDriver::clicking("OK"));
    }

    OCTScanPtr importedScan() const { return OCTScanPtr(item.get()); }

    // The path alone, without the query that carries the series id, and with percent escapes
    // decoded so that it compares with a plain file name.
    QString scanXmlPath() const { return item->getUri(QStringLiteral("OCTScanURI")).path(QUrl::FullyDecoded); }

    // Uses the default decoding of queryItemValue, in which some percent escapes can remain. That
    // suits plain ids such as "103"; the test of unusual ids asks the decoder's seriesIdOf
    // instead.
    QString seriesIdOfScan() const
    {
        return QUrlQuery(item->getUri(QStringLiteral("OCTScanURI"))).queryItemValue(QStringLiteral("seriesId"));
    }

    // Holds the exports the tests write, apart from the repository they are copied to. The folder
    // is deleted together with the fixture.
    QTemporaryDir exports;
    ScriptedDialogs dialogs;
    ModalDriver driver;
    DataPointer<Patient> patient{new Patient};
    DataPointer<Study> study{new Study};
    // The item of the latest addData call. Each call replaces it, so check an item before the next
    // import.
    DataPointer<Data> item;
};

// Works on the widget directly and without the dialog around it, to see that the registry picks
// this class for a scan item and what file request its Add button makes.
TEST_F(OCTScanImport, TheRegistryBuildsTheWidgetForScanItemsWhichAsksForOneXmlFile)
{
    // The suite has registered this factory already, so this is a repeated call; it is expected to
    // return 1 all the same.
    EXPECT_EQ(createOCTScanLoadingWidgetFactory(), 1);
    const OCTScanPtr scan(new OCTScan);
    const std::unique_ptr<QtDataConfigurationWidget> widget(DataFactory::configurationWidget(scan.get(), nullptr));
    ASSERT_NE(qobject_cast<OCTScanLoadingWidget*>(widget.get()), nullptr);

    // One XML file is asked for, with its filter; Add is off once it is listed.
    const QString xml = writeSeriesExport(exportFolder("one"), {SeriesSpec{"7"}}).xmlPath;
    // The answer has to be waiting before the click, since the click itself makes the file request
    // and returns only after it was answered.
    dialogs.choose({xml});
    auto* add = widget->findChild<QPushButton*>(QStringLiteral("addButton"));
    ASSERT_TRUE(add);
    add->click();
    ASSERT_EQ(dialogs.fileRequests().size(), 1u);
    EXPECT_EQ(dialogs.fileRequests()[0].kind, krv::UserDialogs::FileRequestKind::OpenFile);
    EXPECT_EQ(dialogs.fileRequests()[0].filter, "XML files (*.xml)");
    EXPECT_FALSE(add->isEnabled());
}

TEST_F(OCTScanImport, TheDeviceExportSampleImportsIntoANewFolderAndDecodesFromTheCopy)
{
    const QString sampleXml = sampleFolder + QStringLiteral("/test_dummy.xml");
    // The sample is not part of the repository. Where it is missing the test is skipped and says
    // so, instead of failing on machines that lack the shared data.
    if (!QFileInfo(sampleXml).isFile())
        GTEST_SKIP() << "The device export sample is not at " << sampleFolder.toStdString()
                     << " (shared data beside the repository); skipped.";

    Chooser chooser;
    pickAndConfirm(sampleXml).then(choosing(chooser, 0));
    ASSERT_EQ(addData(), CaError::nullError);

    EXPECT_EQ(chooser.labels, QStringList({"Volume taken at 11:15:40"}));
    EXPECT_EQ(chooser.preselected, 0);
    EXPECT_EQ(chooser.title, "");
    ASSERT_EQ(importFolders(), QStringList({importStamp + "1"}));
    const QString copy = repository() + "/" + importStamp + "1/";
    // The item refers to the copied XML file, and the query names the series chosen in the list,
    // since one XML file may hold several.
    EXPECT_EQ(item->getUri("OCTScanURI").toString(), "file++hra:" + copy + "test_dummy.xml?seriesId=2910271");

    // Eleven images in all: the localizer comes first, as SliceImage0, and B1 to B10 follow as
    // SliceImage1 to SliceImage10. The scan further down still counts 10 B-scans, because the
    // localizer is not one of them.
    QStringList expected{copy + "NIR1.tif"};
    for (int i = 1; i <= 10; ++i)
        expected << copy + QStringLiteral("B%1.tif").arg(i);
    EXPECT_EQ(sliceImagePaths(*item), expected);
    for (const QString& path : expected + QStringList{copy + "test_dummy.xml"})
        EXPECT_EQ(contentOf(path), contentOf(sampleFolder + "/" + QFileInfo(path).fileName())) << path.toStdString();
    EXPECT_EQ(study->getChildId(item.get()), "Data_0");

    const OCTScanPtr scan = importedScan();
    ASSERT_TRUE(scan);
    // Up to here only files and URIs were checked; this call makes the decoder read the scan
    // through the item's URI, which names the copy.
    scan->ensureLoaded();
    EXPECT_EQ(scan->getNrOfBScans(), 10u);
    EXPECT_EQ(scan->getAnatomicalTarget()->name(), "OD");
}

// Separates what the chooser offers from what is copied. Only series of modality OCT and type
// Volume or Section appear as rows, while the images of every series in the XML file go into the
// new folder and are listed on the item.
TEST_F(OCTScanImport, OnlyOCTVolumesAndSectionsAreOfferedButEverySeriesIsCopied)
{
    struct Case
    {
        const char* what;
        QList<SeriesSpec> series;
        QStringList offered;
        // A row of the list as offered, not a position in the export. In the first case the fast
        // volume is left out, so row 1 is the section with id 103 and not the second series, 102.
        int chosen;
        QString seriesId;
        int bScansOfChosen;
    };
    // The hour ends up in the label, so series with different hours can be told apart: hour 12
    // gives "taken at 12:15:40". The last case leaves both at the default of 11 on purpose, to get
    // two equal labels.
    auto spec = [](QString id, QString type, int bScans, QString hour = "11", QString modality = "OCT") {
        SeriesSpec s(id, type);
        s.bScans = bScans;
        s.hour = hour;
        s.modality = modality;
        if (type == "Section")
            s.pattern = krv::test::ExportPattern::Section;
        return s;
    };
    const std::vector<Case> cases = {
        {"two series and a fast volume",
         {spec("101", "Volume", 3), spec("102", "Fast Volume", 2, "12"), spec("103", "Section", 1, "13")},
         {"Volume taken at 11:15:40", "Section taken at 13:15:40"},
         1,
         "103",
         1},
        {"one series, still chosen in the list", {spec("201", "Volume", 2)}, {"Volume taken at 11:15:40"}, 0, "201", 2},
        {"a circle and another modality are not offered",
         {spec("301", "Circle", 2), spec("302", "Volume", 2, "12", "SLO"), spec("303", "Volume", 4, "14")},
         {"Volume taken at 14:15:40"},
         0,
         "303",
         4},
        {"equal labels: either entry takes the later series",
         {spec("401", "Volume", 2), spec("402", "Volume", 3)},
         {"Volume taken at 11:15:40", "Volume taken at 11:15:40"},
         0,
         "402",
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Folder numbers start at 1 for a given second, and the clock stands still. Without
        // emptying the repository, the second case would be copied to a folder ending in 2 and the
        // expected paths would not match.
        emptyRepository();
        const SeriesExport written = writeSeriesExport(exportFolder(c.what), c.series);
        Chooser chooser;
        pickAndConfirm(written.xmlPath).then(choosing(chooser, c.chosen));
        ASSERT_EQ(addData(), CaError::nullError);

        EXPECT_EQ(chooser.labels, c.offered);
        EXPECT_EQ(chooser.preselected, 0);
        EXPECT_EQ(seriesIdOfScan(), c.seriesId);
        const QString copy = repository() + "/" + importStamp + "1/";
        EXPECT_EQ(scanXmlPath(), copy + "export.xml");
        // allFiles names the images of all series in the order of the export, without the XML
        // file. The list therefore also holds the images of series that were not offered or not
        // chosen.
        QStringList expected;
        for (const QString& name : written.allFiles())
            expected << copy + name;
        EXPECT_EQ(sliceImagePaths(*item), expected);

        const OCTScanPtr scan = importedScan();
        scan->ensureLoaded();
        // The counts differ between the series of a case where it matters, so this tells which
        // series was decoded: with equal labels, 3 B-scans mean series 402, though row 0 was
        // taken.
        EXPECT_EQ(scan->getNrOfBScans(), unsigned(c.bScansOfChosen));
    }
}

// Three ways in which the chooser yields no usable series id. No message box is expected in any of
// them: the configuration dialog simply remains, which is why the queue ends with Cancel.
TEST_F(OCTScanImport, NoSeriesChosenImportsNothingAndTheDialogStaysOpen)
{
    struct Case
    {
        const char* what;
        QList<SeriesSpec> series;
        int row;
        QMessageBox::StandardButton button;
        const char* printed;
    };
    SeriesSpec noId{""};
    const std::vector<Case> cases = {
        {"the chooser is cancelled", {SeriesSpec{"1"}}, 0, QMessageBox::Cancel, ""},
        {"the chooser is accepted without a choice", {SeriesSpec{"1"}}, -1, QMessageBox::Ok, ""},
        {"the series has an empty id", {noId}, 0, QMessageBox::Ok,
         "series id not found from key \"Volume taken at 11:15:40\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString xml = writeSeriesExport(exportFolder(c.what), c.series).xmlPath;
        Chooser chooser;
        pickAndConfirm(xml).then(choosing(chooser, c.row, c.button)).then(ModalDriver::clicking("Cancel"));
        CaError result;
        // The result is carried out of the lambda by reference, because stdoutOf hands back the
        // captured output.
        const std::string output = krv::test::stdoutOf([&] { result = addData(); });
        EXPECT_EQ(result.getId(), DataFactory::operationCanceledError);
        // An empty expected text is found at position 0 of any output, so the first two cases make
        // no demand on what is printed.
        EXPECT_NE(output.find(c.printed), std::string::npos) << output;
        EXPECT_TRUE(importFolders().isEmpty());
        EXPECT_TRUE(item->getUris().empty());
        EXPECT_EQ(study->dataCount(), 0);
    }
}

TEST_F(OCTScanImport, WithoutExactlyOneReadableExportNothingIsImportedAndTheBoxSaysWhy)
{
    const QString broken = exportFolder("broken") + "/broken.xml";
    // The text stops in the middle of the Type element. It is 66 characters long, so the parser
    // meets the end at column 67, the number in the expected message; a change to the text shifts
    // that column.
    writeBytes(broken, "<HEDX><BODY><Series><ID>1</ID><Modality>OCT</Modality><Type>Volume");
    // No file of this name is ever written. The scripted file dialog hands over the path
    // regardless, like a file that was deleted just after it was picked.
    const QString gone = exports.filePath("gone.xml");
    const QString noExport = QStringLiteral("No Export Chosen / No file is chosen. Add the XML file of an OCT export "
                                            "to the file list with the add button (+), then press OK.");

    struct Case
    {
        const char* what;
        QStringList picked; // empty: the file dialog is cancelled
        bool addClicked;
        const char* logged;
        QString box;
    };
    const std::vector<Case> cases = {
        {"Add was never used", {}, false, "Cannot cast model to QtDataPathModel.", noExport},
        {"the file dialog was cancelled", {}, true, "Selected items in file list != 1", noExport},
        {"a malformed export", {broken}, true, "",
         "Error Reading the Export / The file " + broken
             + " cannot be read: it is not well-formed XML: unexpected end of file at line 1, column 67."},
        {"a vanished export", {gone}, true, "",
         "Error Reading the Export / The file " + gone + " cannot be read: it does not exist."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Chooser chooser;
        QString box;
        // Add is clicked only where the case says so. Not using Add and cancelling its file dialog
        // lead to the same box but to different log lines, so the two are kept as separate cases.
        if (c.addClicked) {
            dialogs.choose(c.picked);
            driver.then(clickingChild("addButton"));
        }
        driver.then(ModalDriver::clicking("OK")).then(recordingBox(box)).then(ModalDriver::clicking("Cancel"));
        CaError result;
        const std::string output = krv::test::stdoutOf([&] { result = addData(); });
        EXPECT_EQ(result.getId(), DataFactory::operationCanceledError);
        EXPECT_NE(output.find(c.logged), std::string::npos) << output;
        EXPECT_EQ(box, c.box);
        EXPECT_TRUE(importFolders().isEmpty());
        EXPECT_TRUE(item->getUris().empty());
    }
}

// The box must tell the user what the export does contain. Types are named once each, so the two
// Star series of the second case give a single "Star", and a modality is named where it is not
// OCT.
TEST_F(OCTScanImport, AnExportWithoutSeriesToOfferSaysWhatItHoldsAndImportsNothing)
{
    auto spec = [](QString id, QString type, QString modality = "OCT") {
        SeriesSpec s(id, type);
        s.modality = modality;
        if (type == "Circle")
            s.pattern = krv::test::ExportPattern::CircleClockwise;
        return s;
    };
    // The hint is expected only where the export has OCT series of other types. The volume of
    // modality SLO and the file without any series are expected to end without it.
    const QString batch = "\nOCT Batch Processing imports the series of every type of an OCT export.";
    struct Case
    {
        const char* what;
        QList<SeriesSpec> series; // empty: a well-formed file without series
        QString found;
    };
    const std::vector<Case> cases = {
        {"a circular scan", {spec("1", "Circle")}, "\nSeries found: \"Circle\"." + batch},
        {"a fast volume and a star", {spec("1", "Fast Volume"), spec("2", "Star"), spec("3", "Star")},
         "\nSeries found: \"Fast Volume\", \"Star\"." + batch},
        {"a volume of another modality", {spec("1", "Volume", "SLO")},
         "\nSeries found: \"Volume\" (modality \"SLO\")."},
        {"no series at all", {}, "\nIt holds no series at all; it may be no OCT export."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString xml;
        // The generator is left out for this case: a small, well-formed XML file of quite another
        // kind stands in, so that the parser succeeds and finds no series.
        if (c.series.isEmpty()) {
            xml = exportFolder(c.what) + "/settings.xml";
            writeBytes(xml, "<?xml version=\"1.0\"?><settings><value>1</value></settings>");
        } else {
            xml = writeSeriesExport(exportFolder(c.what), c.series).xmlPath;
        }
        QString box;
        pickAndConfirm(xml).then(recordingBox(box)).then(ModalDriver::clicking("Cancel"));
        EXPECT_EQ(addData().getId(), DataFactory::operationCanceledError);
        EXPECT_EQ(box, "No Series to Import / The file " + xml
                           + " holds no OCT series of type Volume or Section, the only ones imported here." + c.found);
        EXPECT_TRUE(importFolders().isEmpty());
        EXPECT_TRUE(item->getUris().empty());
        EXPECT_EQ(study->dataCount(), 0);
    }
}

// Goes through a set of paths that are no readable export, pipes among them. Opening a pipe for
// reading normally waits until somebody opens it for writing, which would freeze the dialog.
TEST_F(OCTScanImport, FilesThatAreNoExportXmlAreRefusedWithoutWaitingAndNamedInABox)
{
    QStringList pipes;
    const QList<krv::test::HostileXml> hostile = krv::test::makeHostileExportXmls(exportFolder("hostile"), pipes);
    // Made after the files, since that call fills in the list of pipes. The check of finish() at
    // the end fails the test if the widget had to be helped out of waiting on one of them.
    krv::test::PipeRescue rescue(pipes);
    for (const krv::test::HostileXml& c : hostile) {
        SCOPED_TRACE(c.what);
        QString box;
        pickAndConfirm(c.path).then(recordingBox(box)).then(ModalDriver::clicking("Cancel"));
        EXPECT_EQ(addData().getId(), DataFactory::operationCanceledError);
        // The file is read from its folder's descriptor, never through a
        // link, whatever the link leads to.
        const QString reason = QFileInfo(c.path).isSymLink() ? "it is a symbolic link, which is not followed" : c.reason;
        EXPECT_EQ(box, "Error Reading the Export / The file " + c.path + " cannot be read: " + reason + ".");
        EXPECT_TRUE(importFolders().isEmpty());
        EXPECT_TRUE(item->getUris().empty());
    }
    EXPECT_FALSE(rescue.finish()) << "the widget waited for somebody to write into a pipe";
}

// A series id passes from the XML file into the query of a URI and back, and must survive
// unchanged. Left unescaped, "&" would split the query and "#" would end it; decoded once too
// often, "%2e%2e%2f" would turn into "../".
TEST_F(OCTScanImport, TheScanFindsItsSeriesWhateverTheSeriesIdHolds)
{
    struct Case
    {
        const char* what;
        QString written; // the id given to the generator
        QByteArray inXml; // written over it in the XML; empty keeps it
        QString id;
    };
    const std::vector<Case> cases = {
        {"percent escapes", "%2e%2e%2f", "", "%2e%2e%2f"},
        {"a control character", "CONTROL", "a&#1;b", QStringLiteral("a\u0001b")},
        {"the query's delimiters", "x=y&z#?", "", "x=y&z#?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        emptyRepository();
        const SeriesExport written = writeSeriesExport(exportFolder(c.what), {SeriesSpec{c.written}});
        if (!c.inXml.isEmpty()) {
            QByteArray text = contentOf(written.xmlPath);
            // The tags are part of the search text, so only the ID element is replaced, even if
            // the same letters occur elsewhere, for instance in a file name. The new bytes go in
            // as they are, which keeps "&#1;" a character reference for the parser.
            text.replace("<ID>" + c.written.toUtf8() + "</ID>", "<ID>" + c.inXml + "</ID>");
            writeBytes(written.xmlPath, text);
        }
        Chooser chooser;
        pickAndConfirm(written.xmlPath).then(choosing(chooser, 0));
        ASSERT_EQ(addData(), CaError::nullError);
        EXPECT_EQ(OCTDecoderHeidelbergXML::seriesIdOf(item->getUri("OCTScanURI")), c.id);
        const OCTScanPtr scan = importedScan();
        ASSERT_NO_THROW(scan->ensureLoaded());
        // The check above reads the id back from the URI; this one reads it from the loaded scan,
        // which shows that the decoder found the series under it.
        EXPECT_EQ(scan->getMetaInfo().value("Scan Id").toString(), c.id);
    }
}

// An image reference that names no file of the export's folder ("..", a
// folder of the device with nothing after it) refuses the scan, unless it is
// the localizer's: a scan without one of its B-scans would be added and
// never load.
TEST_F(OCTScanImport, AnImageReferenceThatNamesNoFileRefusesTheScanAndCopiesNothing)
{
    const QString folder = exportFolder("no file");
    const SeriesExport written = writeSeriesExport(folder, {SeriesSpec{"9"}});
    QByteArray text = contentOf(written.xmlPath);
    // Adds one more image to the end of the only series. The last part of its device path is "..",
    // which names a folder and no file; the box further down must quote the reference as the XML
    // file has it, backslashes included.
    text.replace("</Series>", "<Image><ImageData><ExamURL>C:\\Exports\\..</ExamURL></ImageData></Image></Series>");
    writeBytes(written.xmlPath, text);
    const QStringList before = repositoryFiles();

    Chooser chooser;
    QString box;
    pickAndConfirm(written.xmlPath)
        .then(choosing(chooser, 0))
        .then(recordingBox(box))
        .then(ModalDriver::clicking("Cancel"));
    EXPECT_EQ(addData().getId(), DataFactory::operationCanceledError) << "the dialog stays open";

    EXPECT_EQ(box, "Copying File Error / These image files named by the export name no file in its folder " + folder
                       + ":\nC:\\Exports\\..\nThe scan is not imported; nothing was copied.");
    EXPECT_EQ(repositoryFiles(), before);
    EXPECT_TRUE(item->getUris().empty());
    EXPECT_EQ(study->dataCount(), 0);
}

// A scan must never name the export where it was chosen: that folder is
// moved or deleted later, and with it the scan. A file that cannot be
// copied refuses the scan with the file and the system's reason, and no
// copy stays behind.
TEST_F(OCTScanImport, AScanWhoseFilesCannotAllBeCopiedIsRefusedAndLeavesNoCopy)
{
    // Lies outside the folder of any export, so its content can reach the repository only if a
    // link is followed.
    QTemporaryDir elsewhere;
    const QString secret = elsewhere.filePath("secret.png");
    writeBytes(secret, "not part of any export");

    struct Case
    {
        const char* what;
        // Spoils the export and names the file whose copy fails.
        std::function<QString(const QString& folder, const SeriesExport& written)> spoil;
        const char* reason;
        bool needsNonRoot;
        // Files may grow no larger than the localizer while it copies, as on
        // a full disk.
        bool diskFills;
    };
    const std::vector<Case> cases = {
        {"a B-scan file is missing",
         [](const QString& folder, const SeriesExport&) {
             EXPECT_TRUE(QFile::remove(folder + "/S0_B2.png"));
             return QStringLiteral("S0_B2.png");
         },
         "No such file or directory", false, false},
        {"the disk fills up",
         [](const QString& folder, const SeriesExport& written) {
             // The copy goes in list order: the localizer fits, the first
             // larger file does not.
             const qint64 limit = QFileInfo(folder + "/S0_L.png").size();
             // Copying follows this order, with the XML file last, so the first file larger than
             // the limit is the one whose copy must fail. Files up to the localizer's size still
             // fit, which means some copies have been made by then and have to be cleared away.
             for (const QString& name : written.allFiles() + QStringList{"export.xml"}) {
                 if (QFileInfo(folder + "/" + name).size() > limit)
                     return name;
             }
             ADD_FAILURE() << "no file is larger than the localizer";
             return QString();
         },
         "File too large", false, true},
        {"a B-scan file cannot be read",
         [](const QString& folder, const SeriesExport&) {
             EXPECT_TRUE(QFile::setPermissions(folder + "/S0_B1.png", QFileDevice::Permissions()));
             return QStringLiteral("S0_B1.png");
         },
         "Permission denied", true, false},
        // A link may lead to any file of the user's: it is not followed, and
        // the scan is not added without that B-scan.
        {"a B-scan is a link to a file elsewhere",
         [&secret](const QString& folder, const SeriesExport&) {
             EXPECT_TRUE(QFile::remove(folder + "/S0_B2.png"));
             EXPECT_TRUE(QFile::link(secret, folder + "/S0_B2.png"));
             return QStringLiteral("S0_B2.png");
         },
         "It is a symbolic link, which is not followed.", false, false},
        {"a B-scan is a folder",
         [](const QString& folder, const SeriesExport&) {
             EXPECT_TRUE(QFile::remove(folder + "/S0_B1.png"));
             EXPECT_TRUE(QDir().mkpath(folder + "/S0_B1.png/inner"));
             return QStringLiteral("S0_B1.png");
         },
         "It is a folder, not a file.", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The superuser may read a file whatever its permissions say, so the copy would succeed
        // and the case would fail for no good reason.
        if (c.needsNonRoot && geteuid() == 0) {
            std::cout << "Skipped '" << c.what << "': permissions do not bind the superuser." << std::endl;
            continue;
        }
        const QString folder = exportFolder(c.what);
        const SeriesExport written = writeSeriesExport(folder, {SeriesSpec{"5"}});
        const QString failing = c.spoil(folder, written);
        // Taken after the export was spoiled and before the dialog runs. Comparing with it
        // afterwards shows that the files copied ahead of the failing one were removed again.
        const QStringList before = repositoryFiles();

        Chooser chooser;
        QString box;
        pickAndConfirm(written.xmlPath)
            .then(choosing(chooser, 0))
            .then(recordingBox(box))
            .then(ModalDriver::clicking("Cancel"));
        CaError result;
        {
            // The limit is held in a scope of its own around addData, so it is lifted before the
            // checks and before the next case writes its export. A pointer is used because most
            // cases run without one.
            std::unique_ptr<krv::test::FileSizeLimit> limit;
            if (c.diskFills)
                limit = std::make_unique<krv::test::FileSizeLimit>(QFileInfo(folder + "/S0_L.png").size());
            result = addData();
        }

        EXPECT_EQ(result.getId(), DataFactory::operationCanceledError) << "the dialog stays open";
        EXPECT_EQ(box, "Copying File Error / Could not copy file " + folder + "/" + failing + ". Reason: " + c.reason
                           + "\nNothing was copied.");
        EXPECT_EQ(repositoryFiles(), before) << "no copy stays";
        // Looks at content and not at names: a followed link would have produced a file with an
        // ordinary image name but the bytes of the file elsewhere.
        QDirIterator all(repository(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (all.hasNext()) {
            const QString path = all.next();
            EXPECT_NE(contentOf(path), contentOf(secret)) << path.toStdString();
        }
        EXPECT_TRUE(item->getUris().empty());
        EXPECT_EQ(study->dataCount(), 0);
        QFile::setPermissions(folder + "/S0_B1.png", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
}

// The decoder does without a localizer image; the scan is imported without
// one that cannot be copied (missing, a link, which is not followed, a
// folder), and the user is told which file it was and why.
TEST_F(OCTScanImport, ALocalizerThatCannotBeCopiedIsLeftOutAndNamedAndTheScanDecodesFromItsCopy)
{
    QTemporaryDir elsewhere;
    const QString secret = elsewhere.filePath("secret.png");
    writeBytes(secret, "not part of any export");
    struct Case
    {
        const char* what;
        std::function<void(const QString& localizer)> spoil;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"missing", [](const QString&) {}, "No such file or directory"},
        {"a link", [&secret](const QString& localizer) { EXPECT_TRUE(QFile::link(secret, localizer)); },
         "It is a symbolic link, which is not followed."},
        {"a folder", [](const QString& localizer) { EXPECT_TRUE(QDir().mkpath(localizer)); },
         "It is a folder, not a file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        emptyRepository();
        const QString folder = exportFolder(QStringLiteral("no localizer, %1").arg(c.what));
        const SeriesExport written = writeSeriesExport(folder, {SeriesSpec{"8"}});
        // The localizer is taken away in every case before spoil runs. That alone makes the case
        // "missing", whose own step is empty; the others put a link or a folder in its place.
        ASSERT_TRUE(QFile::remove(folder + "/S0_L.png"));
        c.spoil(folder + "/S0_L.png");

        Chooser chooser;
        QString box;
        pickAndConfirm(written.xmlPath).then(choosing(chooser, 0)).then(recordingBox(box));
        ASSERT_EQ(addData(), CaError::nullError);

        EXPECT_EQ(box, "Localizer Image Left Out / The export names a localizer image that cannot be copied:\n"
                           + folder + "/S0_L.png (" + c.reason + ")\nThe scan is imported without it.");
        EXPECT_EQ(study->getChildId(item.get()), "Data_0");
        const QString copy = repository() + "/" + importStamp + "1/";
        EXPECT_EQ(scanXmlPath(), copy + "export.xml");
        // With the localizer left out, the numbering closes up: the first B-scan becomes
        // SliceImage0, so the list still has no gap.
        EXPECT_EQ(sliceImagePaths(*item), QStringList({copy + "S0_B1.png", copy + "S0_B2.png"}));
        for (const krv::URI& uri : item->getUris())
            EXPECT_TRUE(uri.path(QUrl::FullyDecoded).startsWith(repository() + "/")) << uri.toString().toStdString();
        // Capital letters sort before small ones here, which is why export.xml comes after the
        // images.
        EXPECT_EQ(repositoryFiles(), QStringList({importStamp + "1/S0_B1.png", importStamp + "1/S0_B2.png",
                                                  importStamp + "1/export.xml"}));

        // The whole export is deleted before the scan is loaded for the first time. If any URI
        // still led there, ensureLoaded would have nothing to read.
        ASSERT_TRUE(QDir(folder).removeRecursively()) << "the scan needs nothing of the export where it was chosen";
        const OCTScanPtr scan = importedScan();
        ASSERT_NO_THROW(scan->ensureLoaded());
        EXPECT_EQ(scan->getNrOfBScans(), 2u);
        EXPECT_TRUE(scan->getLocalizer().isNull());
        // Empties the study again, so that the next case is also proposed the name Data_0.
        study->removeData(item.get());
    }
}

// Add Data of a series that the current study holds already, under any
// name, is refused before anything is copied, as the batch import refuses
// it; another series of the same export is imported.
TEST_F(OCTScanImport, ASeriesTheStudyHoldsAlreadyIsRefusedBeforeAnythingIsCopied)
{
    study->setId(QStringLiteral("Baseline"));
    // The import looks for the series in the current study, so this study must be made current;
    // adding the item to it is not enough. Its id is set before, as the box names it.
    AppBase::setCurrentStudy(study);
    const SeriesExport written =
        writeSeriesExport(exportFolder("twice"), {SeriesSpec{"21"}, SeriesSpec("22", "Section")});
    Chooser chooser;
    pickAndConfirm(written.xmlPath).then(choosing(chooser, 0));
    ASSERT_EQ(addData(), CaError::nullError);
    ASSERT_EQ(study->dataCount(), 1);
    // The first import is in the repository already, so the state to compare with is this list and
    // not an empty one.
    const QStringList imported = repositoryFiles();

    QString box;
    pickAndConfirm(written.xmlPath)
        .then(choosing(chooser, 0))
        .then(recordingBox(box))
        .then(ModalDriver::clicking("Cancel"));
    EXPECT_EQ(addData().getId(), DataFactory::operationCanceledError);
    // The box names the item under which the study holds the series: Data_0, the name proposed
    // when the study was still empty.
    EXPECT_EQ(box, "Series Already Imported / The series 21 of " + written.xmlPath
                       + " is in the study Baseline already, as Data_0. It is not imported again.");
    EXPECT_EQ(repositoryFiles(), imported);
    EXPECT_TRUE(item->getUris().empty());
    EXPECT_EQ(study->dataCount(), 1);

    // The other series of the export.
    pickAndConfirm(written.xmlPath).then(choosing(chooser, 1));
    ASSERT_EQ(addData(), CaError::nullError);
    EXPECT_EQ(seriesIdOfScan(), "22");
    EXPECT_EQ(study->dataCount(), 2);
}

// The chooser names the current patient and study, which the scan is added
// to, as the dialog it comes from does; without a current patient it names
// none.
TEST_F(OCTScanImport, TheSeriesChooserNamesThePatientAndStudyTheScanGoesTo)
{
    const SeriesExport written = writeSeriesExport(exportFolder("named"), {SeriesSpec{"31"}});
    // A local patient takes the place of the fixture's one of the same name. It gets an id and the
    // study, so that each line of the box has something to show.
    DataPointer<Patient> patient(new Patient);
    patient->setName(QStringLiteral("Doe^Jane"));
    patient->setCisId(QStringLiteral("000000042"));
    study->setId(QStringLiteral("Baseline"));
    patient->addStudy(study.get(), true);
    AppBase::setCurrentPatient(patient);
    AppBase::setCurrentStudy(study);
    Chooser chooser;
    // Two cancels are needed: the first closes the series chooser, the second the configuration
    // dialog, which is still open behind it.
    pickAndConfirm(written.xmlPath)
        .then(choosing(chooser, 0, QMessageBox::Cancel))
        .then(ModalDriver::clicking("Cancel"));
    EXPECT_EQ(addData().getId(), DataFactory::operationCanceledError);
    // The box's title comes first, then its labels in the order findChildren returns them, with
    // their markup. A rearranged box changes this list even if it looks much the same.
    EXPECT_EQ(chooser.named, QStringList({"Add to", "<b>Patient:</b>", "Doe^Jane", "<b>Patient Id:</b>", "000000042",
                                          "<b>Study:</b>", "Baseline"}));

    AppBase::setCurrentPatient(DataPointer<Patient>());
    Chooser unnamed;
    pickAndConfirm(written.xmlPath)
        .then(choosing(unnamed, 0, QMessageBox::Cancel))
        .then(ModalDriver::clicking("Cancel"));
    EXPECT_EQ(addData().getId(), DataFactory::operationCanceledError);
    EXPECT_EQ(unnamed.labels, QStringList({"Volume taken at 11:15:40"}));
    EXPECT_EQ(unnamed.named, QStringList());
    EXPECT_EQ(repositoryFiles(), QStringList()) << "nothing copied";
}

TEST_F(OCTScanImport, ImageNamesAreReadInTheEncodingTheExportDeclares)
{
    for (const QString& encoding : {QStringLiteral("UTF-8"), QStringLiteral("ISO-8859-1")}) {
        SCOPED_TRACE(encoding.toStdString());
        emptyRepository();
        SeriesSpec spec{"6"};
        // These letters take one byte each in ISO-8859-1 and two in UTF-8. Read in the wrong
        // encoding, the names in the XML file would turn into others, and the files would not be
        // found in the folder.
        spec.filePrefix = QStringLiteral("Aufnahme_\u00e4\u00f6\u00fc_");
        const SeriesExport written = writeSeriesExport(exportFolder(encoding), {spec}, encoding);

        Chooser chooser;
        pickAndConfirm(written.xmlPath).then(choosing(chooser, 0));
        ASSERT_EQ(addData(), CaError::nullError);

        const QString copy = repository() + "/" + importStamp + "1/";
        QStringList expected;
        for (const QString& name : written.allFiles())
            expected << copy + name;
        EXPECT_EQ(sliceImagePaths(*item), expected);
        // The URIs alone would only show that the names were read correctly; this shows that files
        // of those names were copied.
        for (const QString& path : expected)
            EXPECT_TRUE(QFileInfo(path).isFile()) << path.toStdString();
        const OCTScanPtr scan = importedScan();
        scan->ensureLoaded();
        EXPECT_EQ(scan->getNrOfBScans(), 2u);
    }
}

TEST_F(OCTScanImport, TwoImportsInOneSecondGoToTwoFoldersAndSharedImagesAreCopiedOnce)
{
    const QString folder = exportFolder("shared");
    const SeriesExport written = writeSeriesExport(folder, {SeriesSpec{"1"}});
    // A second series that names the first one's files.
    QByteArray text = contentOf(written.xmlPath);
    // Cuts out the first series from its opening tag up to and including its closing tag, and
    // inserts the altered block right behind it. The new id makes it a series of its own, and hour
    // 12 gives it a label that differs from the first one's.
    const int start = text.indexOf("<Series>");
    const int end = text.indexOf("</Series>") + int(qstrlen("</Series>"));
    QByteArray copyOfSeries = text.mid(start, end - start);
    copyOfSeries.replace("<ID>1</ID>", "<ID>2</ID>").replace("<Hour>11</Hour>", "<Hour>12</Hour>");
    text.insert(end, copyOfSeries);
    writeBytes(written.xmlPath, text);

    for (int import = 1; import <= 2; ++import) {
        Chooser chooser;
        pickAndConfirm(written.xmlPath).then(choosing(chooser, 1));
        ASSERT_EQ(addData(), CaError::nullError);
        EXPECT_EQ(chooser.labels, QStringList({"Volume taken at 11:15:40", "Volume taken at 12:15:40"}));
        EXPECT_EQ(seriesIdOfScan(), "2");
        const QString copy = repository() + "/" + importStamp + QString::number(import) + "/";
        QStringList expected;
        // The list is doubled because both series name the same images: six entries on the item
        // for three files. The count of files in the folder, images plus the XML file, shows that
        // each was copied once.
        for (const QString& name : written.allFiles() + written.allFiles())
            expected << copy + name;
        EXPECT_EQ(sliceImagePaths(*item), expected) << "one file per name, named by both series";
        EXPECT_EQ(QDir(copy).entryList(QDir::Files).size(), written.allFiles().size() + 1);
    }
    EXPECT_EQ(importFolders(), QStringList({importStamp + "1", importStamp + "2"}));
}

// An export handed over by another user below real, and a private folder of
// the user's of the same names below privateRoot, whose every file differs:
// what Add Data reads of it, if anything, can be told by its bytes.
struct HandedExport
{
    // Writes the same generated export into both places, then appends "private" to each file of
    // the private one. File names agree while contents differ, so a copied file reveals which of
    // the two folders it was read from.
    HandedExport(const QString& real, const QString& privateRoot)
        : real(real), privateRoot(privateRoot)
    {
        EXPECT_TRUE(QDir().mkpath(real + "/e1"));
        EXPECT_TRUE(QDir().mkpath(privateRoot + "/e1"));
        written = writeSeriesExport(real + "/e1", {SeriesSpec{"5"}});
        writeSeriesExport(privateRoot + "/e1", {SeriesSpec{"5"}});
        for (const QString& name : QDir(privateRoot + "/e1").entryList(QDir::Files)) {
            const QString path = privateRoot + "/e1/" + name;
            writeBytes(path, contentOf(path) + "private");
            privateBytes << contentOf(path);
        }
        // Remembers the real files by name, the XML file included, while they are still in place.
        // A test can then compare the copies without reading the export again.
        for (const QString& name : QDir(real + "/e1").entryList(QDir::Files))
            exported.insert(name, contentOf(real + "/e1/" + name));
    }

    // Undoes a swap, in which the entry was renamed with ".real" appended and a link put in its
    // place. Removing a link leaves its target alone, and the entry then gets its name back. An
    // empty path means that nothing was swapped.
    void restore(const QString& swapped) const
    {
        if (swapped.isEmpty())
            return;
        EXPECT_TRUE(QFile::remove(swapped));
        EXPECT_EQ(::rename(QFile::encodeName(swapped + ".real").constData(), QFile::encodeName(swapped).constData()), 0);
    }

    // Searches the folder and its subfolders for a file whose content equals one of the private
    // files, under whatever name it may have been stored.
    bool holdsPrivateBytes(const QString& folder) const
    {
        QDirIterator all(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (all.hasNext()) {
            if (privateBytes.contains(contentOf(all.next())))
                return true;
        }
        return false;
    }

    const QString real;
    const QString privateRoot;
    SeriesExport written;
    QList<QByteArray> privateBytes;
    QMap<QString, QByteArray> exported;
};

// Entries whose name begins with a dot. The tests compare this list before and after an import, to
// find staging folders left behind in the patient repository.
QStringList hiddenEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
        .filter(QRegularExpression("^\\."));
}

// Another user who may write into the export's folder swaps, at each open in
// turn, the entry about to be opened for a link to the same names in a
// private folder of the user's: the export's folder (opened when OK is
// pressed, after the file dialog), its XML file, and each file that the copy
// opens. Nothing private is read; a box names the entry and says that it is
// a link, which is not followed; the dialog stays open, and nothing is
// copied or staged.
TEST_F(OCTScanImport, AnEntrySwappedForALinkAtAnyOpenIsRefusedAndNothingPrivateIsRead)
{
    const HandedExport handed(exports.filePath("handed"), exports.filePath("private"));
    QStringList opens;
    {
        // Step 0 swaps nothing and only records the paths opened by an undisturbed import. The
        // loop below takes its steps from this record, so a change in what the import opens shows
        // up here first.
        const krv::test::LinkSwapAtOpen counting(handed.real, handed.privateRoot, 0);
        Chooser chooser;
        pickAndConfirm(handed.written.xmlPath).then(choosing(chooser, 0));
        ASSERT_EQ(addData(), CaError::nullError);
        opens = counting.opens();
    }
    study->removeData(item.get());
    // The folder, its XML file, and each file of the copy: the localizer, the
    // B-scans and the XML file.
    ASSERT_EQ(opens.size(), 2 + handed.written.allFiles().size() + 1) << opens.join('\n').toStdString();

    const QString patients = GuiTestSession::patientRepository();
    for (int step = 1; step <= opens.size(); ++step) {
        SCOPED_TRACE(QStringLiteral("swapped at open %1, of %2").arg(step).arg(opens.at(step - 1)).toStdString());
        emptyRepository();
        const QStringList hiddenBefore = hiddenEntries(patients);
        QString box;
        QString swapped;
        {
            const krv::test::LinkSwapAtOpen swap(handed.real, handed.privateRoot, step);
            Chooser chooser;
            ModalDriver& driver = pickAndConfirm(handed.written.xmlPath);
            // The series are offered once the XML file was read.
            if (step > 2)
                driver.then(choosing(chooser, 0));
            driver.then(recordingBox(box)).then(ModalDriver::clicking("Cancel"));
            EXPECT_EQ(addData().getId(), DataFactory::operationCanceledError) << "the dialog stays open";
            // Asked for while the swapping object still exists; it is needed after the block for
            // the checks and to undo the swap.
            swapped = swap.swapped();
        }
        EXPECT_EQ(swapped, opens.at(step - 1));
        EXPECT_TRUE(box.contains("symbolic link, which is not followed")) << box.toStdString();
        EXPECT_TRUE(box.contains(swapped)) << box.toStdString();
        EXPECT_TRUE(item->getUris().empty());
        EXPECT_EQ(study->dataCount(), 0);
        EXPECT_TRUE(repositoryFiles().isEmpty()) << repositoryFiles().join('\n').toStdString();
        EXPECT_EQ(hiddenEntries(patients), hiddenBefore) << "no staging stays";
        EXPECT_FALSE(handed.holdsPrivateBytes(repository()));
        // Puts the real entry back, so that the next step begins with an intact export and swaps
        // one entry only.
        handed.restore(swapped);
    }
}

// The export's folder is held open once OK opened it: swapped for a link
// after its XML file was read, while the user chooses the series or during
// the copy, it is not looked up by its name again, and the scan is imported
// whole from the folder as it was opened.
TEST_F(OCTScanImport, TheExportsFolderSwappedForALinkAfterItsXmlWasReadIsNeverFollowed)
{
    const HandedExport handed(exports.filePath("handed"), exports.filePath("private"));
    const QString folder = handed.real + "/e1";
    // The number of the last open, 6 for this export: the folder, the XML file, three images and
    // the XML file again for its copy.
    const int last = 2 + handed.written.allFiles().size() + 1;
    for (const bool whileChoosing : {true, false}) {
        SCOPED_TRACE(whileChoosing ? "while the series is chosen" : "at the last copy");
        emptyRepository();
        QString swapped;
        {
            // With step 0 the object swaps nothing by itself, and the swap is made by hand in the
            // chooser's action. Otherwise it replaces the export's folder at the last open,
            // whichever file is being opened then.
            const krv::test::LinkSwapAtOpen swap(handed.real, handed.privateRoot, whileChoosing ? 0 : last, folder);
            Chooser chooser;
            // Wraps the usual chooser action: while the dialog is open the folder is exchanged for
            // a link, and only then is the series taken, so the whole copy runs with the link in
            // place.
            pickAndConfirm(handed.written.xmlPath).then([&](QWidget* modal) {
                if (whileChoosing) {
                    EXPECT_TRUE(krv::test::LinkSwapAtOpen::swapForLink(folder, handed.privateRoot + "/e1"));
                    swapped = folder;
                }
                choosing(chooser, 0)(modal);
            });
            ASSERT_EQ(addData(), CaError::nullError);
            if (!whileChoosing)
                swapped = swap.swapped();
        }
        EXPECT_EQ(swapped, folder);
        EXPECT_FALSE(handed.holdsPrivateBytes(repository()));
        const QString copy = repository() + "/" + importStamp + "1/";
        EXPECT_EQ(scanXmlPath(), copy + "export.xml");
        // Checks each file by its bytes against those remembered before the swap. A missing copy
        // would read as empty and differ as well.
        for (auto file = handed.exported.cbegin(); file != handed.exported.cend(); ++file)
            EXPECT_EQ(contentOf(copy + file.key()), file.value()) << file.key().toStdString();
        study->removeData(item.get());
        handed.restore(swapped);
    }
}

} // namespace
