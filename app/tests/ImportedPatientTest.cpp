// A patient exported with the export wizard and imported into the very
// repository it came from, in the program as main builds it: the copy is a
// patient of its own beside the original in the patient manager, the batch
// table and the OCT tabs, and its segmentation opens over its own scan.

#include "BatchLogView.h"
#include "BatchModuleFixture.h"
#include "FovelanStartup.h"
#include "OCTBatchImport.h"
#include "OCTTabFixture.h"

#include "view/OCTScanControlWidget.h"
#include "view/OCTSegmentationViewerWidget.h"

#include "data/OCTScan.h"
#include "data/OCTScanSegmentation.h"

#include "AppBase/AppBase.h"
#include "AppBase/AppBaseImpl.h"
#include "AppBase/ControlList.h"
#include "AppBase/QtAppModule.h"
#include "AppBase/QtAppModuleProxy.h"
#include "AppBase/QtModuleList.h"
#include "Data/Patient.h"
#include "Data/Study.h"
#include "DataUtils/PatientExporter.h"
#include "GeneratedScan.h"
#include "GuiTestSession.h"
#include "IO/DataIOManager.h"
#include "ListRows.h"
#include "QtPrinters.h"
#include "ScriptedDialogs.h"
#include "ShownLayers.h"
#include "SyntheticExport.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <vector>

namespace krv::oct {
namespace {

using krv::test::GuiTestSession;

// The unnamed namespace keeps these names local to this source, so the same names in other tests
// linked into the program do not clash. They must outlive the application object that is given
// them.
int programArgc = 1;
char programName[] = "FovelanTests";
char* programArgv[] = {programName, nullptr};

// Original and copy use the same study and segmentation ids. Finding an item by its id therefore
// does not show whose it is, which is why the test also compares scan objects.
const QString studyId = QStringLiteral("Study_0");
const QString segmentationId = QStringLiteral("Segment_1");
const QString patientManagerTab = QStringLiteral("Patient Manager");
const QString batchTab = QStringLiteral("OCT Batch Processing");
// The first entry matters: the test returns to it at the end of each round to look at the drawn
// segmentation.
const QStringList octTabs = {QStringLiteral("OCT Auto-Segmentation"), QStringLiteral("OCT Manual Segmentation"),
                             QStringLiteral("OCT Measurement")};

// Goes through the running program, so it may be called only between SetUp() and TearDown().
QtModuleList& modules()
{
    return *AppBase::instance()->implementation()->moduleList();
}

// A failed assertion leaves only this helper, not the test. Callers wrap the call in
// ASSERT_NO_FATAL_FAILURE to stop there as well.
void openTab(const QString& name)
{
    modules().activate(name);
    ASSERT_EQ(modules().currentName(), name);
}

// Follows the current tab: the same call gives another widget after the next openTab().
QWidget& openTabWidget()
{
    return *modules().currentModuleProxy()->module()->getMainWidget();
}

QWidget& patientManager()
{
    return *krv::ControlList::instance()->getWindow();
}

QStringList patientTableNames()
{
    // Reads the model rather than the painted table. Column 2 holds the names the test expects,
    // and sorting makes the comparison independent of the row order.
    const QAbstractItemModel& model = *patientManager().findChild<QTableView*>(QStringLiteral("patientTable"))->model();
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names << model.index(row, 2).data().toString();
    names.sort();
    return names;
}

// Presses the first button below root with exactly this text. The click is handled before click()
// returns, so any dialog it opens has to be scripted beforehand.
void clickButton(QWidget& root, const QString& text)
{
    for (QPushButton* button : root.findChildren<QPushButton*>()) {
        if (button->text() == text) {
            button->click();
            return;
        }
    }
    ADD_FAILURE() << "no button " << text.toStdString();
}

// Reads the patient from its file, so callers see what was stored rather than changes still in
// memory. A failed load is recorded but does not stop the caller.
DataPointer<Patient> loaded(const QString& file)
{
    DataPointer<Patient> patient;
    EXPECT_EQ(DataIOManager::loadPatient(krv::URI::createFileURI(QStringLiteral("xml"), file), patient),
              CaError::nullError)
        << file.toStdString();
    return patient;
}

// The one scan of the patient's study.
OCTScanPtr scanOf(const DataPointer<Patient>& patient)
{
    // Yields the scan but not the segmentation, which is stored as process data. Where both have
    // to be counted, the second test uses getAllChildren().
    std::vector<Data*> items;
    patient->getStudy(studyId)->getAllData(items);
    EXPECT_EQ(items.size(), 1u);
    // Null for a study without data, since the check above lets the function continue. Callers
    // test the result before using it.
    return items.empty() ? OCTScanPtr() : OCTScanPtr(items.front());
}

// The names in the batch table, sorted.
QStringList batchTableNames()
{
    QStringList names;
    // Looks in the tab that is open, so the batch tab has to be activated first.
    const QTableWidget& table = *openTabWidget().findChild<QTableWidget*>(QStringLiteral("scanTable"));
    for (const QString& row : test::scanTableRows(table))
        names << row.section(QStringLiteral(" | "), 0, 0);
    names.sort();
    return names;
}

class ImportedPatient : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::ostringstream trace;
        application = fovelan::startUp(programArgc, programArgv, trace);
        ASSERT_NE(application, nullptr);
        // The shell shows the user's messages in boxes; here they are read.
        GuiTestSession::captureUserLogs();
    }

