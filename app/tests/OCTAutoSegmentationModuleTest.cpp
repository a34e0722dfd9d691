// The automatic segmentation tab with a worker whose steps record their
// calls and follow the test's orders: the layout, which buttons a scan and a
// segmentation allow, the steps and parameters of each protocol and of the
// test panel, failures and aborts of a run.

#include "OCTAutoSegmentationModule.h"

#include "OCTTabFixture.h"

#include "view/OCTScanControlWidget.h"
#include "view/OCTSegmentationViewerWidget.h"
#include "view/SegUpdateDialog.h"

#include "AppBase/AppBase.h"
#include "AppBase/QtAppMainWindow.h"
#include "Base/Settings.h"
#include "Data/Patient.h"
#include "Data/Study.h"
#include "IO/DataIOManager.h"
#include "Screenshots.h"
#include "ScriptedDialogs.h"
#include "ListRows.h"
#include "ModalDriver.h"
#include "QtPrinters.h"
#include "ShownLayers.h"
#include "StubSegWorker.h"

#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QScreen>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace krv::oct {
namespace {

using krv::test::ExportPattern;
using krv::test::ModalDriver;
using krv::test::ScopedSetting;
using test::buttonWithText;
using test::clickRow;
using test::rowOf;
using test::shapeOf;
using test::shownLayers;
using test::StepCall;
using test::StubBehaviour;
using test::StubSegWorker;

// Ends the event loops that a quit has asked to end, so that the next one
// runs: the program's own loop is not running in the tests.
void forgetQuit()
{
    QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

const QString tabName = QStringLiteral("OCT Auto-Segmentation");
const QStringList protocolButtons = {"Segment Normal", "Segment Drusen", "Segment Mouse"};
const QStringList exportControls = {"MetaImage", "Layer Positions as CSV", "Layer Thickness as CSV",
                                    "Layers as Raw (16bit uint)", "Export"};

// Texts of the widgets of a layout, top to bottom: button and label texts,
// group titles, "edit:" + a line edit's text.
QStringList textsOf(QLayout* layout)
{
    QStringList texts;
    for (int i = 0; i < layout->count(); ++i) {
        QWidget* widget = layout->itemAt(i)->widget();
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            texts << button->text();
        else if (auto* label = qobject_cast<QLabel*>(widget))
            texts << label->text();
        else if (auto* group = qobject_cast<QGroupBox*>(widget))
            texts << group->title();
        else if (auto* edit = qobject_cast<QLineEdit*>(widget))
            texts << "edit:" + edit->text();
        else
            texts << (widget ? widget->metaObject()->className() : "<no widget>");
    }
    return texts;
}

// The group box of that title below root, or null.
QGroupBox* groupTitled(const QWidget& root, const QString& title)
{
    for (auto* group : root.findChildren<QGroupBox*>())
        if (group->title() == title)
            return group;
    return nullptr;
}

class AutoSegmentationTab : public test::OCTTabFixture
{
protected:
    AutoSegmentationTab() : tab(makeTab(tabName)) { shell.window().show(); }

    OCTAutoSegmentationModule* makeTab(const QString& name)
    {
        return addTab(new OCTAutoSegmentationModule(&holder, name, StubSegWorker::factory(stubs)));
    }

    QWidget& main() const { return *tab->getMainWidget(); }
    OCTScanControlWidget& panel() const { return *main().findChild<OCTScanControlWidget*>(); }
    OCTSegmentationViewerWidget& view() const { return *main().findChild<OCTSegmentationViewerWidget*>(); }
    SegUpdateDialog& dialog() const { return *main().findChild<SegUpdateDialog*>(); }
    QAbstractButton& button(const QString& text) const { return *buttonWithText(main(), text); }

    // Enabled states of the controls, "+" for on and "-" for off.
    QString enabled(const QStringList& texts) const
    {
        QString states;
        for (const QString& text : texts)
            states += button(text).isEnabled() ? '+' : '-';
        return states;
    }

    // A double click on the scan's row, then a click on the segmentation's.
    void choose(const QString& scanId, const QString& segmentationId = QString()) const
    {
        QListWidget& scans = test::scanRows(panel());
        clickRow(scans, rowOf(scans, scanId), true);
        if (segmentationId.isEmpty())
            return;
        QListWidget& segmentations = test::segmentationRows(panel());
        clickRow(segmentations, rowOf(segmentations, segmentationId));
    }

    // Clicks the button of a run and serves the queue until the worker has
    // let go of the segmentation: the tab is usable again.
    void run(const QString& buttonText) const
    {
        button(buttonText).click();
        EXPECT_FALSE(panel().isEnabled());
        ASSERT_TRUE(test::serveUntil([this] { return panel().isEnabled(); }));
    }

    QStringList shown() const { return shownLayers(*view().getViewer()); }

    StubSegWorker* stubs = nullptr;
    OCTAutoSegmentationModule* tab;
};

TEST_F(AutoSegmentationTab, PutsThePanelBesideTheViewAndTheGroupsBelowIt)
{
    struct Case
    {
        bool testPanel;
        int viewColumns;
        QStringList row1;
    };
    const Case cases[] = {
        {false, 2, {"Segmentation Options", "Export Segmentation"}},
        {true, 3, {"Segmentation Options", "Export Segmentation", "Segmentation Test Options"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.testPanel ? "with the test panel" : "without");
        krv::Settings::remove("testSegmentationEnabled");
        std::unique_ptr<ScopedSetting> setting;
        if (c.testPanel)
            setting = std::make_unique<ScopedSetting>("testSegmentationEnabled", true);
        OCTAutoSegmentationModule other(&holder, "other", StubSegWorker::factory(stubs));
        QWidget* widget = other.getMainWidget();
        // A missing setting is written back with its default.
        EXPECT_TRUE(krv::Settings::isKey("testSegmentationEnabled"));

        auto* row = qobject_cast<QHBoxLayout*>(widget->layout());
        ASSERT_NE(row, nullptr);
        ASSERT_EQ(row->count(), 2);
        EXPECT_NE(qobject_cast<OCTScanControlWidget*>(test::shownAt(*row->itemAt(0))), nullptr);
        auto* grid = qobject_cast<QGridLayout*>(test::shownAt(*row->itemAt(1))->layout());
        ASSERT_NE(grid, nullptr);

        int gridRow = 0;
        int column = 0;
        int rowSpan = 0;
        int columnSpan = 0;
        auto* viewer = widget->findChild<OCTSegmentationViewerWidget*>();
        grid->getItemPosition(grid->indexOf(viewer), &gridRow, &column, &rowSpan, &columnSpan);
        EXPECT_EQ(QList<int>({gridRow, column, rowSpan, columnSpan}), QList<int>({0, 0, 1, c.viewColumns}));
        QStringList row1;
        for (int i = 0; i < grid->columnCount(); ++i) {
            if (QLayoutItem* item = grid->itemAtPosition(1, i))
                row1 << qobject_cast<QGroupBox*>(item->widget())->title();
        }
        EXPECT_EQ(row1, c.row1);

        const auto group = [&](const char* title) { return groupTitled(*widget, title); };
        EXPECT_EQ(textsOf(group("Segmentation Options")->layout()),
                  QStringList({"Use ETDRS Mask", "Use Center Mask (ONH)", "Start Segmentation:", "Segment Normal",
                               "Segment Drusen", "Segment Mouse"}));
        EXPECT_EQ(textsOf(group("Export Segmentation")->layout()), exportControls);
        for (const QString& text : protocolButtons)
            EXPECT_EQ(buttonWithText(*widget, text)->width(), 180) << text.toStdString();
        for (const char* text : {"Use ETDRS Mask", "Use Center Mask (ONH)"})
            EXPECT_FALSE(buttonWithText(*widget, text)->isChecked()) << text;
        if (c.testPanel) {
            EXPECT_EQ(textsOf(group("Segmentation Test Options")->layout()),
                      QStringList({"Min dist top-middle:", "edit:100", "Max dist top-middle:", "edit:400",
                                   "Expected distance top-middle:", "edit:250",
                                   "Regularization distance top-middle:", "edit:0.1", "Min dist middle-bottom:",
                                   "edit:55", "Max dist middle-bottom:", "edit:80",
                                   "Expected distance middle-bottom:", "edit:65",
                                   "Regularization distance middle-bottom:", "edit:0.1", "Start Segmentation Test"}));
        } else {
            EXPECT_EQ(group("Segmentation Test Options"), nullptr);
            EXPECT_FALSE(krv::Settings::get("testSegmentationEnabled", true));
        }
    }
}

TEST_F(AutoSegmentationTab, RunsAreOfferedForASegmentationOfASegmentableScanAndExportsOnceItHasLayers)
{
    struct Case
    {
        test::PatternCase scan;
        bool withSegmentation;
        bool withLayers;
        QString protocols;
        QString exports;
    };
    std::vector<Case> cases;
    for (const test::PatternCase& pattern : test::patternCases()) {
        const QString runs = pattern.segmentable ? "+++" : "---";
        cases.push_back({pattern, false, false, "---", "-----"});
        cases.push_back({pattern, true, false, runs, "-----"});
        cases.push_back({pattern, true, true, runs, "+++++"});
    }
    activate(tabName);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.scan.what) + (c.withSegmentation ? " with a segmentation" : "")
                     + (c.withLayers ? " with layers" : ""));
        const QString id = QString("scan%1").arg(++n);
        const OCTScanPtr scan = study.addScan(id, shapeOf(c.scan.pattern, 3, 16), c.scan.seriesType);
        const OCTScanSegPtr segmentation = study.addSegmentation(scan, id + "seg");
        if (c.withLayers)
            test::setFlatLayer(segmentation, "ILM", 4);
        choose(id, c.withSegmentation ? id + "seg" : QString());
        EXPECT_EQ(enabled(protocolButtons), c.protocols);
        EXPECT_EQ(enabled(exportControls), c.exports);
        EXPECT_EQ(enabled({"Use ETDRS Mask", "Use Center Mask (ONH)"}), "++");
    }

