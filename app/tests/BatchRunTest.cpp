#include "BatchModuleFixture.h"

#include "data/LayerName.h"

#include "BatchLogView.h"
#include "OCTBatchImport.h"
#include "Patience.h"
#include "RepositoryPatients.h"

#include "FileBytes.h"
#include "GuiTestSession.h"
#include "ModalDriver.h"
#include "Screenshots.h"
#include "ScriptedDialogs.h"
#include "krvBase/QtStreamOperators.h"

#include "AppBase/AppBase.h"
#include "AppBase/QtAppMainWindow.h"
#include "Base/Clock.h"
#include "Data/Study.h"
#include "IO/DataIOManager.h"
#include "IO/LockFile.h"
#include "PatientFiles.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <functional>
#include <vector>

namespace krv::oct::test {
namespace {

using BatchRunTest = BatchModuleTest;

// Ends the event loops that a quit has asked to end, so that the next one
// runs: the program's own loop is not running in the tests.
void forgetQuit()
{
    QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

const QList<StepCall> healthySteps = {
    {"Coarse", {}}, {"ILMFine", {true, false, false}}, {"RPEHumanHealthy", {}}, {"InnerHumanHealthy", {}}};

QList<const OCTScanSegmentation*> repeated(const OCTScanSegmentation* target, int times)
{
    QList<const OCTScanSegmentation*> list;
    for (int i = 0; i < times; ++i)
        list << target;
    return list;
}

// The segmentations of a stored patient's studies.
QList<OCTScanSegPtr> segmentationsOf(const DataPointer<Patient>& patient)
{
    QList<OCTScanSegPtr> segmentations;
    for (Data* child : patient->getAllStudies()) {
        std::vector<Data*> items;
        DataPointer<Study>(child)->getAllProcessData(items);
        for (Data* item : items)
            segmentations << OCTScanSegPtr(item);
    }
    return segmentations;
}

// The stored patient of that name.
DataPointer<Patient> storedPatient(const QString& name)
{
    for (const DataPointer<Patient>& patient : storedPatients()) {
        if (patient->getName() == name)
            return patient;
    }
    ADD_FAILURE() << "no stored patient " << name.toStdString();
    return DataPointer<Patient>();
}

class BatchRunOfThree : public BatchRunTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(importExports({{"Ann", "One", {1961, 1, 1}, "1"},
                                               {"Ben", "Two", {1962, 2, 2}, "2"},
                                               {"Cy", "Three", {1963, 3, 3}, "3"}}));
        // Rows follow the repository's listing; the tests go by name.
        ASSERT_EQ(rows().size(), 3) << rows().join('\n').toStdString();
        for (int row = 0; row < 3; ++row)
            names << rows().at(row).section(" | ", 0, 0);
    }

    int rowOf(const QString& name) const { return names.indexOf(name); }

    QStringList names;
};

TEST_F(BatchRunOfThree, EveryCheckedScanGetsItsSegmentationStoredWithItsPatient)
{
    for (int row = 0; row < 3; ++row)
        checkRow(row);
    startRun();
    ASSERT_TRUE(waitForRunEnd());

    const QStringList lines = nonEmptyLog();
    EXPECT_EQ(lines.filter(QRegularExpression("^(green|red): ")),
              QStringList({"green: Segmentation success for patient " + names.at(0),
                           "green: Segmentation success for patient " + names.at(1),
                           "green: Segmentation success for patient " + names.at(2),
                           "green: Finished batch-segmenting OCT scans"}));
    // Each scan's status texts leave their marks before its outcome.
    const QRegularExpression marks("^black: \\.+$");
    for (int i = 0; i < 3; ++i) {
        const int outcome = lines.indexOf("green: Segmentation success for patient " + names.at(i));
        ASSERT_GE(outcome, 1);
        EXPECT_TRUE(marks.match(lines.at(outcome - 1)).hasMatch()) << lines.at(outcome - 1);
    }

    const QList<StepCall> calls = stubs().calls();
    EXPECT_EQ(calls, healthySteps + healthySteps + healthySteps);
    const QList<const OCTScanSegmentation*> targets = stubs().targets();
    ASSERT_EQ(targets.size(), 12);
    for (int scan = 0; scan < 3; ++scan)
        EXPECT_EQ(targets.mid(scan * 4, 4), repeated(targets.at(scan * 4), 4));

    const QRegularExpression name("^Segment_\\d{4}_\\d{2}_\\d{2}_\\d{2}_\\d{2}_1$");
    for (const QString& patientName : names) {
        SCOPED_TRACE(patientName.toStdString());
        const QList<OCTScanSegPtr> stored = segmentationsOf(storedPatient(patientName));
        ASSERT_EQ(stored.size(), 1);
        EXPECT_TRUE(name.match(stored.first()->getId()).hasMatch()) << stored.first()->getId().toStdString();
        stored.first()->ensureInitialized();
        EXPECT_TRUE(stored.first()->getAllLayerNames().contains(LayerName::getLayerNameById("ILM")));
    }
    for (const QString& row : rows())
        EXPECT_TRUE(row.endsWith("| unchecked")) << row;
}

TEST_F(BatchRunOfThree, TheKeyboardTicksRowsOfTheTableAndLeavesItForStartSegmentation)
{
    QWidget* window = module().getMainWidget()->window();
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, krv::test::patienceMs));
    const auto press = [](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    };
    auto* tabBar = window->findChild<QTabBar*>();
    ASSERT_NE(tabBar, nullptr);
    tabBar->setFocus(Qt::TabFocusReason);

    // Tab enters the table at its first row; the arrows choose a row, Space
    // ticks and clears its box, and the keyboard stays with the table.
    press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), &table());
    for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Space, Qt::Key_Up, Qt::Key_Space, Qt::Key_Space, Qt::Key_Down,
                              Qt::Key_Down, Qt::Key_Space})
        press(key);
    EXPECT_EQ(QApplication::focusWidget(), &table());
    QStringList ticked;
    for (const QString& row : rows())
        ticked << row.section(" | ", -1);
    EXPECT_EQ(ticked, QStringList({"unchecked", "checked", "checked"}));

    // One Tab leaves the table, and Shift+Tab goes back into it and once
    // more out of it.
    press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget()->objectName(), "studyName");
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), &table());
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), tabBar);

    // On to "Start Segmentation", which Space presses.
    for (int tab = 0; tab < 12 && QApplication::focusWidget()->objectName() != "segmentButton"; ++tab)
        press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget()->objectName(), "segmentButton");
    press(Qt::Key_Space);
    ASSERT_TRUE(waitForRunEnd());
    EXPECT_EQ(nonEmptyLog().filter(QRegularExpression("^green: Segmentation success")),
              QStringList({"green: Segmentation success for patient " + names.at(1),
                           "green: Segmentation success for patient " + names.at(2)}));
}

