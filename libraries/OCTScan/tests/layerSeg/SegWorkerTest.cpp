/*
 * Calls the slots of SegWorker directly and checks what reaches the user through the shared
 * SegWatcher: the abort notice, or the failure text when the segmentation or its scan is null. The
 * fixture records the watcher's signals as texts in one list. The last test covers construction,
 * with a null watcher and with two workers on one watcher.
 */
#include "layerSeg/SegWorker.h"

#include "data/TestScans.h"

#include "Base/Exception.h"
#include "ExceptionText.h"

#include <gtest/gtest.h>

namespace krv::oct {
namespace {

// The slots run in the test's thread here, so the watcher speaks directly.
class SegWorkerFrameTest : public ::testing::Test
{
protected:
    SegWorkerFrameTest()
    {
        QObject::connect(watcher.data(), &SegWatcher::statusChanged,
                         [this](const QString& text) { said << "status:" + text; });
        QObject::connect(watcher.data(), &SegWatcher::segmentationStarted, [this] { said << "started"; });
        QObject::connect(watcher.data(), &SegWatcher::segmentationFailure,
                         [this](const QString& text) { said << "failure:" + text; });
        QObject::connect(watcher.data(), &SegWatcher::segmentationSuccess, [this] { said << "success"; });
        QObject::connect(watcher.data(), &SegWatcher::segmentationProgress,
                         [this](int percent) { said << "progress:" + QString::number(percent); });
    }

    // Declared before the worker, since members are initialised in this order and the worker is
    // built from the watcher.
    QSharedPointer<SegWatcher> watcher = QSharedPointer<SegWatcher>::create();
    SegWorker worker{watcher};
    QStringList said;
};

// Failure texts begin with the source path and the qualified class, then the method name; moving
// or renaming either changes the expected texts.
const QString kPrefix = QStringLiteral("OCTScan/src/layerSeg/SegWorker.cpp::krv::oct::SegWorker::");

TEST_F(SegWorkerFrameTest, AStepTakenAfterAnAbortOnlySaysSo)
{
    watcher->addStep();
    watcher->abort();
    // Drops the failure text that the abort itself emitted, leaving only what the step says.
    said.clear();
    worker.segmentCoarse(OCTScanSegPtr(new OCTScanSegmentation(test::makeLineScan(2, 3))));
    EXPECT_EQ(said, QStringList({"status:Aborting segmentation"}));
}

TEST_F(SegWorkerFrameTest, StepsCheckTheSegmentationAndItsScanFirst)
{
    watcher->addStep();
    worker.segmentCoarse(OCTScanSegPtr(new OCTScanSegmentation));
    // The step is announced before the scan is checked, and the error arrives as a failure signal,
    // not as an exception leaving the slot.
    EXPECT_EQ(said, QStringList({"started", "status:Start coarse segmentation", "progress:0",
                                 "failure:" + kPrefix + "segmentCoarse: OCT scan is null."}));

    // After a failure the watcher stays silent until it is reset.
    watcher->reset();
    watcher->addStep();
    said.clear();
    worker.segmentILMFine(OCTScanSegPtr(), true, true, false);
    EXPECT_EQ(said.last(), "failure:" + kPrefix + "segmentILMFine: OCT segmentation is null.");
}

TEST(SegWorkerTest, ANullWatcherIsRefusedAndWorkersShareTheirMetatypes)
{
    EXPECT_EQ(krv::test::messageOf<Assertion>([] { SegWorker worker{QSharedPointer<SegWatcher>()}; }),
              kPrefix.toStdString() + "SegWorker: SegWatcher is null.");
    const auto watcher = QSharedPointer<SegWatcher>::create();
    // Building a second worker must work although the first has already registered the types.
    SegWorker first(watcher);
    SegWorker second(watcher);
    // Qt can pass an argument through a queued connection only if its type is registered; an
    // unregistered name gives UnknownType.
    EXPECT_NE(QMetaType::type("OCTScanSegPtr"), QMetaType::UnknownType);
    EXPECT_NE(QMetaType::type("InnerDistProps"), QMetaType::UnknownType);
}

} // namespace
} // namespace krv::oct