    // Another scan lets go of the segmentation: nothing to run or export.
    const OCTScanPtr volume = study.addScan("volume", shapeOf(ExportPattern::VolumeHorizontal, 3, 16));
    const OCTScanSegPtr layered = study.addSegmentation(volume, "layered");
    test::setFlatLayer(layered, "ILM", 4);
    choose("volume", "layered");
    ASSERT_EQ(enabled(protocolButtons + exportControls), "++++++++");
    choose("scan1");
    EXPECT_EQ(enabled(protocolButtons + exportControls), "--------");
    EXPECT_TRUE(shown().isEmpty());
}

TEST_F(AutoSegmentationTab, EachProtocolQueuesItsStepsOnTheCurrentSegmentationWithTheMasksAsChecked)
{
    const QList<StepCall> mouseTail = {
        {"PEFineConstant", {78.0f, 0.2f, 117.0f, 0.1f}},
        {"InnerFineConstant",
         {19.5f, 0.03f, 50.7f, 0.03f, 39.0f, 0.03f, 85.8f, 0.03f, 7.8f, 156.0f, 7.8f, 156.0f}}};
    struct Case
    {
        QString button;
        bool etdrs;
        bool center;
        QList<StepCall> steps;
    };
    const std::vector<Case> cases = {
        {"Segment Normal", false, false,
         {{"Coarse", {}}, {"ILMFine", {false, false, false}}, {"RPEHumanHealthy", {}}, {"InnerHumanHealthy", {}}}},
        {"Segment Normal", true, false,
         {{"Coarse", {}}, {"ILMFine", {true, false, false}}, {"RPEHumanHealthy", {}}, {"InnerHumanHealthy", {}}}},
        {"Segment Drusen", false, true,
         {{"Coarse", {}},
          {"ILMFine", {false, true, false}},
          {"BMFine", {}},
          {"ISeIRPEFineDrusen", {}},
          {"InnerHumanHealthy", {}}}},
        {"Segment Mouse", true, true, QList<StepCall>({{"Coarse", {}}, {"ILMFine", {true, true, true}}}) + mouseTail},
    };
    const OCTScanPtr scan = volume("scan");
    study.addSegmentation(scan, "seg");
    activate(tabName);
    choose("scan", "seg");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button.toStdString() + (c.etdrs ? " ETDRS" : "") + (c.center ? " centre" : ""));
        button("Use ETDRS Mask").setChecked(c.etdrs);
        button("Use Center Mask (ONH)").setChecked(c.center);
        const int before = stubs->calls().size();
        run(c.button);
        EXPECT_EQ(stubs->calls().mid(before), c.steps);
        EXPECT_FALSE(dialog().isVisible());
        // The stub wrote its layer into the current segmentation.
        EXPECT_EQ(shown(), QStringList({"ILM"}));
        EXPECT_EQ(enabled(exportControls), "+++++");
    }
}

