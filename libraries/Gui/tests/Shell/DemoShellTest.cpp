// The demo of the shell: three label modules under a tab selector with its
// tool tabs, started headless as the program starts; and, under a real X
// server, its pictures.

#include "AppBase/AppBaseImpl.h"
#include "AppBase/QtAppMainWindow.h"
#include "AppBase/QtModuleList.h"
#include "AppBase/QtModuleTabSelector.h"
#include "Base/Settings.h"
#include "Data/Patient.h"
#include "QtPrinters.h"
#include "ScriptedDialogs.h"
#include "TestShell.h"

#include <QDir>
#include <QFile>
#include <QScreen>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using krv::test::Journal;
using krv::test::ScopedSetting;
using krv::test::ScriptedDialogs;
using krv::test::TestShell;

namespace {

// Builds the demo anew for each test and watches it from two sides: the tab bar in the main
// window, and a journal that gets a line when a module is activated or deactivated. take() empties
// the journal, so a test calls it before an action to drop older lines and after it to see what
// that action caused. The tests that end the program queue their steps with timers first and then
// enter run(), which returns when the exit has gone through.
class Demo : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Comes before the search for the tab bar, which is there once the demo is built.
        krv::test::buildDemo(shell, journal);
        bar = shell.window().findChild<QTabBar*>();
        ASSERT_NE(bar, nullptr);
    }

    QStringList tabs() const { return krv::test::tabTexts(bar); }
    void click(int tab) { krv::test::clickTab(bar, tab); }

    // Swaps the contents out of the shared list and leaves the list itself in place, so whoever
    // shares the journal goes on writing to the same one.
    QStringList take()
    {
        QStringList lines;
        lines.swap(*journal);
        return lines;
    }

    TestShell shell;
    Journal journal = std::make_shared<QStringList>();
    QTabBar* bar = nullptr;
};

TEST_F(Demo, StartsWithThreeModuleTabsThenTheToolsAndTheFirstModuleActive)
{
    EXPECT_EQ(tabs(), QStringList({"Patients", "Segmentation", "Measurement", "[Create Screenshot]",
                                   "[Application Configuration]",
                                   "[Launch Application Configuration File Editor]", "[Quit Application]"}));
    EXPECT_EQ(bar->currentIndex(), 0);
    EXPECT_EQ(shell.modules().currentName(), "Patients");
    // A single line: the other two modules are added without being activated.
    EXPECT_EQ(take(), QStringList({"Patients activate: active busy shown context 0"}));
    auto* area = shell.window().findChild<QWidget*>("moduleArea");
    EXPECT_NE(area->findChild<QLabel*>("Patients"), nullptr);
}

TEST_F(Demo, TabSwitchesFollowTheActivationSequence)
{
    // Drops the line from the start, so that the next take() holds the switch alone.
    take();
    shell.window().show();
    click(2);
    // The old module is deactivated before the new one is activated, and both lines of a switch
    // carry the same context number.
    EXPECT_EQ(take(), QStringList({"Patients deactivate: active busy shown context 1",
                                   "Measurement activate: active busy shown context 1"}));
    EXPECT_EQ(bar->currentIndex(), 2);
    click(2);
    EXPECT_TRUE(take().isEmpty()) << "the current tab again does nothing";
    click(1);
    EXPECT_EQ(take(), QStringList({"Measurement deactivate: active busy shown context 3",
                                   "Segmentation activate: active busy shown context 3"}));
    EXPECT_EQ(shell.modules().currentName(), "Segmentation");
}

TEST_F(Demo, NextOnTheLastModuleDeactivatesAllAndPreviousComesBack)
{
    shell.modules().activate(2);
    take();
    // next() does not go round from the last module to the first; it leaves no module active.
    shell.modules().next();
    EXPECT_EQ(take(), QStringList({"Measurement deactivate: active busy shown context 3"}));
    // The index stays at 2 although nothing is active. That is why previous() goes to 1,
    // Segmentation, and not back to 2.
    EXPECT_EQ(shell.modules().currentIndex(), 2);
    EXPECT_EQ(bar->currentIndex(), 2) << "a deactivation moves no tab";
    shell.modules().previous();
    EXPECT_EQ(take(), QStringList({"Segmentation activate: active busy shown context 0"}));
    EXPECT_EQ(bar->currentIndex(), 1);
}

TEST_F(Demo, ClosingAsksAndOnlyYesEndsTheRunWithTheCurrentPatientStored)
{
    // Made current so that the last check can see its file written by the end of the run.
    DataPointer<Patient> patient(new Patient);
    AppBase::setCurrentPatient(patient);
    ScriptedDialogs dialogs;
    // The answers are used in this order: No for closing the window, Yes for the exit tab.
    dialogs.answerWith(QMessageBox::No).answerWith(QMessageBox::Yes);
    bool runningAfterNo = false;
    // Queued before run(), as run() blocks until the exit; a timer of 0 ms fires once the event
    // loop turns.
    QTimer::singleShot(0, [&] {
        shell.window().close();
        // A second timer lets close() return first, so the window is looked at after the No has
        // taken effect.
        QTimer::singleShot(0, [&] {
            runningAfterNo = shell.window().isVisible();
            // The exit tool tab asks the same question.
            click(bar->count() - 1);
        });
    });
    // Returns after the Yes. Had the No ended the run, the second timer would not have set
    // runningAfterNo.
    EXPECT_EQ(shell.application().run(), 0);
    EXPECT_TRUE(runningAfterNo);
    ASSERT_EQ(dialogs.questions().size(), 2u);
    for (const krv::UserDialogs::Question& question : dialogs.questions())
        EXPECT_EQ(question.text, "Exit Demo?");
    EXPECT_TRUE(QFile::exists(patient->location().path(QUrl::FullyDecoded)));
}

// Written only when KRV_SCREENSHOT_DIR names a folder; run under a real X
// server (xvfb-run) with QT_QPA_PLATFORM=xcb.
TEST_F(Demo, Screenshots)
{
    const QString folder = qEnvironmentVariable("KRV_SCREENSHOT_DIR");
    if (folder.isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the pictures";
    // mkpath makes missing parent folders too and succeeds if the folder is there already.
    ASSERT_TRUE(QDir().mkpath(folder));
    // Lets close() at the end of the timer's steps finish the run without a question, for which no
    // answer is scripted here.
    const ScopedSetting quick("Korvel/Application/ExitWithoutRequest", true);
    const std::vector<QSize> sizes = {{1600, 1000}, {1024, 768}};
    QTimer::singleShot(0, [&] {
        QtAppMainWindow& window = shell.window();
        shell.modules().activate(1);
        for (const QSize& size : sizes) {
            window.resize(size);
            window.move(0, 0);
            QTest::qWait(300);
            // Copies the pixels from the screen, not from the widget. Hence the move to the corner
            // and the wait above, and a screen of at least 1600×1000 for the first size.
            const QPixmap shot = window.screen()->grabWindow(window.winId());
            EXPECT_EQ(shot.size(), size);
            EXPECT_TRUE(shot.save(QString("%1/demo-shell-%2x%3.png").arg(folder).arg(size.width()).arg(size.height()),
                                  "PNG"));
        }
        window.close();
    });
    EXPECT_EQ(shell.application().run(), 0);
}

} // namespace
