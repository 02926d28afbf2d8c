#include "mount_core.h"

namespace mount {

const char* MountModeName(MountMode mode) {
    switch (mode) {
    case MountMode::Idle:
        return "idle";
    case MountMode::Slewing:
        return "slewing";
    case MountMode::Tracking:
        return "tracking";
    case MountMode::Moving:
        return "moving";
    case MountMode::Parking:
        return "parking";
    case MountMode::Parked:
        return "parked";
    case MountMode::Calibrating:
        return "calibrating";
    case MountMode::Fault:
        return "fault";
    }
    return "unknown";
}

MountCore::MountCore(const MountSettings& settings) : settings_(settings) {
    if (settings_.parked)
        status_.mode = MountMode::Parked;
}

CommandOutputs MountCore::Tick(double, double, std::span<const TimedReport>) {
    status_.outputs = {};
    return status_.outputs;
}

namespace {
constexpr const char* kNotYet = "not available yet";
}

std::optional<std::string> MountCore::Sync(const Equatorial&, double, std::optional<PierSide>) {
    return kNotYet;
}
std::optional<std::string> MountCore::Goto(const Equatorial&, double) {
    return kNotYet;
}
std::optional<std::string> MountCore::SetTracking(bool) {
    return kNotYet;
}
std::optional<std::string> MountCore::SetTrackRate(TrackRate, double, double) {
    return kNotYet;
}
std::optional<std::string> MountCore::Move(Direction, int, bool) {
    return kNotYet;
}
std::optional<std::string> MountCore::Guide(Direction, double) {
    return kNotYet;
}
std::optional<std::string> MountCore::SetGuideRate(double) {
    return kNotYet;
}
void MountCore::Abort() {}
std::optional<std::string> MountCore::Park() {
    return kNotYet;
}
std::optional<std::string> MountCore::Unpark() {
    return kNotYet;
}
std::optional<std::string> MountCore::SetParkHere() {
    return kNotYet;
}
std::optional<std::string> MountCore::StartCalibration() {
    return kNotYet;
}
void MountCore::ClearFault() {}

} // namespace mount