TEST_F(AutoSegmentationTab, TheTestPanelRunsTheReducedProtocolWithTheTypedDistances)
{
    const ScopedSetting setting("testSegmentationEnabled", true);
    tab = makeTab("With the test panel");
    const OCTScanPtr scan = volume("scan");
    study.addSegmentation(scan, "seg");
    activate("With the test panel");

    // Without a segmentation there is nothing to run on.
    ModalDriver driver;
    QStringList seen;
    driver.then(test::recordingBox(seen));
    button("Start Segmentation Test").click();
    ASSERT_EQ(seen.size(), 1);
    EXPECT_TRUE(seen[0].startsWith("Error Starting the Segmentation Test / Starting the segmentation test failed:\n"))
        << seen[0].toStdString();
    EXPECT_TRUE(panel().isEnabled());
    EXPECT_TRUE(stubs->calls().isEmpty());

    choose("scan", "seg");
    const QList<QLineEdit*> fields = groupTitled(main(), "Segmentation Test Options")->findChildren<QLineEdit*>();
    ASSERT_EQ(fields.size(), 8);
    const QStringList typed = {"50", "no number", "1", "2", "3", "4", "70.5", "0.25"};
    for (int i = 0; i < fields.size(); ++i)
        fields[i]->setText(typed[i]);
    run("Start Segmentation Test");
    // The axial resolution in micrometres, in single precision.
    const auto axial = static_cast<float>(static_cast<float>(scan->getSliceSpacing().y) * 1000.0);
    EXPECT_EQ(stubs->calls(), QList<StepCall>({{"CoarseMinMax", {50.0f / axial, 0.0f}},
                                               {"ILMFine", {false, false, false}},
                                               {"PEFineConstant", {70.5f, 0.25f, 70.5f, 0.25f}}}));
}

