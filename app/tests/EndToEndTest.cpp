// The user's whole path through the program, in the program as main builds
// it, with mouse and key events on its widgets and scripted answers where it
// asks for files, folders and confirmations: a patient and a study, two OCT
// images added (a generated macular volume of 49 B-scans and, when present,
// the device export sample), the volume segmented with the normal protocol,
// B-scans browsed, the results exported and read back, one boundary
// corrected by hand, the ETDRS table read, a folder of two exports
// batch-imported and segmented; then the program is quit with its
// confirmation and started again, and everything is found stored. With
// KRV_SCREENSHOT_DIR set each tab is pictured at its key moment.

#include "EndToEnd.h"

#include "BatchModuleFixture.h"
#include "OCTTabFixture.h"

#include "view/GISliceSegmentationEditor.h"
#include "view/LocalizerControlWidget.h"
#include "view/LocalizerGraphicsViewer.h"
#include "view/OCTScanControlWidget.h"
#include "view/OCTSegmentationEditorWidget.h"
#include "view/OCTSegmentationViewerWidget.h"
#include "view/QTableWidgetSelectedToClipboard.h"
#include "view/SegUpdateDialog.h"

#include "data/OCTScan.h"
#include "data/OCTScanSegmentation.h"

#include "AppBase/AppBase.h"
#include "AppBase/AppBaseImpl.h"
#include "AppBase/QtAppMainWindow.h"
#include "AppBase/QtAppModule.h"
#include "AppBase/QtAppModuleProxy.h"
#include "AppBase/QtModuleList.h"
#include "AppBase/ControlList.h"
#include "Data/Patient.h"
#include "Data/Study.h"
#include "GeneratedScan.h"
#include "GuiTestSession.h"
#include "ListRows.h"
#include "MetaImageReader.h"
#include "Patience.h"
#include "ModalDriver.h"
#include "QtPrinters.h"
#include "Screenshots.h"
#include "ScriptedDialogs.h"
#include "ShownLayers.h"
#include "SyntheticExport.h"
#include "TestShell.h"
#include "ViewerTestSupport.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QProcessEnvironment>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

#include <iostream>
#include <vector>

namespace krv::oct {
namespace {

using krv::test::GuiTestSession;
using krv::test::ModalDriver;
using krv::test::ScriptedDialogs;

// The ids and names below are what the program itself is expected to produce, so the steps compare
// against them. Study_0 must be the first study made, Data_0 the first image added and Data_1 the
// second, which fixes the order in addImages. Data_1 exists only when the device export sample was
// found.
const QString patientName = QStringLiteral("Tester^Erika");
const QString studyId = QStringLiteral("Study_0");
const QString volumeId = QStringLiteral("Data_0");
const QString sampleId = QStringLiteral("Data_1");
const QString sampleFolder = QStringLiteral(KRV_DEVICE_EXPORT_SAMPLE);
// These must match the names given to the exports in batchImportAndRun: the spec with "Ann" and
// "One" is looked up in the scan table as "Ann One". AfterRestart also takes the number of extra
// patients from this list.
const QStringList batchPatients = {"Ann One", "Ben Two"};

// A run of the segmentation under the sanitizers takes a while.
constexpr int runLimitMs = 900000;
// Anything else modal that stays open this long fails the test.
constexpr int shortModalMs = krv::test::patienceMs;

// What the first stage leaves for the second to compare with, beside the
// repository in the private home.
QString expectationsFile()
{
    // The home folder comes from the HOME variable, which runStage sets to the same temporary
    // folder for both stages. That is how the second process finds the file the first one wrote.
    return QDir::home().filePath(QStringLiteral("expected.ini"));
}

// ---- the program's window ---------------------------------------------------

QtAppMainWindow& mainWindow()
{
    return *AppBase::instance()->implementation()->appMainWindow();
}

QString currentTab()
{
    return AppBase::instance()->implementation()->moduleList()->currentName();
}

// The bar of the module selector, not one that a module may show.
QTabBar* moduleTabBar()
{
    // The class is matched by its name as a string while walking up the parents of each tab bar.
    // If no bar has such an ancestor the result is null, which clickTab turns into a fatal
    // failure.
    for (QTabBar* bar : mainWindow().findChildren<QTabBar*>()) {
        for (QObject* up = bar->parent(); up; up = up->parent()) {
            if (up->inherits("QtMyTabBar"))
                return bar;
        }
    }
    return nullptr;
}

// A click on the tab with that text ("[tool tip]" for the tool tabs).
void clickTab(const QString& text)
{
    // The tab is found by its text rather than by a fixed index, so the order of the modules does
    // not matter. The ASSERTs leave only this helper; a caller that must stop as well wraps the
    // call in ASSERT_NO_FATAL_FAILURE.
    QTabBar* bar = moduleTabBar();
    ASSERT_NE(bar, nullptr);
    const int index = krv::test::tabTexts(bar).indexOf(text);
    ASSERT_GE(index, 0) << text.toStdString() << " among " << krv::test::tabTexts(bar).join(", ").toStdString();
    krv::test::clickTab(bar, index);
}

// Checks that the click really switched the module, so that the later lookups search the right
// widget. The quit tab is clicked with clickTab directly, since no module of that name is expected
// to open.
void openTab(const QString& name)
{
    ASSERT_NO_FATAL_FAILURE(clickTab(name));
    ASSERT_EQ(currentTab(), name);
}

// The main widget of the tab, which must be the open one.
QWidget& tabWidget(const QString& name)
{
    // An ASSERT cannot be used in a function that returns a value, so a wrong tab is only recorded
    // as a failure here and the widget of the tab actually open is returned. Call openTab first,
    // otherwise a findChild on the result may yield null.
    EXPECT_EQ(currentTab(), name);
    return *AppBase::instance()->implementation()->moduleList()->currentModuleProxy()->module()->getMainWidget();
}

// Does nothing unless a screenshot folder is set, so the waits below cost no time in an ordinary
// run. With a folder set, the window must be exposed first, and the short wait then keeps the
// event loop running so that pending repaints are carried out before the picture.
void picture(const QString& name)
{
    if (krv::test::screenshotFolder().isEmpty())
        return;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainWindow(), krv::test::patienceMs));
    QTest::qWait(300);
    EXPECT_TRUE(krv::test::saveScreenshot(mainWindow(), name)) << name.toStdString();
}

