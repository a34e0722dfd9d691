#include "GuiTestSession.h"

#include "AppBase/AppBase.h"
#include "Base/Clock.h"
#include "Base/Log.h"
#include "Base/Settings.h"
#include "Base/URI.h"
#include "Base/UserDialogs.h"
#include "Data/Patient.h"
#include "Data/Study.h"
#include "IO/DataTreeIO.h"
#include "IO/NamedRepositories.h"
#include "IO/RepositoryFolders.h"
#include "Patience.h"

#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QStringList>
#include <QTimer>

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <sstream>

namespace krv::test {

namespace {

const char* const userChannels[] = {"UINFO", "UWARNING", "UERROR"};

// The screens of the platform and their platform halves. Qt 5.15's
// offscreen platform never deletes its screens; kept reachable from here,
// they stay out of the leak checker's report, which then shows leaks of the
// code under test only. Trivially destructible, so still there when the
// leak check runs at exit.
std::array<const void*, 16> platformScreens{};

QString repositoryRoot;
int modalTimeoutMs = krv::test::patienceMs;
UserLogCapture* logCapture = nullptr;
GuiTestSession* currentSession = nullptr;
// The toolkit's plug-in paths when the session began; a start-up of the
// program in a test adds its own folder to these process-wide paths.
QStringList sessionLibraryPaths;

} // namespace

// The user channels' streams for the life of the session.
class UserLogCapture
{
public:
    UserLogCapture()
    {
        for (const char* channel : userChannels) {
            Log& log = Log::getInstance(channel, __FILE__, __LINE__);
            m_previous[channel] = log.setOStream(&m_streams[channel]);
            log.setPrefix(0);
        }
    }

    ~UserLogCapture()
    {
        for (const char* channel : userChannels) {
            Log& log = Log::getInstance(channel, __FILE__, __LINE__);
            log.setOStream(m_previous[channel]);
            log.setPrefix(Log::defaultPrefix);
        }
    }

    UserLogCapture(const UserLogCapture&) = delete;
    UserLogCapture& operator=(const UserLogCapture&) = delete;

    std::string text(const std::string& channel) const
    {
        const auto stream = m_streams.find(channel);
        return stream == m_streams.end() ? std::string() : stream->second.str();
    }

    void clear()
    {
        for (auto& stream : m_streams)
            stream.second.str(std::string());
    }

    void capture()
    {
        for (const char* channel : userChannels) {
            Log& log = Log::getInstance(channel, __FILE__, __LINE__);
            log.setOStream(&m_streams[channel]);
            log.setPrefix(0);
        }
    }

private:
    std::map<std::string, std::ostringstream> m_streams;
    std::map<std::string, std::ostream*> m_previous;
};

// Fails the running test when one modal dialog stays on top for longer
// than the modal timeout, and closes it so that the test can go on.
class ModalWatchdog
{
public:
    ModalWatchdog()
    {
        m_timer.setInterval(50);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { check(); });
        m_timer.start();
    }

    ModalWatchdog(const ModalWatchdog&) = delete;
    ModalWatchdog& operator=(const ModalWatchdog&) = delete;

private:
    void check()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != m_modal) {
            m_modal = modal;
            m_openFor.start();
            return;
        }
        if (!modal || m_openFor.elapsed() < modalTimeoutMs)
            return;
        ADD_FAILURE() << "A modal dialog stayed open for " << m_openFor.elapsed() << " ms and was closed: "
                      << describeModal(modal);
        m_modal = nullptr;
        closeModal(modal);
    }

    QTimer m_timer;
    QPointer<QWidget> m_modal;
    QElapsedTimer m_openFor;
};

namespace {

QString ensured(const QString& path)
{
    QDir().mkpath(path);
    return path;
}

// The session makes the repository folders empty and the facade stores
// nothing there at start-up; what a test left there would be read by every
// later test that lists a repository.
void emptyRepositories()
{
    if (repositoryRoot.isEmpty())
        return;
    for (const QString& folder : {GuiTestSession::patientRepository(), GuiTestSession::configurationRepository(),
                                  GuiTestSession::binaryDataRepository()}) {
        const QDir repository(ensured(folder));
        for (const QFileInfo& entry :
             repository.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            // A link is removed, never what it points to.
            if (entry.isDir() && !entry.isSymLink())
                QDir(entry.filePath()).removeRecursively();
            else
                QFile::remove(entry.filePath());
        }
    }
}

// Puts each test into the same state at its start and end.
class SessionListener : public ::testing::EmptyTestEventListener
{
    void OnTestStart(const ::testing::TestInfo&) override { GuiTestSession::clearUserLogs(); }

