// The simulated controller stepping through one minute of a console's session, per simulation profile: what
// the plant behind the firmware costs the simulated device's thread.

#include "mount_controller.h"
#include "report_format.h"
#include "sim_profile.h"

#include <benchmark/benchmark.h>

namespace {

using namespace std::chrono_literals;

void BM_SimulatedMinute(benchmark::State& state) {
    const sim::SimProfile profile = state.range(0) == 0 ? sim::DemoSimProfile() : sim::MountSimProfile();
    const sim::TimePoint start{};
    for (auto _ : state) {
        sim::MountController controller{start, profile};
        std::size_t reports = 0;
        // The console's loop: a watchdog and a command every 10 ms, a sidereal-like output.
        for (auto t = start + 10ms; t <= start + 60s; t += 10ms) {
            controller.Receive(hal::BuildWatchdogReport(), t);
            controller.Receive(hal::BuildCommandReport(0, 20, 0, 0, false), t);
            reports += controller.Step(t).size();
        }
        benchmark::DoNotOptimize(reports);
        benchmark::DoNotOptimize(controller.Axis(0).TrueDegrees());
    }
    state.SetLabel(profile.name);
}
BENCHMARK(BM_SimulatedMinute)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
