#pragma once
// One axis's position as a continuous 64-bit count, built from the controller's 24-bit position reports
// (every 20 ms) and checked against its 32-bit status positions (every 500 ms). Times are seconds on the
// caller's clock, when each report arrived. Nothing here blocks or allocates, so the 10 ms loop calls it on
// every report and every tick.
//
// Reports arrive in the order the controller sent them, but late by a few milliseconds now and then, some in
// bursts, and a position report may be lost. So a status position is not compared with whatever count is
// current when it arrives: it was read between the position report before it and the one after it, and must
// lie between those two counts, give or take the encoder's noise. A lost, late or bunched report widens that
// bracket; it never makes a fault by itself.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace mount {

enum class PositionFault : std::uint8_t {
    None,
    Jump,           // a 24-bit step larger than the axis can move between two reports
    StatusMismatch, // the 32-bit status position disagrees with the unwrapped count
    Stale,          // no position report for too long while the axis is meant to move
};

std::string_view PositionFaultText(PositionFault fault);

// The controller counts each axis in a 32-bit counter that wraps; the tracker's count is continuous and, at
// the start of a run, the counter read as a signed number. So a count kept for a later run (the park
// position, the home, where the mount was left) is kept as the counter shows it, and taken up again at the
// continuous count nearest the axis's own where the counter shows the same: once the counter has passed
// ±2^31 a continuous count would come back 2^32 counts off.
std::int64_t CounterValue(std::int64_t count); // -2^31 to 2^31 - 1
std::int64_t UnwrapCounter(std::int64_t counterValue, std::int64_t near);

struct PositionTrackerSettings {
    // Steps between two position reports beyond this are physically impossible: the controller's 24-bit
    // counter glitched, or reports were lost for long enough that the unwrap cannot be trusted.
    std::int64_t maxStepCounts = 1 << 20;
    // How far a status position may lie outside the counts of the position reports around it: this, twice
    // the encoder's noise (two readings), and what a change of speed between the two reports can bend the
    // path by.
    std::int64_t statusToleranceCounts = 4;
    double noiseCounts = 1.0; // the largest deviation of one reading, as measured at rest
    double staleAfterSeconds = 0.2;
    // The estimate between reports never runs further ahead than this.
    double maxExtrapolationSeconds = 0.05;
};

class AxisPositionTracker {
public:
    static constexpr std::int64_t kReportRange = std::int64_t{1} << 24;

    explicit AxisPositionTracker(PositionTrackerSettings settings = {}) : settings_(settings) {}

    // A 24-bit position report (0 to 16 777 215) that arrived at `now`. Answers the fault it raised, if any
    // (also one of a status position that this report shows was wrong); a raised fault stays until Reset.
    PositionFault OnPositionReport(double now, std::int32_t raw24);
    // A 32-bit status position (sub-kind 0x00 for RA, 0x01 for DE). The first one after a reset anchors the
    // count's upper bits; each one is checked once the next position report has arrived.
    PositionFault OnStatusPosition(std::int32_t raw32);
    // Called every tick: while `moving`, reports that stopped for staleAfterSeconds are a fault. The silence
    // counts from the last report, or from the first check when none has come yet.
    PositionFault CheckStale(double now, bool moving);

    // How long the reports have been silent at `now` by the clock CheckStale keeps (0 while it is not
    // running, i.e. while the axis stands).
    double SilenceAt(double now) const;

    // After the whole computer stalled, the reports' silence counts from `now`: they stalled with it.
    void RestartStaleClock(double now) {
        staleClockStarted_ = true;
        staleSince_ = now;
    }

    // The encoder's noise as measured (the status check's tolerance follows it).
    void SetNoiseCounts(double noiseCounts) { settings_.noiseCounts = noiseCounts; }

    bool HasPosition() const { return reports_ > 0; }
    // True once a status position has tied the count to the controller's 32-bit counter.
    bool IsAnchored() const { return anchored_; }
    std::int64_t Count() const { return count_; }
    double LastReportTime() const { return lastTime_; }
    // Counts per second over the last few reports (0 until there are two): arrival times are uneven, a
    // span of several reports evens them out.
    double MeasuredVelocity() const { return velocity_; }
    // The position at `now`, extrapolated from the last report at the measured velocity.
    double EstimateAt(double now) const { return EstimateAt(now, velocity_); }
    // The same at a velocity the caller knows better, e.g. the commanded rate.
    double EstimateAt(double now, double countsPerSecond) const;
    // The mean of the last `n` readings (at most kRecent), each carried to `now` at `countsPerSecond`: the
    // position with the encoder's noise averaged down, for decisions that must not follow single counts.
    double SmoothedAt(double now, double countsPerSecond, std::size_t n) const;

    // True when the last kRecent readings lie within `toleranceCounts` of each other: the axis stands.
    bool AtRest(double toleranceCounts) const;

    PositionFault Fault() const { return fault_; }
    void Reset();

    static constexpr std::size_t kRecent = 8;

private:
    struct Reading {
        double t = 0.0;
        std::int64_t count = 0;
    };
    // A status position waiting for the position report after it.
    struct PendingStatus {
        std::int32_t raw32 = 0;
        std::int64_t before = 0; // the count of the position report before it
        double velocityBefore = 0.0;
        double timeBefore = 0.0;
    };

    PositionFault Raise(PositionFault fault);
    PositionFault CheckPending(const PendingStatus& pending, std::int64_t after, double timeAfter) const;
    const Reading& Recent(std::size_t back) const { return recent_[(reports_ - 1 - back) % kRecent]; }

    PositionTrackerSettings settings_;
    std::int64_t count_ = 0;
    std::int32_t lastRaw24_ = 0;
    double lastTime_ = 0.0;
    double velocity_ = 0.0;
    std::uint64_t reports_ = 0;
    std::array<Reading, kRecent> recent_{};
    std::array<PendingStatus, 4> pending_{};
    std::size_t pendingCount_ = 0;
    bool anchored_ = false;
    bool staleClockStarted_ = false;
    double staleSince_ = 0.0;
    PositionFault fault_ = PositionFault::None;
};

} // namespace mount
