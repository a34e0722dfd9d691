// The application object as the shell: what it builds, the user channels
// as message boxes, touch-screen and show modes, the splash screen, the
// event loop with its exit, the stored configurations, the patient list and
// the order in which it all goes.

#include "AppBase/AppBaseImpl.h"

#include "AppBase/AppBase.h"
#include "AppBase/AppBaseConfig.h"
#include "AppBase/AppBaseImplTest.h"
#include "AppBase/MainWindowConfig.h"
#include "AppBase/ModuleConfig.h"
#include "AppBase/QtAppMainWindow.h"
#include "AppBase/QtAppModuleProxy.h"
#include "AppBase/QtModuleList.h"
#include "AppBase/QuadViewConfig.h"
#include "Base/CaProgressMonitor.h"
#include "Base/LogLine.h"
#include "Base/QtCaProgressMonitor.h"
#include "Base/Settings.h"
#include "Base/URI.h"
#include "Data/Configuration.h"
#include "Data/Patient.h"
#include "DataUtils/DataFactory.h"
#include "GuiTestSession.h"
#include "IO/DataIOManager.h"
#include "IO/DataTreeIO.h"
#include "IO/RepositoryFolders.h"
#include "ModalDriver.h"
#include "Patience.h"
#include "QtPrinters.h"
#include "StoredConfigurationFiles.h"
#include "ScriptedDialogs.h"
#include "StdoutCapture.h"
#include "TestShell.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSplashScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include <unistd.h>

using krv::test::GuiTestSession;
using krv::test::configurationFile;
using krv::test::Journal;
using krv::test::LabelModule;
using krv::test::ModalDriver;
using krv::test::ScopedSetting;
using krv::test::ScriptedDialogs;
using krv::test::TestShell;

namespace {


// Runs the event loop of the shell; step runs inside it.
int runWith(TestShell& shell, std::function<void()> step)
{
    // Queued before run() starts, so the step fires once the event loop turns and finds the shell
    // as a running program would have it. The step has to lead to the exit, for run() returns when
    // the loop ends.
    QTimer::singleShot(0, std::move(step));
    return shell.application().run();
}

// Closes the main window as the user would, count times.
std::function<void()> closing(TestShell& shell, int count)
{
    // Holds the shell by reference, so the function must not be used after the shell is gone. The
    // closes follow one another within one step; a close that was answered with No leaves the
    // window open for the next.
    return [&shell, count] {
        for (int i = 0; i < count; ++i)
            shell.window().close();
    };
}

// Walks once through the parts that the shell wires together: the window, the module list, the
// progress monitor, and the signals that run between them.
TEST(Application, TheShellBuildsItsWindowAndModuleListOnTheOneApplicationObject)
{
    // Qt allows one application object per process, and the test program already has it, so the
    // shell must take that one over.
    QApplication* before = qApp;
    TestShell shell;
    EXPECT_EQ(qApp, before) << "an application object that exists is used";
    // The exit is decided by the shell, which may ask first, and not by Qt when the last window
    // closes.
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
    EXPECT_EQ(QCoreApplication::applicationName(), "krvGuiTests");
    EXPECT_EQ(AppBase::instance(), &shell.application());
    EXPECT_EQ(shell.application().getMainWindow(), &shell.window());
    EXPECT_TRUE(shell.window().windowFlags() & Qt::Window);
    EXPECT_EQ(shell.modules().parent(), &shell.window());
    EXPECT_FALSE(shell.window().isVisible()) << "shown by run()";
    EXPECT_NE(dynamic_cast<QtCaProgressMonitor*>(CaProgressMonitor::getInstance()), nullptr);
    EXPECT_EQ(shell.implementation().applicationConfiguration()->getId(), "AppBaseConfiguration");

    std::vector<const QtAppModuleProxy*> forwarded;
    // Connected before the first module is added, so its activation is caught. One entry in the
    // list afterwards shows that the first module becomes the current one without being asked for,
    // and is announced once.
    QObject::connect(&shell.window(), &QtAppMainWindow::moduleActivated,
                     [&forwarded](const QtAppModuleProxy* proxy) { forwarded.push_back(proxy); });
    shell.application().addModule(new LabelModule("First"));
    EXPECT_EQ(forwarded, std::vector<const QtAppModuleProxy*>{shell.modules().currentModuleProxy()});

    shell.application().addModule(new LabelModule("Second"));
    shell.application().activateModule("Second");
    EXPECT_EQ(shell.modules().currentName(), "Second");

    // The dialog's script has to be in place before the request: the dialog is modal, and control
    // comes back from the signal after the script has closed it. That is why the title can be
    // checked right behind the emit.
    ModalDriver configuration;
    QString configurationTitle;
    configuration.then([&configurationTitle](QWidget* dialog) {
        configurationTitle = dialog->windowTitle();
        ModalDriver::click(dialog, "Cancel");
    });
    emit shell.window().configRequest();
    EXPECT_EQ(configurationTitle, "Configuration");
    shell.application().requestPatientViewer();

    shell.application().setApplicationIdentification("Title", QIcon(":/krvGui/logo"), "Icon text");
    EXPECT_EQ(shell.window().windowTitle(), "Title");
    EXPECT_EQ(shell.window().windowIconText(), "Icon text");
    EXPECT_FALSE(QApplication::windowIcon().isNull());
}

// Sends one message through each user channel and compares box, text and icon, then removes the
// shell and sends another.
TEST(Application, UserChannelsShowMessageBoxesWithoutPrefixUntilTheShellGoes)
{
    // On the heap, so that the shell can go in the middle of the test.
    auto shell = std::make_unique<TestShell>(false, false, false);
    struct Box
    {
        QString text;
        QMessageBox::Icon icon;
    };
    std::vector<Box> boxes;
    ModalDriver driver;
    // One step for each of the three messages below, queued beforehand because a message box holds
    // up the code that caused it. Each step notes what the box shows and presses Ok.
    for (int i = 0; i < 3; ++i) {
        driver.then([&boxes](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr) << krv::test::describeModal(modal);
            boxes.push_back({box->text(), box->icon()});
            ModalDriver::click(modal, QMessageBox::Ok);
        });
    }
    KRV_UINFO << "Told";
    KRV_UWARNING << "Warned";
    KRV_UERROR << "Failed";
    // An assertion, since the lines below index the vector and would run past its end if a box had
    // not come.
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].text, "Told");
    EXPECT_EQ(boxes[0].icon, QMessageBox::Information);
    EXPECT_EQ(boxes[1].text, "Warned");
    EXPECT_EQ(boxes[1].icon, QMessageBox::Warning);
    EXPECT_EQ(boxes[2].text, "Failed");
    EXPECT_EQ(boxes[2].icon, QMessageBox::Critical);

    shell.reset();
    // No step is left to press Ok on a box. The message must end up in the session's log instead,
    // which shows that the channel no longer leads to the shell.
    KRV_UERROR << "After the shell";
    EXPECT_NE(GuiTestSession::userLog("UERROR").find("After the shell"), std::string::npos);
}

