// The graph's surfaces against an oracle that enumerates every surface of
// tiny stacks and scores them directly in depths: the truncated data terms,
// L1 shape and distance penalties, and the hard rules (ordered columns, one
// base label per region, step limits, distance bounds). A column may also
// hold no surface at all (every node 0), which the oracle writes as the
// depth one below its range; the graph reads such a column as its range top.
// Holding a surface earns a near-hard reward, so a column is left empty only
// where the hard rules allow it nothing else.

#include "GraphStack.h"

#include "TestRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <set>
#include <string>
#include <vector>

using namespace krv::oct;
using namespace krv::oct::test;

namespace {

constexpr long long kInfeasible = std::numeric_limits<long long>::max();

struct Column
{
    int layer;
    unsigned z;
    unsigned x;
    int top;
    int bottom;
};

class SurfaceOracle
{
public:
    explicit SurfaceOracle(const StackSpec& spec) : m_spec(spec)
    {
        for (std::size_t l = 0; l < spec.layers.size(); ++l) {
            for (unsigned z = 0; z < spec.slices; ++z) {
                for (unsigned x = 0; x < spec.columns; ++x) {
                    const LayerSpec& layer = spec.layers[l];
                    const unsigned c = z * spec.columns + x;
                    if (!spec.masked(z, x) && layer.bottom[c] >= layer.top[c] + 2)
                        m_columns.push_back(
                            {static_cast<int>(l), z, x, layer.top[c], layer.bottom[c]});
                }
            }
        }
    }

    // The read-outs of every surface set of least energy, and that energy.
    std::set<std::vector<std::vector<int>>> minima(long long& best)
    {
        best = kInfeasible;
        std::set<std::vector<std::vector<int>>> found;
        std::vector<int> depth(m_columns.size());
        enumerate(0, depth, best, found);
        return found;
    }

private:
    void enumerate(std::size_t i, std::vector<int>& depth, long long& best,
                   std::set<std::vector<std::vector<int>>>& found)
    {
        if (i == m_columns.size()) {
            const long long e = energy(depth);
            if (e == kInfeasible || e > best)
                return;
            if (e < best)
                found.clear();
            best = e;
            found.insert(readOut(depth));
            return;
        }
        for (int d = m_columns[i].top; d <= m_columns[i].bottom; ++d) {
            depth[i] = d;
            enumerate(i + 1, depth, best, found);
        }
    }

    std::vector<std::vector<int>> readOut(const std::vector<int>& depth) const
    {
        std::vector<std::vector<int>> surfaces;
        for (const LayerSpec& layer : m_spec.layers)
            surfaces.push_back(layer.top);
        for (std::size_t i = 0; i < m_columns.size(); ++i) {
            const Column& c = m_columns[i];
            surfaces[c.layer][c.z * m_spec.columns + c.x] = depth[i] == c.bottom ? c.top : depth[i];
        }
        return surfaces;
    }

    // Index of the column of a layer at (z, x); -1 when it has no surface.
    int find(int layer, long long z, long long x) const
    {
        if (z < 0 || x < 0 || z >= m_spec.slices || x >= m_spec.columns)
            return -1;
        for (std::size_t i = 0; i < m_columns.size(); ++i) {
            if (m_columns[i].layer == layer && m_columns[i].z == z && m_columns[i].x == x)
                return static_cast<int>(i);
        }
        return -1;
    }

    long long dataEnergy(const Column& c, int depth) const
    {
        long long e = 0;
        for (int r = depth; r + 1 < c.bottom; ++r) {
            const float cost = pixelCost(static_cast<float>(m_spec.pixel(c.z, r, c.x)));
            const float below = pixelCost(static_cast<float>(m_spec.pixel(c.z, r + 1, c.x)));
            e += static_cast<int>(1000.0f * (cost - below));
        }
        return depth < c.bottom ? e - 1000 - SliceStackGraphQPBO::kNoSurfaceWeight : e;
    }

    // Q's surface at most `step` rows below P's, wherever both columns hold
    // the two depths (counted from the deeper common end upwards).
    static bool stepHolds(const Column& p, int sp, const Column& q, int sq, int step)
    {
        for (int e = std::min(p.bottom, q.bottom) - 1; e - step >= p.top && e >= q.top; --e) {
            if (sp <= e - step && sq > e)
                return false;
        }
        return true;
    }

    // Potts pairs of equal depths: the rows between the two surfaces.
    static long long shapeEnergy(const Column& p, int sp, const Column& q, int sq, long long weight)
    {
        long long e = 0;
        for (int r = std::max(p.top, q.top); r < std::min(p.bottom, q.bottom); ++r)
            e += ((sp <= r) != (sq <= r)) ? weight : 0;
        return e;
    }

