#pragma once
// The mount core's figures in simulated time (zenitrak-bench --mount): first on the built-in `mount` profile
// (tracking error, goto error and time, guide pulses), then over a family of simulated mounts read from the
// profile files in bench/profiles, each through the session a user would have: calibration, sync, a goto,
// 30 minutes of tracking and guide pulses. Nothing here is timed by the wall clock.
#include "mount_simulation.h"
#include "sim_profile.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bench {

// Runs every row (a few seconds of CPU) and answers the table as text. A run that fails says so in the table;
// the table always completes.
std::string RunMountTable();

// ---- the family of simulated mounts ----------------------------------------------------------------------

// One profile file of the family.
struct FamilyProfile {
    std::string name;        // the file's name without ".profile"
    std::string description; // its first line, the comment that says what it stands for
    std::optional<sim::SimProfile> profile;
    std::string error; // why the file did not read
};

// Where the family's files are: the source tree's bench/profiles (the bench is run from a build folder).
std::filesystem::path ProfileFamilyDirectory();
// Every "*.profile" in `directory`, by name; a file that does not read comes back with its error.
std::vector<FamilyProfile> LoadProfileFamily(const std::filesystem::path& directory);

struct Deviation {
    double rms = 0.0;
    double max = 0.0;
};

// One axis's true angle over a run against a straight line: the sidereal line (`countsPerSecond` its size,
// its sign the way the axis went over the run) or a standstill (0). RMS and largest deviation about the
// mean, in counts: a constant offset is where the mount points, not how it tracks.
class AxisTrace {
public:
    void Add(double t, double counts) { samples_.push_back({t, counts}); }
    void Clear() { samples_.clear(); }
    std::size_t Size() const { return samples_.size(); }
    double Seconds() const { return samples_.empty() ? 0.0 : samples_.back().t - samples_.front().t; }
    Deviation AboutLine(double countsPerSecond) const;

private:
    struct Sample {
        double t;
        double counts;
    };
    std::vector<Sample> samples_;
};

// One profile's session on one simulated mount. A fault in any phase is noted with the phase's name, cleared,
// followed by a second at a standstill and a sync where the mount pointed when it stopped, and tracking is
// switched on again if the phase tracks: one fault does not hide the rest of the session.
class FamilySession {
public:
    FamilySession(const sim::SimProfile& profile, const mount::MountSettings& settings);
    // A fresh simulated mount with `settings`, its first reports read; the faults noted so far stay.
    void Restart(const mount::MountSettings& settings);

    mount::MountSimulation& Sim() { return *sim_; }
    const std::vector<std::string>& Faults() const { return faults_; }
    // Phases from now on switch tracking on again after a fault.
    void KeepTracking(bool on) { keepTracking_ = on; }

    // Ticks until `done` holds after a tick, or for `seconds` at most, recovering from every fault on the
    // way; answers whether `done` held. Without `done` it runs the whole time and answers false.
    bool Advance(const char* phase, double seconds,
                 const std::function<bool(const mount::MountSimulation&)>& done = nullptr);

private:
    void Recover(const char* phase);

    sim::SimProfile profile_;
    std::unique_ptr<mount::MountSimulation> sim_;
    std::vector<std::string> faults_;
    bool keepTracking_ = false;
};

} // namespace bench
