// Client threads read tools while the camera moves, adds and removes them,
// clients recalibrate them and the logging tick records them: nothing may
// race, and the recording must stay readable from start to end.
#include "SimulatedToollist.h"
#include "TSLib/ReplayTL.h"
#include "TSLib/Tool.h"

#include "Patience.h"
#include "ToolLogFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

constexpr int frames = 1000;

void readTools(const SimulatedToollist& list, const std::atomic<bool>& done, std::atomic<long>& reads)
{
    while (!done) {
        const std::shared_ptr<Tool> reference = list.shareTool(0u);
        for (unsigned int slot = 0; slot < list.getMaxNumberOfTools(); ++slot) {
            const std::shared_ptr<Tool> tool = list.shareTool(slot);
            if (!tool)
                continue;
            Matrix3x3 R;
            Vector3d t;
            tool->getTransform(R, t);
            tool->calculateTransformationToReference(reference.get(), R, t);
            tool->calculateStoredTransformationToReference(R, t);
            tool->isVisible();
            tool->getNormalVector(0);
            tool->getImaginaryMarker(1);
            tool->getMax3D();
            Vector3d marker;
            tool->getRealMarkerPosition(1, marker);
            list.shareTool(tool->getName());
            ++reads;
        }
        int number = 0;
        bool state = false;
        list.getSwitch(number, state);
    }
}

void recalibrate(SimulatedToollist& list, const std::atomic<bool>& done)
{
    for (unsigned int i = 0; !done; ++i) {
        const std::shared_ptr<Tool> tool = list.shareTool(i % list.getMaxNumberOfTools());
        if (!tool)
            continue;
        tool->setNormalVector(i % 4, Vector3d(0, 0, 1));
        tool->setImaginaryMarker(i % 8, Vector3d(0, 0, -100.0 - i % 8));
        tool->setMax3D(0.5f);
        list.updateCalibration(tool.get());
    }
}

} // namespace

TEST(ToolConcurrency, ReadersCameraCalibrationAndLoggingShareTheTools)
{
    krv::test::LogFolder folder;
    std::string file = folder.file("tools.log");
    SimulatedToollist list(4, 3);
    list.toolArrives(0, "Reference", 4);
    list.toolArrives(1, "Pointer", 5);
    ASSERT_TRUE(list.startLogging(file));

    std::atomic<bool> done{false};
    std::atomic<long> reads{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
        threads.emplace_back(readTools, std::cref(list), std::cref(done), std::ref(reads));
    threads.emplace_back(recalibrate, std::ref(list), std::cref(done));
    std::atomic<bool> cameraDone{false};
    std::thread camera([&list, &cameraDone, &reads] {
        // The tools move while the readers read them: on a busy machine the
        // readers may be scheduled only after a thousand frames, and then
        // nothing would have raced. The camera begins once one has read,
        // bounded generously.
        const auto deadline = std::chrono::steady_clock::now() + krv::test::patience;
        while (reads == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        for (int frame = 1; frame <= frames; ++frame) {
            list.advance();
            if (frame % 7 == 0)
                list.toolArrives(2 + frame % 2, "Probe", 3 + frame % 5);
            if (frame % 11 == 0)
                list.toolLeaves("Probe");
            if (frame % 13 == 0)
                list.pressSwitch(frame, frame % 2 == 0);
        }
        cameraDone = true;
    });

    // The logging tick runs in the list's own thread.
    int ticks = 0;
    while (!cameraDone || ticks < 20) {
        list.doLog();
        ++ticks;
    }
    camera.join();
    done = true;
    for (std::thread& thread : threads)
        thread.join();
    list.stopLogging();
    EXPECT_GT(reads, 0);

    // Every recorded sample fits the tool list recorded before it.
    ReplayTL replay(file, false);
    ASSERT_TRUE(replay.startReplay());
    int replayed = 1;
    while (replay.isReplaying() && replayed < ticks + 5) {
        replay.doReplay();
        if (replay.isReplaying())
            ++replayed;
    }
    EXPECT_EQ(ticks, replayed);
}
