#include "calibrator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace mount {

namespace {

// A fitted speed below this many counts/s is standing still: the encoder's ±1-count noise over the
// measured stretch gives a few counts/s at most, and the smallest output that moves gives tens.
constexpr double kMovingCountsPerSecond = 6.0;
// Settled in the play's far side and past the lag (its tail under 0.1 % of a change of speed at the
// profile's 80 ms) before a speed is measured.
constexpr double kSpeedSettleSeconds = 0.6;
// After a reversal, the backlash is taken up and the lag has died down to this.
constexpr double kBacklashSettleSeconds = 0.5;

enum class Use : std::uint8_t {
    None,     // moves or stops, measures nothing
    Speed,    // the steady speed from kSpeedSettleSeconds on
    Lag,      // a step out of a standstill: lag, then the steady speed
    Backlash, // a reversal from the segment before: backlash, then the steady speed
};

} // namespace

struct Calibrator::Segment {
    const char* what;
    std::int16_t output;
    bool slow;
    double seconds;
    Use use;
    bool keepSamples; // the samples go on into the next segment (its reversal needs them)
};

namespace {

using Segment = Calibrator::Segment;

// Positive side first, then the mirror image. Each side: take up the play, stop, a step of 1000 for the lag,
// speeds at several outputs fast and slow, the dead band from small outputs moving the same way (the play
// stays taken up), and last a reversal for the backlash of the other direction. The axes travel about
// 0.5° each way and end near where they began.
constexpr Segment kSegments[] = {
    {"taking up the play forward", 60, false, 1.2, Use::Speed, false},
    {"stopping", 0, false, 0.6, Use::None, false},
    {"step response forward", 1000, false, 1.4, Use::Lag, false},
    {"speed forward at 300", 300, false, 1.2, Use::Speed, false},
    {"speed forward at 20", 20, false, 1.2, Use::Speed, false},
    {"dead band forward at 3", 3, false, 1.0, Use::Speed, false},
    {"dead band forward at 2", 2, false, 1.0, Use::Speed, false},
    {"dead band forward at 1", 1, false, 1.0, Use::Speed, false},
    {"slow speed forward at 200", 200, true, 1.2, Use::Speed, false},
    {"slow speed forward at 600", 600, true, 1.2, Use::Speed, false},
    {"speed forward at 100", 100, false, 1.2, Use::Speed, true},
    {"reversal backward", -100, false, 1.5, Use::Backlash, false},
    {"stopping", 0, false, 0.6, Use::None, false},
    {"step response backward", -1000, false, 1.4, Use::Lag, false},
    {"speed backward at 300", -300, false, 1.2, Use::Speed, false},
    {"speed backward at 20", -20, false, 1.2, Use::Speed, false},
    {"dead band backward at 3", -3, false, 1.0, Use::Speed, false},
    {"dead band backward at 2", -2, false, 1.0, Use::Speed, false},
    {"dead band backward at 1", -1, false, 1.0, Use::Speed, false},
    {"slow speed backward at 200", -200, true, 1.2, Use::Speed, false},
    {"slow speed backward at 600", -600, true, 1.2, Use::Speed, false},
    {"speed backward at 60", -60, false, 1.2, Use::Speed, true},
    {"reversal forward", 60, false, 1.5, Use::Backlash, false},
    {"stopping", 0, false, 0.6, Use::None, false},
};
constexpr std::size_t kSegmentCount = std::size(kSegments);

// The least-squares slope of counts over time from `from` on.
std::optional<double> SpeedFrom(std::span<const TimedPosition> samples, double from) {
    double n = 0, st = 0, sc = 0, stt = 0, stc = 0;
    for (const auto& p : samples) {
        if (p.t < from)
            continue;
        n += 1;
        st += p.t;
        sc += p.counts;
        stt += p.t * p.t;
        stc += p.t * p.counts;
    }
    const double d = n * stt - st * st;
    if (n < 5 || d <= 0)
        return std::nullopt;
    return (n * stc - st * sc) / d;
}

} // namespace

double Calibrator::PlannedSeconds() {
    double total = 0;
    for (const auto& s : kSegments)
        total += s.seconds;
    return total;
}

void Calibrator::Start(double now) {
    *this = Calibrator();
    progress_.reserve(kProgressCapacity);
    state_ = CalibrationState::Running;
    segment_ = 0;
    BeginSegment(now);
}

void Calibrator::BeginSegment(double now) {
    segmentStart_ = now;
    if (segment_ == 0 || !kSegments[segment_ - 1].keepSamples)
        sampleCount_ = 0;
    segmentSamplesFrom_ = sampleCount_;
    char text[96];
    std::snprintf(text, sizeof text, "calibrating: %s (%zu of %zu)", kSegments[segment_].what, segment_ + 1,
                  kSegmentCount);
    progress_ = text;
}

void Calibrator::OnPositions(double t, double raCounts, double deCounts) {
    if (state_ != CalibrationState::Running || sampleCount_ >= kMaxSamples)
        return;
    // Samples kept for a reversal must be steady motion: none from the speed change at the start.
    if (kSegments[segment_].keepSamples && t < segmentStart_ + kSpeedSettleSeconds)
        return;
    raSamples_[sampleCount_] = {t, raCounts};
    deSamples_[sampleCount_] = {t, deCounts};
    ++sampleCount_;
}

