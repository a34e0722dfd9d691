// Construction and solving of whole slice-stack graphs of a full volume
// (49 B-scans of 512 A-scans and 496 rows) on synthetic images: the fine
// ILM graph (one layer, 42 rows per column) and the inner-layer graph
// (three layers of 40 rows each, tied by distance bounds). Each runs once;
// the counters carry the graph's size, both times and the rise of resident
// memory while the graph lives.

#include "layerSeg/CostFunctionGCL.h"
#include "layerSeg/CostFunctionILM.h"
#include "layerSeg/CostFunctionINL.h"
#include "layerSeg/CostFunctionONL.h"
#include "layerSeg/SegWatcher.h"
#include "layerSeg/SliceStackGraphQPBO.h"

#include "data/LayerNameGCL.h"
#include "data/LayerNameILM.h"
#include "data/LayerNameINL.h"
#include "data/LayerNameONL.h"

#include "ImageLib/Image.h"
#include "TestRandom.h"

#include <benchmark/benchmark.h>

#include "ResourceUse.h"

#include <chrono>
#include <cmath>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

using krv::bench::Clock;
using krv::oct::LayerNamePtr;
using krv::oct::SliceStackGraph;
using krv::oct::SliceStackProperties;

// The matrices below all have one entry per column of the volume, 49 * 512 = 25,088 entries.
constexpr unsigned kSlices = 49;
constexpr unsigned kColumns = 512;
constexpr unsigned kRows = 496;

using krv::bench::PeakMemory;
using krv::bench::secondsSince;

// The depth of a synthetic boundary: a shallow bowl with a dip at the
// fovea, the layers below it parallel at their own distance.
int boundary(unsigned z, unsigned x, int layer)
{
    // Both offsets run from -0.5 to about 0.5, so the radius is 0 at the centre of the volume and
    // about 0.7 in its corners, independent of the sampling.
    const double dz = (static_cast<double>(z) - kSlices / 2.0) / kSlices;
    const double dx = (static_cast<double>(x) - kColumns / 2.0) / kColumns;
    const double radius = std::sqrt(dx * dx + dz * dz);
    // Rows count downwards, so both terms push the boundary deeper. The dip adds 14 rows at the
    // centre and only about 1 at radius 0.1; the bowl adds 15 rows at radius 0.5. Layer 0 thus
    // lies at row 163 in the middle (z = 24, x = 256) and at row 180 in the corner z = 0, x = 0.
    const double dip = 14.0 * std::exp(-radius * radius / 0.004);
    const double bowl = 60.0 * radius * radius;
    // Indexed by layer, which must be 0 to 3. The offset is added after the truncation, so the
    // distance between two layers is exactly the same in each column.
    const int thickness[] = {0, 22, 45, 70};
    return static_cast<int>(150.0 + bowl + dip) + thickness[layer];
}

// Paints one image per slice, with a grey level for each band between the boundaries. The search
// ranges come from the same boundary function, so they fit these images.
QList<krv::ImagePtr> syntheticScan()
{
    krv::test::TestRandom random(7);
    QList<krv::ImagePtr> images;
    // Five levels for four boundaries: the first lies above boundary 0, the last below boundary 3.
    const int bands[] = {2000, 24000, 11000, 20000, 9000};
    for (unsigned z = 0; z < kSlices; ++z) {
        const krv::ImagePtr image =
            krv::Image::create(krv::ImageBase::UInt16, krv::Vector3<int>(kColumns, kRows, 1));
        auto* data = static_cast<unsigned short*>(image->getData());
        for (unsigned x = 0; x < kColumns; ++x) {
            int band = 0;
            for (unsigned r = 0; r < kRows; ++r) {
                // The band only advances while going down a column. In the middle column it
                // becomes 1 at row 163 and 2 at row 185. The check against 4 comes first, because
                // boundary has no entry for a layer 4.
                while (band < 4 && static_cast<int>(r) >= boundary(z, x, band))
                    ++band;
                data[r * kColumns + x] =
                    static_cast<unsigned short>(bands[band] + random.between(-3000, 3000));
            }
        }
        images << image;
    }
    return images;
}

// Gives one limit of a search range; callers set either above or below and leave the other at 0.
// For a boundary at row 163, above = 21 gives 142 and below = 21 gives 184. The boundaries stay
// deeper than row 150, so these margins cannot take the unsigned value below zero.
SliceStackGraph::LayerMatrixPtr rangeAround(int layer, int above, int below)
{
    SliceStackGraph::LayerMatrixPtr matrix(
        new krv::DynamicMatrix<unsigned short>(kSlices, kColumns));
    for (unsigned z = 0; z < kSlices; ++z) {
        for (unsigned x = 0; x < kColumns; ++x)
            (*matrix)(z, x) = static_cast<unsigned short>(boundary(z, x, layer) + below - above);
    }
    return matrix;
}

