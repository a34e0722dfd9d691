#include "layerSeg/SegInterface.h"

#include "layerSeg/LayerDistributionUtils.h"

#include "FreshProcess.h"
#include "Patience.h"
#include "StdoutCapture.h"
#include "StubSegWorker.h"
#include "ThreadsVariable.h"

#include "data/LayerName.h"
#include "data/TestScans.h"

#include "Data/DataTree.h"
#include "Data/DataTreeNode.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

namespace krv::oct {
namespace {

using test::StepCall;
using test::StubBehaviour;
using StubWorker = test::StubSegWorker;

// What the interface says, in the order the GUI thread receives it.
class InterfaceLog : public QObject
{
public:
    explicit InterfaceLog(SegInterface& segInterface)
    {
        connect(&segInterface, &SegInterface::segmentationStarted, this, [this] { entries << "started"; });
        connect(&segInterface, &SegInterface::statusChanged, this,
                [this](const QString& text) { entries << "status:" + text; });
        connect(&segInterface, &SegInterface::segmentationProgress, this,
                [this](int percent) { entries << "progress:" + QString::number(percent); });
        connect(&segInterface, &SegInterface::segmentationSuccess, this, [this] { entries << "success"; });
        connect(&segInterface, &SegInterface::segmentationFailure, this,
                [this](const QString& text) { entries << "failure:" + text; });
        connect(&segInterface, &SegInterface::segmentationAborted, this, [this] { entries << "aborted"; });
        connect(&segInterface, &SegInterface::segmentationReleased, this, [this] { releases << entries; });
    }

    static bool isTerminal(const QString& entry)
    {
        return entry == "success" || entry == "aborted" || entry.startsWith("failure:");
    }

    QString terminal() const
    {
        for (const QString& entry : entries) {
            if (isTerminal(entry))
                return entry;
        }
        return QString();
    }

    int terminalCount() const
    {
        int count = 0;
        for (const QString& entry : entries)
            count += isTerminal(entry);
        return count;
    }

    // Serves the GUI thread's queue until the run has ended.
    bool waitForEnd(int timeoutMs = krv::test::patienceMs)
    {
        return serveUntil([this] { return terminalCount() > 0; }, timeoutMs);
    }

    // Serves the GUI thread's queue until the worker has released the run.
    bool waitForRelease(int timeoutMs = krv::test::patienceMs)
    {
        return serveUntil([this] { return !releases.isEmpty(); }, timeoutMs);
    }

    QStringList entries;
    // Per release, what the GUI thread had received by then.
    QList<QStringList> releases;

private:
    template <typename Done>
    static bool serveUntil(Done done, int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < timeoutMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QCoreApplication::sendPostedEvents();
        }
        return done();
    }
};

class SegInterfaceTest : public ::testing::Test
{
protected:
    SegInterfaceTest()
        : segInterface(StubWorker::factory(stubs))
    {
        octSeg = new OCTScanSegmentation(test::makeLineScan(3, 8));
    }

