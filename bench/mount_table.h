#pragma once
// The mount core's figures on the simulated `mount` profile, in simulated time (zenitrak-bench --mount):
// tracking error, goto error and time, guide pulses. Nothing here is timed by the wall clock.
#include <string>

namespace bench {

// Runs every row (a few seconds of CPU) and answers the table as text.
std::string RunMountTable();

} // namespace bench
