// The progress dialog of segmentation runs: what it shows of a run, its
// pauses after a failure and an abort, and the run's single terminal signal.

#include "view/SegUpdateDialog.h"

#include "GeneratedScan.h"

#include "layerSeg/SegInterface.h"

#include "Base/Exception.h"
#include "Patience.h"
#include "StdoutCapture.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace krv::oct {
namespace {

class SegUpdateDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dialog = std::make_unique<SegUpdateDialog>(segInterface);
        status = dialog->findChild<QLabel*>();
        log = dialog->findChild<QTextEdit*>();
        progress = dialog->findChild<QProgressBar*>();
        abortButton = dialog->findChild<QPushButton*>();
        ASSERT_TRUE(status && log && progress && abortButton);
    }

    QStringList logLines() const { return log->toPlainText().split('\n'); }

    // Serves the GUI thread until the dialog is hidden.
    void waitUntilHidden() const
    {
        EXPECT_TRUE(QTest::qWaitFor([this] { return !dialog->isVisible(); }, krv::test::patienceMs));
    }

    // The time from the clock's start until the dialog is hidden. Started
    // before the action that starts the dialog's pause, the clock can only
    // show more than the pause lasted, however slow the machine.
    qint64 msUntilHidden(const QElapsedTimer& sinceBeforeThePause) const
    {
        waitUntilHidden();
        return sinceBeforeThePause.elapsed();
    }

    QSharedPointer<SegInterface> segInterface = QSharedPointer<SegInterface>::create();
    std::unique_ptr<SegUpdateDialog> dialog;
    QLabel* status = nullptr;
    QTextEdit* log = nullptr;
    QProgressBar* progress = nullptr;
    QPushButton* abortButton = nullptr;
};

TEST_F(SegUpdateDialogTest, ARunShowsItsStatusTextsAndHidesOnSuccessAndTheNextRunStartsAfresh)
{
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(dialog->isModal());
    EXPECT_EQ(dialog->windowTitle(), "");
    EXPECT_EQ(abortButton->text(), "Abort Segmentation");
    EXPECT_FALSE(abortButton->isEnabled()) << "no run to abort yet";
    EXPECT_TRUE(log->isReadOnly());
    EXPECT_EQ(log->size(), QSize(400, 300));

    emit segInterface->segmentationStarted();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(status->text(), "Segmenting...");
    for (const char* text : {"first", "second", "third"})
        emit segInterface->statusChanged(text);
    emit segInterface->segmentationProgress(40);
    EXPECT_EQ(progress->value(), 40);
    const std::string output = krv::test::stdoutOf([this] { emit segInterface->segmentationSuccess(); });

    EXPECT_EQ(logLines(), QStringList({"Segmentation started", "first", "second", "third"}));
    EXPECT_EQ(progress->value(), 100);
    EXPECT_EQ(status->text(), "Segmentation success");
    EXPECT_FALSE(dialog->isVisible());
    const std::string prefix = "OCTScan/src/view/SegUpdateDialog.cpp::krv::oct::SegUpdateDialog::segmentationSuccess: ";
    EXPECT_EQ(output, prefix + "s u c c e s s\n" + prefix + "close\n");

    emit segInterface->segmentationStarted();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(abortButton->isEnabled());
    EXPECT_EQ(logLines(), QStringList({"Segmentation started"}));
    EXPECT_EQ(progress->value(), 100) << "kept until the new run's first progress";
    emit segInterface->segmentationSuccess();
}

TEST_F(SegUpdateDialogTest, AFailureIsShownForASecondWhileTheWindowKeepsServingEvents)
{
    emit segInterface->segmentationStarted();
    bool served = false;
    QTimer::singleShot(100, [&served] { served = true; });
    QElapsedTimer clock;
    clock.start();
    emit segInterface->segmentationFailure("no retina found");

    EXPECT_TRUE(dialog->isVisible()) << "the failure returns at once";
    EXPECT_EQ(status->text(), "Segmentation failed:\nno retina found");
    EXPECT_FALSE(abortButton->isEnabled());
    EXPECT_GE(msUntilHidden(clock), 1000);
    EXPECT_TRUE(served);
    EXPECT_EQ(status->text(), "Segmentation failed:\nno retina found") << "kept until the next start";
}

