// The patient manager in a program while a second program (another window
// on the same repository) stores or removes the open patient: the stale copy
// here is never written over the other window's work, it is read again or
// let go, and the user is told which patient and what was not stored here.

#include "QtPMModule.h"

#include "AppBase/AppBase.h"
#include "AppBase/ControlList.h"
#include "AppBase/QtAppMainWindow.h"
#include "Base/URI.h"
#include "Data/KeyValueData.h"
#include "Data/Patient.h"
#include "Data/Study.h"
#include "DataUtils/QtDataModel.h"
#include "FileBytes.h"
#include "FolderState.h"
#include "GuiTestSession.h"
#include "IO/DataIOManager.h"
#include "IO/DataTreeIO.h"
#include "IO/LockFile.h"
#include "IO/RepositoryFolders.h"
#include "LogCapture.h"
#include "ModalDriver.h"
#include "OtherUserChild.h"
#include "Patience.h"
#include "PatientFiles.h"
#include "PatientManagerTabs.h"
#include "PatientTableClicks.h"
#include "QtPatientModel.h"
#include "QtPrinters.h"
#include "SampleRepository.h"
#include "ScriptedDialogs.h"
#include "TestShell.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <tuple>
#include <utility>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using krv::test::clickTab;
using krv::test::GuiTestSession;
using krv::test::ModalDriver;
using krv::test::SampleRepository;
using krv::test::ScriptedDialogs;
using krv::test::TestShell;

namespace {

DataPointer<Patient> loaded(const QString& file)
{
    DataPointer<Patient> patient;
    EXPECT_EQ(DataIOManager::loadPatient(krv::URI::createFileURI("xml", file), patient), CaError::nullError);
    return patient;
}

QStringList studyIds(const DataPointer<Patient>& patient)
{
    QStringList ids;
    if (!patient)
        return ids;
    for (Data* study : patient->getAllStudies())
        ids << study->getId();
    ids.sort();
    return ids;
}

Study* addStudy(const DataPointer<Patient>& patient, const QString& id)
{
    auto* study = new Study;
    study->setId(id);
    patient->addStudy(study, true);
    return study;
}

QTableView* patientTable()
{
    return krv::ControlList::instance()->getWindow()->findChild<QTableView*>("patientTable");
}

// Return on the row, which activates it, and what the patient manager does
// about it once the key press is over.
void pressReturnOn(const QModelIndex& row)
{
    patientTable()->setCurrentIndex(row);
    QTest::keyClick(patientTable(), Qt::Key_Return);
    QCoreApplication::processEvents();
}

// The patient manager and a tab to leave it for, as the program has them,
// with Jane open.
class TwoWindows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(krv::test::addPatientManagerTabs(shell, bar));
        // Listed anew.
        clickTab(bar, 1);
        clickTab(bar, 0);
        krv::test::chooseRow(patientTable(), rowOf("Doe^Jane"));
        open = AppBase::getCurrentPatient();
        ASSERT_EQ(open->getName(), "Doe^Jane");
        file = SampleRepository::file(open);
        GuiTestSession::clearUserLogs();
    }

    void TearDown() override
    {
        krv::test::resetCurrentItems();
        forgetQuit();
    }

    // A quit that the program asks for outside the application's event
    // loop, as a test's Yes to quitting does, makes every later dialog's
    // exec() return at once, until that loop has run: it runs for a turn.
    static void forgetQuit()
    {
        QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    }

public:
    static int rowOf(const QString& name)
    {
        QAbstractItemModel* model = patientTable()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->index(row, 2).data().toString() == name)
                return row;
        }
        return -1;
    }

protected:
    // The other window adds a study to Jane and stores her.
    void otherWindowAddsAStudy() const
    {
        const DataPointer<Patient> there = loaded(file);
        ASSERT_TRUE(there);
        addStudy(there, "Study_9")->addData(new KeyValueData("Added"), "Added", true);
        ASSERT_EQ(DataIOManager::storePatient(there), CaError::nullError);
    }

    const SampleRepository sample;
    TestShell shell;
    QTabBar* bar = nullptr;
    DataPointer<Patient> open;
    QString file;
};

// How this window leaves the open patient: quitting by the application's
// slot, or by closing the window, which asks first.
enum class Leave { Tab, OtherRow, Quit, CloseWindow };

std::function<void()> leaving(Leave leave, TestShell& shell, QTabBar* bar)
{
    switch (leave) {
    case Leave::Tab:
        return [bar] { clickTab(bar, 1); };
    case Leave::OtherRow:
        return [] { krv::test::chooseRow(patientTable(), TwoWindows::rowOf("Roe^Richard")); };
    case Leave::Quit:
        break;
    case Leave::CloseWindow:
        return [&shell] { shell.window().close(); };
    }
    return [&shell] { shell.application().exitApplication(); };
}

bool quitting(Leave leave)
{
    return leave == Leave::Quit || leave == Leave::CloseWindow;
}

// What the user reads when quitting would lose what was added here.
void expectOneQuestionOfTheLoss(const ScriptedDialogs& dialogs, const std::string& happened)
{
    ASSERT_EQ(dialogs.questions().size(), 1u);
    const krv::UserDialogs::Question& question = dialogs.questions().front();
    EXPECT_EQ(question.text, "Exit without storing the patient \"Doe^Jane\"?");
    const std::string told = question.informativeText.toStdString();
    EXPECT_EQ(told.rfind(happened, 0), 0u) << told;
    EXPECT_NE(told.find("What was changed in it here and not stored would be lost:\n- the new study \"Local\"\n\n"),
              std::string::npos)
        << told;
    EXPECT_EQ(question.defaultButton, QMessageBox::No);
}

struct StaleCase
{
    const char* what;
    Leave leave;
    // What this window changed meanwhile.
    bool changedHere;
};

std::ostream& operator<<(std::ostream& out, const StaleCase& c)
{
    return out << c.what;
}

class TwoWindowsStale : public TwoWindows, public ::testing::WithParamInterface<StaleCase>
{
};