    long long layerEnergy(int l, const std::vector<int>& depth) const
    {
        const LayerSpec& layer = m_spec.layers[l];
        long long e = 0;
        for (std::size_t i = 0; i < m_columns.size(); ++i) {
            const Column& p = m_columns[i];
            if (p.layer != l)
                continue;
            for (const auto& [dz, dx, step] : {std::tuple<int, int, int>{0, 1, layer.maxStepX},
                                               {0, -1, layer.maxStepX},
                                               {1, 0, layer.maxStepZ},
                                               {-1, 0, layer.maxStepZ}}) {
                const int j = find(l, p.z + dz, p.x + dx);
                if (j < 0)
                    continue;
                const Column& q = m_columns[j];
                const bool pHas = depth[i] < p.bottom;
                const bool qHas = depth[j] < q.bottom;
                if (pHas != qHas || !stepHolds(p, depth[i], q, depth[j], step))
                    return kInfeasible;
            }
            const auto tie = [&](long long dz, long long dx, double weight) {
                const int j = find(l, p.z + dz, p.x + dx);
                if (j >= 0)
                    e += shapeEnergy(p, depth[i], m_columns[j], depth[j],
                                     static_cast<long long>(weight));
            };
            const long long sx = layer.shapeStepX;
            const long long sz = layer.shapeStepZ;
            if (static_cast<long long>(layer.shapeWeightX) != 0) {
                tie(0, sx, layer.shapeWeightX);
                // Columns nearer than one step to a border are tied to it.
                for (long long d = 1; d < sx && d < m_spec.columns; ++d) {
                    if (find(l, p.z, d) < 0)
                        continue;
                    if (p.x == 0)
                        tie(0, d, layer.shapeWeightX);
                    if (static_cast<long long>(p.x) == m_spec.columns - 1 - d)
                        tie(0, d, layer.shapeWeightX);
                }
            }
            if (static_cast<long long>(layer.shapeWeightZ) != 0) {
                tie(sz, 0, layer.shapeWeightZ);
                for (long long d = 1; d < sz && d < m_spec.slices; ++d) {
                    if (find(l, d, p.x) < 0)
                        continue;
                    if (p.z == 0)
                        tie(d, 0, layer.shapeWeightZ);
                    if (static_cast<long long>(p.z) == m_spec.slices - 1 - d)
                        tie(d, 0, layer.shapeWeightZ);
                }
            }
        }
        return e;
    }

    bool distanceHolds(const PairSpec& pair, const std::vector<int>& depth) const
    {
        for (unsigned z = 0; z < m_spec.slices; ++z) {
            for (unsigned x = 0; x < m_spec.columns; ++x) {
                const int i = find(pair.upper, z, x);
                const int j = find(pair.lower, z, x);
                if (i < 0 || j < 0)
                    continue;
                const Column& u = m_columns[i];
                const Column& d = m_columns[j];
                const int su = depth[i];
                const int sd = depth[j];
                const int big = pair.maximum[z * m_spec.columns + x];
                const int small = pair.minimum[z * m_spec.columns + x];
                // At most `big` below: U's depth r implies D's depth r + big.
                // Depths of U whose partner lies above D's range, and the
                // first one that meets D's top, cannot hold U's surface.
                if (d.top - u.top > big && su <= std::min(d.top - big, u.bottom - 1))
                    return false;
                for (int r = u.top; r < u.bottom; ++r) {
                    if (r + big >= d.top && r + big < d.bottom && su <= r && sd > r + big)
                        return false;
                }
                // At least `small` below: D's depth r + small implies U's
                // depth r; D cannot lie less than `small` below U's top.
                if (small > d.top - u.top && sd <= std::min(u.top + small - 1, d.bottom - 1))
                    return false;
                for (int r = u.top; r < u.bottom; ++r) {
                    if (r + small >= d.top && r + small < d.bottom && sd <= r + small && su > r)
                        return false;
                }
            }
        }
        return true;
    }

    long long energy(const std::vector<int>& depth) const
    {
        long long e = 0;
        for (std::size_t i = 0; i < m_columns.size(); ++i)
            e += dataEnergy(m_columns[i], depth[i]);
        for (std::size_t l = 0; l < m_spec.layers.size(); ++l) {
            const long long layer = layerEnergy(static_cast<int>(l), depth);
            if (layer == kInfeasible)
                return kInfeasible;
            e += layer;
        }
        for (const PairSpec& pair : m_spec.pairs) {
            if (!distanceHolds(pair, depth))
                return kInfeasible;
        }
        for (const SoftDistance& soft : m_spec.soft) {
            const long long weight = static_cast<long long>(soft.weight * 1000.0f);
            for (unsigned z = 0; z < m_spec.slices; ++z) {
                for (unsigned x = 0; x < m_spec.columns; ++x) {
                    const int i = find(soft.upper, z, x);
                    const int j = find(soft.lower, z, x);
                    if (i >= 0 && j >= 0)
                        e += weight * std::llabs(depth[j] - depth[i] - soft.distance);
                }
            }
        }
        return e;
    }