// The record of a segmentation and the ids of the study's process data as a
// store of the patient writes them and a read gives them back, and the
// A-scans where a boundary read back lies above one further up.
struct StoredAndRead
{
    QStringList processData;
    QString record;
    int misordered = -1;
};

StoredAndRead storeAndRead(const QString& segmentationId)
{
    StoredAndRead result;
    const DataPointer<Patient> patient = AppBase::getCurrentPatient();
    EXPECT_EQ(DataIOManager::storePatient(patient), CaError::nullError);
    DataPointer<Patient> read;
    EXPECT_EQ(DataIOManager::loadPatient(patient->location(), read), CaError::nullError);
    const DataPointer<Study> study = read ? read->getStudy(AppBase::getCurrentStudy()->getId()) : nullptr;
    if (!study)
        return result;
    result.processData = test::processDataIds(*study);
    const OCTScanSegPtr segmentation(study->getProcessData(segmentationId));
    if (!segmentation)
        return result;
    result.record = segmentation->toBase64String();
    result.misordered = test::misorderedAScans(*segmentation);
    return result;
}

// A failed run is told in a box with its reason, once the worker has left
// it, and leaves the segmentation as it was: the layers that the steps
// before the failed one wrote are not shown, nor kept.
TEST_F(AutoSegmentationTab, AFailedRunIsToldWithItsReasonAndLeavesTheSegmentationAsItWas)
{
    const OCTScanPtr scan = volume("scan");
    study.addSegmentation(scan, "seg");
    activate(tabName);
    choose("scan", "seg");
    const QString before = storeAndRead("seg").record;
    stubs->behaveFromCall = 2;
    stubs->behaviour = StubBehaviour::ThrowOther;

    ModalDriver driver;
    QStringList seen;
    driver.thenOnMessageBox(test::recordingBox(seen));
    run("Segment Normal");
    EXPECT_TRUE(test::serveUntil([&] { return driver.pending() == 0; }));
    EXPECT_EQ(seen, QStringList({"Segmentation Failed / The segmentation run failed:\nCould not segment "
                                 "RPEHumanHealthy.\nUnknown error.\n\nThe segmentation \"seg\" is as it was before "
                                 "the run."}));
    EXPECT_EQ(stubs->calls().size(), 3);
    EXPECT_TRUE(shown().isEmpty());
    EXPECT_EQ(enabled(exportControls), "-----");
    EXPECT_EQ(storeAndRead("seg").record, before);
    EXPECT_TRUE(test::serveUntil([this] { return !dialog().isVisible(); }));
}