TEST_P(TwoWindowsStale, WhatTheOtherWindowStoredIsKeptWhenThisOneLeavesThePatient)
{
    const StaleCase& c = GetParam();
    if (c.changedHere)
        addStudy(open, "Local");
    ASSERT_NO_FATAL_FAILURE(otherWindowAddsAStudy());
    // Quitting asks once: about the loss, or, closing the window without
    // one, whether to exit at all. No stays.
    const bool asked = (c.leave == Leave::Quit && c.changedHere) || c.leave == Leave::CloseWindow;
    ScriptedDialogs dialogs;
    if (asked)
        dialogs.answerWith(QMessageBox::No);
    const krv::test::LogCapture log("INFO");

    leaving(c.leave, shell, bar)();

    EXPECT_EQ(studyIds(loaded(file)), QStringList({"Study_0", "Study_1", "Study_9"}));
    const std::string told = "The patient \"Doe^Jane\" was changed by another program after this program read it (file "
                             + file.toStdString()
                             + "). It was not stored here, so that the other program's work is kept, and has been "
                               "read again from its file.";
    EXPECT_EQ(GuiTestSession::userLog("UERROR"), "");
    if (quitting(c.leave) && c.changedHere) {
        ASSERT_NO_FATAL_FAILURE(expectOneQuestionOfTheLoss(
            dialogs, "Another program changed it after this program read it (file " + file.toStdString() + ")"));
        EXPECT_EQ(GuiTestSession::userLog("UWARNING"), "");
        EXPECT_EQ(AppBase::getCurrentPatient(), open) << "No keeps the copy as it is";
        EXPECT_EQ(studyIds(open), QStringList({"Local", "Study_0", "Study_1"}));
        return;
    }
    // Nothing was lost (what was changed here is asked about, below): no
    // box, a line in the log.
    EXPECT_EQ(GuiTestSession::userLog("UWARNING"), "");
    EXPECT_NE(log.text().find(told + "\n\nNothing had been changed in it here."), std::string::npos) << log.text();
    EXPECT_EQ(dialogs.questions().size(), asked ? 1u : 0u);
    if (c.leave == Leave::CloseWindow) {
        EXPECT_EQ(dialogs.questions().front().informativeText, "Do you really want to exit?") << "the plain question";
    }
    if (c.leave != Leave::OtherRow) {
        EXPECT_EQ(studyIds(AppBase::getCurrentPatient()), QStringList({"Study_0", "Study_1", "Study_9"}))
            << "read again";
    }
}

INSTANTIATE_TEST_SUITE_P(Leaving, TwoWindowsStale,
                         ::testing::Values(StaleCase{"the tab left", Leave::Tab, false},
                                           StaleCase{"another row chosen", Leave::OtherRow, false},
                                           StaleCase{"quit", Leave::Quit, false},
                                           StaleCase{"quit, a study added here", Leave::Quit, true},
                                           StaleCase{"the window closed", Leave::CloseWindow, false},
                                           StaleCase{"the window closed, a study added here", Leave::CloseWindow,
                                                     true}));

// What has the name of the folder that the open patient was read from,
// once the setting named another folder and that folder went: another
// folder, empty or holding another patient's file under the open patient's
// file name.
enum class InItsPlace { EmptyFolder, OtherPatientsFile };

struct FolderGoneCase
{
    const char* what;
    Leave leave;
    InItsPlace inItsPlace;
};

std::ostream& operator<<(std::ostream& out, const FolderGoneCase& c)
{
    return out << c.what;
}

class TwoWindowsFolderGone : public TwoWindows, public ::testing::WithParamInterface<FolderGoneCase>
{
};

// Jane, changed here, is left (the tab, another row, quitting) after the
// setting named another folder (as the settings editor closed) and the
// folder she was read from was moved away, with another folder in its
// place. One box or question says why she was not stored, in the words of
// a folder that went, which name it and the folder the setting names now;
// never that another program removed or changed her. No keeps her open with
// her change; nothing is written, locked or made in what has the folder's
// name, nor in the folder that the setting names.
TEST_P(TwoWindowsFolderGone, TheOpenPatientIsNotStoredIntoWhatTookItsFoldersNameAndKeepsItsChange)
{
    const FolderGoneCase& c = GetParam();
    addStudy(open, "Local");
    const QString folder = QFileInfo(file).absolutePath();
    const QString away = folder + "-away";
    const QString another = folder + "-another";
    const QByteArray stranger = krv::test::bytesOf(SampleRepository::file(sample.richard()));
    const krv::test::ScopedSetting named("Korvel/Application/LocalPatientRepositoryUri",
                                         krv::URI::createFileURI("xml", another).toString());
    EXPECT_TRUE(krv::RepositoryFolders::checkRepositoryFolders().empty());
    const auto giveBack = qScopeGuard([&] {
        QDir(folder).removeRecursively();
        QDir().rename(away, folder);
        QDir(another).removeRecursively();
    });
    // A patient of the folder named now, whose row the table lists.
    const DataPointer<Patient> other(new Patient);
    other->setName("Poe^Anne");
    ASSERT_EQ(DataIOManager::storePatient(other), CaError::nullError);
    ASSERT_TRUE(QMetaObject::invokeMethod(patientTable()->model(), "update"));
    const int otherRow = rowOf("Poe^Anne");
    ASSERT_NE(otherRow, -1);
    ASSERT_TRUE(QDir().rename(folder, away));
    ASSERT_TRUE(QDir().mkdir(folder));
    if (c.inItsPlace == InItsPlace::OtherPatientsFile)
        krv::test::writeBytes(file, stranger);
    const QStringList there = krv::test::stateOf(folder);
    const QStringList namedThere = krv::test::stateOf(another);
    GuiTestSession::clearUserLogs();
    ScriptedDialogs dialogs;
    if (c.leave != Leave::Tab)
        dialogs.answerWith(QMessageBox::No);

    if (c.leave == Leave::OtherRow)
        krv::test::chooseRow(patientTable(), otherRow);
    else
        leaving(c.leave, shell, bar)();

    const std::string gone = "The folder '" + folder.toStdString()
                             + "' of the patient repository, where this program read or stored the file, is gone: "
                               "since this program used it, another folder took its name";
    std::string told;
    if (c.leave == Leave::Tab) {
        EXPECT_TRUE(dialogs.questions().empty());
        told = GuiTestSession::userLog("UERROR");
        EXPECT_EQ(told.rfind("The patient \"Doe^Jane\" could not be stored. Reason: " + gone, 0), 0u) << told;
        EXPECT_EQ(told.find("UERROR#"), told.rfind("UERROR#")) << "one box: " << told;
    } else {
        ASSERT_EQ(dialogs.questions().size(), 1u) << "one question";
        const krv::UserDialogs::Question& question = dialogs.questions().front();
        EXPECT_EQ(question.text, c.leave == Leave::OtherRow
                                     ? "Open the other patient without storing the patient \"Doe^Jane\"?"
                                     : "Exit without storing the patient \"Doe^Jane\"?");
        EXPECT_EQ(question.title.indexOf("Another Program"), -1) << question.title.toStdString();
        EXPECT_EQ(question.defaultButton, QMessageBox::No);
        told = question.informativeText.toStdString();
        EXPECT_EQ(told.rfind("It could not be stored. Reason: " + gone, 0), 0u) << told;
        EXPECT_EQ(GuiTestSession::userLog("UERROR"), "");
    }
    EXPECT_NE(told.find("To keep what was changed here, put the folder back where it was"), std::string::npos) << told;
    for (const char* words : {"removed by another program", "changed by another program", "Another program"})
        EXPECT_EQ(told.find(words), std::string::npos) << told;
    EXPECT_EQ(GuiTestSession::userLog("UWARNING"), "");
    EXPECT_EQ(AppBase::getCurrentPatient(), open) << "No keeps her open";
    EXPECT_EQ(studyIds(open), QStringList({"Local", "Study_0", "Study_1"})) << "with her change";
    EXPECT_EQ(krv::test::stateOf(folder), there) << "nothing written, locked or made there";
    EXPECT_EQ(krv::test::stateOf(another), namedThere) << "nor in the folder the setting names";
    EXPECT_EQ(krv::test::bytesOf(away + "/" + QFileInfo(file).fileName()).indexOf("Local"), -1);
}

