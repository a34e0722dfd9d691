// The patient table in a window that has the keyboard focus, with the
// user's messages in real boxes over it: each box that closes gives the
// focus back to the table, which then makes a row current on its own when
// none is. That is no choice of the user's. Each case is one action of the
// user and must bring one box at most, leave the window usable and touch no
// file.
//
// A fault that needs the window system's focus is looked for in a real
// window: the cases run once on the platform of the run, offscreen by
// default, and once more in the CTest entries krvModulesTests.InARealWindow
// and krvModulesTests.UnderAWindowManager (openbox), under xvfb-run with
// QT_QPA_PLATFORM=xcb; each instance skips on the other platform.

#include "QtPMControl.h"

#include "AppBase/AppBase.h"
#include "AppBase/ControlList.h"
#include "BoxAnswerer.h"
#include "Data/Patient.h"
#include "DataUtils/DataFactory.h"
#include "FolderState.h"
#include "GuiTestSession.h"
#include "ModalDriver.h"
#include "PMConfig.h"
#include "PatientContents.h"
#include "PatientTableClicks.h"
#include "RepositoryFixture.h"
#include "TestShell.h"
#include "UserMessageBoxes.h"
#include "WindowSystemWaits.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <memory>

#include <unistd.h>

using krv::test::BoxAnswerer;
using krv::test::GuiTestSession;
using krv::test::ModalDriver;
using krv::test::storedPatient;
using krv::test::windowSystemPatienceMs;

namespace {

const char* const controlName = "QT_PM_CONTROL";
const char* const patientSetting = "Korvel/Application/LocalPatientRepositoryUri";

// The patient manager in a window of its own on the screen, which has the
// keyboard focus; the parameter is the platform the instance runs on.
class PatientTableFocus : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        if (const std::string other = krv::test::otherPlatformThan(GetParam()); !other.empty())
            GTEST_SKIP() << other;
        // As the module links it.
        linkDataToWidget("Patient", "QtPatientConfigurationWidget", "Patient", 4);
        control = std::make_unique<QtPMControl>();
        control->setConfiguration(DataPointer<PMConfig>(new PMConfig));
        // A box waits for the window system's focus before it is answered
        // (BoxAnswerer), which takes seconds on a loaded machine: the
        // session's watchdog closes only a box that stays longer. The
        // session sets the watchdog back after each test.
        GuiTestSession::setModalTimeout(windowSystemPatienceMs);
        window()->resize(900, 600);
        window()->show();
        window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window(), windowSystemPatienceMs)) << "the window never got the focus";
    }

    void TearDown() override
    {
        if (!control)
            return;
        krv::ControlList::instance()->hideControl(controlName);
        control.reset();
        window()->hide();
        krv::test::resetCurrentItems();
        // An X server without a window manager takes the focus from the
        // hidden window a moment later; shown again before that, the window
        // would have the window system's focus without the toolkit's
        // knowing it active.
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            const bool released = QTest::qWaitFor(
                [] { return QGuiApplication::focusWindow() != window()->windowHandle(); }, windowSystemPatienceMs);
            if (!released)
                std::cout << "The window system kept the focus on the hidden window." << std::endl;
        }
    }

    static QWidget* window() { return krv::ControlList::instance()->getWindow(); }
    static QTableView* table() { return window()->findChild<QTableView*>("patientTable"); }
    static void show() { ASSERT_TRUE(krv::ControlList::instance()->showControl(controlName)); }

    static int rowNamed(const QString& name)
    {
        for (int row = 0; row < table()->model()->rowCount(); ++row) {
            if (table()->model()->index(row, 2).data().toString() == name)
                return row;
        }
        return -1;
    }

    static QModelIndexList chosenRows() { return table()->selectionModel()->selectedRows(); }

    // Until the last box has closed and the focus is back on the table, and
    // what that brings (the row the table makes current, a choice queued
    // by it, a box that shows) is done with the focus back on the table
    // again; false when the focus did not come back, and the case showed
    // nothing.
    [[nodiscard]] static bool settle()
    {
        const QDeadlineTimer deadline(windowSystemPatienceMs);
        const auto back = [] { return !QApplication::activeModalWidget() && table() && table()->hasFocus(); };
        while (QTest::qWaitFor(back, krv::test::remainingOf(deadline))) {
            if (!krv::test::queuedCallsDone(deadline))
                return false;
            if (back())
                return true;
        }
        return false;
    }

    std::unique_ptr<QtPMControl> control;
};

// How a patient file cannot be read.
struct Unreadable
{
    const char* what;
    // A plain user's case: root reads the file all the same.
    bool plainUserOnly;
    std::function<void(const QString& file)> make;
    // Boxes at the start: none where the table's look at its head found
    // already that it cannot be read, and its row says so.
    int boxesAtTheStart;
};