    const StackSpec& m_spec;
    std::vector<Column> m_columns;
};

void fillPixels(StackSpec& spec, std::uint64_t seed)
{
    krv::test::TestRandom random(seed);
    spec.pixels.assign(spec.slices, std::vector<int>(spec.rows * spec.columns));
    for (std::vector<int>& slice : spec.pixels) {
        for (int& p : slice)
            p = static_cast<int>(random.between(32768 - 3000, 32768 + 3000));
    }
}

std::string describe(const std::vector<std::vector<int>>& surfaces)
{
    std::string text;
    for (const std::vector<int>& layer : surfaces) {
        for (const int d : layer)
            text += std::to_string(d) + " ";
        text += "| ";
    }
    return text;
}

void expectOracleMinimum(StackSpec spec, int seeds)
{
    for (int seed = 1; seed <= seeds; ++seed) {
        fillPixels(spec, static_cast<std::uint64_t>(seed));
        long long best = 0;
        const std::set<std::vector<std::vector<int>>> minima = SurfaceOracle(spec).minima(best);
        ASSERT_NE(best, kInfeasible) << "seed " << seed;
        const std::vector<std::vector<int>> surfaces = segmentStack(spec);
        EXPECT_TRUE(minima.count(surfaces) == 1)
            << "seed " << seed << ": graph " << describe(surfaces) << " oracle "
            << describe(*minima.begin()) << " at " << best;
    }
}

// One layer on 2 slices x 3 columns.
StackSpec singleLayer()
{
    StackSpec spec;
    spec.slices = 2;
    spec.columns = 3;
    spec.rows = 10;
    LayerSpec layer;
    layer.top = {2, 3, 2, 1, 2, 3};
    layer.bottom = {6, 7, 6, 5, 6, 7};
    spec.layers = {layer};
    return spec;
}

// Two layers on 1 slice x 3 columns; the lower columns differ in length.
StackSpec twoLayers()
{
    StackSpec spec;
    spec.columns = 3;
    spec.rows = 14;
    LayerSpec upper;
    upper.top = {1, 2, 1};
    upper.bottom = {5, 6, 5};
    LayerSpec lower;
    lower.top = {4, 4, 6};
    lower.bottom = {8, 7, 11};
    lower.maxStepX = 2;
    spec.layers = {upper, lower};
    spec.pairs = {{0, 1, {1, 1, 2}, {5, 4, 6}}};
    return spec;
}

// Four layers in one column, their ranges overlapping.
StackSpec fourLayers()
{
    StackSpec spec;
    spec.rows = 12;
    for (int l = 0; l < 4; ++l) {
        LayerSpec layer;
        layer.top = {l == 0 ? 0 : l + 1};
        layer.bottom = {layer.top[0] + 5};
        spec.layers.push_back(layer);
    }
    return spec;
}

} // namespace

TEST(SliceStackGraphQPBOOracle, OneLayerWithStepsAndShape)
{
    StackSpec spec = singleLayer();
    expectOracleMinimum(spec, 12);

    spec.layers[0].shapeWeightX = 4000.7;
    spec.layers[0].shapeWeightZ = 2500.0;
    expectOracleMinimum(spec, 12);

    // Two-column shape step: the middle column is tied to both borders.
    spec.layers[0].shapeStepX = 2;
    spec.layers[0].maxStepX = 2;
    expectOracleMinimum(spec, 12);

    // A step of 0 would tie each column to itself, which costs nothing.
    spec.layers[0].shapeStepX = 0;
    spec.layers[0].shapeStepZ = 0;
    expectOracleMinimum(spec, 6);
}

TEST(SliceStackGraphQPBOOracle, MaskedAndShortColumnsHoldNoSurface)
{
    StackSpec spec = singleLayer();
    spec.layers[0].shapeWeightX = 3000.0;
    spec.layers[0].shapeWeightZ = 3000.0;
    spec.mask = {0, 1, 0, 0, 0, 0};
    // A column of 1 row and one of no rows are left out like masked ones;
    // a column of 2 rows is the smallest that takes part.
    spec.layers[0].bottom[3] = spec.layers[0].top[3] + 1;
    spec.layers[0].bottom[5] = spec.layers[0].top[5];
    spec.layers[0].bottom[4] = spec.layers[0].top[4] + 2;
    expectOracleMinimum(spec, 12);
}