// Watches the mode through Qt signals and through the subject's own events side by side; both must
// report the same number of changes.
TEST(Application, TouchScreenModeIsAnnouncedOnWhenEnabledAndOffOnlyWhenItWasOn)
{
    TestShell shell;
    AppBase& application = shell.application();
    QSignalSpy on(&application, SIGNAL(touchScreenModeOn()));
    QSignalSpy off(&application, SIGNAL(touchScreenModeOff()));
    int onEvents = 0;
    int offEvents = 0;
    // Captures nothing, so the leading plus can turn it into the plain function pointer that
    // attach() and detach() are given. The counter travels as the untyped pointer.
    const auto count = [](CaSubject*, void* counter, const char*) { ++*static_cast<int*>(counter); };
    application.attach(AppBase::TOUCH_SCREEN_MODE_ON, +count, &onEvents);
    application.attach(AppBase::TOUCH_SCREEN_MODE_OFF, +count, &offEvents);

    struct Step
    {
        bool enabled;
        int on;
        int off;
    };
    // The numbers are running totals after each step. Switching on twice is announced twice (1,
    // then 2), while off is announced for the first switch after it was on (1) and not for the
    // repeated one (still 1).
    const Step steps[] = {{false, 0, 0}, {true, 1, 0}, {true, 2, 0}, {false, 2, 1}, {false, 2, 1}};
    const QSize iconSize = shell.window().iconSize();
    for (const Step& step : steps) {
        application.setTouchScreenModeEnabled(step.enabled);
        EXPECT_EQ(on.count(), step.on) << step.enabled;
        EXPECT_EQ(off.count(), step.off) << step.enabled;
        EXPECT_EQ(onEvents, step.on);
        EXPECT_EQ(offEvents, step.off);
    }
    EXPECT_NE(iconSize, QSize(100, 100));
    // Read after the last step, which switched the mode off: the large icons of the touch-screen
    // mode stay.
    EXPECT_EQ(shell.window().iconSize(), QSize(100, 100));

    // A change of the configuration item applies its flag again.
    const DataPointer<AppBaseConfig> config = shell.implementation().applicationConfiguration();
    // A change that has nothing to do with the mode: the item's flag is off at this point, so no
    // further "on" may follow.
    config->setShowMode(AppBaseConfig::Maximized);
    EXPECT_EQ(on.count(), 2);
    config->setTouchScreenModeEnabled(true);
    EXPECT_EQ(on.count(), 3);
    config->setTouchScreenModeEnabled(false);
    EXPECT_EQ(off.count(), 2);
    // The same event, function and counter as at attach(). The counters are destroyed before the
    // shell, which was created first, so they must not stay attached.
    application.detach(AppBase::TOUCH_SCREEN_MODE_ON, +count, &onEvents);
    application.detach(AppBase::TOUCH_SCREEN_MODE_OFF, +count, &offEvents);
}