const Unreadable unreadableFiles[] = {
    {"a file damaged in its middle, whose head and end can be read", false,
     [](const QString& file) {
         QByteArray damaged = krv::test::bytesOf(file);
         ASSERT_GT(damaged.indexOf("<Attribute"), 0);
         damaged.insert(damaged.indexOf("<Attribute"), "<unclosed>");
         ASSERT_TRUE(krv::test::writeFile(file, damaged));
     },
     1},
    {"a file cut short, which the look at its head and end finds", false,
     [](const QString& file) {
         const QByteArray whole = krv::test::bytesOf(file);
         ASSERT_TRUE(krv::test::writeFile(file, whole.left(whole.size() / 2)));
     },
     0},
    {"a file of mode 000", true,
     [](const QString& file) { ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::Permissions())); }, 0},
};

// The first patient of the table cannot be read, and none is open: the start
// tells it once at most; the focus coming back to the table after that box,
// or after a click on its row, opens nothing and asks nothing. Then the
// window is usable: a click on another row opens that patient.
TEST_P(PatientTableFocus, AFirstRowThatCannotBeReadBringsOneBoxAtTheStartAndOneAtAClick)
{
    for (const Unreadable& c : unreadableFiles) {
        SCOPED_TRACE(c.what);
        if (c.plainUserOnly && ::geteuid() == 0) {
            std::cout << "Skipped as root, who may read any file: " << c.what << std::endl;
            continue;
        }
        // Hers is the first row by the clinical id, which the table sorts by;
        // a row that says "Cannot be read" sorts so too, before his letters,
        // where his file is listed first.
        const DataPointer<Patient> richard = storedPatient("Roe^Richard", "R1", Patient::Male, QDate(1958, 11, 30));
        const DataPointer<Patient> ann = storedPatient("Aoe^Ann", "A0", Patient::Female, QDate(2001, 1, 1));
        const QString file = ann->location().path(QUrl::FullyDecoded);
        ASSERT_NO_FATAL_FAILURE(c.make(file));
        const auto cleanUp = qScopeGuard([&file, &richard] {
            krv::ControlList::instance()->hideControl(controlName);
            krv::test::resetCurrentItems();
            QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            QFile::remove(file);
            QFile::remove(richard->location().path(QUrl::FullyDecoded));
        });
        const QStringList before = krv::test::stateOf(GuiTestSession::patientRepository());
        const krv::test::UserMessageBoxes boxes(window());
        BoxAnswerer answerer(window());

        show();
        bool focused = settle();

        ASSERT_EQ(answerer.seen().size(), c.boxesAtTheStart) << answerer.told();
        EXPECT_TRUE(focused) << "the focus did not come back to the table";
        if (c.boxesAtTheStart > 0) {
            EXPECT_TRUE(answerer.seen().front().startsWith("The first patient of the list could not be opened. "))
                << answerer.told();
        }
        EXPECT_EQ(AppBase::getCurrentPatient(), nullptr);
        EXPECT_TRUE(chosenRows().isEmpty());
        ASSERT_EQ(rowNamed("Roe^Richard"), 1) << "her row first";

        // Her row clicked: told once more, and that is all.
        answerer.clear();
        krv::test::clickRow(table(), 0);
        focused = settle();
        ASSERT_EQ(answerer.seen().size(), 1) << answerer.told();
        EXPECT_TRUE(focused) << "the focus did not come back to the table";
        EXPECT_TRUE(answerer.seen().front().startsWith("The chosen patient could not be opened. ")) << answerer.told();
        EXPECT_TRUE(answerer.seen().front().contains("No patient is open.")) << answerer.told();
        EXPECT_EQ(AppBase::getCurrentPatient(), nullptr);
        EXPECT_TRUE(chosenRows().isEmpty());
        EXPECT_EQ(krv::test::stateOf(GuiTestSession::patientRepository()), before) << "no file touched";

        // The window is the user's: another row opens its patient, unasked.
        answerer.clear();
        krv::test::clickRow(table(), rowNamed("Roe^Richard"));
        focused = settle();
        EXPECT_EQ(answerer.seen().size(), 0) << answerer.told();
        EXPECT_TRUE(focused);
        ASSERT_NE(AppBase::getCurrentPatient(), nullptr);
        EXPECT_EQ(AppBase::getCurrentPatient()->getName(), "Roe^Richard");
        EXPECT_EQ(chosenRows(), QModelIndexList({table()->model()->index(rowNamed("Roe^Richard"), 0)}));
    }
}