// The progress dialog is up, modal, as soon as the run begins: nothing of
// the window behind it takes the user's input before the worker has taken
// up the run.
TEST_F(AutoSegmentationTab, TheProgressDialogKeepsTheWindowFromTheRunsStart)
{
    const OCTScanPtr scan = volume("scan");
    study.addSegmentation(scan, "seg");
    activate(tabName);
    choose("scan", "seg");
    stubs->holdFromCall = 0;

    button("Segment Normal").click();
    EXPECT_TRUE(dialog().isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), &dialog());
    EXPECT_TRUE(stubs->calls().isEmpty()) << "the worker has not taken up the run yet";
    ModalDriver driver;
    QStringList seen;
    driver.thenOnMessageBox(test::recordingBox(seen));
    buttonWithText(dialog(), "Abort Segmentation")->click();
    EXPECT_TRUE(test::serveUntil([&] { return panel().isEnabled() && driver.pending() == 0; }));
}

// An abort at each step of the drusen protocol, by the dialog's button, by
// Escape and by the dialog's close, over a segmentation that an earlier run
// filled: the abort is told as such once the step at work has stopped (the
// dialog says "Aborting segmentation" until then), nothing of the aborted
// run is shown, and a store and a read give no new item, the earlier
// record byte for byte, and every boundary in order. The step at work
// either returns at the abort or writes on after it.
TEST_F(AutoSegmentationTab, AnAbortAtAnyStepIsToldAsAnAbortAndLeavesTheStoredSegmentationAsItWas)
{
    const OCTScanPtr scan = volume("scan");
    study.addSegmentation(scan, "seg");
    activate(tabName);
    choose("scan", "seg");
    stubs->layered = true;
    run("Segment Drusen");
    const StoredAndRead before = storeAndRead("seg");
    ASSERT_EQ(before.processData, QStringList({"seg"}));
    ASSERT_EQ(before.misordered, 0);
    const QStringList shownBefore = shown();
    ASSERT_FALSE(shownBefore.isEmpty());

    const std::vector<std::pair<const char*, std::function<void()>>> aborts = {
        {"the button", [this] { buttonWithText(dialog(), "Abort Segmentation")->click(); }},
        {"Escape", [this] { QTest::keyClick(&dialog(), Qt::Key_Escape); }},
        {"the dialog's close", [this] { dialog().close(); }},
    };
    stubs->rowShift = 10;
    for (int step = 0; step < 5; ++step) {
        for (const bool writesOn : {false, true}) {
            const auto& [how, abort] = aborts[static_cast<std::size_t>(step) % aborts.size()];
            SCOPED_TRACE("step " + std::to_string(step + 1) + ", " + how + (writesOn ? ", writing on" : ""));
            const int at = stubs->calls().size() + step;
            stubs->holdFromCall = writesOn ? -1 : at;
            stubs->behaveFromCall = at;
            stubs->behaviour = writesOn ? StubBehaviour::Deaf : StubBehaviour::Succeed;
            stubs->closeGate();

            button("Segment Drusen").click();
            ASSERT_TRUE(test::serveUntil([&] { return stubs->calls().size() == at + 1 && stubs->inStep == 1; }));
            ModalDriver driver;
            QStringList seen;
            driver.thenOnMessageBox(test::recordingBox(seen));
            abort();
            if (writesOn) {
                // The step at work writes on until the gate opens.
                QTest::qWait(600);
                EXPECT_TRUE(dialog().isVisible());
                EXPECT_EQ(dialog().findChild<QLabel*>()->text(), "Aborting segmentation");
                EXPECT_FALSE(panel().isEnabled());
                EXPECT_TRUE(seen.isEmpty());
            }
            stubs->openGate();
            ASSERT_TRUE(test::serveUntil([&] { return panel().isEnabled() && driver.pending() == 0; }));
            EXPECT_EQ(seen, QStringList({"Segmentation Aborted / The segmentation run was aborted.\n\nThe "
                                         "segmentation \"seg\" is as it was before the run."}));
            EXPECT_EQ(shown(), shownBefore);
            const StoredAndRead after = storeAndRead("seg");
            EXPECT_EQ(after.processData, before.processData);
            EXPECT_EQ(after.record, before.record);
            EXPECT_EQ(after.misordered, 0);
        }
    }
}