// A value that names no mode (a spelling of its own, bytes that are no
// text) left the window hidden, the program running where nobody could
// reach it: it is shown normal, and the log says why.
TEST(Application, TheShowModeSettingChoosesHowTheWindowIsShown)
{
    struct Case
    {
        const char* what;
        QVariant setting;
        Qt::WindowStates state;
        bool logged;
    };
    // The first four name a mode, in whatever case they are written, and are not logged. The
    // others name none: "maximised" is not "maximized", so it ends as a normal window with a line
    // in the log.
    const Case cases[] = {
        {"normal", QString("normal"), Qt::WindowNoState, false},
        {"Maximized", QString("Maximized"), Qt::WindowMaximized, false},
        {"FULLSCREEN", QString("FULLSCREEN"), Qt::WindowFullScreen, false},
        {"minimized", QString("minimized"), Qt::WindowMinimized, false},
        {"maximised", QString("maximised"), Qt::WindowNoState, true},
        {"sideways", QString("sideways"), Qt::WindowNoState, true},
        {"empty", QString(), Qt::WindowNoState, true},
        {"bytes", QByteArray("\xff\xfe\x01\x80", 4), Qt::WindowNoState, true},
    };
    for (const Case& c : cases) {
        // In force before the shell is built and until after it is gone, as it is created first in
        // each round.
        const ScopedSetting mode("Korvel/Application/WindowShowMode", c.setting);
        TestShell shell;
        // Any change of the configuration item applies the show mode.
        const std::string log = krv::test::stdoutOf(
            [&] { shell.implementation().applicationConfiguration()->setShowMode(AppBaseConfig::Minimized); });
        EXPECT_TRUE(shell.window().isVisible()) << c.what;
        EXPECT_EQ(shell.window().windowState(), c.state) << c.what;
        // Compares two truths, so it fails both when a bad value goes unreported and when a good
        // one is reported.
        EXPECT_EQ(log.find("\"Korvel/Application/WindowShowMode\"") != std::string::npos, c.logged)
            << c.what << ": " << log;
        if (c.logged) {
            EXPECT_NE(log.find("the window is shown normal"), std::string::npos) << log;
        }
    }
}