INSTANTIATE_TEST_SUITE_P(
    Leaving, TwoWindowsFolderGone,
    ::testing::Values(FolderGoneCase{"the tab left, an empty folder in its place", Leave::Tab, InItsPlace::EmptyFolder},
                      FolderGoneCase{"the tab left, another patient's file in its place", Leave::Tab,
                                     InItsPlace::OtherPatientsFile},
                      FolderGoneCase{"another row chosen, another patient's file in its place", Leave::OtherRow,
                                     InItsPlace::OtherPatientsFile},
                      FolderGoneCase{"quit, an empty folder in its place", Leave::Quit, InItsPlace::EmptyFolder},
                      FolderGoneCase{"quit, another patient's file in its place", Leave::Quit,
                                     InItsPlace::OtherPatientsFile},
                      FolderGoneCase{"the window closed, another patient's file in its place", Leave::CloseWindow,
                                     InItsPlace::OtherPatientsFile}));

TEST_F(TwoWindows, QuittingWithALossAsksOnceNamingThePatientAndYesQuitsWithoutAnotherBox)
{
    addStudy(open, "Local");
    ASSERT_NO_FATAL_FAILURE(otherWindowAddsAStudy());
    const QByteArray onDisk = krv::test::bytesOf(file);
    ScriptedDialogs dialogs;
    dialogs.answerWith(QMessageBox::Yes);

    shell.window().close();

    ASSERT_NO_FATAL_FAILURE(expectOneQuestionOfTheLoss(
        dialogs, "Another program changed it after this program read it (file " + file.toStdString() + ")"));
    // The patient manager stores the current patient once more as the shell
    // closes: the copy given up is not stored, nor told of again.
    shell.close();
    EXPECT_EQ(dialogs.questions().size(), 1u);
    EXPECT_EQ(GuiTestSession::userLog("UWARNING"), "");
    EXPECT_EQ(GuiTestSession::userLog("UERROR"), "");
    EXPECT_EQ(krv::test::bytesOf(file), onDisk) << "the other window's work as it stored it";
}

