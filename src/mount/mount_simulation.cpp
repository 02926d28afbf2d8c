#include "mount_simulation.h"

#include "report_format.h"
#include "seeded_noise.h"

#include <algorithm>
#include <chrono>

namespace mount {

MountSettings SettingsForProfile(const sim::SimProfile& profile, MountType type) {
    MountSettings s;
    s.type = type;
    s.ra.scale = {profile.axes[0].countsPerRevolution, 1};
    s.de.scale = {profile.axes[1].countsPerRevolution, 1};
    // 250,000 counts/s and 100,000 counts/s² on the `mount` profile's axes.
    for (std::size_t i = 0; i < 2; ++i) {
        AxisSettings& a = i == 0 ? s.ra : s.de;
        const double countsPerDegree = profile.axes[i].countsPerRevolution / 360.0;
        a.slew = {250'000.0 / countsPerDegree, 100'000.0 / countsPerDegree};
    }
    s.site = {0.0, 45.0, 0.0};
    return s;
}

MountSettings CalibratedFromProfile(const sim::SimProfile& profile) {
    MountSettings s;
    for (std::size_t i = 0; i < 2; ++i) {
        const sim::AxisProfile& axis = profile.axes[i];
        AxisSettings& settings = i == 0 ? s.ra : s.de;
        settings.scale.countsPerRevolution = axis.countsPerRevolution;
        settings.positive = {axis.gainPositive, axis.deadBand, axis.slowFactor, axis.lagSeconds,
                             axis.backlashCounts};
        settings.negative = {axis.gainNegative, axis.deadBand, axis.slowFactor, axis.lagSeconds,
                             axis.backlashCounts};
        const bool playVisible = axis.encoder == sim::EncoderSide::Axis && axis.backlashCounts > 0;
        if (!playVisible) {
            settings.positive.backlashCounts = 0.0;
            settings.negative.backlashCounts = 0.0;
        }
        const double top = std::min(axis.topSpeed, 32'767.0 * std::min(axis.gainPositive, axis.gainNegative));
        settings.measured = {static_cast<double>(axis.noiseCounts), top * 360.0 / axis.countsPerRevolution,
                             playVisible};
    }
    s.timing = {1.0 / sim::MountController::DefaultReportsPerSecond, profile.reportJitterMs / 1000.0};
    // The site SettingsForProfile takes: the pole, where the mount powers up, well above the horizon.
    s.site = {0.0, 45.0, 0.0};
    s.calibrated = true;
    return s;
}

bool CalibratedByUser(const MountSettings& settings) {
    return settings.calibrated && settings.calibratedAt != UtcSeconds{};
}

MountSettings SimulatedMountSettings(const sim::SimProfile& profile, const MountSettings& stored) {
    MountSettings s = stored;
    const MountSettings figures = CalibratedFromProfile(profile);
    // A profile whose motor does not turn has no figures a calibration could find: it stays uncalibrated.
    bool turns = true;
    for (const AxisSettings* axis : {&figures.ra, &figures.de})
        turns = turns && axis->positive.gain > 0.0 && axis->negative.gain > 0.0;
    if (!CalibratedByUser(stored) && turns) {
        for (AxisSettings* axis : {&s.ra, &s.de}) {
            const AxisSettings& from = axis == &s.ra ? figures.ra : figures.de;
            axis->positive = from.positive;
            axis->negative = from.negative;
            axis->measured = from.measured;
        }
        s.timing = figures.timing;
        s.calibrated = true;
        s.calibratedAt = {};
    }
    s.ra.scale.countsPerRevolution = profile.axes[0].countsPerRevolution;
    s.de.scale.countsPerRevolution = profile.axes[1].countsPerRevolution;
    return s;
}

MountSimulation::MountSimulation(const MountSettings& settings, const sim::SimProfile& profile,
                                 double startJulianDay)
    : core_(settings), plant_(sim::TimePoint{}, profile), startJulianDay_(startJulianDay) {
    arrived_.reserve(64);
    reports_.reserve(64);
}

sim::TimePoint MountSimulation::At(double seconds) const {
    // Rounded, not cut: a tick at 0.06 s (a hair below in binary) takes the report sent at 60 ms.
    return sim::TimePoint{} +
           std::chrono::round<sim::Clock::duration>(std::chrono::duration<double>(seconds));
}

void MountSimulation::SetLateTicks(double fraction, double delaySeconds, std::uint64_t seed) {
    lateFraction_ = fraction;
    lateDelay_ = delaySeconds;
    lateSeed_ = seed;
}

void MountSimulation::Tick() {
    ++tickIndex_;
    // Tick times on an absolute 10 ms grid, as the loop's deadlines are.
    const double due = static_cast<double>(tickIndex_) * kTickSeconds + stalledSeconds_;
    const bool late = lateFraction_ > 0 && sim::SeededFraction(lateSeed_, sim::NoiseStream::ReportJitter,
                                                               tickIndex_) < lateFraction_;
    now_ = late ? due + lateDelay_ : due;
    if (stallNext_ > 0.0) {
        // The loop's schedule goes on from the stalled tick, as its deadlines do.
        now_ = due + stallNext_;
        stalledSeconds_ += stallNext_;
        stallNext_ = 0.0;
    }
    // The loop takes what its reader put in the inbox until it woke; the plant runs on under the old outputs
    // while a late tick waits.
    arrived_.clear();
    plant_.Step(At(now_), arrived_);
    reports_.clear();
    for (const auto& report : arrived_)
        reports_.push_back(
            {std::chrono::duration<double>(report.arrivedAt - sim::TimePoint{}).count(), report.payload});
    if (filter_)
        filter_(reports_);
    outputs_ = core_.Tick(now_, JulianDayAt(now_), reports_);
    const auto ra = static_cast<std::uint16_t>(outputs_.ra);
    const auto de = static_cast<std::uint16_t>(outputs_.de);
    plant_.Receive(hal::BuildWatchdogReport(), At(now_));
    plant_.Receive(hal::BuildCommandReport(static_cast<std::uint8_t>(ra >> 8), static_cast<std::uint8_t>(ra),
                                           static_cast<std::uint8_t>(de >> 8), static_cast<std::uint8_t>(de),
                                           outputs_.slow),
                   At(now_));
    if (observer_)
        observer_(*this);
}

void MountSimulation::Run(double seconds) {
    const double end = now_ + seconds - kTickSeconds / 2;
    while (now_ < end)
        Tick();
}

bool MountSimulation::RunUntil(const std::function<bool(const MountSimulation&)>& done, double maxSeconds) {
    const double end = now_ + maxSeconds;
    while (now_ < end) {
        Tick();
        if (done(*this))
            return true;
    }
    return false;
}

} // namespace mount
