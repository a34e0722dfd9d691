// Graph construction and max-flow of the QPBO solver against Boost Graph's
// Boykov-Kolmogorov max-flow on the same network, for energies shaped like
// the slice-stack graphs of the layer segmentation. The peer runs on
// Boost's compact graph form (compressed sparse rows, 32-bit indices,
// exterior properties); the textbook adjacency-list form follows as a
// second line on the smaller graphs. Each case runs once; the counters
// carry both solvers' times, their ratio and their memory.

#include "layerSeg/QPBO.h"

#include "BoostCompactMinCut.h"
#include "BoostMinCut.h"
#include "LayerGraphGenerator.h"

#include <benchmark/benchmark.h>

#include "ResourceUse.h"

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

using krv::bench::Clock;
using TextbookMinCut = krv::test::BoostMinCut<long long>;
using CompactMinCut = krv::test::BoostCompactMinCut;

using krv::bench::PeakMemory;
using krv::bench::secondsSince;

// Replays an energy against fixed labels: its value and its size.
class LabelledEnergy
{
public:
    explicit LabelledEnergy(const std::vector<int>& labels) : m_labels(labels) {}

    int addNode(int count)
    {
        const int first = m_nodes;
        m_nodes += count;
        return first;
    }
    void addUnaryTerm(int i, long long e0, long long e1) { m_energy += m_labels[i] ? e1 : e0; }
    void addPairwiseTerm(int i, int j, long long a, long long b, long long c, long long d)
    {
        const int x = m_labels[i];
        const int y = m_labels[j];
        m_energy += x ? (y ? d : c) : (y ? b : a);
        ++m_pairs;
    }

    long long energy() const { return m_energy; }
    long long pairs() const { return m_pairs; }

private:
    const std::vector<int>& m_labels;
    int m_nodes = 0;
    long long m_energy = 0;
    long long m_pairs = 0;
};

struct Run
{
    double buildSeconds = 0;
    double solveSeconds = 0;
    long long peakBytes = 0;
    long long minimum = 0;
    long long pairs = 0;
    std::uint32_t labelHash = 0;   // FNV-1a over the labels
};

// A graph like one of the segmentation steps': its shape and the edges per
// node the step reserves.
struct Instance
{
    krv::test::LayerGraphShape shape;
    double edgesPerNode = 8.0;
};

// Reserved as the slice-stack graph reserves: int(e * 1.1 * nodes).
int edgeReserve(const Instance& instance)
{
    return static_cast<int>(instance.edgesPerNode * 1.1 * (2 + instance.shape.nodeCount()));
}

Run runQPBO(const Instance& instance)
{
    Run run;
    std::vector<int> labels;
    {
        const PeakMemory memory;
        const long long nodes = 2 + instance.shape.nodeCount();

        auto start = Clock::now();
        QPBO<int> solver(static_cast<int>(nodes), edgeReserve(instance));
        krv::test::buildLayerGraph(instance.shape, solver);
        run.buildSeconds = secondsSince(start);

        start = Clock::now();
        solver.solve();
        solver.computeWeakPersistencies();
        run.solveSeconds = secondsSince(start);
        run.peakBytes = memory.rise();

        labels.resize(solver.nodeCount());
        run.labelHash = 2166136261u;
        for (int k = 0; k < solver.nodeCount(); ++k) {
            labels[k] = solver.getLabel(k) == 1 ? 1 : 0;
            run.labelHash = (run.labelHash ^ std::uint32_t(solver.getLabel(k) + 1)) * 16777619u;
        }
    }
    LabelledEnergy energy(labels);
    krv::test::buildLayerGraph(instance.shape, energy);
    run.minimum = energy.energy();
    run.pairs = energy.pairs();
    return run;
}

template <typename Peer, typename... Arguments>
Run runPeer(const Instance& instance, Arguments... arguments)
{
    Run run;
    {
        const PeakMemory memory;
        auto start = Clock::now();
        Peer peer(arguments...);
        krv::test::buildLayerGraph(instance.shape, peer);
        peer.build();
        run.buildSeconds = secondsSince(start);

        start = Clock::now();
        run.minimum = peer.solve();
        run.solveSeconds = secondsSince(start);
        run.peakBytes = memory.rise();
    }
    malloc_trim(0);
    return run;
}

