// The automatic segmentation as the user runs it: a synthetic export is
// written, decoded and segmented by each protocol through the segmentation
// interface, one step after the other. Per step the report gives the wall
// time, the peak resident memory, the size of the graphs the step built and
// how often their solver had to grow its storage; per boundary the mean and
// 95th-percentile absolute error in rows against the generator's truth; and
// the SHA-1 of the segmentation's stored record. Steps that fail (or are not
// built yet) are reported with their message, and the following steps still
// run.
//
// The graph figures are read from the solver's own console banner, which is
// the only place the steps expose them: the reserved node and edge counts
// ("Memory requirements initial") and one line per reallocation.

#include "ProtocolRun.h"
#include "ResourceUse.h"
#include "SparseVolumeBenchmark.h"
#include "StepGraphBenchmark.h"

#include "data/LayerName.h"
#include "data/OCTDecoderHeidelbergXML.h"
#include "layerSeg/SegMemory.h"
#include "layerSeg/SegThreads.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <iomanip>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using krv::bench::Clock;
using krv::bench::Contrast;
using krv::bench::Protocol;
using krv::bench::Step;
using krv::bench::VolumeSize;
using krv::oct::SegInterface;

const VolumeSize kQuickVolume{"quick_8x128x192", 8, 128, 192};

struct GraphFigures
{
    long long graphs = 0;
    long long nodes = 0;
    long long edges = 0;
    long long reallocations = 0;
};

// Reads the solver banners ("Memory requirements initial: N nodes", then
// "E edges") and its reallocation lines out of a step's console output.
GraphFigures graphFigures(const std::string& console)
{
    GraphFigures figures;
    std::istringstream lines(console);
    std::string line;
    const std::string banner = "Memory requirements initial: ";
    while (std::getline(lines, line)) {
        if (line.rfind("QPBO. reallocating:", 0) == 0) {
            ++figures.reallocations;
        } else if (line.rfind(banner, 0) == 0) {
            ++figures.graphs;
            figures.nodes += std::atoll(line.c_str() + banner.size());
            if (std::getline(lines, line))
                figures.edges += std::atoll(line.c_str());
        }
    }
    return figures;
}

struct StepResult
{
    bool succeeded = false;
    QString failure;
    double seconds = 0;
    long long peakBytes = 0;
    GraphFigures graph;
};

StepResult measureStep(SegInterface& interface, const Step& step, const OCTScanSegPtr& segmentation)
{
    StepResult result;
    std::optional<krv::bench::PeakMemory> peak;
    Clock::time_point start;
    const krv::bench::StepOutcome outcome = krv::bench::runStep(interface, step, segmentation, [&] {
        peak.emplace();
        start = Clock::now();
    });
    result.seconds = krv::bench::secondsSince(start);
    result.peakBytes = krv::bench::statusBytes("VmHWM");
    result.succeeded = outcome.succeeded;
    result.failure = outcome.failure;
    result.graph = graphFigures(outcome.console);
    return result;
}

struct BoundaryError
{
    bool segmented = false;
    double mean = 0;
    double p95 = 0;
};

// Absolute differences in rows over every A-scan; a boundary that was never
// written (absent, or all rows 0) counts as not segmented.
BoundaryError boundaryError(const OCTScanSegPtr& segmentation, const QString& id,
                            const QVector<QVector<int>>& truth)
{
    BoundaryError error;
    krv::oct::LayerMatrixPtr layer;
    try {
        layer = segmentation->getVolumeLayer(krv::oct::LayerName::getLayerNameById(id));
    } catch (const std::exception&) {
        return error;
    }
    if (!layer || std::all_of(layer->data(), layer->data() + layer->size(),
                              [](unsigned short row) { return row == 0; }))
        return error;
    std::vector<double> differences;
    for (int b = 0; b < truth.size() && b < static_cast<int>(layer->rows()); ++b) {
        for (int a = 0; a < truth[b].size() && a < static_cast<int>(layer->columns()); ++a)
            differences.push_back(std::fabs(static_cast<double>((*layer)(b, a)) - truth[b][a]));
    }
    if (differences.empty())
        return error;
    error.segmented = true;
    double sum = 0;
    for (const double d : differences)
        sum += d;
    error.mean = sum / static_cast<double>(differences.size());
    const std::size_t rank = static_cast<std::size_t>(
        std::ceil(0.95 * static_cast<double>(differences.size())) - 1.0);
    std::nth_element(differences.begin(), differences.begin() + static_cast<long>(rank),
                     differences.end());
    error.p95 = differences[rank];
    return error;
}

// The boundaries the generator drew, by layer id, as rows per B-scan and
// A-scan.
std::vector<std::pair<QString, QVector<QVector<int>>>>
truthBoundaries(const krv::test::ExportTruth& truth)
{
    std::vector<std::pair<QString, QVector<QVector<int>>>> boundaries;
    for (const QString& id : krv::test::retinaLayerIds())
        boundaries.emplace_back(id, truth.layer(id));
    return boundaries;
}

std::string counterName(const char* prefix, const char* suffix)
{
    return std::string(prefix) + "_" + suffix;
}

