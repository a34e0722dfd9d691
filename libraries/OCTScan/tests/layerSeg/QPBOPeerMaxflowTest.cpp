#include "layerSeg/QPBO.h"

#include "BoostCompactMinCut.h"
#include "BoostMinCut.h"
#include "LayerGraphGenerator.h"
#include "PseudoBooleanEnergy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

using krv::test::PseudoBooleanEnergy;

namespace {

using PeerMinCut = krv::test::BoostMinCut<long long>;

long long peerMinimum(const PseudoBooleanEnergy& energy)
{
    PeerMinCut peer(PeerMinCut::Reduction::SingleArc);
    energy.addTo(peer);
    peer.build();
    return peer.solve();
}

// Labels after solve() and the weak persistencies; -1 where unlabelled.
std::vector<int> qpboLabels(const PseudoBooleanEnergy& energy, std::vector<std::uint8_t> regions,
                            unsigned threads)
{
    QPBO<int> solver(energy.variables(), static_cast<int>(energy.pairs().size()));
    energy.addTo(solver);
    solver.setRegions(std::move(regions), threads);
    solver.solve();
    solver.computeWeakPersistencies();
    std::vector<int> labels(static_cast<std::size_t>(energy.variables()));
    for (int k = 0; k < energy.variables(); ++k)
        labels[static_cast<std::size_t>(k)] = solver.getLabel(k);
    return labels;
}

// Solves with QPBO as the layer graph does (weak persistencies after the
// max-flow) and returns the energy of its labelling, evaluated
// independently; every variable must be labelled.
long long qpboEnergy(const PseudoBooleanEnergy& energy)
{
    const std::vector<int> labels = qpboLabels(energy, {}, 1);
    for (std::size_t k = 0; k < labels.size(); ++k)
        EXPECT_TRUE(labels[k] == 0 || labels[k] == 1) << "variable " << k << " is unlabelled";
    return energy.evaluate(labels);
}

// Two layers of square columns (as deep as they are many per slice).
krv::test::LayerGraphShape twoLayers(int slices, int columns, int minDistance, int maxDistance,
                                     std::uint64_t seed)
{
    krv::test::LayerGraphShape shape;
    shape.layers = 2;
    shape.slices = slices;
    shape.columns = columns;
    shape.depths = columns;
    shape.minDistance = minDistance;
    shape.maxDistance = maxDistance;
    shape.seed = seed;
    return shape;
}

struct NamedEnergy
{
    const char* name;
    PseudoBooleanEnergy energy;
};

// Energies whose minimisers tie often, whose strong coupling makes long
// paths and many orphans, and layer graphs with their hard terms.
std::vector<NamedEnergy> tiesCouplingAndLayers(std::uint64_t seed)
{
    std::vector<NamedEnergy> energies;
    energies.push_back({"grid with ties", krv::test::randomGridEnergy(seed, 60, 60, 3, 2)});
    energies.push_back({"grid, strong coupling", krv::test::randomGridEnergy(seed + 1, 80, 80, 10, 1000)});
    PseudoBooleanEnergy shallow;
    krv::test::buildLayerGraph(twoLayers(5, 30, 3, 15, seed + 2), shallow);
    energies.push_back({"layer graph", shallow});
    PseudoBooleanEnergy deep;
    krv::test::buildLayerGraph(twoLayers(6, 40, 4, 20, seed + 3), deep);
    energies.push_back({"deeper layer graph", deep});
    return energies;
}

} // namespace

TEST(QPBOPeerMaxflow, GridEnergiesReachTheMinimumCutOfAnIndependentMaxflow)
{
    struct Case
    {
        int width, height;
        long long unaryRange, pairRange;
        bool flipHalf;   // same minimum, but half the terms non-submodular
    };
    const Case cases[] = {
        {100, 100, 100, 100, false},
        {100, 100, 10, 1000, false},   // strong coupling: long paths, many orphans
        {316, 316, 300, 200, false},
        {160, 160, 100, 300, true},
    };
    int seed = 0;
    for (const Case& c : cases) {
        ++seed;
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << (c.flipHalf ? " flipped" : ""));
        const PseudoBooleanEnergy energy =
            krv::test::randomGridEnergy(seed, c.width, c.height, c.unaryRange, c.pairRange);
        const long long minimum = peerMinimum(energy);
        if (c.flipHalf) {
            const int n = energy.variables();
            EXPECT_EQ(qpboEnergy(energy.flipped(krv::test::randomSubset(seed, n))), minimum);
        } else {
            EXPECT_EQ(qpboEnergy(energy), minimum);
        }
    }
}

TEST(QPBOPeerMaxflow, LayerShapedEnergyWithHardTermsReachesTheMinimumCut)
{
    const krv::test::LayerGraphShape shape = twoLayers(6, 40, 4, 20, 7);
    PseudoBooleanEnergy energy;
    krv::test::buildLayerGraph(shape, energy);
    ASSERT_EQ(energy.variables(), shape.nodeCount());
    const long long minimum = peerMinimum(energy);
    EXPECT_EQ(qpboEnergy(energy), minimum);

    // The benchmark's peer on Boost's compact graph form, built from the
    // solver's own network, must find the same minimum.
    krv::test::BoostCompactMinCut compact;
    energy.addTo(compact);
    compact.build();
    EXPECT_EQ(compact.solve(), minimum);
}