TEST_F(BatchRunOfThree, CancellingDuringTheSecondScanStopsItCleanlyAndSegmentsNothingMore)
{
    for (int row = 0; row < 3; ++row)
        checkRow(row);
    // The second scan's first step runs until it is aborted.
    stubs().holdFromCall = 4;
    startRun();
    ASSERT_TRUE(waitFor([this] { return stubs().isHolding(); }));
    runDialog()->findChild<QPushButton*>()->click();

    // The run has ended with the worker idle: nothing of the aborted scan
    // runs any more.
    EXPECT_FALSE(stubs().isHolding());
    EXPECT_FALSE(runDialog()->isVisible());
    QThread::msleep(20);
    waitFor([] { return false; }, 50);
    EXPECT_EQ(stubs().calls().size(), 5);

    const QStringList lines = nonEmptyLog();
    EXPECT_EQ(lines.filter("green: Segmentation success").size(), 1);
    EXPECT_EQ(lines.filter(QRegularExpression("^red: ")).size(), 0) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains("black: Segmentation aborted for patient " + names.at(1) + ": nothing of it is kept."))
        << lines.join('\n').toStdString();
    EXPECT_FALSE(lines.contains("green: Finished batch-segmenting OCT scans"));
    EXPECT_EQ(segmentationsOf(storedPatient(names.at(0))).size(), 1);
    EXPECT_EQ(segmentationsOf(storedPatient(names.at(1))).size(), 0);
    EXPECT_EQ(segmentationsOf(storedPatient(names.at(2))).size(), 0);
    for (const QString& row : rows())
        EXPECT_TRUE(row.endsWith("| unchecked")) << row;

    // The next run segments only the row checked then, and none of the
    // aborted scan's steps runs on its segmentation.
    stubs().holdFromCall = -1;
    checkRow(rowOf(names.at(2)));
    startRun();
    ASSERT_TRUE(waitForRunEnd());
    EXPECT_EQ(stubs().calls().mid(5), healthySteps);
    const QList<OCTScanSegPtr> third = segmentationsOf(storedPatient(names.at(2)));
    ASSERT_EQ(third.size(), 1);
    const QList<const OCTScanSegmentation*> targets = stubs().targets().mid(5);
    EXPECT_EQ(targets, repeated(targets.first(), 4));
    EXPECT_EQ(nonEmptyLog().filter(QRegularExpression("^green: ")).size(), 2);
}

TEST_F(BatchRunOfThree, AScanThatCannotBeLoadedOrSegmentedFailsAloneAndTheRunGoesOn)
{
    // The first scan's export is gone; the steps of the others fail.
    const QString xml = storedPatient(names.at(0))
                            ->getStudy("DefaultStudy")
                            ->getData("_1")
                            ->getUri("OCTScanURI")
                            .path(QUrl::FullyDecoded);
    const QString copy = QFileInfo(xml).absolutePath();
    ASSERT_TRUE(QDir(copy).removeRecursively());
    stubs().behaviour = StubBehaviour::ThrowOther;
    for (int row = 0; row < 3; ++row)
        checkRow(row);
    startRun();
    ASSERT_TRUE(waitForRunEnd());

    const QStringList errors = nonEmptyLog().filter(QRegularExpression("^red: Segmentation error"));
    ASSERT_EQ(errors.size(), 3) << nonEmptyLog().join('\n').toStdString();
    EXPECT_TRUE(errors.at(0).startsWith("red: Segmentation error for patient " + names.at(0)
                                        + ". Reason: app/src/OCTBatchProcessModule.cpp::krv::oct::OCTBatchProcessModule::"
                                          "startSegmentingNextOCT: Could not load OCT for patient "
                                        + names.at(0) + ". Reason: "))
        << errors.at(0).toStdString();
    // In plain words, naming the file.
    EXPECT_TRUE(errors.at(0).endsWith("The OCT cannot be loaded: the export file " + xml
                                      + " is missing: it was removed or moved after the scan was imported."))
        << errors.at(0).toStdString();
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(errors.at(i), "red: Segmentation error for patient " + names.at(i) + ". Reason: Could not segment Coarse.");
    }
    // Status texts of the last scan's stopped steps may still add marks.
    const QStringList successes = nonEmptyLog().filter(QRegularExpression("^green: "));
    ASSERT_EQ(successes.size(), 1);
    EXPECT_TRUE(successes.first().startsWith("green: Finished batch-segmenting OCT scans")) << successes.first();
    // Failed scans are not stored with their patients.
    for (const QString& patientName : names)
        EXPECT_TRUE(segmentationsOf(storedPatient(patientName)).isEmpty()) << patientName.toStdString();
}

