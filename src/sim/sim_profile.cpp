#include "sim_profile.h"

namespace sim {

SimProfile DemoSimProfile() {
    return SimProfile{};
}

SimProfile MountSimProfile() {
    AxisProfile axis;
    axis.countsPerRevolution = 16'777'216; // 2^24 on the axis
    // Sidereal rate is 194.7 counts/s: about 19.5 units. The top output, 32767, is about 7 degrees a second.
    axis.gainPositive = 10.0;
    axis.gainNegative = 10.3; // the two directions 3 % apart
    axis.deadBand = 1;
    axis.topSpeed = 327'680; // 7.03 degrees a second: the negative direction's top output reaches it
    axis.slowFactor = 0.5;
    axis.lagSeconds = 0.080;
    axis.backlashCounts = 40;
    axis.periodicErrorArcsec = 10;
    axis.periodicErrorPeriodSeconds = 480;
    axis.encoder = EncoderSide::Axis;
    axis.noiseCounts = 1;
    SimProfile profile;
    profile.name = "mount";
    profile.axes = {axis, axis};
    return profile;
}

std::vector<std::string_view> BuiltInSimProfileNames() {
    return {"demo", "mount"};
}

std::optional<SimProfile> BuiltInSimProfile(std::string_view name) {
    if (name == "demo")
        return DemoSimProfile();
    if (name == "mount")
        return MountSimProfile();
    return std::nullopt;
}

} // namespace sim