// Energies often have many minimisers; the solver must give the one with
// the fewest 1s (a variable is 1 exactly when it still reaches the sink once
// the flow is maximal), whatever order its flow took. An independent
// max-flow on another reduction shows that set. Small ranges make ties.
TEST(QPBOPeerMaxflow, LabelsAreTheMinimiserWithTheFewestOnes)
{
    for (const NamedEnergy& c : tiesCouplingAndLayers(11)) {
        SCOPED_TRACE(c.name);
        PeerMinCut peer(PeerMinCut::Reduction::SingleArc);
        c.energy.addTo(peer);
        peer.build();
        peer.solve();
        const std::vector<int> expected = peer.minimalSinkSide();

        const std::vector<int> labels = qpboLabels(c.energy, {}, 1);
        ASSERT_EQ(expected.size(), labels.size());
        int differing = 0;
        for (std::size_t k = 0; k < labels.size(); ++k)
            differing += labels[k] != expected[k];
        EXPECT_EQ(differing, 0);
    }
}

namespace {

// Variable k in stretch k * count / n: on the grids, bands of rows.
std::vector<std::uint8_t> stretches(int variables, unsigned count)
{
    std::vector<std::uint8_t> region(static_cast<std::size_t>(variables));
    for (int k = 0; k < variables; ++k)
        region[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(std::uint64_t(k) * count / unsigned(variables));
    return region;
}

// Every variable in a region of its own drawing: nearly every arc joins two
// regions, so the whole network's max-flow carries almost all of the flow.
std::vector<std::uint8_t> scattered(int variables, unsigned count, std::uint64_t seed)
{
    krv::test::TestRandom random(seed);
    std::vector<std::uint8_t> region(static_cast<std::size_t>(variables));
    for (std::uint8_t& r : region)
        r = static_cast<std::uint8_t>(random.between(0, count - 1));
    return region;
}

} // namespace

// Split into regions solved on several threads, the max-flow must still end
// in the labelling of the serial solve: the same minimum, and among equal
// minima the same one. There may be more regions than threads or fewer;
// regions that name too few variables are ignored.
TEST(QPBOPeerMaxflow, SolvingByRegionsOnThreadsGivesTheLabelsOfTheSerialSolve)
{
    std::vector<NamedEnergy> energies = tiesCouplingAndLayers(21);
    const PseudoBooleanEnergy grid = krv::test::randomGridEnergy(25, 70, 70, 100, 300);
    energies.push_back({"grid, half the terms non-submodular",
                        grid.flipped(krv::test::randomSubset(25, grid.variables()))});

    for (const NamedEnergy& e : energies) {
        SCOPED_TRACE(e.name);
        const int n = e.energy.variables();
        const std::vector<int> serial = qpboLabels(e.energy, {}, 1);
        struct Split
        {
            const char* name;
            std::vector<std::uint8_t> regions;
            unsigned threads;
        };
        const Split splits[] = {
            {"2 stretches, 2 threads", stretches(n, 2), 2},
            {"8 stretches, 4 threads", stretches(n, 8), 4},
            {"5 stretches, 8 threads", stretches(n, 5), 8},
            {"256 stretches, 3 threads", stretches(n, 256), 3},
            {"7 scattered regions, 7 threads", scattered(n, 7, 5), 7},
            {"one region, 4 threads", stretches(n, 1), 4},
            {"8 stretches, one thread", stretches(n, 8), 1},
            {"regions for too few variables", stretches(n - 1, 4), 4},
        };
        for (const Split& split : splits) {
            SCOPED_TRACE(split.name);
            EXPECT_EQ(qpboLabels(e.energy, split.regions, split.threads), serial);
        }
    }
}

// With several threads the levels of the whole network's trees grow side by
// side wherever they are wide, and the flow is pushed afterwards from where
// the trees met: the labels must still be those of one thread, in both
// stages and for every split of the work.
TEST(QPBOPeerMaxflow, GrowingTheTreesOnThreadsGivesTheLabelsOfTheSerialSolve)
{
    std::vector<NamedEnergy> energies;
    energies.push_back({"wide grid with ties", krv::test::randomGridEnergy(31, 150, 150, 3, 2)});
    energies.push_back({"wide grid, strong coupling", krv::test::randomGridEnergy(32, 150, 150, 10, 1000)});
    const PseudoBooleanEnergy grid = krv::test::randomGridEnergy(33, 120, 120, 100, 300);
    energies.push_back({"wide grid, half the terms non-submodular",
                        grid.flipped(krv::test::randomSubset(33, grid.variables()))});
    PseudoBooleanEnergy layers;
    krv::test::buildLayerGraph(twoLayers(8, 40, 4, 20, 34), layers);
    energies.push_back({"layer graph", layers});

    for (const NamedEnergy& e : energies) {
        SCOPED_TRACE(e.name);
        const std::vector<int> serial = qpboLabels(e.energy, {}, 1);
        for (const unsigned threads : {2u, 3u, 8u}) {
            SCOPED_TRACE(threads);
            EXPECT_EQ(qpboLabels(e.energy, {}, threads), serial);
        }
        EXPECT_EQ(qpboLabels(e.energy, stretches(e.energy.variables(), 4), 4), serial);
    }
}

TEST(QPBOPeerMaxflow, SolvingByRegionsCopesWithAGraphWithoutNodes)
{
    QPBO<int> solver(0, 0);
    solver.setRegions({}, 4);
    solver.solve();
    solver.computeWeakPersistencies();
    SUCCEED();
}
