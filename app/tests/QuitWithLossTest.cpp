// Quitting the program while another program has stored the open patient
// and this one changed it too: one question names the patient and what
// would be lost in the words of the OCT tabs.

#include "ProgramTabs.h"

#include "AppBase/AppBase.h"
#include "AppBase/AppBaseImpl.h"
#include "Data/Patient.h"
#include "Data/Study.h"
#include "GeneratedScan.h"
#include "GuiTestSession.h"
#include "IO/DataIOManager.h"
#include "QtPrinters.h"
#include "ScriptedDialogs.h"

#include <gtest/gtest.h>

namespace krv::oct::test {
namespace {

using krv::test::GuiTestSession;

TEST_F(ProgramTabs, QuittingAsksOnceAndNamesTheCorrectedSegmentationOfTheScan)
{
    const DataPointer<Patient> here = AppBase::getCurrentPatient();
    ASSERT_NE(here, nullptr);
    const OCTScanSegPtr segmentation(study.study()->getProcessData(QStringLiteral("Segment_1")));
    ASSERT_NE(segmentation, nullptr);
    // A correction by hand here, on the scan as the tabs show it.
    segmentation->getOCTScan()->ensureLoaded();
    setFlatLayer(segmentation, QStringLiteral("ILM"), 47);
    // The other program adds a study and stores the patient.
    DataPointer<Patient> there;
    ASSERT_EQ(DataIOManager::loadPatient(here->location(), there), CaError::nullError);
    auto* added = new Study;
    added->setId(QStringLiteral("Study_9"));
    there->addStudy(added, true);
    ASSERT_EQ(DataIOManager::storePatient(there), CaError::nullError);
    krv::test::ScriptedDialogs dialogs;
    dialogs.answerWith(QMessageBox::No);

    window().close();

    ASSERT_EQ(dialogs.questions().size(), 1u);
    const krv::UserDialogs::Question& question = dialogs.questions().front();
    EXPECT_EQ(question.text, QStringLiteral("Exit without storing the patient \"%1\"?").arg(here->getName()));
    EXPECT_TRUE(question.informativeText.contains(
        "What was changed in it here and not stored would be lost:\n- the changes to the segmentation \"Segment_1\" "
        "of the scan \"macula\" (its layers and any corrections made by hand)\n"))
        << question.informativeText.toStdString();
    EXPECT_FALSE(question.informativeText.contains("OCTScan")) << "no class names";
    EXPECT_EQ(GuiTestSession::userLog("UWARNING"), "");
    EXPECT_EQ(GuiTestSession::userLog("UERROR"), "");
    EXPECT_EQ(AppBase::getCurrentPatient(), here) << "No keeps the copy with its correction";
}

} // namespace
} // namespace krv::oct::test