TEST_F(BatchRunTest, TheCheckedProtocolAndMasksDecideTheStepsOfEveryScan)
{
    importExports({ExportSpec()});
    const struct
    {
        const char* protocol;
        bool etdrs;
        bool center;
        QList<StepCall> steps;
    } cases[] = {
        {"Healthy", true, false, healthySteps},
        {"Drusen",
         false,
         true,
         {{"Coarse", {}}, {"ILMFine", {false, true, false}}, {"BMFine", {}}, {"ISeIRPEFineDrusen", {}}, {"InnerHumanHealthy", {}}}},
        {"Mouse",
         true,
         true,
         {{"Coarse", {}},
          {"ILMFine", {true, true, true}},
          {"PEFineConstant", {78.0f, 0.2f, 117.0f, 0.1f}},
          {"InnerFineConstant", {19.5f, 0.03f, 50.7f, 0.03f, 39.0f, 0.03f, 85.8f, 0.03f, 7.8f, 156.0f, 7.8f, 156.0f}}}},
    };
    QWidget* widget = module().getMainWidget();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.protocol);
        for (QRadioButton* button : widget->findChildren<QRadioButton*>()) {
            if (button->text() == c.protocol)
                button->setChecked(true);
        }
        for (QCheckBox* box : widget->findChildren<QCheckBox*>()) {
            if (box->text() == "Use ETDRS Mask")
                box->setChecked(c.etdrs);
            if (box->text() == "Use Center Mask (ONH)")
                box->setChecked(c.center);
        }
        const int before = stubs().calls().size();
        checkRow(0);
        startRun();
        ASSERT_TRUE(waitForRunEnd());
        EXPECT_EQ(stubs().calls().mid(before), c.steps);
    }
}

TEST_F(BatchRunTest, WithNoRowCheckedTheRunEndsAtOnce)
{
    importExports({ExportSpec()});
    startRun();

    EXPECT_FALSE(runDialog()->isVisible());
    EXPECT_EQ(logText(), "\nFinished batch-segmenting OCT scans");
    waitFor([] { return false; }, 50);
    EXPECT_TRUE(stubs().calls().isEmpty());
}

// The bar counts the scans that have ended and is full when the last one
// ends; then the dialog is gone for good. A run shorter than the dialog's
// minimum duration used to leave the dialog's own timer running, which
// showed the closed dialog again, modal and part full, over the idle tab.
TEST_F(BatchRunTest, TheProgressDialogFillsUpAndIsGoneAfterTheRun)
{
    importExports({{"Jane", "Doe", {1961, 4, 23}, "1"}, {"Jane", "Doe", {1961, 4, 23}, "2"}});
    const struct
    {
        const char* run;
        int scans;
        int minimumDuration;
    } cases[] = {
        {"two scans, shorter than the minimum duration", 2, 700},
        {"one scan, shorter than the minimum duration", 1, 700},
        {"two scans, longer than the minimum duration", 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.run);
        for (int row = 0; row < c.scans; ++row)
            checkRow(row);
        startRun();
        const QPointer<QProgressDialog> dialog = runDialog();
        ASSERT_FALSE(dialog.isNull());
        // The first scan has started at 0; what the bar shows from now on.
        QList<int> values;
        QObject::connect(dialog->findChild<QProgressBar*>(), &QProgressBar::valueChanged,
                         [&values](int value) { values << value; });
        // Counted from the first scan's start, as the default is.
        dialog->setMinimumDuration(c.minimumDuration);
        ASSERT_TRUE(waitForRunEnd());

        QList<int> ended;
        for (int scan = 1; scan <= c.scans; ++scan)
            ended << scan;
        EXPECT_EQ(values, ended);
        const auto shown = [] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (qobject_cast<QProgressDialog*>(window) && window->isVisible())
                    return true;
            }
            return QApplication::activeModalWidget() != nullptr;
        };
        // Well past the minimum duration nothing has come back.
        EXPECT_FALSE(waitFor(shown, c.minimumDuration + 700));
        EXPECT_EQ(nonEmptyLog().last(), "green: Finished batch-segmenting OCT scans");
    }
}

TEST_F(BatchRunTest, ScansOfOneStudySegmentedInOneMinuteGetTheNextFreeNumbers)
{
    krv::Clock::setFixedTime(QDateTime(QDate(2014, 5, 12), QTime(14, 30, 10)));
    importExports({{"Jane", "Doe", {1961, 4, 23}, "1"}, {"Jane", "Doe", {1961, 4, 23}, "2"}});
    checkRow(0);
    checkRow(1);
    startRun();
    ASSERT_TRUE(waitForRunEnd());

    QStringList ids;
    for (const OCTScanSegPtr& segmentation : segmentationsOf(storedPatient("Jane Doe")))
        ids << segmentation->getId();
    ids.sort();
    EXPECT_EQ(ids, QStringList({"Segment_2014_05_12_14_30_1", "Segment_2014_05_12_14_30_2"}));
}