TEST_F(TwoWindows, TheOpenPatientsRowChosenAgainReadsThePatientAgainWhenTheOtherWindowStoredIt)
{
    const struct
    {
        const char* what;
        std::function<void(const QModelIndex&)> choose;
    } cases[] = {
        {"clicked", [](const QModelIndex& row) { krv::test::chooseRow(patientTable(), row.row()); }},
        {"entered", [](const QModelIndex& row) { pressReturnOn(row); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Nothing to read again while the file is as read.
        c.choose(patientTable()->model()->index(rowOf("Doe^Jane"), 1));
        ASSERT_EQ(AppBase::getCurrentPatient(), open);
        ASSERT_NO_FATAL_FAILURE(otherWindowAddsAStudy());
        // Not the first study, which a patient made current shows anyway.
        AppBase::setCurrentStudy(DataPointer<Study>(open->getStudy("Study_1")));
        const krv::test::LogCapture log("INFO");

        c.choose(patientTable()->model()->index(rowOf("Doe^Jane"), 1));

        const DataPointer<Patient> now = AppBase::getCurrentPatient();
        ASSERT_NE(now, open);
        EXPECT_TRUE(studyIds(now).contains("Study_9")) << studyIds(now).join(", ").toStdString();
        EXPECT_EQ(AppBase::getCurrentStudy()->getId(), "Study_1") << "on the study that was current";
        EXPECT_NE(log.text().find("was changed by another program"), std::string::npos) << log.text();
        EXPECT_EQ(GuiTestSession::userLog("UWARNING"), "") << "nothing was lost: no box";
        open = now;
        // For the next case, a study of its own again.
        const DataPointer<Patient> there = loaded(file);
        ASSERT_TRUE(there);
        there->removeStudy(there->getStudy("Study_9"));
        ASSERT_EQ(DataIOManager::storePatient(there), CaError::nullError);
        krv::test::chooseRow(patientTable(), rowOf("Doe^Jane"));
        open = AppBase::getCurrentPatient();
        GuiTestSession::clearUserLogs();
    }
}

class TwoWindowsRemoved : public TwoWindows, public ::testing::WithParamInterface<StaleCase>
{
};

TEST_P(TwoWindowsRemoved, APatientThatTheOtherWindowRemovedIsNotWrittenBack)
{
    const StaleCase& c = GetParam();
    ASSERT_TRUE(PatientFiles::remove(loaded(file)));
    ASSERT_FALSE(QFileInfo::exists(file));
    if (c.changedHere)
        addStudy(open, "Local");
    GuiTestSession::clearUserLogs();
    const bool asked = c.leave == Leave::Quit && c.changedHere;
    ScriptedDialogs dialogs;
    if (asked)
        dialogs.answerWith(QMessageBox::No);
    const krv::test::LogCapture log("INFO");

    leaving(c.leave, shell, bar)();

    EXPECT_FALSE(QFileInfo::exists(file)) << "not written back";
    std::vector<krv::URI> listed;
    ASSERT_EQ(DataIOManager::patientList(listed), CaError::nullError);
    EXPECT_EQ(listed.size(), 1u) << "Richard alone";
    for (const QString& binary : sample.binaryFiles()) {
        if (binary.contains("Doe_Jane")) {
            EXPECT_FALSE(QFileInfo::exists(binary)) << binary.toStdString();
        }
    }
    EXPECT_EQ(GuiTestSession::userLog("UERROR"), "");
    EXPECT_EQ(GuiTestSession::userLog("UWARNING"), "") << "nothing was lost, or the question tells it";
    if (asked) {
        ASSERT_NO_FATAL_FAILURE(expectOneQuestionOfTheLoss(
            dialogs, "Another program removed it after this program read it (file " + file.toStdString() + ")"));
        EXPECT_EQ(AppBase::getCurrentPatient(), open) << "No keeps the copy as it is";
        return;
    }
    EXPECT_TRUE(dialogs.questions().empty());
    const std::string told = "The patient \"Doe^Jane\" was removed by another program after this program read it (file "
                             + file.toStdString() + "). It was not stored again here and has been taken off the list.";
    EXPECT_NE(log.text().find(told), std::string::npos) << log.text();
    EXPECT_NE(AppBase::getCurrentPatient(), open);
}

INSTANTIATE_TEST_SUITE_P(Leaving, TwoWindowsRemoved,
                         ::testing::Values(StaleCase{"the tab left", Leave::Tab, false},
                                           StaleCase{"another row chosen", Leave::OtherRow, false},
                                           StaleCase{"quit", Leave::Quit, false},
                                           StaleCase{"quit, a study added here", Leave::Quit, true}));

// ---- the one question before what was changed here is let go of ----------

// The ways in which this window would let go of the open patient's copy.
enum class Path { Tab, OtherRow, NewPatient, Edit, RowClicked, RowEntered, Quit };

struct PathCase
{
    const char* what;
    Path path;
    // The other window removed the patient instead of storing it.
    bool removed;
    // The line the user answers.
    const char* question;
};

std::ostream& operator<<(std::ostream& out, const PathCase& c)
{
    return out << c.what;
}

const char* const readAgain = "Read the patient \"Doe^Jane\" again from its file, without what was changed here?";
const char* const letGo = "Let go of the patient \"Doe^Jane\", with what was changed here?";
const char* const openOther = "Open the other patient without storing the patient \"Doe^Jane\"?";
const char* const exitWithout = "Exit without storing the patient \"Doe^Jane\"?";

const PathCase paths[] = {
    {"the tab left", Path::Tab, false, readAgain},
    {"the tab left, removed there", Path::Tab, true, letGo},
    {"another row chosen", Path::OtherRow, false, openOther},
    {"another row chosen, removed there", Path::OtherRow, true, openOther},
    {"a new patient made", Path::NewPatient, false, openOther},
    // Named as it is here.
    {"the patient edited", Path::Edit, false,
     "Read the patient \"Doe^Janet\" again from its file, without what was changed here?"},
    {"its row clicked", Path::RowClicked, false, readAgain},
    {"its row clicked, removed there", Path::RowClicked, true, letGo},
    {"its row entered", Path::RowEntered, false, readAgain},
    {"quit", Path::Quit, false, exitWithout},
    {"quit, removed there", Path::Quit, true, exitWithout},
};

QPushButton* button(const QString& text)
{
    for (QPushButton* candidate : krv::ControlList::instance()->getWindow()->findChildren<QPushButton*>()) {
        if (candidate->text() == text)
            return candidate;
    }
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
}

void pushButton(const QString& text)
{
    if (QPushButton* pushed = button(text))
        pushed->click();
}

class OneQuestion : public TwoWindows,
                    public ::testing::WithParamInterface<std::tuple<PathCase, QMessageBox::StandardButton>>
{
protected:
    void take(Path path)
    {
        const QModelIndex janesRow = patientTable()->model()->index(rowOf("Doe^Jane"), 1);
        ModalDriver driver;
        switch (path) {
        case Path::Tab:
            clickTab(bar, 1);
            break;
        case Path::OtherRow:
            krv::test::clickRow(patientTable(), rowOf("Roe^Richard"));
            break;
        case Path::NewPatient:
            driver.then(ModalDriver::namingPatient("New^Patient"));
            pushButton("New Patient");
            break;
        case Path::Edit:
            driver.then(ModalDriver::namingPatient("Doe^Janet"));
            pushButton("Edit Patient");
            break;
        case Path::RowClicked:
            krv::test::clickRow(patientTable(), janesRow.row());
            break;
        case Path::RowEntered:
            pressReturnOn(janesRow);
            break;
        case Path::Quit:
            shell.application().exitApplication();
            break;
        }
        // The row chosen again after No is restored once the event is over.
        QCoreApplication::processEvents();
    }

    // The copy here and what is on disk once the user let the copy go.
    void expectLetGo(const PathCase& c) const
    {
        const DataPointer<Patient> now = AppBase::getCurrentPatient();
        switch (c.path) {
        case Path::Quit:
            EXPECT_EQ(now, nullptr) << "the program ends without it";
            return;
        case Path::OtherRow:
            EXPECT_EQ(now ? now->getName() : QString(), "Roe^Richard");
            return;
        case Path::NewPatient:
            EXPECT_EQ(now ? now->getName() : QString(), "New^Patient");
            return;
        default:
            break;
        }
        ASSERT_NE(now, open);
        if (c.removed) {
            // Let go of; the patient manager opens the first one left.
            EXPECT_TRUE(!now || now->getName() == "Roe^Richard") << now->getName().toStdString();
            return;
        }
        ASSERT_NE(now, nullptr);
        EXPECT_EQ(studyIds(now), QStringList({"Study_0", "Study_1", "Study_9"})) << "the other window's version";
        EXPECT_EQ(now->getName(), "Doe^Jane");
    }
};

// Every path that would let go of the open patient's copy, which holds a
// study added here that the other window's version lacks, asks one
// question first. Yes: the other window's work is what is open (or the
// other patient, or nothing when quitting). No: the copy stays current as
// it is, nothing is written, and quitting later asks again.
TEST_P(OneQuestion, BeforeWhatWasChangedHereIsLetGoOf)
{
    const PathCase& c = std::get<0>(GetParam());
    const QMessageBox::StandardButton answer = std::get<1>(GetParam());
    addStudy(open, "Local");
    if (c.removed) {
        ASSERT_TRUE(PatientFiles::remove(loaded(file)));
    } else {
        ASSERT_NO_FATAL_FAILURE(otherWindowAddsAStudy());
    }
    const bool existed = QFileInfo::exists(file);
    const QByteArray onDisk = krv::test::bytesOf(file);
    GuiTestSession::clearUserLogs();
    ScriptedDialogs dialogs;
    dialogs.answerWith(answer);

    take(c.path);

    ASSERT_EQ(dialogs.questions().size(), 1u);
    const krv::UserDialogs::Question& question = dialogs.questions().front();
    EXPECT_EQ(question.text, c.question);
    const std::string told = question.informativeText.toStdString();
    const std::string happened = c.removed ? "Another program removed it after this program read it (file "
                                           : "Another program changed it after this program read it (file ";
    EXPECT_EQ(told.rfind(happened + file.toStdString() + ")", 0), 0u) << told;
    EXPECT_NE(told.find("What was changed in it here and not stored would be lost:\n- "), std::string::npos) << told;
    EXPECT_NE(told.find("- the new study \"Local\""), std::string::npos) << told;
    if (c.path == Path::Edit) {
        EXPECT_NE(told.find("- the changes to the patient data"), std::string::npos) << told;
    }
    EXPECT_EQ(question.defaultButton, QMessageBox::No);
    EXPECT_EQ(QFileInfo::exists(file), existed) << "not written";
    EXPECT_EQ(krv::test::bytesOf(file), onDisk) << "the other window's work as it left it";
    EXPECT_EQ(GuiTestSession::userLog("UWARNING"), "") << "nothing told after the fact";
    EXPECT_EQ(GuiTestSession::userLog("UERROR"), "");

    if (answer == QMessageBox::Yes) {
        ASSERT_NO_FATAL_FAILURE(expectLetGo(c));
        return;
    }
    EXPECT_EQ(AppBase::getCurrentPatient(), open) << "No keeps the copy current as it is";
    EXPECT_EQ(studyIds(open), QStringList({"Local", "Study_0", "Study_1"}));
    if (c.path == Path::Edit) {
        EXPECT_EQ(open->getName(), "Doe^Janet");
    }
    if (c.path == Path::Tab) {
        EXPECT_EQ(bar->currentIndex(), 1) << "the other tab opens all the same";
    }
    // What No promised holds: quitting asks again, and No keeps it again.
    dialogs.answerWith(QMessageBox::No);
    shell.application().exitApplication();
    ASSERT_EQ(dialogs.questions().size(), 2u);
    EXPECT_EQ(dialogs.questions().back().text, QString("Exit without storing the patient \"%1\"?").arg(open->getName()));
    EXPECT_EQ(AppBase::getCurrentPatient(), open);
    EXPECT_EQ(krv::test::bytesOf(file), onDisk);
}

INSTANTIATE_TEST_SUITE_P(EveryPath, OneQuestion,
                         ::testing::Combine(::testing::ValuesIn(paths),
                                            ::testing::Values(QMessageBox::Yes, QMessageBox::No)));

// A store that gave up waiting for another program's store, at the Cancel
// of its dialog or after the longest wait, says so in plain words: nothing
// was written, what was changed here is still here, and when it is stored.
// After Cancel it is a notice; after the give-up, a warning.
struct WaitCase
{
    const char* what;
    bool cancel;
    // Leaving the patient manager; else quitting.
    bool leaveTab;
};

std::ostream& operator<<(std::ostream& out, const WaitCase& c)
{
    return out << c.what;
}

class GivenUpWait : public TwoWindows, public ::testing::WithParamInterface<WaitCase>
{
protected:
    void TearDown() override
    {
        GuiTestSession::setModalTimeout(modalTimeout);
        TwoWindows::TearDown();
    }

    const int modalTimeout = GuiTestSession::modalTimeout();
};

TEST_P(GivenUpWait, SaysSoInPlainWordsAndKeepsTheChanges)
{
    const WaitCase& c = GetParam();
    addStudy(open, "Local");
    const QByteArray onDisk = krv::test::bytesOf(file);
    // The other program is in the middle of a store into the folder.
    krv::LockFile other(QFileInfo(file).absolutePath(), DataIOManager::storeLockName());
    ASSERT_TRUE(other.lockExclusive(std::chrono::milliseconds(0))) << other.errorString().toStdString();
    ModalDriver driver;
    if (c.cancel) {
        driver.then(ModalDriver::clicking("Cancel"));
    } else {
        // The wait's dialog stays up for the longest wait.
        GuiTestSession::setModalTimeout(krv::test::patienceMs);
    }
    ScriptedDialogs dialogs;
    if (!c.leaveTab)
        dialogs.answerWith(QMessageBox::No);

    if (c.leaveTab)
        clickTab(bar, 1);
    else
        shell.application().exitApplication();

    EXPECT_EQ(driver.pending(), 0);
    EXPECT_EQ(krv::test::bytesOf(file), onDisk) << "nothing was written";
    EXPECT_EQ(AppBase::getCurrentPatient(), open);
    EXPECT_EQ(studyIds(open), QStringList({"Local", "Study_0", "Study_1"})) << "the changes are still here";
    EXPECT_EQ(GuiTestSession::userLog("UERROR"), "") << "no error box";
    std::string words;
    if (c.leaveTab) {
        EXPECT_EQ(GuiTestSession::userLog(c.cancel ? "UWARNING" : "UINFO"), "");
        words = GuiTestSession::userLog(c.cancel ? "UINFO" : "UWARNING");
        EXPECT_TRUE(dialogs.questions().empty());
    } else {
        EXPECT_EQ(GuiTestSession::userLog("UINFO"), "");
        EXPECT_EQ(GuiTestSession::userLog("UWARNING"), "");
        ASSERT_EQ(dialogs.questions().size(), 1u);
        const krv::UserDialogs::Question& question = dialogs.questions().front();
        EXPECT_EQ(question.text, exitWithout);
        EXPECT_EQ(question.icon, c.cancel ? QMessageBox::Question : QMessageBox::Warning);
        words = question.informativeText.toStdString();
        EXPECT_NE(words.find("\n\nNo keeps the program open, with the patient as it is here."), std::string::npos)
            << words;
    }
    const std::string opening = c.cancel ? "You cancelled the wait for another program that is storing patients "
                                           "into the same repository folder. "
                                         : "Another program has been storing patients into the same repository "
                                           "folder for more than 15 seconds, so the store of the patient "
                                           "\"Doe^Jane\" was given up. ";
    EXPECT_NE(words.find(opening + "Nothing was written: what was changed in "), std::string::npos) << words;
    EXPECT_NE(words.find(" here is still here, unstored. "), std::string::npos) << words;
    EXPECT_NE(words.find("stored at its next store"), std::string::npos) << words;
    EXPECT_NE(words.find("when you leave the patient manager, choose another patient or quit."), std::string::npos)
        << words;
    if (!c.cancel) {
        EXPECT_NE(words.find("Try again when the other program is done"), std::string::npos) << words;
    }
    EXPECT_EQ(words.find("::"), std::string::npos) << "no names of classes: " << words;
    EXPECT_EQ(words.find("Error"), std::string::npos) << words;

    // Once the other program is done, the next store writes them.
    other.unlock();
    shell.application().exitApplication();
    EXPECT_TRUE(studyIds(loaded(file)).contains("Local"));
}

INSTANTIATE_TEST_SUITE_P(LeavingOrQuitting, GivenUpWait,
                         ::testing::Values(WaitCase{"the tab left, Cancel", true, true},
                                           WaitCase{"the tab left, given up", false, true},
                                           WaitCase{"quit, Cancel", true, false},
                                           WaitCase{"quit, given up", false, false}));

// Lets every user enter folder and the folders above it that the test
// program made in the temporary folder (its private home), and write into
// folder, while the object lives: for another user in a child process.
class OpenToEveryUser
{
public:
    explicit OpenToEveryUser(const QString& folder)
    {
        const QString temporary = QDir(QDir::tempPath()).canonicalPath() + QLatin1Char('/');
        for (QString path = QDir(folder).canonicalPath(); path.startsWith(temporary);
             path = QFileInfo(path).path()) {
            const QByteArray encoded = QFile::encodeName(path);
            struct stat status;
            if (::stat(encoded.constData(), &status) != 0)
                continue;
            m_modes.emplace_back(encoded, status.st_mode & 07777);
            const mode_t opened = m_modes.size() == 1 ? mode_t(0777) : (status.st_mode & 07777) | 0005;
            EXPECT_EQ(::chmod(encoded.constData(), opened), 0) << path.toStdString();
        }
    }

    ~OpenToEveryUser()
    {
        for (const auto& [path, mode] : m_modes)
            ::chmod(path.constData(), mode);
    }

    OpenToEveryUser(const OpenToEveryUser&) = delete;
    OpenToEveryUser& operator=(const OpenToEveryUser&) = delete;

private:
    std::vector<std::pair<QByteArray, mode_t>> m_modes;
};

// In a repository that every user may write into, another user's store
// lock file, held for good, makes every store wait its longest and give up:
// the warning names the file and whose it is, so that the user knows what
// holds the stores up and whom to ask.
TEST_F(TwoWindows, AStoreGivenUpOnAnotherUsersHeldLockFileNamesTheFileAndItsOwner)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to be another user in a child process";
    const QString folder = QFileInfo(file).absolutePath();
    const QString lockPath = folder + "/" + DataIOManager::storeLockName();
    const OpenToEveryUser openToAll(folder);
    ASSERT_TRUE(!QFileInfo::exists(lockPath) || QFile::remove(lockPath));
    // The other user (nobody) makes the lock file its own, and holds it.
    const krv::test::OtherUserChild other([&](const krv::test::OtherUserChild::Report& report) {
        krv::LockFile lock(folder, DataIOManager::storeLockName());
        report(lock.lockExclusive(std::chrono::milliseconds(0)) ? 'y' : 'n');
    });
    ASSERT_EQ(other.result(), 'y') << "the other user holds the lock";
    ASSERT_EQ(QFileInfo(lockPath).ownerId(), 65534u);
    const struct passwd* account = ::getpwuid(65534);
    const std::string owner = account ? std::string("the user ") + account->pw_name : "the user with the id 65534";

    addStudy(open, "Local");
    const QByteArray onDisk = krv::test::bytesOf(file);
    // The wait's dialog stays up for the longest wait.
    GuiTestSession::setModalTimeout(krv::test::patienceMs);
    ModalDriver driver;
    clickTab(bar, 1);

    EXPECT_EQ(driver.pending(), 0);
    EXPECT_EQ(krv::test::bytesOf(file), onDisk) << "nothing was written";
    EXPECT_EQ(studyIds(open), QStringList({"Local", "Study_0", "Study_1"})) << "the changes are still here";
    EXPECT_EQ(GuiTestSession::userLog("UERROR"), "");
    const std::string words = GuiTestSession::userLog("UWARNING");
    EXPECT_NE(words.find("Another program has held the lock file " + lockPath.toStdString() + " of " + owner
                         + " for more than 15 seconds, so the store of the patient \"Doe^Jane\" was given up. "
                           "Nothing was written: what was changed in it here is still here, unstored. Try again when "
                           "the other program is done"),
              std::string::npos)
        << words;
    EXPECT_EQ(words.find("::"), std::string::npos) << "no names of classes: " << words;
}

// Remove Patient gives up the same way: nothing of the patient goes, and it
// stays open as it is.
TEST_F(TwoWindows, ARemovalWhoseWaitIsCancelledRemovesNothingAndSaysSoInANotice)
{
    krv::LockFile other(QFileInfo(file).absolutePath(), DataIOManager::storeLockName());
    ASSERT_TRUE(other.lockExclusive(std::chrono::milliseconds(0))) << other.errorString().toStdString();
    ModalDriver driver;
    driver.then(ModalDriver::clicking("Ok")).then(ModalDriver::clicking("Cancel"));

    pushButton("Remove Patient");

    EXPECT_EQ(driver.pending(), 0);
    EXPECT_TRUE(QFileInfo::exists(file));
    for (const QString& binary : sample.binaryFiles())
        EXPECT_TRUE(QFileInfo::exists(binary)) << binary.toStdString();
    EXPECT_EQ(AppBase::getCurrentPatient(), open);
    EXPECT_EQ(GuiTestSession::userLog("UERROR"), "");
    EXPECT_EQ(GuiTestSession::userLog("UWARNING"), "");
    EXPECT_EQ(GuiTestSession::userLog("UINFO"),
              "You cancelled the wait for another program that is storing patients into the same repository folder. "
              "Nothing was removed: the patient \"Doe^Jane\" is still here as it is. Remove it again when the other "
              "program is done.\n");
}

} // namespace