// Dark pixels in the pale strip along the bottom of the splash: where its
// message stands, as the leftmost and rightmost column.
std::pair<int, int> messageColumns(QSplashScreen& splash)
{
    const QImage picture = splash.grab().toImage();
    // The limits start the wrong way round. If no dark pixel is found they stay so, left at the
    // width and right at -1, and the caller's check that left is less than right fails instead of
    // judging a message that is not there.
    int left = picture.width();
    int right = -1;
    // The last 30 rows of pixels, where the message is drawn. A grey value below 100 out of 255
    // counts as dark, which leaves the pale background out.
    for (int y = picture.height() - 30; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (qGray(picture.pixel(x, y)) < 100) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    return {left, right};
}

TEST(SplashScreen, ShownWhenTheSettingsAskAndClosedWithTheWindowWithoutTimer)
{
    {
        // In a scope of its own, so that this shell is gone before the setting is made and the
        // next one is built.
        TestShell shell;
        EXPECT_EQ(shell.implementation().splashScreen(), nullptr);
    }
    // Without a timer setting the splash ends along with the start. The object is still there and
    // can be examined, but it is hidden.
    const ScopedSetting show("Korvel/Application/ShowSplashScreen", true);
    TestShell shell;
    QSplashScreen* splash = shell.implementation().splashScreen();
    ASSERT_NE(splash, nullptr);
    EXPECT_EQ(splash->pixmap().size(), QSize(640, 600));
    EXPECT_FALSE(splash->isVisible()) << "finished against the main window";
    EXPECT_TRUE(splash->windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST(SplashScreen, MessagesFollowTheConstructionAndTheLocationSettings)
{
    const ScopedSetting show("Korvel/Application/ShowSplashScreen", true);
    // A minute in milliseconds, far longer than the test takes, so the splash is still up while
    // its messages are read.
    const ScopedSetting timer("Korvel/Application/SplashScreen.Timer", 60000);
    struct Case
    {
        const char* horizontal;
        bool atLeft;
    };
    // The location is compared with its case: "left" puts the message at the left, while "Left" is
    // not recognised and leaves it at the right, like "right".
    for (const Case& c : {Case{"left", true}, Case{"Left", false}, Case{"right", false}}) {
        const ScopedSetting where("Korvel/Application/ShowSplashScreenMessageLocationHorizontal",
                                  QString(c.horizontal));
        TestShell shell;
        QSplashScreen* splash = shell.implementation().splashScreen();
        ASSERT_NE(splash, nullptr);
        EXPECT_TRUE(splash->isVisible());
        EXPECT_EQ(splash->message(), "Initializing...");
        const auto [left, right] = messageColumns(*splash);
        ASSERT_LT(left, right) << c.horizontal << ": no message found";
        // The built-in picture is 640 pixels wide, so 320 is its middle. A message at the left has
        // to end before it, one at the right has to begin behind it.
        if (c.atLeft)
            EXPECT_LT(right, 320) << c.horizontal;
        else
            EXPECT_GT(left, 320) << c.horizontal;

        // A null module is refused with false before the splash is touched, so the text from the
        // start stays.
        EXPECT_FALSE(shell.application().addModule(nullptr));
        EXPECT_EQ(splash->message(), "Initializing...") << "no message for a null module";
        shell.application().addModule(new LabelModule("Scans"));
        EXPECT_EQ(splash->message(), "Loading module: Scans...");
    }
}

TEST(SplashScreen, AForcedSplashClosesAfterTwoAndAHalfSecondsWhateverTheTimerSays)
{
    // If this minute counted, the splash would still be open long after the two and a half seconds
    // the test expects.
    const ScopedSetting timer("Korvel/Application/SplashScreen.Timer", 60000);
    // Started before the shell, so it shows at least the age of the splash and can err in one
    // direction only: a reading that is small enough proves that the closing was not yet due.
    QElapsedTimer sinceBeforeTheStart;
    sinceBeforeTheStart.start();
    TestShell shell(false, true);
    QSplashScreen* splash = shell.implementation().splashScreen();
    ASSERT_NE(splash, nullptr);
    // Early enough, because the splash closes by a timer, which needs the event loop, and that
    // first turns in the wait below.
    QSignalSpy closed(&shell.application(), SIGNAL(splashClosed()));
    QTest::qWait(1500);
    // Read before the clock is. If the clock then still shows less than the limit, the splash was
    // certainly examined in time; the other way round, a pause between the two could spoil the
    // result.
    const bool shown = splash->isVisible();
    // Less than the two and a half seconds (less the 5 % that the toolkit's
    // coarse timers may fire early) on the clock started before the
    // application: still shown. A machine that fell further behind tells
    // nothing.
    if (sinceBeforeTheStart.elapsed() < 2375) {
        EXPECT_TRUE(shown);
    }
    // Runs the event loop while it waits and goes on as soon as the splash is hidden, so the long
    // limit costs time on slow machines alone.
    QTRY_VERIFY_WITH_TIMEOUT(!splash->isVisible(), krv::test::patienceMs);
    EXPECT_EQ(closed.count(), 1);

    // Launched later, it replaces the one before.
    shell.application().launchSplashScreen();
    EXPECT_NE(shell.implementation().splashScreen(), nullptr);
    EXPECT_TRUE(shell.implementation().splashScreen()->isVisible());
}

TEST(SplashScreen, APictureFileReplacesTheBuiltInImage)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("splash.png");
    // A size unlike the 640 by 600 of the built-in image, so that the size alone tells which
    // picture was taken.
    QImage picture(120, 80, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    ASSERT_TRUE(picture.save(path));
    const ScopedSetting file("Korvel/Application/SplashScreen.ResourcePath", path);
    const ScopedSetting timer("Korvel/Application/SplashScreen.Timer", 60000);
    TestShell shell(false, true);
    ASSERT_NE(shell.implementation().splashScreen(), nullptr);
    EXPECT_EQ(shell.implementation().splashScreen()->pixmap().size(), QSize(120, 80));
}

// Closes the window twice in one step: No to the first question keeps the loop running, Yes to the
// second stores the patient and ends it.
TEST(Run, ClosingAsksNoKeepsRunningAndYesStoresThePatientAndReturnsZero)
{
    TestShell shell;
    shell.application().setApplicationIdentification("Demo", QIcon(), "Demo");
    DataPointer<Patient> patient(new Patient);
    patient->setId("Exiting");
    AppBase::setCurrentPatient(patient);
    ScriptedDialogs dialogs;
    // Used up in the order given, one answer for each question.
    dialogs.answerWith(QMessageBox::No).answerWith(QMessageBox::Yes);
    bool shownWhenAsked = false;

    // The visibility is noted before the first close, from inside the loop, as the shell shows its
    // window in run().
    const int result = runWith(shell, [&] {
        shownWhenAsked = shell.window().isVisible();
        closing(shell, 2)();
    });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(shownWhenAsked);
    ASSERT_EQ(dialogs.questions().size(), 2u);
    EXPECT_EQ(dialogs.questions()[0].text, "Exit Demo?");
    // The patient was given no location in this test, so a valid one, with a file behind it, comes
    // from storing on exit.
    EXPECT_TRUE(patient->location().isValid()) << "stored on exit";
    EXPECT_TRUE(QFile::exists(patient->location().path(QUrl::FullyDecoded)));
}

TEST(Run, APatientThatCannotBeStoredIsAskedAboutOnceNamingItAndTheReason)
{
    TestShell shell;
    shell.application().setApplicationIdentification("Demo", QIcon(), "Demo");
    DataPointer<Patient> patient(new Patient);
    patient->setName("Doe^Jane");
    // In a folder of the test's own: what other runs left in a shared one
    // (a store lock of another user's) must not be told here.
    const QTemporaryDir folder;
    // The form named in the URI is one for which there is no codec, so storing is bound to fail
    // whatever the state of the folder.
    patient->setLocation(krv::URI("file++nosuchcodec:" + folder.path() + "/nowhere.xml"));
    AppBase::setCurrentPatient(patient);
    ScriptedDialogs dialogs;
    // Exit without storing? No; then Yes.
    dialogs.answerWith(QMessageBox::No).answerWith(QMessageBox::Yes);
    int questionsAfterFirstClose = 0;
    bool keptAfterFirstClose = false;

    const int result = runWith(shell, [&] {
        shell.window().close();
        questionsAfterFirstClose = static_cast<int>(dialogs.questions().size());
        keptAfterFirstClose = AppBase::getCurrentPatient() == patient;
        // Queued as an event of its own, so the second close begins after the first has been dealt
        // with completely and the two notes above have been taken.
        QTimer::singleShot(0, [&] { shell.window().close(); });
    });
    EXPECT_EQ(result, 0);
    // Noted between the two closes, so it counts the questions of the first one alone. The plain
    // "Exit Demo?" must not come on top of the question about the patient.
    EXPECT_EQ(questionsAfterFirstClose, 1) << "one question, in place of the plain one";
    EXPECT_TRUE(keptAfterFirstClose) << "No keeps the patient as it is";
    ASSERT_EQ(dialogs.questions().size(), 2u);
    const krv::UserDialogs::Question& anyway = dialogs.questions()[0];
    EXPECT_EQ(anyway.text, "Exit without storing the patient \"Doe^Jane\"?");
    // Beginning and end are fixed, while the reason in the middle comes from the failed storing
    // and is left open.
    EXPECT_TRUE(anyway.informativeText.startsWith("It could not be stored. Reason: "))
        << anyway.informativeText.toStdString();
    EXPECT_TRUE(anyway.informativeText.contains("would be lost")) << anyway.informativeText.toStdString();
    EXPECT_TRUE(anyway.informativeText.endsWith("No keeps the program open, with the patient as it is here."));
    // No is preselected, so pressing Return without reading does not lose the patient.
    EXPECT_EQ(anyway.defaultButton, QMessageBox::No);
    EXPECT_EQ(anyway.icon, QMessageBox::Warning);
    EXPECT_EQ(GuiTestSession::userLog("UERROR"), "") << "no box besides the question";
    EXPECT_EQ(GuiTestSession::userLog("UWARNING"), "");
}

// Quitting after the open patient's folder went (moved away): a patient
// with nothing changed since it was stored is let go of without a question of
// its own, and only the plain question is asked; one changed here is asked
// about once, in words that say why it could not be stored and what would be
// lost. No keeps the program open with the patient.
TEST(Run, QuittingAfterThePatientsFolderWentAsksOnlyWhereAChangeWouldBeLost)
{
    for (const bool changed : {false, true}) {
        SCOPED_TRACE(changed ? "changed here" : "nothing changed");
        // New for each round, so the folder moved away in one does not affect the other.
        QTemporaryDir root;
        const QString named = root.filePath("lab/Patients");
        const QString away = root.filePath("away");
        ASSERT_TRUE(QDir().mkpath(named));
        const ScopedSetting patients("Korvel/Application/LocalPatientRepositoryUri",
                                     krv::URI::createFileURI("xml", named).toString());
        ASSERT_EQ(krv::RepositoryFolders::repositoryFolder(krv::RepositoryFolders::Repository::Patients), named);
        TestShell shell;
        shell.application().setApplicationIdentification("Demo", QIcon(), "Demo");
        const DataPointer<Patient> stored(new Patient);
        stored->setName("Doe^Jane");
        // Stored while the folder still exists. This gives the patient its file and a state
        // against which later changes are told.
        ASSERT_EQ(DataIOManager::storePatient(stored), CaError::nullError);
        AppBase::setCurrentPatient(stored);
        // Created after the shell and the patient and thus run before they go, also when an
        // assertion ends the round early. It lets go of the patient and moves the folder back
        // while the setting that names it is still in force.
        const auto restore = qScopeGuard([&] {
            AppBase::setCurrentPatient(DataPointer<Patient>());
            if (QFileInfo::exists(away))
                QDir().rename(away, named);
            krv::RepositoryFolders::repositoryFolder(krv::RepositoryFolders::Repository::Patients);
        });
        // Made after storing and therefore held in memory alone, which is what would be lost on
        // exit.
        if (changed)
            stored->setCisId("changed here");
        ASSERT_TRUE(QDir().rename(named, away));
        // Drops what the preparation may have logged, so the checks at the end see the messages of
        // the closing and nothing else.
        GuiTestSession::clearUserLogs();
        ScriptedDialogs dialogs;
        dialogs.answerWith(QMessageBox::No);

        // Called without run(): the answer is No, so there is no exit to wait for and no loop is
        // needed.
        shell.window().close();

        ASSERT_EQ(dialogs.questions().size(), 1u);
        const krv::UserDialogs::Question& question = dialogs.questions().front();
        const std::string asked = question.informativeText.toStdString();
        if (changed) {
            EXPECT_EQ(question.text, "Exit without storing the patient \"Doe^Jane\"?");
            // Searching backwards from position 0 can match at the very start or not at all, so
            // this tests how the text begins.
            EXPECT_EQ(asked.rfind("It could not be stored. Reason: The folder '" + named.toStdString() + "'", 0), 0u)
                << asked;
            EXPECT_NE(asked.find(" is gone"), std::string::npos) << asked;
            EXPECT_NE(asked.find("What was changed in it here and not stored would be lost:\n- "), std::string::npos)
                << asked;
        } else {
            EXPECT_EQ(question.text, "Exit Demo?") << asked;
        }
        EXPECT_EQ(AppBase::getCurrentPatient(), stored) << "No keeps it open";
        EXPECT_EQ(GuiTestSession::userLog("UERROR"), "");
        EXPECT_EQ(GuiTestSession::userLog("UWARNING"), "");
    }
}

// Two modules are added but the options of just one are read, to show that reading is what makes a
// configuration worth storing.
TEST(Run, EveryModuleConfigurationIsStoredWhenTheLoopEnds)
{
    TestShell shell;
    auto* used = new LabelModule("Used Module");
    shell.application().addModule(used);
    shell.application().addModule(new LabelModule("Untouched"));
    // The first module is still the current one, since adding the second does not activate it; the
    // options read and changed here are those of "Used Module".
    shell.modules().currentModuleProxy()->moduleGeneralOptions()->setNoDimensionSets(2);
    // Suppresses the question, so a single close ends the loop and no dialog has to be answered.
    const ScopedSetting quick("Korvel/Application/ExitWithoutRequest", true);

    EXPECT_EQ(runWith(shell, closing(shell, 1)), 0);
    // The space is left out of the file name: "Used Module" becomes "UsedModule", followed by
    // "ModuleConfiguration".
    EXPECT_TRUE(QFile::exists(configurationFile("UsedModuleModuleConfiguration")));
    EXPECT_FALSE(QFile::exists(configurationFile("UntouchedModuleConfiguration")))
        << "a configuration never read is not written";
    EXPECT_FALSE(QFile::exists(configurationFile("AppBase"))) << "without configuration use";
}

TEST(Run, WithConfigurationUseTheItemIsReadAtTheStartAndWrittenAtTheEnd)
{
    {
        DataPointer<Configuration> stored(new Configuration);
        auto* item = new AppBaseConfig;
        // The shell finds its item in the stored configuration by this id, the same one that it is
        // asked for at the end of the test.
        item->setId("AppBaseConfiguration");
        item->setShowMode(AppBaseConfig::FullScreen);
        // Two levels down in the item, to show that nested configurations are read along with it.
        item->mainWindowConfig()->quadViewConfig()->setHoldDownTime(777);
        stored->addChild(item, true);
        ASSERT_EQ(DataIOManager::storeConfiguration("AppBase", stored), CaError::nullError);
    }
    // With true the shell uses stored configurations, so the file written above has to exist
    // before this line.
    TestShell shell(true);
    EXPECT_TRUE(DataFactory::dataDescriptionList(4).contains("Application Configuration"));
    const DataPointer<AppBaseConfig> config = shell.implementation().applicationConfiguration();
    EXPECT_EQ(config->showMode(), AppBaseConfig::FullScreen);
    EXPECT_EQ(config->mainWindowConfig()->quadViewConfig()->holdDownTime(), 777);
    // Different from the FullScreen in the file, so finding Minimized afterwards proves that the
    // file was written anew at the end.
    config->setShowMode(AppBaseConfig::Minimized);
    const ScopedSetting quick("Korvel/Application/ExitWithoutRequest", true);

    EXPECT_EQ(runWith(shell, closing(shell, 1)), 0);
    DataPointer<Configuration> loaded;
    ASSERT_EQ(DataIOManager::loadConfiguration("AppBase", loaded), CaError::nullError);
    EXPECT_EQ(loaded->getId(), "AppBaseConfiguration");
    const DataPointer<AppBaseConfig> reloaded(loaded->getChild("AppBaseConfiguration"));
    ASSERT_FALSE(reloaded.isNull());
    EXPECT_EQ(reloaded->showMode(), AppBaseConfig::Minimized);
}

// The lines of the log that report an error.
QStringList errorLines(const std::string& log)
{
    // The log is split first, so the pattern applies to the start of each line. A line that
    // mentions an error further on is not counted.
    return QString::fromStdString(log).split('\n').filter(QRegularExpression("^error", QRegularExpression::CaseInsensitiveOption));
}

// The first start finds no configuration stored, which is normal: it got
// "error: Premature end of document." for every configuration read. A
// stored file that is damaged is still reported.
TEST(Run, AFirstStartReadsNoConfigurationWithoutAnErrorButADamagedOneIsReported)
{
    QTemporaryDir repository;
    ASSERT_TRUE(repository.isValid());
    // An empty folder as the store of the configurations makes the start below a first one,
    // whatever other tests have stored.
    const ScopedSetting fresh("Korvel/Application/ConfigurationBaseUri",
                              krv::URI::createFileURI("xml", repository.path()).toString());
    // One complete life of a shell, used for both starts. The shell goes at the end of the
    // function, so what it logs while storing is captured as well.
    const auto start = [] {
        TestShell shell(true);
        shell.application().addModule(new LabelModule("First Start"));
        EXPECT_EQ(shell.implementation().applicationConfiguration()->getId(), "AppBaseConfiguration");
        // Expects the default value in both starts: a damaged file must leave the module with its
        // defaults, just as no file does.
        EXPECT_EQ(shell.modules().currentModuleProxy()->moduleGeneralOptions()->noDimensionSets(),
                  ModuleConfig().noDimensionSets());
    };

    const std::string first = krv::test::stdoutOf(start);
    EXPECT_EQ(errorLines(first), QStringList()) << first;
    EXPECT_TRUE(QFile::exists(repository.filePath("FirstStartModuleConfiguration.xml")))
        << "stored when the shell went";

    // Cuts both files off in the middle of their first tag. The next start reads each of them once
    // and so has two errors to report.
    for (const char* name : {"AppBase.xml", "FirstStartModuleConfiguration.xml"})
        krv::test::writeFileText(repository.filePath(name), "<Configuration");
    const std::string damaged = krv::test::stdoutOf(start);
    EXPECT_EQ(errorLines(damaged).size(), 2) << damaged;
}

TEST(Run, AConfigurationThatCannotBeStoredIsLoggedAndRunStillReturnsZero)
{
    TestShell shell(true);
    const ScopedSetting quick("Korvel/Application/ExitWithoutRequest", true);
    // Set after the shell was built, so reading at the start works as usual and just the storing
    // at the end meets the unknown form.
    const ScopedSetting repository("Korvel/Application/ConfigurationBaseUri", QString("file++nosuchcodec:/tmp"));
    // A value that run() does not return on a normal exit, so the 0 checked below really comes
    // from it.
    int result = -1;
    const std::string output = krv::test::stdoutOf([&] { result = runWith(shell, closing(shell, 1)); });
    EXPECT_EQ(result, 0);
    EXPECT_NE(output.find("AppBaseImpl::run(): Could not store configuration. Reason: "), std::string::npos)
        << output;
}

TEST(Run, StartingWithoutTouchScreenModeAnnouncesNothing)
{
    TestShell shell;
    // The spies come after the construction and cover the start and end of the loop. Applying a
    // mode that is off must be silent there, also on the "off" side.
    QSignalSpy on(&shell.application(), SIGNAL(touchScreenModeOn()));
    QSignalSpy off(&shell.application(), SIGNAL(touchScreenModeOff()));
    const ScopedSetting quick("Korvel/Application/ExitWithoutRequest", true);
    EXPECT_EQ(runWith(shell, closing(shell, 1)), 0);
    EXPECT_EQ(on.count(), 0);
    EXPECT_EQ(off.count(), 0);
}

TEST(Application, TheLayoutPanelDrivesTheMainWindowAndTouchScreenMode)
{
    TestShell shell;
    QSignalSpy on(&shell.application(), SIGNAL(touchScreenModeOn()));
    // Works directly on the shell's implementation, so its buttons change the same window that is
    // examined below.
    AppBaseImplTest panel(&shell.implementation());
    EXPECT_TRUE(panel.isVisible());
    // Reaches the layout nested as the first item in that of the context area; its direction shows
    // how the secondary parts are arranged.
    auto* inner = qobject_cast<QBoxLayout*>(
        shell.window().findChild<QWidget*>("contextArea")->layout()->itemAt(0)->layout());
    ASSERT_NE(inner, nullptr);
    // The order matters, for the direction carries over from one click to the next. "Main
    // LeftRight" does not concern the inner layout, so RightToLeft is simply what "Secondary
    // RightLeft" left behind.
    const std::vector<std::pair<const char*, QBoxLayout::Direction>> buttons = {
        {"Secondary RightLeft", QBoxLayout::RightToLeft},
        {"Main LeftRight", QBoxLayout::RightToLeft},
        {"Secondary BottomTop", QBoxLayout::BottomToTop},
        {"Secondary LeftRight", QBoxLayout::LeftToRight},
    };
    for (const auto& [text, direction] : buttons) {
        QPushButton* button = nullptr;
        // Found by their text; a renamed button fails the assertion below with the text that was
        // looked for.
        for (QPushButton* candidate : panel.findChildren<QPushButton*>()) {
            if (candidate->text() == text)
                button = candidate;
        }
        ASSERT_NE(button, nullptr) << text;
        button->click();
        EXPECT_EQ(inner->direction(), direction) << text;
    }
    // Taken by its place as the last button of the panel, so one appended after it would be
    // clicked instead. The count of nine below notices such an addition.
    panel.findChildren<QPushButton*>().last()->click();
    EXPECT_EQ(on.count(), 1);
    EXPECT_EQ(panel.findChildren<QPushButton*>().size(), 9);
}

TEST(Shutdown, ModulesAndTheMainWindowGoBeforeTheApplicationObject)
{
    auto shell = std::make_unique<TestShell>();
    // Shared with the modules, so the test can still read the entries when they are gone.
    Journal journal = std::make_shared<QStringList>();
    shell->application().addModule(new LabelModule("One", journal));
    shell->application().addModule(new LabelModule("Two", journal));
    // Turns null when the window is deleted, which a plain pointer could not show.
    QPointer<QWidget> window = &shell->window();
    // The count runs on over the tests of the program, so the difference is compared and not the
    // number itself.
    const int destroyedBefore = LabelModule::destroyed();
    // Drops the entries made while the modules were added; what follows belongs to the shutdown.
    journal->clear();

    shell.reset();
    EXPECT_EQ(LabelModule::destroyed(), destroyedBefore + 2);
    EXPECT_TRUE(window.isNull());
    // A single entry: "Two" was not active and has nothing to leave.
    EXPECT_EQ(*journal, QStringList({"One deactivate: active busy shown context 1"}))
        << "the active module leaves while its window is still there";
    EXPECT_NE(qApp, nullptr) << "the application object that was there stays";
    EXPECT_EQ(AppBase::instance(), nullptr);
    EXPECT_EQ(AppBase::getCurrentPatient(), nullptr);
}

// Each test with a repository of its own.
class PatientList : public ::testing::Test
{
protected:
    // Gives back the one reference that the caller gets with each patient. The pointers may dangle
    // after that, so the vector is emptied as well.
    static void release(std::vector<Patient*>& patients)
    {
        for (Patient* patient : patients)
            patient->unref();
        patients.clear();
    }

    QTemporaryDir folder;
    // Declared after the folder because its value is made from the folder's path; it also goes
    // first, before the folder is removed.
    const ScopedSetting repository{"Korvel/Application/LocalPatientRepositoryUri",
                                   krv::URI::createFileURI("xml", folder.path()).toString()};
};

TEST_F(PatientList, AnEmptyRepositoryLeavesTheVectorAsItWas)
{
    std::vector<Patient*> patients;
    std::vector<AppBase::UnreadPatientFile> unread;
    EXPECT_EQ(AppBase::getPatientList(patients, unread), CaError::nullError);
    EXPECT_TRUE(patients.empty());
    EXPECT_TRUE(unread.empty());
    EXPECT_EQ(GuiTestSession::userLog("UERROR"), "");
}

TEST_F(PatientList, EveryStoredPatientComesWithOneReferenceForTheCaller)
{
    QStringList stored;
    for (int i = 0; i < 2; ++i) {
        DataPointer<Patient> patient(new Patient);
        ASSERT_EQ(DataIOManager::storePatient(patient), CaError::nullError);
        // The GUID is all that is kept. The patient itself is let go at the end of the round, and
        // the list has to load it from its file.
        stored << patient->getGUID();
    }
    std::vector<Patient*> patients;
    std::vector<AppBase::UnreadPatientFile> unread;
    ASSERT_EQ(AppBase::getPatientList(patients, unread), CaError::nullError);
    ASSERT_EQ(patients.size(), 2u);
    EXPECT_TRUE(unread.empty());
    QStringList loaded;
    for (const Patient* patient : patients) {
        loaded << patient->getGUID();
        // Exactly one, so the list holds none of its own and a single unref() by the caller is
        // what release() owes.
        EXPECT_EQ(patient->getRefCount(), 1);
    }
    // Both sides are sorted because the order in which the files are listed is not part of what is
    // tested.
    stored.sort();
    loaded.sort();
    EXPECT_EQ(loaded, stored);
    release(patients);
}

// A patient file that cannot be read hides no other patient, wherever it
// is listed: every patient that can be read is loaded, and each such file
// is handed back once, with why in plain words, for the caller to tell in
// its own channel; the list shows no box of its own for it.
TEST_F(PatientList, AFileThatCannotBeReadHidesNoOtherPatientAndIsHandedBackWithWhy)
{
    QStringList stored;
    QString firstFile;
    for (int i = 0; i < 2; ++i) {
        DataPointer<Patient> patient(new Patient);
        ASSERT_EQ(DataIOManager::storePatient(patient), CaError::nullError);
        stored << patient->getGUID();
        if (firstFile.isEmpty())
            firstFile = patient->location().path(QUrl::FullyDecoded);
    }
    // Listed in name order: before, between and after the patients'
    // own files ("patient_<n>.xml", "patient_<n + 1>.xml").
    const QString damaged = folder.filePath("aa_damaged.xml");
    QFile file(damaged);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The end tag does not match the start tag, which no XML reader accepts.
    file.write("<Patient>\n</Study>\n");
    file.close();
    // Removes ".xml" and appends "a.xml", so "patient_5.xml" gives "patient_5a.xml": a folder that
    // is named like a patient's file and sorts right behind it.
    const QString folderUnderTheName = firstFile.chopped(4) + "a.xml";
    ASSERT_TRUE(QDir().mkdir(folderUnderTheName));
    std::map<QString, QString> expected = {{damaged, "well-formed XML"}, {folderUnderTheName, "folder"}};
    // Another member's private file; root reads it all the same.
    const QString privateFile = folder.filePath("zz_private.xml");
    // Permissions do not stop root, for whom the file would load like the others, so this case is
    // left out there and the expected map stays at two entries.
    if (::geteuid() != 0) {
        // Its GUID is not added to the stored ones, since this patient must not appear in the
        // list.
        DataPointer<Patient> other(new Patient);
        ASSERT_EQ(DataIOManager::storePatient(other), CaError::nullError);
        ASSERT_TRUE(QFile::rename(other->location().path(QUrl::FullyDecoded), privateFile));
        ASSERT_TRUE(QFile::setPermissions(privateFile, QFileDevice::Permissions()));
        expected[privateFile] = "Permission denied";
    }

    // Listed twice, as the unreadable files have to be handed back on the second call just as on
    // the first.
    for (int listing = 0; listing < 2; ++listing) {
        SCOPED_TRACE(listing);
        std::vector<Patient*> patients;
        std::vector<AppBase::UnreadPatientFile> unread;
        EXPECT_EQ(AppBase::getPatientList(patients, unread), CaError::nullError);
        QStringList loaded;
        for (const Patient* patient : patients)
            loaded << patient->getGUID();
        loaded.sort();
        stored.sort();
        EXPECT_EQ(loaded, stored);
        release(patients);
        std::map<QString, QString> handedBack;
        for (const AppBase::UnreadPatientFile& entry : unread) {
            // emplace() refuses a path that is already in the map, which reveals a file handed
            // back twice in one listing.
            EXPECT_TRUE(handedBack.emplace(entry.path, entry.reason).second) << "twice: " << entry.path.toStdString();
            EXPECT_FALSE(entry.reason.contains("::")) << "no class names: " << entry.reason.toStdString();
        }
        ASSERT_EQ(handedBack.size(), expected.size());
        for (const auto& [path, words] : expected) {
            // A path that is missing gets an empty reason from the map, which does not contain the
            // expected words, so it fails here with its name.
            EXPECT_TRUE(handedBack[path].contains(words))
                << path.toStdString() << ": " << handedBack[path].toStdString();
        }
    }
    EXPECT_EQ(GuiTestSession::userLog("UERROR"), "");
    // Makes the file accessible again before the folder is cleared away. For root it was not
    // created, and the call just returns false.
    QFile::setPermissions(privateFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

TEST_F(PatientList, ARepositoryThatCannotBeListedIsAnError)
{
    std::vector<Patient*> patients;
    std::vector<AppBase::UnreadPatientFile> unread;
    // A setting that names no usable folder is told once, in plain words,
    // where it is found, and the list adds no box of its own.
    GuiTestSession::clearUserLogs();
    // Covers the setting of the fixture for this test and is taken back before it.
    const ScopedSetting unknown("Korvel/Application/LocalPatientRepositoryUri", QString("file++nosuchcodec:/tmp"));
    for (int listing = 0; listing < 2; ++listing)
        EXPECT_EQ(AppBase::getPatientList(patients, unread).getId(), DataTreeIO::folderUnusableError);
    const std::string told = GuiTestSession::userLog("UERROR");
    // Checks the beginning of the message: setting, value, purpose of the folder and the form that
    // cannot be read, so that the user can find the place to correct.
    EXPECT_EQ(told.rfind("The setting \"Korvel/Application/LocalPatientRepositoryUri\" names \"file++nosuchcodec:/tmp\" "
                         "as the folder of the patient repository, to be read in the form \"nosuchcodec\", which the "
                         "program cannot read.",
                         0),
              0u)
        << told;
    EXPECT_EQ(told.find("Patient list is empty"), std::string::npos) << told;
    EXPECT_EQ(told.find("::"), std::string::npos) << told;
    EXPECT_TRUE(patients.empty());
}

} // namespace
