// The patient manager in a program while a second program (another window
// on the same repository) stores or removes the open patient: the stale copy
// here is never written over the other window's work, it is read again or
// let go, and the user is told which patient and what was not stored here.

#include "QtPMModule.h"

#include "AppBase/AppBase.h"
#include "AppBase/ControlList.h"
#include "AppBase/QtAppMainWindow.h"
#include "AppBase/QtModuleTabSelector.h"
#include "Base/URI.h"
#include "Data/KeyValueData.h"
#include "Data/Patient.h"
#include "Data/Study.h"
#include "FileBytes.h"
#include "GuiTestSession.h"
#include "IO/DataIOManager.h"
#include "LogCapture.h"
#include "PatientFiles.h"
#include "QtPrinters.h"
#include "SampleRepository.h"
#include "ScriptedDialogs.h"
#include "TestShell.h"

#include <QFileInfo>
#include <QTabBar>
#include <QTableView>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

using krv::test::clickTab;
using krv::test::GuiTestSession;
using krv::test::LabelModule;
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

// The patient manager and a tab to leave it for, as the program has them,
// with Jane open.
class TwoWindows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto* selector = new QtModuleTabSelector;
        shell.application().setModuleSelector(selector);
        ASSERT_TRUE(shell.application().addModule(new QtPMModule));
        ASSERT_TRUE(shell.application().addModule(new LabelModule("Segmentation")));
        bar = selector->findChild<QTabBar*>();
        ASSERT_NE(bar, nullptr);
        // Listed anew.
        clickTab(bar, 1);
        clickTab(bar, 0);
        patientTable()->selectRow(rowOf("Doe^Jane"));
        open = AppBase::getCurrentPatient();
        ASSERT_EQ(open->getName(), "Doe^Jane");
        file = SampleRepository::file(open);
        GuiTestSession::clearUserLogs();
    }

    void TearDown() override { krv::test::resetCurrentItems(); }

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
        return [] { patientTable()->selectRow(TwoWindows::rowOf("Roe^Richard")); };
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
    if (c.changedHere) {
        // A box names what was lost, in the words of the window.
        EXPECT_EQ(GuiTestSession::userLog("UWARNING"),
                  told + "\n\nWhat had been changed in it here and not stored is lost:\n- the new study \"Local\"\n");
    } else {
        // Nothing was lost: no box, a line in the log.
        EXPECT_EQ(GuiTestSession::userLog("UWARNING"), "");
        EXPECT_NE(log.text().find(told + "\n\nNothing had been changed in it here."), std::string::npos) << log.text();
    }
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
                                           StaleCase{"the tab left, a study added here", Leave::Tab, true},
                                           StaleCase{"another row chosen", Leave::OtherRow, true},
                                           StaleCase{"quit", Leave::Quit, false},
                                           StaleCase{"quit, a study added here", Leave::Quit, true},
                                           StaleCase{"the window closed", Leave::CloseWindow, false},
                                           StaleCase{"the window closed, a study added here", Leave::CloseWindow,
                                                     true}));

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
        {"clicked", [](const QModelIndex& row) { emit patientTable()->clicked(row); }},
        {"double-clicked or entered", [](const QModelIndex& row) { emit patientTable()->activated(row); }},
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
        emit patientTable()->clicked(patientTable()->model()->index(rowOf("Doe^Jane"), 1));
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

} // namespace
