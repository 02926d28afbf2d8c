#include "calibrator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace mount {

namespace {

constexpr const char* kAxisNames[] = {"RA", "DE"};

constexpr double kRestSeconds = 1.5;
// The probe starts small and grows fourfold until every axis moves (a large play behind a small gain may
// swallow the first ones whole).
constexpr int kFirstProbeOutput = 30;
constexpr int kLargestProbeOutput = 1920;
constexpr double kProbeSeconds = 1.2;
constexpr double kProbeMeasureSeconds = 0.5;
// Until the lag is measured, stops and steps allow for the longest one expected.
constexpr double kLongestLagSeconds = 0.3;
constexpr double kStepSeconds = 2.0;
// A speed's line is fitted over this long once the lag has died down (five lags).
constexpr double kFitSeconds = 0.6;
constexpr double kLagsToSettle = 5.0;
// Speeds at the working output and at these fractions of it; every one well above any dead band.
constexpr double kFractions[] = {1.0 / 3.0, 1.0 / 10.0};
constexpr int kSmallestSpeedOutput = 8;
constexpr int kLargestWorkingOutput = 16'000;
// The dead band: outputs from this down to 1, each held until one unit's speed stands out of the noise.
constexpr int kLargestDeadBand = 6;
constexpr double kShortestDeadBandSeconds = 0.6;
constexpr double kLongestDeadBandSeconds = 5.0;
// A reversal crosses the largest play expected within this long.
constexpr double kPlayCrossingSeconds = 0.4;
constexpr std::int16_t kFullOutput = 32'767;
// After a stall of the computer, the reports it held back arrive in a burst, stamped when they were read.
constexpr double kStallReportsSeconds = 0.2;

double Median(std::span<double> values) {
    if (values.empty())
        return 0.0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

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

std::int16_t ClampOutput(double units) {
    return static_cast<std::int16_t>(std::clamp(std::round(units), -32'767.0, 32'767.0));
}

} // namespace

void Calibrator::Start(double now, std::array<double, 2> countsPerRevolution) {
    *this = Calibrator();
    progress_.reserve(kProgressCapacity);
    countsPerRevolution_ = countsPerRevolution;
    state_ = CalibrationState::Running;
    Add({"measuring the encoders at rest", {0, 0}, false, kRestSeconds, Use::Rest});
    probeOutput_ = kFirstProbeOutput;
    Add({"probing the gain forward",
         {kFirstProbeOutput, kFirstProbeOutput},
         false,
         kProbeSeconds,
         Use::Probe});
    segment_ = 0;
    BeginSegment(now);
}

void Calibrator::Add(const Segment& segment) {
    if (planned_ < plan_.size())
        plan_[planned_++] = segment;
}

double Calibrator::Settle() const {
    const double lag = std::max(lagFound_[0], lagFound_[1]);
    return std::max(0.3, kLagsToSettle * (lag > 0 ? 1.2 * lag : kLongestLagSeconds));
}

double Calibrator::MovingThreshold(std::size_t axis, double seconds) const {
    // The slope a line fitted to pure noise shows over `seconds` of readings, four times over: readings
    // scatter by the noise measured at rest plus a count's rounding.
    const double interval = std::max(1e-3, result_.timing.intervalSeconds);
    const double n = std::max(5.0, seconds / interval);
    const double sigma = std::sqrt(noiseSigma_[axis] * noiseSigma_[axis] + 1.0 / 12.0);
    return 4.0 * sigma * std::sqrt(12.0 / n) / seconds;
}

double Calibrator::DeadBandSeconds() const {
    // Long enough that the speed of a single output unit (the probe's gain) is twice the moving threshold.
    double seconds = kShortestDeadBandSeconds;
    for (std::size_t axis = 0; axis < 2; ++axis) {
        const double gain = std::max(1e-3, std::fabs(probeGain_[axis]));
        while (seconds < kLongestDeadBandSeconds && MovingThreshold(axis, seconds) > 0.5 * gain)
            seconds += 0.2;
    }
    return std::min(seconds, kLongestDeadBandSeconds);
}

std::array<std::int16_t, 2> Calibrator::Outputs(double countsPerSecond, int sign) const {
    std::array<std::int16_t, 2> out{};
    for (std::size_t axis = 0; axis < 2; ++axis)
        out[axis] = ClampOutput(sign * countsPerSecond / probeGain_[axis]);
    return out;
}

void Calibrator::PlanAfterProbe() {
    Add({"stopping", {0, 0}, false, kLagsToSettle * kLongestLagSeconds, Use::None});
    std::array<std::int16_t, 2> working{};
    std::array<std::int16_t, 2> step{};
    for (std::size_t axis = 0; axis < 2; ++axis) {
        const double speed = kWorkingDegPerSecond * countsPerRevolution_[axis] / 360.0;
        const double units = std::clamp(speed / probeGain_[axis], 10.0 * kSmallestSpeedOutput,
                                        static_cast<double>(kLargestWorkingOutput));
        working[axis] = ClampOutput(units);
        reverseSpeed_[axis] = std::min(speed, std::max(kLargestPlayCounts / kPlayCrossingSeconds,
                                                       2.0 * kSmallestSpeedOutput * probeGain_[axis]));
        // The step is slow enough that a worm's periodic error stays a gentle curve over it (it would
        // otherwise bend the lag's fit), yet its speed times the lag stands well out of the noise.
        step[axis] = ClampOutput(std::min(units, 2.0 * reverseSpeed_[axis] / probeGain_[axis]));
    }
    working_ = working;
    Add({"step response forward", step, false, kStepSeconds, Use::Lag});
}

void Calibrator::PlanSide(int sign) {
    const bool forward = sign > 0;
    const double settle = Settle();
    std::array<std::int16_t, 2> working = working_;
    for (auto& o : working)
        o = static_cast<std::int16_t>(sign * std::abs(o));
    std::array<std::int16_t, 2> step = plan_[segment_].output;
    for (auto& o : step)
        o = static_cast<std::int16_t>(sign * std::abs(o));
    auto scaled = [&](double fraction) {
        std::array<std::int16_t, 2> out{};
        for (std::size_t axis = 0; axis < 2; ++axis)
            out[axis] = ClampOutput(
                sign * std::max<double>(kSmallestSpeedOutput, fraction * std::abs(working[axis])));
        return out;
    };
    if (!forward)
        Add({"step response backward", step, false, kStepSeconds, Use::Lag});
    for (const double fraction : kFractions)
        Add({forward ? "speed forward" : "speed backward", scaled(fraction), false, settle + kFitSeconds,
             Use::Speed, false, settle});
    const double deadBandSeconds = DeadBandSeconds();
    // Upwards from 1: once every axis moves, the larger outputs would only move too (FinishSegment skips
    // them).
    for (int units = 1; units <= kLargestDeadBand; ++units) {
        const auto o = static_cast<std::int16_t>(sign * units);
        // The first comes down from a speed hundreds of times larger: its lag's tail must die away further
        // before a creep of a fraction of a unit's speed can be told from a standstill.
        const double wait = units == 1 ? 2.0 * settle : settle;
        Add({forward ? "dead band forward" : "dead band backward",
             {o, o},
             false,
             wait + deadBandSeconds,
             Use::DeadBand,
             false,
             wait});
    }
    Add({forward ? "slow speed forward" : "slow speed backward", scaled(1.0 / 3.0), true,
         settle + kFitSeconds, Use::Speed, false, settle});
    Add({forward ? "slow speed forward" : "slow speed backward", scaled(1.0), true, settle + kFitSeconds,
         Use::Speed, false, settle});
    std::array<std::int16_t, 2> reverse{};
    for (std::size_t axis = 0; axis < 2; ++axis)
        reverse[axis] = ClampOutput(
            sign * std::max<double>(kSmallestSpeedOutput, reverseSpeed_[axis] / std::fabs(probeGain_[axis])));
    Add({forward ? "speed forward before reversing" : "speed backward before reversing", reverse, false,
         settle + kFitSeconds, Use::Speed, true, settle});
    for (auto& o : reverse)
        o = static_cast<std::int16_t>(-o);
    // Its length follows the play found by then (BeginSegment).
    Add({forward ? "reversal backward" : "reversal forward", reverse, false, 0.0, Use::Backlash});
    Add({"stopping", {0, 0}, false, settle, Use::None});
}

void Calibrator::PlanAfterLag() {
    PlanSide(+1);
    PlanSide(-1);
    const double settle = Settle();
    Add({"top speed forward", {kFullOutput, kFullOutput}, false, settle + 0.5, Use::TopSpeed, false, settle});
    Add({"top speed backward",
         {-kFullOutput, -kFullOutput},
         false,
         2.0 * settle + 0.5,
         Use::TopSpeed,
         false,
         2.0 * settle});
    Add({"stopping", {0, 0}, false, 3.0 * settle, Use::None});
}

void Calibrator::BeginSegment(double now) {
    segmentStart_ = now;
    if (segment_ == 0 || !plan_[segment_ - 1].keepSamples)
        sampleCount_ = 0;
    segmentSamplesFrom_ = sampleCount_;
    Segment& s = plan_[segment_];
    if (s.use == Use::Backlash) {
        // Measure once the play is crossed: the largest found so far with room to spare, or before any is
        // found the largest expected.
        double crossing = 0.0;
        for (std::size_t axis = 0; axis < 2; ++axis) {
            const double play = playFound_[axis] > 0 ? 1.5 * playFound_[axis] + 20.0 : kLargestPlayCounts;
            crossing = std::max(crossing, play / std::max(1.0, reverseSpeed_[axis]));
        }
        s.settleSeconds = Settle() + crossing;
        s.seconds = s.settleSeconds + kFitSeconds;
    }
    char text[128];
    std::snprintf(text, sizeof text, "calibrating: %s (step %zu)", s.what, segment_ + 1);
    progress_ = text;
}

void Calibrator::Interrupted(double now) {
    if (state_ != CalibrationState::Running)
        return;
    // A step out of a standstill needs the axes standing, a reversal the steady motion before it: both go
    // back to the step before them (a stop, or the motion before reversing), whose end plans nothing.
    // The step's own samples go (BeginSegment keeps only those a motion before it handed on).
    sampleCount_ = segmentSamplesFrom_;
    const Use use = plan_[segment_].use;
    if ((use == Use::Lag || use == Use::Backlash) && segment_ > 0)
        --segment_;
    BeginSegment(now);
    ignoreUntil_ = now + kStallReportsSeconds;
    char text[160];
    std::snprintf(text, sizeof text, "calibrating: %s (step %zu, again after a stall of the computer)",
                  plan_[segment_].what, segment_ + 1);
    progress_ = text;
}

void Calibrator::OnPositions(double t, double raCounts, double deCounts) {
    if (state_ != CalibrationState::Running || sampleCount_ >= kMaxSamples || t < ignoreUntil_)
        return;
    if (scheduleKnown_) {
        // A reading belongs to its slot on the controller's schedule, not to when the host happened to get
        // it: late arrivals would bend every fit by speed × lateness. The schedule follows the arrivals'
        // mean lateness slowly, so a drift between the two clocks does not move readings into wrong slots.
        const double slot = std::round((t - scheduleOrigin_) / result_.timing.intervalSeconds);
        const double onTime = scheduleOrigin_ + slot * result_.timing.intervalSeconds;
        scheduleOrigin_ += 0.02 * (t - onTime - meanLateness_);
        t = onTime + meanLateness_;
    }
    // Samples kept for a reversal must be steady motion: none from the speed change at the start.
    const Segment& s = plan_[segment_];
    if (s.keepSamples && t < segmentStart_ + s.settleSeconds)
        return;
    raSamples_[sampleCount_] = {t, raCounts};
    deSamples_[sampleCount_] = {t, deCounts};
    ++sampleCount_;
}

void Calibrator::FinishSegment() {
    const Segment& s = plan_[segment_];
    const double end = segmentStart_ + s.seconds;
    if (s.use == Use::Rest) {
        std::array<double, kMaxSamples> intervals{};
        std::size_t n = 0;
        for (std::size_t i = 1; i < sampleCount_; ++i)
            intervals[n++] = raSamples_[i].t - raSamples_[i - 1].t;
        if (n < 10)
            return Fail("too few position reports at rest");
        const double median = Median(std::span(intervals.data(), n));
        if (!(median > 0))
            return Fail("the position reports come with no time between them");
        // Each report's slot on the controller's schedule, counted on from the one before (a gap of two
        // intervals is a lost report, a bunched or late one still takes the next slot), then the schedule
        // fitted to the arrivals: its period is the interval, the arrivals' spread about it the jitter.
        std::array<double, kMaxSamples>& slots = intervals;
        slots[0] = 0.0;
        for (std::size_t i = 1; i < sampleCount_; ++i)
            slots[i] =
                slots[i - 1] + std::max(1.0, std::round((raSamples_[i].t - raSamples_[i - 1].t) / median));
        double sk = 0, st = 0, skk = 0, skt = 0;
        for (std::size_t i = 0; i < sampleCount_; ++i) {
            sk += slots[i];
            st += raSamples_[i].t;
            skk += slots[i] * slots[i];
            skt += slots[i] * raSamples_[i].t;
        }
        const double count = static_cast<double>(sampleCount_);
        const double interval = (count * skt - sk * st) / (count * skk - sk * sk);
        const double origin = (st - interval * sk) / count;
        double lowest = INFINITY;
        double highest = -INFINITY;
        for (std::size_t i = 0; i < sampleCount_; ++i) {
            const double late = raSamples_[i].t - origin - interval * slots[i];
            lowest = std::min(lowest, late);
            highest = std::max(highest, late);
        }
        result_.timing = {interval, highest - lowest};
        scheduleOrigin_ = origin + lowest;
        meanLateness_ = -lowest;
        // Readings go back onto their slots only where the arrivals' spread leaves no doubt which slot is
        // whose; a host late by half an interval keeps the arrival times (and the fits allow for them).
        scheduleKnown_ = result_.timing.jitterSeconds < 0.4 * interval;
        for (std::size_t axis = 0; axis < 2; ++axis) {
            const auto& all = axis == 0 ? raSamples_ : deSamples_;
            double mean = 0.0;
            for (std::size_t i = 0; i < sampleCount_; ++i)
                mean += all[i].counts;
            mean /= static_cast<double>(sampleCount_);
            double squares = 0.0;
            double largest = 0.0;
            for (std::size_t i = 0; i < sampleCount_; ++i) {
                squares += (all[i].counts - mean) * (all[i].counts - mean);
                largest = std::max(largest, std::fabs(all[i].counts - mean));
            }
            noiseSigma_[axis] = std::sqrt(squares / static_cast<double>(sampleCount_));
            result_.measured[axis].noiseCounts = std::round(largest);
        }
        return;
    }
    bool escalate = false;
    for (std::size_t axis = 0; axis < 2; ++axis) {
        const auto& all = axis == 0 ? raSamples_ : deSamples_;
        const std::span<const TimedPosition> recorded(all.data(), sampleCount_);
        const std::span<const TimedPosition> own = recorded.subspan(segmentSamplesFrom_);
        const bool positive = s.output[axis] > 0;
        DirectionCalibration& side = positive ? result_.positive[axis] : result_.negative[axis];
        if (s.use == Use::Probe) {
            const auto speed = SpeedFrom(own, end - kProbeMeasureSeconds);
            if (!speed)
                return Fail("too few position reports to measure a speed");
            if (*speed < -MovingThreshold(axis, kProbeMeasureSeconds)) {
                char text[96];
                std::snprintf(text, sizeof text, "%s axis does not move with its outputs", kAxisNames[axis]);
                return Fail(text);
            }
            if (*speed <= MovingThreshold(axis, kProbeMeasureSeconds)) {
                escalate = true;
                continue;
            }
            probeGain_[axis] = *speed / s.output[axis];
            continue;
        }
        if (s.use == Use::Lag) {
            const auto lag = FitLag(own, segmentStart_);
            if (!lag)
                return Fail("the step response did not fit");
            side.lagSeconds = *lag;
            lagFound_[axis] = std::max(lagFound_[axis], *lag);
        }
        if (s.use == Use::Backlash) {
            // The lag of the direction moved after the reversal; the other one's until it is measured.
            const DirectionCalibration& other = positive ? result_.negative[axis] : result_.positive[axis];
            const double lag = side.lagSeconds > 0 ? side.lagSeconds : other.lagSeconds;
            const auto backlash = FitBacklash(recorded, segmentStart_, s.settleSeconds, lag);
            if (!backlash)
                return Fail("the reversal did not fit");
            // What the noise and a lag a few percent off alone can make of a reversal without play (and the
            // reports' lateness, where the readings could not be put back on the controller's schedule).
            const double lateness = scheduleKnown_ ? 0.0 : result_.timing.jitterSeconds;
            const double unseen = 3.0 + 2.0 * result_.measured[axis].noiseCounts +
                                  reverseSpeed_[axis] * (0.03 * lag + lateness);
            side.backlashCounts = *backlash > unseen ? *backlash : 0.0;
            playFound_[axis] = std::max(playFound_[axis], side.backlashCounts);
        }
        if (s.use == Use::TopSpeed) {
            const auto speed = SpeedFrom(own, segmentStart_ + s.settleSeconds);
            if (!speed)
                return Fail("too few position reports to measure a speed");
            const double degrees = std::fabs(*speed) * 360.0 / countsPerRevolution_[axis];
            double& top = result_.measured[axis].topSpeedDegPerSecond;
            top = top > 0 ? std::min(top, degrees) : degrees;
            continue;
        }
        if (s.use == Use::Speed || s.use == Use::DeadBand || s.use == Use::Lag || s.use == Use::Backlash) {
            const double settle = s.use == Use::Lag ? kStepSeconds - kFitSeconds : s.settleSeconds;
            const auto speed = SpeedFrom(own, segmentStart_ + settle);
            if (!speed)
                return Fail("too few position reports to measure a speed");
            const SpeedSample sample{static_cast<double>(s.output[axis]), *speed};
            if (s.slow) {
                if (slowCount_[axis] < kMaxSpeeds)
                    slow_[axis][slowCount_[axis]++] = sample;
            } else if (fastCount_[axis] < kMaxSpeeds) {
                fast_[axis][fastCount_[axis]++] = sample;
            }
        }
    }
    if (s.use == Use::DeadBand) {
        bool allMoved = true;
        for (std::size_t axis = 0; axis < 2; ++axis) {
            const std::size_t n = fastCount_[axis];
            const double moving = std::max(MovingThreshold(axis, s.seconds - s.settleSeconds),
                                           0.4 * std::fabs(probeGain_[axis]));
            allMoved = allMoved && n > 0 && std::fabs(fast_[axis][n - 1].countsPerSecond) > moving;
        }
        for (std::size_t next = segment_ + 1; allMoved && next < planned_ && plan_[next].use == Use::DeadBand;
             ++next) {
            plan_[next].use = Use::None;
            plan_[next].seconds = 0.0;
        }
    }
    if (s.use == Use::Probe) {
        if (escalate) {
            if (probeOutput_ * 4 > kLargestProbeOutput) {
                for (std::size_t axis = 0; axis < 2; ++axis) {
                    if (probeGain_[axis] == 0.0) {
                        char text[96];
                        std::snprintf(text, sizeof text, "%s axis does not move with its outputs",
                                      kAxisNames[axis]);
                        return Fail(text);
                    }
                }
            }
            probeOutput_ *= 4;
            std::array<std::int16_t, 2> out{};
            for (std::size_t axis = 0; axis < 2; ++axis)
                out[axis] =
                    static_cast<std::int16_t>(probeGain_[axis] != 0.0 ? s.output[axis] : probeOutput_);
            Add({"probing the gain forward", out, false, kProbeSeconds, Use::Probe});
            return;
        }
        PlanAfterProbe();
    }
    if (s.use == Use::Lag && s.output[0] > 0)
        PlanAfterLag();
}

CommandOutputs Calibrator::Tick(double now) {
    if (state_ != CalibrationState::Running)
        return {};
    while (now - segmentStart_ >= plan_[segment_].seconds - 1e-9) {
        FinishSegment();
        if (state_ != CalibrationState::Running)
            return {};
        if (++segment_ >= planned_) {
            Finish();
            return {};
        }
        // The new outputs go out with this tick: the fits time the step and the reversal from it.
        BeginSegment(now);
    }
    const Segment& s = plan_[segment_];
    return CommandOutputs{s.output[0], s.output[1], s.slow};
}

void Calibrator::Finish() {
    for (std::size_t axis = 0; axis < 2; ++axis) {
        const std::span<const SpeedSample> fast(fast_[axis].data(), fastCount_[axis]);
        const std::span<const SpeedSample> slow(slow_[axis].data(), slowCount_[axis]);
        // Moving: faster than the dead band's window lets noise fake, and than half a unit's speed.
        const double moving =
            std::max(MovingThreshold(axis, DeadBandSeconds()), 0.4 * std::fabs(probeGain_[axis]));
        const PerDirection gains = FitGains(fast, moving);
        const PerDirection band = FitDeadBand(fast, moving);
        const auto slowFactor = FitSlowFactor(fast, slow, moving);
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
        result_.measured[axis].backlashSeen =
            result_.positive[axis].backlashCounts > 0 || result_.negative[axis].backlashCounts > 0;
    }
    state_ = CalibrationState::Done;
    // Written into the text's reserved room: no allocation on the tick that finishes.
    char text[kProgressCapacity];
    std::size_t used = static_cast<std::size_t>(
        std::snprintf(text, sizeof text, "calibrated: reports every %.1f ms (jitter %.1f ms);",
                      result_.timing.intervalSeconds * 1e3, result_.timing.jitterSeconds * 1e3));
    for (std::size_t axis = 0; axis < 2; ++axis) {
        const AxisMeasurements& m = result_.measured[axis];
        used += static_cast<std::size_t>(
            std::snprintf(text + used, sizeof text - std::min(used, sizeof text),
                          " %s noise %.0f counts, top speed %.2f deg/s%s;", kAxisNames[axis], m.noiseCounts,
                          m.topSpeedDegPerSecond,
                          m.backlashSeen ? ""
                                         : ", no play seen (on an encoder on the motor, "
                                           "backlash and periodic error are not visible to "
                                           "this encoder)"));
        used = std::min(used, sizeof text - 1);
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
    char text[160];
    std::snprintf(text, sizeof text, "calibration failed at \"%s\": %s", plan_[segment_].what, why);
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
    settings.ra.measured = result_.measured[0];
    settings.de.measured = result_.measured[1];
    settings.timing = result_.timing;
    settings.calibrated = true;
}

} // namespace mount