// A null point stands for "the centre of the widget". QPoint(0, 0) counts as null too, so a click
// on the exact top left pixel cannot be asked for. The widget must be enabled, because a click on
// a disabled one would have no effect and the test would fail later in a less obvious place.
void leftClick(QWidget* widget, QPoint at = QPoint())
{
    ASSERT_NE(widget, nullptr);
    ASSERT_TRUE(widget->isEnabled()) << widget->metaObject()->className();
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at.isNull() ? widget->rect().center() : at);
}

// A click on the box's indicator, where a click toggles it.
void clickCheckBox(QCheckBox* box)
{
    ASSERT_NE(box, nullptr);
    // The option takes the rectangle, state and text direction from the box, which the style needs
    // to place the indicator. The centre of the whole widget would not do: in a box stretched
    // wider than its text it can lie outside the area that reacts to a click.
    QStyleOptionButton option;
    option.initFrom(box);
    leftClick(box, box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box).center());
}

// Long runs keep their progress dialog up; anything else modal that stays
// open fails the test soon.
class LongRun
{
public:
    // Raises the limit from the short patience to runLimitMs, 900000 ms or 15 minutes, for as long
    // as the object lives. The destructor restores the short limit even when an ASSERT returns
    // early. The object needs a name, since an unnamed temporary would be gone before the run
    // starts.
    LongRun() { GuiTestSession::setModalTimeout(runLimitMs); }
    ~LongRun() { GuiTestSession::setModalTimeout(shortModalMs); }

    // The destructor of a copy would put the short limit back while the original run is still
    // going.
    LongRun(const LongRun&) = delete;
    LongRun& operator=(const LongRun&) = delete;
};

// Hidden buttons with the same text are passed over. When none is found the failure is recorded
// and null returned, at which leftClick stops instead of crashing.
QPushButton* pushButton(const QWidget& root, const QString& text)
{
    for (QPushButton* button : root.findChildren<QPushButton*>()) {
        if (button->text() == text && button->isVisible())
            return button;
    }
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
}

// ---- the patient manager ------------------------------------------------------

QWidget& patientManager()
{
    return *krv::ControlList::instance()->getWindow();
}

QTableView& patientTable()
{
    return *patientManager().findChild<QTableView*>(QStringLiteral("patientTable"));
}

// The list follows the row order of the model, so the index of a name in it is also its table row;
// AfterRestart relies on this to find the row to click. Column 2 is the one that holds the name.
QStringList patientNames()
{
    const QAbstractItemModel& model = *patientTable().model();
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names << model.index(row, 2).data().toString();
    return names;
}

ModalDriver::Action choosingListEntry(const QString& text)
{
    // The text is captured by value because the action runs later, when the dialog is up and this
    // function has long returned.
    return [text](QWidget* dialog) {
        auto* list = dialog->findChild<QListWidget*>();
        const int row = list ? test::rowOf(*list, text) : -1;
        if (row < 0) {
            ADD_FAILURE() << "no entry " << text.toStdString() << " in " << krv::test::describeModal(dialog);
            // The dialog is closed after a failure so that the click that opened it can return.
            // Left open, it would hold up the test until the modal time limit.
            krv::test::closeModal(dialog);
            return;
        }
        list->setCurrentRow(row);
        ModalDriver::click(dialog, "Ok");
    };
}

ModalDriver::Action clickingChild(const char* objectName)
{
    // Only the pointer to the name is captured, so the caller has to pass a string that outlives
    // the driver, such as a literal.
    return [objectName](QWidget* dialog) {
        auto* button = dialog->findChild<QPushButton*>(objectName);
        if (!button) {
            ADD_FAILURE() << "no button " << objectName << " in " << krv::test::describeModal(dialog);
            krv::test::closeModal(dialog);
            return;
        }
        QTest::mouseClick(button, Qt::LeftButton);
    };
}

// "Add Data" -> "OCT Image", the export's XML file picked with Add, OK, and
// its one series taken.
void addOCTImage(const QString& xmlPath)
{
    // Both helpers are filled before the click, because the dialogs are served while the click is
    // being handled. The chosen path answers the file request that the Add button makes; the four
    // driver steps then follow the dialogs strictly in the order in which they are queued.
    ScriptedDialogs dialogs;
    dialogs.choose({xmlPath});
    ModalDriver driver;
    driver.then(choosingListEntry(QStringLiteral("OCT Image")))
        .then(clickingChild("addButton"))
        .then(ModalDriver::clicking("OK"))
        .then(ModalDriver::clicking(QMessageBox::Ok));
    leftClick(pushButton(patientManager(), QStringLiteral("Add Data")));
    // A step still pending means that an expected dialog never came up, for example the final
    // message box when the export was not read.
    EXPECT_EQ(driver.pending(), 0);
}

