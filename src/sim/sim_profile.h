#pragma once
// What the simulated mount is made of: the physical values of each axis (motor, gear train, encoder) and the
// timing faults of its reports. A profile is a built-in one (`demo`, `mount`) or read from a file (see
// sim_profile_parser.h). The plant (AxisPlant) and the firmware (MountController) take their values from
// here and from nowhere else.

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// Where the encoder sits: on the motor it sees neither the gear's play nor the worm's periodic error; on the
// axis it sees both.
enum class EncoderSide { Motor, Axis };

// One axis. Speeds and positions are in encoder counts of the axis (motor-side counts are scaled by the
// gear ratio, so one count means the same angle on both sides).
struct AxisProfile {
    // One 32-bit turn of the counter: the demo's axis has no angle of its own beyond the count.
    double countsPerRevolution = 4'294'967'296.0;
    double gainPositive = 1000; // counts per second per output unit, for positive outputs
    double gainNegative = 1000; // the same for negative outputs
    double deadBand = 0;        // |output| at or below this moves nothing
    double topSpeed = std::numeric_limits<double>::infinity(); // counts per second the motor cannot pass
    double slowFactor = 0.5;                                   // speed factor while the slow flag is set
    double lagSeconds = 0;          // time constant of the first-order lag between commanded and actual speed
    double backlashCounts = 0;      // play a reversal takes up before the axis turns
    double periodicErrorArcsec = 0; // amplitude of the worm's periodic error on the axis
    double periodicErrorPeriodSeconds = 480; // one worm turn while the axis turns at sidereal rate
    EncoderSide encoder = EncoderSide::Axis;
    int noiseCounts = 0; // each reading off by up to this many counts either way, from the seed
};

struct SimProfile {
    std::string name = "demo";
    std::array<AxisProfile, 2> axes{}; // RA (output 1), DE (output 2)
    std::uint64_t seed = 1;            // the noise, the jitter and the drop-outs follow from it
    // Every report reaches the host up to this late, in the order sent (a late one holds back the next).
    double reportJitterMs = 0;
    double reportDropout = 0; // fraction of position reports that never go out, 0 to 1
};

// Seconds of one turn of an axis that follows the stars.
inline constexpr double SiderealDaySeconds = 86'164.0905;
inline constexpr double ArcsecPerRevolution = 1'296'000.0;

// Today's simulated controller: each axis at output × 1000 counts per second (half when slow), at once, with
// no play, no periodic error and no noise.
SimProfile DemoSimProfile();
// A realistic equatorial mount; the control code has to measure these values, never read them.
SimProfile MountSimProfile();

std::vector<std::string_view> BuiltInSimProfileNames();
std::optional<SimProfile> BuiltInSimProfile(std::string_view name);

} // namespace sim