void segmentProtocol(benchmark::State& state, const Protocol& protocol, const VolumeSize& size,
                     const Contrast& contrast, bool noise)
{
    QTemporaryDir folder;
    const krv::test::ExportTruth truth =
        krv::bench::writeExport(folder.path(), protocol, size, contrast, noise);

    std::ostream& report = std::cerr;
    for (auto _ : state) {
        state.PauseTiming();
        const OCTScanSegPtr segmentation = krv::bench::loadSegmentation(truth);
        state.ResumeTiming();

        SegInterface interface;
        double total = 0;
        long long peak = 0;
        int failed = 0;
        // The speed goals differ between one thread and many.
        const unsigned threads = krv::oct::segmentationThreads();
        report << "\n"
               << protocol.name << " on " << size.name << ", " << contrast.name
               << (noise ? ", noisy" : ", noise-free") << ", " << threads << " thread(s)\n";
        state.counters["threads"] = threads;
        if (protocol.readsModelAhead)
            interface.readModelAhead();
        for (const Step& step : protocol.steps) {
            const StepResult result = measureStep(interface, step, segmentation);
            total += result.seconds;
            peak = std::max(peak, result.peakBytes);
            report << "  " << std::left << std::setw(20) << step.name << std::right;
            if (!result.succeeded) {
                report << "failed: " << result.failure.toStdString() << "\n";
                ++failed;
                continue;
            }
            report << std::fixed << std::setprecision(2) << std::setw(8) << result.seconds << " s "
                   << std::setw(8) << std::setprecision(0) << result.peakBytes / 1e6 << " MB peak "
                   << result.graph.graphs << " graph(s) " << result.graph.nodes << " nodes "
                   << result.graph.edges << " edges reserved " << result.graph.reallocations
                   << " reallocation(s)\n";
            state.counters[counterName(step.name, "s")] = result.seconds;
            state.counters[counterName(step.name, "MB")] = result.peakBytes / 1e6;
            state.counters[counterName(step.name, "nodes")] = static_cast<double>(result.graph.nodes);
            state.counters[counterName(step.name, "edges")] = static_cast<double>(result.graph.edges);
            state.counters[counterName(step.name, "reallocs")] =
                static_cast<double>(result.graph.reallocations);
        }
        // The boundaries, mask and fovea as stored, so that runs on other
        // thread counts or builds can be compared byte for byte.
        report << "  record SHA-1 "
               << QCryptographicHash::hash(segmentation->toBase64String().toLatin1(), QCryptographicHash::Sha1)
                      .toHex()
                      .toStdString()
               << "\n";
        state.SetIterationTime(total);
        state.counters["total_s"] = total;
        state.counters["peak_MB"] = peak / 1e6;
        state.counters["failed_steps"] = failed;

        for (const auto& boundary : truthBoundaries(truth)) {
            const std::string id = boundary.first.toStdString();
            const BoundaryError error = boundaryError(segmentation, boundary.first, boundary.second);
            report << "  boundary " << std::left << std::setw(11) << id << std::right;
            if (!error.segmented) {
                report << "not segmented\n";
                continue;
            }
            report << std::fixed << std::setprecision(2) << "mean " << error.mean << " rows, 95% "
                   << error.p95 << " rows\n";
            state.counters[counterName(id.c_str(), "mean")] = error.mean;
            state.counters[counterName(id.c_str(), "p95")] = error.p95;
        }
    }
}

// Removes the first argument starting with prefix, before Google Benchmark
// sees it, and returns the rest of it.
std::optional<QString> takeOption(int& argc, char** argv, const std::string& prefix)
{
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]).rfind(prefix, 0) == 0) {
            const QString value = QString::fromLocal8Bit(argv[i] + prefix.size());
            std::copy(argv + i + 1, argv + argc, argv + i);
            --argc;
            return value;
        }
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    // The program sets how freed memory is kept before anything else, and
    // registers its decoders at start-up; so does this.
    krv::oct::keepFreedMemoryForReuse();
    QCoreApplication application(argc, argv);
    createOCTDecoderHeidelbergXMLFactory();
    for (const VolumeSize* size : {&kQuickVolume, &krv::bench::kFullVolume}) {
        for (const Contrast& contrast : krv::bench::contrasts()) {
            for (const bool noise : {false, true}) {
                for (const Protocol& protocol : krv::bench::protocols()) {
                    const std::string name = std::string(protocol.name) + "/" + size->name + "/"
                                             + contrast.name + (noise ? "/noisy" : "/clean");
                    benchmark::RegisterBenchmark(
                        name.c_str(),
                        [&protocol, size, &contrast, noise](benchmark::State& state) {
                            segmentProtocol(state, protocol, *size, contrast, noise);
                        })
                        ->Iterations(1)
                        ->UseManualTime()
                        ->Unit(benchmark::kMillisecond);
                }
            }
        }
    }
    krv::bench::registerSparseVolumeBenchmarks();
    // The graphs the steps built on the full noisy volumes, captured when
    // first needed, into a temporary folder or the one --graph_dir names
    // (where they stay).
    QTemporaryDir temporaryGraphFolder;
    const QString graphFolder =
        takeOption(argc, argv, "--graph_dir=").value_or(temporaryGraphFolder.path());
    // Each step graph is solved by both solvers in three rounds unless
    // --graph_rounds says otherwise: one pair of runs on a shared machine
    // can be off by a fifth either way.
    const int rounds = std::max(1, takeOption(argc, argv, "--graph_rounds=").value_or("3").toInt());
    krv::bench::registerStepGraphBenchmarks(graphFolder, rounds);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