// The other window stores the open patient, and its file then cannot be
// read here (another member's private file, a damaged one). Reading the
// patient again, as the user agreed to or as the program does when nothing
// was changed here, fails: a box says so, with the file and the reason in
// plain words, and what became of the patient: closed, and the first other
// patient of the table opened in its place, which the box names. Nothing of
// the file is touched, it stays on the list under the name it had, and the
// study tree and the row chosen show what is open, not the patient that was
// closed.
enum class Unreadable {
    // Of mode 000, as another member's private file is to this user.
    Private,
    // Cut in half: its head, with the patient's name, can still be read.
    CutInHalf,
    // Nothing but its first bytes: not even its head can be read.
    HeadGone
};

struct UnreadableCase
{
    const char* what;
    Unreadable unreadable;
    bool changedHere;
    // What the box gives as the reason, after the file's name.
    const char* reason;
};

std::ostream& operator<<(std::ostream& out, const UnreadableCase& c)
{
    return out << c.what;
}

class NotReadAgain : public TwoWindows, public ::testing::WithParamInterface<UnreadableCase>
{
protected:
    void SetUp() override
    {
        TwoWindows::SetUp();
        if (GetParam().unreadable == Unreadable::Private && ::geteuid() == 0)
            GTEST_SKIP() << "root may read a file of mode 000; run as a plain user for this case";
        // Jane's row first: the first of the table, which is not opened
        // again once she was closed.
        patientTable()->sortByColumn(2, Qt::AscendingOrder);
        ASSERT_EQ(rowOf("Doe^Jane"), 0);
    }

