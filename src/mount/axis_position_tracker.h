#pragma once
// One axis's position as a continuous 64-bit count, built from the controller's 24-bit position reports
// (every 20 ms) and checked against its 32-bit status positions (every 500 ms). Times are seconds on the
// caller's clock. Nothing here blocks or allocates, so the 10 ms loop calls it on every report and every
// tick.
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

struct PositionTrackerSettings {
    // Steps between two position reports beyond this are physically impossible: the controller's 24-bit
    // counter glitched, or reports were lost for long enough that the unwrap cannot be trusted.
    std::int64_t maxStepCounts = 1 << 20;
    // Allowed difference between a status position and the count. The controller sends a status position
    // right after the position report of the same moment, so they match unless that position report was lost:
    // what the axis moves in one report period at its measured speed is allowed on top.
    std::int64_t statusToleranceCounts = 4;
    double staleAfterSeconds = 0.2;
    // The estimate between reports never runs further ahead than this.
    double maxExtrapolationSeconds = 0.05;
};

class AxisPositionTracker {
public:
    static constexpr std::int64_t kReportRange = std::int64_t{1} << 24;

    explicit AxisPositionTracker(PositionTrackerSettings settings = {}) : settings_(settings) {}

    // A 24-bit position report (0 to 16 777 215) read at `now`. Answers the fault it raised, if any; a raised
    // fault stays until Reset.
    PositionFault OnPositionReport(double now, std::int32_t raw24);
    // A 32-bit status position (sub-kind 0x00 for RA, 0x01 for DE). The first one after a reset anchors the
    // count's upper bits; every later one must agree with the count.
    PositionFault OnStatusPosition(std::int32_t raw32);
    // Called every tick: while `moving`, reports that stopped for staleAfterSeconds are a fault. The silence
    // counts from the last report, or from the first check when none has come yet.
    PositionFault CheckStale(double now, bool moving);

    bool HasPosition() const { return reports_ > 0; }
    // True once a status position has tied the count to the controller's 32-bit counter.
    bool IsAnchored() const { return anchored_; }
    std::int64_t Count() const { return count_; }
    double LastReportTime() const { return lastTime_; }
    // Counts per second from the last two reports (0 until there are two).
    double MeasuredVelocity() const { return velocity_; }
    // The position at `now`, extrapolated from the last report at the measured velocity.
    double EstimateAt(double now) const { return EstimateAt(now, velocity_); }
    // The same at a velocity the caller knows better, e.g. the commanded rate.
    double EstimateAt(double now, double countsPerSecond) const;

    PositionFault Fault() const { return fault_; }
    void Reset();

private:
    PositionFault Raise(PositionFault fault);

    PositionTrackerSettings settings_;
    std::int64_t count_ = 0;
    std::int32_t lastRaw24_ = 0;
    double lastTime_ = 0.0;
    double velocity_ = 0.0;
    std::uint64_t reports_ = 0;
    bool anchored_ = false;
    bool staleClockStarted_ = false;
    double staleSince_ = 0.0;
    PositionFault fault_ = PositionFault::None;
};

} // namespace mount