// A store of the patient while an aborted step still writes (its row
// changed in the patient manager, say) stores the segmentation as it was
// before the run, at once.
TEST_F(AutoSegmentationTab, AStoreWhileAnAbortedStepWritesOnStoresTheSegmentationAsItWasAtOnce)
{
    const OCTScanPtr scan = volume("scan");
    study.addSegmentation(scan, "seg");
    activate(tabName);
    choose("scan", "seg");
    const QString before = storeAndRead("seg").record;
    stubs->behaviour = StubBehaviour::Deaf;
    stubs->closeGate();

    button("Segment Normal").click();
    ASSERT_TRUE(test::serveUntil([this] { return stubs->inStep == 1; }));
    ModalDriver driver;
    QStringList seen;
    driver.thenOnMessageBox(test::recordingBox(seen));
    QTest::keyClick(&dialog(), Qt::Key_Escape);
    EXPECT_EQ(storeAndRead("seg").record, before);
    EXPECT_EQ(stubs->inStep, 1) << "the store did not wait for the step";
    stubs->openGate();
    EXPECT_TRUE(
        test::serveUntil([&] { return panel().isEnabled() && !dialog().isVisible() && driver.pending() == 0; }));
    EXPECT_EQ(storeAndRead("seg").record, before);
    EXPECT_EQ(seen.size(), 1);
}

