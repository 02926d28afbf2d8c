// The graph's geometry at the window's designed width (348) and at a very wide window (4096), and a whole
// repaint of the graph window at those widths.

#include "console_windows.h"
#include "graph_geometry.h"

#include <QTest>
#include <benchmark/benchmark.h>
#include <cmath>

namespace {

// A slow sweep with small steps, so both traces have a point in every column.
void FillList(plot::PositionList& list) {
    for (std::size_t i = 0; i < list.size(); ++i)
        list[i] = static_cast<std::int32_t>(
            8'000'000 + 6'000'000 * std::sin(static_cast<double>(i) / 3000.0) + static_cast<double>(i % 7));
}

void BM_GraphGeometry(benchmark::State& state) {
    auto list = std::make_unique<plot::PositionList>();
    FillList(*list);
    plot::GraphGeometry geometry;
    const int width = static_cast<int>(state.range(0));
    for (auto _ : state) {
        plot::ComputeGraph(*list, width, 280, "10", geometry);
        benchmark::DoNotOptimize(geometry.changeTrace.data());
    }
}
BENCHMARK(BM_GraphGeometry)->Arg(348)->Arg(4096);

void BM_GraphRepaint(benchmark::State& state) {
    bench::ConsoleWindows windows(std::make_shared<hid::sim::SimBus>());
    plot::TForm1& graph = *windows.graph;
    FillList(graph.POS_LIST_H);
    graph.resize(static_cast<int>(state.range(0)), 280);
    graph.show();
    if (!QTest::qWaitForWindowExposed(&graph)) {
        state.SkipWithError("the graph window was not shown");
        return;
    }
    for (auto _ : state)
        graph.repaint();
    graph.hide();
}
BENCHMARK(BM_GraphRepaint)->Arg(348)->Arg(4096)->Unit(benchmark::kMicrosecond);

} // namespace
