#include "layerSeg/LayerDistributionReader.h"

#include <benchmark/benchmark.h>

#include <iostream>
#include <sstream>

namespace {

// The whole read of the compiled-in layer-distance prior (12 MB of XML,
// 15 distributions), which the first segmentation step of a process waits
// for. The read announces itself on standard output; that is kept out of
// the report.
void readCompiledPrior(benchmark::State& state)
{
    std::ostringstream announcements;
    std::streambuf* const standardOutput = std::cout.rdbuf(announcements.rdbuf());
    int values = 0;
    for (auto _ : state) {
        values = 0;
        krv::oct::LayerDistributionReader::readResource(
            [](int) {},
            [&values](int, krv::oct::LayerDistributionData&& data) {
                for (const QVector<double>& row : data.mean)
                    values += row.size();
            });
        announcements.str({});
    }
    std::cout.rdbuf(standardOutput);
    state.counters["mean_values"] = values;
}

} // namespace

BENCHMARK(readCompiledPrior)->Unit(benchmark::kMillisecond);
