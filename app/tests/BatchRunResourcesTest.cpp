// What a batch run holds on to and how it is waited for: a run over
// hundreds of scans must hold the pixels of one scan at a time, and a wait
// for its end must leave the processors to the segmentation.

#include "BatchModuleFixture.h"

#include "BatchRunWait.h"
#include "Patience.h"

#include "AppBase/AppBase.h"
#include "Data/Study.h"

#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include <vector>

namespace krv::oct::test {
namespace {

using BatchRunResourcesTest = BatchModuleTest;

// The scans of a patient's studies.
QList<OCTScanPtr> scansOf(const DataPointer<Patient>& patient)
{
    QList<OCTScanPtr> scans;
    for (Data* child : patient->getAllStudies()) {
        std::vector<Data*> items;
        DataPointer<Study>(child)->getAllData(items);
        for (Data* item : items) {
            if (item->isA(OCTScan::classId()))
                scans << OCTScanPtr(item);
        }
    }
    return scans;
}

// The run works on the current patient's objects, which the test can see.
DataPointer<Patient> makeStoredPatientCurrent(OCTBatchProcessModule& module)
{
    const DataPointer<Patient> current = storedPatients().first();
    AppBase::setCurrentPatient(current);
    module.activate();
    return current;
}

TEST_F(BatchRunResourcesTest, AScanDecodedForTheRunIsReleasedOnceItsSegmentationIsDone)
{
    ASSERT_NO_FATAL_FAILURE(importExports({{"Jane", "Doe", {1961, 4, 23}, "1"}, {"Jane", "Doe", {1961, 4, 23}, "2"}}));
    const QList<OCTScanPtr> scans = scansOf(makeStoredPatientCurrent(module()));
    ASSERT_EQ(scans.size(), 2);
    ASSERT_NO_FATAL_FAILURE(checkRow(0));
    ASSERT_NO_FATAL_FAILURE(checkRow(1));
    // The second scan's first step waits until the run is cancelled.
    stubs().holdFromCall = 4;
    startRun();
    ASSERT_TRUE(waitFor([this] { return stubs().isHolding(); }));

    const OCTScan* segmenting = stubs().targets().last()->getOCTScan().get();
    for (const OCTScanPtr& scan : scans) {
        SCOPED_TRACE(scan->getId().toStdString());
        EXPECT_EQ(scan->isLoaded(), scan.get() == segmenting);
    }
    runDialog()->findChild<QPushButton*>()->click();
    ASSERT_TRUE(waitForRunEnd());
    for (const OCTScanPtr& scan : scans)
        EXPECT_FALSE(scan->isLoaded()) << scan->getId().toStdString();
}

TEST_F(BatchRunResourcesTest, AScanDecodedBeforeTheRunIsLeftDecoded)
{
    ASSERT_NO_FATAL_FAILURE(importExports({ExportSpec()}));
    const QList<OCTScanPtr> scans = scansOf(makeStoredPatientCurrent(module()));
    ASSERT_EQ(scans.size(), 1);
    // As the OCT tabs leave the scan they show.
    scans.first()->ensureLoaded();
    const QSharedPointer<BScan> shown = scans.first()->getBScan(0);
    ASSERT_NO_FATAL_FAILURE(checkRow(0));
    startRun();
    ASSERT_TRUE(waitForRunEnd());

    EXPECT_TRUE(nonEmptyLog().contains("green: Segmentation success for patient Jane Doe"));
    ASSERT_TRUE(scans.first()->isLoaded());
    EXPECT_EQ(scans.first()->getBScan(0), shown);
}

TEST_F(BatchRunResourcesTest, WaitingForTheEndOfARunSleepsBetweenEvents)
{
    ASSERT_NO_FATAL_FAILURE(importExports({ExportSpec()}));
    ASSERT_NO_FATAL_FAILURE(checkRow(0));
    stubs().holdFromCall = 0;
    startRun();
    QPushButton* cancel = runDialog()->findChild<QPushButton*>();
    QTimer::singleShot(300, cancel, &QPushButton::click);

    const fovelan::test::BatchRunWait wait =
        fovelan::test::waitForBatchRunEnd(*module().getMainWidget(), krv::test::patienceMs);
    EXPECT_TRUE(wait.ended);
    EXPECT_FALSE(stubs().isHolding());
    // The run's few signals and the timer wake it; a loop that polls passes
    // thousands of times meanwhile.
    EXPECT_LT(wait.passes, 100);
}

} // namespace
} // namespace krv::oct::test