// The main window's close during a run, as the window system asks it while
// the progress dialog blocks the window, and as Quit Application asks it:
// one question says what quitting does. No keeps the run going and the
// program open; Yes aborts the run, waits for the step at work (the dialog
// says so), tells no abort box and lets the program quit, the segmentation
// stored as it was before the run.
TEST_F(AutoSegmentationTab, TheMainWindowsCloseDuringARunAsksWhetherToAbortItAndQuits)
{
    const OCTScanPtr scan = volume("scan");
    study.addSegmentation(scan, "seg");
    activate(tabName);
    choose("scan", "seg");
    const QString before = storeAndRead("seg").record;
    auto& window = static_cast<QtAppMainWindow&>(shell.window());
    const std::vector<std::pair<const char*, std::function<void()>>> closes = {
        {"the window system's close", [&window] { window.blockedCloseRequest(); }},
        {"Quit Application", [&window] { window.exitRequest(); }},
    };
    for (const auto& [how, close] : closes) {
        SCOPED_TRACE(how);
        stubs->holdFromCall = stubs->calls().size() + 1;
        button("Segment Normal").click();
        ASSERT_TRUE(test::serveUntil([this] { return stubs->isHolding(); }));
        QSignalSpy exits(&window, SIGNAL(exitApplication()));
        {
            krv::test::ScriptedDialogs dialogs;
            dialogs.answerWith(QMessageBox::No);
            close();
            ASSERT_EQ(dialogs.questions().size(), 1u);
            const krv::UserDialogs::Question& question = dialogs.questions().front();
            EXPECT_EQ(question.title, "Quit During the Segmentation?");
            EXPECT_EQ(question.text, "The segmentation of \"seg\" is running.");
            EXPECT_EQ(question.informativeText, "Quitting aborts the run, and the segmentation stays as it was "
                                                "before it. Abort the segmentation and quit?");
            EXPECT_EQ(question.defaultButton, QMessageBox::No);
        }
        EXPECT_EQ(exits.size(), 0);
        EXPECT_TRUE(stubs->isHolding()) << "No keeps the run going";
        EXPECT_TRUE(dialog().isVisible());

        krv::test::ScriptedDialogs dialogs;
        dialogs.answerWith(QMessageBox::Yes);
        close();
        EXPECT_EQ(dialogs.questions().size(), 1u) << "no second question";
        EXPECT_EQ(exits.size(), 1);
        EXPECT_EQ(stubs->inStep, 0) << "quit once the step has stopped";
        EXPECT_EQ(storeAndRead("seg").record, before);
        forgetQuit();
        // No box tells the abort that the user chose with the quit.
        QTest::qWait(700);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        stubs->holdFromCall = -1;
    }
}

// Two closes of the main window during a run, the second while the question
// of the first is open (a real box, whose event loop hands the second on, as
// the window system's close under the progress dialog comes queued): one
// question, and its No keeps the run going.
TEST_F(AutoSegmentationTab, TwoClosesDuringARunBringOneQuestion)
{
    const OCTScanPtr scan = volume("scan");
    study.addSegmentation(scan, "seg");
    activate(tabName);
    choose("scan", "seg");
    auto& window = static_cast<QtAppMainWindow&>(shell.window());
    stubs->holdFromCall = stubs->calls().size() + 1;
    button("Segment Normal").click();
    ASSERT_TRUE(test::serveUntil([this] { return stubs->isHolding(); }));
    QSignalSpy exits(&window, SIGNAL(exitApplication()));
    int boxesAfterSecondClose = 0;
    ModalDriver driver;
    driver.thenOnMessageBox([&](QWidget* box) {
        QMetaObject::invokeMethod(&window, "blockedCloseRequest", Qt::QueuedConnection);
        QTest::qWait(300);
        boxesAfterSecondClose = ModalDriver::shownMessageBoxes();
        ModalDriver::click(box, QMessageBox::No);
    });

    window.blockedCloseRequest();

    EXPECT_EQ(driver.pending(), 0);
    EXPECT_EQ(boxesAfterSecondClose, 1) << "one question at a time";
    EXPECT_EQ(exits.size(), 0);
    EXPECT_TRUE(stubs->isHolding()) << "No keeps the run going";
    EXPECT_EQ(ModalDriver::shownMessageBoxes(), 0);
    buttonWithText(dialog(), "Abort Segmentation")->click();
    ModalDriver aborted;
    aborted.thenOnMessageBox(ModalDriver::clicking(QMessageBox::Ok));
    EXPECT_TRUE(test::serveUntil([&] { return aborted.pending() == 0 && panel().isEnabled(); }));
    stubs->holdFromCall = -1;
}

