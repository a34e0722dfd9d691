// Quitting while a module is at work: the modules are asked first, and the
// window system's close of the main window under a modal dialog, which Qt
// itself drops, reaches them too.

#include "AppBase/AppBase.h"
#include "AppBase/QtAppMainWindow.h"
#include "AppBase/QtModuleList.h"
#include "Base/UserDialogs.h"
#include "ModalDriver.h"
#include "Patience.h"
#include "ScriptedDialogs.h"
#include "TestShell.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#ifdef KRV_HAVE_XCB
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#endif

namespace {

using krv::test::LabelModule;
using krv::test::ScriptedDialogs;
using krv::test::TestShell;

// A module whose answer to a quit the test sets.
class WorkingModule : public LabelModule
{
public:
    using LabelModule::LabelModule;

    QuitAnswer askBeforeQuit() override
    {
        ++asked;
        return answer;
    }

    QuitAnswer answer = QuitAnswer::NothingToAsk;
    int asked = 0;
};

// A module at work that asks its own question, in a real box, as the
// segmentation tabs ask whether to abort their run.
class AskingModule : public LabelModule
{
public:
    using LabelModule::LabelModule;

    QuitAnswer askBeforeQuit() override
    {
        ++asked;
        const krv::UserDialogs::Question question{&window(), QMessageBox::Question, QStringLiteral("Quit During Work?"),
                                                  QStringLiteral("Work is under way."), QMessageBox::Yes | QMessageBox::No,
                                                  QMessageBox::No};
        return krv::UserDialogs::ask(question) == QMessageBox::Yes ? QuitAnswer::Agreed : QuitAnswer::Refused;
    }

    QWidget& window() const { return *AppBase::instance()->getMainWindow(); }

    int asked = 0;
};

// Ends the event loops that a quit has asked to end, so that the next one
// runs: the program's own loop is not running here.
void forgetQuit()
{
    QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

using Answer = QtAppModule::QuitAnswer;

// Every module is asked before anything else: one that refuses keeps the
// program running, one that agreed has asked in the plain question's place.
// The window system's close under a dialog ends the program only for a
// module's work: a dialog that is no module's (a store's question, say)
// stays, with the work behind it.
TEST(QuitDuringWork, TheModulesAreAskedFirstAndUnderADialogOnlyTheirWorkLetsTheProgramEnd)
{
    struct Case
    {
        const char* name;
        Answer first;
        Answer second;
        bool blocked;
        int plainQuestions;
        bool exits;
    };
    const Case cases[] = {
        {"nothing to ask", Answer::NothingToAsk, Answer::NothingToAsk, false, 1, true},
        {"one agreed", Answer::NothingToAsk, Answer::Agreed, false, 0, true},
        {"one refused", Answer::Agreed, Answer::Refused, false, 0, false},
        {"under a dialog, nothing to ask", Answer::NothingToAsk, Answer::NothingToAsk, true, 0, false},
        {"under a dialog, one agreed", Answer::Agreed, Answer::NothingToAsk, true, 0, true},
        {"under a dialog, one refused", Answer::NothingToAsk, Answer::Refused, true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestShell shell;
        auto* first = new WorkingModule("First");
        auto* second = new WorkingModule("Second");
        shell.application().addModule(first);
        shell.application().addModule(second);
        first->answer = c.first;
        second->answer = c.second;
        QSignalSpy exits(&shell.window(), SIGNAL(exitApplication()));
        ScriptedDialogs dialogs;
        for (int i = 0; i < c.plainQuestions; ++i)
            dialogs.answerWith(QMessageBox::Yes);

        if (c.blocked)
            shell.window().blockedCloseRequest();
        else
            shell.window().exitRequest();

        EXPECT_EQ(first->asked, 1);
        EXPECT_EQ(second->asked, c.first == Answer::Refused ? 0 : 1);
        EXPECT_EQ(static_cast<int>(dialogs.questions().size()), c.plainQuestions);
        EXPECT_EQ(exits.size(), c.exits ? 1 : 0);
        if (c.exits)
            forgetQuit();
    }
}

// While the question of a module at work is open, its event loop hands on
// the user's next closes (the window system's close under the dialog, which
// comes queued, Quit Application, the window's close): none asks again, and
// the answer to the one question decides, No keeping the program.
TEST(QuitDuringWork, ACloseWhileTheQuestionIsOpenAsksNothingMoreAndTheAnswerDecides)
{
    for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        SCOPED_TRACE(answer == QMessageBox::Yes ? "Yes" : "No");
        TestShell shell;
        auto* module = new AskingModule("Asking");
        shell.application().addModule(module);
        QSignalSpy exits(&shell.window(), SIGNAL(exitApplication()));
        int boxesWhileOpen = 0;
        int askedWhileOpen = 0;
        krv::test::ModalDriver driver;
        driver.then([&](QWidget* box) {
            QMetaObject::invokeMethod(&shell.window(), "blockedCloseRequest", Qt::QueuedConnection);
            QMetaObject::invokeMethod(&shell.window(), "blockedCloseRequest", Qt::QueuedConnection);
            QMetaObject::invokeMethod(&shell.window(), "exitRequest", Qt::QueuedConnection);
            QTimer::singleShot(0, &shell.window(), [&shell] { shell.window().close(); });
            QTest::qWait(200);
            boxesWhileOpen = krv::test::ModalDriver::shownMessageBoxes();
            askedWhileOpen = module->asked;
            krv::test::ModalDriver::click(box, answer);
        });

        shell.window().blockedCloseRequest();

        EXPECT_EQ(driver.pending(), 0);
        EXPECT_EQ(boxesWhileOpen, 1) << "one question at a time";
        EXPECT_EQ(askedWhileOpen, 1);
        EXPECT_EQ(module->asked, 1);
        EXPECT_EQ(exits.size(), answer == QMessageBox::Yes ? 1 : 0);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        if (answer == QMessageBox::Yes)
            forgetQuit();
    }
}

#ifdef KRV_HAVE_XCB
// An atom of the X server, asked for on the connection.
xcb_atom_t atomNamed(xcb_connection_t* connection, const char* name)
{
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection,
                              xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                              nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// What a window manager sends when the user closes the window: the
// WM_DELETE_WINDOW message of the window's WM_PROTOCOLS.
void closeAsTheWindowManager(WId window)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(connection), 0);
    xcb_client_message_event_t request{};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = static_cast<xcb_window_t>(window);
    request.type = atomNamed(connection, "WM_PROTOCOLS");
    request.data.data32[0] = atomNamed(connection, "WM_DELETE_WINDOW");
    request.data.data32[1] = XCB_CURRENT_TIME;
    // Checked: a connection closed right after its request, on a busy
    // server, may go before the server has sent the event on.
    const xcb_void_cookie_t sent = xcb_send_event_checked(connection, 0, request.window, XCB_EVENT_MASK_NO_EVENT,
                                                          reinterpret_cast<const char*>(&request));
    const std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(xcb_request_check(connection, sent),
                                                                            &std::free);
    EXPECT_EQ(error, nullptr) << "the X server refused the close";
    xcb_disconnect(connection);
}
// Shows the shell's window and the modal dialog over it, as a module's
// progress dialog blocks the window.
void showUnder(TestShell& shell, QDialog& progress)
{
    shell.window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shell.window(), krv::test::patienceMs));
    progress.setModal(true);
    progress.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&progress, krv::test::patienceMs));
    ASSERT_EQ(QApplication::activeModalWidget(), &progress);
}
#endif