TEST_F(BatchRunTest, AScanOfTheCurrentPatientIsSegmentedOnTheCurrentPatientObject)
{
    importExports({ExportSpec()});
    const DataPointer<Patient> current = storedPatients().first();
    AppBase::setCurrentPatient(current);
    module().activate();
    checkRow(0);
    startRun();
    ASSERT_TRUE(waitForRunEnd());

    const QList<OCTScanSegPtr> held = segmentationsOf(current);
    ASSERT_EQ(held.size(), 1);
    // The steps wrote the run's own copy, handed over whole at the end.
    const QList<const OCTScanSegmentation*> targets = stubs().targets();
    EXPECT_EQ(targets, repeated(targets.first(), 4));
    EXPECT_NE(targets.first(), held.first().get());
    // The run let go of the scan's pixels it had decoded.
    held.first()->getOCTScan()->ensureLoaded();
    EXPECT_TRUE(held.first()->getAllLayerNames().contains(LayerName::getLayerNameById("ILM")));
    EXPECT_EQ(segmentationsOf(storedPatient("Jane Doe")).size(), 1);
}

// An abort of the run at each step of a scan of the open patient, which an
// earlier run segmented: the open patient gets no new segmentation, and a
// store and a read give its one segmentation byte for byte as before, every
// boundary in order. The abort is logged as such, not as an error.
TEST_F(BatchRunTest, AnAbortAtAnyStepLeavesTheOpenPatientsSegmentationsAsTheyWere)
{
    importExports({ExportSpec()});
    const DataPointer<Patient> current = storedPatients().first();
    AppBase::setCurrentPatient(current);
    module().activate();
    stubs().layered = true;
    checkRow(0);
    startRun();
    ASSERT_TRUE(waitForRunEnd());
    const QList<OCTScanSegPtr> earlier = segmentationsOf(storedPatient("Jane Doe"));
    ASSERT_EQ(earlier.size(), 1);
    const QString id = earlier.first()->getId();
    const QString record = earlier.first()->toBase64String();
    ASSERT_EQ(misorderedAScans(*earlier.first()), 0);

    stubs().rowShift = 10;
    for (int step = 0; step < 4; ++step) {
        SCOPED_TRACE("step " + std::to_string(step + 1));
        const int at = stubs().calls().size() + step;
        stubs().holdFromCall = at;
        checkRow(0);
        startRun();
        ASSERT_TRUE(waitFor([&] { return stubs().isHolding() && stubs().calls().size() == at + 1; }));
        runDialog()->findChild<QPushButton*>()->click();
        ASSERT_TRUE(waitForRunEnd());
        EXPECT_TRUE(nonEmptyLog().contains("black: Segmentation aborted for patient Jane Doe: nothing of it is kept."))
            << nonEmptyLog().join('\n').toStdString();
        EXPECT_TRUE(nonEmptyLog().filter(QRegularExpression("^red: ")).isEmpty());

        ASSERT_EQ(DataIOManager::storePatient(current), CaError::nullError);
        const QList<OCTScanSegPtr> here = segmentationsOf(current);
        ASSERT_EQ(here.size(), 1);
        EXPECT_EQ(here.first()->getId(), id);
        const QList<OCTScanSegPtr> read = segmentationsOf(storedPatient("Jane Doe"));
        ASSERT_EQ(read.size(), 1);
        EXPECT_EQ(read.first()->getId(), id);
        EXPECT_EQ(read.first()->toBase64String(), record);
        EXPECT_EQ(misorderedAScans(*read.first()), 0);
    }
}

// The main window's close during a batch run, while the run's dialog
// blocks the window, and Quit Application: one question says what quitting
// does. No lets the run go on; Yes ends it as its Cancel does, keeping the
// scans done, and lets the program quit.
TEST_F(BatchRunTest, TheMainWindowsCloseDuringARunAsksWhetherToAbortItAndQuits)
{
    importExports({{"Jane", "Doe", {1961, 4, 23}, "1"}, {"John", "Roe", {1950, 1, 2}, "2"}});
    // Rows follow the repository's listing.
    const QString firstName = rows().at(0).section(" | ", 0, 0);
    const QString secondName = rows().at(1).section(" | ", 0, 0);
    auto* window = qobject_cast<QtAppMainWindow*>(AppBase::instance()->getMainWindow());
    ASSERT_NE(window, nullptr);
    const std::vector<std::pair<const char*, std::function<void()>>> closes = {
        {"the window system's close", [window] { window->blockedCloseRequest(); }},
        {"Quit Application", [window] { window->exitRequest(); }},
    };
    int runs = 0;
    for (const auto& [how, close] : closes) {
        SCOPED_TRACE(how);
        ++runs;
        const int first = stubs().calls().size();
        // The second scan's second step runs until it is aborted.
        stubs().holdFromCall = first + 5;
        checkRow(0);
        checkRow(1);
        startRun();
        ASSERT_TRUE(waitFor([this] { return stubs().isHolding(); }));
        QSignalSpy exits(window, SIGNAL(exitApplication()));
        {
            krv::test::ScriptedDialogs dialogs;
            dialogs.answerWith(QMessageBox::No);
            close();
            ASSERT_EQ(dialogs.questions().size(), 1u);
            const krv::UserDialogs::Question& question = dialogs.questions().front();
            EXPECT_EQ(question.title, "Quit During the Batch Segmentation?");
            EXPECT_EQ(question.text, "The batch segmentation is running: scan 2 of 2.");
            EXPECT_EQ(question.informativeText, "Quitting aborts it: the scans segmented so far are stored, and "
                                                "nothing of the scan at work is kept. Abort the batch segmentation "
                                                "and quit?");
            EXPECT_EQ(question.defaultButton, QMessageBox::No);
        }
        EXPECT_EQ(exits.size(), 0);
        EXPECT_TRUE(stubs().isHolding()) << "No lets the run go on";
        EXPECT_TRUE(runDialog()->isVisible());

        krv::test::ScriptedDialogs dialogs;
        dialogs.answerWith(QMessageBox::Yes);
        close();
        EXPECT_EQ(dialogs.questions().size(), 1u) << "no second question";
        EXPECT_EQ(exits.size(), 1);
        EXPECT_FALSE(stubs().isHolding());
        EXPECT_FALSE(runDialog()->isVisible());
        const QString aborted = "black: Segmentation aborted for patient " + secondName + ": nothing of it is kept.";
        EXPECT_TRUE(nonEmptyLog().contains(aborted));
        EXPECT_EQ(segmentationsOf(storedPatient(firstName)).size(), runs);
        EXPECT_TRUE(segmentationsOf(storedPatient(secondName)).isEmpty());
        forgetQuit();
    }
}