    void TearDown() override
    {
        QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        TwoWindows::TearDown();
    }

    // The other window stores Jane, and her file then cannot be read here.
    void otherWindowStoresAnUnreadableFile()
    {
        ASSERT_NO_FATAL_FAILURE(otherWindowAddsAStudy());
        const QByteArray whole = krv::test::bytesOf(file);
        switch (GetParam().unreadable) {
        case Unreadable::Private:
            ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::Permissions()));
            break;
        case Unreadable::CutInHalf:
            krv::test::writeBytes(file, whole.left(whole.size() / 2));
            break;
        case Unreadable::HeadGone:
            krv::test::writeBytes(file, whole.left(10));
            break;
        }
        changed = QFileInfo(file).lastModified();
    }

    // The file as the other window left it.
    void expectTheFileLeftAsItIs() const
    {
        EXPECT_EQ(QFileInfo(file).permissions() == QFileDevice::Permissions(),
                  GetParam().unreadable == Unreadable::Private);
        EXPECT_EQ(QFileInfo(file).lastModified(), changed);
    }

    // What the study tree shows is what is open, the table's row chosen is
    // its row, and Jane's row keeps her name, also once the table has looked
    // at the repository again.
    void expectTheTreeAndTheRowOfWhatIsOpen(int rows) const
    {
        const DataPointer<Patient> now = AppBase::getCurrentPatient();
        auto* tree = qobject_cast<QtDataModel*>(
            krv::ControlList::instance()->getWindow()->findChild<QTreeView*>("studyTree")->model());
        ASSERT_NE(tree, nullptr);
        const std::string shown = "the tree shows " + (now ? now->getName() : "no patient").toStdString();
        for (Data* study : open->getAllStudies()) {
            EXPECT_FALSE(tree->index(DataPointer<Data>(study)).isValid())
                << shown << ", not Jane's " << study->getId().toStdString();
        }
        if (now) {
            for (Data* study : now->getAllStudies()) {
                EXPECT_TRUE(tree->index(DataPointer<Data>(study)).isValid())
                    << shown << ": " << study->getId().toStdString();
            }
        } else {
            EXPECT_EQ(tree->rowCount(), 0) << shown;
        }
        auto* table = qobject_cast<QtPatientModel*>(patientTable()->model());
        ASSERT_NE(table, nullptr);
        QCoreApplication::processEvents();
        const QModelIndex chosen = patientTable()->selectionModel()->currentIndex();
        EXPECT_EQ(table->uri(chosen), now ? now->location() : krv::URI()) << "the row chosen is what is open";
        const QString says = "Cannot be read: " + QFileInfo(file).fileName();
        EXPECT_EQ(table->index(table->index(open->location()).row(), 0).data().toString(), says);
        table->checkUpdate();
        table->update();
        EXPECT_EQ(table->rowCount(), rows) << "it stays on the list";
        EXPECT_GE(rowOf("Doe^Jane"), 0) << "its row keeps the name it had";
        EXPECT_EQ(table->index(table->index(open->location()).row(), 0).data().toString(), says)
            << "until its file changes";
    }

    // The box names Jane's file once, and the patient opened in her place,
    // the first other one of the table, with its file.
    void expectWhatOpenedInstead(const std::string& told) const
    {
        EXPECT_EQ(told.find(file.toStdString()), told.rfind(file.toStdString())) << "her file named once: " << told;
        const DataPointer<Patient> now = AppBase::getCurrentPatient();
        ASSERT_NE(now, nullptr) << "Richard's row comes next";
        EXPECT_EQ(now->getName(), "Roe^Richard");
        EXPECT_NE(told.find(" The patient \"Roe^Richard\" has been opened in its place (file "
                            + now->location().path(QUrl::FullyDecoded).toStdString() + ")."),
                  std::string::npos)
            << told;
    }

    QDateTime changed;
};