    StubWorker* stubs = nullptr;
    SegInterface segInterface;
    OCTScanSegPtr octSeg;
};

TEST_F(SegInterfaceTest, FourStepsReportTheirNumbersProgressAndOneSuccess)
{
    InterfaceLog log(segInterface);
    segInterface.runHealthyHumanProtocol(octSeg, true, false);
    ASSERT_TRUE(log.waitForEnd());
    EXPECT_EQ(log.entries,
              QStringList({"started", "status:Start Coarse", "progress:0", "progress:12",
                           "status:Finished Coarse", "progress:25",
                           "status:Segmentation step 1 of 4 has finished \n\n",
                           "status:Segmentation step 2 of 4 has started", "status:Start ILMFine",
                           "progress:25", "progress:38", "status:Finished ILMFine", "progress:50",
                           "status:Segmentation step 2 of 4 has finished \n\n",
                           "status:Segmentation step 3 of 4 has started", "status:Start RPEHumanHealthy",
                           "progress:50", "progress:62", "status:Finished RPEHumanHealthy", "progress:75",
                           "status:Segmentation step 3 of 4 has finished \n\n",
                           "status:Segmentation step 4 of 4 has started",
                           "status:Start InnerHumanHealthy", "progress:75", "progress:88",
                           "status:Finished InnerHumanHealthy", "progress:100", "success"}));
}

TEST_F(SegInterfaceTest, AQuickFirstStepDoesNotEndTheRunBeforeTheOthersAreQueued)
{
    InterfaceLog log(segInterface);
    segInterface.start();
    segInterface.segmentCoarse(octSeg);
    // Time enough for the worker to finish the first step, were it running.
    QThread::msleep(50);
    segInterface.segmentBMFine(octSeg);
    ASSERT_TRUE(log.waitForEnd());
    segInterface.start();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(log.terminalCount(), 1);
    EXPECT_EQ(log.entries.mid(log.entries.size() - 2), QStringList({"success", "started"}))
        << log.entries.join(" | ").toStdString();
    EXPECT_TRUE(log.entries.contains("status:Segmentation step 2 of 2 has started"));
}

TEST_F(SegInterfaceTest, LayersWrittenByTheWorkerBelongToTheItemsThread)
{
    InterfaceLog log(segInterface);
    segInterface.runHealthyHumanProtocol(octSeg, false, false);
    ASSERT_TRUE(log.waitForEnd());
    ASSERT_EQ(log.terminal(), "success") << log.entries.join(" | ").toStdString();
    for (int b = 0; b < octSeg->getNrOfBScans(); ++b) {
        for (const auto& layer : octSeg->getBScanSegmentation(b)->getAllLayers())
            EXPECT_EQ(layer->thread(), octSeg->thread());
    }
}

TEST_F(SegInterfaceTest, ProtocolsQueueTheirStepsWithTheirParameters)
{
    struct Case
    {
        const char* name;
        std::function<void()> run;
        QList<StepCall> expected;
    };
    // Single precision, as the test panel computes it.
    const auto axialMicrometres =
        static_cast<float>(static_cast<float>(octSeg->getOCTScan()->getSliceSpacing().y) * 1000.0);
    const std::vector<Case> cases = {
        {"healthy human", [&] { segInterface.runHealthyHumanProtocol(octSeg, true, false); },
         {{"Coarse", {}}, {"ILMFine", {true, false, false}}, {"RPEHumanHealthy", {}}, {"InnerHumanHealthy", {}}}},
        {"drusen", [&] { segInterface.runDrusenProtocol(octSeg, false, true); },
         {{"Coarse", {}},
          {"ILMFine", {false, true, false}},
          {"BMFine", {}},
          {"ISeIRPEFineDrusen", {}},
          {"InnerHumanHealthy", {}}}},
        {"mouse", [&] { segInterface.runMouseProtocol(octSeg, true, true); },
         {{"Coarse", {}},
          {"ILMFine", {true, true, true}},
          {"PEFineConstant", {78.0f, 0.2f, 117.0f, 0.1f}},
          {"InnerFineConstant",
           {19.5f, 0.03f, 50.7f, 0.03f, 39.0f, 0.03f, 85.8f, 0.03f, 7.8f, 156.0f, 7.8f, 156.0f}}}},
        {"test", [&] { segInterface.runTestProtocol(octSeg, 50.0f, 300.0f, 1.0f, 2.0f, 3.0f, 4.0f); },
         {{"CoarseMinMax",
           {50.0f / axialMicrometres, 300.0f / axialMicrometres}},
          {"ILMFine", {false, false, false}},
          {"PEFineConstant", {1.0f, 2.0f, 3.0f, 4.0f}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InterfaceLog log(segInterface);
        const int before = stubs->calls().size();
        c.run();
        ASSERT_TRUE(log.waitForEnd());
        EXPECT_EQ(log.entries.last(), "success");
        EXPECT_EQ(stubs->calls().mid(before), c.expected);
    }
}

TEST_F(SegInterfaceTest, AStepThatRunsOutOfMemoryFailsTheRunAndTheNextRunWorks)
{
    for (StubBehaviour behaviour : {StubBehaviour::ThrowBadAlloc, StubBehaviour::ThrowOther}) {
        stubs->behaviour = behaviour;
        InterfaceLog failing(segInterface);
        segInterface.runHealthyHumanProtocol(octSeg, false, false);
        ASSERT_TRUE(failing.waitForEnd());
        EXPECT_EQ(failing.terminalCount(), 1);
        EXPECT_TRUE(failing.terminal().startsWith("failure:Could not segment Coarse.\n"))
            << failing.terminal().toStdString();
        // The later steps of the failed run only say that they stop.
        segInterface.start();
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(failing.terminalCount(), 1);

        stubs->behaviour = StubBehaviour::Succeed;
        InterfaceLog next(segInterface);
        segInterface.runHealthyHumanProtocol(octSeg, false, false);
        ASSERT_TRUE(next.waitForEnd());
        EXPECT_EQ(next.entries.first(), "started");
        EXPECT_EQ(next.entries.last(), "success");
    }
}

TEST_F(SegInterfaceTest, AStartAfterAnAbortRunsNoStepOfTheEarlierRun)
{
    stubs->behaviour = StubBehaviour::Slow;
    {
        InterfaceLog aborted(segInterface);
        segInterface.runDrusenProtocol(octSeg, false, false);
        segInterface.abortSegmentation();
        EXPECT_EQ(aborted.entries.last(), "aborted");
        segInterface.start();
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(aborted.terminalCount(), 1);
    }

    stubs->behaviour = StubBehaviour::Succeed;
    InterfaceLog next(segInterface);
    const int before = stubs->calls().size();
    segInterface.start();
    segInterface.segmentBMFine(octSeg);
    ASSERT_TRUE(next.waitForEnd());
    EXPECT_EQ(next.entries.last(), "success");
    EXPECT_EQ(stubs->calls().mid(before), QList<StepCall>({{"BMFine", {}}}));
}

TEST_F(SegInterfaceTest, AfterWaitingForTheWorkerAnAbortedStepHasReturnedAndNoQueuedStepRuns)
{
    stubs->holdFromCall = 1;
    InterfaceLog log(segInterface);
    segInterface.runHealthyHumanProtocol(octSeg, false, false);
    QElapsedTimer timer;
    timer.start();
    while (!stubs->isHolding() && timer.elapsed() < krv::test::patienceMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_TRUE(stubs->isHolding());
    segInterface.abortSegmentation();
    segInterface.waitUntilIdle();

    EXPECT_FALSE(stubs->isHolding());
    QThread::msleep(20);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(stubs->calls().size(), 2);
    EXPECT_EQ(log.terminal(), "aborted");

    // The next run takes the worker up again.
    stubs->holdFromCall = -1;
    InterfaceLog next(segInterface);
    segInterface.start();
    segInterface.segmentBMFine(octSeg);
    ASSERT_TRUE(next.waitForEnd());
    EXPECT_EQ(next.terminal(), "success");
    EXPECT_EQ(stubs->calls().mid(2), QList<StepCall>({{"BMFine", {}}}));
}

// A new run starts without waiting once the worker has released the last
// one: after the run's end, and after its last step returned. An abort is
// said at once, while the step at work may go on until it next looks at the
// flag; a success only once its result is handed over.
TEST_F(SegInterfaceTest, TheWorkerReleasesEveryRunOnceAfterItsEndAndAfterItsLastStepReturned)
{
    struct Case
    {
        const char* name;
        StubBehaviour behaviour;
        bool abortAtWork;
        QString terminal;
    };
    const Case cases[] = {
        {"success", StubBehaviour::Succeed, false, "success"},
        {"failure", StubBehaviour::ThrowOther, false, "failure:Could not segment Coarse.\nUnknown error."},
        {"abort of a step that writes on", StubBehaviour::Deaf, true, "aborted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stubs->behaviour = c.behaviour;
        InterfaceLog log(segInterface);
        int stepsAtWorkWhenReleased = -1;
        QObject context;
        QObject::connect(&segInterface, &SegInterface::segmentationReleased, &context,
                         [&] { stepsAtWorkWhenReleased = stubs->inStep; });
        segInterface.runDrusenProtocol(octSeg, false, false);
        if (c.abortAtWork) {
            // The deaf step waits for the abort: it is at work until then.
            ASSERT_TRUE(QTest::qWaitFor([this] { return stubs->inStep == 1; }, krv::test::patienceMs));
            segInterface.abortSegmentation();
        }
        ASSERT_TRUE(log.waitForRelease());
        // Anything more of the run would come now.
        QTest::qWait(50);
        ASSERT_EQ(log.releases.size(), 1);
        EXPECT_EQ(log.releases.first().filter(QRegularExpression("^(success|aborted|failure:)")),
                  QStringList({c.terminal}));
        EXPECT_EQ(log.releases.first(), log.entries) << log.entries.join(" | ").toStdString();
        EXPECT_EQ(stepsAtWorkWhenReleased, 0);
    }
}

TEST_F(SegInterfaceTest, AStartBeforeTheReleaseOfAnAbortedRunWaitsForItsStepAndReleasesOnlyTheNewRun)
{
    // The aborted step is held at the gate until start() waits for it, so
    // that the new run surely starts before the aborted one's release.
    stubs->behaviour = StubBehaviour::Deaf;
    stubs->closeGate();
    InterfaceLog log(segInterface);
    segInterface.runHealthyHumanProtocol(octSeg, false, false);
    ASSERT_TRUE(QTest::qWaitFor([this] { return stubs->inStep == 1; }, krv::test::patienceMs));
    segInterface.abortSegmentation();
    ASSERT_EQ(log.terminal(), "aborted");

    stubs->behaviour = StubBehaviour::Succeed;
    std::thread opener([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stubs->openGate();
    });
    segInterface.start();
    opener.join();
    EXPECT_EQ(stubs->inStep, 0);
    // The aborted step may record itself after the abort is said; it has
    // returned once start() is back.
    const int before = stubs->calls().size();
    segInterface.segmentBMFine(octSeg);
    ASSERT_TRUE(log.waitForRelease());
    QTest::qWait(50);
    ASSERT_EQ(log.releases.size(), 1);
    EXPECT_EQ(log.releases.first().last(), "success");
    EXPECT_EQ(stubs->calls().mid(before), QList<StepCall>({{"BMFine", {}}}));
}

TEST_F(SegInterfaceTest, TwoInterfacesRunAndStopIndependently)
{
    StubWorker* otherStubs = nullptr;
    SegInterface other(StubWorker::factory(otherStubs));
    const OCTScanSegPtr otherSeg(new OCTScanSegmentation(test::makeLineScan(2, 5)));
    stubs->behaviour = StubBehaviour::Slow;
    otherStubs->behaviour = StubBehaviour::Slow;
    InterfaceLog log(segInterface);
    InterfaceLog otherLog(other);
    segInterface.runMouseProtocol(octSeg, false, false);
    segInterface.abortSegmentation();
    other.runMouseProtocol(otherSeg, false, false);
    EXPECT_TRUE(segInterface.getWatcher()->isAborted());
    EXPECT_FALSE(other.getWatcher()->isAborted());
    ASSERT_TRUE(otherLog.waitForEnd());
    EXPECT_EQ(otherLog.terminal(), "success");
    EXPECT_EQ(log.terminal(), "aborted");
    EXPECT_EQ(otherStubs->calls().size(), 4);
}

// The tree storage of items, which only items themselves reach otherwise.
struct NodeAccess : Data
{
    using Data::loadFromNode;
    using Data::saveToNode;
};

// The segmentation as a patient file gives it back: not yet decoded.
OCTScanSegPtr storedCopy(const OCTScanSegPtr& octSeg, const QString& data = QString())
{
    DataTree tree;
    DataTreeNode* node = tree.getRootNode()->insertChildNode("OCTScanSegmentation");
    QMap<QString, QString> savedPaths;
    EXPECT_EQ(NodeAccess::saveToNode(octSeg.get(), node, savedPaths), CaError::nullError);
    if (!data.isNull())
        node->insertAttribute("Data", data);
    QMap<QString, Data*> loadedItems;
    CaError error;
    OCTScanSegPtr stored(NodeAccess::loadFromNode(node, loadedItems, error));
    EXPECT_EQ(error, CaError::nullError);
    return stored;
}

TEST_F(SegInterfaceTest, AStoredSegmentationIsDecodedBeforeTheWorkerSeesIt)
{
    const OCTScanSegPtr stored = storedCopy(octSeg);
    ASSERT_TRUE(stored && !stored->isDecoded());
    InterfaceLog log(segInterface);
    segInterface.start();
    segInterface.segmentCoarse(stored);
    EXPECT_TRUE(stored->isDecoded());
    EXPECT_TRUE(stored->getOCTScan()->isLoaded());
    ASSERT_TRUE(log.waitForEnd());
    EXPECT_EQ(log.terminal(), "success");

    // A damaged record fails in the caller's thread; the step is not queued.
    const OCTScanSegPtr damaged = storedCopy(octSeg, "AAAA");
    InterfaceLog failing(segInterface);
    const int before = stubs->calls().size();
    segInterface.start();
    segInterface.segmentCoarse(damaged);
    ASSERT_TRUE(failing.waitForEnd());
    EXPECT_TRUE(failing.terminal().startsWith(
        "failure:Could not invoke segmentation of coarse layers\nDamaged segmentation record: "))
        << failing.terminal().toStdString();
    segInterface.start();
    EXPECT_EQ(stubs->calls().size(), before);
}

// The ids of the layers of a segmentation.
QStringList layerIdsOf(const OCTScanSegPtr& octSeg)
{
    QStringList ids;
    for (const LayerNamePtr& name : octSeg->getAllLayerNames())
        ids << name->getId();
    return ids;
}

// The record as a store writes it and a read gives it back.
QString storedRecord(const OCTScanSegPtr& octSeg)
{
    const OCTScanSegPtr stored = storedCopy(octSeg);
    return stored ? stored->toBase64String() : QString();
}

// The A-scans where a boundary read back from the store lies above one that
// is further up.
int misorderedAfterStoreAndRead(const OCTScanSegPtr& octSeg)
{
    const OCTScanSegPtr stored = storedCopy(octSeg);
    return stored ? test::misorderedAScans(*stored) : -1;
}

// An abort at any step of any protocol (of a step that returns at the abort
// and of one that writes on after it), and a failure at any step, leave the
// segmentation exactly as it was: a read during the run and a store after it
// give the earlier run's record, byte for byte, and no boundary of the
// aborted run mixes with the earlier ones. The steps work on a copy of the
// run's own all along; a run that succeeds hands over its whole result.
TEST_F(SegInterfaceTest, AnAbortOrAFailureAtAnyStepLeavesTheSegmentationAsItWasAndASuccessHandsOverItsWholeResult)
{
    stubs->layered = true;
    InterfaceLog earlier(segInterface);
    segInterface.runDrusenProtocol(octSeg, false, false);
    ASSERT_TRUE(earlier.waitForRelease());
    ASSERT_EQ(earlier.terminal(), "success");
    const QString before = storedRecord(octSeg);
    ASSERT_EQ(misorderedAfterStoreAndRead(octSeg), 0);
    ASSERT_EQ(layerIdsOf(octSeg), QStringList({"ILMcoarse", "ISeCoarse", "ILM", "BM", "ISe", "IRPE", "GCL", "INL", "ONL"}));

    struct Protocol
    {
        const char* name;
        int steps;
        std::function<void()> run;
    };
    const Protocol protocols[] = {
        {"healthy", 4, [this] { segInterface.runHealthyHumanProtocol(octSeg, false, false); }},
        {"drusen", 5, [this] { segInterface.runDrusenProtocol(octSeg, false, false); }},
        {"mouse", 4, [this] { segInterface.runMouseProtocol(octSeg, false, false); }},
        {"test", 3, [this] { segInterface.runTestProtocol(octSeg, 50.0f, 300.0f, 1.0f, 2.0f, 3.0f, 4.0f); }},
    };
    enum class End { AbortReturning, AbortWritingOn, Failure };
    const std::pair<End, const char*> ends[] = {{End::AbortReturning, "an abort of a step that returns"},
                                                {End::AbortWritingOn, "an abort of a step that writes on"},
                                                {End::Failure, "a failure"}};
    // Every boundary of the runs below lies under the earlier run's next one.
    stubs->rowShift = 10;
    for (const Protocol& protocol : protocols) {
        for (int step = 0; step < protocol.steps; ++step) {
            for (const auto& [end, what] : ends) {
                SCOPED_TRACE(std::string(protocol.name) + ", step " + std::to_string(step + 1) + ": " + what);
                InterfaceLog log(segInterface);
                const int first = stubs->calls().size();
                const int at = first + step;
                stubs->holdFromCall = end == End::AbortReturning ? at : -1;
                stubs->behaveFromCall = at;
                stubs->behaviour = end == End::AbortWritingOn ? StubBehaviour::Deaf
                                   : end == End::Failure      ? StubBehaviour::ThrowOther
                                                              : StubBehaviour::Succeed;
                protocol.run();
                if (end != End::Failure) {
                    // The step waits for the abort, its earlier ones done.
                    ASSERT_TRUE(QTest::qWaitFor(
                        [&] { return stubs->calls().size() == at + 1 && stubs->inStep == 1; },
                        krv::test::patienceMs));
                    EXPECT_EQ(storedRecord(octSeg), before) << "read during the run";
                    segInterface.abortSegmentation();
                }
                ASSERT_TRUE(log.waitForRelease());
                EXPECT_EQ(log.terminal().section(':', 0, 0), end == End::Failure ? "failure" : "aborted");
                EXPECT_EQ(stubs->calls().size(), at + 1);
                EXPECT_EQ(storedRecord(octSeg), before);
                EXPECT_EQ(misorderedAfterStoreAndRead(octSeg), 0);
                EXPECT_FALSE(stubs->targets().contains(octSeg.get()));
            }
        }
    }

    stubs->holdFromCall = -1;
    stubs->behaviour = StubBehaviour::Succeed;
    InterfaceLog log(segInterface);
    segInterface.runDrusenProtocol(octSeg, false, false);
    ASSERT_TRUE(log.waitForRelease());
    ASSERT_EQ(log.terminal(), "success");
    EXPECT_EQ(misorderedAfterStoreAndRead(octSeg), 0);
    const OCTScanSegPtr stored = storedCopy(octSeg);
    stored->ensureInitialized();
    for (const char* id : {"ILMcoarse", "ISeCoarse", "ILM", "BM", "ISe", "IRPE", "GCL", "INL", "ONL"}) {
        SCOPED_TRACE(id);
        const LayerMatrixPtr layer = stored->getVolumeLayer(LayerName::getLayerNameById(id));
        EXPECT_EQ((*layer)(0, 0), StubWorker::layerRow(id, 10));
    }
}

// The worker writes copies of the run's own, one per segmentation and run,
// never the segmentations it was given: a run replaced before the worker took
// it up, and one whose worker was stopped short of its end, hand nothing
// over; the stopped run is released all the same.
TEST_F(SegInterfaceTest, TheWorkerWritesCopiesOfTheRunsOwnAndARunReplacedOrStoppedHandsNothingOver)
{
    stubs->layered = true;
    const OCTScanSegPtr other(new OCTScanSegmentation(test::makeLineScan(2, 5)));
    const QString otherBefore = storedRecord(other);
    InterfaceLog log(segInterface);
    segInterface.runHealthyHumanProtocol(other, false, false);
    segInterface.runHealthyHumanProtocol(octSeg, false, false);
    ASSERT_TRUE(log.waitForRelease());
    EXPECT_EQ(log.terminal(), "success");
    EXPECT_EQ(storedRecord(other), otherBefore);
    const QList<const OCTScanSegmentation*> targets = stubs->targets();
    ASSERT_EQ(targets.size(), 4);
    EXPECT_EQ(targets, QList<const OCTScanSegmentation*>({targets.first(), targets.first(), targets.first(),
                                                          targets.first()}));
    EXPECT_NE(targets.first(), octSeg.get());
    EXPECT_EQ(layerIdsOf(octSeg), QStringList({"ILMcoarse", "ISeCoarse", "ILM", "ISe", "BM", "GCL", "INL", "ONL"}));

    const QString before = storedRecord(octSeg);
    stubs->rowShift = 10;
    stubs->holdFromCall = 6;
    InterfaceLog stopped(segInterface);
    segInterface.runHealthyHumanProtocol(octSeg, false, false);
    ASSERT_TRUE(QTest::qWaitFor([this] { return stubs->isHolding(); }, krv::test::patienceMs));
    segInterface.abortSegmentation();
    segInterface.waitUntilIdle();
    EXPECT_EQ(stopped.releases.size(), 1);
    EXPECT_EQ(storedRecord(octSeg), before);
    QTest::qWait(20);
    EXPECT_EQ(stopped.releases.size(), 1);
}

// Aborts at random moments of four-step runs. Every run must end with exactly
// one terminal signal, and never with a success after the abort text. Run
// under ThreadSanitizer by scripts/tsan.sh.
TEST_F(SegInterfaceTest, StressAbortingAtRandomMomentsEndsEveryRunOnce)
{
    stubs->behaviour = StubBehaviour::Slow;
    std::mt19937 random(20261212);
    std::uniform_int_distribution<int> delayUs(0, 1500);
    for (int run = 0; run < 300; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        InterfaceLog log(segInterface);
        segInterface.runHealthyHumanProtocol(octSeg, false, false);
        const bool abort = run % 5 != 0;
        if (abort) {
            QThread::usleep(static_cast<unsigned long>(delayUs(random)));
            QCoreApplication::sendPostedEvents();
            segInterface.abortSegmentation();
        }
        ASSERT_TRUE(log.waitForEnd());
        // Let the worker take the rest of its queue, then deliver all it said.
        segInterface.start();
        QCoreApplication::sendPostedEvents();
        ASSERT_EQ(log.terminalCount(), 1) << log.entries.join(" | ").toStdString();
        const int abortAt = log.entries.indexOf("aborted");
        if (abortAt >= 0) {
            EXPECT_EQ(log.entries.indexOf("success", abortAt), -1);
        }
        if (!abort) {
            // The start above says the next run's start.
            EXPECT_EQ(log.entries.mid(log.entries.size() - 2), QStringList({"success", "started"}));
        }
    }
}

// The model is read once per process, so only a new run of the program
// shows whether the interface read it ahead: with a thread to spare it does,
// and it waits for the read as it ends, so that nothing reads it again.
TEST(SegInterfaceModel, IsReadAheadOnlyWithAThreadToSpareAndReadOnceWhenTheInterfaceEnds)
{
    struct Case
    {
        const char* threads;
        bool readAhead;
    };
    for (const Case& c : {Case{"1", false}, Case{"2", true}}) {
        SCOPED_TRACE(c.threads);
        krv::test::expectInAFreshProcess([c] {
            const krv::test::ThreadsVariable threads(c.threads);
            {
                StubWorker* stubs = nullptr;
                SegInterface segInterface(StubWorker::factory(stubs));
                segInterface.readModelAhead();
                segInterface.readModelAhead();
            }
            LayerDistributionUtils::Distributions model;
            const std::string printed =
                krv::test::stdoutOf([&model] { LayerDistributionUtils::loadFromXML(model); });
            EXPECT_EQ(model.size(), 15);
            EXPECT_EQ(printed.empty(), c.readAhead) << printed;
        });
    }
}

} // namespace
} // namespace krv::oct
