#include "layerSeg/QPBO.h"

#include "BoostCompactMinCut.h"
#include "BoostMinCut.h"
#include "LayerGraphGenerator.h"
#include "PseudoBooleanEnergy.h"

#include <gtest/gtest.h>

#include <cstdint>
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

// Solves with QPBO as the layer graph does (weak persistencies after the
// max-flow) and returns the energy of its labelling, evaluated
// independently; every variable must be labelled.
long long qpboEnergy(const PseudoBooleanEnergy& energy)
{
    QPBO<int> solver(energy.variables(), static_cast<int>(energy.pairs().size()));
    energy.addTo(solver);
    solver.solve();
    solver.computeWeakPersistencies();
    std::vector<int> labels(energy.variables());
    for (int k = 0; k < energy.variables(); ++k) {
        labels[k] = solver.getLabel(k);
        EXPECT_TRUE(labels[k] == 0 || labels[k] == 1) << "variable " << k << " is unlabelled";
    }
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
    struct Case
    {
        const char* name;
        PseudoBooleanEnergy energy;
    };
    std::vector<Case> cases;
    cases.push_back({"grid with ties", krv::test::randomGridEnergy(11, 60, 60, 3, 2)});
    cases.push_back({"grid, strong coupling", krv::test::randomGridEnergy(12, 80, 80, 10, 1000)});
    for (const std::uint64_t seed : {3u, 4u}) {
        PseudoBooleanEnergy energy;
        krv::test::buildLayerGraph(twoLayers(5, 30, 3, 15, seed), energy);
        cases.push_back({"layer graph", energy});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PeerMinCut peer(PeerMinCut::Reduction::SingleArc);
        c.energy.addTo(peer);
        peer.build();
        peer.solve();
        const std::vector<int> expected = peer.minimalSinkSide();

        QPBO<int> solver(c.energy.variables(), static_cast<int>(c.energy.pairs().size()));
        c.energy.addTo(solver);
        solver.solve();
        solver.computeWeakPersistencies();
        ASSERT_EQ(static_cast<int>(expected.size()), c.energy.variables());
        int differing = 0;
        for (int k = 0; k < c.energy.variables(); ++k)
            differing += solver.getLabel(k) != expected[static_cast<std::size_t>(k)];
        EXPECT_EQ(differing, 0);
    }
}
