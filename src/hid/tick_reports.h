#pragma once
// The two reports every tick of a control loop sends (plain C++): the watchdog report, then the command
// report with the two motor outputs. Outputs 0 make the full stop.

#include "hid_os.h"

#include <array>
#include <cstdint>

namespace hid {

// In sending order: the watchdog report, then the command report.
std::array<THidData, 2> TickReports(std::int16_t out1, std::int16_t out2, bool slow);

// The full stop: a watchdog report and a command report with both outputs 0.
inline std::array<THidData, 2> FullStopReports() {
    return TickReports(0, 0, false);
}

} // namespace hid
