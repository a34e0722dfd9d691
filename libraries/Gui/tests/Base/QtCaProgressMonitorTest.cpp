// The GUI progress monitor: its dialog, counter, cancellation and busy
// cursor.

#include "Base/QtCaProgressMonitor.h"

#include <QAbstractButton>
#include <QApplication>
#include <QProgressDialog>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The tests drive the progress monitor with start, tick, setProgress and end, and read the result
// from its dialog's label and its getters. SetUp attaches a monitor to the fixture's window and
// fetches it through CaProgressMonitor::getInstance, the access point shared with other code, so
// what one test leaves running could reach the next. TearDown therefore ends it. A start with a
// text opens a dialog and counts from zero, while a start without arguments shows only the wait
// cursor.
class ProgressMonitor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QtCaProgressMonitor::attach(&window);
        monitor = dynamic_cast<QtCaProgressMonitor*>(CaProgressMonitor::getInstance());
        ASSERT_NE(monitor, nullptr) << "attach installs the monitor";
    }

    // Some tests have already ended the monitor, so a second end has to be harmless.
    void TearDown() override { monitor->end(); }

    void ticks(int count)
    {
        for (int i = 0; i < count; ++i)
            monitor->tick();
    }

    // Without a dialog the label is an empty string, so a check against it fails instead of
    // following a null pointer.
    QString label() const { return monitor->dialog() ? monitor->dialog()->labelText() : QString(); }

    QWidget window;
    QtCaProgressMonitor* monitor = nullptr;
};

TEST_F(ProgressMonitor, TheCounterFollowsTheTextRightAlignedInTheWidthOfTheMaximum)
{
    struct Case
    {
        int maximum;
        int ticks;
        const char* label;
    };
    // Both numbers are padded to one width, which here equals the base 10 logarithm of the
    // maximum, rounded up, plus one: 100 gives 3, and 120 gives 4. No separator is added, so 10 of
    // 10 touches the text.
    const std::vector<Case> cases = {
        {120, 5, "Copying   5 of  120"},
        {100, 3, "Copying  3 of 100"},
        {1000, 7, "Copying   7 of 1000"},
        {10, 10, "Copying10 of 10"},
        {1, 1, "Copying1 of 1"},
        // A busy indicator has nothing to count against.
        {0, 4, "Copying"},
    };
    for (const Case& c : cases) {
        // After the text come the maximum, whether the user can cancel, whether the counter shows,
        // and how much one tick adds. The previous case's dialog is still open, as start needs no
        // end before it.
        monitor->start(std::string("Copying"), c.maximum, true, true, 1);
        ticks(c.ticks);
        EXPECT_EQ(label(), c.label) << "maximum " << c.maximum;
    }
}

TEST_F(ProgressMonitor, WithoutCounterTheLabelIsTheTextAndTextChangesShowAtOnce)
{
    monitor->start(QString("Loading"), 10, true, false, 1);
    ticks(3);
    EXPECT_EQ(label(), "Loading");
    monitor->setText(QString("Decoding"));
    EXPECT_EQ(label(), "Decoding");
    EXPECT_EQ(monitor->getText(), "Decoding");
    // The three ticks were counted while the counter was hidden. The space before the 3 is padding
    // to the width 2.
    monitor->setShowCounterFlag(true);
    EXPECT_EQ(label(), "Decoding 3 of 10");
}

TEST_F(ProgressMonitor, TicksStopAtTheMaximumButABusyIndicatorKeepsCounting)
{
    monitor->start(std::string("Steps"), 4, true, false, 3);
    // A tick counts while the progress is below the maximum: 0, 3, 6, and then the other three
    // change nothing.
    ticks(5);
    EXPECT_EQ(monitor->getProgress(), 6) << "the step that crosses the maximum counts";
    EXPECT_EQ(monitor->getTotalSteps(), 4);

    monitor->start(std::string("Busy"), 0, true, false, 2);
    ticks(5);
    EXPECT_EQ(monitor->getProgress(), 10);
}

TEST_F(ProgressMonitor, WithoutDialogTheMonitorReportsNothingWhateverItHeldBefore)
{
    monitor->start(std::string("Steps"), 50, true, false, 1);
    ticks(7);
    monitor->end();
    EXPECT_EQ(monitor->dialog(), nullptr);
    EXPECT_EQ(monitor->getProgress(), 0);
    EXPECT_EQ(monitor->getTotalSteps(), 0);
    monitor->setProgress(3);
    monitor->tick();
    EXPECT_EQ(monitor->getProgress(), 0);
}

