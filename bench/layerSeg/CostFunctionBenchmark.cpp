#include "layerSeg/CostFunctionBM.h"
#include "layerSeg/CostFunctionGCL.h"
#include "layerSeg/CostFunctionILM.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// One A-scan of a typical B-scan: 496 rows with a bright band in the middle.
krv::DynamicVector<unsigned short> typicalColumn()
{
    krv::DynamicVector<unsigned short> column(496);
    for (std::size_t r = 0; r < column.size(); ++r)
        column[r] = static_cast<unsigned short>(r > 200 && r < 260 ? 180 : 40 + r % 7);
    return column;
}

template <typename Function>
void columnCosts(benchmark::State& state)
{
    const Function function;
    const krv::DynamicVector<unsigned short> column = typicalColumn();
    const auto rows = static_cast<std::uint32_t>(state.range(0));
    krv::DynamicVector<float> costs;
    for (auto _ : state) {
        function.computeColumnCosts(column, 100, 100 + rows, costs);
        benchmark::DoNotOptimize(costs.data());
    }
    state.SetItemsProcessed(state.iterations() * rows);
}

} // namespace

// The graph asks once per column of a layer's search range and per B-scan.
BENCHMARK_TEMPLATE(columnCosts, krv::oct::CostFunctionILM)->Arg(40)->Arg(300);
BENCHMARK_TEMPLATE(columnCosts, krv::oct::CostFunctionBM)->Arg(40)->Arg(300);
BENCHMARK_TEMPLATE(columnCosts, krv::oct::CostFunctionGCL)->Arg(40)->Arg(300);