// ---- the OCT tabs ---------------------------------------------------------------

OCTScanControlWidget& panelOf(const QString& tab)
{
    return *tabWidget(tab).findChild<OCTScanControlWidget*>();
}

// The scan chosen with a double click; then the segmentation with a click.
void chooseInPanel(const QString& tab, const QString& scanId, const QString& segmentationId)
{
    // The scan has to come first, since the list of segmentations is read only after the scan was
    // chosen. An empty segmentationId stops after the scan, as segmentTheVolume needs it before
    // there is any segmentation to choose.
    QListWidget& scans = test::scanRows(panelOf(tab));
    const int scanRow = test::rowOf(scans, scanId);
    ASSERT_GE(scanRow, 0) << test::textsOf(scans).join(", ").toStdString();
    test::clickRow(scans, scanRow, true);
    if (segmentationId.isEmpty())
        return;
    QListWidget& segmentations = test::segmentationRows(panelOf(tab));
    const int row = test::rowOf(segmentations, segmentationId);
    ASSERT_GE(row, 0) << test::textsOf(segmentations).join(", ").toStdString();
    test::clickRow(segmentations, row);
}

LocalizerControlWidget& localizerOf(const QString& tab)
{
    return *tabWidget(tab).findChild<LocalizerControlWidget*>();
}

// The B-scan the localizer marks; its counter shows it counted from 1.
int shownBScan(const QString& tab)
{
    // Compares the two places that tell the position, then returns the one counted from 0: with
    // slice 30 active the counter must show 31. All B-scan numbers in these tests count from 0.
    LocalizerControlWidget& localizer = localizerOf(tab);
    EXPECT_EQ(localizer.findChild<QLCDNumber*>()->intValue(), localizer.getActiveSlice() + 1);
    return localizer.getActiveSlice();
}

// The buttons are told apart by the direction of their arrow, as they are not looked up by name or
// text.
QToolButton* arrowButton(const QString& tab, Qt::ArrowType arrow)
{
    for (QToolButton* button : localizerOf(tab).findChildren<QToolButton*>()) {
        if (button->arrowType() == arrow)
            return button;
    }
    ADD_FAILURE() << "no arrow button";
    return nullptr;
}

// Without a current study the result is an empty pointer, so callers test it before use.
OCTScanPtr currentStudyScan(const QString& id)
{
    const DataPointer<Study> study = AppBase::getCurrentStudy();
    return study ? OCTScanPtr(study->getData(id)) : OCTScanPtr();
}

// Segmentations are kept as process data of the study, apart from the scans that getData returns.
// AfterRestart counts them through the same process data.
OCTScanSegPtr currentStudySegmentation(const QString& id)
{
    const DataPointer<Study> study = AppBase::getCurrentStudy();
    return study ? OCTScanSegPtr(study->getProcessData(id)) : OCTScanSegPtr();
}

// One B-scan of a layer, A-scan by A-scan.
QStringList layerRows(const OCTScanSegPtr& segmentation, const QString& layerId, int bScan)
{
    // The matrix is indexed by B-scan first, then A-scan. The values are returned as text so that
    // they compare directly with the CSV export and with the list read back from the settings
    // file. A missing layer gives an empty list, which fails the size check in segmentTheVolume;
    // bScan itself is not checked against the matrix.
    const LayerMatrixPtr layer = segmentation->getVolumeLayer(LayerName::getLayerNameById(layerId));
    QStringList rows;
    if (!layer)
        return rows;
    for (int aScan = 0; aScan < int(layer->columns()); ++aScan)
        rows << QString::number((*layer)(bScan, aScan));
    return rows;
}

// A file that cannot be opened reads as empty, so a missing export shows up as a failed comparison
// in exportAndReadBack.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The layer as the CSV export writes it: a line per B-scan, each row
// followed by a tab.
QByteArray csvOf(const OCTScanSegPtr& segmentation, const QString& layerId, int bScans)
{
    // The join puts tabs between the values and the ending adds one more after the last: the rows
    // 12 and 13 become "12", tab, "13", tab, line feed. Dropping that last tab would break the
    // byte for byte comparison.
    QByteArray text;
    for (int bScan = 0; bScan < bScans; ++bScan)
        text += layerRows(segmentation, layerId, bScan).join('\t').toLatin1() + "\t\n";
    return text;
}

// ---- the user's path ---------------------------------------------------------------

class UserPath : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Sets the short limit explicitly, so the test does not depend on whatever limit was in
        // force before. The fixed window size keeps the layout, and with it the pixel positions of
        // the clicks, the same from run to run.
        GuiTestSession::setModalTimeout(shortModalMs);
        ASSERT_TRUE(work.isValid());
        mainWindow().resize(1600, 1000);
    }

    // The steps are called in this order from one test and each builds on what the ones before
    // left in the program: the current study, the segmentation, the open tab. They cannot be run
    // singly or rearranged freely.
    void createPatientAndStudy();
    void addImages();
    void segmentTheVolume();
    void browseBScans();
    void exportAndReadBack();
    void correctABoundary();
    void readTheEtdrsTable();
    void batchImportAndRun();
    void lookAtHelp();
    void quit();

    const QString autoTab = QStringLiteral("OCT Auto-Segmentation");
    const QString manualTab = QStringLiteral("OCT Manual Segmentation");
    const QString measurementTab = QStringLiteral("OCT Measurement");
    const QString batchTab = QStringLiteral("OCT Batch Processing");
    const QString helpTab = QStringLiteral("OCT Help");

    // Holds the generated exports and the exported results and is deleted with the fixture. What
    // the second stage needs therefore goes into the expected settings in the home folder instead.
    QTemporaryDir work;
    const krv::test::ExportShape volumeShape = test::macularVolume();
    // Empty until segmentTheVolume has read the id the program assigned; the export and the manual
    // correction look the segmentation up by it.
    QString segmentationId;
    // Values set here may stay in memory for a while; quit calls sync to get them into the file.
    QSettings expected{expectationsFile(), QSettings::IniFormat};
};

