// Costs that the numerics library promises to keep bounded: a least-squares
// fit takes its working storage once per run, whatever the number of
// points; a running average takes constant time per value; the brute-force
// mesh distance is linear in the number of triangles.

#include "BFTriangleMeshDistance.h"
#include "CaCircle2dFit.h"
#include "floatAvg.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

// Building the fit, filling it and solving it all happen inside the timed loop, so the storage a
// run takes counts towards the reported growth.
void circleFit(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        CaCircle2dFit fit(count);
        for (int i = 0; i < count; ++i) {
            const double angle = 6.283185307179586 * i / count;
            // The ripple moves the radius between 4.99 and 5.01, so the points lie on no exact
            // circle and residuals remain at the solution.
            const double radius = 5.0 + 0.01 * std::sin(7.0 * i);
            fit.setPoint(i, Vector2d(1 + radius * std::cos(angle), 2 + radius * std::sin(angle)));
        }
        // The start is off the circle the points scatter around, centre (1, 2) and radius 5, so
        // the fit has a real correction to make.
        fit.setEstimate(Circle2d(0.5, 2.5, 4.0));
        fit.compute();
        benchmark::DoNotOptimize(fit.getCircle().getRadius());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(circleFit)->RangeMultiplier(10)->Range(10, 100000)->Complexity();

void runningAverage(benchmark::State& state)
{
    floatAvg average(static_cast<unsigned>(state.range(0)));
    float value = 0.0f;
    for (auto _ : state) {
        value += 1.0f;
        benchmark::DoNotOptimize(average.addValue(value));
    }
}
BENCHMARK(runningAverage)->Arg(4)->Arg(64)->Arg(4096);

void meshDistance(benchmark::State& state)
{
    const int cells = static_cast<int>(state.range(0));
    std::vector<Vector3d> vertices;
    for (int i = 0; i <= cells; ++i)
        for (int j = 0; j <= cells; ++j)
            vertices.emplace_back(i, j, 0.01 * i * j);
    std::vector<TVector3d<unsigned int>> triangles;
    // Numbers the vertices in the order the loops above appended them: with 4 cells a row holds 5
    // vertices, so at(1, 2) is 7.
    const auto at = [cells](int i, int j) { return static_cast<unsigned>(i * (cells + 1) + j); };
    for (int i = 0; i < cells; ++i)
        for (int j = 0; j < cells; ++j) {
            // Both triangles share the diagonal from (i, j) to (i + 1, j + 1) and wind the same
            // way.
            triangles.emplace_back(at(i, j), at(i + 1, j), at(i + 1, j + 1));
            triangles.emplace_back(at(i, j), at(i + 1, j + 1), at(i, j + 1));
        }
    BFTriangleMeshDistance mesh;
    mesh.setMesh(vertices, triangles);
    double distance = 0.0;
    for (auto _ : state) {
        mesh.getDistance(Vector3d(cells * 0.3, cells * 0.6, 5.0), distance);
        benchmark::DoNotOptimize(distance);
    }
    // Complexity is fitted against triangles, 2 * cells * cells: 4 cells give 32, 256 give 131072.
    state.SetComplexityN(static_cast<long>(triangles.size()));
}
BENCHMARK(meshDistance)->RangeMultiplier(4)->Range(4, 256)->Complexity();

} // namespace

BENCHMARK_MAIN();