// The scan at work ends while the quit question is open (a real box, whose
// event loop lets the worker's end come in): the answer acts on the run as
// the question found it. No stores that scan's segmentation and goes on
// with the next scan; Yes keeps nothing of it, as the question says, and
// segments no further scan.
TEST_F(BatchRunTest, AScanThatEndsWhileTheQuitQuestionIsOpenIsStoredOnlyAfterNo)
{
    importExports({{"Jane", "Doe", {1961, 4, 23}, "1"}, {"John", "Roe", {1950, 1, 2}, "2"}});
    const QString firstName = rows().at(0).section(" | ", 0, 0);
    const QString secondName = rows().at(1).section(" | ", 0, 0);
    auto* window = qobject_cast<QtAppMainWindow*>(AppBase::instance()->getMainWindow());
    ASSERT_NE(window, nullptr);
    for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        SCOPED_TRACE(answer == QMessageBox::Yes ? "Yes" : "No");
        const int storedBefore = segmentationsOf(storedPatient(firstName)).size();
        const int first = stubs().calls().size();
        stubs().behaveFromCall = first;
        stubs().behaviour = StubBehaviour::Gated;
        stubs().closeGate();
        checkRow(0);
        checkRow(1);
        startRun();
        ASSERT_TRUE(waitFor([this] { return stubs().inStep == 1; }));
        QSignalSpy exits(window, SIGNAL(exitApplication()));
        int stepsWhileOpen = 0;
        krv::test::ModalDriver driver;
        driver.thenOnMessageBox([&](QWidget* box) {
            stubs().openGate();
            // The first scan's last step returns, and its end comes to the
            // question's event loop.
            EXPECT_TRUE(waitFor([&] { return stubs().calls().size() >= first + 4 && stubs().inStep == 0; }));
            QTest::qWait(300);
            stepsWhileOpen = stubs().calls().size() - first;
            krv::test::ModalDriver::click(box, answer);
        });

        window->blockedCloseRequest();

        EXPECT_EQ(driver.pending(), 0);
        EXPECT_EQ(stepsWhileOpen, 4) << "no scan begun under the question";
        if (answer == QMessageBox::No) {
            ASSERT_TRUE(waitForRunEnd());
            EXPECT_EQ(exits.size(), 0);
            EXPECT_EQ(segmentationsOf(storedPatient(firstName)).size(), storedBefore + 1);
            EXPECT_EQ(segmentationsOf(storedPatient(secondName)).size(), 1) << "the run went on";
            stubs().behaviour = StubBehaviour::Succeed;
            continue;
        }
        EXPECT_EQ(exits.size(), 1);
        EXPECT_EQ(stubs().calls().size(), first + 4) << "no further scan";
        EXPECT_EQ(segmentationsOf(storedPatient(firstName)).size(), storedBefore) << "nothing of the scan at work";
        const QString aborted = "black: Segmentation aborted for patient " + firstName + ": nothing of it is kept.";
        EXPECT_TRUE(nonEmptyLog().contains(aborted)) << nonEmptyLog().join('\n').toStdString();
        forgetQuit();
    }
}

// The main window's close during a batch import says why the program stays
// open, and the import goes on.
TEST_F(BatchRunTest, TheMainWindowsCloseDuringAnImportSaysWhyTheProgramStaysOpen)
{
    writeExport("one");
    auto* window = qobject_cast<QtAppMainWindow*>(AppBase::instance()->getMainWindow());
    ASSERT_NE(window, nullptr);
    QSignalSpy exits(window, SIGNAL(exitApplication()));
    QStringList seen;
    krv::test::ModalDriver driver;
    driver.thenOnMessageBox([&seen](QWidget* box) {
        seen << box->windowTitle() + " / " + krv::test::ModalDriver::messageText(box);
        krv::test::ModalDriver::click(box, QMessageBox::Ok);
    });
    bool closed = false;
    {
        const StepObserver observer([&](const char* step) {
            if (closed || QByteArray(step) != scansAdded)
                return;
            closed = true;
            window->blockedCloseRequest();
        });
        importFolder(exportRoot());
    }
    EXPECT_TRUE(closed);
    EXPECT_EQ(seen, QStringList({"Batch Import Under Way / The batch import goes on until it has ended or is "
                                 "cancelled (Cancel in its progress window); quit then."}));
    EXPECT_EQ(exits.size(), 0);
    EXPECT_EQ(rows().size(), 1) << "the import went on";
}

