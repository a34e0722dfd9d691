#include "StepGraphBenchmark.h"

#include "BoostCompactMinCut.h"
#include "GraphDump.h"
#include "ProtocolRun.h"
#include "ResourceUse.h"

#include "layerSeg/QPBO.h"
#include "layerSeg/SegInterface.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdint>
#include <iomanip>
#include <iostream>
#include <set>
#include <string>
#include <vector>

namespace krv::bench {

namespace {

using krv::test::GraphDump;

QString graphPrefix(const Contrast& contrast, const Protocol& protocol, const Step& step)
{
    return QStringLiteral("%1_%2_%3_").arg(contrast.name, protocol.name, step.name);
}

// Runs the protocol on the full noisy volume of the contrast once per
// process and writes every graph its steps solve into folder.
void capture(const QString& folder, const Contrast& contrast, const Protocol& protocol)
{
    static std::set<std::string> captured;
    const std::string key = std::string(contrast.name) + "/" + protocol.name;
    if (!captured.insert(key).second)
        return;

    QTemporaryDir exportFolder;
    const krv::test::ExportTruth truth =
        writeExport(exportFolder.path(), protocol, kFullVolume, contrast, true);
    const OCTScanSegPtr segmentation = loadSegmentation(truth);
    krv::oct::SegInterface interface;
    QString prefix;
    int index = 0;
    interface.getWatcher()->setGraphObserver([&](const QPBO<int>& solver) {
        GraphDump dump;
        if (dump.record(solver))
            dump.write((folder + "/" + prefix + QString::number(index++) + ".graph").toStdString());
    });
    for (const Step& step : protocol.steps) {
        prefix = graphPrefix(contrast, protocol, step);
        index = 0;
        const StepOutcome outcome = runStep(interface, step, segmentation);
        if (!outcome.succeeded)
            std::cerr << "capturing " << key << ": " << step.name << " failed: "
                      << outcome.failure.toStdString() << "\n";
    }
    interface.getWatcher()->setGraphObserver({});
}

struct Solved
{
    double buildSeconds = 0;
    double solveSeconds = 0;
    long long peakBytes = 0;
    long long minimum = 0;
    std::uint32_t labelHash = 2166136261u; // FNV-1a over the labels
};

// The energy of a labelling under the network (without its constant).
long long energyOf(const GraphDump& dump, const std::vector<char>& labels)
{
    long long energy = 0;
    for (std::size_t i = 0; i < dump.terminal.size(); ++i)
        energy += labels[i] ? dump.terminal[i] : 0;
    for (const GraphDump::Pair& p : dump.pairs) {
        if (!labels[p.from] && labels[p.to])
            energy += p.forward;
        else if (labels[p.from] && !labels[p.to])
            energy += p.backward;
    }
    return energy;
}

Solved solveOurs(const GraphDump& dump)
{
    Solved solved;
    std::vector<char> labels(dump.terminal.size());
    {
        CapturedStdout quiet;
        const PeakMemory memory;
        Clock::time_point start = Clock::now();
        QPBO<int> solver(static_cast<int>(dump.nodeCount()), static_cast<int>(dump.pairs.size()));
        dump.addTo(solver);
        solved.buildSeconds = secondsSince(start);

        start = Clock::now();
        solver.solve();
        solver.computeWeakPersistencies();
        solved.solveSeconds = secondsSince(start);
        solved.peakBytes = memory.rise();
        for (int i = 0; i < solver.nodeCount(); ++i) {
            const int label = solver.getLabel(i);
            labels[static_cast<std::size_t>(i)] = label == 1;
            solved.labelHash = (solved.labelHash ^ std::uint32_t(label + 1)) * 16777619u;
        }
    }
    solved.minimum = energyOf(dump, labels);
    return solved;
}

Solved solvePeer(const GraphDump& dump)
{
    Solved solved;
    {
        const PeakMemory memory;
        Clock::time_point start = Clock::now();
        krv::test::BoostCompactMinCut peer(dump.pairs.size());
        dump.addTo(peer);
        peer.build();
        solved.buildSeconds = secondsSince(start);

        start = Clock::now();
        solved.minimum = peer.solve();
        solved.solveSeconds = secondsSince(start);
        solved.peakBytes = memory.rise();
    }
    malloc_trim(0);
    return solved;
}

void solveStepGraphs(benchmark::State& state, const QString& folder, const Contrast& contrast,
                     const Protocol& protocol, const Step& step)
{
    capture(folder, contrast, protocol);
    const QStringList files =
        QDir(folder).entryList({graphPrefix(contrast, protocol, step) + "*.graph"}, QDir::Files,
                               QDir::Name);
    if (files.isEmpty()) {
        state.SkipWithError("the step built no graph");
        return;
    }
    Solved ours;
    Solved peer;
    long long nodes = 0;
    long long edges = 0;
    std::uint32_t labelHash = 0;
    bool sameMinimum = true;
    for (auto _ : state) {
        for (const QString& file : files) {
            const GraphDump dump = GraphDump::read((folder + "/" + file).toStdString());
            const Solved o = solveOurs(dump);
            const Solved p = solvePeer(dump);
            nodes += dump.nodeCount();
            edges += static_cast<long long>(dump.pairs.size());
            ours.buildSeconds += o.buildSeconds;
            ours.solveSeconds += o.solveSeconds;
            ours.peakBytes = std::max(ours.peakBytes, o.peakBytes);
            peer.buildSeconds += p.buildSeconds;
            peer.solveSeconds += p.solveSeconds;
            peer.peakBytes = std::max(peer.peakBytes, p.peakBytes);
            labelHash = labelHash * 31u + o.labelHash;
            sameMinimum = sameMinimum && o.minimum == p.minimum;
        }
        state.SetIterationTime(ours.buildSeconds + ours.solveSeconds);
    }
    std::cerr << "graph " << contrast.name << " " << protocol.name << " " << std::left
              << std::setw(18) << step.name << std::right << std::fixed << std::setprecision(2)
              << std::setw(6) << nodes / 1e6 << " M nodes " << std::setw(6) << edges / 1e6
              << " M edges: build " << ours.buildSeconds << " s, solve " << ours.solveSeconds
              << " s; Boost compact build " << peer.buildSeconds << " s, solve "
              << peer.solveSeconds << " s; solve ratio " << ours.solveSeconds / peer.solveSeconds
              << std::setprecision(1) << ", " << ours.peakBytes / double(edges) << " B/edge"
              << (sameMinimum ? "" : "; THE MINIMA DIFFER") << "\n";
    state.counters["nodes"] = static_cast<double>(nodes);
    state.counters["edges"] = static_cast<double>(edges);
    state.counters["build_s"] = ours.buildSeconds;
    state.counters["solve_s"] = ours.solveSeconds;
    state.counters["peer_build_s"] = peer.buildSeconds;
    state.counters["peer_solve_s"] = peer.solveSeconds;
    state.counters["solve_ratio"] = ours.solveSeconds / peer.solveSeconds;
    state.counters["build_over_solve"] = ours.buildSeconds / ours.solveSeconds;
    state.counters["B_per_edge"] = ours.peakBytes / static_cast<double>(edges);
    state.counters["peer_B_per_edge"] = peer.peakBytes / static_cast<double>(edges);
    state.counters["label_hash"] = labelHash;
    if (!sameMinimum)
        state.SkipWithError("the solver and the peer disagree on the minimum");
}

} // namespace

void registerStepGraphBenchmarks(const QString& folder)
{
    for (const Contrast& contrast : contrasts()) {
        for (const Protocol& protocol : protocols()) {
            for (const Step& step : protocol.steps) {
                const std::string name =
                    std::string("graph/") + contrast.name + "/" + protocol.name + "/" + step.name;
                benchmark::RegisterBenchmark(name.c_str(),
                                             [folder, &contrast, &protocol, &step](benchmark::State& state) {
                                                 solveStepGraphs(state, folder, contrast, protocol, step);
                                             })
                    ->Iterations(1)
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
}

} // namespace krv::bench
