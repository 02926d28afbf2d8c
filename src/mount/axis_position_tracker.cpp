#include "axis_position_tracker.h"

#include <algorithm>
#include <cmath>

namespace mount {

namespace {

constexpr std::int64_t kMask24 = AxisPositionTracker::kReportRange - 1;
constexpr double kReportPeriod = 0.02;

// The signed difference a - b of two 24-bit counter values, taking the shorter way round the wrap.
std::int64_t Wrapped24(std::int64_t a, std::int64_t b) {
    std::int64_t d = (a - b) & kMask24;
    if (d >= AxisPositionTracker::kReportRange / 2)
        d -= AxisPositionTracker::kReportRange;
    return d;
}

} // namespace

std::string_view PositionFaultText(PositionFault fault) {
    switch (fault) {
    case PositionFault::None:
        return "no fault";
    case PositionFault::Jump:
        return "position jump larger than the axis can move";
    case PositionFault::StatusMismatch:
        return "the 32-bit status position disagrees with the position reports";
    case PositionFault::Stale:
        return "position reports stopped while moving";
    }
    return "unknown fault";
}

PositionFault AxisPositionTracker::Raise(PositionFault fault) {
    if (fault_ == PositionFault::None)
        fault_ = fault;
    return fault;
}

PositionFault AxisPositionTracker::OnPositionReport(double now, std::int32_t raw24) {
    raw24 = static_cast<std::int32_t>(raw24 & kMask24);
    if (reports_ == 0) {
        // Until a status position anchors it, the count is the report read as a signed 24-bit number, so a
        // mount near its zero starts near zero rather than near 16 million.
        count_ = Wrapped24(raw24, 0);
    } else {
        const std::int64_t step = Wrapped24(raw24, lastRaw24_);
        if (std::llabs(step) > settings_.maxStepCounts)
            return Raise(PositionFault::Jump);
        const double dt = now - lastTime_;
        const std::int64_t previous = count_;
        count_ += step;
        // Two reports read back to back (a late read) say nothing about speed; keep the last figure.
        if (dt > kReportPeriod / 4)
            velocity_ = static_cast<double>(count_ - previous) / dt;
    }
    lastRaw24_ = raw24;
    lastTime_ = now;
    ++reports_;
    return PositionFault::None;
}

PositionFault AxisPositionTracker::OnStatusPosition(std::int32_t raw32) {
    if (reports_ == 0)
        return PositionFault::None; // nothing to compare with yet
    const auto tolerance =
        static_cast<double>(settings_.statusToleranceCounts) + std::fabs(velocity_) * kReportPeriod;
    if (!anchored_) {
        const std::int64_t low = static_cast<std::int64_t>(static_cast<std::uint32_t>(raw32)) & kMask24;
        const std::int64_t d = Wrapped24(lastRaw24_, low);
        if (static_cast<double>(std::llabs(d)) > tolerance)
            return Raise(PositionFault::StatusMismatch);
        // Keep the 24-bit reports' view (they are the newer), with the status supplying the upper bits.
        count_ = static_cast<std::int64_t>(raw32) + d;
        anchored_ = true;
        return PositionFault::None;
    }
    // The controller's counter wraps at 32 bits; the count does not, so compare modulo 2^32.
    const auto low32 = static_cast<std::uint32_t>(static_cast<std::uint64_t>(count_));
    const auto diff = static_cast<std::int32_t>(static_cast<std::uint32_t>(raw32) - low32);
    if (std::fabs(static_cast<double>(diff)) > tolerance)
        return Raise(PositionFault::StatusMismatch);
    return PositionFault::None;
}

PositionFault AxisPositionTracker::CheckStale(double now, bool moving) {
    if (!moving) {
        staleClockStarted_ = false;
        return PositionFault::None;
    }
    if (!staleClockStarted_) {
        staleClockStarted_ = true;
        staleSince_ = now;
    }
    const double since = reports_ > 0 ? std::max(lastTime_, staleSince_) : staleSince_;
    if (now - since >= settings_.staleAfterSeconds)
        return Raise(PositionFault::Stale);
    return PositionFault::None;
}

double AxisPositionTracker::EstimateAt(double now, double countsPerSecond) const {
    const double ahead = std::clamp(now - lastTime_, 0.0, settings_.maxExtrapolationSeconds);
    return static_cast<double>(count_) + countsPerSecond * ahead;
}

void AxisPositionTracker::Reset() {
    *this = AxisPositionTracker(settings_);
}

} // namespace mount
