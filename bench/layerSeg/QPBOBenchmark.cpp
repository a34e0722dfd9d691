// Graph construction and max-flow of the QPBO solver against Boost Graph's
// Boykov-Kolmogorov max-flow on the same network, for energies shaped like
// the slice-stack graphs of the layer segmentation. Each size runs once;
// the counters carry both solvers' times, their ratio and their memory.

#include "layerSeg/QPBO.h"

#include "BoostMinCut.h"
#include "LayerGraphGenerator.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using PeerMinCut = krv::test::BoostMinCut<long long>;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Resident memory of the process in bytes from /proc/self/status
// ("VmRSS" now, "VmHWM" its peak since the last reset).
long long statusBytes(const std::string& key)
{
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
        if (word == key + ":") {
            long long kilobytes = 0;
            status >> kilobytes;
            return kilobytes * 1024;
        }
    }
    return 0;
}

// Measures how far the resident memory rises above where it stands now.
class PeakMemory
{
public:
    PeakMemory()
    {
        malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";   // restarts the peak
        m_baseline = statusBytes("VmRSS");
    }
    long long rise() const { return statusBytes("VmHWM") - m_baseline; }

private:
    long long m_baseline = 0;
};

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
};

Run runQPBO(const krv::test::LayerGraphShape& shape)
{
    Run run;
    std::vector<int> labels;
    {
        const PeakMemory memory;
        // Sized up front as the slice-stack graph sizes it.
        const long long nodes = 2 + shape.nodeCount();
        const int edges = static_cast<int>(8.0 * 1.1 * nodes);

        auto start = Clock::now();
        QPBO<int> solver(static_cast<int>(nodes), edges);
        krv::test::buildLayerGraph(shape, solver);
        run.buildSeconds = secondsSince(start);

        start = Clock::now();
        solver.solve();
        solver.computeWeakPersistencies();
        run.solveSeconds = secondsSince(start);
        run.peakBytes = memory.rise();

        labels.resize(solver.nodeCount());
        for (int k = 0; k < solver.nodeCount(); ++k)
            labels[k] = solver.getLabel(k) == 1 ? 1 : 0;
    }
    LabelledEnergy energy(labels);
    krv::test::buildLayerGraph(shape, energy);
    run.minimum = energy.energy();
    run.pairs = energy.pairs();
    return run;
}

Run runBoost(const krv::test::LayerGraphShape& shape)
{
    Run run;
    {
        const PeakMemory memory;
        auto start = Clock::now();
        PeerMinCut peer(PeerMinCut::Reduction::SameNetwork);
        krv::test::buildLayerGraph(shape, peer);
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

void layerGraph(benchmark::State& state, krv::test::LayerGraphShape shape)
{
    Run qpbo;
    Run boost;
    for (auto _ : state) {
        qpbo = runQPBO(shape);
        boost = runBoost(shape);
        state.SetIterationTime(qpbo.solveSeconds);
    }
    const double edges = static_cast<double>(qpbo.pairs);
    state.counters["nodes"] = static_cast<double>(shape.nodeCount());
    state.counters["edges"] = edges;
    state.counters["qpbo_build_s"] = qpbo.buildSeconds;
    state.counters["qpbo_solve_s"] = qpbo.solveSeconds;
    state.counters["boost_build_s"] = boost.buildSeconds;
    state.counters["boost_solve_s"] = boost.solveSeconds;
    state.counters["solve_ratio"] = qpbo.solveSeconds / boost.solveSeconds;
    state.counters["build_ratio"] = qpbo.buildSeconds / boost.buildSeconds;
    state.counters["qpbo_peak_MB"] = qpbo.peakBytes / 1e6;
    state.counters["boost_peak_MB"] = boost.peakBytes / 1e6;
    state.counters["qpbo_B_per_edge"] = qpbo.peakBytes / edges;
    state.counters["boost_B_per_edge"] = boost.peakBytes / edges;
    state.counters["same_minimum"] = qpbo.minimum == boost.minimum ? 1 : 0;
    if (qpbo.minimum != boost.minimum)
        state.SkipWithError("QPBO and Boost disagree on the minimum");
}

krv::test::LayerGraphShape shapeOf(int slices, int columns, int depths)
{
    krv::test::LayerGraphShape shape;
    shape.layers = 2;
    shape.slices = slices;
    shape.columns = columns;
    shape.depths = depths;
    return shape;
}

} // namespace

// 10^5, 10^6 and 3 * 10^6 nodes; the largest is a 49-B-scan volume.
BENCHMARK_CAPTURE(layerGraph, nodes_1e5, shapeOf(10, 50, 100))
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(layerGraph, nodes_1e6, shapeOf(25, 200, 100))
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(layerGraph, nodes_3e6, shapeOf(49, 256, 120))
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
