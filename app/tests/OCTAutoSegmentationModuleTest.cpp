// The automatic segmentation tab with a worker whose steps record their
// calls and follow the test's orders: the layout, which buttons a scan and a
// segmentation allow, the steps and parameters of each protocol and of the
// test panel, failures and aborts of a run.

#include "OCTAutoSegmentationModule.h"

#include "OCTTabFixture.h"

#include "view/OCTScanControlWidget.h"
#include "view/OCTSegmentationViewerWidget.h"
#include "view/SegUpdateDialog.h"

#include "AppBase/QtAppMainWindow.h"
#include "Base/Settings.h"
#include "ListRows.h"
#include "ModalDriver.h"
#include "QtPrinters.h"
#include "ShownLayers.h"
#include "StubSegWorker.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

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
         {{"Coarse", {}}, {"ILMFine", {false, false}}, {"RPEHumanHealthy", {}}, {"InnerHumanHealthy", {}}}},
        {"Segment Normal", true, false,
         {{"Coarse", {}}, {"ILMFine", {true, false}}, {"RPEHumanHealthy", {}}, {"InnerHumanHealthy", {}}}},
        {"Segment Drusen", false, true,
         {{"Coarse", {}},
          {"ILMFine", {false, true}},
          {"BMFine", {}},
          {"ISeIRPEFineDrusen", {}},
          {"InnerHumanHealthy", {}}}},
        {"Segment Mouse", true, true, QList<StepCall>({{"Coarse", {}}, {"ILMFine", {true, true}}}) + mouseTail},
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
                                               {"ILMFine", {false, false}},
                                               {"PEFineConstant", {70.5f, 0.25f, 70.5f, 0.25f}}}));
}

TEST_F(AutoSegmentationTab, AFailedRunShowsItsReasonAndThenWhatItWroteBeforeItFailed)
{
    const OCTScanPtr scan = volume("scan");
    study.addSegmentation(scan, "seg");
    activate(tabName);
    choose("scan", "seg");
    stubs->behaveFromCall = 2;
    stubs->behaviour = StubBehaviour::ThrowOther;

    ModalDriver driver;
    QString seen;
    QStringList shownAtTheBox;
    // The run's progress window may come up before the failure does.
    driver.thenOnMessageBox([&](QWidget* box) {
        seen = box->windowTitle() + " / " + ModalDriver::messageText(box);
        shownAtTheBox = shown();
        ModalDriver::click(box, QMessageBox::Ok);
    });
    run("Segment Normal");
    EXPECT_EQ(seen, "Segmentation Failure:  / Could not segment RPEHumanHealthy.\nUnknown error.");
    EXPECT_TRUE(shownAtTheBox.isEmpty());
    // Coarse and fine ILM steps wrote their layer before the third failed.
    EXPECT_EQ(stubs->calls().size(), 3);
    EXPECT_EQ(shown(), QStringList({"ILM"}));
    EXPECT_EQ(enabled(exportControls), "+++++");
    EXPECT_TRUE(test::serveUntil([this] { return !dialog().isVisible(); }));
}

// The abort is said at once, while the step at work still writes; the tab
// shows the segmentation only once the worker has let go of it, and the
// next run works.
TEST_F(AutoSegmentationTab, AnAbortedRunIsShownOnlyOnceTheWorkerHasLetGoOfTheSegmentation)
{
    const OCTScanPtr scan = volume("scan");
    study.addSegmentation(scan, "seg");
    activate(tabName);
    choose("scan", "seg");
    stubs->behaviour = StubBehaviour::Deaf;
    stubs->closeGate();

    button("Segment Normal").click();
    ASSERT_TRUE(test::serveUntil([this] { return dialog().isVisible(); }));
    ModalDriver driver;
    QStringList seen;
    driver.then(test::recordingBox(seen));
    buttonWithText(dialog(), "Abort Segmentation")->click();
    EXPECT_EQ(seen, QStringList({"Segmentation Failure:  / Segmentation was aborted."}));

    // The step works on: nothing may read the segmentation, nobody may
    // change it.
    QTest::qWait(100);
    EXPECT_EQ(stubs->inStep, 1);
    EXPECT_TRUE(shown().isEmpty());
    EXPECT_FALSE(panel().isEnabled());
    EXPECT_FALSE(view().isEnabled());

    stubs->openGate();
    ASSERT_TRUE(test::serveUntil([this] { return panel().isEnabled(); }));
    EXPECT_EQ(stubs->inStep, 0);
    EXPECT_EQ(shown(), QStringList({"ILM"}));
    EXPECT_EQ(stubs->calls().size(), 1);

    stubs->behaviour = StubBehaviour::Succeed;
    run("Segment Drusen");
    EXPECT_EQ(stubs->calls().size(), 6);
    EXPECT_EQ(shown(), QStringList({"ILM"}));
}

// Escape on the progress dialog aborts the run as its button does, and the
// dialog stays until the abort's pause is over. A store of the patient
// while the aborted step still writes (a row changed in the patient
// manager, say) waits until the worker has let go of the segmentation and
// keeps what the step wrote, as the tab then shows it.
TEST_F(AutoSegmentationTab, EscapeAbortsTheRunAndAStoreWhileTheStepWritesOnKeepsWhatItWrote)
{
    const OCTScanPtr scan = volume("scan");
    study.addSegmentation(scan, "seg");
    activate(tabName);
    choose("scan", "seg");
    stubs->behaviour = StubBehaviour::Deaf;
    stubs->closeGate();

    button("Segment Normal").click();
    ASSERT_TRUE(test::serveUntil([this] { return dialog().isVisible(); }));
    ModalDriver driver;
    QStringList seen;
    driver.then(test::recordingBox(seen));
    QTest::keyClick(&dialog(), Qt::Key_Escape);
    EXPECT_EQ(seen, QStringList({"Segmentation Failure:  / Segmentation was aborted."}));
    EXPECT_TRUE(dialog().isVisible());
    EXPECT_EQ(stubs->inStep, 1);

    // The gate opens only well after the store has begun, so that a store
    // that does not wait finds the step still at work.
    std::thread opener([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stubs->openGate();
    });
    study.reload();
    opener.join();
    const OCTScanSegPtr stored(study.study()->getProcessData("seg"));
    ASSERT_TRUE(stored);
    QStringList layers;
    for (const LayerNamePtr& name : stored->getAllLayerNames())
        layers << name->getId();
    EXPECT_EQ(layers, QStringList({"ILM"}));
    EXPECT_TRUE(test::serveUntil([this] { return panel().isEnabled() && !dialog().isVisible(); }));
    EXPECT_EQ(stubs->calls().size(), 1);
}

} // namespace
} // namespace krv::oct