void Calibrator::FinishSegment() {
    const Segment& s = kSegments[segment_];
    for (std::size_t axis = 0; axis < 2; ++axis) {
        const auto& all = axis == 0 ? raSamples_ : deSamples_;
        const std::span<const TimedPosition> recorded(all.data(), sampleCount_);
        const std::span<const TimedPosition> own = recorded.subspan(segmentSamplesFrom_);
        const bool positive = s.output > 0;
        DirectionCalibration& side = positive ? result_.positive[axis] : result_.negative[axis];
        if (s.use == Use::Lag) {
            const auto lag = FitLag(own, segmentStart_);
            if (!lag)
                return Fail("the step response did not fit");
            side.lagSeconds = *lag;
        }
        if (s.use == Use::Backlash) {
            // The lag of the direction moved after the reversal; the other one's until it is measured.
            const DirectionCalibration& other = positive ? result_.negative[axis] : result_.positive[axis];
            const double lag = side.lagSeconds > 0 ? side.lagSeconds : other.lagSeconds;
            const auto backlash = FitBacklash(recorded, segmentStart_, kBacklashSettleSeconds, lag);
            if (!backlash)
                return Fail("the reversal did not fit");
            side.backlashCounts = std::max(0.0, *backlash);
        }
        if (s.use == Use::Speed || s.use == Use::Lag || s.use == Use::Backlash) {
            const double settle = s.use == Use::Backlash ? kBacklashSettleSeconds + 0.3 : kSpeedSettleSeconds;
            const auto speed = SpeedFrom(own, segmentStart_ + settle);
            if (!speed)
                return Fail("too few position reports to measure a speed");
            const SpeedSample sample{static_cast<double>(s.output), *speed};
            if (s.slow) {
                if (slowCount_[axis] < kMaxSpeeds)
                    slow_[axis][slowCount_[axis]++] = sample;
            } else if (fastCount_[axis] < kMaxSpeeds) {
                fast_[axis][fastCount_[axis]++] = sample;
            }
        }
    }
}

CommandOutputs Calibrator::Tick(double now) {
    lastTick_ = now;
    if (state_ != CalibrationState::Running)
        return {};
    while (now - segmentStart_ >= kSegments[segment_].seconds - 1e-9) {
        FinishSegment();
        if (state_ != CalibrationState::Running)
            return {};
        if (++segment_ == kSegmentCount) {
            Finish();
            return {};
        }
        BeginSegment(segmentStart_ + kSegments[segment_ - 1].seconds);
    }
    const Segment& s = kSegments[segment_];
    return CommandOutputs{s.output, s.output, s.slow};
}

void Calibrator::Finish() {
    static constexpr const char* kAxisNames[] = {"RA", "DE"};
    for (std::size_t axis = 0; axis < 2; ++axis) {
        const std::span<const SpeedSample> fast(fast_[axis].data(), fastCount_[axis]);
        const std::span<const SpeedSample> slow(slow_[axis].data(), slowCount_[axis]);
        const PerDirection gains = FitGains(fast, kMovingCountsPerSecond);
        const PerDirection band = FitDeadBand(fast, kMovingCountsPerSecond);
        const auto slowFactor = FitSlowFactor(fast, slow, kMovingCountsPerSecond);
        if (!gains.positive || !gains.negative || *gains.positive <= 0 || *gains.negative <= 0) {
            // An axis that moves the wrong way or not at all must never be driven by these figures.
            char text[96];
            std::snprintf(text, sizeof text, "%s axis does not move with its outputs", kAxisNames[axis]);
            progress_.assign(text);
            state_ = CalibrationState::Failed;
            return;
        }
        if (!slowFactor || *slowFactor <= 0 || *slowFactor > 1)
            return Fail("the slow flag's speed did not fit");
        result_.positive[axis].gain = *gains.positive;
        result_.negative[axis].gain = *gains.negative;
        result_.positive[axis].deadBand = band.positive.value_or(0.0);
        result_.negative[axis].deadBand = band.negative.value_or(0.0);
        result_.positive[axis].slowFactor = *slowFactor;
        result_.negative[axis].slowFactor = *slowFactor;
    }
    state_ = CalibrationState::Done;
    // Written into the text's reserved room: no allocation on the tick that finishes.
    char text[kProgressCapacity];
    std::size_t used = static_cast<std::size_t>(std::snprintf(text, sizeof text, "calibrated:"));
    for (std::size_t axis = 0; axis < 2; ++axis) {
        for (int sign = 0; sign < 2; ++sign) {
            const DirectionCalibration& c = sign == 0 ? result_.positive[axis] : result_.negative[axis];
            used += static_cast<std::size_t>(
                std::snprintf(text + used, sizeof text - std::min(used, sizeof text),
                              " %s%c gain %.3f counts/s per unit, dead band %.0f, slow %.3f, lag %.0f ms, "
                              "backlash %.0f counts%s",
                              kAxisNames[axis], sign == 0 ? '+' : '-', c.gain, c.deadBand, c.slowFactor,
                              c.lagSeconds * 1000.0, c.backlashCounts, axis == 1 && sign == 1 ? "" : ";"));
            used = std::min(used, sizeof text - 1);
        }
    }
    progress_.assign(text, used);
}

void Calibrator::Fail(const char* why) {
    state_ = CalibrationState::Failed;
    char text[128];
    std::snprintf(text, sizeof text, "calibration failed at \"%s\": %s", kSegments[segment_].what, why);
    progress_ = text;
}

void Calibrator::Abort() {
    if (state_ != CalibrationState::Running)
        return;
    state_ = CalibrationState::Failed;
    progress_ = "calibration aborted";
}

void Calibrator::Apply(MountSettings& settings) const {
    if (state_ != CalibrationState::Done)
        return;
    settings.ra.positive = result_.positive[0];
    settings.ra.negative = result_.negative[0];
    settings.de.positive = result_.positive[1];
    settings.de.negative = result_.negative[1];
    settings.calibrated = true;
}

} // namespace mount