// The abort reaches the interface, and the dialog says so for half a second
// at least and until the step at work has stopped: until the interface's
// release, which may come before or after the half second.
TEST_F(SegUpdateDialogTest, AbortAbortsTheRunAndStaysForHalfASecondAndUntilTheStepAtWorkHasStopped)
{
    for (const bool releasedLate : {true, false}) {
        SCOPED_TRACE(releasedLate ? "released after the half second" : "released at once");
        segInterface->getWatcher()->reset();
        emit segInterface->segmentationStarted();
        QElapsedTimer clock;
        clock.start();
        abortButton->click();
        abortButton->click();

        EXPECT_TRUE(segInterface->getWatcher()->isAborted());
        EXPECT_FALSE(abortButton->isEnabled());
        EXPECT_EQ(status->text(), "Aborting segmentation");
        EXPECT_TRUE(dialog->isVisible()) << "the abort returns at once";
        if (releasedLate) {
            QTest::qWait(700);
            EXPECT_TRUE(dialog->isVisible()) << "the step at work goes on";
            EXPECT_EQ(status->text(), "Aborting segmentation");
            QTest::keyClick(dialog.get(), Qt::Key_Escape);
            EXPECT_TRUE(dialog->isVisible());
        }
        emit segInterface->segmentationReleased();
        EXPECT_GE(msUntilHidden(clock), 500);
        EXPECT_EQ(status->text(), "Aborting segmentation");
    }

    // What still comes from the worker reaches the hidden dialog.
    emit segInterface->statusChanged("late status");
    emit segInterface->segmentationProgress(70);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(logLines().last(), "late status");
    EXPECT_EQ(progress->value(), 70);
}

// An abort from elsewhere (the question of the main window's close) is told
// as the dialog's own.
TEST_F(SegUpdateDialogTest, AnAbortSaidByTheInterfaceIsShownAsTheButtonsIs)
{
    emit segInterface->segmentationStarted();
    emit segInterface->segmentationAborted();
    EXPECT_FALSE(abortButton->isEnabled());
    EXPECT_EQ(status->text(), "Aborting segmentation");
    emit segInterface->segmentationReleased();
    waitUntilHidden();
}

// The window system's request to close the dialog, as its title bar's
// button makes it.
void closeAsTheWindowSystem(QWidget& window)
{
    QCloseEvent close;
    QSpontaneKeyEvent::setSpontaneous(&close);
    QApplication::instance()->notify(window.windowHandle(), &close);
}

// Escape and the window's close cannot take the dialog away from a run
// that goes on: they abort it once, as the button does, and the dialog
// goes after the abort's pause. During the pause after an abort or a
// failure they do nothing.
TEST_F(SegUpdateDialogTest, EscapeAndTheWindowsCloseAbortARunAsTheButtonDoes)
{
    const std::vector<std::pair<const char*, std::function<void()>>> asks = {
        {"Escape", [this] { QTest::keyClick(dialog.get(), Qt::Key_Escape); }},
        {"the window's close", [this] { closeAsTheWindowSystem(*dialog); }},
    };
    for (const auto& [name, ask] : asks) {
        SCOPED_TRACE(name);
        // A new run, as a start of the interface begins it.
        QSignalSpy aborts(segInterface.data(), SIGNAL(segmentationAborted()));
        QSignalSpy finished(dialog.get(), SIGNAL(finished(int)));
        segInterface->start();
        ASSERT_TRUE(dialog->isVisible());
        QElapsedTimer clock;
        clock.start();
        ask();
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(status->text(), "Aborting segmentation");
        EXPECT_FALSE(abortButton->isEnabled());
        ask();
        EXPECT_TRUE(dialog->isVisible()) << "the abort's pause goes on";
        EXPECT_EQ(aborts.size(), 1);
        EXPECT_GE(msUntilHidden(clock), 500);
        EXPECT_EQ(finished.size(), 0);

        QSignalSpy failures(segInterface.data(), SIGNAL(segmentationFailure(QString)));
        emit segInterface->segmentationStarted();
        clock.restart();
        emit segInterface->segmentationFailure("no retina found");
        ask();
        EXPECT_TRUE(dialog->isVisible()) << "the failure's pause goes on";
        EXPECT_GE(msUntilHidden(clock), 1000);
        EXPECT_EQ(aborts.size(), 1);
        EXPECT_EQ(failures.size(), 1);
        EXPECT_EQ(status->text(), "Segmentation failed:\nno retina found");
    }
}