    void TearDown() override
    {
        // Lets go of the current patient while the program still exists. The reset below then ends
        // the program before the fixture's members are destroyed, and so before the temporary
        // folder of the exports is removed.
        AppBase::setCurrentPatient(DataPointer<Patient>());
        application.reset();
    }

    // A batch-imported export, as the program makes scans, with a
    // segmentation of its scan; the patient's file.
    QString storeSegmentedPatient();

    std::unique_ptr<AppBase> application;
    QTemporaryDir exports;
};

// Writes a synthetic export, imports it, adds a segmentation with two layers and stores the
// result. Expects a repository without patients at the start. Returns an empty string on failure,
// as the ASSERT macros cannot be used in a function that returns a value.
QString ImportedPatient::storeSegmentedPatient()
{
    const krv::test::ExportTruth truth = krv::test::writeSyntheticExport(exports.path(), test::exportShapeOf({}));
    BatchLogView log;
    OCTBatchImport(log).importFile(truth.xmlPath, studyId);
    const QList<DataPointer<Patient>> stored = test::storedPatients();
    EXPECT_EQ(stored.size(), 1);
    // More than one patient here means that something was left in the repository, and the front
    // one might not be the patient just imported.
    if (stored.size() != 1)
        return QString();
    const DataPointer<Patient> patient = stored.front();
    const OCTScanPtr scan = scanOf(patient);
    if (!scan)
        return QString();
    scan->ensureLoaded();
    const OCTScanSegPtr segmentation(new OCTScanSegmentation(scan));
    // ILM is the layer the first test later looks for among those drawn in the viewer.
    test::setFlatLayer(segmentation, QStringLiteral("ILM"), 10);
    test::setFlatLayer(segmentation, QStringLiteral("BM"), 30);
    patient->getStudy(studyId)->addProcessData(segmentation.get(), segmentationId, true);
    // Writes the segmentation to the patient's file; the tests go on from that file, not from this
    // object.
    EXPECT_EQ(DataIOManager::storePatient(patient), CaError::nullError);
    // Decoded, so that characters escaped in the URI match the plain file names the tests compare
    // and open.
    return patient->location().path(QUrl::FullyDecoded);
}