SliceStackGraph::LayerMatrixPtr filled(unsigned short value)
{
    SliceStackGraph::LayerMatrixPtr matrix(
        new krv::DynamicMatrix<unsigned short>(kSlices, kColumns));
    matrix->fill(value);
    return matrix;
}

// Building happens in the graph's constructor and solving in segment(), so the two are timed
// apart. The images and properties are prepared outside the measured time.
void runGraph(benchmark::State& state, const SliceStackProperties& properties, double edgesPerNode)
{
    const QList<krv::ImagePtr> images = syntheticScan();
    const SliceStackGraph::MaskMatrixPtr mask(
        new krv::DynamicMatrix<unsigned char>(kSlices, kColumns));
    const QSharedPointer<krv::oct::SegWatcher> watcher(new krv::oct::SegWatcher);
    // With failbit set, output to std::cout is discarded until clear() is called.
    std::cout.setstate(std::ios::failbit); // the graph's progress lines

    for (auto _ : state) {
        // Created before the graph and read while the graph still exists, so the rise covers both
        // building and solving.
        const PeakMemory peak;
        const Clock::time_point start = Clock::now();
        krv::oct::SliceStackGraphQPBO graph(images, properties, mask, watcher, edgesPerNode);
        const double buildSeconds = secondsSince(start);
        const Clock::time_point solveStart = Clock::now();
        graph.segment();
        const double solveSeconds = secondsSince(solveStart);
        state.SetIterationTime(buildSeconds + solveSeconds);
        state.counters["nodes"] = graph.getNrOfNodes();
        state.counters["edges"] = static_cast<double>(graph.getNrOfEdges());
        state.counters["build_s"] = buildSeconds;
        state.counters["solve_s"] = solveSeconds;
        state.counters["peak_MB"] = static_cast<double>(peak.rise()) / 1e6;
        if (!graph.isValid())
            state.SkipWithError("the graph was not built");
    }
    // Must happen before returning, as the benchmark's report normally goes to std::cout too.
    std::cout.clear();
}

void fineILMGraph(benchmark::State& state)
{
    const LayerNamePtr ilm(new krv::oct::LayerNameILM);
    SliceStackProperties properties({ilm}, kColumns, kSlices);
    properties.setCostFunction(
        ilm, SliceStackProperties::CostFunctionPtr(new krv::oct::CostFunctionILM));
    // The limits lie 21 rows to either side of boundary 0, for example 142 and 184, which gives
    // the 42 rows per column and about 25,088 * 42 = 1.05 million nodes.
    properties.setSearchRange(ilm, rangeAround(0, 21, 0), rangeAround(0, 0, 21));
    properties.setShapeRegularizaton(ilm, 300.0, 900.0, 1, 1);
    runGraph(state, properties, 7.0);
}

void innerLayersGraph(benchmark::State& state)
{
    // Listed from top to bottom: the loop below pairs index l with boundary l + 1, and the
    // distance bounds tie neighbours in this order.
    const std::vector<LayerNamePtr> layers = {LayerNamePtr(new krv::oct::LayerNameGCL),
                                              LayerNamePtr(new krv::oct::LayerNameINL),
                                              LayerNamePtr(new krv::oct::LayerNameONL)};
    SliceStackProperties properties(QVector<LayerNamePtr>(layers.begin(), layers.end()), kColumns,
                                    kSlices);
    properties.setCostFunction(
        layers[0], SliceStackProperties::CostFunctionPtr(new krv::oct::CostFunctionGCL));
    properties.setCostFunction(
        layers[1], SliceStackProperties::CostFunctionPtr(new krv::oct::CostFunctionINL));
    properties.setCostFunction(
        layers[2], SliceStackProperties::CostFunctionPtr(new krv::oct::CostFunctionONL));
    for (int l = 0; l < 3; ++l) {
        properties.setSearchRange(layers[l], rangeAround(l + 1, 20, 0), rangeAround(l + 1, 0, 20));
        properties.setShapeRegularizaton(layers[l], 300.0, 900.0, 1, 1);
    }
    // The synthetic layers lie 45 - 22 = 23 and 70 - 45 = 25 rows apart, inside the bounds of 5 to
    // 40, so the painted boundaries are a permitted solution.
    properties.setInterSurfDistance(layers[0], layers[1], filled(5), filled(40));
    properties.setInterSurfDistance(layers[1], layers[2], filled(5), filled(40));
    runGraph(state, properties, 8.0);
}

} // namespace

// Manual time makes the report use the sum of build and solve time, leaving out reading the
// counters and destroying the graph.
BENCHMARK(fineILMGraph)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(innerLayersGraph)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