TEST(SliceStackGraphQPBOOracle, TwoLayersWithDistanceBoundsAndSoftDistance)
{
    StackSpec spec = twoLayers();
    expectOracleMinimum(spec, 12);

    spec.mask = {0, 1, 0};
    expectOracleMinimum(spec, 12);

    // Column lengths differ, so the pull towards 3 rows only comes out right
    // when the two columns are paired from their tops.
    spec.mask.clear();
    spec.soft = {{0, 1, 3, 2.5f}};
    expectOracleMinimum(spec, 12);
    spec.soft = {{0, 1, 2, 40.0f}};
    expectOracleMinimum(spec, 6);
}

TEST(SliceStackGraphQPBOOracle, ForcedRunsStayInsideTheirColumn)
{
    // D's column at x = 0 lies entirely less than the minimum below U's top:
    // its forced run covers the whole column and must not reach on into the
    // next column of D (x = 2, x = 1 being masked).
    StackSpec spec = twoLayers();
    spec.mask = {0, 1, 0};
    spec.pairs = {{0, 1, {9, 1, 1}, {12, 12, 12}}};
    expectOracleMinimum(spec, 12);

    // U's column at x = 0 lies entirely more than the maximum above D's top:
    // its forced run must stop at U's base and leave U at x = 2 alone.
    spec.layers[1].top = {10, 4, 6};
    spec.layers[1].bottom = {13, 7, 10};
    spec.pairs = {{0, 1, {0, 0, 0}, {2, 12, 12}}};
    expectOracleMinimum(spec, 12);
}

TEST(SliceStackGraphQPBOOracle, FourOverlappingLayersForcedFromSeveralPairs)
{
    // The top nodes of layer 0 are forced to 0 by the maximum of three pairs.
    StackSpec spec = fourLayers();
    spec.pairs = {{0, 1, {0}, {1}}, {0, 2, {0}, {2}}, {0, 3, {0}, {3}},
                  {1, 2, {0}, {5}}, {1, 3, {0}, {5}}, {2, 3, {0}, {5}}};
    expectOracleMinimum(spec, 12);

    // The top nodes of layer 3 are forced to 0 by the minimum of three pairs.
    spec.pairs = {{0, 1, {0}, {6}}, {0, 2, {0}, {6}}, {0, 3, {5}, {8}},
                  {1, 2, {0}, {6}}, {1, 3, {3}, {8}}, {2, 3, {2}, {8}}};
    expectOracleMinimum(spec, 12);

    spec.soft = {{0, 1, 2, 3.0f}, {1, 3, 4, 1.5f}};
    expectOracleMinimum(spec, 12);
}

TEST(SliceStackGraphQPBOOracle, ASoftDistanceOutsideTheHardBoundsKeepsThem)
{
    // One column, flat costs. A soft pull outside the distance bounds was
    // satisfied almost for free by leaving the lower column without any
    // surface, and such a column reads its range top: above the upper
    // surface, or less than the minimum below it.
    struct Case
    {
        int upperTop, upperBottom, lowerTop, lowerBottom;
        int minimum, maximum, pull;
        float weight;
    };
    for (const Case& c : {Case{0, 6, 4, 8, 6, 9, 4, 5.0f}, Case{0, 6, 4, 8, 6, 9, 0, 40.0f},
                          Case{2, 8, 0, 12, 0, 2, 6, 5.0f}, Case{2, 8, 0, 12, 0, 2, 9, 40.0f}}) {
        StackSpec spec;
        spec.rows = 12;
        spec.pixels.assign(1, std::vector<int>(spec.rows, 32768));
        LayerSpec upper;
        upper.top = {c.upperTop};
        upper.bottom = {c.upperBottom};
        LayerSpec lower;
        lower.top = {c.lowerTop};
        lower.bottom = {c.lowerBottom};
        spec.layers = {upper, lower};
        spec.pairs = {{0, 1, {c.minimum}, {c.maximum}}};
        spec.soft = {{0, 1, c.pull, c.weight}};
        const std::vector<std::vector<int>> surfaces = segmentStack(spec);
        const int distance = surfaces[1][0] - surfaces[0][0];
        EXPECT_GE(distance, c.minimum) << "pull " << c.pull << ": " << describe(surfaces);
        EXPECT_LE(distance, c.maximum) << "pull " << c.pull << ": " << describe(surfaces);
        expectOracleMinimum(spec, 4);
    }
}