TEST_F(SegUpdateDialogTest, ARunThatStartsDuringAPauseIsNotEndedByIt)
{
    const std::vector<std::pair<const char*, std::function<void()>>> endings = {
        {"failure", [this] { emit segInterface->segmentationFailure("broken"); }},
        {"abort", [this] { abortButton->click(); }},
    };
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.first);
        emit segInterface->segmentationStarted();
        ending.second();
        emit segInterface->segmentationStarted();
        QTest::qWait(1300);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(status->text(), "Segmenting...");
        EXPECT_TRUE(abortButton->isEnabled());
        emit segInterface->segmentationSuccess();
    }
}

TEST_F(SegUpdateDialogTest, OnlyTheLastInterfaceSetReachesTheDialog)
{
    const auto second = QSharedPointer<SegInterface>::create();
    dialog->setSegInterface(second);

    emit segInterface->segmentationStarted();
    EXPECT_FALSE(dialog->isVisible());
    emit second->segmentationStarted();
    EXPECT_TRUE(dialog->isVisible());
    emit second->segmentationSuccess();

    QSignalSpy firstAborts(segInterface.data(), SIGNAL(segmentationAborted()));
    QSignalSpy secondAborts(second.data(), SIGNAL(segmentationAborted()));
    second->start();
    abortButton->click();
    EXPECT_EQ(firstAborts.size(), 0);
    EXPECT_EQ(secondAborts.size(), 1);
    waitUntilHidden();

    EXPECT_THROW(dialog->setSegInterface(QSharedPointer<SegInterface>()), krv::WatchdogException);
    EXPECT_THROW(SegUpdateDialog{QSharedPointer<SegInterface>()}, krv::WatchdogException);
}

TEST_F(SegUpdateDialogTest, ARealRunAbortedMidwayEndsOnceAndTheNextRunSucceeds)
{
    krv::oct::test::GeneratedScan generated(
        krv::oct::test::shapeOf(krv::test::ExportPattern::VolumeHorizontal, 8, 128, 96));
    const OCTScanSegPtr segmentation = generated.segment();
    QSignalSpy successes(segInterface.data(), SIGNAL(segmentationSuccess()));
    QSignalSpy failures(segInterface.data(), SIGNAL(segmentationFailure(QString)));
    QSignalSpy aborts(segInterface.data(), SIGNAL(segmentationAborted()));
    QSignalSpy releases(segInterface.data(), SIGNAL(segmentationReleased()));
    const auto ended = [&] { return successes.size() + failures.size() + aborts.size() > 0; };

    // Aborted as soon as the dialog shows the run's first step at work.
    QObject context;
    bool shown = false;
    QObject::connect(segInterface.data(), &SegInterface::statusChanged, &context, [&](const QString& text) {
        if (text != "Start coarse segmentation")
            return;
        shown = dialog->isVisible();
        abortButton->click();
    });
    const QString before = segmentation->toBase64String();
    segInterface->runHealthyHumanProtocol(segmentation, false, false);
    ASSERT_TRUE(QTest::qWaitFor(ended, krv::test::patienceMs));
    EXPECT_TRUE(shown);
    waitUntilHidden();
    EXPECT_EQ(releases.size(), 1) << "the dialog goes once the step has stopped";
    EXPECT_EQ(successes.size(), 0);
    EXPECT_EQ(failures.size(), 0);
    EXPECT_EQ(aborts.size(), 1);
    EXPECT_EQ(status->text(), "Aborting segmentation");
    EXPECT_EQ(segmentation->toBase64String(), before);

    QObject::disconnect(segInterface.data(), nullptr, &context, nullptr);
    aborts.clear();
    segInterface->start();
    segInterface->segmentCoarse(segmentation);
    ASSERT_TRUE(QTest::qWaitFor(ended, krv::test::patienceMs));
    waitUntilHidden();
    // Anything left of the aborted run would come now.
    QTest::qWait(100);
    EXPECT_EQ(successes.size(), 1);
    EXPECT_EQ(failures.size(), 0);
    EXPECT_EQ(aborts.size(), 0);
    EXPECT_NE(segmentation->toBase64String(), before);
    EXPECT_EQ(status->text(), "Segmentation success");
    EXPECT_EQ(logLines().first(), "Segmentation started");
    EXPECT_EQ(progress->value(), 100);
}

} // namespace
} // namespace krv::oct