TEST_P(NotReadAgain, IsToldWithTheFileAndTheReasonAndThePatientIsClosed)
{
    const UnreadableCase& c = GetParam();
    const int rows = patientTable()->model()->rowCount();
    if (c.changedHere)
        addStudy(open, "Local");
    ASSERT_NO_FATAL_FAILURE(otherWindowStoresAnUnreadableFile());
    ScriptedDialogs dialogs;
    if (c.changedHere)
        dialogs.answerWith(QMessageBox::Yes);
    GuiTestSession::clearUserLogs();

    krv::test::chooseRow(patientTable(), rowOf("Doe^Jane"));
    QCoreApplication::processEvents();

    EXPECT_EQ(dialogs.questions().size(), c.changedHere ? 1u : 0u);
    const DataPointer<Patient> now = AppBase::getCurrentPatient();
    EXPECT_NE(now, open);
    EXPECT_TRUE(!now || now->getName() != "Doe^Jane") << "closed";
    const std::string told = GuiTestSession::userLog("UWARNING");
    const std::string start = "The patient \"Doe^Jane\" was changed by another program after this program read it "
                              "(file " + file.toStdString() + "). It was not stored here, so that the other "
                              "program's work is kept, but it could not be read again from its file: ";
    EXPECT_EQ(told.rfind(start, 0), 0u) << told;
    EXPECT_NE(told.find(c.reason), std::string::npos) << told;
    EXPECT_NE(told.find(" The patient has been closed. Its file is left as it is, on the list of patients: choose it "
                        "again once the file can be read."),
              std::string::npos)
        << told;
    EXPECT_NE(told.find(c.changedHere ? "What had been changed in it here and not stored is lost:\n- the new study "
                                        "\"Local\""
                                      : "Nothing had been changed in it here."),
              std::string::npos)
        << told;
    EXPECT_EQ(told.find("::"), std::string::npos) << "no class names: " << told;
    EXPECT_EQ(GuiTestSession::userLog("UERROR"), "") << "the row of the patient that was closed is not opened again";
    ASSERT_NO_FATAL_FAILURE(expectWhatOpenedInstead(told));
    expectTheFileLeftAsItIs();
    expectTheTreeAndTheRowOfWhatIsOpen(rows);
}