// Exports a patient, imports the export into the same repository and renames the copy. Then each
// of the two in turn becomes the current patient, and the batch table and the OCT tabs are checked
// for it.
TEST_F(ImportedPatient, AnExportImportedBesideItsOriginalIsAPatientOfItsOwnInEveryTab)
{
    const QString originalFile = storeSegmentedPatient();
    ASSERT_FALSE(originalFile.isEmpty());
    QTemporaryDir target;
    PatientExporter exporter(target.path());
    ASSERT_TRUE(exporter.exportPatient(loaded(originalFile), originalFile))
        << exporter.errors().join('\n').toStdString();

    ASSERT_NO_FATAL_FAILURE(openTab(patientManagerTab));
    {
        // The answer has to be in place before the click, which opens the dialog. The block ends
        // the scripting right after the import.
        krv::test::ScriptedDialogs dialogs;
        dialogs.choose({exporter.root()});
        clickButton(patientManager(), QStringLiteral("Import"));
    }
    EXPECT_EQ(GuiTestSession::userLog("UERROR"), "");
    EXPECT_EQ(GuiTestSession::userLog("UWARNING"), "");
    const QStringList files = test::patientFiles();
    ASSERT_EQ(files.size(), 2);
    // Picks whichever file is not the original. If the original's path ends in "/a.xml" and the
    // files are a.xml and b.xml, the copy is b.xml. The slash keeps a name that is merely the tail
    // of a longer one from matching.
    const QString copyFile = GuiTestSession::patientRepository() + "/"
                             + (originalFile.endsWith("/" + files.front()) ? files.back() : files.front());
    EXPECT_EQ(patientTableNames(), QStringList({"Jane Doe", "Jane Doe"}));

    // The user tells the two apart by name.
    {
        const DataPointer<Patient> copy = loaded(copyFile);
        copy->setName(QStringLiteral("Jane Copy"));
        // The rounds below load the copy from its file, so the new name has to be stored to show
        // up in them.
        ASSERT_EQ(DataIOManager::store(copy.get()), CaError::nullError);
    }

    for (const QString& file : {originalFile, copyFile}) {
        const DataPointer<Patient> current = loaded(file);
        SCOPED_TRACE(current->getName().toStdString() + " current");
        AppBase::setCurrentPatient(current);
        // The study must come from the same loaded patient object that was just made current,
        // since the scan taken from it is compared by address below.
        AppBase::setCurrentStudy(current->getStudy(studyId));
        const OCTScanPtr scan = scanOf(current);
        ASSERT_TRUE(scan);

        ASSERT_NO_FATAL_FAILURE(openTab(batchTab));
        EXPECT_EQ(batchTableNames(), QStringList({"Jane Copy", "Jane Doe"})) << "each patient's scan once";

        for (const QString& tab : octTabs) {
            SCOPED_TRACE(tab.toStdString());
            ASSERT_NO_FATAL_FAILURE(openTab(tab));
            const OCTScanControlWidget& panel = *openTabWidget().findChild<OCTScanControlWidget*>();
            QListWidget& scans = test::scanRows(panel);
            ASSERT_EQ(test::textsOf(scans), QStringList({scan->getId()}));
            // The segmentations checked next are those of the scan chosen here, so this click has
            // to come first. The list was just shown to have one entry, which makes row 0 the
            // right one.
            test::clickRow(scans, 0, true);
            QListWidget& segmentations = test::segmentationRows(panel);
            ASSERT_EQ(test::textsOf(segmentations), QStringList({segmentationId})) << "the segmentation of its scan";
            test::clickRow(segmentations, 0);
        }
        // The segmentation, handed on to the first tab again, is drawn over
        // the scan of the current study.
        ASSERT_NO_FATAL_FAILURE(openTab(octTabs.front()));
        const OCTScanSegPtr segmentation(current->getStudy(studyId)->getProcessData(segmentationId));
        ASSERT_TRUE(segmentation);
        // Compares the objects, not the ids: a segmentation tied to the other patient's scan could
        // carry the same ids and would still fail here.
        EXPECT_EQ(segmentation->getOCTScan().get(), scan.get());
        EXPECT_TRUE(test::shownLayers(*openTabWidget().findChild<OCTSegmentationViewerWidget*>()->getViewer())
                        .contains(QStringLiteral("ILM")));
        ASSERT_NO_FATAL_FAILURE(openTab(patientManagerTab));
        // Read after the last change of tab, so an error logged by any change in this round is
        // caught.
        EXPECT_EQ(GuiTestSession::userLog("UERROR"), "");
    }
}