TEST_F(ProgressMonitor, CancelNotifiesCancelledAndLeavesTheDialogInertUntilTheNextStart)
{
    int cancelled = 0;
    // The lambda captures nothing, so it can become a plain function pointer. The counter reaches
    // it through the pointer given to attach.
    const auto onCancel = [](CaSubject*, void* count, const char*, void* data) {
        EXPECT_EQ(data, nullptr);
        ++*static_cast<int*>(count);
    };
    monitor->attach(CaProgressMonitor::CANCELLED, static_cast<CaSubject::MVFunction>(onCancel), &cancelled);

    monitor->start(std::string("Segmenting"), 120, true, true, 1);
    ticks(5);
    QAbstractButton* cancel = monitor->dialog()->findChild<QAbstractButton*>();
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), "Cancel");
    // The click notifies the observers before it returns, so the count can be checked on the next
    // line.
    cancel->click();
    EXPECT_EQ(cancelled, 1);

    ticks(3);
    // After a cancel the values stay as they were, 5 of 120, whichever setter is called.
    monitor->setProgress(50);
    monitor->setTotalSteps(500);
    EXPECT_EQ(monitor->getProgress(), 5);
    EXPECT_EQ(monitor->getTotalSteps(), 120);

    monitor->start(std::string("Again"), 10, true, false, 1);
    ticks(2);
    EXPECT_EQ(monitor->getProgress(), 2);
    EXPECT_EQ(cancelled, 1);
    // The observer holds the address of a local variable, so it is detached before that variable
    // goes away.
    monitor->detach(CaProgressMonitor::CANCELLED, static_cast<CaSubject::MVFunction>(onCancel), &cancelled);
}

TEST_F(ProgressMonitor, AnObserverMayEndTheMonitorWhenTheUserCancels)
{
    const auto endOnCancel = [](CaSubject* subject, void*, const char*, void*) {
        static_cast<CaProgressMonitor*>(subject)->end();
    };
    monitor->attach(CaProgressMonitor::CANCELLED, static_cast<CaSubject::MVFunction>(endOnCancel), nullptr);
    monitor->start(std::string("Importing"), 10, true, false, 1);
    // The observer calls end while the button is still handling its click, so the monitor has to
    // cope with closing the dialog from inside that dialog's own signal.
    monitor->dialog()->findChild<QAbstractButton*>()->click();
    EXPECT_EQ(monitor->dialog(), nullptr);
    monitor->tick();
    monitor->detach(CaProgressMonitor::CANCELLED, static_cast<CaSubject::MVFunction>(endOnCancel), nullptr);
}

TEST_F(ProgressMonitor, AStartWithoutCancelShowsAPopupWithoutButtonOverTheParent)
{
    monitor->start(std::string("Copying data files..."), 3, false, true, 1);
    QProgressDialog* dialog = monitor->dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->parentWidget(), &window);
    EXPECT_EQ(dialog->windowType(), Qt::Popup);
    // The dialog may own a button as long as it is hidden. isVisibleTo answers for the case that
    // the dialog is shown, so the check also works before it appears.
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
        EXPECT_FALSE(button->isVisibleTo(dialog)) << button->text().toStdString();
    EXPECT_EQ(dialog->minimumDuration(), 50);
    monitor->setDialogCaption("Copy");
    EXPECT_EQ(dialog->windowTitle(), "Copy");
}

TEST_F(ProgressMonitor, ABusyStartShowsTheWaitCursorWhichEndRestoresOnce)
{
    // Override cursors form a stack. This one lies below the monitor's wait cursor and must still
    // be there after both calls of end.
    QApplication::setOverrideCursor(Qt::CrossCursor);
    monitor->start(std::string("Reading"), 10, true, false, 1);
    monitor->start();
    EXPECT_EQ(monitor->dialog(), nullptr) << "the busy start closes the dialog";
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);

    monitor->end();
    monitor->end();
    ASSERT_NE(QApplication::overrideCursor(), nullptr) << "a cursor of someone else was taken";
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::CrossCursor);
    QApplication::restoreOverrideCursor();
}

TEST_F(ProgressMonitor, ANewStartReplacesTheOpenDialog)
{
    monitor->start(std::string("First"), 10, true, false, 1);
    ticks(4);
    // A QPointer becomes null when its object is deleted, so the check below proves that the first
    // dialog is destroyed and not just hidden.
    const QPointer<QProgressDialog> first = monitor->dialog();
    monitor->start(std::string("Second"), 20, true, false, 1);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(label(), "Second");
    EXPECT_EQ(monitor->getProgress(), 0);
    EXPECT_EQ(monitor->getTotalSteps(), 20);
}

TEST_F(ProgressMonitor, ADeletedParentTakesTheDialogWithItSafely)
{
    auto* parent = new QWidget;
    QtCaProgressMonitor::attach(parent);
    auto* own = dynamic_cast<QtCaProgressMonitor*>(CaProgressMonitor::getInstance());
    own->start(std::string("Loading"), 10, true, false, 1);
    // Qt deletes child widgets with their parent, so the dialog goes too, and the monitor must not
    // keep a pointer to it.
    delete parent;
    EXPECT_EQ(own->dialog(), nullptr);
    own->tick();
    own->end();
    own->start(std::string("Orphan"), 10, true, false, 1);
    EXPECT_EQ(own->dialog()->parentWidget(), nullptr);
    own->end();
    // TearDown then ends the monitor fetched after the second attach, not the one from SetUp.
    monitor = own;
}

} // namespace