    void OnTestEnd(const ::testing::TestInfo&) override
    {
        if (currentSession)
            currentSession->ensureFacade();
        resetCurrentItems();
        UserDialogs::setAnswerer(nullptr);
        Clock::setFixedTime(QDateTime());
        GuiTestSession::setModalTimeout(krv::test::patienceMs);
        if (QCoreApplication::libraryPaths() != sessionLibraryPaths)
            QCoreApplication::setLibraryPaths(sessionLibraryPaths);
        if (currentSession && currentSession->emptiesRepositories())
            emptyRepositories();
        // What a test's uses of the repositories found and told of their
        // folders, and what its settings named, is not the next test's.
        Settings::remove(krv::NamedRepositories::recordKey());
        krv::RepositoryFolders::forgetRepositoryFolders();
    }
};

} // namespace

GuiTestSession::GuiTestSession(const QString& home, Repositories repositories)
    : m_repositories(repositories)
{
    size_t pinned = 0;
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (pinned + 2 > platformScreens.size())
            break;
        platformScreens[pinned++] = screen;
        platformScreens[pinned++] = screen->handle();
    }

    sessionLibraryPaths = QCoreApplication::libraryPaths();
    repositoryRoot = home + QStringLiteral("/repository");
    Settings::set("Korvel/Application/LocalPatientRepositoryUri",
                  URI::createFileURI("xml", ensured(patientRepository())).toString());
    Settings::set("Korvel/Application/ConfigurationBaseUri",
                  URI::createFileURI("xml", ensured(configurationRepository())).toString());
    Settings::set("Korvel/Application/BinaryDataBaseUri",
                  URI::createFileURI("", ensured(binaryDataRepository())).toString());

    m_logs = std::make_unique<UserLogCapture>();
    logCapture = m_logs.get();
    ensureFacade();
    currentSession = this;
    m_watchdog = std::make_unique<ModalWatchdog>();
    ::testing::UnitTest::GetInstance()->listeners().Append(new SessionListener);
}

GuiTestSession::~GuiTestSession()
{
    currentSession = nullptr;
    m_watchdog.reset();
    m_facade.reset();
    logCapture = nullptr;
    m_logs.reset();
}

QString GuiTestSession::patientRepository()
{
    return repositoryRoot + QStringLiteral("/PatientDataBase");
}

QString GuiTestSession::configurationRepository()
{
    return repositoryRoot + QStringLiteral("/Configuration");
}

QString GuiTestSession::binaryDataRepository()
{
    return repositoryRoot + QStringLiteral("/BinaryData");
}

std::string GuiTestSession::userLog(const std::string& channel)
{
    return logCapture ? logCapture->text(channel) : std::string();
}

void GuiTestSession::clearUserLogs()
{
    if (logCapture)
        logCapture->clear();
}

void GuiTestSession::captureUserLogs()
{
    if (logCapture)
        logCapture->capture();
}

void GuiTestSession::ensureFacade()
{
    if (!AppBase::instance())
        m_facade = std::make_unique<AppBase>();
}

void GuiTestSession::setModalTimeout(int milliseconds)
{
    modalTimeoutMs = milliseconds;
}

int GuiTestSession::modalTimeout()
{
    return modalTimeoutMs;
}

void resetCurrentItems()
{
    AppBase::setCurrentPatient(DataPointer<Patient>());
    AppBase::setCurrentStudy(DataPointer<Study>());
    AppBase::setCurrentDataItem(DataPointer<Data>());
}

void closeModal(QWidget* modal)
{
    if (!modal)
        return;
    if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
    else
        modal->close();
}

std::string describeModal(QWidget* modal)
{
    if (!modal)
        return "no dialog";
    std::string text = std::string(modal->metaObject()->className()) + " \"" +
                       modal->windowTitle().toStdString() + "\"";
    if (const auto* box = qobject_cast<QMessageBox*>(modal))
        text += ": " + box->text().toStdString();
    return text;
}

} // namespace krv::test
