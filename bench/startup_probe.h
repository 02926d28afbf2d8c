#pragma once
// Time from process start to the console window shown. The benchmark starts a copy of itself in probe mode,
// which brings the program up as the program entry does in demo mode (simulated bus, console window, graph
// window, console shown) and, once the console's first paint has run and the event loop has come round
// again, prints the monotonic clock and quits. The parent takes the clock just before it spawns the child,
// so the figure includes loading the program and its libraries.

#include <string>
#include <vector>

namespace bench {

inline constexpr const char* kStartupProbeFlag = "--startup-probe";

// The child's side; returns the process's exit code.
int RunStartupProbe(int argc, char** argv);

// The parent's side: `runs` starts of `program` (this benchmark) in probe mode, in milliseconds each.
// Throws std::runtime_error when a child fails.
std::vector<double> MeasureStartToWindowMs(const std::string& program, int runs);

} // namespace bench