// The question of the main window's close during a batch run, over the
// window sized to the screen the test runs on (under a real X server,
// KRV_SCREENSHOT_DIR naming the folder).
TEST_F(BatchRunTest, ScreenshotOfTheQuitQuestionDuringARun)
{
    if (krv::test::screenshotFolder().isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the pictures";
    importExports({{"Jane", "Doe", {1961, 4, 23}, "1"}, {"John", "Roe", {1950, 1, 2}, "2"}});
    auto* window = qobject_cast<QtAppMainWindow*>(AppBase::instance()->getMainWindow());
    ASSERT_NE(window, nullptr);
    window->resize(QGuiApplication::primaryScreen()->availableSize());
    window->move(0, 0);
    window->show();
    module().activate();
    stubs().holdFromCall = 5;
    checkRow(0);
    checkRow(1);
    startRun();
    ASSERT_TRUE(waitFor([this] { return stubs().isHolding(); }));
    const QSize screen = QGuiApplication::primaryScreen()->size();
    const QString name = QString("batch-quit-question-%1x%2.png").arg(screen.width()).arg(screen.height());
    krv::test::ModalDriver driver;
    driver.thenOnMessageBox([&name](QWidget* box) {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(box, krv::test::patienceMs));
        QTest::qWait(300);
        EXPECT_TRUE(krv::test::saveScreenScreenshot(name)) << name.toStdString();
        krv::test::ModalDriver::click(box, QMessageBox::No);
    });
    window->blockedCloseRequest();
    EXPECT_EQ(driver.pending(), 0);
    runDialog()->findChild<QPushButton*>()->click();
    ASSERT_TRUE(waitForRunEnd());
}

TEST_F(BatchRunTest, AFailedStoreAfterASuccessIsLogged)
{
    importExports({ExportSpec()});
    // A folder where the patient's file was cannot be written as a file.
    const QString file = storedPatients().first()->location().path(QUrl::FullyDecoded);
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QDir().mkdir(file));
    checkRow(0);
    startRun();
    ASSERT_TRUE(waitForRunEnd());

    const QStringList lines = nonEmptyLog();
    const QStringList errors = lines.filter(QRegularExpression("^red: "));
    ASSERT_FALSE(errors.isEmpty()) << lines.join('\n').toStdString();
    EXPECT_TRUE(errors.first().startsWith("red: Could not store patient Jane Doe. Reason: ")) << errors.first();
    EXPECT_TRUE(lines.contains("green: Segmentation success for patient Jane Doe"));
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines.at(lines.size() - 2), "green: Finished batch-segmenting OCT scans");
    // The table built again after the run names what is in the file's place.
    EXPECT_TRUE(lines.last().startsWith("red: The patient file " + file + " cannot be read")) << lines.last();
}

// Another program on the same repository changes or removes a patient
// after the batch tab listed it.
TEST_F(BatchRunTest, APatientThatAnotherProgramStoredMeanwhileIsReadAgainBeforeItsScanIsSegmented)
{
    importExports({ExportSpec(), ExportSpec{"John", "Roe", {1950, 1, 2}, "100"}});
    const DataPointer<Patient> there = storedPatient("Jane Doe");
    auto* study = new Study;
    study->setId("Study_9");
    there->addStudy(study, true);
    ASSERT_EQ(DataIOManager::storePatient(there), CaError::nullError);
    for (int row = 0; row < 2; ++row)
        checkRow(row);
    startRun();
    ASSERT_TRUE(waitForRunEnd());

    const DataPointer<Patient> jane = storedPatient("Jane Doe");
    EXPECT_NE(jane->getStudy("Study_9"), nullptr) << "the other program's study is kept";
    EXPECT_EQ(segmentationsOf(jane).size(), 1) << "and the segmentation stored with it";
    EXPECT_EQ(segmentationsOf(storedPatient("John Roe")).size(), 1);
    const QStringList lines = nonEmptyLog();
    EXPECT_EQ(lines.filter(QRegularExpression("^red: The patient \"Jane Doe\" was changed by another program")).size(),
              1)
        << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains("green: Segmentation success for patient Jane Doe"));
    EXPECT_TRUE(lines.contains("green: Segmentation success for patient John Roe"));
}

TEST_F(BatchRunTest, AScanOfAPatientThatAnotherProgramRemovedIsSkippedAndNotWrittenBack)
{
    importExports({ExportSpec(), ExportSpec{"John", "Roe", {1950, 1, 2}, "100"}});
    const DataPointer<Patient> jane = storedPatient("Jane Doe");
    const QString file = jane->location().path(QUrl::FullyDecoded);
    for (int row = 0; row < 2; ++row)
        checkRow(row);
    ASSERT_TRUE(PatientFiles::remove(jane));
    startRun();
    ASSERT_TRUE(waitForRunEnd());

    EXPECT_FALSE(QFileInfo::exists(file)) << "not written back";
    EXPECT_EQ(patientFiles().size(), 1);
    EXPECT_EQ(segmentationsOf(storedPatient("John Roe")).size(), 1) << "the run went on";
    const QStringList errors = nonEmptyLog().filter(QRegularExpression("^red: "));
    ASSERT_EQ(errors.size(), 3) << nonEmptyLog().join('\n').toStdString();
    EXPECT_TRUE(errors.at(0).startsWith("red: The patient \"Jane Doe\" was removed by another program"));
    EXPECT_EQ(errors.at(1), "red: Nothing had been changed in it here.");
    EXPECT_EQ(errors.at(2), "red: The OCT _4711 of patient Jane Doe is skipped: another program removed it.");
}

