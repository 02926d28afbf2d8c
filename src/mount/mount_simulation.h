#pragma once
// MountCore driven against the simulated mount in simulated time, as the loop thread drives it against a
// real controller: every 10 ms a tick with the reports read since the last one, then a watchdog report and
// the tick's command report. A ten-minute session runs in well under a second, so the tests and the bench
// use it for everything the core does on a mount.
//
// Each tick takes the reports that reached the host by its time, each stamped with its own arrival, as a
// reader thread stamps them (the profile's jitter delays them on their way, see MountController). A late tick
// (see SetLateTicks) takes what arrived until its late time and delays its command, as a loop thread held up
// would.
#include "mount_controller.h"
#include "mount_core.h"
#include "sim_profile.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace mount {

// Settings for a mount built like `profile`: its counts per revolution, the slew limits the bench and the
// tests use (250,000 counts/s, 100,000 counts/s²), a site at longitude 0, latitude 45°; not calibrated.
MountSettings SettingsForProfile(const sim::SimProfile& profile,
                                 MountType type = MountType::GermanEquatorial);
// Default settings with the profile's counts per revolution and its own figures as the calibration: what a
// perfect calibration would find, for tests that need a calibrated mount without a calibration's time. The
// site is SettingsForProfile's.
MountSettings CalibratedFromProfile(const sim::SimProfile& profile);
// The settings the front ends give the simulated mount made of `profile`, from what its section holds
// (`stored`): the profile's encoders always (they are its mount's); the calibration the user made of that
// simulated mount (its figures carry the time it was made), else the profile's own figures as
// CalibratedFromProfile has them, so a fresh simulated mount is ready at once, as a real one is once
// calibrated (but for a profile with a motor that does not turn, which no calibration could measure). The
// rest (site, home, park, limits) stays as stored.
MountSettings SimulatedMountSettings(const sim::SimProfile& profile, const MountSettings& stored);
// The figures are the user's calibration, not the profile's.
bool CalibratedByUser(const MountSettings& settings);

class MountSimulation {
public:
    static constexpr double kTickSeconds = 0.01;

    explicit MountSimulation(const MountSettings& settings,
                             const sim::SimProfile& profile = sim::MountSimProfile(),
                             double startJulianDay = 2'460'400.5);

    // Runs ticks for `seconds` of simulated time.
    void Run(double seconds);
    // Runs until `done` holds after a tick, at most `maxSeconds`; answers whether it held.
    bool RunUntil(const std::function<bool(const MountSimulation&)>& done, double maxSeconds);

    // A fraction of the ticks come `delaySeconds` late (chosen from `seed`); the next one keeps its time.
    void SetLateTicks(double fraction, double delaySeconds, std::uint64_t seed = 1);
    // The next tick comes `seconds` late (the computer stalled), and the ticks after it keep their period
    // from there.
    void StallNextTick(double seconds) { stallNext_ = seconds; }
    // Sees (and may change) each tick's reports before the core does: a fault to inject.
    void SetReportFilter(std::function<void(std::vector<TimedReport>&)> filter) {
        filter_ = std::move(filter);
    }
    // Called after every tick.
    void SetObserver(std::function<void(const MountSimulation&)> observer) {
        observer_ = std::move(observer);
    }

    MountCore& Core() { return core_; }
    const MountCore& Core() const { return core_; }
    const sim::MountController& Plant() const { return plant_; }
    double Now() const { return now_; }
    double JulianDay() const { return JulianDayAt(now_); }
    double JulianDayAt(double seconds) const { return startJulianDay_ + seconds / 86'400.0; }
    // The outputs of the last tick.
    const CommandOutputs& LastOutputs() const { return outputs_; }

private:
    void Tick();
    sim::TimePoint At(double seconds) const;

    MountCore core_;
    sim::MountController plant_;
    double startJulianDay_;
    double now_ = 0.0;
    std::uint64_t tickIndex_ = 0;
    double lateFraction_ = 0.0;
    double lateDelay_ = 0.0;
    std::uint64_t lateSeed_ = 1;
    double stallNext_ = 0.0;
    double stalledSeconds_ = 0.0;
    std::vector<sim::MountController::Arrived> arrived_; // reused each tick
    std::vector<TimedReport> reports_;
    CommandOutputs outputs_;
    std::function<void(std::vector<TimedReport>&)> filter_;
    std::function<void(const MountSimulation&)> observer_;
};

} // namespace mount
