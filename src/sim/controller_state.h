#pragma once
// What the simulated controller shows of itself: for tests, the e2e checks and the demo.

#include <cstdint>

namespace sim {

// What the controller has taken in so far, by kind.
struct ReceivedCounts {
    std::uint64_t watchdogs = 0;         // accepted watchdog reports
    std::uint64_t rejectedWatchdogs = 0; // kind 0xF0 without the marker
    std::uint64_t commands = 0;          // command reports obeyed
    std::uint64_t ignoredCommands = 0;   // command reports that came without a live watchdog
    std::uint64_t texts = 0;             // whole texts answered
    std::uint64_t unknown = 0;           // reports of any other kind
};

struct ControllerState {
    std::int32_t ra = 0; // axis positions in counts
    std::int32_t de = 0;
    std::int16_t out1 = 0; // motor outputs in force
    std::int16_t out2 = 0;
    bool slow = false;
    bool watchdogExpired = true; // no valid watchdog report within the timeout (also before the first)
    ReceivedCounts received;
    // Where the axes truly point (what the sky sees), in degrees since power-up; the encoders may not see it.
    double raTrueDegrees = 0;
    double deTrueDegrees = 0;
};

} // namespace sim
