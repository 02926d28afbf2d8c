// Saving and loading a configuration file of 1,000 parameters in ten sections (in the benchmark's temporary
// folder).

#include "params.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <string>

namespace {

// Both benchmarks start here because the parameter table is shared state: it is emptied before the
// fill, so they work on the same 1,000 rows whichever runs first.
void TableOf1000() {
    params::SetCommandLine({"zenitrak-console"});
    params::GET_CONF();
    params::PARAM_LIST.clear();
    params::PARAM_LEN = 0;
    for (int i = 0; i < 1000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Parameter_%04d", i);
        // For i = 999 this adds Parameter_0999 with the value $10999 in section9, the row
        // BM_LoadParam looks up.
        params::PARAM_ADD(name, "$" + std::to_string(10000 + i), "section" + std::to_string(i % 10), "", "");
    }
}

void BM_SaveParam(benchmark::State& state) {
    TableOf1000();
    for (auto _ : state)
        params::SAVE_PARAM("");
}
BENCHMARK(BM_SaveParam)->Unit(benchmark::kMicrosecond);

void BM_LoadParam(benchmark::State& state) {
    TableOf1000();
    // Saved once outside the timed loop, so there is a file to load.
    params::SAVE_PARAM("");
    for (auto _ : state)
        params::LOAD_PARAM("", "");
    if (params::GET_PARAM("Parameter_0999") != "$10999")
        state.SkipWithError("the file did not load");
}
BENCHMARK(BM_LoadParam)->Unit(benchmark::kMicrosecond);

} // namespace
