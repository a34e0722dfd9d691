#pragma once

#include <QString>

#include <memory>
#include <string>

class AppBase;
class QWidget;

namespace krv::test {

class ModalWatchdog;
class UserLogCapture;

// What every GUI test runs in, set up once per program after the
// application object:
// - the repository settings point into the private home;
// - the user log channels "UINFO", "UWARNING" and "UERROR" write, without
//   prefix, into strings that tests read (userLog) instead of message boxes;
// - the application facade exists (made here when the application object
//   did not make one, and made again after a test whose own application
//   object took its place and is gone);
// - a watchdog fails the running test when a modal dialog stays open
//   longer than the modal timeout, and closes it;
// - every test starts with empty user logs and ends with no current
//   patient, study or item, the real user dialogs, the system clock and the
//   toolkit's plug-in paths as the session found them, and, unless the
//   repositories are kept, with the repository folders empty, as the
//   session made them.
class GuiTestSession
{
public:
    // Kept: what the tests store stays for a later process in the same
    // home (a run of the program in stages).
    enum class Repositories { EmptiedAfterEachTest, Kept };

    explicit GuiTestSession(const QString& home,
                            Repositories repositories = Repositories::EmptiedAfterEachTest);
    ~GuiTestSession();

    GuiTestSession(const GuiTestSession&) = delete;
    GuiTestSession& operator=(const GuiTestSession&) = delete;

    // The repository folders in the private home.
    static QString patientRepository();
    static QString configurationRepository();
    static QString binaryDataRepository();

    // The text written to a user channel since the test began (or since
    // the last clear), line by line.
    static std::string userLog(const std::string& channel);
    static void clearUserLogs();
    // Points the user channels at the strings again, for code that routed
    // them elsewhere (the application shell routes them to message boxes).
    static void captureUserLogs();

    // How long a modal dialog may stay open: minutes (krv::test::patience)
    // unless changed, for a dialog that the test answers or that shows while
    // the code works stays open as long as a busy machine makes it; tests
    // of the watchdog, and tests that no dialog opens, shorten it.
    static void setModalTimeout(int milliseconds);
    static int modalTimeout();

    // Makes a facade when there is none.
    void ensureFacade();
    bool emptiesRepositories() const { return m_repositories == Repositories::EmptiedAfterEachTest; }

private:
    std::unique_ptr<AppBase> m_facade;
    std::unique_ptr<UserLogCapture> m_logs;
    std::unique_ptr<ModalWatchdog> m_watchdog;
    Repositories m_repositories;
};

// No current patient, study or item; announced like any other change.
void resetCurrentItems();

// Closes a modal dialog as Escape would: rejected, or closed when it is
// no dialog.
void closeModal(QWidget* modal);

// Class, title and message of a modal, for failure messages.
std::string describeModal(QWidget* modal);

} // namespace krv::test
