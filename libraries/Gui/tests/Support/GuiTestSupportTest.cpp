// The support every GUI test stands on: it must catch what would otherwise
// hang or leak between tests.

#include "GuiTestSession.h"
#include "ModalDriver.h"
#include "ScriptedDialogs.h"

#include "Base/LogLine.h"

#include <QApplication>
#include <QMessageBox>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

using krv::test::GuiTestSession;
using krv::test::ModalDriver;

namespace {

TEST(GuiTestSupport, AModalDialogLeftOpenFailsTheTestAndIsClosed)
{
    // In milliseconds. Nobody answers the box, so exec() below returns only because this limit
    // expires and the box is closed.
    GuiTestSession::setModalTimeout(200);
    // The macro passes only if its block produces exactly one non-fatal failure whose message
    // contains the given text.
    EXPECT_NONFATAL_FAILURE(
        {
            QMessageBox box(QMessageBox::Warning, "Stray", "Nobody answers this", QMessageBox::Ok);
            box.exec();
        },
        "QMessageBox \"Stray\": Nobody answers this");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(GuiTestSupport, ExpectedDialogsThatNeverOpenAndUnusedAnswersFailTheTest)
{
    // The driver reports an unused action in its destructor, so it has to be created and destroyed
    // inside the block; outside it, the failure would count against this test.
    EXPECT_NONFATAL_FAILURE(
        {
            ModalDriver driver;
            driver.then(ModalDriver::clicking("OK"));
        },
        "never opened");
    EXPECT_NONFATAL_FAILURE(
        {
            krv::test::ScriptedDialogs answers;
            answers.answerWith(QMessageBox::Yes);
        },
        "never asked for");
    EXPECT_NONFATAL_FAILURE(
        {
            krv::test::ScriptedDialogs answers;
            krv::UserDialogs::getExistingDirectory(nullptr, "Select directory", "/");
        },
        "Unexpected file dialog \"Select directory\"");
}

TEST(GuiTestSupport, TheDriverActsOnADialogThatAnActionOpens)
{
    QString inner;
    ModalDriver driver;
    // The actions run in order, one per dialog. The first blocks in the inner exec() until the
    // second has closed that box; then the first returns, and the third closes the outer box.
    driver.then([](QWidget*) {
              QMessageBox inside(QMessageBox::Information, "Inner", "opened by the first action");
              inside.exec();
          })
        .then([&inner](QWidget* modal) {
            inner = ModalDriver::messageText(modal);
            // The inner box was given no button; QMessageBox then adds an OK button by itself.
            ModalDriver::click(modal, "OK");
        })
        .then(ModalDriver::clicking(QMessageBox::Ok));
    QMessageBox outer(QMessageBox::Information, "Outer", "first", QMessageBox::Ok);
    EXPECT_EQ(outer.exec(), QMessageBox::Ok);
    EXPECT_EQ(inner, "opened by the first action");
}

TEST(GuiTestSupport, UserChannelsWriteIntoStringsWithoutPrefix)
{
    KRV_UINFO << "Imported 3 scans";
    KRV_UERROR << "Disk full";
    // Each message ends with a line break, and a channel that was not written to gives an empty
    // string.
    EXPECT_EQ(GuiTestSession::userLog("UINFO"), "Imported 3 scans\n");
    EXPECT_EQ(GuiTestSession::userLog("UERROR"), "Disk full\n");
    EXPECT_EQ(GuiTestSession::userLog("UWARNING"), "");
    GuiTestSession::clearUserLogs();
    EXPECT_EQ(GuiTestSession::userLog("UINFO"), "");
}

} // namespace