// The user has one patient open while a batch run or a batch import reads
// another one again, which another program stored after the batch listed
// it: the copy read again is the batch's own, and the open patient stays
// the one the user has open.
TEST_F(BatchRunTest, APatientThatTheBatchReadsAgainNeverReplacesThePatientOpen)
{
    importExports({ExportSpec(), ExportSpec{"John", "Roe", {1950, 1, 2}, "100"}});
    const DataPointer<Patient> open = storedPatient("John Roe");
    AppBase::setCurrentPatient(open);
    const auto anotherProgramStoresJane = [](const QString& studyId) {
        const DataPointer<Patient> there = storedPatient("Jane Doe");
        auto* study = new Study;
        study->setId(studyId);
        there->addStudy(study, true);
        EXPECT_EQ(DataIOManager::storePatient(there), CaError::nullError);
    };
    const QString changed = "The patient \"Jane Doe\" was changed by another program";

    // The run.
    module().activate();
    ASSERT_NO_FATAL_FAILURE(anotherProgramStoresJane("Study_8"));
    const int janesRow = rows().indexOf(QRegularExpression("^Jane Doe \\|.*"));
    ASSERT_GE(janesRow, 0) << rows().join('\n').toStdString();
    checkRow(janesRow);
    startRun();
    ASSERT_TRUE(waitForRunEnd());
    EXPECT_EQ(logText().count(changed), 1) << logText().toStdString();
    EXPECT_EQ(AppBase::getCurrentPatient(), open) << "after the run";
    EXPECT_EQ(segmentationsOf(storedPatient("Jane Doe")).size(), 1);

    // The import.
    const QString xml = writeExport("later/a", {"Jane", "Doe", {1961, 4, 23}, "2"}).xmlPath;
    BatchLogView log;
    OCTBatchImport import(log, [&anotherProgramStoresJane] {
        const RepositoryPatients listed = RepositoryPatients::load();
        anotherProgramStoresJane("Study_9");
        return listed;
    });
    import.importFile(xml, "DefaultStudy");
    EXPECT_EQ(log.toPlainText().count(changed), 1) << log.toPlainText().toStdString();
    EXPECT_EQ(AppBase::getCurrentPatient(), open) << "after the import";
    EXPECT_EQ(open->getName(), "John Roe");
}

// The open patient holds a study added here when another program stores
// it. The run asks nothing: the copy here is kept as it is, nothing of the
// patient is written or segmented, and quitting later asks what to keep.
TEST_F(BatchRunTest, TheOpenPatientWithChangesHereIsKeptAsItIsWhenAnotherProgramStoredIt)
{
    importExports({ExportSpec(), ExportSpec{"John", "Roe", {1950, 1, 2}, "100"}});
    const DataPointer<Patient> current = storedPatient("Jane Doe");
    AppBase::setCurrentPatient(current);
    auto* local = new Study;
    local->setId("Local");
    current->addStudy(local, true);
    const DataPointer<Patient> there = storedPatient("Jane Doe");
    auto* study = new Study;
    study->setId("Study_9");
    there->addStudy(study, true);
    ASSERT_EQ(DataIOManager::storePatient(there), CaError::nullError);
    const QString file = current->location().path(QUrl::FullyDecoded);
    const QByteArray onDisk = krv::test::bytesOf(file);
    module().activate();
    for (int row = 0; row < 2; ++row)
        checkRow(row);
    krv::test::ScriptedDialogs dialogs;

    startRun();
    ASSERT_TRUE(waitForRunEnd());

    EXPECT_TRUE(dialogs.questions().empty()) << "the run asks nothing";
    EXPECT_EQ(krv::test::bytesOf(file), onDisk) << "the other program's work as it left it";
    EXPECT_EQ(AppBase::getCurrentPatient(), current);
    EXPECT_NE(current->getStudy("Local"), nullptr) << "kept as it is here";
    EXPECT_TRUE(segmentationsOf(current).isEmpty()) << "not segmented into a copy that cannot be stored";
    EXPECT_EQ(segmentationsOf(storedPatient("John Roe")).size(), 1) << "the run went on";
    const QStringList errors = nonEmptyLog().filter(QRegularExpression("^red: "));
    ASSERT_EQ(errors.size(), 3) << nonEmptyLog().join('\n').toStdString();
    EXPECT_TRUE(errors.at(0).startsWith("red: The patient \"Jane Doe\" was changed by another program after this "
                                        "program read it (file " + file + "). It was not stored here, so that the "
                                        "other program's work is kept, and stays open as it is here, with what was "
                                        "changed in it here and not stored:"))
        << errors.at(0);
    EXPECT_EQ(errors.at(1), "red: - the new study \"Local\"");
    EXPECT_EQ(errors.at(2), "red: The OCT _4711 of patient Jane Doe is skipped: the patient is kept as it is here, "
                            "unstored. Whether to keep it or to read the other program's version is asked at its "
                            "next store: when you leave the patient manager, choose another patient or quit.");

    // What the log promised: quitting asks, and No keeps it.
    expectQuitAsksAndNoKeeps(dialogs, current, "- the new study \"Local\"");
    EXPECT_EQ(krv::test::bytesOf(file), onDisk);
}