void report(benchmark::State& state, const Instance& instance, const Run& qpbo, const Run& peer)
{
    const double edges = static_cast<double>(qpbo.pairs);
    state.counters["nodes"] = static_cast<double>(instance.shape.nodeCount());
    state.counters["edges"] = edges;
    state.counters["qpbo_build_s"] = qpbo.buildSeconds;
    state.counters["qpbo_solve_s"] = qpbo.solveSeconds;
    state.counters["peer_build_s"] = peer.buildSeconds;
    state.counters["peer_solve_s"] = peer.solveSeconds;
    state.counters["solve_ratio"] = qpbo.solveSeconds / peer.solveSeconds;
    state.counters["build_ratio"] = qpbo.buildSeconds / peer.buildSeconds;
    state.counters["qpbo_peak_MB"] = qpbo.peakBytes / 1e6;
    state.counters["peer_peak_MB"] = peer.peakBytes / 1e6;
    state.counters["qpbo_B_per_edge"] = qpbo.peakBytes / edges;
    state.counters["peer_B_per_edge"] = peer.peakBytes / edges;
    state.counters["label_hash"] = qpbo.labelHash;
    if (qpbo.minimum != peer.minimum)
        state.SkipWithError("QPBO and the peer disagree on the minimum");
}

void compactPeer(benchmark::State& state, Instance instance)
{
    Run qpbo;
    Run peer;
    for (auto _ : state) {
        qpbo = runQPBO(instance);
        peer = runPeer<CompactMinCut>(instance, edgeReserve(instance));
        state.SetIterationTime(qpbo.solveSeconds);
    }
    report(state, instance, qpbo, peer);
}

void textbookPeer(benchmark::State& state, Instance instance)
{
    Run qpbo;
    Run peer;
    for (auto _ : state) {
        qpbo = runQPBO(instance);
        peer = runPeer<TextbookMinCut>(instance, TextbookMinCut::Reduction::SameNetwork);
        state.SetIterationTime(qpbo.solveSeconds);
    }
    report(state, instance, qpbo, peer);
}

// The solver's peak memory does not depend on how generously it reserves.
void reserve(benchmark::State& state, Instance instance)
{
    Run qpbo;
    for (auto _ : state) {
        qpbo = runQPBO(instance);
        state.SetIterationTime(qpbo.solveSeconds);
    }
    const double edges = static_cast<double>(qpbo.pairs);
    state.counters["edges"] = edges;
    state.counters["reserved"] = edgeReserve(instance);
    state.counters["qpbo_peak_MB"] = qpbo.peakBytes / 1e6;
    state.counters["qpbo_B_per_edge"] = qpbo.peakBytes / edges;
    state.counters["label_hash"] = qpbo.labelHash;
}

Instance instanceOf(int layers, int slices, int columns, int depths, double edgesPerNode)
{
    Instance instance;
    instance.shape.layers = layers;
    instance.shape.slices = slices;
    instance.shape.columns = columns;
    instance.shape.depths = depths;
    instance.edgesPerNode = edgesPerNode;
    return instance;
}

// A small two-layer graph; a two-layer graph of 10^6 nodes; the fine ILM
// step (one layer, 1.05 M nodes, 7 edges per node reserved); the inner
// layers (three layers, 3 M nodes, 8 edges per node). The compact peer of
// the inner graph takes minutes.
const Instance kSmall = instanceOf(2, 10, 50, 100, 8.0);
const Instance kTwoLayers = instanceOf(2, 25, 200, 100, 8.0);
const Instance kFineILM = instanceOf(1, 25, 200, 210, 7.0);
const Instance kInner = instanceOf(3, 25, 200, 200, 8.0);

} // namespace

BENCHMARK_CAPTURE(compactPeer, small_1e5, kSmall)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(compactPeer, twoLayers_1e6, kTwoLayers)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(compactPeer, fineILM_1e6, kFineILM)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(compactPeer, inner_3e6, kInner)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(textbookPeer, small_1e5, kSmall)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(textbookPeer, twoLayers_1e6, kTwoLayers)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(textbookPeer, fineILM_1e6, kFineILM)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The fine ILM graph reserved short (it grows once), as its step reserves
// it, and generously.
BENCHMARK_CAPTURE(reserve, fineILM_short_6, instanceOf(1, 25, 200, 210, 6.0))
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(reserve, fineILM_step_7, instanceOf(1, 25, 200, 210, 7.0))
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(reserve, fineILM_generous_16, instanceOf(1, 25, 200, 210, 16.0))
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