// The run ends while the quit question is open (a real box, whose event
// loop lets the worker's end come in): the answer acts on the run as the
// question found it. No lets the end be told as usual, its result shown and
// kept; Yes quits as the question said, the segmentation stored as it was
// before the run: nothing of the run is handed over.
TEST_F(AutoSegmentationTab, ARunThatEndsWhileTheQuitQuestionIsOpenIsHandedOverOnlyAfterNo)
{
    const OCTScanPtr scan = volume("scan");
    study.addSegmentation(scan, "seg");
    activate(tabName);
    choose("scan", "seg");
    auto& window = static_cast<QtAppMainWindow&>(shell.window());
    for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        SCOPED_TRACE(answer == QMessageBox::Yes ? "Yes" : "No");
        const QString before = storeAndRead("seg").record;
        const int first = stubs->calls().size();
        stubs->behaveFromCall = first;
        stubs->behaviour = StubBehaviour::Gated;
        // Each run writes its own rows.
        stubs->layered = true;
        stubs->rowShift = answer == QMessageBox::No ? 1 : 3;
        stubs->closeGate();
        button("Segment Normal").click();
        ASSERT_TRUE(test::serveUntil([this] { return stubs->inStep == 1; }));
        QSignalSpy exits(&window, SIGNAL(exitApplication()));
        ModalDriver driver;
        driver.thenOnMessageBox([&](QWidget* box) {
            stubs->openGate();
            // The worker leaves the run's last step, and the run's end
            // comes to the question's event loop.
            EXPECT_TRUE(test::serveUntil([&] { return stubs->calls().size() == first + 4 && stubs->inStep == 0; }));
            QTest::qWait(300);
            ModalDriver::click(box, answer);
        });

        window.blockedCloseRequest();

        EXPECT_EQ(driver.pending(), 0);
        if (answer == QMessageBox::No) {
            EXPECT_EQ(exits.size(), 0);
            EXPECT_TRUE(test::serveUntil([&] { return panel().isEnabled() && !dialog().isVisible(); }));
            EXPECT_FALSE(shown().isEmpty()) << "the result is shown";
            EXPECT_NE(storeAndRead("seg").record, before) << "and kept";
            continue;
        }
        EXPECT_EQ(exits.size(), 1);
        EXPECT_EQ(storeAndRead("seg").record, before) << "nothing of the run abandoned is stored";
        forgetQuit();
        // No box tells the abort that the user chose with the quit.
        QTest::qWait(700);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

// A box, once it has been on the screen for a moment, pictured with all
// that the screen shows (the window and the progress dialog behind it),
// named after what it shows and the screen's size; closed with button.
ModalDriver::Action picturingScreenThenClicking(const char* what, QMessageBox::StandardButton button)
{
    const QSize screen = QGuiApplication::primaryScreen()->size();
    const QString name = QString("%1-%2x%3.png").arg(what).arg(screen.width()).arg(screen.height());
    return [name, button](QWidget* box) {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(box, krv::test::patienceMs));
        QTest::qWait(300);
        EXPECT_TRUE(krv::test::saveScreenScreenshot(name)) << name.toStdString();
        ModalDriver::click(box, button);
    };
}

// The question of the main window's close during a run and the box of an
// aborted run, over the window sized to the screen the test runs on (under
// a real X server, KRV_SCREENSHOT_DIR naming the folder).
TEST_F(AutoSegmentationTab, ScreenshotsOfTheQuitQuestionAndTheAbortBox)
{
    if (krv::test::screenshotFolder().isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the pictures";
    shell.window().resize(QGuiApplication::primaryScreen()->availableSize());
    shell.window().move(0, 0);
    const OCTScanPtr scan = volume("macula", 8, 128, 192);
    study.addSegmentation(scan, "Segment_2014_05_12_14_30_1");
    activate(tabName);
    choose("macula", "Segment_2014_05_12_14_30_1");
    stubs->layered = true;
    run("Segment Normal");
    stubs->holdFromCall = stubs->calls().size() + 1;
    button("Segment Normal").click();
    ASSERT_TRUE(test::serveUntil([this] { return stubs->isHolding(); }));
    {
        ModalDriver driver;
        driver.thenOnMessageBox(picturingScreenThenClicking("segmentation-quit-question", QMessageBox::No));
        static_cast<QtAppMainWindow&>(shell.window()).blockedCloseRequest();
        EXPECT_EQ(driver.pending(), 0);
    }
    ModalDriver driver;
    driver.thenOnMessageBox(picturingScreenThenClicking("segmentation-aborted", QMessageBox::Ok));
    buttonWithText(dialog(), "Abort Segmentation")->click();
    EXPECT_TRUE(test::serveUntil([&] { return driver.pending() == 0 && panel().isEnabled(); }));
}

} // namespace
} // namespace krv::oct