// Remove Patient finds the file changed by the other window: nothing is
// removed, and the patient is read again, which fails. The words say that
// it could not be read again, and why, never that it was read again; the
// patient is closed as above.
TEST_P(NotReadAgain, ARemovalSaysSoAndRemovesNothing)
{
    const UnreadableCase& c = GetParam();
    const int rows = patientTable()->model()->rowCount();
    if (c.changedHere)
        addStudy(open, "Local");
    ASSERT_NO_FATAL_FAILURE(otherWindowStoresAnUnreadableFile());
    const QStringList binaries = sample.binaryFiles();
    ModalDriver driver;
    driver.then(ModalDriver::clicking("Ok"));
    GuiTestSession::clearUserLogs();

    pushButton("Remove Patient");

    EXPECT_EQ(driver.pending(), 0);
    EXPECT_TRUE(AppBase::getCurrentPatient() != open) << "closed";
    const std::string told = GuiTestSession::userLog("UERROR");
    const std::string expected =
        "The patient \"Doe^Jane\" could not be removed; nothing of it was deleted. Reason: The file "
        + file.toStdString()
        + " was changed by another program after this program read or wrote it; nothing was removed. It could not "
          "be read again from its file: ";
    EXPECT_EQ(told.rfind(expected, 0), 0u) << told;
    EXPECT_NE(told.find(c.reason), std::string::npos) << told;
    EXPECT_NE(told.find(" The patient has been closed. Its file is left as it is, on the list of patients: choose it "
                        "again once the file can be read, and remove it again if it should still go."),
              std::string::npos)
        << told;
    EXPECT_EQ(told.find("was read again"), std::string::npos) << told;
    EXPECT_EQ(told.find("::"), std::string::npos) << "no class names: " << told;
    EXPECT_EQ(GuiTestSession::userLog("UWARNING"), "") << "one box";
    ASSERT_NO_FATAL_FAILURE(expectWhatOpenedInstead(told));
    expectTheFileLeftAsItIs();
    for (const QString& binary : binaries)
        EXPECT_TRUE(QFileInfo::exists(binary)) << binary.toStdString();
    expectTheTreeAndTheRowOfWhatIsOpen(rows);
}

// Another row chosen: Jane is stored first, which finds her file changed
// and cannot read it again; she is closed as the box says, the patient
// chosen opens, and her row says that her file cannot be read.
TEST_P(NotReadAgain, AnotherRowChosenOpensItAndHerRowSaysSo)
{
    const UnreadableCase& c = GetParam();
    const int rows = patientTable()->model()->rowCount();
    if (c.changedHere)
        addStudy(open, "Local");
    ASSERT_NO_FATAL_FAILURE(otherWindowStoresAnUnreadableFile());
    ScriptedDialogs dialogs;
    if (c.changedHere)
        dialogs.answerWith(QMessageBox::Yes);
    GuiTestSession::clearUserLogs();

    krv::test::chooseRow(patientTable(), rowOf("Roe^Richard"));
    QCoreApplication::processEvents();

    EXPECT_EQ(dialogs.questions().size(), c.changedHere ? 1u : 0u);
    const DataPointer<Patient> now = AppBase::getCurrentPatient();
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->getName(), "Roe^Richard");
    const std::string told = GuiTestSession::userLog("UWARNING");
    EXPECT_NE(told.find(" The patient has been closed."), std::string::npos) << told;
    EXPECT_NE(told.find(c.reason), std::string::npos) << told;
    EXPECT_EQ(GuiTestSession::userLog("UERROR"), "");
    expectTheFileLeftAsItIs();
    expectTheTreeAndTheRowOfWhatIsOpen(rows);
}

INSTANTIATE_TEST_SUITE_P(
    UnreadableFile, NotReadAgain,
    ::testing::Values(
        UnreadableCase{"a private file of another member, after Yes", Unreadable::Private, true, "Permission denied."},
        UnreadableCase{"a private file of another member, nothing changed here", Unreadable::Private, false,
                       "Permission denied."},
        UnreadableCase{"a damaged file, after Yes", Unreadable::CutInHalf, true, "It was cut short: its end is missing"},
        UnreadableCase{"a damaged file, nothing changed here", Unreadable::CutInHalf, false,
                       "It was cut short: its end is missing"},
        UnreadableCase{"a damaged file without its head, nothing changed here", Unreadable::HeadGone, false,
                       "It was cut short: its end is missing"}));
