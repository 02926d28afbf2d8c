#include "mount_simulation.h"

#include "report_format.h"
#include "seeded_noise.h"

#include <chrono>

namespace mount {

MountSimulation::MountSimulation(const MountSettings& settings, const sim::SimProfile& profile,
                                 double startJulianDay)
    : core_(settings), plant_(sim::TimePoint{}, profile), startJulianDay_(startJulianDay) {
    reports_.reserve(64);
    pending_.reserve(16);
}

sim::TimePoint MountSimulation::At(double seconds) const {
    return sim::TimePoint{} +
           std::chrono::duration_cast<sim::Clock::duration>(std::chrono::duration<double>(seconds));
}

void MountSimulation::SetLateTicks(double fraction, double delaySeconds, std::uint64_t seed) {
    lateFraction_ = fraction;
    lateDelay_ = delaySeconds;
    lateSeed_ = seed;
}

void MountSimulation::Tick() {
    ++tickIndex_;
    // Tick times on an absolute 10 ms grid, as the loop's deadlines are.
    const double due = static_cast<double>(tickIndex_) * kTickSeconds;
    for (const auto& payload : plant_.Step(At(due)))
        reports_.push_back({due, payload});
    const bool late = lateFraction_ > 0 && sim::SeededFraction(lateSeed_, sim::NoiseStream::ReportJitter,
                                                               tickIndex_) < lateFraction_;
    now_ = late ? due + lateDelay_ : due;
    if (late) {
        // Reports the controller sends while the tick is late go to the next tick (the loop has taken its
        // batch already); the plant runs on under the old outputs meanwhile.
        for (const auto& payload : plant_.Step(At(now_)))
            pending_.push_back({now_, payload});
    }
    if (filter_)
        filter_(reports_);
    outputs_ = core_.Tick(now_, JulianDayAt(now_), reports_);
    reports_.clear();
    reports_.insert(reports_.end(), pending_.begin(), pending_.end());
    pending_.clear();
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
