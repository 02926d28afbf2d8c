// The pause the report reader takes after every report (a 1 ms sleep): what it lasts on this machine bounds
// the reader's top rate, whatever the rest of the path costs.

#include <benchmark/benchmark.h>
#include <chrono>
#include <thread>

namespace {

void BM_ReaderPauseAfterEachReport(benchmark::State& state) {
    for (auto _ : state)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
BENCHMARK(BM_ReaderPauseAfterEachReport)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
