// A patient opened in every tab of the program (its scan decoded and shown,
// its segmentation chosen and measured, the batch table listing it) and let
// go of with nothing changed keeps its file as a lab left it; a correction
// made by hand is written.

#include "ProgramTabs.h"

#include "AppBase/AppBase.h"
#include "Data/Patient.h"
#include "Data/Study.h"
#include "FileBytes.h"
#include "FolderState.h"
#include "GeneratedScan.h"
#include "GuiTestSession.h"
#include "IO/DataIOManager.h"
#include "IO/ItemDigests.h"
#include "QtPrinters.h"
#include "ScriptedDialogs.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

namespace krv::oct::test {
namespace {

using krv::test::GuiTestSession;

class UnchangedPatient : public ProgramTabs
{
protected:
    QString file() const { return AppBase::getCurrentPatient()->location().path(QUrl::FullyDecoded); }

    // The current patient's file given bytes, and the patient read again
    // from it as the patient manager opens it.
    void openAnewFrom(const QByteArray& bytes)
    {
        const krv::URI location = AppBase::getCurrentPatient()->location();
        krv::test::writeBytes(location.path(QUrl::FullyDecoded), bytes);
        DataPointer<Patient> patient;
        ASSERT_EQ(DataIOManager::loadPatient(location, patient), CaError::nullError);
        const DataPointer<Study> visit(patient->getStudy(study.study()->getId()));
        ASSERT_NE(visit, nullptr);
        AppBase::setCurrentPatient(patient);
        AppBase::setCurrentStudy(visit);
    }

    // Every tab opened in turn, as a user looks at the patient, and back to
    // the patient manager, which leaving stores the patient.
    void lookThroughEveryTab()
    {
        for (const QString& name : tabNames)
            ASSERT_NO_FATAL_FAILURE(openTab(name));
        ASSERT_NO_FATAL_FAILURE(openTab(tabNames.front()));
    }

    // The quit of the window's close, confirmed: the store of the current
    // patient comes first.
    void quit()
    {
        krv::test::ScriptedDialogs dialogs;
        dialogs.answerWith(QMessageBox::Yes);
        window().close();
        // A quit asked for outside the application's event loop makes every
        // later dialog's exec() return at once, until that loop has run.
        QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    }
};

TEST_F(UnchangedPatient, OpenedInEveryTabAndLetGoOfItKeepsItsFileAsALabLeftIt)
{
    const QByteArray written = krv::test::bytesOf(file());
    const struct
    {
        const char* what;
        QByteArray bytes;
    } forms[] = {
        {"a lab's comment after the root element", written + "<!-- checked by the lab, 2024-02-29 -->\n"},
        {"CRLF line ends", QByteArray(written).replace("\n", "\r\n")},
        {"blanks after the root element", written + "\n  \t\n\n"},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.what);
        ASSERT_NO_FATAL_FAILURE(openAnewFrom(form.bytes));
        const QString before = krv::test::fileState(file());

        ASSERT_NO_FATAL_FAILURE(lookThroughEveryTab());
        EXPECT_EQ(krv::test::fileState(file()), before) << "after every tab";
        quit();
        EXPECT_EQ(krv::test::fileState(file()), before) << "after quitting";
        EXPECT_EQ(GuiTestSession::userLog("UERROR"), "");
        EXPECT_EQ(GuiTestSession::userLog("UWARNING"), "");
    }
}

TEST_F(UnchangedPatient, ACorrectionByHandIsWrittenWhenThePatientIsLetGoOf)
{
    ASSERT_NO_FATAL_FAILURE(openAnewFrom(krv::test::bytesOf(file()) + "<!-- checked by the lab -->\n"));
    ASSERT_NO_FATAL_FAILURE(lookThroughEveryTab());
    const DataPointer<Patient> here = AppBase::getCurrentPatient();
    const OCTScanSegPtr segmentation(here->getStudy(study.study()->getId())->getProcessData("Segment_1"));
    ASSERT_NE(segmentation, nullptr);
    setFlatLayer(segmentation, QStringLiteral("ILM"), 47);

    quit();

    EXPECT_FALSE(krv::test::bytesOf(file()).contains("checked by the lab")) << "written as this program writes";
    DataPointer<Patient> stored;
    ASSERT_EQ(DataIOManager::loadPatient(here->location(), stored), CaError::nullError);
    EXPECT_TRUE(krv::ItemDigests::of(*stored) == krv::ItemDigests::of(*here)) << "with the correction";
}

} // namespace
} // namespace krv::oct::test