void UserPath::createPatientAndStudy()
{
    ASSERT_EQ(currentTab(), "Patient Manager");
    // The home folder was created for this run, so a patient in the table at this point would mean
    // that the program reads its data from somewhere else.
    ASSERT_TRUE(patientNames().isEmpty());
    {
        ModalDriver driver;
        driver.then(ModalDriver::namingPatient(patientName));
        leftClick(pushButton(patientManager(), QStringLiteral("New Patient")));
    }
    ASSERT_EQ(patientNames(), QStringList({patientName}));
    // Creating a patient, and likewise a study, must also make it the current one, as nothing is
    // selected by hand here. Adding images depends on it.
    ASSERT_TRUE(AppBase::getCurrentPatient());
    EXPECT_EQ(AppBase::getCurrentPatient()->getName(), patientName);
    {
        ModalDriver driver;
        driver.then(ModalDriver::clicking("OK"));
        leftClick(pushButton(patientManager(), QStringLiteral("New Study")));
    }
    ASSERT_TRUE(AppBase::getCurrentStudy());
    EXPECT_EQ(AppBase::getCurrentStudy()->getId(), studyId);
}

void UserPath::addImages()
{
    const QString folder = work.filePath(QStringLiteral("macula"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const krv::test::ExportTruth truth = krv::test::writeSyntheticExport(folder, volumeShape);
    // The generated volume goes in before the sample so that it receives Data_0, the id every
    // later step uses.
    addOCTImage(truth.xmlPath);
    const OCTScanPtr volume = currentStudyScan(volumeId);
    ASSERT_TRUE(volume) << "the generated export was not added";

    QStringList scans{volumeId};
    const QString sampleXml = sampleFolder + QStringLiteral("/test_dummy.xml");
    if (QFileInfo(sampleXml).isFile()) {
        addOCTImage(sampleXml);
        ASSERT_TRUE(currentStudyScan(sampleId)) << "the device export sample was not added";
        scans << sampleId;
    } else {
        std::cout << "The device export sample is not at " << sampleFolder.toStdString()
                  << " (shared data beside the repository); its import is skipped." << std::endl;
    }
    // The list records which imports took place, so the second stage looks for the sample only if
    // the first one added it.
    expected.setValue("scans", scans);
    const QTreeView* tree = patientManager().findChild<QTreeView*>(QStringLiteral("studyTree"));
    ASSERT_NE(tree, nullptr);
    ASSERT_NO_FATAL_FAILURE(picture(QStringLiteral("workflow-1-patient-manager.png")));
}

void UserPath::segmentTheVolume()
{
    ASSERT_NO_FATAL_FAILURE(openTab(autoTab));
    ASSERT_NO_FATAL_FAILURE(chooseInPanel(autoTab, volumeId, QString()));
    leftClick(&test::newSegmentationButton(panelOf(autoTab)));
    QListWidget& segmentations = test::segmentationRows(panelOf(autoTab));
    // Exactly one row must appear for the new, still empty segmentation. Its id is read from the
    // list rather than assumed, because only the prefix is known.
    ASSERT_EQ(segmentations.count(), 1);
    segmentationId = segmentations.item(0)->text();
    EXPECT_TRUE(segmentationId.startsWith("Segment_")) << segmentationId.toStdString();
    expected.setValue("segmentation", segmentationId);

    QWidget& tab = tabWidget(autoTab);
    auto& dialog = *tab.findChild<SegUpdateDialog*>();
    // Must be in place before the click, since the progress dialog may otherwise be timed against
    // the short limit.
    const LongRun run;
    leftClick(test::buttonWithText(tab, "Segment Normal"));
    // Both conditions have to hold: the control panel is usable again and the progress dialog is
    // gone. Results read before that could belong to an unfinished run.
    ASSERT_TRUE(test::serveUntil([&] { return panelOf(autoTab).isEnabled() && !dialog.isVisible(); }, runLimitMs));

    const OCTScanSegPtr segmentation = currentStudySegmentation(segmentationId);
    ASSERT_TRUE(segmentation);
    // Index 24 is the middle one of the 49 B-scans, which run from 0 to 48. Each layer must have
    // one value for each A-scan there; the values themselves are not judged.
    for (const char* id : {"ILM", "GCL", "INL", "ONL", "ISe", "BM"})
        EXPECT_EQ(layerRows(segmentation, id, 24).size(), volumeShape.aScans) << id;
    const QStringList shown = test::shownLayers(*tab.findChild<OCTSegmentationViewerWidget*>()->getViewer());
    for (const char* id : {"ILM", "BM"})
        EXPECT_TRUE(shown.contains(id)) << id << " not drawn over the B-scan: " << shown.join(' ').toStdString();
}

void UserPath::browseBScans()
{
    // The start is read rather than assumed, so only the steps count: two to the right and one to
    // the left leave first + 1. The start has to be at least two short of the last B-scan for this
    // to hold.
    const int first = shownBScan(autoTab);
    leftClick(arrowButton(autoTab, Qt::RightArrow));
    leftClick(arrowButton(autoTab, Qt::RightArrow));
    EXPECT_EQ(shownBScan(autoTab), first + 2);
    leftClick(arrowButton(autoTab, Qt::LeftArrow));
    EXPECT_EQ(shownBScan(autoTab), first + 1);

    // A click on the localizer over the middle A-scan of B-scan 30.
    const int target = 30;
    const OCTScanPtr scan = currentStudyScan(volumeId);
    // The position of the A-scan is taken as a scene coordinate of the localizer and mapped to a
    // viewport pixel, so the click lands on B-scan 30 whatever the zoom or size of the view.
    const auto positions = scan->getBScan(target)->getAScanPositions();
    ASSERT_FALSE(positions.isEmpty());
    auto* localizer = localizerOf(autoTab).findChild<LocalizerGraphicsViewer*>();
    const krv::Vector2d middle = positions.at(positions.size() / 2);
    const QPoint at = localizer->mapFromScene(QPointF(middle.x, middle.y));
    krv::test::press(localizer->viewport(), at);
    krv::test::release(localizer->viewport(), at);
    EXPECT_EQ(shownBScan(autoTab), target);
    ASSERT_NO_FATAL_FAILURE(picture(QStringLiteral("workflow-2-auto-segmentation.png")));
}

void UserPath::exportAndReadBack()
{
    QWidget& tab = tabWidget(autoTab);
    for (const char* option : {"MetaImage", "Layer Positions as CSV", "Layers as Raw (16bit uint)"}) {
        auto* box = qobject_cast<QCheckBox*>(test::buttonWithText(tab, option));
        ASSERT_NE(box, nullptr) << option;
        // A click toggles, so a box that is already on must be left alone or its format would be
        // dropped from the export.
        if (!box->isChecked())
            clickCheckBox(box);
        EXPECT_TRUE(box->isChecked()) << option;
    }
    const QString folder = work.filePath(QStringLiteral("export"));
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        ScriptedDialogs dialogs;
        dialogs.choose({folder});
        leftClick(test::buttonWithText(tab, "Export"));
    }
    const QDir out(folder);
    const int bScans = volumeShape.bScans;
    // The order of DimSize is A-scans, rows, B-scans. The data must then hold one element for each
    // voxel, which is the product of the three numbers.
    const QString size = QStringLiteral("%1 %2 %3").arg(volumeShape.aScans).arg(volumeShape.rows).arg(bScans);
    for (const char* name : {"oct.mha", "segmentation.mha"}) {
        const krv::test::MetaImageFile file = krv::test::readMetaImage(out.filePath(name));
        EXPECT_TRUE(file.complete) << name;
        const auto dimensions = file.fields.find("DimSize");
        ASSERT_NE(dimensions, file.fields.end()) << name;
        EXPECT_EQ(QString::fromStdString(dimensions->second), size) << name;
        EXPECT_EQ(file.data.size(), std::size_t(volumeShape.aScans) * volumeShape.rows * bScans) << name;
    }
    const OCTScanSegPtr segmentation = currentStudySegmentation(segmentationId);
    ASSERT_TRUE(segmentation);
    for (const char* layer : {"ILM", "BM"}) {
        EXPECT_EQ(contentOf(out.filePath(QStringLiteral("layer_%1.csv").arg(layer))),
                  csvOf(segmentation, layer, bScans))
            << layer;
        const QByteArray raw = contentOf(out.filePath(QStringLiteral("layer_%1.raw").arg(layer)));
        // Two bytes for each boundary position of the volume. This is an ASSERT because the index
        // below would otherwise read beyond a short file.
        ASSERT_EQ(raw.size(), bScans * volumeShape.aScans * 2) << layer;
        const auto* values = reinterpret_cast<const quint16*>(raw.constData());
        // The values lie B-scan after B-scan, so A-scan 100 of B-scan 24 comes after 24 full
        // B-scans. With 512 A-scans, say, that would be index 24 * 512 + 100 = 12388.
        EXPECT_EQ(QString::number(values[24 * volumeShape.aScans + 100]), layerRows(segmentation, layer, 24).at(100))
            << layer;
    }
}

void UserPath::correctABoundary()
{
    ASSERT_NO_FATAL_FAILURE(openTab(manualTab));
    QWidget& tab = tabWidget(manualTab);
    auto& editor = *qobject_cast<GISliceSegmentationEditor*>(
        tab.findChild<OCTSegmentationEditorWidget*>()->getViewer());
    // Nothing is chosen in the panel of this tab: the editor has to show the segmentation that was
    // current in the automatic tab.
    ASSERT_FALSE(test::shownLayers(editor).isEmpty()) << "the segmentation was not taken over";
    const int bScan = shownBScan(manualTab);
    const OCTScanSegPtr segmentation = currentStudySegmentation(segmentationId);
    ASSERT_TRUE(segmentation);
    // Every layer of the shown B-scan is recorded, not only the one to be edited, so that a change
    // to a neighbouring layer is noticed too.
    QMap<QString, QStringList> before;
    for (const LayerNamePtr& name : segmentation->getAllLayerNames())
        before[name->getId()] = layerRows(segmentation, name->getId(), bScan);

    // Without a window manager the window is made active by hand.
    mainWindow().activateWindow();
    ASSERT_NO_FATAL_FAILURE(test::focusEditor(mainWindow(), editor));
    // ONL must be among the recorded layers and reach beyond A-scan 150, the last position used in
    // the drag.
    const int onlAt128 = before["ONL"].at(128).toInt();
    ASSERT_NO_FATAL_FAILURE(test::chooseLayerAt(mainWindow(), editor, 128, onlAt128));
    // A-scans 110 to 150 pulled down by ten rows.
    const auto onlAt = [&](int aScan) { return before["ONL"].at(aScan).toInt(); };
    // The drag starts on the boundary at A-scan 110, is ten rows lower from 120 to 140 and returns
    // to the boundary at 150. The rows come from the recorded state, so the targets do not move
    // while the layer is being edited.
    krv::test::press(editor.viewport(), test::pixelAt(editor, 110, onlAt(110)));
    krv::test::move(editor.viewport(), test::pixelAt(editor, 120, onlAt(120) + 10), Qt::LeftButton);
    krv::test::move(editor.viewport(), test::pixelAt(editor, 140, onlAt(140) + 10), Qt::LeftButton);
    krv::test::move(editor.viewport(), test::pixelAt(editor, 150, onlAt(150)), Qt::LeftButton);
    krv::test::release(editor.viewport(), test::pixelAt(editor, 150, onlAt(150)));

    QStringList changed;
    for (auto layer = before.cbegin(); layer != before.cend(); ++layer) {
        if (layerRows(segmentation, layer.key(), bScan) != layer.value())
            changed << layer.key();
    }
    // The drag has to change one layer and no other. Which one it was is taken from the comparison
    // and stored, so the checks below and after the restart follow the layer that was really
    // edited.
    ASSERT_EQ(changed.size(), 1) << "layers changed by the drag: " << changed.join(' ').toStdString();
    const QStringList corrected = layerRows(segmentation, changed.first(), bScan);
    // A-scan 130 lies halfway between the two points at 120 and 140 that were both set ten rows
    // lower. If the boundary was at row 200 there, it must now be at 210.
    EXPECT_EQ(corrected.at(130).toInt(), before[changed.first()].at(130).toInt() + 10);
    // B-scan, layer and corrected rows are stored together, as the second stage needs all three to
    // compare the same line. The presence of the rows also tells it that this step was reached.
    expected.setValue("bScan", bScan);
    expected.setValue("layer", changed.first());
    expected.setValue("rows", corrected);
    ASSERT_NO_FATAL_FAILURE(picture(QStringLiteral("workflow-3-manual-segmentation.png")));
}

void UserPath::readTheEtdrsTable()
{
    ASSERT_NO_FATAL_FAILURE(openTab(measurementTab));
    const test::SectorTable table = test::sectorTableOf(*tabWidget(measurementTab).findChild<QTableWidgetSelectedToClipboard*>());
    ASSERT_TRUE(table.contains("Complete Retina")) << QStringList(table.keys()).join(", ").toStdString();
    // The whole grid lies on the scanned 6 x 6 mm: every sector has a mean.
    for (int sector = 0; sector < test::etdrsSectors.size(); ++sector) {
        // An empty or textual cell leaves number false and fails, so a sector without a value is
        // not mistaken for a mean of 0. Both limits are exclusive.
        bool number = false;
        const double mean = table["Complete Retina"].at(sector).toDouble(&number);
        EXPECT_TRUE(number && mean > 100.0 && mean < 600.0)
            << test::etdrsSectors.at(sector).toStdString() << ": " << table["Complete Retina"].at(sector).toStdString();
    }
    ASSERT_NO_FATAL_FAILURE(picture(QStringLiteral("workflow-4-measurement.png")));
}

void UserPath::batchImportAndRun()
{
    ASSERT_NO_FATAL_FAILURE(openTab(batchTab));
    QWidget& tab = tabWidget(batchTab);
    const QString folder = work.filePath(QStringLiteral("batch"));
    // Each export gets a folder of its own, e0 and e1, below the one folder that is picked, so the
    // import has to search the subfolders.
    const QList<test::ExportSpec> specs = {{"Ann", "One", {1961, 1, 1}, "1", true},
                                           {"Ben", "Two", {1962, 2, 2}, "2", true}};
    for (int i = 0; i < specs.size(); ++i) {
        const QString exportFolder = QStringLiteral("%1/e%2").arg(folder).arg(i);
        ASSERT_TRUE(QDir().mkpath(exportFolder));
        krv::test::writeSyntheticExport(exportFolder, test::exportShapeOf(specs.at(i)));
    }
    {
        ScriptedDialogs dialogs;
        dialogs.choose({folder});
        leftClick(tab.findChild<QPushButton*>(QStringLiteral("importButton")));
    }
    auto& table = *tab.findChild<QTableWidget*>(QStringLiteral("scanTable"));
    // There must be one such line for each export, here two. The import has to be complete before
    // the table is read for the rows to tick.
    ASSERT_EQ(test::colouredLogOf(tab).filter(" added to patient ").size(), specs.size())
        << test::colouredLogOf(tab).join('\n').toStdString();
    QStringList checked;
    for (int row = 0; row < table.rowCount(); ++row) {
        // The table may also list scans of the patient created earlier, so only rows with a check
        // box and a name from batchPatients are ticked. The count below proves that both were
        // found.
        auto* box = qobject_cast<QCheckBox*>(table.cellWidget(row, 0));
        const QString name = qobject_cast<QLabel*>(table.cellWidget(row, 1))->text();
        if (box && batchPatients.contains(name)) {
            clickCheckBox(box);
            checked << name;
        }
    }
    ASSERT_EQ(checked.size(), batchPatients.size()) << test::scanTableRows(table).join('\n').toStdString();
    const LongRun run;
    leftClick(tab.findChild<QPushButton*>(QStringLiteral("segmentButton")));
    ASSERT_TRUE(test::serveUntil(
        [&tab] {
            // The run counts as ended when there is no progress dialog or the last one listed is
            // no longer visible.
            const QList<QProgressDialog*> runs = tab.findChildren<QProgressDialog*>();
            return runs.isEmpty() || !runs.last()->isVisible();
        },
        runLimitMs));
    const QStringList log = test::colouredLogOf(tab);
    // One success line for each patient and no red line: counting successes alone would let an
    // additional error pass unnoticed.
    EXPECT_EQ(log.filter("green: Segmentation success for patient ").size(), specs.size()) << log.join('\n').toStdString();
    EXPECT_TRUE(log.filter("red: ").isEmpty()) << log.join('\n').toStdString();
    ASSERT_NO_FATAL_FAILURE(picture(QStringLiteral("workflow-5-batch-processing.png")));
}

void UserPath::lookAtHelp()
{
    ASSERT_NO_FATAL_FAILURE(openTab(helpTab));
    ASSERT_NO_FATAL_FAILURE(picture(QStringLiteral("workflow-6-help.png")));
}

void UserPath::quit()
{
    // Back to the patient manager, as a user ends a day's work.
    ASSERT_NO_FATAL_FAILURE(openTab("Patient Manager"));
    // The spy has to exist before the click, as it records only signals emitted after its
    // creation.
    QSignalSpy exits(&mainWindow(), SIGNAL(exitApplication()));
    ScriptedDialogs dialogs;
    dialogs.answerWith(QMessageBox::Yes);
    ASSERT_NO_FATAL_FAILURE(clickTab("[Quit Application]"));
    // An ASSERT, because the next line reads the first question and there must be one.
    ASSERT_EQ(dialogs.questions().size(), 1u);
    EXPECT_EQ(dialogs.questions().front().text, "Exit Fovelan?");
    EXPECT_EQ(exits.size(), 1);
    // Writes the expectations to the file before this process ends, since the next stage reads
    // them in a process of its own.
    expected.sync();
}

TEST_F(UserPath, FromANewPatientToTheBatchRunThenQuit)
{
    // The macro ends the test when a step fails fatally, as an ASSERT inside the step leaves only
    // that step. Failed EXPECTs are recorded and the path goes on, so one run can report several
    // of them.
    ASSERT_NO_FATAL_FAILURE(createPatientAndStudy());
    ASSERT_NO_FATAL_FAILURE(addImages());
    ASSERT_NO_FATAL_FAILURE(segmentTheVolume());
    ASSERT_NO_FATAL_FAILURE(browseBScans());
    ASSERT_NO_FATAL_FAILURE(exportAndReadBack());
    ASSERT_NO_FATAL_FAILURE(correctABoundary());
    ASSERT_NO_FATAL_FAILURE(readTheEtdrsTable());
    ASSERT_NO_FATAL_FAILURE(batchImportAndRun());
    ASSERT_NO_FATAL_FAILURE(lookAtHelp());
    ASSERT_NO_FATAL_FAILURE(quit());
    EXPECT_EQ(GuiTestSession::userLog("UERROR"), "");
}

// ---- what a restart finds ------------------------------------------------------------

TEST(AfterRestart, ThePatientTheStudyTheScansAndTheCorrectedSegmentationAreStored)
{
    const QSettings expected(expectationsFile(), QSettings::IniFormat);
    // The rows are stored only after the manual correction succeeded, so their absence means that
    // the first stage stopped before it.
    ASSERT_TRUE(expected.contains("rows")) << "the first stage left nothing to compare with";
    ASSERT_EQ(currentTab(), "Patient Manager");
    QStringList names = patientNames();
    ASSERT_TRUE(names.contains(patientName)) << names.join(", ").toStdString();
    // One patient made by hand and two from the batch import, so three in all; a higher number
    // would point to duplicates.
    EXPECT_EQ(names.size(), 1 + batchPatients.size()) << names.join(", ").toStdString();

    QTableView& table = patientTable();
    const QModelIndex row = table.model()->index(names.indexOf(patientName), 2);
    // Item views receive their mouse events through the viewport, and visualRect gives its
    // coordinates relative to it.
    leftClick(table.viewport(), table.visualRect(row).center());
    // The patient manager opens the row chosen once the click is over.
    QCoreApplication::processEvents();
    ASSERT_TRUE(AppBase::getCurrentPatient());
    ASSERT_EQ(AppBase::getCurrentPatient()->getName(), patientName);
    Study* study = AppBase::getCurrentPatient()->getStudy(studyId);
    ASSERT_NE(study, nullptr);
    // The study is set directly instead of through the tree. It has to be current before the
    // lookups by id below, which otherwise return empty pointers.
    AppBase::setCurrentStudy(DataPointer<Study>(study));
    for (const QString& id : expected.value("scans").toStringList())
        EXPECT_TRUE(currentStudyScan(id)) << id.toStdString();

    const QString manualTab = QStringLiteral("OCT Manual Segmentation");
    const QString segmentationId = expected.value("segmentation").toString();
    ASSERT_NO_FATAL_FAILURE(openTab(manualTab));
    ASSERT_NO_FATAL_FAILURE(chooseInPanel(manualTab, volumeId, segmentationId));
    const OCTScanSegPtr segmentation = currentStudySegmentation(segmentationId);
    ASSERT_TRUE(segmentation);
    // Comes before layerRows so that the rows are compared on an initialized segmentation.
    segmentation->ensureInitialized();
    // Both sides are lists of numbers as text, so the values pass through the settings file
    // without rounding or conversion.
    EXPECT_EQ(layerRows(segmentation, expected.value("layer").toString(), expected.value("bScan").toInt()),
              expected.value("rows").toStringList());
    auto& editor = *tabWidget(manualTab).findChild<OCTSegmentationEditorWidget*>()->getViewer();
    EXPECT_TRUE(test::shownLayers(editor).contains(expected.value("layer").toString()));
    ASSERT_NO_FATAL_FAILURE(picture(QStringLiteral("workflow-7-after-restart.png")));

    // The batch run's patients with their segmentations.
    for (const DataPointer<Patient>& patient : test::storedPatients()) {
        // The patient made by hand is left out, as the corrected segmentation was compared above.
        if (patient->getName() == patientName)
            continue;
        // Counted over all studies of the patient. One is right for one export segmented once: 0
        // would mean that the result was not stored, 2 that it was stored twice.
        int segmentations = 0;
        for (Data* item : patient->getAllStudies()) {
            std::vector<Data*> processData;
            static_cast<Study*>(item)->getAllProcessData(processData);
            segmentations += int(processData.size());
        }
        EXPECT_EQ(segmentations, 1) << patient->getName().toStdString();
    }

    ScriptedDialogs dialogs;
    dialogs.answerWith(QMessageBox::Yes);
    ASSERT_NO_FATAL_FAILURE(clickTab("[Quit Application]"));
    EXPECT_EQ(GuiTestSession::userLog("UERROR"), "");
}

// ---- the driver ----------------------------------------------------------------------

struct StageRun
{
    // The defaults describe a failure, so a stage passes only when it is positively known to have
    // ended with 0.
    bool finished = false;
    int exitCode = -1;
};

// Writes rule into file and adds the file to the suppressions of the
// sanitizer whose options the variable holds.
void addSuppressions(QProcessEnvironment& environment, const char* variable, const QString& file,
                     const char* rule)
{
    QFile exemption(file);
    if (exemption.open(QIODevice::WriteOnly | QIODevice::Truncate))
        exemption.write(rule);
    exemption.close();
    // Options already set by whoever runs the tests are kept and the new one is appended after a
    // colon, for example "detect_leaks=1" becomes "detect_leaks=1:suppressions=" and the file. An
    // empty variable gets no leading colon.
    const QString options = environment.value(variable);
    environment.insert(variable, (options.isEmpty() ? QString() : options + ":") + "suppressions=" + file);
}

StageRun runStage(const QString& home, const char* stage)
{
    // Only the environment of the child is changed. Both stages get the same home, so the second
    // finds the repository of the first, while the data and settings of the person running the
    // tests stay out of it.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        // Comparing with a QString compares the text; two plain char pointers would be compared by
        // address. HOME becomes the folder itself, the others subfolders named after their
        // variable, such as XDG_DATA_HOME below home.
        const QString folder = variable == QString("HOME") ? home : home + "/" + variable;
        QDir().mkpath(folder);
        environment.insert(variable, folder);
    }
    // The X keyboard library reads its key map with strndup past the end
    // of a buffer it does not end with a NUL, which the strict string
    // checks of a sanitised build report; only that library is exempt.
    addSuppressions(environment, "ASAN_OPTIONS", home + "/asan-suppressions.txt",
                    "interceptor_via_lib:libxkbcommon-x11.so\n");
    // The X platform's session bus library keeps a buffer to the end of
    // the process.
    addSuppressions(environment, "LSAN_OPTIONS", home + "/lsan-suppressions.txt", "leak:libdbus-1.so\n");
    QProcess program;
    program.setProcessEnvironment(environment);
    // The output of the child goes straight to that of this process, so the messages of its failed
    // checks appear in the same log.
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    // The same executable is started again with a stage argument, which gives each stage a fresh
    // process with nothing left over in memory.
    program.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--stage=") + stage});
    StageRun run;
    // 2 * 900000 ms is 30 minutes, room for the two long runs of the first stage, the single
    // volume and the batch.
    run.finished = program.waitForFinished(2 * runLimitMs);
    if (!run.finished) {
        program.kill();
        // Waits until the killed process is really gone, so that program is not destroyed while
        // its process still runs.
        program.waitForFinished();
    }
    // After a crash the exit code has no meaning, so -1 is reported, which the caller cannot take
    // for success. The code counts only together with finished, which is why the caller checks
    // that first.
    run.exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    return run;
}

TEST(EndToEnd, TheUsersPathThenARestartFindsEverythingStored)
{
    if (qEnvironmentVariable("QT_QPA_PLATFORM") == "offscreen" || qEnvironmentVariableIsEmpty("DISPLAY"))
        std::cout << "No X server: the program runs on the offscreen platform." << std::endl;
    // Lives across both stages and is removed at the end of the test; a folder made inside the
    // loop would give the second stage an empty repository.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    for (const char* stage : {fovelan::test::workStage, fovelan::test::restartStage}) {
        SCOPED_TRACE(stage);
        const StageRun run = runStage(home.path(), stage);
        // Being fatal, these checks also keep the restart stage from running after a failed work
        // stage, where it would only report the consequences.
        ASSERT_TRUE(run.finished) << "the stage did not end in time";
        ASSERT_EQ(run.exitCode, 0);
    }
}

} // namespace
} // namespace krv::oct
