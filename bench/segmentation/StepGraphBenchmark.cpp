/*
 * Compares two max-flow solvers on graphs taken from real protocol runs. A registered benchmark
 * first has its protocol run under an observer that dumps the graphs to files, then reads back
 * those of its own step and builds and solves each with both solvers in every round. The rounds
 * carry sums of times, peaks, sizes and label hashes to the report. Capturing must come before the
 * file listing, and both build file names from the same prefix, which ties a graph to its step.
 */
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

#include <algorithm>
#include <cstdint>
#include <iomanip>
#include <iostream>
#include <set>
#include <string>
#include <vector>

namespace krv::bench {

namespace {

using krv::test::GraphDump;

// The closing underscore sets the step's name apart from the graph's index, so a step whose name
// merely begins like another's is not matched by the other's pattern.
QString graphPrefix(const Contrast& contrast, const Protocol& protocol, const Step& step)
{
    return QStringLiteral("%1_%2_%3_").arg(contrast.name, protocol.name, step.name);
}

// Runs the protocol on the full noisy volume of the contrast once per
// process and writes every graph its steps solve into folder.
void capture(const QString& folder, const Contrast& contrast, const Protocol& protocol)
{
    // The key goes in before the run, so a protocol with a failing step is not run again for its
    // other steps. It leaves out the folder: one process fills one folder per contrast and
    // protocol.
    static std::set<std::string> captured;
    const std::string key = std::string(contrast.name) + "/" + protocol.name;
    if (!captured.insert(key).second)
        return;

    // Declared first and so destroyed last: the exported files outlive the segmentation loaded
    // from them.
    QTemporaryDir exportFolder;
    const krv::test::ExportTruth truth =
        writeExport(exportFolder.path(), protocol, kFullVolume, contrast, true);
    const OCTScanSegPtr segmentation = loadSegmentation(truth);
    krv::oct::SegInterface interface;
    QString prefix;
    int index = 0;
    // The observer holds prefix and index by reference, so a graph is named after the step running
    // at that moment. The index advances only when a graph was recorded.
    interface.getWatcher()->setGraphObserver([&](const QPBO<int>& solver) {
        GraphDump dump;
        if (dump.record(solver))
            dump.write((folder + "/" + prefix + QString::number(index++) + ".graph").toStdString());
    });
    // The steps share one segmentation and run in protocol order. A failure is only logged, and
    // the graphs captured up to then stay on disk.
    for (const Step& step : protocol.steps) {
        prefix = graphPrefix(contrast, protocol, step);
        index = 0;
        const StepOutcome outcome = runStep(interface, step, segmentation);
        if (!outcome.succeeded)
            std::cerr << "capturing " << key << ": " << step.name << " failed: "
                      << outcome.failure.toStdString() << "\n";
    }
    // The interface is destroyed after prefix and index, so the observer that refers to them is
    // taken off first.
    interface.getWatcher()->setGraphObserver({});
}

// One solver's figures for one graph or, after addTo, for all graphs of a step. The peer leaves
// labelHash at its initial value.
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
    // A pair costs only when its ends differ. With terminals 4 and -6, forward 3 and backward 5,
    // the labels 0,1 give -6 + 3 = -3 and the labels 1,0 give 4 + 5 = 9.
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
        // Starts before the solver exists, so that the rise includes its allocations; the label
        // vector is already allocated and stays out.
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
            // Any label other than 1 counts as 0 in the energy, but the hash still tells them
            // apart: -1, 0 and 1 enter it as 0, 1 and 2.
            const int label = solver.getLabel(i);
            labels[static_cast<std::size_t>(i)] = label == 1;
            solved.labelHash = (solved.labelHash ^ std::uint32_t(label + 1)) * 16777619u;
        }
    }
    // Worked out from the dump rather than asked of the solver, which makes it an independent
    // figure to hold against the peer's, and outside the timed block.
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
    // Runs after the block has destroyed the peer, so that its freed heap pages can go back to the
    // system before the next measurement.
    malloc_trim(0);
    return solved;
}