// New Patient while the patient folder has gone or cannot be written: the
// new patient cannot be stored, which one box says, and is open without a
// row; the patient open until then had no change and is let go of. A tab
// change away and back, which gives the focus to the table, then opens no
// other row and asks nothing about the new patient, which would be lost.
TEST_P(PatientTableFocus, NewPatientThatCannotBeStoredBringsOneBoxAndStaysOpenWithoutARow)
{
    struct Case
    {
        const char* what;
        bool plainUserOnly;
        // The folder as it is made unusable and given back.
        std::function<void(const QString& folder)> take;
        std::function<void(const QString& folder)> giveBack;
    };
    const Case cases[] = {
        {"the folder moved away", false,
         [](const QString& folder) { ASSERT_TRUE(QDir().rename(folder, folder + ".away")); },
         [](const QString& folder) { QDir().rename(folder + ".away", folder); }},
        {"a read-only folder", true,
         [](const QString& folder) {
             ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
         },
         [](const QString& folder) {
             QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.plainUserOnly && ::geteuid() == 0) {
            std::cout << "Skipped as root, who may write into any folder: " << c.what << std::endl;
            continue;
        }
        QTemporaryDir root;
        const QString folder = root.filePath("Patients");
        ASSERT_TRUE(QDir().mkpath(folder));
        const krv::test::ScopedSetting named(patientSetting, krv::URI::createFileURI("xml", folder).toString());
        storedPatient("Doe^Jane", "0001", Patient::Female, QDate(1970, 3, 4));
        storedPatient("Roe^Richard", "0002", Patient::Male, QDate(1960, 1, 2));
        show();
        ASSERT_NE(AppBase::getCurrentPatient(), nullptr);
        ASSERT_EQ(AppBase::getCurrentPatient()->getName(), "Doe^Jane");
        const auto cleanUp = qScopeGuard([&] {
            c.giveBack(folder);
            krv::ControlList::instance()->hideControl(controlName);
            krv::test::resetCurrentItems();
        });
        ASSERT_NO_FATAL_FAILURE(c.take(folder));
        // The table's look finds a folder gone, and tells it once.
        ASSERT_TRUE(QMetaObject::invokeMethod(table()->model(), "update"));
        const QString held = QDir(folder).exists() ? folder : folder + ".away";
        const QStringList before = krv::test::stateOf(held);
        const krv::test::UserMessageBoxes boxes(window());
        BoxAnswerer answerer(window());
        ModalDriver driver;
        driver.then(ModalDriver::namingPatient("New^Patient"));

        QPushButton* newPatient = nullptr;
        for (QPushButton* button : window()->findChildren<QPushButton*>()) {
            if (button->text() == "New Patient")
                newPatient = button;
        }
        ASSERT_NE(newPatient, nullptr);
        QTest::mouseClick(newPatient, Qt::LeftButton);
        // Until its box was answered, and whatever the click left to do
        // once it was over has been done.
        const QDeadlineTimer deadline(windowSystemPatienceMs);
        const auto answered = [&answerer] { return !answerer.seen().isEmpty() && !QApplication::activeModalWidget(); };
        EXPECT_TRUE(QTest::qWaitFor(answered, krv::test::remainingOf(deadline))) << "no box came and closed";
        ASSERT_TRUE(krv::test::queuedCallsDone(deadline));

        EXPECT_EQ(driver.pending(), 0);
        ASSERT_EQ(answerer.seen().size(), 1) << answerer.told();
        EXPECT_TRUE(answerer.seen().front().startsWith("The patient \"New^Patient\" could not be stored. "))
            << answerer.told();
        ASSERT_NE(AppBase::getCurrentPatient(), nullptr);
        EXPECT_EQ(AppBase::getCurrentPatient()->getName(), "New^Patient") << "open as it is, unstored";
        EXPECT_TRUE(chosenRows().isEmpty()) << "it has no row";
        // The patient's editor is a window of its own: the user comes back
        // to the patient manager's.
        window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window(), windowSystemPatienceMs));

        for (int change = 0; change < 2; ++change) {
            answerer.clear();
            krv::ControlList::instance()->hideControl(controlName);
            show();
            const bool focused = settle();
            EXPECT_EQ(answerer.seen().size(), 0) << "tab change " << change << ": " << answerer.told();
            EXPECT_TRUE(focused) << "the focus did not come to the table";
            ASSERT_NE(AppBase::getCurrentPatient(), nullptr);
            EXPECT_EQ(AppBase::getCurrentPatient()->getName(), "New^Patient");
            EXPECT_TRUE(chosenRows().isEmpty());
        }
        EXPECT_EQ(krv::test::stateOf(held), before) << "no file touched";
    }
}

INSTANTIATE_TEST_SUITE_P(OnEachPlatform, PatientTableFocus, ::testing::Values("offscreen", "xcb"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
