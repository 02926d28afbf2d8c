#include "axis_position_tracker.h"

#include <algorithm>
#include <cmath>

namespace mount {

namespace {

constexpr std::int64_t kMask24 = AxisPositionTracker::kReportRange - 1;
constexpr double kReportPeriod = 0.02;
// The velocity spans this many report intervals.
constexpr std::size_t kVelocitySpan = 4;
// The first status may differ from the 24-bit reading by what the axis moves meanwhile, but never by so much
// that the upper bits it supplies become a guess.
constexpr std::int64_t kAnchorRange = AxisPositionTracker::kReportRange / 4;

// The signed difference a - b of two 24-bit counter values, taking the shorter way round the wrap.
std::int64_t Wrapped24(std::int64_t a, std::int64_t b) {
    std::int64_t d = (a - b) & kMask24;
    if (d >= AxisPositionTracker::kReportRange / 2)
        d -= AxisPositionTracker::kReportRange;
    return d;
}

// The signed difference of a 32-bit counter value from the count's own low 32 bits.
std::int64_t Wrapped32(std::int32_t raw32, std::int64_t count) {
    const auto low32 = static_cast<std::uint32_t>(static_cast<std::uint64_t>(count));
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(raw32) - low32);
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

std::int64_t CounterValue(std::int64_t count) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(count)));
}

std::int64_t UnwrapCounter(std::int64_t counterValue, std::int64_t near) {
    return near + Wrapped32(static_cast<std::int32_t>(CounterValue(counterValue)), near);
}

PositionFault AxisPositionTracker::Raise(PositionFault fault) {
    if (fault_ == PositionFault::None)
        fault_ = fault;
    return fault;
}

PositionFault AxisPositionTracker::CheckPending(const PendingStatus& pending, std::int64_t after,
                                                double timeAfter) const {
    // The status was read between the two reports: within their counts, give or take two readings' noise
    // and the bend a change of speed puts into the path between them.
    const double span = std::max(0.0, timeAfter - pending.timeBefore);
    const double bend = 0.25 * std::fabs(velocity_ - pending.velocityBefore) * span;
    const double tolerance =
        static_cast<double>(settings_.statusToleranceCounts) + 2.0 * settings_.noiseCounts + bend;
    const auto status = static_cast<double>(Wrapped32(pending.raw32, pending.before));
    const auto moved = static_cast<double>(after - pending.before);
    if (status < std::min(0.0, moved) - tolerance || status > std::max(0.0, moved) + tolerance)
        return PositionFault::StatusMismatch;
    return PositionFault::None;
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
        count_ += step;
    }
    lastRaw24_ = raw24;
    lastTime_ = now;
    ++reports_;
    recent_[(reports_ - 1) % kRecent] = {now, count_};
    if (reports_ > 1) {
        const std::size_t back =
            static_cast<std::size_t>(std::min<std::uint64_t>(kVelocitySpan, reports_ - 1));
        const Reading& old = Recent(back);
        // Reports read back to back (a burst after a late read) say nothing about speed: keep the last
        // figure.
        if (now - old.t > kReportPeriod / 4)
            velocity_ = static_cast<double>(count_ - old.count) / (now - old.t);
    }
    PositionFault found = PositionFault::None;
    for (std::size_t i = 0; i < pendingCount_ && found == PositionFault::None; ++i)
        found = CheckPending(pending_[i], count_, now);
    pendingCount_ = 0;
    if (found != PositionFault::None)
        return Raise(found);
    return PositionFault::None;
}

PositionFault AxisPositionTracker::OnStatusPosition(std::int32_t raw32) {
    if (reports_ == 0)
        return PositionFault::None; // nothing to compare with yet
    if (!anchored_) {
        const std::int64_t low = static_cast<std::int64_t>(static_cast<std::uint32_t>(raw32)) & kMask24;
        const std::int64_t d = Wrapped24(lastRaw24_, low);
        if (std::llabs(d) > kAnchorRange)
            return Raise(PositionFault::StatusMismatch);
        // Keep the 24-bit reports' view, with the status supplying the upper bits; the status itself is
        // checked against the next report like every other.
        const std::int64_t shift = static_cast<std::int64_t>(raw32) + d - count_;
        count_ += shift;
        for (Reading& r : recent_)
            r.count += shift;
        anchored_ = true;
    }
    if (pendingCount_ == pending_.size()) {
        // No position report for several status positions: check the oldest against the last report alone.
        if (CheckPending(pending_[0], count_, lastTime_) != PositionFault::None)
            return Raise(PositionFault::StatusMismatch);
        std::move(pending_.begin() + 1, pending_.end(), pending_.begin());
        --pendingCount_;
    }
    pending_[pendingCount_++] = {raw32, count_, velocity_, lastTime_};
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
    if (SilenceAt(now) >= settings_.staleAfterSeconds)
        return Raise(PositionFault::Stale);
    return PositionFault::None;
}

double AxisPositionTracker::SilenceAt(double now) const {
    if (!staleClockStarted_)
        return 0.0;
    const double since = reports_ > 0 ? std::max(lastTime_, staleSince_) : staleSince_;
    return now - since;
}

double AxisPositionTracker::EstimateAt(double now, double countsPerSecond) const {
    const double ahead = std::clamp(now - lastTime_, 0.0, settings_.maxExtrapolationSeconds);
    return static_cast<double>(count_) + countsPerSecond * ahead;
}

double AxisPositionTracker::SmoothedAt(double now, double countsPerSecond, std::size_t n) const {
    n = static_cast<std::size_t>(std::min<std::uint64_t>({n, kRecent, reports_}));
    if (n == 0)
        return static_cast<double>(count_);
    double sum = 0.0;
    for (std::size_t back = 0; back < n; ++back) {
        const Reading& r = Recent(back);
        sum += static_cast<double>(r.count) + countsPerSecond * (now - r.t);
    }
    return sum / static_cast<double>(n);
}

bool AxisPositionTracker::AtRest(double toleranceCounts) const {
    if (reports_ < kRecent)
        return false;
    const auto [low, high] = std::minmax_element(
        recent_.begin(), recent_.end(), [](const Reading& a, const Reading& b) { return a.count < b.count; });
    return static_cast<double>(high->count - low->count) <= toleranceCounts;
}

void AxisPositionTracker::Reset() {
    *this = AxisPositionTracker(settings_);
}

} // namespace mount