// The graphs are solved one after another, so times add up while peaks do not: 300 and 500 bytes
// give 500. Minimum and labelHash are left alone; solveRounds combines those itself.
void addTo(Solved& sum, const Solved& one)
{
    sum.buildSeconds += one.buildSeconds;
    sum.solveSeconds += one.solveSeconds;
    sum.peakBytes = std::max(sum.peakBytes, one.peakBytes);
}

// Both solvers once on every graph of a step.
struct Round
{
    Solved ours;
    Solved peer;
    long long nodes = 0;
    long long edges = 0;
    std::uint32_t labelHash = 0;
    bool sameMinimum = true;

    // A ratio of the step's summed times, so large graphs weigh more; below 1 the QPBO solver was
    // faster.
    double solveRatio() const { return ours.solveSeconds / peer.solveSeconds; }
};

// Each graph is read once and solved in every round: a dump runs to
// hundreds of megabytes.
std::vector<Round> solveRounds(const QString& folder, const QStringList& files, int count)
{
    // The count must be at least 1, since the figures below read the first round.
    std::vector<Round> rounds(static_cast<std::size_t>(count));
    for (const QString& file : files) {
        const GraphDump dump = GraphDump::read((folder + "/" + file).toStdString());
        for (std::size_t r = 0; r < rounds.size(); ++r) {
            Round& round = rounds[r];
            Solved o;
            Solved p;
            if (r % 2 == 0) {
                o = solveOurs(dump);
                p = solvePeer(dump);
            } else {
                p = solvePeer(dump);
                o = solveOurs(dump);
            }
            round.nodes += dump.nodeCount();
            round.edges += static_cast<long long>(dump.pairs.size());
            addTo(round.ours, o);
            addTo(round.peer, p);
            // The hash depends on the order of the graphs. Every round sees the same file order,
            // so equal labels give equal hashes.
            round.labelHash = round.labelHash * 31u + o.labelHash;
            round.sameMinimum = round.sameMinimum && o.minimum == p.minimum;
        }
    }
    return rounds;
}

