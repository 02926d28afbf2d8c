/*
 * Simulates one axis by integrating motor speed into a motor position and dragging the axis
 * position behind it through the play. Command only sets the speed to aim for; Advance then moves
 * the motor at constant speed or along the lag curve, and both ways end in TakeUpPlay. The
 * readings are derived from these two positions on request and change nothing.
 */
#include "axis_plant.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sim {

namespace {

// Rounds down for negative values too, where C++ division truncates toward zero: -1 fine unit
// reads as count -1, not 0.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Fine units per microsecond per count per second.
constexpr double FinePerUsPerCountPerSecond = static_cast<double>(AxisPlant::FinePerCount) / 1e6;
// A lagging speed this close to its command has reached it.
constexpr double SettledSpeed = 1e-9;

} // namespace

AxisPlant::AxisPlant(const AxisProfile& profile, std::uint64_t seed, NoiseStream noiseStream)
    : profile_(profile), seed_(seed), noiseStream_(noiseStream),
      backlashFine_(std::llround(profile.backlashCounts * static_cast<double>(FinePerCount))) {}

void AxisPlant::Command(std::int16_t output, bool slow) {
    if (std::abs(static_cast<double>(output)) <= profile_.deadBand) {
        commandedSpeed_ = 0;
        return;
    }
    const double gain = output > 0 ? profile_.gainPositive : profile_.gainNegative;
    const double speed = gain * output * (slow ? profile_.slowFactor : 1.0);
    commandedSpeed_ = std::clamp(speed, -profile_.topSpeed, profile_.topSpeed);
}

void AxisPlant::Advance(std::chrono::microseconds elapsed) {
    const std::int64_t us = elapsed.count();
    if (us <= 0)
        return;
    elapsedUs_ += us;
    // With the speeds equal the lag has nothing left to do, so the constant-speed path applies
    // even on an axis with lag.
    if (profile_.lagSeconds <= 0 || speed_ == commandedSpeed_) {
        speed_ = commandedSpeed_;
        MoveAtConstantSpeed(us);
    } else {
        MoveWithLag(static_cast<double>(us) / 1e6);
    }
}

void AxisPlant::MoveAtConstantSpeed(std::int64_t us) {
    const double finePerUs = speed_ * FinePerUsPerCountPerSecond;
    // One count per second is 2 fine units per microsecond, so 100 counts/s is 200 and half a
    // count per second is 1. The size bound keeps the cast within the integer range.
    if (finePerUs == std::nearbyint(finePerUs) && std::abs(finePerUs) < 0x1.0p52) {
        // Whole fine units per microsecond: integer steps, exact over any run.
        motorFine_ += static_cast<std::int64_t>(finePerUs) * us;
        TakeUpPlay();
    } else {
        MoveBy(speed_ * static_cast<double>(us) / 1e6);
    }
}

void AxisPlant::MoveWithLag(double seconds) {
    const double tau = profile_.lagSeconds;
    const double target = commandedSpeed_;
    // A reversal within the step: the motor stops at that moment, so the play sees the turning point.
    if (speed_ * target < 0) {
        // The speed follows target + (speed - target) * exp(-t / tau), which is zero at this time.
        // From -100 toward 100 that is tau * ln 2, about 0.69 tau.
        const double untilStop = tau * std::log((target - speed_) / target);
        if (untilStop < seconds) {
            MoveBy(target * untilStop + (speed_ - target) * tau * (1 - std::exp(-untilStop / tau)));
            speed_ = 0;
            seconds -= untilStop;
        }
    }
    const double decay = std::exp(-seconds / tau);
    // The integral of the exponential speed curve over the time left, so the distance does not
    // depend on how finely the caller slices time, apart from rounding.
    MoveBy(target * seconds + (speed_ - target) * tau * (1 - decay));
    speed_ = target + (speed_ - target) * decay;
    // The exponential only approaches its target; setting it exactly equal lets Advance switch to
    // the constant-speed path.
    if (std::abs(speed_ - target) <= SettledSpeed * std::max(1.0, std::abs(target)))
        speed_ = target;
}

void AxisPlant::MoveBy(double counts) {
    // Rounding leftovers carry over so that small moves add up: two moves of 0.3 fine units give
    // 0, then 1 with -0.4 carried.
    const double fine = counts * static_cast<double>(FinePerCount) + fineCarry_;
    const double whole = std::nearbyint(fine);
    fineCarry_ = fine - whole;
    motorFine_ += static_cast<std::int64_t>(whole);
    TakeUpPlay();
}

void AxisPlant::TakeUpPlay() {
    // The axis sits anywhere within the play around the motor; the motor pushes it only from either end.
    const std::int64_t half = backlashFine_ / 2;
    // With a play of 10 the axis may be 5 either side: the motor going from 0 to 8 pulls the axis
    // to 3, and on the way back the axis stays there until the motor passes -2. Using the
    // remainder below keeps an odd play at its full width.
    if (motorFine_ - axisFine_ > half)
        axisFine_ = motorFine_ - half;
    else if (axisFine_ - motorFine_ > backlashFine_ - half)
        axisFine_ = motorFine_ + (backlashFine_ - half);
}

double AxisPlant::PeriodicErrorCounts() const {
    if (profile_.periodicErrorArcsec == 0)
        return 0;
    const double amplitude =
        profile_.periodicErrorArcsec * profile_.countsPerRevolution / ArcsecPerRevolution;
    // The worm turns once per period while the axis follows the stars.
    const double wormTurnCounts =
        profile_.periodicErrorPeriodSeconds * profile_.countsPerRevolution / SiderealDaySeconds;
    const double axis = static_cast<double>(axisFine_) / static_cast<double>(FinePerCount);
    // The phase comes from the axis position, not from time, so a stationary axis keeps its error.
    return amplitude * std::sin(2 * std::numbers::pi * axis / wormTurnCounts);
}

std::int64_t AxisPlant::EncoderCount() const {
    std::int64_t fine = motorFine_;
    if (profile_.encoder == EncoderSide::Axis)
        fine = axisFine_ + std::llround(PeriodicErrorCounts() * static_cast<double>(FinePerCount));
    const auto noise =
        SeededOffset(seed_, noiseStream_, static_cast<std::uint64_t>(elapsedUs_), profile_.noiseCounts);
    // Noise is added after the division because it is in whole counts, not fine units.
    return FloorDiv(fine, FinePerCount) + noise;
}

double AxisPlant::TrueCounts() const {
    return static_cast<double>(axisFine_) / static_cast<double>(FinePerCount) + PeriodicErrorCounts();
}

double AxisPlant::TrueDegrees() const {
    return TrueCounts() * 360.0 / profile_.countsPerRevolution;
}

double AxisPlant::MotorCounts() const {
    return static_cast<double>(motorFine_) / static_cast<double>(FinePerCount);
}

} // namespace sim
