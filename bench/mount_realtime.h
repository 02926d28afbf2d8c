#pragma once
// The mount core tracking through the real loop thread, in real time, on the simulated mount's controller
// thread (zenitrak-bench --mount-realtime): the same tracking row run once in simulated time and once for
// real, so what the loop thread, the reader and the machine add to the error shows beside what the core
// alone achieves.
#include <string>

namespace bench {

// Tracks at sidereal rate for `seconds` (after the play is taken up) both ways; answers the two rows.
std::string RunMountRealTimeRow(double seconds);

} // namespace bench