// Another program stores the open patient while its scan is segmented: the
// copy here keeps the new segmentation, unstored, and is not dropped.
TEST_F(BatchRunTest, TheOpenPatientThatAnotherProgramStoresDuringItsSegmentationKeepsTheNewSegmentation)
{
    importExports({ExportSpec()});
    const DataPointer<Patient> current = storedPatients().first();
    AppBase::setCurrentPatient(current);
    const QString file = current->location().path(QUrl::FullyDecoded);
    module().activate();
    checkRow(0);
    // The success is logged before the patient is stored.
    QByteArray onDisk;
    auto* log = module().getMainWidget()->findChild<BatchLogView*>("logView");
    ASSERT_NE(log, nullptr);
    QObject::connect(log, &QTextEdit::textChanged, log, [&] {
        if (!onDisk.isEmpty() || !log->toPlainText().contains("Segmentation success for patient Jane Doe"))
            return;
        const DataPointer<Patient> there = storedPatient("Jane Doe");
        there->setCisId("changed there");
        ASSERT_EQ(DataIOManager::storePatient(there), CaError::nullError);
        onDisk = krv::test::bytesOf(file);
    });
    krv::test::ScriptedDialogs dialogs;

    startRun();
    ASSERT_TRUE(waitForRunEnd());

    ASSERT_FALSE(onDisk.isEmpty());
    EXPECT_TRUE(dialogs.questions().empty());
    EXPECT_EQ(krv::test::bytesOf(file), onDisk) << "not stored over the other program's work";
    EXPECT_EQ(AppBase::getCurrentPatient(), current);
    EXPECT_EQ(segmentationsOf(current).size(), 1) << "the new segmentation stays here";
    EXPECT_TRUE(segmentationsOf(storedPatient("Jane Doe")).isEmpty());
    const QStringList errors = nonEmptyLog().filter(QRegularExpression("^red: "));
    ASSERT_FALSE(errors.isEmpty()) << nonEmptyLog().join('\n').toStdString();
    EXPECT_TRUE(errors.first().contains("stays open as it is here")) << errors.first();

    // Named by its name, whatever words the program gives its kind.
    expectQuitAsksAndNoKeeps(dialogs, current, " \"Segment_");
}

// The store after a scan gives up waiting for another program's store when
// the user cancels: the log says so in plain words.
TEST_F(BatchRunTest, AStoreWhoseWaitIsCancelledIsLoggedInPlainWords)
{
    importExports({ExportSpec()});
    const QString file = storedPatients().first()->location().path(QUrl::FullyDecoded);
    const QByteArray onDisk = krv::test::bytesOf(file);
    krv::LockFile other(QFileInfo(file).absolutePath(), DataIOManager::storeLockName());
    ASSERT_TRUE(other.lockExclusive(std::chrono::milliseconds(0)));
    // Cancel in the dialog of the wait, once it shows.
    QTimer canceller;
    QObject::connect(&canceller, &QTimer::timeout, [] {
        for (QWidget* widget : QApplication::allWidgets()) {
            auto* wait = qobject_cast<QProgressDialog*>(widget);
            if (wait && wait->isVisible() && wait->windowTitle() == "Waiting for Another Program")
                wait->cancel();
        }
    });
    canceller.start(20);
    checkRow(0);

    startRun();
    ASSERT_TRUE(waitForRunEnd());
    canceller.stop();

    EXPECT_EQ(krv::test::bytesOf(file), onDisk);
    const QStringList errors = nonEmptyLog().filter(QRegularExpression("^red: "));
    ASSERT_EQ(errors.size(), 1) << nonEmptyLog().join('\n').toStdString();
    EXPECT_EQ(errors.first(), "red: You cancelled the wait for another program that is storing patients into the "
                              "same repository folder. Nothing of the patient \"Jane Doe\" was written. The new "
                              "segmentation is not kept: segment the scan again when the other program is done.");
}

// The real steps on three small human retinas: each scan is segmented and
// stored with its layers.
TEST_F(BatchModuleRealWorkerTest, ThreeCheckedScansAreSegmentedAndStored)
{
    krv::test::GuiTestSession::setModalTimeout(krv::test::patienceMs);
    ASSERT_NO_FATAL_FAILURE(importExports({{"Ann", "One", {1961, 1, 1}, "1", true},
                                           {"Ben", "Two", {1962, 2, 2}, "2", true},
                                           {"Cy", "Three", {1963, 3, 3}, "3", true}}));
    for (int row = 0; row < 3; ++row) {
        ASSERT_NO_FATAL_FAILURE(checkRow(row));
    }
    startRun();
    ASSERT_TRUE(waitForRunEnd());

    const QStringList lines = nonEmptyLog();
    EXPECT_EQ(lines.filter("green: Segmentation success for patient ").size(), 3) << lines.join('\n').toStdString();
    for (const QString& patientName : {QString("Ann One"), QString("Ben Two"), QString("Cy Three")}) {
        SCOPED_TRACE(patientName.toStdString());
        const QList<OCTScanSegPtr> stored = segmentationsOf(storedPatient(patientName));
        ASSERT_EQ(stored.size(), 1);
        stored.first()->ensureInitialized();
        const QList<LayerNamePtr> layers = stored.first()->getAllLayerNames();
        for (const char* id : {"ILM", "BM", "GCL", "INL", "ONL"})
            EXPECT_TRUE(layers.contains(LayerName::getLayerNameById(id))) << id;
    }
}

} // namespace
} // namespace krv::oct::test