// Removes one image file from the repository, exports and imports the patient, and compares what
// arrives. A lost localizer costs the scan only that image; a lost B-scan keeps out the scan and,
// with it, the segmentation that refers to it.
TEST_F(ImportedPatient, AScanExportedWithoutItsLocalizerComesInWithoutItButOneWithoutABScanNotAtAll)
{
    struct Case
    {
        const char* what;
        QString gone;
        bool comesIn;
    };
    const Case cases[] = {
        {"the localizer image gone", QStringLiteral("L.png"), true},
        {"a B-scan image gone", QStringLiteral("B1.png"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both cases run in one program, so messages of the first would otherwise be found again
        // in the second.
        GuiTestSession::clearUserLogs();
        const QString originalFile = storeSegmentedPatient();
        ASSERT_FALSE(originalFile.isEmpty());
        const OCTScanPtr original = scanOf(loaded(originalFile));
        ASSERT_TRUE(original);
        original->ensureLoaded();
        const unsigned int bScans = original->getNrOfBScans();
        // The file is gone from the repository: the export has no copy of
        // it, and its location there names no file.
        QString goneId;
        std::vector<QString> ids;
        original->getAvailableUriIds(ids);
        for (const QString& id : ids) {
            // Finds the location id by the file's name. The slash demands the whole name, so
            // "B1.png" does not match a file such as "AB1.png".
            if (original->getUri(id).path(QUrl::FullyDecoded).endsWith("/" + c.gone))
                goneId = id;
        }
        ASSERT_FALSE(goneId.isEmpty());
        ASSERT_TRUE(QFile::remove(original->getUri(goneId).path(QUrl::FullyDecoded)));
        QTemporaryDir target;
        PatientExporter exporter(target.path());
        // The export reports failure because of the lost file, yet what it wrote is still used for
        // the import below.
        EXPECT_FALSE(exporter.exportPatient(loaded(originalFile), originalFile));

        ASSERT_NO_FATAL_FAILURE(openTab(patientManagerTab));
        {
            krv::test::ScriptedDialogs dialogs;
            dialogs.choose({target.path()});
            clickButton(patientManager(), QStringLiteral("Import"));
        }
        const QStringList files = test::patientFiles();
        // Two files in both cases: the patient is imported even if its scan is not.
        ASSERT_EQ(files.size(), 2);
        const QString copyFile = GuiTestSession::patientRepository() + "/"
                                 + (originalFile.endsWith("/" + files.front()) ? files.back() : files.front());
        const DataPointer<Patient> copy = loaded(copyFile);
        std::vector<Data*> items;
        copy->getStudy(studyId)->getAllChildren(items);
        const QString told = QString::fromStdString(GuiTestSession::userLog("UWARNING"));
        // The line that ends the expected warning in either case. It names the location by its id,
        // not by the missing file.
        const QString location = QStringLiteral("the location \"%1\": the export names no file for it").arg(goneId);
        if (c.comesIn) {
            ASSERT_EQ(items.size(), 2u) << "the scan and its segmentation";
            const OCTScanPtr scan = scanOf(copy);
            ASSERT_TRUE(scan);
            EXPECT_NO_THROW(scan->ensureLoaded());
            EXPECT_EQ(scan->getNrOfBScans(), bScans);
            EXPECT_TRUE(scan->getLocalizer().isNull());
            EXPECT_TRUE(told.contains(QStringLiteral("The scan \"%1/%2\" of the patient \"Jane Doe\" was imported "
                                                     "without its localizer image, because these of its files could "
                                                     "not be imported:\n")
                                          .arg(studyId, scan->getId())
                                      + location))
                << told.toStdString();
        } else {
            EXPECT_EQ(items.size(), 0u) << "neither the scan nor its segmentation";
            EXPECT_TRUE(told.contains(QStringLiteral("The item \"%1/%2\" of the patient \"Jane Doe\" was not "
                                                     "imported, because these of its files could not be imported:\n")
                                          .arg(studyId, original->getId())
                                      + location))
                << told.toStdString();
            // A second message of its own: the segmentation is turned away because the scan it
            // holds did not come in, not for a lost file.
            EXPECT_TRUE(told.contains(QStringLiteral("The item \"%1/%2\" of the patient \"Jane Doe\" was not "
                                                     "imported either: it holds the item")
                                          .arg(studyId, segmentationId)))
                << told.toStdString();
        }
        EXPECT_EQ(GuiTestSession::userLog("UERROR"), "");
        AppBase::setCurrentPatient(DataPointer<Patient>());
        // Empties both folders for the next case: storeSegmentedPatient() expects to find exactly
        // one patient, and the count of two files above depends on it too. The current patient is
        // released first, so that it does not refer to deleted files.
        for (const QString& folder : {GuiTestSession::patientRepository(), GuiTestSession::binaryDataRepository()}) {
            // Leaving out "." and ".." is essential, as each folder listed is removed with all its
            // contents.
            for (const QFileInfo& entry : QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
                if (entry.isDir())
                    QDir(entry.filePath()).removeRecursively();
                else
                    QFile::remove(entry.filePath());
            }
        }
    }
}

} // namespace
} // namespace krv::oct
