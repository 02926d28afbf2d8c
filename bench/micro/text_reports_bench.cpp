// Building the text reports that carry a typed text to the controller.

#include "report_format.h"

#include <benchmark/benchmark.h>
#include <string>

namespace {

void BM_BuildTextReports(benchmark::State& state) {
    const std::string text(static_cast<std::size_t>(state.range(0)), 'x');
    for (auto _ : state)
        benchmark::DoNotOptimize(hal::BuildTextReports(text));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BuildTextReports)->Arg(6)->Arg(64)->Arg(1000);

} // namespace