// The window manager's close exists only in a real X server: elsewhere the
// cases are skipped with why.
class BlockedWindowClose : public ::testing::Test
{
protected:
    void SetUp() override
    {
#ifndef KRV_HAVE_XCB
        GTEST_SKIP() << "built without the XCB headers";
#else
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "the instance for a real X server; this run is on "
                         << QGuiApplication::platformName().toStdString();
#endif
    }
};

// In a real X server (the CTest entries krvGuiTests.InARealWindow and
// krvGuiTests.UnderAWindowManager): the window manager's close of the main
// window while a modal dialog is up reaches the modules, which Qt alone
// would drop without a word.
TEST_F(BlockedWindowClose, TheWindowManagersCloseUnderAModalDialogReachesTheModulesAtWork)
{
#ifdef KRV_HAVE_XCB
    TestShell shell;
    auto* module = new WorkingModule("Working");
    shell.application().addModule(module);
    module->answer = Answer::Refused;
    QDialog progress(&shell.window());
    ASSERT_NO_FATAL_FAILURE(showUnder(shell, progress));

    closeAsTheWindowManager(shell.window().winId());
    EXPECT_TRUE(QTest::qWaitFor([module] { return module->asked == 1; }, krv::test::patienceMs))
        << "the close never reached the module";
    EXPECT_TRUE(progress.isVisible());
    EXPECT_TRUE(shell.window().isVisible());
#endif
}

// In a real X server: two clicks on the main window's close while the
// progress dialog is up bring one question of the module at work; the second
// close, under the question, asks nothing more.
TEST_F(BlockedWindowClose, ASecondCloseOfTheWindowManagerUnderTheQuestionAsksNothingMore)
{
#ifdef KRV_HAVE_XCB
    TestShell shell;
    auto* module = new AskingModule("Asking");
    shell.application().addModule(module);
    QDialog progress(&shell.window());
    ASSERT_NO_FATAL_FAILURE(showUnder(shell, progress));

    int boxesAfterSecondClose = 0;
    krv::test::ModalDriver driver;
    driver.thenOnMessageBox([&](QWidget* box) {
        closeAsTheWindowManager(shell.window().winId());
        QTest::qWait(500);
        boxesAfterSecondClose = krv::test::ModalDriver::shownMessageBoxes();
        krv::test::ModalDriver::click(box, QMessageBox::No);
    });
    closeAsTheWindowManager(shell.window().winId());
    EXPECT_TRUE(QTest::qWaitFor([&driver] { return driver.pending() == 0; }, krv::test::patienceMs))
        << "the close never reached the module";
    QTest::qWait(300);

    EXPECT_EQ(boxesAfterSecondClose, 1) << "one question at a time";
    EXPECT_EQ(module->asked, 1);
    EXPECT_EQ(krv::test::ModalDriver::shownMessageBoxes(), 0);
    EXPECT_TRUE(progress.isVisible()) << "No keeps the work and the program";
#endif
}

} // namespace