// Needs at least one round. An even count averages the middle two: 4, 1, 2, 3 gives 2.5.
template <typename Figure>
double median(const std::vector<Round>& rounds, Figure figure)
{
    std::vector<double> values;
    for (const Round& round : rounds)
        values.push_back(figure(round));
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

template <typename Figure>
double largest(const std::vector<Round>& rounds, Figure figure)
{
    double value = figure(rounds.front());
    for (const Round& round : rounds)
        value = std::max(value, figure(round));
    return value;
}

void report(benchmark::State& state, const std::vector<Round>& rounds, const Contrast& contrast,
            const Protocol& protocol, const Step& step)
{
    const Round& first = rounds.front();
    const double edges = static_cast<double>(first.edges);
    const double build = median(rounds, [](const Round& r) { return r.ours.buildSeconds; });
    const double solve = median(rounds, [](const Round& r) { return r.ours.solveSeconds; });
    const double peerBuild = median(rounds, [](const Round& r) { return r.peer.buildSeconds; });
    const double peerSolve = median(rounds, [](const Round& r) { return r.peer.solveSeconds; });
    // The median of the rounds' ratios, not the ratio of the medians. Solve times of 2, 4, 9
    // against 1, 4, 3 give ratios 2, 1, 3 and so 2, where the medians 4 and 3 would give 1.33.
    const double ratio = median(rounds, [](const Round& r) { return r.solveRatio(); });
    const double peak = largest(rounds, [](const Round& r) { return double(r.ours.peakBytes); });
    const double peerPeak =
        largest(rounds, [](const Round& r) { return double(r.peer.peakBytes); });
    std::cerr << "graph " << contrast.name << " " << protocol.name << " " << std::left
              << std::setw(18) << step.name << std::right << std::fixed << std::setprecision(2)
              << std::setw(6) << first.nodes / 1e6 << " M nodes " << std::setw(6) << edges / 1e6
              << " M edges: build " << build << " s, solve " << solve << " s; Boost compact build "
              << peerBuild << " s, solve " << peerSolve << " s; solve ratio " << ratio;
    if (rounds.size() > 1) {
        std::cerr << " (";
        for (const Round& round : rounds)
            std::cerr << (&round == &first ? "" : " ") << round.solveRatio();
        std::cerr << ")";
    }
    std::cerr << std::setprecision(1) << ", " << peak / edges << " B/edge\n";
    state.counters["nodes"] = static_cast<double>(first.nodes);
    state.counters["edges"] = edges;
    state.counters["build_s"] = build;
    state.counters["solve_s"] = solve;
    state.counters["peer_build_s"] = peerBuild;
    state.counters["peer_solve_s"] = peerSolve;
    state.counters["solve_ratio"] = ratio;
    state.counters["solve_ratio_max"] =
        largest(rounds, [](const Round& r) { return r.solveRatio(); });
    state.counters["build_over_solve"] = build / solve;
    state.counters["B_per_edge"] = peak / edges;
    state.counters["peer_B_per_edge"] = peerPeak / edges;
    // A counter is a double, which holds any 32-bit hash exactly.
    state.counters["label_hash"] = first.labelHash;
}

void solveStepGraphs(benchmark::State& state, const QString& folder, int roundCount,
                     const Contrast& contrast, const Protocol& protocol, const Step& step)
{
    capture(folder, contrast, protocol);
    // Sorting by name puts index 10 before 2. That is harmless, as the order only has to be the
    // same for every round.
    const QStringList files =
        QDir(folder).entryList({graphPrefix(contrast, protocol, step) + "*.graph"}, QDir::Files,
                               QDir::Name);
    if (files.isEmpty()) {
        state.SkipWithError("the step built no graph");
        return;
    }
    std::vector<Round> rounds;
    for (auto _ : state) {
        // A shared machine's speed drifts from one run to the next: both
        // solvers are timed in every round, taking turns at going first, and
        // the medians are reported.
        rounds = solveRounds(folder, files, roundCount);
        // The benchmark's own time covers only the QPBO solver, building plus solving; reading the
        // dumps and the peer's work stay out.
        state.SetIterationTime(median(rounds, [](const Round& round) {
            return round.ours.buildSeconds + round.ours.solveSeconds;
        }));
    }
    // Reported before the checks, so the figures are printed even when a check then marks the
    // benchmark as failed.
    report(state, rounds, contrast, protocol, step);
    for (const Round& round : rounds) {
        if (!round.sameMinimum) {
            std::cerr << "THE MINIMA DIFFER\n";
            state.SkipWithError("the solver and the peer disagree on the minimum");
            return;
        }
        // Labels are compared only between the solver's own rounds: several labellings can share
        // one minimum, so against the peer only the minimum counts.
        if (round.labelHash != rounds.front().labelHash) {
            std::cerr << "THE LABELS DIFFER BETWEEN ROUNDS\n";
            state.SkipWithError("the solver's labels differ from one round to the next");
            return;
        }
    }
}

} // namespace

void registerStepGraphBenchmarks(const QString& folder, int rounds)
{
    for (const Contrast& contrast : contrasts()) {
        for (const Protocol& protocol : protocols()) {
            for (const Step& step : protocol.steps) {
                const std::string name =
                    std::string("graph/") + contrast.name + "/" + protocol.name + "/" + step.name;
                // Runs long after this loop has ended. The folder is copied, but contrast,
                // protocol and step are references, so contrasts() and protocols() must return
                // objects that outlive the registration.
                const auto run = [folder, rounds, &contrast, &protocol,
                                  &step](benchmark::State& state) {
                    solveStepGraphs(state, folder, rounds, contrast, protocol, step);
                };
                // One iteration is enough because the repeats are the rounds inside it; manual
                // time makes the library take the median set there.
                benchmark::RegisterBenchmark(name.c_str(), run)
                    ->Iterations(1)
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
}

} // namespace krv::bench
