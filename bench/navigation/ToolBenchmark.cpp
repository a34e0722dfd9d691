// The work a camera frame and a logging tick cost per tool.
#include "TSLib/Tool.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

std::unique_ptr<Tool> makeTool(unsigned int markers, unsigned int avgBufferSize)
{
    std::vector<Vector3d> realMarkers;
    for (unsigned int i = 0; i < markers; ++i)
        realMarkers.emplace_back(10.0 * i, 5.0 * i, 1.0 * i);
    return std::make_unique<Tool>(1, 0, "Tool", "label", "owner", 1, 0, 0, realMarkers, std::vector<Vector3d>{}, 0u,
                                  avgBufferSize);
}

// A smoothed pose update; the window must not change the cost.
void BM_ToolPoseUpdate(benchmark::State& state)
{
    auto tool = makeTool(4, static_cast<unsigned int>(state.range(0)));
    const Matrix3x3 rotation = Matrix3x3::makeRotation(Vector3d(1, 2, 3), 0.4);
    const Vector3d translation(10, 20, 300);
    for (auto _ : state) {
        tool->updateRotation(rotation);
        tool->updateTranslation(translation);
    }
}
BENCHMARK(BM_ToolPoseUpdate)->Arg(1)->Arg(8)->Arg(64);

// One tool's real-time entry of a logging tick.
void BM_ToolLogEntry(benchmark::State& state)
{
    auto tool = makeTool(static_cast<unsigned int>(state.range(0)), 1);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), &std::fclose);
    for (auto _ : state) {
        tool->logToolRTData(file.get());
        if (std::ftell(file.get()) > (1 << 24))
            std::rewind(file.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (state.range(0) + 4) * 12);
}
BENCHMARK(BM_ToolLogEntry)->Arg(4)->Arg(32);

} // namespace

BENCHMARK_MAIN();
