/*
 * Checks which signals a SegWatcher emits, and in what order, as a segmentation run is counted,
 * started, advanced, failed, aborted and reset. Most tests attach a WatcherLog and compare its
 * text entries with the full expected list, so an extra signal fails a test just as a missing one
 * does. The progress tests use QSignalSpy instead. A run follows a fixed order: reset, one addStep
 * per step, then the starts and ends of the steps.
 */
#include "layerSeg/SegWatcher.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace krv::oct {
namespace {

// Everything the watcher says, in order, as one text per signal.
class WatcherLog : public QObject
{
public:
    // The log is the context object of each connection, so the connections end with it. Watcher
    // and log share a thread, so each lambda runs inside the emitting call and the entries keep
    // the order of emission.
    explicit WatcherLog(SegWatcher& watcher)
    {
        connect(&watcher, &SegWatcher::statusChanged, this,
                [this](const QString& text) { entries << "status:" + text; });
        connect(&watcher, &SegWatcher::segmentationStarted, this, [this] { entries << "started"; });
        connect(&watcher, &SegWatcher::segmentationSuccess, this, [this] { entries << "success"; });
        connect(&watcher, &SegWatcher::segmentationFailure, this,
                [this](const QString& text) { entries << "failure:" + text; });
        connect(&watcher, &SegWatcher::segmentationProgress, this,
                [this](int percent) { entries << "progress:" + QString::number(percent); });
    }
    QStringList entries;
};

// All steps are added before the first one starts, because the status texts quote the total ("step
// 1 of 3"). The reset lets the same watcher be run again without the counts of the run before.
void runSteps(SegWatcher& watcher, int steps)
{
    watcher.reset();
    for (int i = 0; i < steps; ++i)
        watcher.addStep();
    for (int i = 0; i < steps; ++i) {
        watcher.stepStarted();
        watcher.stepFinished();
    }
}

TEST(SegWatcherTest, OneStepSaysOnlyStartedAndSuccess)
{
    SegWatcher watcher;
    WatcherLog log(watcher);
    runSteps(watcher, 1);
    EXPECT_EQ(log.entries, QStringList({"started", "success"}));
    EXPECT_FALSE(watcher.isAborted());
}

TEST(SegWatcherTest, ThreeStepsNumberTheLaterStartsAndEarlierEnds)
{
    SegWatcher watcher;
    WatcherLog log(watcher);
    runSteps(watcher, 3);
    // The start of step 1 and the end of step 3 have no status text of their own: "started" and
    // "success" stand in their place.
    EXPECT_EQ(log.entries, QStringList({"started",
                                        "status:Segmentation step 1 of 3 has finished \n\n",
                                        "status:Segmentation step 2 of 3 has started",
                                        "status:Segmentation step 2 of 3 has finished \n\n",
                                        "status:Segmentation step 3 of 3 has started", "success"}));
}

TEST(SegWatcherTest, ProgressSpreadsStepsOverTheRunAndRoundsTiesToEven)
{
    struct Case
    {
        int steps;
        int current;
        float fraction;
        int percent;
    };
    // The percentage is 100 * (current - 1 + fraction) / steps. Step 2 of 4 at 0.5 gives 37.5,
    // which goes up to the even 38, while step 1 of 2 at 0.25 gives 12.5, which goes down to the
    // even 12. Step 3 of 3 at 0 gives 66.7, so 67.
    for (const Case& c : {Case{4, 2, 0.5f, 38}, Case{2, 1, 0.25f, 12}, Case{1, 1, 1.0f, 100},
                          Case{3, 3, 0.0f, 67}, Case{4, 1, 0.5f, 12}}) {
        SegWatcher watcher;
        for (int i = 0; i < c.steps; ++i)
            watcher.addStep();
        // The current step is the number of starts; no stepFinished is needed to move on.
        for (int i = 0; i < c.current; ++i)
            watcher.stepStarted();
        QSignalSpy progress(&watcher, &SegWatcher::segmentationProgress);
        watcher.setProgress(c.fraction);
        ASSERT_EQ(progress.count(), 1);
        EXPECT_EQ(progress.at(0).at(0).toInt(), c.percent)
            << c.steps << " steps, step " << c.current << ", fraction " << c.fraction;
    }
}

TEST(SegWatcherTest, ProgressIsSilentWithoutStepsAndAfterAFailure)
{
    SegWatcher watcher;
    QSignalSpy progress(&watcher, &SegWatcher::segmentationProgress);
    // With no steps added there is no total to divide by, so nothing may be emitted.
    watcher.setProgress(0.5f);
    watcher.addStep();
    watcher.stepStarted();
    watcher.setFailure("broken");
    watcher.setProgress(0.5f);
    EXPECT_EQ(progress.count(), 0);
}

TEST(SegWatcherTest, AbortWithoutRunStillReportsAndKeepsTheFlagUntilReset)
{
    SegWatcher watcher;
    WatcherLog log(watcher);
    watcher.abort();
    EXPECT_EQ(log.entries, QStringList({"failure:Segmentation was aborted."}));
    EXPECT_TRUE(watcher.isAborted());
    EXPECT_TRUE(watcher.getAbortFlag()->load());
    watcher.reset();
    EXPECT_FALSE(watcher.isAborted());
    // Two calls must return the same flag, so that code holding it sees a later abort.
    EXPECT_EQ(watcher.getAbortFlag(), watcher.getAbortFlag());
}

TEST(SegWatcherTest, EachRunEndsWithExactlyOneTerminalSignal)
{
    // Abort during the last step: the step's own end says nothing more.
    {
        SegWatcher watcher;
        WatcherLog log(watcher);
        watcher.addStep();
        watcher.stepStarted();
        watcher.abort();
        // The abort has already ended the run, so neither this end of the last step, nor the late
        // failure, nor the second abort may add an entry.
        watcher.stepFinished();
        watcher.setFailure("late failure");
        watcher.abort();
        EXPECT_EQ(log.entries, QStringList({"started", "failure:Segmentation was aborted."}));
        EXPECT_TRUE(watcher.isAborted());
    }
    // A failure, then the user's abort of the same run.
    {
        SegWatcher watcher;
        WatcherLog log(watcher);
        watcher.addStep();
        watcher.addStep();
        watcher.stepStarted();
        watcher.setFailure("Could not segment coarse layers.\nno memory");
        // A step that starts after the failure stays silent too; otherwise the log would hold
        // "step 2 of 2 has started".
        watcher.stepStarted();
        watcher.stepFinished();
        watcher.abort();
        EXPECT_EQ(log.entries,
                  QStringList({"started", "failure:Could not segment coarse layers.\nno memory"}));
    }
    // Success, then an abort that comes too late; the next run reports again.
    {
        SegWatcher watcher;
        WatcherLog log(watcher);
        runSteps(watcher, 1);
        watcher.abort();
        EXPECT_EQ(log.entries, QStringList({"started", "success"}));
        // The reset inside runSteps opens a new run, which may again end with a signal of its own.
        runSteps(watcher, 1);
        EXPECT_EQ(log.entries, QStringList({"started", "success", "started", "success"}));
    }
}

TEST(SegWatcherTest, AfterAFailureCountingStartsAfresh)
{
    SegWatcher watcher;
    watcher.addStep();
    watcher.addStep();
    watcher.stepStarted();
    watcher.setFailure("x");
    watcher.reset();
    // Attached only now, so that the signals of the failed run stay out of the log.
    WatcherLog log(watcher);
    watcher.addStep();
    watcher.stepStarted();
    // Had the two old steps and the old start been kept, this start would be reported as step 2 of
    // 3 instead of "started".
    EXPECT_EQ(log.entries, QStringList({"started"}));
}

} // namespace
} // namespace krv::oct
