#pragma once

#include "TestRandom.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace krv::test {

// The size and stiffness of an energy shaped like the slice-stack graphs of
// the layer segmentation: per layer one column of candidate depths for each
// A-scan of each B-scan.
struct LayerGraphShape
{
    int layers = 2;
    int slices = 10;
    int columns = 50;
    int depths = 100;          // nodes per column
    int maxStepX = 2;          // hard limit on the surface step between A-scans
    int maxStepZ = 10;         // ... and between B-scans
    int shapeWeight = 5;       // soft cost per row of step
    int minDistance = 8;       // rows between consecutive layers
    int maxDistance = 60;
    std::uint64_t seed = 1;

    long long nodeCount() const { return 1LL * layers * slices * columns * depths; }
};

// Feeds such an energy into anything with addNode, addUnaryTerm and
// addPairwiseTerm (the solver, a peer max-flow, a recorder). Every term is
// submodular: data terms from a noisy cost with its minimum near a smooth
// surface, order terms inside a column, equal base nodes, hard step limits
// in both directions towards the x- and z-neighbours, soft shape pairs at
// equal depth, and minimum and maximum distances between consecutive layers.
template <typename Solver>
void buildLayerGraph(const LayerGraphShape& shape, Solver& solver)
{
    constexpr int kHard = 1000000000;
    const int n = shape.depths;
    const int S = shape.slices;
    const int C = shape.columns;
    TestRandom random(shape.seed);

    std::vector<int> tops(static_cast<std::size_t>(shape.layers) * S * C);
    const auto top = [&](int layer, int z, int x) -> int& {
        return tops[(static_cast<std::size_t>(layer) * S + z) * C + x];
    };
    const auto pair = [&solver](int i, int j, int a, int b, int c, int d) {
        solver.addPairwiseTerm(i, j, a, b, c, d);
    };

    std::vector<int> cost(n);
    for (int layer = 0; layer < shape.layers; ++layer) {
        for (int z = 0; z < S; ++z) {
            for (int x = 0; x < C; ++x) {
                const double wave = std::sin(6.283185307179586 * x / C) * std::cos(3.141592653589793 * z / S);
                const double surface = n * (0.25 + 0.3 * layer / shape.layers) + n / 8.0 * wave;
                for (int k = 0; k < n; ++k)
                    cost[k] = static_cast<int>(500.0 * std::fabs(k - surface)) + static_cast<int>(random.between(0, 3999));
                const int t = solver.addNode(n);
                top(layer, z, x) = t;
                for (int k = 0; k + 1 < n; ++k)
                    solver.addUnaryTerm(t + k, 0, cost[k] - cost[k + 1]);
                solver.addUnaryTerm(t + n - 1, 0, -1000);
                for (int k = 0; k + 1 < n; ++k)
                    pair(t + k, t + k + 1, 0, 0, kHard, 0);
            }
        }

        // The surface of Q lies at most `step` rows below that of P.
        const auto stepLimit = [&](int p, int q, int step) {
            for (int i = p + n - 1 - step, j = q + n - 1; i >= p && j >= q; --i, --j)
                pair(i, j, 0, 0, kHard, 0);
        };
        const auto shapePairs = [&](int p, int q) {
            for (int k = 0; k < n; ++k)
                pair(p + k, q + k, 0, shape.shapeWeight, shape.shapeWeight, 0);
        };
        for (int z = 0; z < S; ++z) {
            for (int x = 0; x < C; ++x) {
                const int p = top(layer, z, x);
                if (x > 0) {
                    const int q = top(layer, z, x - 1);
                    pair(p + n - 1, q + n - 1, 0, kHard, kHard, 0);
                    stepLimit(p, q, shape.maxStepX);
                    stepLimit(q, p, shape.maxStepX);
                    shapePairs(q, p);
                }
                if (z > 0) {
                    const int q = top(layer, z - 1, x);
                    pair(p + n - 1, q + n - 1, 0, kHard, kHard, 0);
                    stepLimit(p, q, shape.maxStepZ);
                    stepLimit(q, p, shape.maxStepZ);
                    shapePairs(q, p);
                }
            }
        }
    }

    // Layer d lies between minDistance and maxDistance rows below layer u.
    for (int layer = 0; layer + 1 < shape.layers; ++layer) {
        for (int z = 0; z < S; ++z) {
            for (int x = 0; x < C; ++x) {
                const int u = top(layer, z, x);
                const int d = top(layer + 1, z, x);
                for (int i = u, j = d + shape.maxDistance; i < u + n && j < d + n; ++i, ++j)
                    pair(i, j, 0, 0, kHard, 0);
                for (int j = d; j < d + shape.minDistance && j < d + n; ++j)
                    solver.addUnaryTerm(j, 0, kHard);
                for (int i = u, j = d + shape.minDistance; i < u + n && j < d + n; ++i, ++j)
                    pair(j, i, 0, 0, kHard, 0);
            }
        }
    }
}

} // namespace krv::test
